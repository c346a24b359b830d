// RegExp: the syntax, the invalid patterns, the program-size limits and no
// pattern at all.
#include <gtest/gtest.h>
#include <regex.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cstring.h"
#include "regexp.h"

#include "regexptest.h"

using namespace regexptest;

namespace {

std::vector<Case> syntaxCases() {
    return {
        // ordinary characters
        {"abc", "xxabcxx", 0, 1},
        {"abc", "xxabxcx", 0, 0},
        {"abc", "", 0, 0},
        {"ab", "aab", 0, 1},
        {"aab", "aaab", 0, 1},
        {"a",
         "\xe9"
         "a",
         0, 1},
        {"\xe9", "x\xe9", 0, 1},
        // "." matches any one character, never the end
        {"a.c", "abc", 0, 1},
        {"a.c",
         "a\xff"
         "c",
         0, 1},
        {"a.c", "ac", 0, 0},
        {".", "", 0, 0},
        {".", "x", 0, 1},
        // leading "^" or "~" anchors; elsewhere ordinary
        {"^abc", "abcx", 0, 1},
        {"^abc", "xabc", 0, 0},
        {"~abc", "abcx", 0, 1},
        {"~abc", "xabc", 0, 0},
        {"^", "", 0, 1},
        {"~", "anything", 0, 1},
        {"^^a", "^a", 0, 1},
        {"^^a", "a", 0, 0},
        {"a^b", "a^b", 0, 1},
        {"a^b", "ab", 0, 0},
        {"a~b", "a~b", 0, 1},
        // "$" at the end anchors; elsewhere ordinary
        {"abc$", "xabc", 0, 1},
        {"abc$", "abcx", 0, 0},
        {"$", "", 0, 1},
        {"$", "abc", 0, 1},
        {"a$b", "a$b", 0, 1},
        {"a$$", "xa$", 0, 1},
        {"a$$", "a$x", 0, 0},
        {"^abc$", "abc", 0, 1},
        {"^abc$", "abcabc", 0, 0},
        // a newline ends the pattern; a "$" before it is the end anchor
        {"ab\ncd", "abxx", 0, 1},
        {"abc$\nxyz", "xabc", 0, 1},
        {"abc$\nxyz", "abcx", 0, 0},
        // "*" behind an item
        {"a*", "", 0, 1},
        {"ba*c", "bc", 0, 1},
        {"ba*c", "baaac", 0, 1},
        {"ba*c", "baxc", 0, 0},
        {"^a*ab$", "aaab", 0, 1},
        {"^.*x.*y$", "axbxcy", 0, 1},
        {"^.*x.*y$", "axbxcyz", 0, 0},
        {"a*$", "baa", 0, 1},
        {"^[ab]*c", "ababc", 0, 1},
        {"^[^c]*c$", "xyzc", 0, 1},
        {"^[^c]*c$", "xyzcc", 0, 0},
        {"^a**$", "aaa", 0, 1},  // a second "*" adds nothing
        {"^a**$", "a*", 0, 0},
        // "*" is ordinary at the start, after a leading anchor, and after "\(" or "\)"
        {"*a", "*a", 0, 1},
        {"*a", "a", 0, 0},
        {"^*", "*x", 0, 1},
        {"^*", "x*", 0, 0},
        {"^**$", "**", 0, 1},
        {"^**$", "*", 0, 0},
        {"\\(*\\)", "*", 0, 1},
        {"\\(*\\)", "x", 0, 0},
        {"\\(a\\)*", "a*", 0, 1},
        {"^\\(a\\)*$", "aa", 0, 0},
        // sets
        {"[abc]", "xbx", 0, 1},
        {"[abc]", "xdx", 0, 0},
        {"[]a]", "]", 0, 1},
        {"[]a]", "a", 0, 1},
        {"[]a]", "b", 0, 0},
        {"[^]a]", "]", 0, 0},
        {"[^]a]", "b", 0, 1},
        {"[a-]", "-", 0, 1},
        {"[a-]", "a", 0, 1},
        {"[-a]", "-", 0, 1},
        {"[a-]b]", "-b]", 0, 1},
        {"[a-]b]", "b", 0, 0},
        {"[z-a]", "z", 0, 1},
        {"[z-a]", "a", 0, 1},
        {"[z-a]", "m", 0, 0},
        {"[a-c-e]", "d", 0, 1},
        {"[a-c-e]", "f", 0, 0},
        {"[0-9]x", "ab3x", 0, 1},
        {"[^a-c]", "d", 0, 1},
        {"[^a-c]", "b", 0, 0},
        {"[^a-c]", "", 0, 0},
        {"[~a-c]", "d", 0, 1},
        {"[~a-c]", "b", 0, 0},
        {"a[^b]", "a", 0, 0},
        {"[^a]", "\xe9", 0, 1},  // a negated 7-bit set takes every byte 0x80-0xFF
        {"[^a]", "\x80", 0, 1},
        {"[a-z]", "\xe9", 0, 0},  // a positive 7-bit set never does
        {"[!-~]", "\xff", 0, 0},
        {"[\\.]", "\\", 0, 1},  // a backslash in a set is itself
        {"[\\.]", ".", 0, 1},
        {"[\\.]", "x", 0, 0},
        {"[*.$^]", "$", 0, 1},
        // 8-bit sets
        {"[\xe0-\xef]", "\xe9", 0, 1},
        {"[\xe0-\xef]", "\xf0", 0, 0},
        {"[\xe0-\xef]", "a", 0, 0},
        {"[a\xe9]", "\xe9", 0, 1},
        {"[a\xe9]", "a", 0, 1},
        {"[a\xe9]", "b", 0, 0},
        {"[^\xe0-\xef]", "\xe9", 0, 0},
        {"[^\xe0-\xef]", "a", 0, 1},
        {"[^\xe0-\xef]", "\xff", 0, 1},
        {"[^\xe0-\xef]", "", 0, 0},
        {"a[^\xe0-\xef]", "a", 0, 0},
        {"[\xff-a]", "\xff", 0, 1},  // end below start: only the two ends
        {"[\xff-a]", "a", 0, 1},
        {"[\xff-a]", "b", 0, 0},
        {"[a-\xff]", "\x80", 0, 1},
        {"^[\xe0-\xff]*$", "\xe9\xea", 0, 1},
        {"^[\xe0-\xff]*$", "\xe9z", 0, 0},
        // escapes
        {"\\.", ".", 0, 1},
        {"\\.", "x", 0, 0},
        {"\\*", "*", 0, 1},
        {"\\*", "", 0, 0},
        {"\\[", "[", 0, 1},
        {"\\$", "$", 0, 1},
        {"\\$", "", 0, 0},
        {"\\^x", "^x", 0, 1},
        {"\\~", "~", 0, 1},
        {"\\\\", "\\", 0, 1},
        {"\\+", "+", 0, 1},
        {"\\}", "}", 0, 1},
        {"\\0", "0", 0, 1},
        {"a\\nb", "a\nb", 0, 1},
        {"a\\nb", "anb", 0, 0},
        // no "+", "?" or alternation: ordinary characters
        {"a+", "a+", 0, 1},
        {"a+", "aa", 0, 0},
        {"a?", "a?", 0, 1},
        {"a?", "a", 0, 0},
        {"a|b", "a|b", 0, 1},
        {"a|b", "b", 0, 0},
        // groups and back-references
        {"\\(ab\\)\\1", "abab", 0, 1},
        {"\\(ab\\)\\1", "abac", 0, 0},
        {"\\(abc\\)x\\1", "abcxab", 0, 0},
        {"^\\(a*\\)b\\1$", "aabaa", 0, 1},
        {"^\\(a*\\)b\\1$", "aaba", 0, 0},
        {"\\(a\\)\\(b\\)\\2\\1", "abba", 0, 1},
        {"\\(a\\(b\\)\\)\\2\\1", "abbab", 0, 1},
        {"\\(\\(a\\)\\2\\)", "aa", 0, 1},  // group 2 is closed before \2
        {"\\(\\)\\1x", "x", 0, 1},
        {"^\\(ab\\)\\1*$", "ababab", 0, 1},
        {"^\\(ab\\)\\1*$", "ab", 0, 1},
        {"^\\(ab\\)\\1*$", "aba", 0, 0},
        {"^\\(ab\\)\\1*ab$", "ababab", 0, 1},
        {"^\\(x*\\)\\1*y", "y", 0, 1},  // empty group text, starred
        {"^\\(.\\).*\\1$", "abca", 0, 1},
        {"^\\(.\\).*\\1$", "abcd", 0, 0},
        {rep("\\(a\\)", 9), "aaaaaaaaa", 0, 1},
        {rep("\\(", 9) + "a" + rep("\\)", 9), "a", 0, 1},
        {"\\(a\\)\\(b\\)\\(c\\)\\(d\\)\\(e\\)\\(f\\)\\(g\\)\\(h\\)\\(i\\)\\9\\1", "abcdefghiia", 0, 1},
        {"\\(a\\)\\(b\\)\\(c\\)\\(d\\)\\(e\\)\\(f\\)\\(g\\)\\(h\\)\\(i\\)\\9\\1", "abcdefghiib", 0, 0},
        // counted repetition
        {"^a\\{2\\}$", "aa", 0, 1},
        {"^a\\{2\\}$", "a", 0, 0},
        {"^a\\{2\\}$", "aaa", 0, 0},
        {"^a\\{2,\\}$", "aa", 0, 1},
        {"^a\\{2,\\}$", "aaaa", 0, 1},
        {"^a\\{2,\\}$", "a", 0, 0},
        {"^a\\{1,2\\}$", "aa", 0, 1},
        {"^a\\{1,2\\}$", "aaa", 0, 0},
        {"^a\\{0,1\\}b", "b", 0, 1},
        {"^a\\{0,1\\}b", "ab", 0, 1},
        {"^a\\{0,1\\}b", "aab", 0, 0},
        {"^a\\{0\\}b", "b", 0, 1},
        {"^a\\{0\\}b", "ab", 0, 0},
        {"^a\\{1,3\\}ab$", "aaab", 0, 1},
        {"^a\\{1,3\\}ab$", "aaaaab", 0, 0},
        {"^a\\{1,3\\}ab$", "ab", 0, 0},
        {"^a\\{2\\}*$", "aa", 0, 1},  // a star after a count adds nothing
        {"^a\\{2\\}*$", "aaa", 0, 0},
        {"^[a-c]\\{2,3\\}$", "abc", 0, 1},
        {"^[a-c]\\{2,3\\}$", "abcd", 0, 0},
        {"^[^a-c]\\{2\\}$", "xy", 0, 1},
        {"^[\xe0-\xff]\\{2\\}$", "\xe9\xff", 0, 1},
        {"^.\\{3\\}$", "abc", 0, 1},
        {".\\{3\\}", "ab", 0, 0},
        {"^.\\{2,\\}$", "a", 0, 0},
        {"^[0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}$", "12-5", 0, 1},
        {"^[0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}$", "123-5", 0, 0},
        {"^a\\{254\\}$", std::string(254, 'a'), 0, 1},
        {"^a\\{254\\}$", std::string(253, 'a'), 0, 0},
        {"^a\\{00012\\}$", std::string(12, 'a'), 0, 1},
        // an open upper bound allows 20000 repetitions beyond the minimum
        {"^a\\{0,\\}$", "", 0, 1},
        {"^a\\{0,\\}$", std::string(20000, 'a'), 0, 1},
        {"^a\\{0,\\}$", std::string(20001, 'a'), 0, 0},
        {"^a\\{3,\\}$", std::string(20003, 'a'), 0, 1},
        {"^a\\{3,\\}$", std::string(20004, 'a'), 0, 0},
        // "\{" with nothing before it is an ordinary "{"
        {"\\{2\\}", "{2}", 0, 1},
        {"\\{2\\}", "2", 0, 0},
        {"^\\{2\\}", "{2}", 0, 1},
        // case-insensitive: pattern and text upper-cased, a to z only
        {"abc", "xABCx", 1, 1},
        {"abc", "xabcx", 1, 1},
        {"ABC", "xabcx", 1, 1},
        {"abc", "ABC", 0, 0},
        {"ABC", "abc", 0, 0},
        {"[a-z]", "Q", 1, 1},
        {"[a-z]", "q", 1, 1},
        {"[^a-z]", "q", 1, 0},
        {"[Z-a]", "_", 0, 1},  // Z to a spans "_" ...
        {"[Z-a]", "_", 1, 0},  // ... but upper-cased it is [Z-A]: only Z and A
        {"[Z-a]", "a", 1, 1},
        {"a\\nb", "aNb", 1, 1},  // "\n" upper-cased is "\N", a plain N
        {"a\\nb", "a\nb", 1, 0},
        {"\xe9", "\xe9", 1, 1},
        {"\xe9", "\xc9", 1, 0},  // bytes 0x80-0xFF are compared exactly
        {"\xc9", "\xe9", 1, 0},
        {"[a-z]", "\xe9", 1, 0},
        {"\\(ab\\)\\1", "abAB", 1, 1},
        {"~path", "PATH=x", 1, 1},
        {"~path", "LIBPATH=x", 1, 0},
        {"{", "{", 1, 1},
        {"^a\\{2\\}$", "aA", 1, 1},
    };
}

// Patterns that do not compile: each matches nothing.
std::vector<std::string> invalidPatterns() {
    return {
        "",    // empty
        "\n",  // empty before the newline
        "\nabc",
        "[abc",  // set not closed
        "[",
        "[]",
        "[^]",
        "[a-",
        "[a\nb]",  // newline as a member
        "[\n]",
        "[a-\n]",  // the newline ends the pattern inside the set
        "[a-\n]x",
        rep("\\(a\\)", 10),  // a tenth group
        rep("\\(", 10) + "a" + rep("\\)", 10),
        "\\)",  // close without an open group
        "a\\)",
        "\\(a\\)\\)",
        "\\(a",  // group still open at the end
        "\\(a\\)\\(b",
        "a\\",  // backslash at the end
        "\\",
        "a\\\nb",  // backslash before a newline
        "\\1",     // back-reference to a group not closed yet
        "\\(a\\)\\2",
        "\\(a\\1\\)",
        "\\(a\\(b\\)\\1\\)",
        "a\\{\\}",  // empty number
        "a\\{,2\\}",
        "a\\{x\\}",  // not a digit
        "a\\{1x\\}",
        "a\\{2}",
        "a\\{1,2x\\}",
        "a\\{255\\}",  // 255 or more
        "a\\{1,255\\}",
        "a\\{99999999999999999999\\}",
        "a\\{1,2,3\\}",  // more than two numbers
        "a\\{2,,3\\}",   // a second ","
        "a\\{2",         // missing "\}"
        "a\\{2\\",
        "a\\{2\\x",
        "a\\{2,",
        "a\\{2,3\\",
        "a\\{2\nb\\}",
        "a\\{3,2\\}",      // first number greater than the second
        "\\(a\\)\\{2\\}",  // a count after a group, a back-reference,
        "\\(\\{2\\}a\\)",  // or an item that is already repeated
        "\\(a\\)\\1\\{2\\}",
        "\\(a\\)\\1*\\{2\\}",
        "a*\\{2\\}",
        "a\\{2\\}\\{3\\}",
        rep("a", 1000),  // 1999 program bytes before the end
        rep("[a]", 118),
        rep("[\xe9]", 61),
        rep("a", 998) + "...",
        rep("a", 999) + "\\{1\\}",
        rep("a", 999) + ".",
    };
}

// Patterns at the size limits that do compile, each with a text it matches.
std::vector<Case> limitCases() {
    return {
        {rep("a", 999), rep("a", 999), 0, 1},  // 999 x 2 + OP_END = 1999 bytes
        {rep("a", 999), std::string("x") + rep("a", 999) + "x", 0, 1},
        {rep("a", 999), rep("a", 998), 0, 0},
        {std::string("^") + rep("a", 999), rep("a", 999), 0, 1},
        {rep("a", 999) + "*", rep("a", 998), 0, 1},  // the star adds no byte
        {rep("a", 998) + "..", rep("a", 1000), 0, 1},
        {rep("a", 998) + "\\{2\\}", rep("a", 999), 0, 1},
        {rep("a", 998) + "\\{2\\}", rep("a", 998), 0, 0},
        {rep("[a]", 117), rep("a", 117), 0, 1},  // 117 x 17 + 1 = 1990 bytes
        {rep("[a]", 117), rep("a", 116), 0, 0},
        {rep("[\xe9]", 60), rep("\xe9", 60), 0, 1},  // 60 x 33 + 1 = 1981 bytes
        {rep("a", 999), rep("A", 999), 1, 1},
    };
}

TEST(RegExp, SyntaxTable) {
    for (const Case& c : syntaxCases()) {
        RegExp re(c.pattern.c_str(), c.ignoreCase);
        EXPECT_EQ(re.isValid(), 1) << show(c);
        EXPECT_EQ(re.match(c.text.c_str()), c.expected) << show(c);
        EXPECT_EQ(re == c.text.c_str(), c.expected) << show(c);
        EXPECT_EQ(re != c.text.c_str(), 1 - c.expected) << show(c);
        EXPECT_EQ(String(c.text.c_str()).matches(re), c.expected) << show(c);
    }
}

TEST(RegExp, InvalidPatternsMatchNothing) {
    std::vector<std::string> probes = {
        "", "a", "aa", "aaa", "abc", "{2}", "ab", "\n", rep("a", 1200), rep("\xe9", 100), "[abc", "\\"};
    for (const std::string& pattern : invalidPatterns()) {
        probes.push_back(pattern);
        for (int ignoreCase = 0; ignoreCase <= 1; ++ignoreCase) {
            RegExp re(pattern.c_str(), ignoreCase);
            EXPECT_EQ(re.isValid(), 0) << pattern;
            for (const std::string& text : probes)
                EXPECT_EQ(re.match(text.c_str()), 0) << show({pattern, text, ignoreCase, 0});
            RegExp copy(re);
            EXPECT_EQ(copy.isValid(), 0) << pattern;
            EXPECT_EQ(copy.match(pattern.c_str()), 0) << pattern;
        }
        probes.pop_back();
    }
}

TEST(RegExp, ProgramSizeLimits) {
    for (const Case& c : limitCases()) {
        RegExp re(c.pattern.c_str(), c.ignoreCase);
        EXPECT_EQ(re.match(c.text.c_str()), c.expected) << show(c);
    }
}

TEST(RegExp, NoPatternMatchesNothing) {
    RegExp none;
    EXPECT_EQ(none.isValid(), 0);
    EXPECT_EQ(none.match(""), 0);
    EXPECT_EQ(none.match("abc"), 0);
    EXPECT_EQ(none != "abc", 1);
    RegExp null(nullptr, 0);
    EXPECT_EQ(null.match(""), 0);
}

}  // namespace
