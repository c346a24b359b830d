// End-to-end runs of the built dx on real trees in a temporary directory: drive C
// is mapped onto a folder of it, a second folder lies outside every drive, and
// after each run the whole remaining tree is compared with what must be left, so
// that a case fails on anything deleted that should not have been.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using Tree = std::set<std::string>;

// Every entry below `root` as "path" for a file, "path/" for a directory and
// "path@" for a link, with " ro" added for a file or directory without owner write
// permission. Links are not followed.
Tree snapshot(const std::string& root) {
    Tree tree;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return tree;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).string();
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            rel += "@";
        } else {
            if (S_ISDIR(st.st_mode)) rel += "/";
            if (!(st.st_mode & S_IWUSR)) rel += " ro";
        }
        tree.insert(rel);
    }
    return tree;
}

Tree without(Tree tree, const std::vector<std::string>& gone) {
    for (const auto& g : gone) {
        EXPECT_EQ(tree.erase(g), 1u) << "not in the tree: " << g;
    }
    return tree;
}

std::string lines(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += n + "\n";
    return out;
}

class DxTree : public ::testing::Test {
protected:
    TempDir tmp;
    std::string drive = tmp / "C";
    std::string work = drive + "/WORK";
    std::string outside = tmp / "outside";
    // Beside the drive and never named to dx: compared entry by entry, contents
    // included, after every test.
    std::string sentinel = tmp / "sentinel";
    std::string sentinelBefore;

    void TearDown() override {
        EXPECT_EQ(checksumListing(sentinel), sentinelBefore) << "dx changed the sentinel tree";
    }
    void buildSentinel() {
        file(sentinel + "/a.bak", "alpha");
        file(sentinel + "/ro.bak", "read-only");
        readOnly(sentinel + "/ro.bak");
        file(sentinel + "/sub/b.bak", "beta");
        file(sentinel + "/sub/deep/c.txt", "gamma");
        ASSERT_EQ(::symlink((sentinel + "/sub").c_str(), (sentinel + "/link").c_str()), 0);
        ASSERT_EQ(::link((sentinel + "/ro.bak").c_str(), (sentinel + "/sub/ro-link.bak").c_str()), 0);
        sentinelBefore = checksumListing(sentinel);
    }

    std::vector<std::string> extraEnv;  // changes to the pinned environment
    std::vector<std::string> env() const { return toolEnv(drive, extraEnv); }

    RunResult dx(const std::vector<std::string>& args, const std::string& cwd) const {
        return dx(args, cwd, RunOptions());
    }
    // The same with the channels of `options` (its environment and directory are set here).
    RunResult dx(const std::vector<std::string>& args, const std::string& cwd, RunOptions options) const {
        std::vector<std::string> argv{binary("dx")};
        argv.insert(argv.end(), args.begin(), args.end());
        options.env = env();
        options.cwd = cwd;
        return run(argv, options);
    }

    void file(const std::string& path, const std::string& content = "data") {
        ASSERT_TRUE(writeFile(path, content)) << path;
    }
    void readOnly(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0) << path; }
    // Makes the tree of SetUp afresh.
    void freshTree() {
        fs::remove_all(drive);
        fs::remove_all(outside);
        SetUp();
    }

    // C:\s
    // C:\WORK: .h.bak (hidden), a.bak, b.BAK, empty (a directory), keep.c, pipe
    //          (fifo), ro.bak (read-only), sub (c.bak, deep with d.bak and e.c), x.obj
    // outside: o.bak, ro.bak (read-only), inner (i.bak)
    void SetUp() override {
        file(drive + "/s");
        file(work + "/.h.bak");
        file(work + "/a.bak");
        file(work + "/b.BAK");
        ASSERT_TRUE(makeDirs(work + "/empty"));
        file(work + "/keep.c");
        ASSERT_EQ(::mkfifo((work + "/pipe").c_str(), 0644), 0);
        file(work + "/ro.bak");
        readOnly(work + "/ro.bak");
        file(work + "/sub/c.bak");
        file(work + "/sub/deep/d.bak");
        file(work + "/sub/deep/e.c");
        file(work + "/x.obj");
        file(outside + "/o.bak");
        file(outside + "/ro.bak");
        readOnly(outside + "/ro.bak");
        file(outside + "/inner/i.bak");
        if (sentinelBefore.empty()) buildSentinel();
    }
};

struct Case {
    const char* what;
    std::vector<std::string> args;
    bool fromRoot;                 // run in C:\ instead of C:\WORK
    std::vector<std::string> out;  // standard output, one name a line
    std::string err;
    std::vector<std::string> gone;  // what is no longer in the drive afterwards
};

const std::string kReadOnly = "C:\\WORK\\ro.bak: Permission denied\n";

TEST_F(DxTree, DeletesWhatMatchesAndNothingElse) {
    const Case cases[] = {
        {"pattern in the working directory, case ignored",
         {"*.bak"},
         false,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK"},
         kReadOnly,
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK"}},
        {"quiet deletes the same, silently",
         {"/q", "*.bak"},
         false,
         {},
         kReadOnly,
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK"}},
        {"force deletes the read-only file too",
         {"/f", "*.bak"},
         false,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\ro.bak"},
         "",
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/ro.bak ro"}},
        {"the whole tree",
         {"/s", "*.bak"},
         false,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\sub\\c.bak",
          "C:\\WORK\\sub\\deep\\d.bak"},
         kReadOnly,
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/sub/c.bak", "WORK/sub/deep/d.bak"}},
        {"one name", {"sub\\deep\\E.C"}, false, {"C:\\WORK\\sub\\deep\\e.c"}, "", {"WORK/sub/deep/e.c"}},
        {"a directory operand: every file in it, no directory",
         {"C:\\WORK"},
         true,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\keep.c", "C:\\WORK\\pipe",
          "C:\\WORK\\x.obj"},
         kReadOnly,
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/keep.c", "WORK/pipe", "WORK/x.obj"}},
        {"a pattern that matches files and directories: only the files go",
         {"/s", "*e*"},
         false,
         {"C:\\WORK\\keep.c", "C:\\WORK\\pipe", "C:\\WORK\\sub\\deep\\e.c"},
         "",
         {"WORK/keep.c", "WORK/pipe", "WORK/sub/deep/e.c"}},
        {"remove: the whole tree bottom-up, one line per removal",
         {"/r", "/s", "/f", "C:\\WORK\\*"},
         true,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\empty", "C:\\WORK\\keep.c",
          "C:\\WORK\\pipe", "C:\\WORK\\ro.bak", "C:\\WORK\\sub\\c.bak", "C:\\WORK\\sub\\deep\\d.bak",
          "C:\\WORK\\sub\\deep\\e.c", "C:\\WORK\\sub\\deep", "C:\\WORK\\sub", "C:\\WORK\\x.obj", "C:\\WORK"},
         "",
         {"WORK/", "WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/empty/", "WORK/keep.c", "WORK/pipe",
          "WORK/ro.bak ro", "WORK/sub/", "WORK/sub/c.bak", "WORK/sub/deep/", "WORK/sub/deep/d.bak",
          "WORK/sub/deep/e.c", "WORK/x.obj"}},
        {"remove: a directory still holding a file is reported and kept",
         {"/r", "/s", "C:\\WORK\\*"},
         true,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\empty", "C:\\WORK\\keep.c",
          "C:\\WORK\\pipe", "C:\\WORK\\sub\\c.bak", "C:\\WORK\\sub\\deep\\d.bak", "C:\\WORK\\sub\\deep\\e.c",
          "C:\\WORK\\sub\\deep", "C:\\WORK\\sub", "C:\\WORK\\x.obj"},
         kReadOnly + "C:\\WORK: Directory not empty\n",
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/empty/", "WORK/keep.c", "WORK/pipe", "WORK/sub/",
          "WORK/sub/c.bak", "WORK/sub/deep/", "WORK/sub/deep/d.bak", "WORK/sub/deep/e.c", "WORK/x.obj"}},
        {"remove without a match still removes walked empty directories",
         {"/r", "/s", "/q", "empty\\*.bak"},
         false,
         {},
         "",
         {"WORK/empty/"}},
        {"remove refuses the drive root", {"/r", "\\nomatch"}, false, {}, "C:\\: Device or resource busy\n", {}},
        // Options end at the first operand: '/s' after it names the file C:\s.
        {"an option after an operand is an operand", {"/q", "x.obj", "/s"}, false, {}, "", {"WORK/x.obj", "s"}},
        {"several operands in order",
         {"x.obj", "keep.c"},
         false,
         {"C:\\WORK\\x.obj", "C:\\WORK\\keep.c"},
         "",
         {"WORK/x.obj", "WORK/keep.c"}},
        // Operands that cannot be used delete nothing and say nothing.
        {"missing directory", {"/r", "nothere\\*.bak"}, false, {}, "", {}},
        {"unmapped drive", {"/r", "/s", "Q:*.bak"}, false, {}, "", {}},
        {"dot dot of a missing directory", {"/r", "nope\\.."}, false, {}, "", {}},
        {"options only", {"/q"}, false, {}, "", {}},
        {"options only, all of them", {"/s/r/f/q"}, false, {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshTree();
        Tree before = snapshot(drive);
        Tree outsideBefore = snapshot(outside);
        RunResult r = dx(c.args, c.fromRoot ? drive : work);
        EXPECT_EQ(r.out, lines(c.out));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);  // every message is a failure
        EXPECT_EQ(snapshot(drive), without(before, c.gone));
        EXPECT_EQ(snapshot(outside), outsideBefore);
    }
}

TEST_F(DxTree, WorkingDirectoryIsNeverRemoved) {
    // The working directory is C:\WORK\empty: its removal is refused after its
    // files are gone, and the walk goes on.
    std::string here = work + "/empty";
    file(here + "/z.obj");
    RunResult r = dx({"/r", "*.obj"}, here);
    EXPECT_EQ(r.out, "C:\\WORK\\empty\\z.obj\n");
    EXPECT_EQ(r.err, "C:\\WORK\\empty: Device or resource busy\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::is_directory(here));
    // Nor the directory that holds it: the rest of the tree goes around them.
    RunResult tree = dx({"/r", "/s", "/f", "/q", "C:\\WORK\\*"}, here);
    EXPECT_EQ(tree.err, "C:\\WORK\\empty: Device or resource busy\nC:\\WORK: Directory not empty\n");
    EXPECT_EQ(snapshot(drive), (Tree{"s", "WORK/", "WORK/empty/"}));
}

TEST_F(DxTree, LinksAreRemovedAsLinks) {
    // A link to an outside directory, one to an outside read-only file, and one to
    // an outside file whose name matches: each link goes, nothing outside changes.
    ASSERT_EQ(::symlink(outside.c_str(), (work + "/sub/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/ro.bak").c_str(), (work + "/l.bak").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/inner").c_str(), (work + "/dir.bak").c_str()), 0);
    Tree outsideBefore = snapshot(outside);
    RunResult force = dx({"/f", "*.bak"}, work);
    EXPECT_EQ(force.out,
              lines({"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\dir.bak",
                     "C:\\WORK\\l.bak", "C:\\WORK\\ro.bak"}));
    EXPECT_EQ(force.err, "");
    EXPECT_EQ(snapshot(outside), outsideBefore);

    RunResult tree = dx({"/s", "/r", "/f", "/q", "C:\\WORK\\*"}, drive);
    EXPECT_EQ(tree.err, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_EQ(snapshot(drive), Tree{"s"});
}

TEST_F(DxTree, NamesWithABackslashAreLeftAlone) {
    // Such a name cannot be written as a path here; it must not be taken for
    // C:\WORK\sub\c.bak, nor deleted itself.
    file(work + "/sub\\c.bak");
    file(work + "/..\\s");
    Tree before = snapshot(drive);
    RunResult r = dx({"/q", "*"}, work);
    EXPECT_EQ(r.err, kReadOnly);
    Tree after = snapshot(drive);
    EXPECT_TRUE(after.count("WORK/sub\\c.bak"));
    EXPECT_TRUE(after.count("WORK/..\\s"));
    EXPECT_TRUE(after.count("WORK/sub/c.bak"));
    EXPECT_TRUE(after.count("s"));
}

TEST_F(DxTree, LargeDirectoryDeletedWhole) {
    std::string big = work + "/big";
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.tmp", i);
        file(big + "/" + name, "");
        expected.push_back("C:\\WORK\\big\\" + std::string(name));
    }
    expected.push_back("C:\\WORK\\big");
    RunResult r = dx({"/r", "big"}, work);
    EXPECT_EQ(r.out, lines(expected));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(big));
}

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

TEST_F(DxTree, ForceDeletesAReadOnlyFileWithoutChangingItsMode) {
    // ro.bak in C:\WORK is another name of a read-only file of the sentinel tree
    // (the mode belongs to both): /force deletes the name, the file stays read-only.
    ASSERT_EQ(::unlink((work + "/ro.bak").c_str()), 0);
    ASSERT_EQ(::link((sentinel + "/ro.bak").c_str(), (work + "/ro.bak").c_str()), 0);
    RunResult r = dx({"/f", "/q", "ro.bak"}, work);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(work + "/ro.bak"));
    struct stat st;
    ASSERT_EQ(::stat((sentinel + "/ro.bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(DxTree, FolderSwappedForALinkWhileDescriptorsRanShort) {
    // C:\WORK\t\a holds a chain of 50 directories (listed first) and 300 files; the
    // outside folder holds files of the same names. With 20 descriptors dx gives up
    // those of the upper levels in the chain; at its bottom (a pause point) a becomes
    // a link to the outside folder. Back in a, no file may be deleted through the
    // link: the folder is no longer the one listed, and its entries are left.
    std::string a = work + "/t/a";
    std::string chain = a;
    for (int i = 0; i < 50; ++i) chain += "/d";
    ASSERT_TRUE(makeDirs(chain));
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bak", i);
        names.push_back(name);
        file(a + "/" + name);
        file(outside + "/" + name, "outside");
    }
    Tree outsideBefore = snapshot(outside);
    std::vector<std::string> argv{binary("dx"), "/s", "/q", "C:\\WORK\\t\\*.bak"};
    RunOptions options;
    options.env = env();
    // Listed: t, a, then the 50 levels of the chain.
    options.env.push_back("OS2UTILS_PAUSE=listed:52");
    options.cwd = work;
    options.maxFiles = 20;
    int stops = 0;
    options.onStop = [&] {
        ++stops;
        fs::rename(a, a + ".moved");
        ASSERT_EQ(::symlink(outside.c_str(), a.c_str()), 0);
    };
    RunResult r = run(argv, options);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(snapshot(outside), outsideBefore) << "files outside the tree were deleted";
    for (const std::string& n : names) {
        EXPECT_TRUE(fs::exists(a + ".moved/" + n)) << n;
        EXPECT_NE(r.err.find("C:\\WORK\\t\\a\\" + n + ": No such file or directory\n"), std::string::npos) << n;
    }
}

// ---------------------------------------------------------------------------
// A tree that changes while dx walks it. dx is started with its standard output on
// a pipe that is already full, so its first name line blocks it right after its
// first deletion, with the listing of that directory already taken. The test then
// changes the tree and lets dx go on.

class Paused {
public:
    Paused(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
           const std::string& errFile) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        readFd = fds[0];
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        char junk[512];
        std::fill(std::begin(junk), std::end(junk), '#');
        for (;;) {
            ssize_t n = ::write(fds[1], junk, sizeof junk);
            if (n > 0) {
                filled += size_t(n);
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                // Top up byte by byte so that not even one more byte fits.
                if (::write(fds[1], junk, 1) == 1) {
                    ++filled;
                    continue;
                }
            }
            break;
        }
        ::fcntl(fds[1], F_SETFL, 0);
        pid = ::fork();
        if (pid == 0) {
            int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int null = ::open("/dev/null", O_RDONLY);
            if (err < 0 || null < 0 || ::chdir(cwd.c_str()) != 0) _exit(126);
            ::dup2(null, 0);
            ::dup2(fds[1], 1);
            ::dup2(err, 2);
            std::vector<char*> args, envp;
            for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            ::execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        ::close(fds[1]);
    }
    ~Paused() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (readFd >= 0) ::close(readFd);
    }

    // Waits (up to ten seconds) until `path` is gone: the first deletion is done.
    bool waitGone(const std::string& path) const {
        for (int i = 0; i < 1000; ++i) {
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(path, ec))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Lets the program go on; returns its standard output (after the filler) and
    // its exit status.
    std::string finish(int& status) {
        std::string out;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(readFd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        int st = 0;
        ::waitpid(pid, &st, 0);
        pid = -1;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return out.size() >= filled ? out.substr(filled) : std::string();
    }

private:
    pid_t pid = -1;
    int readFd = -1;
    size_t filled = 0;
};

class DxChangingTree : public DxTree {
protected:
    std::string errFile = tmp / "stderr.txt";
    // Runs dx in C:\WORK, changes the tree once `first` is deleted, and lets it finish.
    template <class Change>
    RunResult runChanging(const std::vector<std::string>& args, const std::string& first, Change change) {
        std::vector<std::string> argv{binary("dx")};
        argv.insert(argv.end(), args.begin(), args.end());
        Paused p(argv, env(), work, errFile);
        RunResult r;
        if (!p.waitGone(first)) {
            ADD_FAILURE() << "dx did not delete " << first;
            return r;
        }
        change();
        r.out = p.finish(r.status);
        r.err = readFile(errFile);
        return r;
    }
    void replaceByDirectory(const std::string& path) {
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        file(path + "/inner.bak");
        ASSERT_EQ(::chmod(path.c_str(), 0555), 0);
    }
};

TEST_F(DxChangingTree, FileTurnedDirectoryIsNotTouched) {
    // ro.bak is read-only in the listing; by the time dx reaches it, it is a
    // read-only directory holding a file. /f must neither delete anything in it nor
    // change its permissions.
    RunResult r = runChanging({"/f", "*.bak"}, work + "/.h.bak", [&] { replaceByDirectory(work + "/ro.bak"); });
    EXPECT_EQ(r.out, lines({"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK"}));
    EXPECT_EQ(r.err, "C:\\WORK\\ro.bak: Is a directory\n");
    EXPECT_EQ(r.status, 1);
    Tree after = snapshot(work);
    EXPECT_TRUE(after.count("ro.bak/ ro")) << "the directory's permissions changed";
    EXPECT_TRUE(after.count("ro.bak/inner.bak"));
}

TEST_F(DxChangingTree, VanishedFileIsNotReplacedByAnother) {
    // b.BAK goes and B.bak comes after the listing. The name dx listed is gone; the
    // new file, which it never listed, stays.
    RunResult r = runChanging({"*.bak"}, work + "/.h.bak", [&] {
        ASSERT_EQ(::unlink((work + "/b.BAK").c_str()), 0);
        file(work + "/B.bak", "new");
        file(work + "/new.bak", "new");
    });
    EXPECT_EQ(r.out, lines({"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak"}));
    EXPECT_EQ(r.err, "C:\\WORK\\b.BAK: No such file or directory\n" + kReadOnly);
    Tree after = snapshot(work);
    EXPECT_TRUE(after.count("B.bak"));
    EXPECT_TRUE(after.count("new.bak"));
}

TEST_F(DxChangingTree, DirectorySwappedForALinkIsNotEntered) {
    // sub becomes a link to the outside folder before dx enters it.
    Tree outsideBefore = snapshot(outside);
    RunResult r = runChanging({"/s", "/r", "/f", "*.bak"}, work + "/.h.bak", [&] {
        fs::rename(work + "/sub", work + "/sub.old");
        ASSERT_EQ(::symlink(outside.c_str(), (work + "/sub").c_str()), 0);
    });
    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_TRUE(fs::is_symlink(work + "/sub"));
    EXPECT_TRUE(fs::exists(work + "/sub.old/c.bak"));
    EXPECT_EQ(r.status, 1) << r.err;
}

TEST_F(DxChangingTree, DirectorySwappedForALinkWhileInside) {
    // dx is inside C:\WORK\sub\deep (first deletion d.bak) when deep becomes a link
    // to the outside folder, which holds a file of the same name as the next one.
    file(work + "/sub/deep/f.bak");
    file(outside + "/f.bak");
    Tree outsideBefore = snapshot(outside);
    RunResult r = runChanging({"/s", "/r", "/f", "C:\\WORK\\sub\\deep\\*"}, work + "/sub/deep/d.bak", [&] {
        fs::rename(work + "/sub/deep", work + "/sub/deep.old");
        ASSERT_EQ(::symlink(outside.c_str(), (work + "/sub/deep").c_str()), 0);
    });
    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_TRUE(fs::is_symlink(work + "/sub/deep"));
    EXPECT_EQ(r.status, 1) << r.err;
}

TEST_F(DxChangingTree, FolderAboveSwappedForALinkBeforeRemoval) {
    // dx has deleted C:\WORK\sub\c.bak when sub becomes a link to the outside folder,
    // which holds an empty folder named deep. Removing "C:\WORK\sub\deep" by its
    // path would now remove that one; dx removes the deep it walked instead.
    ASSERT_TRUE(makeDirs(outside + "/deep"));
    Tree outsideBefore = snapshot(outside);
    RunResult r = runChanging({"/s", "/r", "/f", "C:\\WORK\\sub\\*"}, work + "/sub/c.bak", [&] {
        fs::rename(work + "/sub", work + "/sub.old");
        ASSERT_EQ(::symlink(outside.c_str(), (work + "/sub").c_str()), 0);
    });
    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_FALSE(fs::exists(work + "/sub.old/deep")) << "the walked folder was not removed";
    EXPECT_TRUE(fs::is_symlink(work + "/sub"));
    EXPECT_EQ(r.status, 1) << r.err;
}

// ---------------------------------------------------------------------------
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

TEST_F(DxTree, SetsCompareInCapitals) {
    // Name and pattern are both in capitals when compared: [^0-z] is [^0-Z], so
    // a first character between Z and a ("_", "[", "`") is outside the set.
    std::string sets = drive + "/sets";
    for (const char* name : {"_x", "[q", "`x", "ax", "Zx", "0x"}) file(sets + "/" + name);
    RunResult r = dx({"/q", "C:\\sets\\[^0-z]*"}, drive);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshot(sets), (Tree{"0x", "Zx", "ax"}));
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

}  // namespace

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

TEST_F(DxTree, NamesWithAColonAreDeleted) {
    // "*" matches names holding a colon, so a tree of them is emptied and removed
    // whole instead of ending in "Directory not empty".
    file(work + "/info/libc6:amd64.list");
    file(work + "/info/a:b/c:d.bak");
    file(work + "/info/keep.c");
    RunResult bak = dx({"/s", "info\\*.bak"}, work);
    EXPECT_EQ(bak.out, "C:\\WORK\\info\\a:b\\c:d.bak\n");
    EXPECT_EQ(bak.err, "");
    RunResult r = dx({"/s", "/r", "C:\\WORK\\info\\*"}, work);
    EXPECT_EQ(r.out,
              lines({"C:\\WORK\\info\\a:b", "C:\\WORK\\info\\keep.c", "C:\\WORK\\info\\libc6:amd64.list",
                     "C:\\WORK\\info"}));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(work + "/info"));
}

TEST_F(DxTree, JunkSeparatorSettingsNeverMoveTheTarget) {
    // Only "/" and "\" are separators; any other PATHSEP counts as unset, so
    // '*.obj' still names the working directory, never the drive's root.
    for (const char* junk : {"/dev/null", "", "x", "//", "\\/"}) {
        SCOPED_TRACE(std::string("PATHSEP='") + junk + "'");
        fs::remove_all(drive);
        SetUp();
        file(drive + "/root.obj");
        Tree before = snapshot(drive);
        std::vector<std::string> argv{binary("dx"), "/s", "sub\\*.bak", "*.obj"};
        RunOptions options;
        options.env = env();
        options.env[1] = std::string("PATHSEP=") + junk;
        options.cwd = work;
        RunResult r = run(argv, options);
        EXPECT_EQ(r.out, lines({"C:\\WORK\\sub\\c.bak", "C:\\WORK\\sub\\deep\\d.bak", "C:\\WORK\\x.obj"}));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(snapshot(drive), without(before, {"WORK/sub/c.bak", "WORK/sub/deep/d.bak", "WORK/x.obj"}));
    }
}

TEST_F(DxTree, WorkingDirectoryOnNoDrive) {
    // cd outside; DRIVES=C=... dx '*.bak' must not delete C:\root.bak: the
    // working directory lies on no drive, so C has no current directory and
    // relative operands name nothing (said once); absolute operands still work.
    file(drive + "/root.bak");
    Tree before = snapshot(drive);
    Tree outsideBefore = snapshot(outside);
    RunResult r = dx({"/s", "*.bak", "C:*.bak", "o.bak", "C:\\WORK\\a.bak", "\\WORK\\x.obj"}, outside);
    EXPECT_EQ(r.out, lines({"C:\\WORK\\a.bak", "C:\\WORK\\x.obj"}));
    EXPECT_EQ(r.err, "*.bak: No current directory: the working directory lies on no drive\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(drive), without(before, {"WORK/a.bak", "WORK/x.obj"}));
    EXPECT_EQ(snapshot(outside), outsideBefore);
    // /remove walks nothing for a relative operand, so nothing is removed.
    RunResult remove = dx({"/r", "/s", "/q", "*"}, outside + "/inner");
    EXPECT_EQ(remove.err, "*: No current directory: the working directory lies on no drive\n");
    EXPECT_EQ(remove.status, 1);
    EXPECT_EQ(snapshot(outside), outsideBefore);
}

TEST_F(DxTree, LinkNamedAsTheOperandIsTheLink) {
    // C:\WORK\m\l leads to C:\WORK\sub. Named as the operand it is the entry l of
    // C:\WORK\m: dx /s /r deletes the link and removes the emptied m, and never
    // deletes sub's files nor removes sub. A separator after it asks for sub.
    auto isLink = [](const std::string& p) { return fs::is_symlink(fs::symlink_status(p)); };
    ASSERT_TRUE(makeDirs(work + "/m"));
    ASSERT_EQ(::symlink("../sub", (work + "/m/l").c_str()), 0);
    Tree sub = snapshot(work + "/sub");
    RunResult r = dx({"/s", "/r", "C:\\WORK\\m\\l"}, drive);
    EXPECT_EQ(r.out, lines({"C:\\WORK\\m\\l", "C:\\WORK\\m"}));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(work + "/m")));
    EXPECT_EQ(snapshot(work + "/sub"), sub);

    ASSERT_EQ(::symlink("sub", (work + "/l").c_str()), 0);
    RunResult plain = dx({"L"}, work);
    EXPECT_EQ(plain.out, "C:\\WORK\\l\n");
    EXPECT_EQ(plain.err, "");
    EXPECT_FALSE(isLink(work + "/l"));
    EXPECT_EQ(snapshot(work + "/sub"), sub);

    ASSERT_EQ(::symlink("sub", (work + "/l").c_str()), 0);
    RunResult through = dx({"l\\"}, work);
    EXPECT_EQ(through.out, "C:\\WORK\\sub\\c.bak\n");
    EXPECT_EQ(through.err, "");
    EXPECT_TRUE(isLink(work + "/l"));
    EXPECT_EQ(snapshot(work + "/sub"), without(sub, {"c.bak"}));
}
