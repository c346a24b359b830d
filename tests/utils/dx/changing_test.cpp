// dx on a tree that changes while it walks it.
#include "dxtest.h"

using namespace dxtest;

namespace {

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

}  // namespace
