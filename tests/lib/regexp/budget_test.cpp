// RegExp on patterns that are pathological for a plain backtracker: answers
// within the budget, where it gives up, long texts, the required literal.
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

}  // namespace
