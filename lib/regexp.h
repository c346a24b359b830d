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
    RegExp(const RegExp& other);
    RegExp& operator=(const RegExp& other);
    // Recompiles from `pattern`, case-sensitively.
    RegExp& operator=(const char* pattern);
    virtual ~RegExp();

    // 1 if the pattern matches somewhere in `text` (at its start when anchored), else 0.
    int match(const char* text) const;
    int operator==(const char* text) const { return match(text); }
    int operator!=(const char* text) const { return 1 - match(text); }

private:
    unsigned char* program;  // exact-size heap copy of the compiled program, or null
    int anchored;            // 1 when the pattern began with "^" or "~"
    int ignoreCase;          // nonzero: pattern and texts compared in upper case
    int size;                // bytes in program (OP_END included)
    int backrefs;            // nonzero when the program holds a back-reference
};
