// dx's record of what it deletes: a write error stops the deletions, a reader
// gone ends it on SIGPIPE, names on a terminal, host paths.
#include "dxtest.h"

using namespace dxtest;

namespace {

// A record of what was deleted that cannot be written.

TEST_F(DxTree, WriteErrorStopsTheDeletions) {
    // The first name cannot be written: dx says so, ends with status 4 and deletes
    // nothing further. Every other entry, in the drive and outside it, stays.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> gone;
    } cases[] = {
        {"a deleted file", {"/s", "/r", "/f", "*.bak"}, {"WORK/.h.bak"}},
        {"a removed directory", {"/r", "empty\\*.bak", "x.obj"}, {"WORK/empty/"}},
    };
    RunOptions full;
    full.outputFile = "/dev/full";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshTree();
        Tree before = snapshot(drive);
        Tree outsideBefore = snapshot(outside);
        RunResult r = dx(c.args, work, full);
        EXPECT_EQ(r.err, "dx: write error: No space left on device\n");
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(snapshot(drive), without(before, c.gone));
        EXPECT_EQ(snapshot(outside), outsideBefore);
    }
    // With /quiet no name is written, so nothing fails.
    RunResult r = dx({"/q", "a.bak"}, work, full);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(work + "/a.bak"));
}

TEST_F(DxTree, ReaderGoneEndsOnSigpipe) {
    // `dx ... | head` once head has ended: the first name written ends dx on
    // SIGPIPE (status 141 in a shell). The file it named is gone, nothing after it.
    RunOptions gone;
    gone.outputReaderGone = true;
    Tree before = snapshot(drive);
    Tree outsideBefore = snapshot(outside);
    RunResult r = dx({"/s", "/r", "/f", "*.bak"}, work, gone);
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshot(drive), without(before, {"WORK/.h.bak"}));
    EXPECT_EQ(snapshot(outside), outsideBefore);
}

TEST_F(DxTree, ControlBytesOfNamesOnATerminal) {
    // The deleted file's name on standard output and the refused one's in the
    // message on standard error: control bytes as "?" on a terminal, raw on a pipe.
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        file(work + "/e\x1b]0;OWNED\x07.bak");
        file(work + "/r\x1b[2J.bak");
        readOnly(work + "/r\x1b[2J.bak");
        RunOptions options;
        options.outputOnTerminal = terminal;
        options.errorOnTerminal = terminal;
        RunResult r = dx({"?\x1b*.bak"}, work, options);
        const char esc = terminal ? '?' : '\x1b';
        const char bel = terminal ? '?' : '\x07';
        EXPECT_EQ(r.out, std::string("C:\\WORK\\e") + esc + "]0;OWNED" + bel + ".bak\n");
        EXPECT_EQ(r.err, std::string("C:\\WORK\\r") + esc + "[2J.bak: Permission denied\n");
        EXPECT_EQ(r.status, 1);
        ::chmod((work + "/r\x1b[2J.bak").c_str(), 0644);
        fs::remove(work + "/r\x1b[2J.bak");
        // An operand in a message: the working directory lies on no drive.
        r = dx({"\x1b]0;OWNED\x07*.bak"}, outside, options);
        EXPECT_EQ(r.err,
                  std::string(1, esc) + "]0;OWNED" + bel +
                      "*.bak: No current directory: the working directory lies on no drive\n");
    }
}

// With OS2UTILS_HOSTPATHS=1 the names of what is deleted and of what is refused
// are host paths.
TEST_F(DxTree, HostPathsInResultsAndMessages) {
    extraEnv = {"OS2UTILS_HOSTPATHS=1"};
    Tree before = snapshot(drive);
    RunResult r = dx({"/s", "*.bak"}, work);
    EXPECT_EQ(r.out,
              lines({work + "/.h.bak", work + "/a.bak", work + "/b.BAK", work + "/sub/c.bak",
                     work + "/sub/deep/d.bak"}));
    EXPECT_EQ(r.err, work + "/ro.bak: Permission denied\n");
    EXPECT_EQ(r.status, 1);
    r = dx({"/r", "C:\\WORK\\empty"}, work);
    EXPECT_EQ(r.out, work + "/empty\n");
    EXPECT_EQ(snapshot(drive),
              without(before,
                      {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/sub/c.bak", "WORK/sub/deep/d.bak",
                       "WORK/empty/"}));
}

}  // namespace
