// Tests of RegExp: the syntax, the invalid patterns, the program-size limits,
// case-insensitive use, copies, and patterns that are pathological for a plain
// backtracker. Patterns are written as C++ literals: "\\(" is the two characters \(.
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

namespace {

struct Case {
    std::string pattern;
    std::string text;
    int ignoreCase;
    int expected;
};

std::string rep(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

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

// `ours` answers `text` exactly (within its budget) as regexec does with `oracle`,
// both compiled from `pattern`.
void expectAgrees(const RegExp& ours, const regex_t& oracle, const std::string& pattern, const std::string& text) {
    int unsure = 0;
    EXPECT_EQ(ours.match(text.c_str(), &unsure), regexec(&oracle, text.c_str(), 0, nullptr, 0) == 0 ? 1 : 0)
        << "pattern '" << pattern << "' text '" << text << "'";
    EXPECT_EQ(unsure, 0) << "pattern '" << pattern << "' text '" << text << "'";
}

std::string show(const Case& c) {
    std::string s = "pattern '" + c.pattern.substr(0, 60) + (c.pattern.size() > 60 ? "..." : "") + "' text '" +
        c.text.substr(0, 60) + (c.text.size() > 60 ? "..." : "") + "' ignoreCase " + std::to_string(c.ignoreCase);
    return s;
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

// Programs holding zero bytes (group 0, set bitmaps) must be copied by size.
TEST(RegExp, CopiesMatchLikeTheOriginal) {
    const std::vector<std::pair<std::string, int>> patterns = {
        {"\\(a[0-9]\\)x\\1", 0}, {"^[^\xe9]\\{2\\}\\(b\\)\\1$", 0}, {"[a-c]*\\(x\\)", 1}, {"~ab", 1}};
    const std::vector<std::string> texts = {"a1xa1",
                                            "a1xa2",
                                            "zza1xa1",
                                            "ccbb",
                                            "\xe9"
                                            "cbb",
                                            "ABCX",
                                            "abx",
                                            "xab",
                                            "AB",
                                            ""};
    for (const auto& [pattern, ignoreCase] : patterns) {
        auto original = std::make_unique<RegExp>(pattern.c_str(), ignoreCase);
        std::vector<int> expected;
        for (const std::string& t : texts) expected.push_back(original->match(t.c_str()));
        ASSERT_NE(std::count(expected.begin(), expected.end(), 1), 0) << pattern;
        RegExp copied(*original);
        RegExp assigned("zzz", 0);
        assigned = *original;
        original.reset();  // the copies must not share its program
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(copied.match(texts[i].c_str()), expected[i]) << pattern << " on " << texts[i];
            EXPECT_EQ(assigned.match(texts[i].c_str()), expected[i]) << pattern << " on " << texts[i];
        }
    }
}

TEST(RegExp, AssignmentForms) {
    RegExp re("abc", 1);
    RegExp& self = re;
    re = self;
    EXPECT_EQ(re.match("xABC"), 1);

    RegExp empty;
    re = empty;  // no program: matches nothing
    EXPECT_EQ(re.match("abc"), 0);
    EXPECT_EQ(re.match(""), 0);

    re = RegExp("x\\(y\\)", 0);
    EXPECT_EQ(re.match("axy"), 1);

    RegExp folded("abc", 1);
    folded = "abc";  // recompiled case-sensitively
    EXPECT_EQ(folded.match("abc"), 1);
    EXPECT_EQ(folded.match("ABC"), 0);
    folded = "[abc";
    EXPECT_EQ(folded.match("[abc"), 0);
    folded = "b";
    EXPECT_EQ(folded.match("abc"), 1);
}

// Patterns that take exponential time in a plain backtracker must come back with the
// right answer. The work budget counts instructions, not time, so the outcome is
// deterministic and no timing is asserted.
TEST(RegExp, PathologicalPatterns) {
    const std::string as = std::string(511, 'a');
    const std::vector<Case> cases = {
        {"a*a*a*a*a*a*a*a*c", as, 0, 0},
        {"a*a*a*a*a*a*a*a*c", as + "c", 0, 1},
        {"a*a*a*a*a*a*a*a*c", std::string("c") + as, 0, 1},
        {"^a*a*a*a*a*a*a*a*c", as, 0, 0},
        {"^a*a*a*a*a*a*a*a*$", as, 0, 1},
        {"A*A*A*A*A*A*A*A*C", as, 1, 0},
        {"a*a*a*a*a*a*a*a*C", as + "c", 1, 1},
        {".*.*.*.*.*.*.*.*=x", as + "=y", 0, 0},
        {".*.*.*.*.*.*.*.*=x", as + "=x", 0, 1},
        // the text holds the literals, so the search really runs
        {"a*a*a*a*a*a*a*a*c$", std::string("c") + as, 0, 0},
        {"a*a*a*a*a*a*a*a*c$", std::string("c") + as + "c", 0, 1},
        {".*.*.*.*.*.*.*.*=x", as + "=yx", 0, 0},
        {"[a-z]*[a-z]*[a-z]*[a-z]*[a-z]*[a-z]*[a-z]*=$", as + "=" + as, 0, 0},
        {"\\(a*\\)*b", as, 0, 0},
        {"\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)b", as, 0, 0},
        {"a\\{0,\\}a\\{0,\\}a\\{0,\\}a\\{0,\\}a\\{0,\\}a\\{0,\\}c", as, 0, 0},
        {"[a-z]*[a-z]*[a-z]*[a-z]*[a-z]*[a-z]*[0-9]", as, 0, 0},
        {"[^b]*[^b]*[^b]*[^b]*[^b]*[^b]*[^b]*[\xe9]", as, 0, 0},
        {rep("a*", 998) + "c", as, 0, 0},  // 998 repeated items: deep but bounded
        {rep("a*", 998) + "c", as + "c", 0, 1},
        // back-references: the memo keyed by the groups they read keeps these exact
        {"^\\(a*\\)\\1$", std::string(510, 'a'), 0, 1},
        {"^\\(a*\\)\\1$", as, 0, 0},
        {"\\(a\\)\\1a*a*a*a*a*a*a*a*c", as, 0, 0},
        {"\\(a\\)\\1a*a*a*a*a*a*a*a*c", as + "c", 0, 1},
        {"\\(.*\\).*.*\\1", std::string(447, 'a'), 0, 1},
        {"\\(.*\\).*.*\\1", as, 0, 1},
        {"\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3x", std::string(510, 'a') + "x", 0, 1},
        {"\\(x*\\)x*\\1y", std::string(490, 'x') + "zxxy", 0, 1},
        {"\\(x*\\)x*\\1y", std::string(490, 'x') + "zxxz", 0, 0},
        {"\\(.*\\).*" + rep(".", 200) + "\\1x", std::string(510, 'a') + "x", 0, 1},
        {"\\(.*\\).*" + rep(".", 200) + "\\1x", rep("ab", 255) + "x", 0, 1},
        {"\\(.*\\).*" + rep(".", 200) + "\\1x", rep("ab", 99) + "xb", 0, 0},
        {"\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4c", as, 0, 0},
        {"\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4bc", as + "bxc", 0, 0},
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\1x\\2x", as + "xax", 0, 1},  // \1 empty, \2 "a"
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\1*\\2*\\3*x", as, 0, 0},
        // An exhaustive search of a short line: every split of it among the
        // groups is tried before the empty groups and the "c" match at its end.
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\4\\3\\2\\1c", std::string(51, 'a') + "xc", 0, 1},
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\4\\3\\2\\1c", std::string(56, 'a') + "xc", 0, 1},
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\4\\3\\2\\1c", std::string("c") + std::string(60, 'a') + "x", 0, 1},
        {"^\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\4\\3\\2\\1c", std::string(50, 'a') + "c", 0, 1},
        {"^\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\4\\3\\2\\1c", std::string(51, 'a') + "c", 0, 0},
        // Where the literals after back-references must fall: "$" after the
        // texts of two groups (an odd line cannot be split in two halves).
        {"^\\(.*\\)\\(.*\\)\\2\\1$", std::string(510, 'a'), 0, 1},
        {"^\\(.*\\)\\(.*\\)\\2\\1$", as, 0, 0},
        {"^\\(a*\\(b*\\)\\)\\2\\1c", std::string("aab") + std::string(300, 'b') + "cc", 0, 0},
        {"^\\(a*\\(b*\\)\\)\\2\\1c", "aabbbbaabbc", 0, 1},
        {"^\\(a*\\(b*\\)\\)\\2\\1c", "aabbbbbaabbc", 0, 0},
        {"\\(.*\\)\\(.*\\)\\1b\\{2\\}\\2x$", std::string(300, 'a') + "bbx", 0, 1},
        {"\\(.*\\)\\(.*\\)\\1b\\{2\\}\\2x$", std::string(300, 'a') + "bax", 0, 0},
    };
    for (const Case& c : cases) {
        RegExp re(c.pattern.c_str(), c.ignoreCase);
        int unsure = -1;
        EXPECT_EQ(re.match(c.text.c_str(), &unsure), c.expected) << show(c);
        EXPECT_EQ(unsure, 0) << show(c);
        EXPECT_EQ(re.gaveUp(), 0) << show(c);
    }
}

// Where even the memo cannot keep the work within the budget, the answer is "no
// match" and the object says that it gave up; the next text starts afresh.
TEST(RegExp, ReportsWhereItGivesUp) {
    std::mt19937 rng(7);
    std::string random;
    for (int i = 0; i < 510; ++i) random += char('a' + rng() % 3);
    struct Hard {
        std::string pattern, text, easy;  // easy: a text it matches at once
    };
    const std::vector<Hard> cases = {
        {"\\(.*\\)\\(.*\\)\\1\\2x", random + "x", "abax"},
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\3\\2\\1y", random + "y", "abccbay"},
        {"\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4c", std::string(511, 'a') + "c", "aac"},  // odd run
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\1x\\2x", std::string(511, 'a') + "xbx", "xx"},
    };
    for (const Hard& c : cases) {
        RegExp re(c.pattern.c_str(), 0);
        EXPECT_EQ(re.gaveUp(), 0) << c.pattern;
        int unsure = 0;
        EXPECT_EQ(re.match(c.text.c_str(), &unsure), 0) << c.pattern;
        EXPECT_EQ(unsure, 1) << c.pattern;
        EXPECT_EQ(re.gaveUp(), 1) << c.pattern;
        EXPECT_EQ(re.match(c.easy.c_str(), &unsure), 1) << c.pattern;
        EXPECT_EQ(unsure, 0) << c.pattern;
        EXPECT_EQ(re.gaveUp(), 1) << c.pattern;  // it stays said
        RegExp copy(re);
        EXPECT_EQ(copy.gaveUp(), 0) << c.pattern;
    }
}

// Long texts: the memo spans the whole text, and case folding works beyond the
// short-text buffer.
TEST(RegExp, LongTexts) {
    const std::string as(100000, 'a');
    const std::vector<Case> cases = {
        {"a*a*a*a*c", as, 0, 0},
        {"a*a*a*a*c", as + "c", 0, 1},
        {"A*A*A*A*C", as + "C", 1, 1},
        {"b", as + "B", 1, 1},
        {"b", as + "B", 0, 0},
        {"^a*$", as, 0, 1},
        {"[a]*[a]*[a]*x", as, 0, 0},
        // stars over groups and back-references on a long line whose only x
        // comes first: every start position is tried, within the step cap
        {"\\(a*\\)\\(a*\\)\\1*\\2*x$", "x" + as, 0, 0},
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\1*\\2*\\3*x$", "x" + as, 0, 0},
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\1*\\2*\\3*x$", "x" + as + "x", 0, 1},
    };
    for (const Case& c : cases) {
        RegExp re(c.pattern.c_str(), c.ignoreCase);
        EXPECT_EQ(re.match(c.text.c_str()), c.expected) << show(c);
    }
}

// One object answers each text on its own: nothing of an earlier match (group
// positions, memo) carries over to the next.
TEST(RegExp, RepeatedUseOfOneObject) {
    RegExp re("^\\(a*\\)b\\1$", 0);
    const std::vector<std::pair<std::string, int>> runs = {{"aaabaaa", 1},   {"ab", 0},   {"b", 1},  {"aabaa", 1},
                                                           {"aaaaaaaab", 0}, {"abab", 0}, {"aba", 1}};
    for (int round = 0; round < 2; ++round)
        for (const auto& [text, expected] : runs) EXPECT_EQ(re.match(text.c_str()), expected) << text;
    RegExp star("a*a*a*a*a*a*c", 0);
    const std::string as(300, 'a');
    EXPECT_EQ(star.match(as.c_str()), 0);
    EXPECT_EQ(star.match((as + "c").c_str()), 1);
    EXPECT_EQ(star.match("c"), 1);
    EXPECT_EQ(star.match(as.c_str()), 0);
}

// What the object learns of its program: the run of literals that every match
// contains (the text search skips lines without it) and whether "" matches.
TEST(RegExp, RequiredLiteralAndEmptyText) {
    struct Case {
        const char* pattern;
        int ignoreCase;
        const char* literal;
    } cases[] = {
        {"abc", 0, "abc"},
        {"^abc", 0, "abc"},
        {"~abc", 0, "abc"},
        {"a.c", 0, "a"},
        {"ab*c", 0, "a"},
        {"xyz*", 0, "xy"},
        {"[abc]def", 0, "def"},
        {"a[]b]cd", 0, "cd"},
        {"a[^]b]cd", 0, "cd"},
        {"\\(ab\\)cd", 0, "abcd"},
        {"\\(ab\\)\\1x", 0, "ab"},
        {"a\\{3\\}b", 0, "aaab"},
        {"ab\\{2,4\\}c", 0, "abb"},
        {"ab\\{0\\}c", 0, "ac"},
        {"ab\\{1,\\}cde", 0, "bcde"},
        {"abc$", 0, "abc"},
        {"a$b", 0, "a$b"},
        {"*abc", 0, "*abc"},
        {"^*ab", 0, "*ab"},
        {"\\(*a\\)", 0, "*a"},
        {"x\\.y", 0, "x.y"},
        {"a\\nb", 0, "a\nb"},
        {"a\\nb", 1, "ANB"},
        {"abc", 1, "ABC"},
        {"a**b", 0, "b"},
        {"\\{2\\}", 0, "{2}"},
        {"abc\ndef", 0, "abc"},
        {"x\\+y", 0, "x+y"},
        {"\\!bang", 0, "!bang"},
        {"a\\(b\\)*", 0, "ab*"},
        // Nothing required, or invalid patterns: no literal. A star after a count
        // adds nothing.
        {"", 0, ""},
        {"[abc", 0, ""},
        {"a\\", 0, ""},
        {"a\\{2\\}*", 0, "aa"},
        {"\\(a\\)\\{2\\}", 0, ""},
        {"\\(a\\)\\1\\{2\\}", 0, ""},
        {"a\\{x\\}", 0, ""},
        {"a\\{3,2\\}", 0, ""},
        {"a\\{255\\}", 0, ""},
        {".*", 0, ""},
        {"[a-z]*", 0, ""},
    };
    for (const Case& k : cases) {
        RegExp re(k.pattern, k.ignoreCase);
        EXPECT_STREQ(k.literal, re.requiredLiteral().text()) << k.pattern;
        EXPECT_EQ(re.matchesEmpty(), re.match("")) << k.pattern;
        EXPECT_STREQ(RegExp(re).requiredLiteral().text(), k.literal) << k.pattern;
    }
    for (const char* empty : {"a*", "$", "^", "\\(\\)", "x\\{0,3\\}", "^[0-9]*$", "\\(a*\\)\\1"})
        EXPECT_EQ(RegExp(empty, 0).matchesEmpty(), 1) << empty;
    for (const char* nonEmpty : {"a", ".", "[ab]*x", "a\\{1,\\}", "", "[abc"})
        EXPECT_EQ(RegExp(nonEmpty, 0).matchesEmpty(), 0) << nonEmpty;
    RegExp reassigned("abc", 1);
    reassigned = "x*yz";
    EXPECT_STREQ(reassigned.requiredLiteral().text(), "yz");
}

// Random patterns over a subset that this dialect shares with the POSIX basic
// grammar (literals, ".", sets, "*", counts, groups without repetition,
// back-references, anchors), checked against the C library's regexec on short and
// longer texts. Longer texts take the matcher past the point where it sets up its
// memo; none of them may exhaust the work budget.
TEST(RegExp, AgreesWithStandardBasicGrammar) {
    std::mt19937 rng(20260101);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string p;
        int groups = 0;
        std::vector<int> open, closed;
        if (pick(4) == 0) p += "^";
        int items = 1 + pick(7);
        for (int i = 0; i < items; ++i) {
            bool repeatable = true;
            int kind = pick(10);
            if (kind < 3) {
                p += "ab"[pick(2)];
            } else if (kind == 3) {
                p += ".";
            } else if (kind == 4) {
                p += pick(2) ? "[ab]" : "[^b]";
            } else if (kind == 5 && groups < 9) {
                p += "\\(";
                open.push_back(groups++);
                repeatable = false;
            } else if (kind == 6 && !open.empty()) {
                p += "\\)";
                closed.push_back(open.back());
                open.pop_back();
                repeatable = false;
            } else if (kind == 7 && !closed.empty()) {
                p += std::string("\\") + std::to_string(closed[size_t(pick(int(closed.size())))] + 1);
                if (pick(3) == 0) p += "*";
                repeatable = false;
            } else {
                p += "a";
            }
            if (repeatable && pick(2) == 0) {
                if (pick(2)) {
                    p += "*";
                } else {
                    int least = pick(3);
                    p += "\\{" + std::to_string(least) + ",";
                    if (pick(3)) p += std::to_string(least + pick(3));
                    p += "\\}";
                }
            }
        }
        while (!open.empty()) {
            p += "\\)";
            open.pop_back();
        }
        if (pick(4) == 0) p += "$";
        RegExp ours(p.c_str(), 0);
        regex_t oracle;
        ASSERT_EQ(regcomp(&oracle, p.c_str(), 0), 0) << p;
        for (int t = 0; t < 4; ++t) {
            std::string text;
            int length = pick(2) ? pick(8) : pick(70);
            for (int i = 0; i < length; ++i) text += "aab"[pick(3)];
            expectAgrees(ours, oracle, p, text);
            ++compared;
        }
        regfree(&oracle);
    }
    EXPECT_EQ(compared, 12000);
}

// The shapes that are costly for back-references (groups of stars, fillers, the
// groups' texts again, a final literal) on long runs with a different tail, checked
// against regexec: the answers must be exact, not cut short by the budget.
TEST(RegExp, BackReferencesAgreeWithRegexec) {
    std::mt19937 rng(20261224);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    const char* groupBodies[] = {"a*", ".*", "[ab]*", "a", "..*", "b*"};
    const char* fillers[] = {"", ".*", "a*", "x*", "b"};
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        std::string p;
        int groups = 1 + pick(3);
        for (int g = 0; g < groups; ++g) {
            p += "\\(";
            p += groupBodies[pick(6)];
            p += "\\)";
            p += fillers[pick(5)];
        }
        for (int r = 0, refs = 1 + pick(3); r < refs; ++r) {
            p += '\\';
            p += char('1' + pick(groups));
        }
        p += "xyb"[pick(3)];
        RegExp ours(p.c_str(), 0);
        regex_t oracle;
        ASSERT_EQ(regcomp(&oracle, p.c_str(), 0), 0) << p;
        for (int t = 0; t < 3; ++t) {
            std::string text(size_t(pick(24)), "axb"[pick(3)]);
            for (int i = pick(6); i > 0; --i) text += "abxy"[pick(4)];
            expectAgrees(ours, oracle, p, text);
            ++compared;
        }
        regfree(&oracle);
    }
    EXPECT_EQ(compared, 900);
}

// One compiled object matched from several threads at once answers every text as
// it does alone: the matching state (groups, memo, work count) belongs to the call.
// The texts take the matcher through its plain loop, its memo, the memo keyed by
// group texts, and the budget running out.
TEST(RegExpThreads, OneObjectMatchedFromManyThreads) {
    std::mt19937 rng(99);
    std::string random;
    for (int i = 0; i < 510; ++i) random += char('a' + rng() % 3);
    const std::string as(511, 'a');
    const std::vector<std::pair<std::string, int>> patterns = {
        {"abc", 0},
        {"[a-c]*x$", 1},
        {"a*a*a*a*a*a*c", 0},
        {"\\(x*\\)x*\\1y", 0},
        {"\\(.*\\)\\(.*\\)\\1\\2x", 0},
        {"^\\(a*\\)\\1$", 0},
        {"\\(ab\\).*\\1", 1},
    };
    const std::vector<std::string> texts = {
        "",           "xxabcxx",    "ABC",
        as,           as + "c",     std::string(490, 'x') + "zxxy",
        random + "x", "abax",       std::string(510, 'a'),
        "abXab",      "c" + random,
    };
    std::vector<RegExp> objects;
    for (const auto& [pattern, ignoreCase] : patterns) objects.emplace_back(pattern.c_str(), ignoreCase);
    // The answers one after the other, with whether the matcher gave up.
    std::vector<int> expected;
    for (const RegExp& re : objects)
        for (const std::string& t : texts) {
            int unsure = 0;
            int answer = re.match(t.c_str(), &unsure);
            expected.push_back(answer + 2 * unsure);
        }
    ASSERT_NE(std::count_if(expected.begin(), expected.end(), [](int e) { return e >= 2; }), 0);
    ASSERT_NE(std::count(expected.begin(), expected.end(), 1), 0);

    const int threads = 8;
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k) {
        pool.emplace_back([&, k] {
            for (int round = 0; round < 3; ++round) {
                // Each thread walks the pairs from its own starting point.
                for (size_t j = 0; j < expected.size(); ++j) {
                    size_t i = (j + size_t(k) * 7 + size_t(round)) % expected.size();
                    const RegExp& re = objects[i / texts.size()];
                    int unsure = 0;
                    int answer = re.match(texts[i % texts.size()].c_str(), &unsure);
                    if (answer + 2 * unsure != expected[i]) ++wrong[size_t(k)];
                }
            }
        });
    }
    for (std::thread& t : pool) t.join();
    for (int k = 0; k < threads; ++k) EXPECT_EQ(wrong[size_t(k)], 0) << "thread " << k;
}

}  // namespace
