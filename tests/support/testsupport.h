// Helpers shared by the tests: a temporary directory that removes itself, file
// creation, file times, and running a program with a controlled environment or
// as the user nobody.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + rel
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
private:
    std::string path_;
};

// Writes `content` to `path`, creating parent directories; returns false on failure.
bool writeFile(const std::string& path, const std::string& content);
// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// mkdir -p; returns false on failure.
bool makeDirs(const std::string& path);

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit code, or 128 + signal number when killed by a signal
};

struct RunOptions {
    // Environment of the child: exactly these entries (nothing inherited) unless inherit is set.
    std::vector<std::string> env;
    bool inherit = false;
    std::string cwd;           // working directory of the child; empty: unchanged
    int cwdFd = -1;            // >= 0: the child's working directory is this directory (fchdir)
    std::string input;         // written to the child's standard input, then closed
    int timeoutSeconds = 120;  // the child is killed after this; status 128 + SIGKILL
    // Standard output goes to this file instead (opened for writing, as "/dev/full");
    // `out` then stays empty.
    std::string outputFile;
    // Standard output is a pipe whose reader has already gone (as in `TOOL | head`
    // once head has ended): the first write raises SIGPIPE. `out` stays empty.
    bool outputReaderGone = false;
    // Standard output, or standard error, on a pseudo-terminal of its own in raw
    // mode (collected byte for byte, without line-feed translation) instead of a pipe.
    bool outputOnTerminal = false;
    bool errorOnTerminal = false;
    // Standard error goes where standard output goes (with outputOnTerminal:
    // both on one terminal, as in a shell), collected in `out` in the order
    // written.
    bool errorOnOutput = false;
    // The width in columns that such a pseudo-terminal reports (0: none given).
    int terminalColumns = 0;
    int maxFiles = 0;  // > 0: the child may hold at most this many descriptors
    // Called each time the child stops itself (SIGSTOP, see host::pausePoint);
    // the child is continued after it.
    std::function<void()> onStop;
};

// Runs argv[0] (a path) with its arguments and collects its output and exit status.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// What a run of a tool gives, as one text to compare: "status N", standard
// output without the lines that start with "title " (the wcnt32 probe's
// titles depend on time), then "stderr:" and standard error.
std::string runOutcome(const std::vector<std::string>& argv, const RunOptions& options = {});

// Descriptors this process holds now (from /proc/self/fd).
int openDescriptors();

// A listing of every entry below `root` with its type, mode, link count, size and
// a checksum of its contents (a link: of its target text), one line each, in the
// order of a recursive walk. Links are not followed. Two listings of a tree are
// equal when nothing in it changed.
std::string checksumListing(const std::string& root);

// Path of a built tool (ql, tl, dx, vn, wcnt32): BIN_DIR + "/" + name. Any
// other name is a failure of the calling test: a test or probe program is
// `probe(name)`.
std::string binary(const std::string& name);

// Path of a test's own program (a probe, declared in a tests/LAYER/*.cmake
// file): PROBE_DIR + "/" + name. The tools' bin/ holds the tools only.
std::string probe(const std::string& name);

// The pinned environment of every program under test: TZ=UTC and LC_ALL=C, with
// each entry of `changes` ("NAME=value") replacing the entry of that name, or added.
std::vector<std::string> pinnedEnv(const std::vector<std::string>& changes = {});

// The pinned environment of a tool under test: drive C is the host folder
// `driveC` (DRIVES), the OS/2 separator and switch characters (PATHSEP a
// backslash, SWITCHCHAR=/-), TZ=UTC, LC_ALL=C, year-month-day dates (DATEFMT=2),
// the 24-hour clock (TIMEFMT=1), PATH=/usr/bin:/bin and COMSPEC=/bin/sh. Each
// entry of `changes` ("NAME=value") replaces the entry of that name, or is added.
std::vector<std::string> toolEnv(const std::string& driveC, const std::vector<std::string>& changes = {});

// Sets the last-write (and last-access) time of `path`, a link itself rather than
// what it points to, to a calendar time in UTC; a failed test assertion when it
// cannot.
void setTime(const std::string& path, int year, int month, int day, int hour, int minute, int second);

// As root (CI runs as root) no mode stops a program, so a case about a file or
// directory that cannot be read runs the program as the user nobody instead.
// The words that do that when put before a program's path: setpriv with uid and
// gid 65534 and no other groups. Empty when /usr/bin/setpriv is missing.
std::vector<std::string> nobodyPrefix();
// The same inside a forked child of the test as root: no supplementary groups,
// then gid and uid 65534. Does nothing when not root; false when a step fails.
bool becomeNobody();

}  // namespace testsupport
