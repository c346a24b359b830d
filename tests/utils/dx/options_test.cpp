// dx's usage screen, its options and their errors, an empty operand, --help,
// --version and "--".
#include "dxtest.h"

using namespace dxtest;

namespace {

TEST_F(DxTree, UsageAndOptionErrors) {
    const std::string list =
        "options are:\n"
        " /?                             display this screen\n"
        " /subdirs                       scan sub-directories\n"
        " /force                         delete read-only files\n"
        " /remove                        remove empty sub-directories\n"
        " /quiet                         supress messages\n";
    Tree before = snapshot(drive);
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"/?"},
                             std::vector<std::string>{"/s", "/?", "*.bak"}}) {
        RunResult r = dx(args, work);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(r.err.rfind("DX-Remove Files, Version 9.1 for OS/2, ", 0), 0u) << r.err;
        size_t first = r.err.find('\n');
        size_t second = r.err.find('\n', first + 1);
        ASSERT_NE(second, std::string::npos);
        EXPECT_EQ(r.err.substr(second + 1), "\nusage is: dx {[options]} {path/filespec}\n" + list + "\n");
    }
    const struct {
        std::vector<std::string> args;
        std::string err;
    } errors[] = {
        {{"/x", "*.bak"}, "invalid option x\n" + list},
        {{"/s/x", "*.bak"}, "invalid option x\n" + list},
        {{"/f:1", "*.bak"}, "option force cannot take an argument\n" + list},
        {{"/r-", "*.bak"}, "option remove cannot take an argument\n" + list},
        {{"/", "*.bak"}, "ambiguous option /\n" + list},
    };
    for (const auto& e : errors) {
        RunResult r = dx(e.args, work);
        EXPECT_EQ(r.status, 3) << e.args[0];
        EXPECT_EQ(r.out, "") << e.args[0];
        EXPECT_EQ(r.err, e.err) << e.args[0];
    }
    EXPECT_EQ(snapshot(drive), before);
}

TEST_F(DxTree, EmptyOperandIsRefused) {
    // U=; dx /s /r "$U" would name the working directory: nothing is deleted,
    // not even for the operands around it.
    Tree before = snapshot(drive);
    for (const auto& args : {std::vector<std::string>{"/s", "/r", ""}, std::vector<std::string>{"a.bak", ""},
                             std::vector<std::string>{"/q", "", "C:\\WORK\\x.obj"}}) {
        RunResult r = dx(args, work);
        EXPECT_EQ(r.status, 3) << args.size();
        EXPECT_EQ(r.out, "") << args.size();
        EXPECT_EQ(r.err, "dx: empty path/filespec: nothing is deleted\n") << args.size();
    }
    EXPECT_EQ(snapshot(drive), before);
}

TEST_F(DxTree, HelpAndVersionOnStandardOutput) {
    // The screen of /? on standard output with status 0, and its title alone;
    // nothing is deleted, not even the operands after them.
    Tree before = snapshot(drive);
    RunResult screen = dx({"/?"}, work);
    ASSERT_EQ(screen.status, 3);
    const auto answers = [&](const std::vector<std::string>& args, const std::string& out) {
        RunResult r = dx(args, work);
        EXPECT_EQ(r.out, out) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
        EXPECT_EQ(r.status, 0) << args[0];
    };
    answers({"--help"}, screen.err);
    answers({"/s", "--help", "*.bak"}, screen.err);
    answers({"--version", "*.bak"}, screen.err.substr(0, screen.err.find("\nusage is")));
    answers({"-h", "*.bak"}, screen.err);
    answers({"/s", "/H"}, screen.err);
    EXPECT_EQ(snapshot(drive), before);
}

// "--" ends the options: a name that begins with a switch character can be deleted.
TEST_F(DxTree, DoubleDashEndsTheOptions) {
    file(work + "/-rf");
    file(work + "/-q");
    Tree before = snapshot(drive);
    RunResult r = dx({"--", "-rf"}, work);
    EXPECT_EQ(r.out, "C:\\WORK\\-rf\n");
    EXPECT_EQ(r.err, "");
    r = dx({"/q", "--", "-q"}, work);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(drive), without(before, {"WORK/-rf", "WORK/-q"}));
}

// A host path typed as an option gets a line on how to write it; nothing is deleted.
TEST_F(DxTree, HostPathAsAnOptionGetsANote) {
    Tree before = snapshot(drive);
    RunResult r = dx({work + "/sub/*.bak"}, work);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.substr(0, r.err.find("options are:")),
              "invalid option " + work.substr(1, work.find('/', 1) - 1) + "\n" + work +
                  "/sub/*.bak is a path, not an option: write 'C:\\WORK\\sub\\*.bak'\n");
    EXPECT_EQ(snapshot(drive), before);
}

}  // namespace
