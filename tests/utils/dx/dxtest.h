// End-to-end runs of the built dx on real trees in a temporary directory: drive C
// is mapped onto a folder of it, a second folder lies outside every drive, and
// after each run the whole remaining tree is compared with what must be left, so
// that a case fails on anything deleted that should not have been.
//
// The fixture every test of dx shares (the sources of this folder, one
// program): the tree of drive C and the folder outside it, the snapshots that
// show what a run left, and the runs of dx.
#pragma once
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

namespace dxtest {

using namespace testsupport;
namespace fs = std::filesystem;

using Tree = std::set<std::string>;

// Every entry below `root` as "path" for a file, "path/" for a directory and
// "path@" for a link, with " ro" added for a file or directory without owner write
// permission. Links are not followed.
inline Tree snapshot(const std::string& root) {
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

inline Tree without(Tree tree, const std::vector<std::string>& gone) {
    for (const auto& g : gone) {
        EXPECT_EQ(tree.erase(g), 1u) << "not in the tree: " << g;
    }
    return tree;
}

inline std::string lines(const std::vector<std::string>& names) {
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

// What dx says of the read-only file of C:\WORK it leaves.
inline const std::string kReadOnly = "C:\\WORK\\ro.bak: Permission denied\n";

}  // namespace dxtest
