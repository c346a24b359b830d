// The cases of the RegExp tests (the sources of this folder, one program):
// a pattern, a text, whether case is ignored and the answer expected.
// Patterns are written as C++ literals: "\\(" is the two characters \(.
#pragma once
#include <string>

namespace regexptest {

struct Case {
    std::string pattern;
    std::string text;
    int ignoreCase;
    int expected;
};

inline std::string rep(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// The case as a message, long patterns and texts cut.
inline std::string show(const Case& c) {
    std::string s = "pattern '" + c.pattern.substr(0, 60) + (c.pattern.size() > 60 ? "..." : "") + "' text '" +
        c.text.substr(0, 60) + (c.text.size() > 60 ? "..." : "") + "' ignoreCase " + std::to_string(c.ignoreCase);
    return s;
}

}  // namespace regexptest
