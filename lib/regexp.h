// RegExp: a compiled basic regular expression ("\(" "\)" groups, back-references,
// "\{m,n\}" counts, sets, "^" or "~" anchor). The syntax, the byte program and
// the matcher are described in regexp.cpp.
//
// Threads: a RegExp never changes while it matches; all matching state (group
// positions, the memo, the work count) belongs to the one match call. So one
// compiled object may be matched from any number of threads at once, with the
// same answers as one after the other. Constructing, assigning or destroying it
// while another thread matches it is not safe.
#pragma once

#include <atomic>

#include "cstring.h"

class RegExp {
public:
    // No pattern: match always answers 0.
    RegExp();
    // Compiles `pattern`; with ignoreCase nonzero, from its upper-cased copy. An
    // invalid pattern leaves no program (matches nothing) and is not reported.
    RegExp(const char* pattern, int ignoreCase);
    // Copy of the whole program of `other` (or none), its anchor and case mode.
    RegExp(const RegExp& other);
    // Becomes a copy of `other`; assigning an object to itself changes nothing.
    RegExp& operator=(const RegExp& other);
    // Recompiles from `pattern`, case-sensitively.
    RegExp& operator=(const char* pattern);
    // Releases the program.
    virtual ~RegExp();

    // 1 if the pattern matches somewhere in `text` (at its start when anchored), else 0.
    // The work for one text is bounded (a few tens of milliseconds at most). Where it
    // runs out before the answer is known, which takes back-references or a text of
    // many kilobytes, the answer is 0: the second form then sets *unsure to 1 (to 0
    // otherwise), and gaveUp() answers 1 from then on.
    int match(const char* text) const;
    int match(const char* text, int* unsure) const;
    // Same as match(text) / 1 - match(text).
    int operator==(const char* text) const { return match(text); }
    int operator!=(const char* text) const { return 1 - match(text); }

    // 1 once a match call of this object ran out of work before knowing its answer.
    int gaveUp() const { return ranOut.load(std::memory_order_relaxed); }
    // The longest run of bytes that every match contains, upper-cased when ignoring
    // case (the first of several of that length); empty when there is none or the
    // pattern did not compile. A text without it does not match.
    const String& requiredLiteral() const { return literal; }
    // 1 when the pattern matches the empty text (then, unless anchored, every text).
    int matchesEmpty() const { return emptyMatch; }
    // 1 when the pattern compiled; 0 for an invalid or empty pattern and for no
    // pattern at all, which match nothing.
    int isValid() const { return program ? 1 : 0; }

private:
    // Compiles `pattern` (already upper-cased when ignoring case) into `program`,
    // `size`, `anchored` and `backrefs`; leaves `program` null when it is invalid.
    void compile(const char* pattern);
    // Copies the program of `other` by its size (programs contain zero bytes) and
    // what was learnt of it.
    void copyProgram(const RegExp& other);
    // Learns the required literal and the empty-text answer of the program.
    void learn();

    unsigned char* program;           // exact-size heap copy of the compiled program, or null
    int anchored;                     // 1 when the pattern began with "^" or "~"
    int ignoreCase;                   // nonzero: pattern and texts compared in upper case
    int size;                         // bytes in program (OP_END included)
    int backrefs;                     // nonzero when the program holds a back-reference
    String literal;                   // see requiredLiteral()
    int emptyMatch;                   // see matchesEmpty()
    mutable std::atomic<int> ranOut;  // see gaveUp(); the only thing match changes
};
