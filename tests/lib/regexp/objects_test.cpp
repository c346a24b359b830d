// RegExp objects: copies, the assignment forms, one object used again and again.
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

// Programs holding zero bytes (group 0, set bitmaps) must be copied by size.
TEST(RegExp, CopiesMatchLikeTheOriginal) {
    // Each pattern matches at least one text below and rejects another. For example, the first
    // takes "a1xa1", where \1 repeats "a1", and refuses "a1xa2".
    const std::vector<std::pair<std::string, int>> patterns = {
        {"\\(a[0-9]\\)x\\1", 0}, {"^[^\xe9]\\{2\\}\\(b\\)\\1$", 0}, {"[a-c]*\\(x\\)", 1}, {"~ab", 1}};
    // The literal after \xe9 is split because c and b are hex digits and would otherwise be read
    // as part of the escape.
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
        // Held by pointer so that it can be destroyed before its copies are used.
        auto original = std::make_unique<RegExp>(pattern.c_str(), ignoreCase);
        std::vector<int> expected;
        for (const std::string& t : texts) expected.push_back(original->match(t.c_str()));
        // With no match among the expected answers, a copy that matches nothing would pass too.
        ASSERT_NE(std::count(expected.begin(), expected.end(), 1), 0) << pattern;
        RegExp copied(*original);
        // Starts with a program of its own, which the assignment has to replace.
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
    // Self-assignment must keep both the program and the case folding, since "xABC" matches "abc"
    // only when case is ignored.
    re = self;
    EXPECT_EQ(re.match("xABC"), 1);

    RegExp empty;
    re = empty;  // no program: matches nothing
    EXPECT_EQ(re.match("abc"), 0);
    EXPECT_EQ(re.match(""), 0);

    // The temporary is gone after this statement, so the match below needs a program that outlives
    // it.
    re = RegExp("x\\(y\\)", 0);
    EXPECT_EQ(re.match("axy"), 1);

    RegExp folded("abc", 1);
    folded = "abc";  // recompiled case-sensitively
    EXPECT_EQ(folded.match("abc"), 1);
    EXPECT_EQ(folded.match("ABC"), 0);
    // The set is never closed, so the pattern is invalid and matches nothing, not even its own
    // text. The next assignment makes the object usable again.
    folded = "[abc";
    EXPECT_EQ(folded.match("[abc"), 0);
    folded = "b";
    EXPECT_EQ(folded.match("abc"), 1);
}

// One object answers each text on its own: nothing of an earlier match (group
// positions, memo) carries over to the next.
TEST(RegExp, RepeatedUseOfOneObject) {
    // The run after the b must equal the run before it: "aabaa" fits with "aa" in the group, "b"
    // with an empty group, while "ab" lacks the second "a".
    RegExp re("^\\(a*\\)b\\1$", 0);
    const std::vector<std::pair<std::string, int>> runs = {{"aaabaaa", 1},   {"ab", 0},   {"b", 1},  {"aabaa", 1},
                                                           {"aaaaaaaab", 0}, {"abab", 0}, {"aba", 1}};
    // In the second round the first text follows a match on "aba" instead of a fresh object.
    for (int round = 0; round < 2; ++round)
        for (const auto& [text, expected] : runs) EXPECT_EQ(re.match(text.c_str()), expected) << text;
    RegExp star("a*a*a*a*a*a*c", 0);
    const std::string as(300, 'a');
    EXPECT_EQ(star.match(as.c_str()), 0);
    EXPECT_EQ(star.match((as + "c").c_str()), 1);
    EXPECT_EQ(star.match("c"), 1);
    // The same text as in the first call must fail again after two matches in between.
    EXPECT_EQ(star.match(as.c_str()), 0);
}

}  // namespace
