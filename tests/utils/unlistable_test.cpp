// Directories that cannot be listed, met by ql, tl and dx during a walk: each
// is named on standard error with the system's reason, tl and dx end with
// status 1 (a count left incomplete, a deletion not done), ql keeps 0. The
// tools run as nobody when the test runs as root (as root no mode stops a
// walk), on one thread and on eight: the read-ahead must give the walk the
// same error for a directory a worker failed to open, so every byte written
// and the status are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testsupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// C:\WORK\R holds d.bak, ok\c.bak, u (mode 000) with a.bak and x (mode 300:
// searchable, not readable) with b.bak; ok\deep (mode 000) holds e.bak.
class Unlistable : public ::testing::Test {
protected:
    TempDir tmp;
    std::string drive = tmp / "C";
    std::string work = drive + "/WORK";
    std::string r = work + "/R";
    std::vector<std::string> prefix;  // the words that run a tool as nobody, when root

    void SetUp() override {
        if (::geteuid() == 0) {
            prefix = nobodyPrefix();
            if (prefix.empty())
                GTEST_SKIP() << "running as root without setpriv: cannot make a directory unlistable";
        }
        build();
    }
    void TearDown() override { unlock(); }

    void build() {
        unlock();
        fs::remove_all(drive);
        for (const char* f : {"d.bak", "ok/c.bak", "ok/deep/e.bak", "u/a.bak", "x/b.bak", "ok/keep.txt"})
            ASSERT_TRUE(writeFile(r + "/" + f, "data")) << f;
        for (const std::string& d : {tmp.path(), drive}) ASSERT_EQ(::chmod(d.c_str(), 0755), 0) << d;
        for (const std::string& d : {work, r, r + "/ok"}) ASSERT_EQ(::chmod(d.c_str(), 0777), 0) << d;
        ASSERT_EQ(::chmod((r + "/u").c_str(), 0), 0);
        ASSERT_EQ(::chmod((r + "/x").c_str(), 0300), 0);
        ASSERT_EQ(::chmod((r + "/ok/deep").c_str(), 0), 0);
    }
    // Lets the test itself (and TempDir) reach everything again.
    void unlock() {
        for (const char* d : {"/u", "/x", "/ok/deep"}) ::chmod((r + d).c_str(), 0755);
    }
    bool exists(const std::string& rel) const { return ::access((r + "/" + rel).c_str(), F_OK) == 0; }

    RunResult tool(const std::string& name, const std::vector<std::string>& args, const std::string& threads) {
        std::vector<std::string> argv = prefix;
        argv.push_back(binary(name));
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = toolEnv(drive, {"OS2UTILS_THREADS=" + threads});
        options.cwd = work;
        RunResult result = run(argv, options);
        if (!prefix.empty() && (result.status == 126 || result.status == 127))
            ADD_FAILURE() << "setpriv cannot run " << name << " as nobody: " << result.err;
        return result;
    }
};

const std::string deniedU = "C:\\WORK\\R\\u: Permission denied\n";
const std::string deniedX = "C:\\WORK\\R\\x: Permission denied\n";
const std::string deniedDeep = "C:\\WORK\\R\\ok\\deep: Permission denied\n";

// The text of standard error without the progress lines and erase sequences
// of ql (each ends in a carriage return).
std::string messagesOnly(const std::string& err) {
    std::string out;
    size_t from = 0;
    while (from < err.size()) {
        size_t cr = err.find('\r', from);
        size_t nl = err.find('\n', from);
        if (cr != std::string::npos && (nl == std::string::npos || cr < nl)) {
            from = cr + 1;
            continue;
        }
        size_t end = nl == std::string::npos ? err.size() : nl + 1;
        out += err.substr(from, end - from);
        from = end;
    }
    return out;
}

TEST_F(Unlistable, RemoverNamesEachDirectoryAndFails) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out, err;
        int status;
        std::vector<std::string> gone;
    };
    const std::vector<Case> cases = {
        {"the tree",
         {"/s", "R\\*.bak"},
         "C:\\WORK\\R\\d.bak\nC:\\WORK\\R\\ok\\c.bak\n",
         deniedDeep + deniedU + deniedX,
         1,
         {"d.bak", "ok/c.bak"}},
        {"nothing matches, yet nothing could be looked at",
         {"/s", "R\\*.zzz"},
         "",
         deniedDeep + deniedU + deniedX,
         1,
         {}},
        {"one directory", {"/s", "R\\ok\\*.bak"}, "C:\\WORK\\R\\ok\\c.bak\n", deniedDeep, 1, {"ok/c.bak"}},
        {"one level: the directories below are not entered",
         {"R\\*.bak"},
         "C:\\WORK\\R\\d.bak\n",
         "",
         0,
         {"d.bak"}},
        {"nothing matches where everything can be listed", {"R\\ok\\*.zzz"}, "", "", 0, {}},
        {"with /remove each such directory stays, not empty",
         {"/s", "/r", "/q", "R\\*"},
         "",
         deniedDeep + "C:\\WORK\\R\\ok\\deep: Directory not empty\nC:\\WORK\\R\\ok: Directory not empty\n" +
             deniedU + "C:\\WORK\\R\\u: Directory not empty\n" + deniedX +
             "C:\\WORK\\R\\x: Directory not empty\nC:\\WORK\\R: Directory not empty\n",
         1,
         {"d.bak", "ok/c.bak", "ok/keep.txt"}},
    };
    for (const Case& c : cases) {
        for (const std::string threads : {"1", "8"}) {
            build();
            RunResult got = tool("dx", c.args, threads);
            EXPECT_EQ(got.out, c.out) << c.what << ", threads " << threads;
            EXPECT_EQ(got.err, c.err) << c.what << ", threads " << threads;
            EXPECT_EQ(got.status, c.status) << c.what << ", threads " << threads;
            unlock();
            for (const char* f : {"d.bak", "ok/c.bak", "ok/deep/e.bak", "u/a.bak", "x/b.bak", "ok/keep.txt"}) {
                bool gone = std::find(c.gone.begin(), c.gone.end(), f) != c.gone.end();
                EXPECT_EQ(exists(f), !gone) << c.what << ": " << f << ", threads " << threads;
            }
        }
    }
}

TEST_F(Unlistable, SizerNamesEachDirectoryAndFails) {
    const std::string counted = "         2          8 C:\\WORK\\R\\*.bak /s\n\nTotal 2 files occupying 8 bytes\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    };
    const std::vector<Case> cases = {
        {"the tree", {"/s", "R\\*.bak"}, counted, deniedDeep + deniedU + deniedX, 1},
        {"quiet: no message, still incomplete", {"/s", "/q", "R\\*.bak"}, counted, "", 1},
        {"one level",
         {"R\\*.bak"},
         "         1          4 C:\\WORK\\R\\*.bak\n\nTotal 1 files occupying 4 bytes\n",
         "",
         0},
        {"one directory",
         {"/s", "R\\ok"},
         "         2          8 C:\\WORK\\R\\ok\\* /s\n\nTotal 2 files occupying 8 bytes\n",
         deniedDeep,
         1},
    };
    for (const Case& c : cases) {
        for (const std::string threads : {"1", "8"}) {
            RunResult got = tool("tl", c.args, threads);
            EXPECT_EQ(got.out, c.out) << c.what << ", threads " << threads;
            EXPECT_EQ(got.err, c.err) << c.what << ", threads " << threads;
            EXPECT_EQ(got.status, c.status) << c.what << ", threads " << threads;
        }
    }
}

TEST_F(Unlistable, FinderNamesEachDirectoryUnlessQuiet) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out, messages;
    };
    const std::string found = "C:\\WORK\\R\\d.bak\nC:\\WORK\\R\\ok\\c.bak\n";
    const std::vector<Case> cases = {
        {"the tree", {"R\\*.bak"}, found, deniedDeep + deniedU + deniedX},
        {"quiet", {"R\\*.bak", "/quiet"}, found, ""},
        // The text search on a pool of threads keeps the messages in walk order.
        {"with the text search",
         {"R\\*", "/grep:data"},
         found + "C:\\WORK\\R\\ok\\keep.txt\n",
         deniedDeep + deniedU + deniedX},
        {"one level", {"R\\*.bak", "/tree:1"}, "C:\\WORK\\R\\d.bak\n", ""},
    };
    for (const Case& c : cases) {
        RunResult first;
        for (const std::string threads : {"1", "8"}) {
            RunResult got = tool("ql", c.args, threads);
            EXPECT_EQ(got.out, c.out) << c.what << ", threads " << threads;
            EXPECT_EQ(messagesOnly(got.err), c.messages) << c.what << ", threads " << threads;
            EXPECT_EQ(got.status, 0) << c.what << ", threads " << threads;
            // Each message stands on a line of its own, the progress line erased first.
            if (!c.messages.empty()) {
                EXPECT_NE(got.err.find(std::string(79, ' ') + "\r" + deniedU), std::string::npos) << c.what;
            }
            if (threads == "1") {
                first = got;
            } else {
                EXPECT_EQ(got.err, first.err) << c.what << ": the bytes differ between one and eight threads";
            }
        }
    }
}

}  // namespace
