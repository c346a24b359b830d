// RegExp objects shared by threads (run under ThreadSanitizer as
// lib_regexp_threads).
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
