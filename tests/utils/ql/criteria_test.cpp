// ql's size and date tests: the expressions of /size and /date.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "ql.h"
#include "testsupport.h"

using namespace testsupport;
using namespace qltest;

namespace {

// ---------------------------------------------------------------------------
// Size and date tests

TEST_F(Ql, SizeExpressions) {
    // Three sizes sit just below, at and just above the limit of 1000, so a strict test and one
    // with "=" give different lists. The empty file shows where a limit falls back to 0: "+k"
    // leaves out s0 alone, and "=" finds only s0.
    writeFile(c + "/sz/s0", "");
    writeFile(c + "/sz/s999", std::string(999, 'a'));
    writeFile(c + "/sz/s1000", std::string(1000, 'a'));
    writeFile(c + "/sz/s1001", std::string(1001, 'a'));
    struct Case {
        // What follows "/size:": a comparison, then a number that may have a sign of its own.
        // "--5" therefore asks for sizes below -5 and matches nothing, while "!=-1" matches every
        // file.
        std::string expr;
        // Names come in text order, not by size, so s1000 and s1001 stand before s999.
        std::string out;
        std::string err = "";  // sizes have no units: what follows the number is said once
    } cases[] = {
        {"+1000", "s1001 "},
        {"+=1000", "s1000 s1001 "},
        {"-1000", "s0 s999 "},
        {"-=1000", "s0 s1000 s999 "},
        {"=1000", "s1000 "},
        {"!=1000", "s0 s1001 s999 "},
        {"+ 1000", "s1001 "},
        {"+\t1000", "s1001 "},
        {"+1000 ", "s1001 "},
        {"+1k", "s1000 s1001 s999 ", "size +1k: a size has no units: taken as +1 (bytes)\n"},
        {"+1M", "s1000 s1001 s999 ", "size +1M: a size has no units: taken as +1 (bytes)\n"},
        {"-=2.5", "s0 ", "size -=2.5: a size has no units: taken as -=2 (bytes)\n"},
        {"+k", "s1000 s1001 s999 ", "size +k: a size has no units: taken as +0 (bytes)\n"},
        {"--5", ""},
        {"--5b", "", "size --5b: a size has no units: taken as --5 (bytes)\n"},
        {"=0", "s0 "},
        {"-=0", "s0 "},
        {"=", "s0 "},
        {"+99999999999", ""},
        {"-99999999999999999999", "s0 s1000 s1001 s999 "},
        {"--99999999999999999999", ""},
        {"!=-1", "s0 s1000 s1001 s999 "},
    };
    for (const Case& k : cases) {
        // The blank that ends the format follows each name, so an empty string means no match.
        RunResult r = ql({"C:\\sz\\*", "/filesonly", "/size:" + k.expr, "/print:{filename} ", "/quiet"});
        // The status stays 0 when nothing matches, and also when a unit is reported and dropped.
        EXPECT_EQ(0, r.status) << k.expr;
        EXPECT_EQ(k.out, r.out) << k.expr;
        EXPECT_EQ(k.err, r.err) << k.expr;
    }
    // The later /size replaces the earlier one.
    RunResult r = ql({"C:\\sz\\*", "/size:+0", "/size:=999", "/print:{filename} ", "/quiet"});
    // With "+0" in force, s1000 and s1001 would be listed too.
    EXPECT_EQ("s999 ", r.out);
}

// Dates are compared by whole days: "=2.1.1994" takes d2, written at midnight, but not d1, written
// two seconds earlier, and "+2.1.1994" starts with d3.
TEST_F(Ql, DateExpressions) {
    writeFile(c + "/dt/d1", "1");
    writeFile(c + "/dt/d2", "2");
    writeFile(c + "/dt/d3", "3");
    setTime(c + "/dt/d1", 1994, 1, 1, 23, 59, 58);
    setTime(c + "/dt/d2", 1994, 1, 2, 0, 0, 0);
    setTime(c + "/dt/d3", 1994, 1, 3, 12, 0, 0);
    struct Case {
        std::string expr;
        // Settings for this run: DATEFMT decides how an all-number date is read, so 2 January is
        // "1.2.1994" with 0, "1994.1.2" with 2 and "2.1.1994" when it is not set.
        std::vector<std::string> env;
        std::string out;
    } cases[] = {
        {"=2.1.1994", {}, "d2 "},
        {"+=2.1.1994", {}, "d2 d3 "},
        {"+2.1.1994", {}, "d3 "},
        {"-2.1.1994", {}, "d1 "},
        {"-=2.1.1994", {}, "d1 d2 "},
        {"!=2.1.1994", {}, "d1 d3 "},
        {"= 2.1.1994", {}, "d2 "},
        {"=2-1-1994", {}, "d2 "},
        {"=jan 2 1994", {}, "d2 "},
        {"=1.2.1994", {"DATEFMT=0"}, "d2 "},
        {"=1994.1.2", {"DATEFMT=2"}, "d2 "},
        // The ordinal forms, whatever the letter case and in every date order.
        {"=2nd Jan 1994", {"DATEFMT=0"}, "d2 "},
        {"=2nd Jan 1994", {"DATEFMT=1"}, "d2 "},
        {"=2nd Jan 1994", {"DATEFMT=2"}, "d2 "},
        {"+=Jan 2ND 1994", {"DATEFMT=0"}, "d2 d3 "},
        {"+=Jan 2ND 1994", {"DATEFMT=1"}, "d2 d3 "},
        {"+=Jan 2ND 1994", {"DATEFMT=2"}, "d2 d3 "},
        // One hour west of UTC, d2 was written on 1 January.
        {"+=2.1.1994", {"TZ=UTC+1"}, "d3 "},
    };
    for (const Case& k : cases) {
        RunResult r = ql({"C:\\dt\\*", "/filesonly", "/date:" + k.expr, "/print:{filename} ", "/quiet"}, k.env);
        EXPECT_EQ(0, r.status) << k.expr;
        EXPECT_EQ(k.out, r.out) << k.expr;
        EXPECT_EQ("", r.err) << k.expr;
    }
    // A file written after 2058 has the null date: no date text, and earlier than
    // every date (the range of Date ends with 2058).
    writeFile(c + "/dt/d9", "9");
    setTime(c + "/dt/d9", 2100, 6, 1, 12, 0, 0);
    RunResult r = ql({"C:\\dt\\*", "/filesonly", "/date:-2.1.1994", "/print:{filename}[{date}] ", "/quiet"});
    // d9 passes the "earlier than" test although it was written in 2100, and its brackets stay
    // empty.
    EXPECT_EQ("d1[01-01-1994] d9[] ", r.out);
    r = ql({"C:\\dt\\*", "/filesonly", "/print:{date}|{time} ", "/quiet"}, {"TIMEFMT=0"});
    // Only the date of d9 is blank; its time is still printed. In the 12-hour form midnight is
    // 12:00am and noon 12:00pm.
    EXPECT_EQ("01-01-1994|11:59pm 02-01-1994|12:00am 03-01-1994|12:00pm |12:00pm ", r.out);
}

}  // namespace
