// Module dir: DirWalker's hooks and their order, the status it fetches, large
// and unlistable directories, the start on no drive and at a link named as
// the last component.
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
// The walk

class Recorder : public DirWalker {
public:
    Recorder() : DirWalker(nullptr) {}
    std::vector<std::string> log;
    std::string stopAt;  // a visit of this full name answers 0
    int visit(DirEntry& e) override {
        std::string full = e.fullName().text();
        log.push_back("visit " + full);
        return full == stopAt ? 0 : 1;
    }
    void enterDirectory(String& path) override { log.push_back(std::string("enter ") + path.text()); }
    int leaveDirectory(String& path) override {
        log.push_back(std::string("leave ") + path.text());
        return 1;
    }
};

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(Walk, HookOrder) {
    struct Case {
        const char* spec;
        int depth;
        const char* stopAt;
        int result;
        std::vector<std::string> log;
    } cases[] = {
        {"D:\\WORK\\*.txt",
         1,
         "",
         1,
         {"enter D:\\WORK", "visit D:\\WORK\\b.TXT", "visit D:\\WORK\\notes.txt", "leave D:\\WORK"}},
        {"D:\\WORK\\*.txt",
         2,
         "",
         1,
         {"enter D:\\WORK", "visit D:\\WORK\\b.TXT", "visit D:\\WORK\\notes.txt", "enter D:\\WORK\\SUB",
          "visit D:\\WORK\\SUB\\x.txt", "leave D:\\WORK\\SUB", "enter D:\\WORK\\Zdir", "leave D:\\WORK\\Zdir",
          "leave D:\\WORK"}},
        {"D:\\WORK\\*.txt",
         -1,
         "",
         1,
         {"enter D:\\WORK", "visit D:\\WORK\\b.TXT", "visit D:\\WORK\\notes.txt", "enter D:\\WORK\\SUB",
          "enter D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\DEEP\\y.txt", "leave D:\\WORK\\SUB\\DEEP",
          "visit D:\\WORK\\SUB\\x.txt", "leave D:\\WORK\\SUB", "enter D:\\WORK\\Zdir", "leave D:\\WORK\\Zdir",
          "leave D:\\WORK"}},
        // 0 is a whole tree as well.
        {"SUB\\*.txt",
         0,
         "",
         1,
         {"enter D:\\WORK\\SUB", "enter D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\DEEP\\y.txt",
          "leave D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\x.txt", "leave D:\\WORK\\SUB"}},
        // Dot entries are visited and never entered.
        {"D:\\WORK\\SUB",
         -1,
         "",
         1,
         {"enter D:\\WORK\\SUB", "visit D:\\WORK\\SUB\\.", "visit D:\\WORK\\SUB\\..", "visit D:\\WORK\\SUB\\DEEP",
          "enter D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\DEEP\\.", "visit D:\\WORK\\SUB\\DEEP\\..",
          "visit D:\\WORK\\SUB\\DEEP\\y.txt", "leave D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\x.txt",
          "leave D:\\WORK\\SUB"}},
        // A drive root has no dot entries.
        {"D:\\*", 1, "", 1, {"enter D:\\", "visit D:\\Sample", "visit D:\\SRC", "visit D:\\WORK", "leave D:\\"}},
        {"D:\\*.c",
         -1,
         "",
         1,
         {"enter D:\\", "enter D:\\Sample", "leave D:\\Sample", "enter D:\\SRC", "enter D:\\SRC\\lib",
          "visit D:\\SRC\\lib\\x.c", "leave D:\\SRC\\lib", "visit D:\\SRC\\main.c", "leave D:\\SRC",
          "enter D:\\WORK", "visit D:\\WORK\\a.c", "enter D:\\WORK\\SUB", "enter D:\\WORK\\SUB\\DEEP",
          "leave D:\\WORK\\SUB\\DEEP", "leave D:\\WORK\\SUB", "enter D:\\WORK\\Zdir", "leave D:\\WORK\\Zdir",
          "leave D:\\WORK", "leave D:\\"}},
        // A visit answering 0 stops every level; entered directories are still left.
        {"D:\\WORK\\*",
         -1,
         "D:\\WORK\\SUB\\DEEP\\y.txt",
         0,
         {"enter D:\\WORK", "visit D:\\WORK\\.", "visit D:\\WORK\\..", "visit D:\\WORK\\a.c",
          "visit D:\\WORK\\b.TXT", "visit D:\\WORK\\notes.txt", "visit D:\\WORK\\README", "visit D:\\WORK\\SUB",
          "enter D:\\WORK\\SUB", "visit D:\\WORK\\SUB\\.", "visit D:\\WORK\\SUB\\..", "visit D:\\WORK\\SUB\\DEEP",
          "enter D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\DEEP\\.", "visit D:\\WORK\\SUB\\DEEP\\..",
          "visit D:\\WORK\\SUB\\DEEP\\y.txt", "leave D:\\WORK\\SUB\\DEEP", "leave D:\\WORK\\SUB",
          "leave D:\\WORK"}},
        // Stopped at a directory's own entry: it is not entered.
        {"D:\\WORK\\s*", -1, "D:\\WORK\\SUB", 0, {"enter D:\\WORK", "visit D:\\WORK\\SUB", "leave D:\\WORK"}},
        // An unusable spec calls no hook.
        {"nothere\\x", -1, "", 0, {}},
        {"D:\\NOPE\\..", -1, "", 0, {}},
        {"Q:\\*", -1, "", 0, {}},
    };
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.spec) + " depth " + std::to_string(c.depth));
            Recorder walker;
            walker.stopAt = S(c.stopAt);
            std::vector<std::string> expected;
            for (const std::string& l : c.log) expected.push_back(S(l));
            EXPECT_EQ(walker.run(S(c.spec).c_str(), c.depth), c.result);
            EXPECT_EQ(joinLines(walker.log), joinLines(expected));
            // A second run on the same walker does the same.
            walker.log.clear();
            EXPECT_EQ(walker.run(S(c.spec).c_str(), c.depth), c.result);
            EXPECT_EQ(joinLines(walker.log), joinLines(expected));
            EXPECT_EQ(str(currentDir('D')), S("D:\\WORK"));
        }
    }
}

TEST(Walk, PathAfterRunIsTheStartDirectory) {
    Recorder walker;
    EXPECT_EQ(str(walker.path()), "D:\\WORK");
    EXPECT_EQ(walker.run("D:\\SRC\\*", -1), 1);
    EXPECT_EQ(str(walker.path()), "D:\\SRC");
}

// Reads nothing but names; counts the entries that came with their status.
class NameWalker : public DirWalker {
public:
    NameWalker() : DirWalker(nullptr) {}
    int visits = 0, withStatus = 0;
    int visit(DirEntry& e) override {
        ++visits;
        (void)e.name();
        (void)e.isDirectory();
        (void)e.fullName();
        if (e.hasStatus()) ++withStatus;
        return 1;
    }
};

TEST(Walk, NameOnlyWalkFetchesNoStatus) {
    NameWalker names;
    EXPECT_EQ(names.run("D:\\*", -1), 1);
    EXPECT_EQ(names.visits, 30);
    EXPECT_EQ(names.withStatus, 0);
}

// Every entry's size, date, time and attributes during a walk, by full name.
class StatusWalker : public DirWalker {
public:
    StatusWalker() : DirWalker(nullptr) {}
    struct Seen {
        std::string dir, name;
        long long size;
        unsigned short date, time;
        unsigned long attributes;
    };
    std::vector<Seen> seen;
    int visit(DirEntry& e) override {
        seen.push_back({path().text(), e.name().text(), e.size(), e.packedDate(), e.packedTime(), e.attributes()});
        return 1;
    }
};

TEST(Walk, StatusDuringTheWalkIsTheListingsOwn) {
    // The dot entries of a directory whose status the walk already holds answer
    // it without asking again; every answer must equal a fresh listing's.
    ASSERT_TRUE(writeFile(*scratchRoot / "stat/one/two/f.txt", "12345"));
    setTime(*scratchRoot / "stat/one", 2001, 9, 9, 1, 46, 40);
    StatusWalker walker;
    ASSERT_EQ(walker.run("E:\\stat\\*", -1), 1);
    ASSERT_EQ(walker.seen.size(), 9u);  // . .. one, . .. two, . .. f.txt
    for (const auto& s : walker.seen) {
        SCOPED_TRACE(s.dir + " " + s.name);
        Directory fresh(s.dir.c_str());
        ASSERT_EQ(fresh.read(s.name.c_str()), 1);
        DirEntry& e = fresh.entry(0);
        EXPECT_EQ(s.size, e.size());
        EXPECT_EQ(s.date, e.packedDate());
        EXPECT_EQ(s.time, e.packedTime());
        EXPECT_EQ(s.attributes, e.attributes());
    }
}

// Counts the status calls the host makes during a walk of the built probe program,
// seen by strace: a name-only walk makes none per entry.
int statCalls(const std::string& mode, const std::string& tree, int& visits) {
    std::string trace = *scratchRoot / ("trace-" + mode);
    testsupport::RunOptions options;
    // The leak checker cannot run under ptrace; a sanitizer build would fail there.
    options.env = testsupport::pinnedEnv(
        {"DRIVES=C=/;E=" + scratchRoot->path(), "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"});
    options.cwd = scratchRoot->path();
    auto r = testsupport::run({"/usr/bin/strace", "-qq", "-o", trace, "-e", "trace=%stat,%fstat,%lstat,statx",
                               testsupport::probe("dir_probe"), mode, "E:\\" + tree + "\\*", "-1"},
                              options);
    if (r.status != 0) {
        // strace reports when it may not trace (no ptrace permission in a container).
        bool noTrace = r.err.find("ptrace") != std::string::npos ||
            r.err.find("Operation not permitted") != std::string::npos;
        if (!noTrace) ADD_FAILURE() << "the probe failed under strace: " << r.err;
        return -1;
    }
    visits = std::atoi(r.out.c_str());
    std::ifstream in(trace);
    std::string line;
    int calls = 0;
    while (std::getline(in, line))
        if (line.find("stat") != std::string::npos) ++calls;
    unlink(trace.c_str());
    return calls;
}

TEST(Walk, StatusCallsOnTheHost) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const int files = 400;
    for (int d = 0; d < 4; ++d)
        for (int f = 0; f < files / 4; ++f)
            ASSERT_TRUE(
                writeFile(*scratchRoot / ("counted/d" + std::to_string(d) + "/f" + std::to_string(f)), "x"));
    int visits = 0;
    int names = statCalls("names", "counted", visits);
    if (names < 0) {
        if (::testing::Test::HasFailure()) return;
        GTEST_SKIP() << "strace cannot trace here (no ptrace permission)";
    }
    EXPECT_EQ(visits, files + 4 + 10);  // files, directories, dot entries
    int sizeVisits = 0;
    int sizes = statCalls("sizes", "counted", sizeVisits);
    EXPECT_EQ(sizeVisits, visits);
    // Start-up and one call per directory at most; sizes take one per entry.
    EXPECT_LT(names, 40) << "a name-only walk asked for status";
    EXPECT_GE(sizes - names, files);
}

TEST(Walk, LargeDirectoryIsWalkedWhole) {
    const int n = 3000;
    std::string dir = *scratchRoot / "big";
    ASSERT_TRUE(makeDirs(dir));
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%04d.dat", i);
        int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    class Lister : public DirWalker {
    public:
        Lister() : DirWalker(nullptr) {}
        std::vector<std::string> seen;
        int visit(DirEntry& e) override {
            seen.push_back(e.name().text());
            return 1;
        }
    } walker;
    EXPECT_EQ(walker.run("E:\\big\\*.dat", -1), 1);
    ASSERT_EQ(int(walker.seen.size()), n);
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.dat", i);
        ASSERT_EQ(walker.seen[size_t(i)], name);
    }
    Directory listed("E:\\big");
    EXPECT_EQ(listed.read("*"), n + 2);
}

// Walks in a child without privileges (CI runs as root, which every mode lets
// through) and answers the hook log.
std::string walkUnprivileged(const std::string& spec) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Drive E becomes the current drive: nothing of D need be open to nobody.
        if (chdir(scratchRoot->path().c_str()) != 0) _exit(4);
        if (!testsupport::becomeNobody()) _exit(3);
        Recorder walker;
        int result = walker.run(spec.c_str(), -1);
        std::string out = "result " + std::to_string(result) + "\n" + joinLines(walker.log);
        if (write(fds[1], out.data(), out.size()) != ssize_t(out.size())) _exit(4);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return "no privileges to drop";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed with status " + std::to_string(status);
    return out;
}

TEST(Walk, UnlistableDirectoryIsEnteredAndLeft) {
    std::string base = *scratchRoot / "locked";
    ASSERT_TRUE(writeFile(base + "/a.txt", ""));
    ASSERT_TRUE(writeFile(base + "/LOCKED/hidden.txt", ""));
    ASSERT_TRUE(writeFile(base + "/z.txt", ""));
    chmod(base.c_str(), 0755);
    ASSERT_EQ(chmod((base + "/LOCKED").c_str(), 0), 0);
    std::string log = walkUnprivileged("E:\\locked\\*.txt");
    chmod((base + "/LOCKED").c_str(), 0755);
    if (log == "no privileges to drop")
        GTEST_SKIP() << "running as root without the right to change to user nobody";
    EXPECT_EQ(log,
              "result 1\n"
              "enter E:\\locked\n"
              "visit E:\\locked\\a.txt\n"
              "enter E:\\locked\\LOCKED\n"
              "leave E:\\locked\\LOCKED\n"
              "visit E:\\locked\\z.txt\n"
              "leave E:\\locked\n");
}

// Maps C onto a folder of the scratch drive and moves the working directory
// outside every drive for one scope; puts both back after it.
class NoDriveScope {
public:
    NoDriveScope() {
        const std::string& e = scratchRoot->path();
        makeDirs(e + "/nodrive/c/src/lib");
        makeDirs(e + "/nodrive/outside");
        writeFile(e + "/nodrive/c/root.c", "");
        writeFile(e + "/nodrive/c/src/main.c", "");
        writeFile(e + "/nodrive/outside/here.c", "");
        oldDrives = std::getenv("DRIVES");
        setenv("DRIVES", ("C=" + e + "/nodrive/c;D=" + fixtureRoot->path()).c_str(), 1);
        outside = e + "/nodrive/outside";
        EXPECT_EQ(chdir(outside.c_str()), 0);
    }
    ~NoDriveScope() {
        setenv("DRIVES", oldDrives.c_str(), 1);
        EXPECT_EQ(chdir((fixtureRoot->path() + "/WORK").c_str()), 0);
    }
    std::string outside;

private:
    std::string oldDrives;
};

std::string workingDir() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(Specs, WorkingDirectoryOnNoDrive) {
    // C is the current drive but holds not the working directory: its current
    // directory is unknown, relative specs name nothing (never C's root), and
    // absolute ones resolve as always without moving the working directory.
    NoDriveScope scope;
    EXPECT_EQ(currentDrive(), 'C');
    EXPECT_EQ(str(currentDir(0)), "");
    struct Case {
        const char* spec;
        int unknown;  // relativeToUnknownDir
        int result;
        const char* dir;
        const char* pattern;
    } cases[] = {
        {"*.c", 1, 0, "C:", "*.c"},
        {"", 1, 0, "C:", ""},
        {"C:*.c", 1, 0, "C:", "*.c"},
        {"c:src", 1, 0, "c:", "src"},
        {"..\\*.c", 1, 0, "C:", "..\\*.c"},
        {"C:\\*.c", 0, 1, "C:\\", "*.c"},
        {"\\src", 0, 1, "C:\\src", "*"},
        {"C:\\SRC\\*.c", 0, 1, "C:\\src", "*.c"},
        {"C:/s*/l*/*", 0, 1, "C:\\src\\lib", "*"},
        {"C:\\nope\\*.c", 0, 0, "C:\\nope\\", "*.c"},
        {"D:\\WORK\\*.c", 0, 1, "D:\\WORK", "*.c"},
        {"Q:*.c", 0, 0, "Q:", "*.c"},
    };
    for (const char* sep : kSeparators) {
        SepScope sepScope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.spec);
            EXPECT_EQ(relativeToUnknownDir(S(c.spec).c_str()), c.unknown);
            String dir, pattern;
            EXPECT_EQ(splitSpec(S(c.spec).c_str(), dir, pattern), c.result);
            EXPECT_EQ(str(dir), S(c.dir));
            EXPECT_EQ(str(pattern), S(c.pattern));
            EXPECT_EQ(workingDir(), scope.outside);
            EXPECT_EQ(str(currentDir(0)), "");
        }
        String canonical;
        EXPECT_EQ(dirExists("C:\\src\\", canonical), 1);
        EXPECT_EQ(str(canonical), S("C:\\src"));
        EXPECT_EQ(dirExists("src", canonical), 0);
        EXPECT_EQ(str(fullPath("C:\\SRC\\lib")), S("C:\\src\\lib"));
        EXPECT_EQ(str(fullPath("C:\\nope")), "");
        EXPECT_EQ(str(resolveWildDir(S("C:\\").c_str(), S("s*\\").c_str())), S("C:\\src"));
        EXPECT_EQ(workingDir(), scope.outside);
    }
    Recorder walker;
    EXPECT_EQ(walker.run("*.c", -1), 0);
    EXPECT_EQ(walker.run("C:\\*.c", -1), 1);
    EXPECT_EQ(joinLines(walker.log),
              "enter C:\\\nvisit C:\\root.c\nenter C:\\src\nenter C:\\src\\lib\n"
              "leave C:\\src\\lib\nvisit C:\\src\\main.c\nleave C:\\src\nleave C:\\\n");
}

TEST(Specs, LinkNamedAsTheLastComponentIsThatEntry) {
    // E:\lk\t holds x.c; E:\lk\l leads to t, E:\lk\f to t\x.c, E:\lk\out out of
    // the drive. A link as the last component is an entry of its directory;
    // only a separator after it asks for the directory it leads to, within the
    // drive; a link before the last component is followed.
    const std::string e = scratchRoot->path() + "/lk";
    writeFile(e + "/t/x.c", "x");
    ASSERT_EQ(symlink("t", (e + "/l").c_str()), 0);
    ASSERT_EQ(symlink("t/x.c", (e + "/f").c_str()), 0);
    ASSERT_EQ(symlink(fixtureRoot->path().c_str(), (e + "/out").c_str()), 0);
    struct Case {
        const char* spec;
        int result;
        const char* dir;
        const char* pattern;
    } cases[] = {
        {"E:\\lk\\l", 1, "E:\\lk", "l"},           {"E:\\LK\\L", 1, "E:\\lk", "L"},
        {"E:\\lk\\f", 1, "E:\\lk", "f"},           {"E:\\lk\\out", 1, "E:\\lk", "out"},
        {"E:\\lk\\l\\", 1, "E:\\lk\\t", "*"},      {"E:\\lk\\l\\.", 1, "E:\\lk\\t", "*"},
        {"E:\\lk\\l\\*.c", 1, "E:\\lk\\t", "*.c"}, {"E:\\lk\\out\\", 0, "E:\\lk\\out\\", ""},
        {"E:\\lk\\t", 1, "E:\\lk\\t", "*"},
    };
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.spec);
            String dir, pattern;
            EXPECT_EQ(splitSpec(S(c.spec).c_str(), dir, pattern), c.result);
            EXPECT_EQ(str(dir), S(c.dir));
            EXPECT_EQ(str(pattern), S(c.pattern));
        }
    }
    // The walk visits the link itself and goes nowhere below what it leads to.
    Recorder walker;
    EXPECT_EQ(walker.run("E:\\lk\\l", -1), 1);
    EXPECT_EQ(joinLines(walker.log),
              "enter E:\\lk\nvisit E:\\lk\\l\nenter E:\\lk\\t\nleave E:\\lk\\t\nleave E:\\lk\n");
    walker.log.clear();
    EXPECT_EQ(walker.run("E:\\lk\\l\\", 1), 1);
    EXPECT_EQ(joinLines(walker.log),
              "enter E:\\lk\\t\nvisit E:\\lk\\t\\.\nvisit E:\\lk\\t\\..\n"
              "visit E:\\lk\\t\\x.c\nleave E:\\lk\\t\n");
}

}  // namespace
