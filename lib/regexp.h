// RegExp: a compiled basic regular expression ("\(" "\)" groups, back-references,
// "\{m,n\}" counts, sets, "^" or "~" anchor). The syntax, the byte program and
// the matcher are described in regexp.cpp.
#pragma once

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
    int match(const char* text) const;
    // Same as match(text) / 1 - match(text).
    int operator==(const char* text) const { return match(text); }
    int operator!=(const char* text) const { return 1 - match(text); }

private:
    // Compiles `pattern` (already upper-cased when ignoring case) into `program`,
    // `size`, `anchored` and `backrefs`; leaves `program` null when it is invalid.
    void compile(const char* pattern);
    // Copies the program of `other` by its size (programs contain zero bytes).
    void copyProgram(const RegExp& other);

    unsigned char* program;  // exact-size heap copy of the compiled program, or null
    int anchored;            // 1 when the pattern began with "^" or "~"
    int ignoreCase;          // nonzero: pattern and texts compared in upper case
    int size;                // bytes in program (OP_END included)
    int backrefs;            // nonzero when the program holds a back-reference
};
