// Diagnostics: each scenario runs in the probe program in a fresh temporary
// directory, where the layer writes "trace.log" and "Call Stack".
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

using testsupport::probe;
using testsupport::readFile;
using testsupport::run;
using testsupport::TempDir;

namespace {

const char* const noFile = "(no file)";

struct Scenario {
    const char* name;
    int status;
    std::string out;
    std::string traceBody;  // trace.log after its "Started" line; noFile: no trace.log
    std::string callStack;  // "Call Stack"; noFile: no such file
};

const Scenario scenarios[] = {
    {"pass", 0, "0\n", "Heap OK\nHeap OK\nafter 2 checks\n", noFile},
    {"nested", 1, "", "Heap OK\nHeap OK\nprobe.cpp(42): FailIf(x > y) failed\n",
     "*** Call Stack Dump ***\ninner @ 2\nouter @ 1\n"},
    {"fail", 1, "", "Heap OK\nprobe.cpp(7): Fail(not reached)\n", noFile},
    {"ensure", 1, "", "Heap OK\nHeap OK\nprobe.cpp(3): Ensure(p != 0) failed\n",
     "*** Call Stack Dump ***\nmain @ -1\n"},
    {"long", 1, "", "Heap OK\nprobe.cpp(5): Fail(deep)\n",
     "*** Call Stack Dump ***\n" + std::string(127, 'n') + "\n"},
    {"trace", 0, "", "x=5 y\n", noFile},
};

testsupport::RunOptions inDir(const std::string& dir) {
    testsupport::RunOptions opts;
    opts.env = testsupport::pinnedEnv();
    opts.cwd = dir;
    return opts;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// "Started " and the C library's ctime form of the local time, then the body.
void expectTraceLog(const std::string& log, const std::string& body, const char* scenario) {
    static const std::regex started(
        "Started [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-3][0-9] "
        "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n");
    size_t eol = log.find('\n');
    ASSERT_NE(eol, std::string::npos) << scenario;
    EXPECT_TRUE(std::regex_match(log.substr(0, eol + 1), started)) << scenario << ": " << log;
    EXPECT_EQ(log.substr(eol + 1), body) << scenario;
}

TEST(Diagnostics, Scenarios) {
    for (const Scenario& s : scenarios) {
        TempDir dir;
        auto r = run({probe("diag_probe"), s.name}, inDir(dir.path()));
        EXPECT_EQ(r.status, s.status) << s.name;
        EXPECT_EQ(r.out, s.out) << s.name;
        EXPECT_EQ(r.err, "") << s.name;
        expectTraceLog(readFile(dir / "trace.log"), s.traceBody, s.name);
        if (s.callStack == noFile) {
            EXPECT_FALSE(exists(dir / "Call Stack")) << s.name;
        } else {
            EXPECT_EQ(readFile(dir / "Call Stack"), s.callStack) << s.name;
        }
    }
}

// An old trace log is replaced, not appended to.
TEST(Diagnostics, TraceLogStartsAfresh) {
    TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir / "trace.log", "old line\n"));
    auto r = run({probe("diag_probe"), "trace"}, inDir(dir.path()));
    EXPECT_EQ(r.status, 0);
    expectTraceLog(readFile(dir / "trace.log"), "x=5 y\n", "trace");
}

// When the files cannot be created the check still ends the program with exit
// code 1, says why on standard error and shows the failure there instead.
TEST(Diagnostics, FilesCannotBeCreated) {
    TempDir dir;
    ASSERT_TRUE(testsupport::makeDirs(dir / "trace.log"));
    ASSERT_TRUE(testsupport::makeDirs(dir / "Call Stack"));
    auto r = run({probe("diag_probe"), "nested"}, inDir(dir.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "trace.log: Is a directory\n"
              "probe.cpp(42): FailIf(x > y) failed\n"
              "Call Stack: Is a directory\n");
}

// The same in a directory the program may not write to. As root, the probe runs
// as nobody (root could write anywhere).
TEST(Diagnostics, DirectoryNotWritable) {
    TempDir dir;
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        prefix = testsupport::nobodyPrefix();
        if (prefix.empty())
            GTEST_SKIP() << "running as root and /usr/bin/setpriv is missing: cannot drop privileges";
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    } else {
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    }
    struct Case {
        const char* scenario;
        int status;
        std::string err;
    } cases[] = {
        {"nested", 1,
         "trace.log: Permission denied\n"
         "probe.cpp(42): FailIf(x > y) failed\n"
         "Call Stack: Permission denied\n"},
        {"fail", 1, "trace.log: Permission denied\nprobe.cpp(7): Fail(not reached)\n"},
        // Passing checks go on; the reason is told once.
        {"pass", 0, "trace.log: Permission denied\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = prefix;
        argv.push_back(probe("diag_probe"));
        argv.push_back(c.scenario);
        auto r = run(argv, inDir(dir.path()));
        EXPECT_EQ(r.status, c.status) << c.scenario;
        EXPECT_EQ(r.err, c.err) << c.scenario;
        EXPECT_FALSE(exists(dir / "trace.log")) << c.scenario;
        EXPECT_FALSE(exists(dir / "Call Stack")) << c.scenario;
    }
    chmod(dir.path().c_str(), 0700);
}

// The host heap check answers OK; the message box has no desktop here and
// writes its text (after the title, when there is one) on standard error.
TEST(Diagnostics, HostHeapCheckAndMessageBox) {
    TempDir dir;
    auto r = run({probe("diag_probe"), "box"}, inDir(dir.path()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(r.err, "Heap empty\nTitle: text\n");
}

}  // namespace
