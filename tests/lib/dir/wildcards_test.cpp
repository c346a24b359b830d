// Module dir: wildcard expressions and their matching.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clocktime.h"
#include "date.h"
#include "dir.h"
#include "testsupport.h"
#include "dirtest.h"

using namespace dirtest;

namespace {

// ---------------------------------------------------------------------------
// Wildcards

TEST(Wildcards, ExpressionText) {
    // A star spells out as a bracket that excludes both separators, so it cannot cross a
    // directory. After a closing bracket, "+N" is a count: "+3" gives 1 to 3, "+5-2" gives 2 to 5,
    // and a bare "+" means exactly once. "+2-5" is passed on as {5,2} and not put in order. A plus
    // or dash that belongs to no count stays literal, as in "c++" and "[0-9]+12-".
    struct Case {
        const char* pattern;
        const char* expression;
    } cases[] = {
        {"*.c", "^[^\\/]*\\.c$"},
        {"*", "^[^\\/]*$"},
        {"*.*", "^[^\\/]*\\.[^\\/]*$"},
        {"a?c", "^a.c$"},
        {"c++", "^c\\+\\+$"},
        {"x$y", "^x\\$y$"},
        {"[0-9]+3", "^[0-9]\\{1,3\\}$"},
        {"[0-9]+5-2", "^[0-9]\\{2,5\\}$"},
        {"[0-9]+2-5", "^[0-9]\\{5,2\\}$"},
        {"[0-9]+", "^[0-9]\\{1\\}$"},
        {"[0-9]+x", "^[0-9]\\{1\\}x$"},
        {"[0-9]+3+", "^[0-9]\\{1,3\\}\\+$"},
        {"[0-9]+12-", "^[0-9]\\{1,12\\}-$"},
        {"[a-f]+2[0-9]", "^[a-f]\\{1,2\\}[0-9]$"},
        {"", "^$"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(wildcardExpression(c.pattern)), c.expression) << c.pattern;
}

TEST(Wildcards, Matching) {
    // Letter case is ignored on both sides. A star may stand for nothing, so "*.*" matches ".",
    // but the dot itself is required and README fails. A question mark takes exactly one
    // character. With "[0-9]+5-2" two to five digits match: "12" and "12345" do, "1" and "123456"
    // do not. Bounds the wrong way round, a count of 300 and an unclosed bracket match nothing.
    struct Case {
        const char* pattern;
        const char* name;
        int match;
    } cases[] = {
        {"*.*", "A.TXT", 1},
        {"*.*", ".", 1},
        {"*.*", "..", 1},
        {"*.*", "README", 0},
        {"*", "README", 1},
        {"*", ".", 1},
        {"*", "..", 1},
        {"*", "a:b", 1},
        {"*.C", "main.c", 1},
        {"*.c", "MAIN.C", 1},
        {"*.c", "main.cc", 0},
        {"*.c", "xc", 0},
        {"a?c", "abc", 1},
        {"a?c", "ac", 0},
        {"a?c", "abbc", 0},
        {"[0-9]+", "5", 1},
        {"[0-9]+", "55", 0},
        {"x+y", "x+y", 1},
        {"x+y", "xxy", 0},
        {"[0-9]+3", "1", 1},
        {"[0-9]+3", "123", 1},
        {"[0-9]+3", "1234", 0},
        {"[0-9]+3", "", 0},
        {"[0-9]+5-2", "1", 0},
        {"[0-9]+5-2", "12", 1},
        {"[0-9]+5-2", "12345", 1},
        {"[0-9]+5-2", "123456", 0},
        {"[0-9]+2-5", "123", 0},
        {"[0-9]+300", "1", 0},
        {"c++", "c++", 1},
        {"c++", "C++", 1},
        {"c++", "c", 0},
        {"c++", "cc", 0},
        {"x$y", "x$y", 1},
        {"[a-f]*", "Beta", 1},
        {"[^a]*", "abc", 0},
        {"[abc", "abc", 0},
        {"*.txt", "b.TXT", 1},
        // A colon is a name character like any other; separators never are.
        {"*.list", "libc6:amd64.list", 1},
        {"*:*", "a:b", 1},
        {"A:*", "a:", 1},
        {"*.c", ":.c", 1},
        {"*", "a\\b", 0},
        {"*", "a/b", 0},
        // A newline would end the expression early ('*.bak' + newline would match
        // 'a.bakery'); such a pattern matches nothing.
        {"*.bak\n", "a.bakery", 0},
        {"*.bak\n", "a.bak\n", 0},
        {"*", "a\nb", 1},
    };
    for (const Case& c : cases) {
        // An unusable pattern still yields a RegExp, one whose match answers 0, so the table needs
        // no separate column for patterns that fail to compile.
        RegExp re = wildcardToRegex(c.pattern);
        EXPECT_EQ(re.match(c.name), c.match) << c.pattern << " on " << c.name;
    }
}

TEST(Wildcards, DirectMatchingAnswersAsTheExpression) {
    // Literals without a comma between them join, so the run of stars at the end is one pattern of
    // fifteen stars and not fifteen patterns. Adding commas there would drop the long-star case.
    const char* patterns[] = {"*",
                              "*.*",
                              "*.c",
                              "*.C",
                              "a*",
                              "*a*",
                              "a*b*c",
                              "**",
                              "*.",
                              ".*",
                              "README",
                              "readme",
                              "x$y",
                              "^a",
                              "~a",
                              "{a}",
                              "a-b",
                              "",
                              "*c*c",
                              "*ab",
                              "ab*",
                              "a*a",
                              "\xe9*",
                              "*.tar.gz",
                              "*:",
                              "a:*",
                              "*:*.list",
                              "a?c",
                              "[a-c]*",
                              "c++",
                              "a\nb",
                              "*\n",
                              "ab*ba",
                              "*aba*aba",
                              "aba*aba",
                              "a*a*a",
                              "*b*",
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"};
    // A hex escape takes in every hex digit that follows it. "\xe9t" ends at the t, but a letter
    // from a to f in that place would become part of the escape.
    const char* names[] = {"",       "a",         "A",         "ab",       "abc",      "aXbYc",        "ACB",
                           "README", "readme",    "read.me",   ".",        "..",       "a.c",          "A.C",
                           "x.c.c",  "main.c",    "a:b",       "a:b.c",    "A:",       "x:amd64.list", "a\\b",
                           "a/b",    "x$y",       "^a",        "~a",       "{a}",      "a-b",          "cc",
                           "cac",    "\xe9t\xe9", "\xc9t\xe9", "f.tar.gz", "f.TAR.GZ", "aa",           "aba",
                           "c++",    "c",         "a\nb",      "ab",       "x\n",      "ababa",        "aba",
                           "abba",   "abababa",   "abaaba",    "aaa"};
    for (const char* p : patterns) {
        // The braces matter: with parentheses this line would declare a function taking a String.
        // Both matchers are built once per pattern and reused for all names, so state left over
        // from one match would show in the next.
        NameMatcher direct{String(p)};
        RegExp expression = wildcardToRegex(p);
        for (const char* n : names) EXPECT_EQ(direct.match(n), expression.match(n)) << p << " on " << n;
    }
    // A pattern too long for the expression matches nothing either way.
    std::string stars(200, '*');
    // At the six characters a star takes in ExpressionText, 200 stars need 200 x 6 + 2 = 1202
    // characters. The direct matcher has to refuse the pattern too, although plain star matching
    // would accept "a".
    EXPECT_EQ(NameMatcher(String(stars.c_str())).match("a"), 0);
    EXPECT_EQ(wildcardToRegex(stars.c_str()).match("a"), 0);
    // An empty pattern matches the empty name alone and is no shorthand for "*".
    EXPECT_EQ(NameMatcher(String()).match("a"), 0);
}

}  // namespace
