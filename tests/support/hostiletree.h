// The hostile tree: a tree built to trip the tools up, and an independent
// walk of it done with plain system calls, whose findings give the expected
// output of each tool, byte for byte. ql, tl and dx are run over it in
// tests/utils/hostile_test.cpp, the wcnt32 worker in
// tests/pm/wcnt32_hostile_test.cpp.
//
// The tree (drive C is a folder of a temporary directory; "outside" lies next
// to it, beyond every drive):
//   tree/names   names with blanks, a line feed, leading dashes, shell
//                characters, slash look-alikes (U+2215, U+2044, U+FF0F, U+29F8
//                as UTF-8 bytes), every byte 0x80-0xFF, case twins, a colon;
//                names holding a backslash (a file, and a directory
//                '..\..\outside' with files below it), a FIFO and a socket
//   tree/links   links to ".", "..", themselves, each other, nowhere, the
//                outside folder (absolute and relative), a file outside, "/"
//   tree/perm    a directory without any permission, one that cannot be
//                listed, one that can be listed but not searched, an
//                unreadable file
//   tree/deep    1500 directories, one inside the other
//   tree/long    directories whose deepest file has a host path of 4000 bytes
//   tree/big     100,000 entries
//   tree/text    files for the text search; sparse.bin: 5 GiB, no data blocks
//
// The independent walk lists each directory with readdir, leaves out "." and
// ".." and every name holding a backslash (with everything below it, as the
// listing does), sorts the names as the listing does (ASCII letters folded to
// lower case, then bytes), takes each entry's status with lstat-like calls
// (links are entries of their own, never followed) and descends into real
// directories only. What it finds gives the expected output of each tool,
// byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testsupport.h"

namespace testsupport {

// ---------------------------------------------------------------------------
// Building trees with direct system calls, relative to directory descriptors
// (so neither depth nor path length is in the way).

#define CHECK_SYS(call, what)                                                  \
    do {                                                                       \
        if ((call) < 0) ADD_FAILURE() << what << ": " << std::strerror(errno); \
    } while (0)

// Creates directory `name` in `dfd` and returns a descriptor of it.
int makeDir(int dfd, const std::string& name);
void makeFile(int dfd, const std::string& name, const std::string& content = "", mode_t mode = 0644);
void makeLink(int dfd, const std::string& name, const std::string& target);

inline const std::string needle = "needle\n";

// The whole hostile tree in `top` (a new directory `name` in `parentFd`).
// `outside` is the absolute host path of the folder beyond every drive.
void buildTree(int parentFd, const std::string& name, const std::string& outside, bool linkToRoot);

// ---------------------------------------------------------------------------
// The independent walk.

// The wildcard *.bak: any name ending in .bak (a colon before it too), a-z case ignored.
bool matchesBak(const std::string& name);

// What a tool should report about a tree, worked out from the tree itself.
struct Expected {
    std::string all;      // ql: every entry's full name and a line feed
    std::string grep;     // ql /grep:needle: the text files holding "needle"
    long long files = 0;  // tl: everything but directories
    long long bytes = 0;
    std::string bak;          // dx /s *.bak: the matching files that are not read-only
    long bakFiles = 0;        // how many
    std::string readOnlyBak;  // the matching read-only ones, each as "name: " for the report
    std::string removeAll;    // dx /s /r /f *: every file, then each directory that empties
    std::string hostNames;    // the host path of each entry of the top directory, each + "\0"
    // wcnt32: every directory (post-order) with its level (the top is 1) and the
    // bytes of all files below it, names with a colon included
    struct DirTotal {
        int level;
        std::string os2;
        long long bytes;
    };
    std::vector<DirTotal> dirTotals;
};

// The expectations for the host directory `host` (OS/2 path `os2`), worked out
// by this process, or with `asNobody` by a child that is nobody.
Expected expect(const std::string& host, const std::string& os2, bool asNobody = false);

// Every path below `host` (backslash names included), each with its type and size.
std::map<std::string, std::string> inventory(const std::string& host);

// Watches paths for any access (inotify) and says afterwards which were touched.
class Watch {
public:
    Watch() : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~Watch() {
        if (fd >= 0) close(fd);
    }
    void add(const std::string& path, uint32_t mask) {
        int wd = inotify_add_watch(fd, path.c_str(), mask);
        EXPECT_GE(wd, 0) << "inotify on " << path << ": " << std::strerror(errno);
        paths[wd] = path;
    }
    // Every event since the last call, as "path[/name] event".
    std::vector<std::string> events() {
        std::vector<std::string> out;
        alignas(inotify_event) char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                std::string what = paths[ev->wd];
                if (ev->len) what += std::string("/") + ev->name;
                what += (ev->mask & IN_OPEN) ? " opened" : " changed or read";
                out.push_back(what);
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return out;
    }

private:
    int fd;
    std::map<int, std::string> paths;
};

// Shows the first difference of two long texts.
std::string firstDifference(const std::string& got, const std::string& want);

#define EXPECT_SAME_TEXT(got, want) EXPECT_TRUE((got) == (want)) << firstDifference(got, want)

// True when this process can run a tool as nobody (root, setpriv and the user).
bool canBecomeNobody();

// ---------------------------------------------------------------------------

// One hostile tree for the whole suite (it takes a few seconds to build), with
// a second copy for dx, which changes it.
class HostileTree : public ::testing::Test {
protected:
    static TempDir* tmp;
    static std::string drive, outside, tree, copy;
    static bool outsideMounted;

    // Every access to "outside" while a tool runs counts against the tool, so
    // no other process of the machine may reach it (a find or du over /tmp
    // would fail the cases). A tmpfs mounted on it in a mount namespace of this
    // process, which the tools it starts share, hides it from every other
    // process. Without the privilege for that, it stays a plain folder.
    static void makeOutsidePrivate() {
        makeDirs(outside);
        outsideMounted = unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("qltest", outside.c_str(), "tmpfs", 0, "mode=0755") == 0;
    }

    static void SetUpTestSuite() {
        tmp = new TempDir;
        // nobody must be able to reach the tree for the cases that drop privileges
        chmod(tmp->path().c_str(), 0755);
        drive = *tmp / "C";
        outside = *tmp / "outside";
        tree = drive + "/tree";
        copy = drive + "/copy";
        makeDirs(drive);
        makeOutsidePrivate();
        writeFile(outside + "/victim.bak", needle);
        writeFile(outside + "/sub/inner.bak", needle);
        writeFile(outside + "/sub/other.txt", "other\n");
        int fd = open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        buildTree(fd, "tree", outside, true);
        buildTree(fd, "copy", outside, false);
        close(fd);
    }
    static void TearDownTestSuite() {
        if (outsideMounted) umount2(outside.c_str(), MNT_DETACH);
        delete tmp;
        tmp = nullptr;
    }

    // Runs tool `name`, as nobody when asked, in the root of drive C.
    static RunResult tool(const std::string& name, const std::vector<std::string>& args, bool asNobody = false,
                          const std::string& threads = "", const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv;
        if (asNobody) argv = nobodyPrefix();
        argv.push_back(binary(name));
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = toolEnv(drive, env);
        if (!threads.empty()) options.env.push_back("OS2UTILS_THREADS=" + threads);
        options.cwd = drive;
        options.timeoutSeconds = 300;
        return run(argv, options);
    }

    // What nothing may touch: the folder outside every drive.
    static void expectOutsideUntouched(Watch& watch) {
        for (const std::string& event : watch.events()) ADD_FAILURE() << "outside the tree: " << event;
        EXPECT_EQ(readFile(outside + "/victim.bak"), needle);
        EXPECT_EQ(readFile(outside + "/sub/inner.bak"), needle);
        EXPECT_EQ(readFile(outside + "/sub/other.txt"), "other\n");
    }

    static void watchOutside(Watch& watch) {
        const uint32_t all = IN_ALL_EVENTS & ~IN_CLOSE_NOWRITE;
        watch.add(outside, all);
        watch.add(outside + "/sub", all);
    }
};

}  // namespace testsupport
