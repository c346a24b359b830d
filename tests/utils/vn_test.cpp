// End-to-end tests of vn: the built program runs with exactly the environment given
// (nothing inherited), and its standard output is compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using testsupport::binary;
using testsupport::run;
using testsupport::RunOptions;

using Env = std::vector<std::string>;

// The stored order is the reverse of alphabetical order, so a sorted listing would fail. The names
// overlap in their letters: "p" occurs in all three, "path" in two, and "~path" selects just PATH.
const Env os2Env = {"PATH=C:\\OS2", "LIBPATH=.", "COMSPEC=C:\\OS2\\CMD.EXE"};

// The usage screen, byte for byte. Its first two lines double as the expected --version output in
// HelpAndVersion, so the title must stay two lines long here.
const std::string usage =
    "VN-Display Environment, Version 9.2 for OS/2, written for the os2utils suite;\n"
    "free to use, copy and change.\n"
    "usage is: vn pattern...\n"
    "     e.g: vn b*\n";

// One run of vn: `args` holds the words after the program name, and `what` names the row in the
// message of a failed check.
struct Case {
    const char* what;
    Env env;
    std::vector<std::string> args;
    std::string expected;
};

// The rows pin down the matching rule: a pattern is sought, ignoring ASCII case, in the part of an
// entry that a later '=' still follows. So "a" selects "X=a=b", where a second '=' comes after the
// a, but not "Y=ab". Patterns run one after another over the whole environment, which is why
// {"path", "lib"} gives LIBPATH twice. In the last row eight starred a's must fail on 511 a's
// without a c, where plain backtracking would try an enormous number of splits.
std::vector<Case> cases() {
    // At 20000 bytes the entry outgrows a 16 KiB buffer, so a program that read or wrote through
    // one fixed buffer of that size would cut it.
    const std::string longValue(20000, 'v');
    return {
        {"no argument: the whole environment in stored order",
         os2Env,
         {},
         "PATH=C:\\OS2\nLIBPATH=.\nCOMSPEC=C:\\OS2\\CMD.EXE\n"},
        {"no argument, entries without '=' too", {"B=2", "NOEQUALS", "A=1"}, {}, "B=2\nNOEQUALS\nA=1\n"},
        {"no argument, empty environment", {}, {}, ""},
        {"\"?\" alone: the usage screen", os2Env, {"?"}, usage},
        {"a name part, either case", os2Env, {"path"}, "PATH=C:\\OS2\nLIBPATH=.\n"},
        {"a leading ~ anchors at the start", os2Env, {"~path"}, "PATH=C:\\OS2\n"},
        {"a leading ^ anchors at the start", os2Env, {"^lib"}, "LIBPATH=.\n"},
        {"a star inside", os2Env, {"c*spec"}, "COMSPEC=C:\\OS2\\CMD.EXE\n"},
        {"a letter anywhere before a later '='",
         os2Env,
         {"p"},
         "PATH=C:\\OS2\nLIBPATH=.\nCOMSPEC=C:\\OS2\\CMD.EXE\n"},
        {"one pass per pattern", os2Env, {"lib", "x"}, "LIBPATH=.\n"},
        {"an entry matching two patterns is written twice",
         os2Env,
         {"path", "lib"},
         "PATH=C:\\OS2\nLIBPATH=.\nLIBPATH=.\n"},
        {"patterns in command-line order",
         os2Env,
         {"comspec", "~path"},
         "COMSPEC=C:\\OS2\\CMD.EXE\nPATH=C:\\OS2\n"},
        {"\"*\" selects every entry with '='", {"B=2", "NOEQUALS", "A=1"}, {"*"}, "B=2\nA=1\n"},
        {"an empty pattern selects every entry with '='", {"B=2", "NOEQUALS", "A=1"}, {""}, "B=2\nA=1\n"},
        {"an invalid expression selects nothing", os2Env, {"[a"}, ""},
        {"an invalid pattern among valid ones", os2Env, {"[a", "~lib"}, "LIBPATH=.\n"},
        {"\"?\" with another argument: both are patterns",
         {"WHAT?=1", "X=2", "Y=3"},
         {"?", "x"},
         "WHAT?=1\nX=2\n"},
        {"\"/?\" is a pattern", {"A/?=1", "B=2"}, {"/?"}, "A/?=1\n"},
        {"\"-?\" is a pattern", {"A=1"}, {"-?"}, ""},
        {"'.' matches any character", os2Env, {"c.mspec"}, "COMSPEC=C:\\OS2\\CMD.EXE\n"},
        {"brackets form a set", os2Env, {"~[lc]"}, "LIBPATH=.\nCOMSPEC=C:\\OS2\\CMD.EXE\n"},
        {"'+' is an ordinary character", {"A+B=1", "AAB=2"}, {"a+b"}, "A+B=1\n"},
        {"a value with a later '=' also counts", {"X=a=b", "Y=ab"}, {"a"}, "X=a=b\n"},
        {"the entry is written unchanged", {"lower=Value", "Other=1"}, {"LOWER"}, "lower=Value\n"},
        {"bytes above 0x7F are compared exactly", {"N\xe9=1", "N\xc9=2"}, {"\xe9"}, "N\xe9=1\n"},
        {"a long entry", {"LONG=" + longValue, "S=1"}, {"~long"}, "LONG=" + longValue + "\n"},
        {"a pathological pattern comes back",
         {std::string(511, 'a') + "=1", std::string(511, 'a') + "c=2"},
         {"a*a*a*a*a*a*a*a*c"},
         std::string(511, 'a') + "c=2\n"},
    };
}

TEST(Vn, OutputTable) {
    for (const Case& c : cases()) {
        std::vector<std::string> argv = {binary("vn")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.env = c.env;
        auto r = run(argv, options);
        // EXPECT checks let the loop go on after a failure, so later rows are still tested. Even
        // an invalid expression must leave standard error empty and exit with 0.
        EXPECT_EQ(r.out, c.expected) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
}

// The three argument lists bring the plain listing, the pattern search and the usage screen to the
// same failed write. "a" matches A=1, so the search has something to write.
TEST(Vn, WriteErrorIsNotSuccess) {
    for (const auto& args :
         {std::vector<std::string>{}, std::vector<std::string>{"a"}, std::vector<std::string>{"?"}}) {
        std::vector<std::string> argv{binary("vn")};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = {"A=1", "B=2"};
        // /dev/full opens normally but fails writes with ENOSPC, the reason quoted in the expected
        // message.
        options.outputFile = "/dev/full";
        auto r = run(argv, options);
        EXPECT_EQ(r.err, "vn: write error: No space left on device\n") << args.size();
        EXPECT_EQ(r.status, 4) << args.size();
    }
}

// ESC (0x1b) and BEL (0x07) each become one "?" on a terminal; into anything else the bytes must
// pass unchanged.
TEST(Vn, ControlBytesOnATerminal) {
    RunOptions options;
    options.env = {"T=\x1b]0;OWNED\x07", "A=1"};
    for (bool terminal : {true, false}) {
        options.outputOnTerminal = terminal;
        auto r = run({binary("vn")}, options);
        EXPECT_EQ(r.out, terminal ? "T=?]0;OWNED?\nA=1\n" : "T=\x1b]0;OWNED\x07\nA=1\n") << terminal;
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Vn, HelpAndVersion) {
    // The inner find gives the end of the first line, the outer one the end of the second; adding
    // 1 turns that position into a length that keeps the newline.
    const std::string title = usage.substr(0, usage.find('\n', usage.find('\n') + 1) + 1);
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, usage},
        {{"--version"}, title},
        // With another word both are patterns.
        {{"--help", "x"}, "X=--help\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{binary("vn")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions options;
        // With {"--help", "x"} just "x" selects the second entry, because its "--help" stands
        // after the sole '='. Were that word matched too, the line would appear twice.
        options.env = {"A=1", "X=--help"};
        auto r = run(argv, options);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.status, 0);
    }
}

}  // namespace
