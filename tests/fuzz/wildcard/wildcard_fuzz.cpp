// libFuzzer harness for the wildcard patterns of module dir. The pattern runs up
// to the first zero byte of the input, the name is the rest (up to its own zero
// byte, if any). Names may hold any byte but zero (a line feed and bytes
// 0x80-0xFF included), and so may patterns. Checks:
//   - every pattern translates without fault into an anchored expression;
//   - the direct name matcher answers exactly as wildcardToRegex does;
//   - a pattern holding a line feed matches nothing (the expression compiler
//     would end the pattern there and drop its closing "$"); any other answers
//     as its expression text, compiled case-insensitively, answers;
//   - a pattern of literals, "*" and "?" only (no "[", "]", "+" or "\", which
//     build sets, counts and escapes), short enough for the expression to
//     compile, answers as a plain wildcard matcher written here: "*" any run of
//     bytes other than "\" and "/" (a colon included), "?" any one byte, every
//     other byte itself with a-z case ignored.
// Built and run by tests/fuzz/run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dir.h"

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// The plain wildcard matcher, over the positions of `name`.
bool plainMatch(const std::string& pattern, const std::string& name) {
    size_t n = name.size();
    // reach[j]: the pattern read so far can end right before name[j].
    std::vector<char> reach(n + 1, 0), next(n + 1);
    reach[0] = 1;
    for (char p : pattern) {
        std::fill(next.begin(), next.end(), 0);
        if (p == '*') {
            for (size_t j = 0; j <= n; ++j)
                if (reach[j] || (j > 0 && next[j - 1] && std::strchr("\\/", name[j - 1]) == nullptr)) next[j] = 1;
        } else {
            for (size_t j = 0; j < n; ++j)
                if (reach[j] && (p == '?' || fold(p) == fold(name[j]))) next[j + 1] = 1;
        }
        reach.swap(next);
    }
    return reach[n] != 0;
}

// True when the plain matcher is the whole meaning of `pattern`.
bool isPlain(const std::string& pattern) {
    size_t cost = 0;  // program bytes, well below the compiler's limit
    for (char c : pattern) {
        if (std::strchr("[]+\\\n", c)) return false;
        cost += c == '*' ? 17 : 2;
    }
    return cost < 1800;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string pattern, name;
    size_t i = 0;
    while (i < size && data[i] != 0) pattern += char(data[i++]);
    for (++i; i < size && data[i] != 0; ++i) name += char(data[i]);

    String p(pattern.c_str());
    String text = wildcardExpression(p);
    if (text.length() < 2 || text[1] != '^' || text[text.length()] != '$') std::abort();
    RegExp expression = wildcardToRegex(p);
    int answer = expression.match(name.c_str());
    if (answer != 0 && answer != 1) std::abort();
    NameMatcher matcher{p};
    if (matcher.match(name.c_str()) != answer) std::abort();
    bool lineFeed = pattern.find('\n') != std::string::npos;
    if (lineFeed ? answer != 0 : RegExp(text.text(), 1).match(name.c_str()) != answer) std::abort();
    if (isPlain(pattern) && answer != int(plainMatch(pattern, name))) std::abort();
    return 0;
}
