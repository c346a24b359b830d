// Each operand is resolved once, and the walk, its deletions and its removals
// start from what was resolved: dx, tl and ql on real trees while another
// process swaps names under them (RENAME_EXCHANGE, a bounded number of rounds),
// at the walk's pause points, in a working directory deeper than a host path may
// be, and in a directory that may be searched but not read. A sentinel tree
// beside the drive is compared, contents included, after every test.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testsupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class Resolve : public ::testing::Test {
protected:
    TempDir tmp;
    std::string drive = tmp / "C";
    std::string sentinel = tmp / "sentinel";
    std::string sentinelBefore;

    void SetUp() override {
        file(sentinel + "/a.bak", "alpha");
        file(sentinel + "/sub/b.bak", "beta");
        file(sentinel + "/sub/deep/c.txt", "gamma");
        ASSERT_EQ(::symlink((sentinel + "/sub").c_str(), (sentinel + "/link").c_str()), 0);
        sentinelBefore = checksumListing(sentinel);
        ASSERT_FALSE(sentinelBefore.empty());
    }
    void TearDown() override {
        EXPECT_EQ(checksumListing(sentinel), sentinelBefore) << "the sentinel tree changed";
    }

    void file(const std::string& path, const std::string& content = "data") {
        ASSERT_TRUE(writeFile(path, content)) << path;
    }
    RunResult tool(const std::string& name, const std::vector<std::string>& args, RunOptions options,
                   const std::vector<std::string>& changes = {}) const {
        std::vector<std::string> argv{binary(name)};
        argv.insert(argv.end(), args.begin(), args.end());
        options.env = toolEnv(drive, changes);
        return run(argv, options);
    }
};

// A process that exchanges two names (renameat2 RENAME_EXCHANGE) over and over,
// at most `rounds` times, until it is stopped.
class Swapper {
public:
    Swapper(const std::string& a, const std::string& b, long rounds = 2000000) {
        pid = fork();
        if (pid == 0) {
            for (long i = 0; i < rounds; ++i) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            _exit(0);
        }
    }
    ~Swapper() { stop(); }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    bool started() const { return pid > 0; }

private:
    pid_t pid = -1;
};

// The entry at `path` is a directory (not a link).
bool isRealDirectory(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(Resolve, WorkingDirectorySwappedForALinkDeletesOnlyInIt) {
    // proj is the working directory; another process keeps exchanging the name
    // proj with a link to victim. The operand is relative: it is taken from the
    // directory dx is in, never from the name.
    std::string proj = drive + "/proj", victim = drive + "/victim", plink = drive + "/plink";
    file(victim + "/sub/a.bak", "victim a");
    file(victim + "/sub/b.bak", "victim b");
    ASSERT_EQ(::symlink(victim.c_str(), plink.c_str()), 0);
    std::string victimBefore = checksumListing(victim);
    for (int round = 0; round < 25; ++round) {
        file(proj + "/sub/a.bak", "proj a");
        file(proj + "/sub/b.bak", "proj b");
        int here = ::open(proj.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(here, 0);
        RunOptions options;
        options.cwdFd = here;
        Swapper swapper(proj, plink);
        ASSERT_TRUE(swapper.started());
        RunResult r = tool("dx", {"-q", "sub\\*.bak"}, options);
        swapper.stop();
        ::close(here);
        if (!isRealDirectory(proj)) {
            ASSERT_EQ(renameat2(AT_FDCWD, proj.c_str(), AT_FDCWD, plink.c_str(), RENAME_EXCHANGE), 0);
        }
        ASSERT_EQ(checksumListing(victim), victimBefore) << "round " << round << ": " << r.err;
        EXPECT_FALSE(fs::exists(proj + "/sub/a.bak")) << "round " << round;
        EXPECT_FALSE(fs::exists(proj + "/sub/b.bak")) << "round " << round;
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(Resolve, LastComponentSwappedForALinkNeverLeadsThere) {
    // m/l is a directory that keeps being exchanged with a link to victim while
    // dx /s walks C:\m\l: either the directory is walked, or the link is deleted
    // as the link; the victim's files never go.
    std::string m = drive + "/m", victim = drive + "/victim";
    for (int i = 0; i < 20; ++i) file(victim + "/v" + std::to_string(i) + ".bak", "victim");
    file(victim + "/inner/deep.bak", "victim");
    std::string victimBefore = checksumListing(victim);
    for (const char* threads : {"1", "8"}) {
        for (int round = 0; round < 30; ++round) {
            fs::remove_all(m);
            for (int i = 0; i < 20; ++i) file(m + "/l/f" + std::to_string(i) + ".bak", "mine");
            file(m + "/l/inner/g.bak", "mine");
            ASSERT_EQ(::symlink(victim.c_str(), (m + "/swap").c_str()), 0);
            RunOptions options;
            options.cwd = drive;
            Swapper swapper(m + "/l", m + "/swap");
            ASSERT_TRUE(swapper.started());
            RunResult r = tool("dx", {"/s", "/q", "C:\\m\\l"}, options,
                               {std::string("OS2UTILS_THREADS=") + threads});
            swapper.stop();
            ASSERT_EQ(checksumListing(victim), victimBefore)
                << threads << " threads, round " << round << ": " << r.err;
            // An entry that changed under the walk is reported: status 1 then.
            EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << ": " << r.err;
        }
    }
}

TEST_F(Resolve, StartDirectoryIsRemovedRelativeToItsParent) {
    // dx /s /r lists top\start, then (at the pause point) top is renamed and a
    // link to outside takes its name: the directory walked is the one removed,
    // never outside\start, which was never walked.
    std::string top = drive + "/top", outside = drive + "/outside";
    file(top + "/start/f.bak");
    ASSERT_TRUE(makeDirs(outside + "/start"));
    RunOptions options;
    options.cwd = drive;
    int stops = 0;
    options.onStop = [&] {
        ++stops;
        fs::rename(top, top + ".old");
        ASSERT_EQ(::symlink(outside.c_str(), top.c_str()), 0);
    };
    RunResult r = tool("dx", {"/s", "/r", "C:\\top\\start"}, options, {"OS2UTILS_PAUSE=listed"});
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(r.out, "C:\\top\\start\\f.bak\nC:\\top\\start\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(top + ".old/start"));
    EXPECT_TRUE(isRealDirectory(outside + "/start"));
}

TEST_F(Resolve, StartDirectoryTakenOverIsReportedAndLeft) {
    // Once listed, start is renamed and an empty directory takes its name: that
    // one was never walked and stays, and the one walked stays under its new name.
    std::string top = drive + "/top";
    file(top + "/start/f.bak");
    RunOptions options;
    options.cwd = drive;
    options.onStop = [&] {
        fs::rename(top + "/start", top + "/walked");
        ASSERT_TRUE(makeDirs(top + "/start"));
    };
    RunResult r = tool("dx", {"/s", "/r", "C:\\top\\start"}, options, {"OS2UTILS_PAUSE=listed"});
    EXPECT_EQ(r.out, "C:\\top\\start\\f.bak\n");
    EXPECT_EQ(r.err, "C:\\top\\start: No such file or directory\n");
    EXPECT_TRUE(isRealDirectory(top + "/start"));
    EXPECT_TRUE(isRealDirectory(top + "/walked"));
    EXPECT_FALSE(fs::exists(top + "/walked/f.bak"));
}

TEST_F(Resolve, SubdirectoryTakenOverIsReportedAndLeft) {
    // The same one level down: sub is listed (the second listing), then renamed,
    // and an empty directory takes its name.
    std::string top = drive + "/top";
    file(top + "/sub/f.bak");
    RunOptions options;
    options.cwd = drive;
    options.onStop = [&] {
        fs::rename(top + "/sub", top + "/walked");
        ASSERT_TRUE(makeDirs(top + "/sub"));
    };
    RunResult r = tool("dx", {"/s", "/r", "C:\\top\\*"}, options,
                       {"OS2UTILS_PAUSE=listed:2", "OS2UTILS_THREADS=1"});
    EXPECT_EQ(r.out, "C:\\top\\sub\\f.bak\n");
    EXPECT_EQ(r.err, "C:\\top\\sub: No such file or directory\nC:\\top: Directory not empty\n");
    EXPECT_TRUE(isRealDirectory(top + "/sub"));
    EXPECT_TRUE(isRealDirectory(top + "/walked"));
}

TEST_F(Resolve, LinksOnTheWayAreFollowedWithinTheDrive) {
    // in leads to a directory of the drive, out to one beside it: a link before
    // the last component (or with a separator after it) is followed only to the
    // first; the name shown is where it led.
    std::string outside = tmp / "outside";
    file(drive + "/real/a.c", "12345");
    file(outside + "/b.c", "outside");
    file(outside + "/b.bak", "outside");
    ASSERT_EQ(::symlink((drive + "/real").c_str(), (drive + "/in").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (drive + "/out").c_str()), 0);
    std::string outsideBefore = checksumListing(outside);
    RunOptions options;
    options.cwd = drive;
    const struct {
        const char* operand;
        const char* line;
    } cases[] = {
        {"C:\\in\\*.c", "         1          5 C:\\real\\*.c\n"},
        {"in\\", "         1          5 C:\\real\\*\n"},
        {"C:\\out\\*.c", "         0          0 C:\\out\\*.c\n"},
        {"out\\", "         0          0 C:\\out\\\n"},
    };
    for (const auto& c : cases) {
        RunResult r = tool("tl", {c.operand}, options);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.line) << c.operand;
    }
    RunResult dx = tool("dx", {"C:\\out\\*.bak", "out\\sub\\*"}, options);
    EXPECT_EQ(dx.out, "");
    EXPECT_EQ(checksumListing(outside), outsideBefore);
}

// A directory below `base` whose path is longer than a host path may be
// (4,095 bytes), made one component at a time; its descriptor.
int deepDirectory(const std::string& base, std::string& path) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    path = base;
    std::string name(200, 'd');
    while (fd >= 0 && path.size() <= 5000) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0) return -1;
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    return fd;
}

TEST_F(Resolve, WorkingDirectoryDeeperThanAHostPath) {
    ASSERT_TRUE(makeDirs(drive));
    std::string deep;
    int here = deepDirectory(drive, deep);
    ASSERT_GE(here, 0);
    int f = ::openat(here, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0);
    ASSERT_EQ(::write(f, "sixsix", 6), 6);
    ::close(f);
    std::string shown = "C:" + deep.substr(drive.size());
    for (char& c : shown)
        if (c == '/') c = '\\';
    RunOptions options;
    options.cwdFd = here;
    RunResult tl = tool("tl", {"*"}, options);
    EXPECT_EQ(tl.out, "         1          6 " + shown + "\\*\n\nTotal 1 files occupying 6 bytes\n");
    EXPECT_EQ(tl.status, 0);
    RunResult alone = tool("tl", {}, options);
    EXPECT_EQ(alone.out, "         1          6 " + shown + "\n");
    RunResult ql = tool("ql", {"*", "/filesonly", "/quiet"}, options);
    EXPECT_EQ(ql.out, shown + "\\f.txt\n");
    EXPECT_EQ(ql.status, 0);
    // dx deletes there too, by the name shown.
    RunResult dx = tool("dx", {"*.txt"}, options);
    EXPECT_EQ(dx.out, shown + "\\f.txt\n");
    EXPECT_EQ(::faccessat(here, "f.txt", F_OK, AT_SYMLINK_NOFOLLOW), -1);
    ::close(here);
}

TEST_F(Resolve, NamedEntryOfADirectoryThatCannotBeRead) {
    // x may be searched and written but not read: a name without wildcards that
    // is there as written is still found, counted and deleted; a pattern is not.
    const bool root = ::geteuid() == 0;
    std::vector<std::string> prefix;
    if (root) prefix = nobodyPrefix();
    if (root && (prefix.empty() || !getpwnam("nobody")))
        GTEST_SKIP() << "running as root without setpriv: cannot make a directory unreadable";
    std::string x = drive + "/R/x";
    file(x + "/c.bak", "cc");
    file(x + "/d.bak", "dd");
    file(x + "/ro.bak", "ro");
    ASSERT_EQ(::chmod((x + "/ro.bak").c_str(), 0444), 0);
    for (const std::string& d : {tmp.path(), drive, drive + "/R", x}) ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    if (root) {
        for (const std::string& p : {x, x + "/c.bak", x + "/d.bak", x + "/ro.bak"})
            ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(x.c_str(), 0300), 0);
    auto as = [&](const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> argv = prefix;
        argv.push_back(binary(name));
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = toolEnv(drive);
        options.cwd = drive;
        return run(argv, options);
    };
    RunResult probe = as("tl", {"R\\x\\c.bak"});
    if (root && (probe.status == 126 || probe.status == 127 || probe.err.find("setpriv") != std::string::npos)) {
        ::chmod(x.c_str(), 0755);
        GTEST_SKIP() << "setpriv cannot run the tools as nobody here: " << probe.err;
    }
    EXPECT_EQ(probe.out, "         1          2 C:\\R\\x\\c.bak\n\nTotal 1 files occupying 2 bytes\n");
    EXPECT_EQ(as("ql", {"R\\x\\c.bak", "/quiet"}).out, "C:\\R\\x\\c.bak\n");
    RunResult dx = as("dx", {"R\\x\\c.bak", "R\\x\\ro.bak", "R\\x\\none.bak", "R\\x\\d*.bak"});
    EXPECT_EQ(dx.out, "C:\\R\\x\\c.bak\n");
    // A name that is not there, and a pattern, need the listing that x refuses.
    EXPECT_EQ(dx.err,
              "C:\\R\\x\\ro.bak: Permission denied\nC:\\R\\x: Permission denied\nC:\\R\\x: Permission denied\n");
    EXPECT_EQ(dx.status, 1);
    ASSERT_EQ(::chmod(x.c_str(), 0755), 0);
    EXPECT_FALSE(fs::exists(x + "/c.bak"));
    EXPECT_TRUE(fs::exists(x + "/d.bak"));
    EXPECT_TRUE(fs::exists(x + "/ro.bak"));
}

TEST_F(Resolve, DirectoryReachedAgainMustBeTheOneListed) {
    // With 20 descriptors dx gives up those of the upper levels while it walks a
    // chain 50 levels deep below a; at the chain's bottom a is renamed and a
    // directory holding files of the same names takes its name. Back in a, dx
    // reaches it again from an ancestor: it is not the directory listed, and
    // nothing in it is deleted.
    std::string a = drive + "/WORK/t/a", decoy = drive + "/decoy";
    std::string chain = a;
    for (int i = 0; i < 50; ++i) chain += "/d";
    ASSERT_TRUE(makeDirs(chain));
    for (int i = 0; i < 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bak", i);
        file(a + "/" + name, "listed");
        file(decoy + "/" + name, "decoy");
    }
    std::string decoyBefore = checksumListing(decoy);
    RunOptions options;
    options.cwd = drive + "/WORK";
    options.maxFiles = 20;
    int stops = 0;
    options.onStop = [&] {
        ++stops;
        fs::rename(a, a + ".moved");
        fs::rename(decoy, a);
    };
    // Listed: t, a, then the 50 levels of the chain.
    RunResult r = tool("dx", {"/s", "/q", "C:\\WORK\\t\\*.bak"}, options, {"OS2UTILS_PAUSE=listed:52"});
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(checksumListing(a), decoyBefore) << "files of the directory swapped in were deleted";
    EXPECT_EQ(r.status, 1) << r.err;  // the files of the directory listed are reported gone
}

}  // namespace
