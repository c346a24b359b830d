// RegExp against regexec of the C library on generated patterns and texts of
// the standard basic grammar, back-references included.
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

// `ours` answers `text` exactly (within its budget) as regexec does with `oracle`,
// both compiled from `pattern`.
void expectAgrees(const RegExp& ours, const regex_t& oracle, const std::string& pattern, const std::string& text) {
    int unsure = 0;
    EXPECT_EQ(ours.match(text.c_str(), &unsure), regexec(&oracle, text.c_str(), 0, nullptr, 0) == 0 ? 1 : 0)
        << "pattern '" << pattern << "' text '" << text << "'";
    EXPECT_EQ(unsure, 0) << "pattern '" << pattern << "' text '" << text << "'";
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
                p += '\\';
                p += std::to_string(closed[size_t(pick(int(closed.size())))] + 1);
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

}  // namespace
