// The walk's cursor on real folders, with and without workers reading ahead:
// which directories it enters and to what depth, what it reads ahead, the
// listings it holds open and reuses, and a directory that is no longer the one
// listed by the time the walk gets to it.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hostdir.h"
#include "os2.h"
#include "sysfixture.h"
#include "walk/cursor.h"

namespace {

using host::DirListing;
using host::WalkCursor;

class CursorTest : public systest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        setEnv("DRIVES", "D=" + root);
    }
    void link(const std::string& target, const std::string& rel) {
        ASSERT_EQ(symlink(target.c_str(), path(rel).c_str()), 0) << rel;
    }
};

std::function<APIRET(DirListing&)> opener(const std::string& os2) {
    return [os2](DirListing& l) { return l.open(os2.c_str()); };
}

// Walks from `start` as the tools do (from where the cursor stands at the
// start directory, when it is there already), depth first, entering each
// level's sub-directories in listing order while the cursor descends: a line
// per directory entered ("(not listed)" after one that could not be), or
// "runaway" when the walk goes on for more than 1,000 steps.
std::vector<std::string> walk(WalkCursor& c, const std::string& start) {
    std::vector<std::string> lines, paths{start};
    if (c.empty()) c.enterStart(opener(start));
    lines.push_back(start + (c.listed(0) ? "" : " (not listed)"));
    c.readAhead();
    for (int steps = 0; !c.empty(); ++steps) {
        if (steps > 1000) return {"runaway"};
        size_t d = c.depth();
        int i = c.descends() ? c.nextSubdirectory(d) : -1;
        if (i < 0) {
            c.leave();
            paths.pop_back();
            c.readAhead();
            continue;
        }
        std::string p = paths.back() + "\\" + c.listing(d)->name(i);
        c.descend(i, p.c_str());
        paths.push_back(p);
        lines.push_back(p + (c.listed(c.depth()) ? "" : " (not listed)"));
        c.readAhead();
    }
    return lines;
}

// Every directory once, in listing order, never a link, a file or a dot
// entry, down to the deepest level asked for; the same with workers.
TEST_F(CursorTest, EntersEachSubdirectoryOnceDownToTheDeepestLevel) {
    file("top/c.txt", "c");
    file("top/B/b.txt", "b");
    file("top/a/x/z/deep.txt", "z");
    mkdirs("top/a/y");
    mkdirs("top/.hidden");
    link("a", "top/link");
    link("../top", "top/B/up");
    const std::vector<std::string> all = {
        "D:\\top",          "D:\\top\\.hidden", "D:\\top\\a", "D:\\top\\a\\x",
        "D:\\top\\a\\x\\z", "D:\\top\\a\\y",    "D:\\top\\B",
    };
    struct Case {
        int deepest;
        std::vector<std::string> entered;
    };
    const Case cases[] = {
        {-1, all},
        {0, {"D:\\top"}},
        {1, {"D:\\top", "D:\\top\\.hidden", "D:\\top\\a", "D:\\top\\B"}},
        {2, {"D:\\top", "D:\\top\\.hidden", "D:\\top\\a", "D:\\top\\a\\x", "D:\\top\\a\\y", "D:\\top\\B"}},
        {3, all},
    };
    for (int workers : {0, 4})
        for (const Case& c : cases) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", deepest " + std::to_string(c.deepest));
            WalkCursor cursor(workers, false, c.deepest);
            EXPECT_EQ(walk(cursor, "D:\\top"), c.entered);
        }
}

struct timespec accessTime(const std::string& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_atim;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Sets the access time of `p` far into the past, so that the next read of the
// directory moves it (relatime does so for a time older than the change time).
void ageAccess(const std::string& p) {
    const struct timespec times[2] = {{1, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Whether reading a directory moves its access time on this file system.
bool readsMoveAccessTimes(const std::string& dir) {
    ageAccess(dir);
    struct timespec before = accessTime(dir);
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (readdir(d)) {
    }
    closedir(d);
    return !sameTime(before, accessTime(dir));
}

// Workers read ahead the sub-directories the walk enters next (but the first,
// which the walk enters itself), and nothing below the deepest level the walk
// enters, though a directory read ahead has its own read ahead in turn.
TEST_F(CursorTest, ReadsAheadNothingTheWalkDoesNotEnter) {
    const std::vector<std::string> subs = {"a", "b", "c", "d"};
    for (const std::string& s : subs) file("top/" + s + "/x/y/f.txt", "f");
    if (!readsMoveAccessTimes(path("top"))) GTEST_SKIP() << "reading a directory keeps its access time here";
    for (const std::string& s : subs) {
        ageAccess(path("top/" + s));
        ageAccess(path("top/" + s + "/x"));
        ageAccess(path("top/" + s + "/x/y"));
    }
    WalkCursor cursor(4, true, 1);
    ASSERT_EQ(cursor.enterStart(opener("D:\\top")), NO_ERROR);
    cursor.readAhead();
    auto read = [&](const std::string& rel) { return accessTime(path(rel)).tv_sec != 1; };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(read("top/b") && read("top/c") && read("top/d")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Time for whatever a worker would read next below them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(read("top/a")) << "the first sub-directory is the walk's own";
    for (const char* s : {"b", "c", "d"}) EXPECT_TRUE(read(std::string("top/") + s)) << s << " was not read ahead";
    for (const std::string& s : subs) EXPECT_FALSE(read("top/" + s + "/x")) << s << "/x is below the walk";
    // The walk reads the levels it enters, and nothing is read below them.
    EXPECT_EQ(walk(cursor, "D:\\top"),
              (std::vector<std::string>{"D:\\top", "D:\\top\\a", "D:\\top\\b", "D:\\top\\c", "D:\\top\\d"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const std::string& s : subs) EXPECT_FALSE(read("top/" + s + "/x")) << s << "/x is below the walk";
}

// A level's listing stays open while the walk is below it, unless the walk
// releases it: a deep chain walked with each listing released once its
// sub-directory is open holds one descriptor at the bottom, and every
// descriptor is given back once the levels are left.
TEST_F(CursorTest, ListingsAreHeldWhileNeededAndReused) {
    const int levels = 40;
    std::string rel = "chain";
    for (int i = 0; i < levels; ++i) rel += "/d";
    mkdirs(rel);
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "released on the way down" : "held on the way down");
        int base = testsupport::openDescriptors();
        WalkCursor cursor(0, false, -1);
        ASSERT_EQ(cursor.enterStart(opener("D:\\chain")), NO_ERROR);
        std::string os2 = "D:\\chain";
        for (int i = 0; i < levels; ++i) {
            size_t top = cursor.depth();
            int sub = cursor.nextSubdirectory(top);
            ASSERT_GE(sub, 0) << i;
            os2 += "\\d";
            ASSERT_EQ(cursor.descend(sub, os2.c_str()), NO_ERROR) << i;
            EXPECT_EQ(cursor.place(), 0);
            if (release && cursor.nextSubdirectory(top) < 0) cursor.release(top);
        }
        EXPECT_EQ(cursor.depth(), size_t(levels));
        EXPECT_EQ(testsupport::openDescriptors() - base, release ? 1 : levels + 1);
        for (size_t d = 0; d < size_t(levels); ++d) {
            if (release)
                EXPECT_EQ(cursor.listing(d), nullptr) << d;
            else
                EXPECT_TRUE(cursor.listing(d) && cursor.listing(d)->isOpen()) << d;
        }
        while (!cursor.empty()) cursor.leave();
        EXPECT_EQ(testsupport::openDescriptors(), base);
    }
}

// Between the listing of a directory and the walk's descent into its
// entries (read ahead or not), one sub-directory is swapped for another, one
// for a link and one removed: the walk lists the new directory and says so by
// its device and inode, enters no link and gives the host error of the one
// gone.
TEST_F(CursorTest, ADirectoryChangedSinceItsListingIsTakenAsItIsNow) {
    for (int workers : {0, 4}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        ASSERT_EQ(system(("rm -rf " + path("top") + " " + path("else") + " " + path("old")).c_str()), 0);
        for (const char* s : {"a", "b", "c", "d"}) file(std::string("top/") + s + "/was.txt", s);
        file("else/secret.txt", "s");
        WalkCursor cursor(workers, false, -1);
        ASSERT_EQ(cursor.enterStart(opener("D:\\top")), NO_ERROR);
        cursor.readAhead();
        std::this_thread::sleep_for(std::chrono::milliseconds(workers ? 100 : 0));
        ASSERT_EQ(rename(path("top/b").c_str(), path("old").c_str()), 0);
        file("top/b/new.txt", "n");
        ASSERT_EQ(system(("rm -rf " + path("top/c")).c_str()), 0);
        link(path("else"), "top/c");
        ASSERT_EQ(system(("rm -rf " + path("top/d")).c_str()), 0);
        struct Want {
            const char* name;
            const char* file;  // the one file listed (null: not entered)
            int error;         // errno after the failure, when it must be this one
        };
        const Want wants[] = {
            {"a", "was.txt", 0},
            {"b", "new.txt", 0},
            {"c", nullptr, 0},
            {"d", nullptr, ENOENT},
        };
        for (const Want& w : wants) {
            SCOPED_TRACE(w.name);
            int i = cursor.nextSubdirectory(0);
            ASSERT_GE(i, 0);
            ASSERT_STREQ(cursor.listing(0)->name(i), w.name);
            std::string os2 = std::string("D:\\top\\") + w.name;
            APIRET rc = cursor.descend(i, os2.c_str());
            int err = errno;
            EXPECT_EQ(rc == NO_ERROR, w.file != nullptr);
            EXPECT_EQ(cursor.listed(1), w.file != nullptr);
            if (w.file) {
                DirListing& l = *cursor.listing(1);
                ASSERT_EQ(l.count(), 3);
                EXPECT_STREQ(l.name(2), w.file);
            } else {
                EXPECT_NE(err, 0);
                if (w.error) {
                    EXPECT_EQ(err, w.error);
                }
                EXPECT_EQ(cursor.listing(1)->count(), 0);
            }
            struct stat st {};
            lstat(path(std::string("top/") + w.name).c_str(), &st);
            WalkCursor::Left left = cursor.leave();
            EXPECT_EQ(left.index, i);
            EXPECT_EQ(left.listed, w.file != nullptr);
            if (left.listed) {
                EXPECT_EQ(left.dev, uint64_t(st.st_dev));
                EXPECT_EQ(left.ino, uint64_t(st.st_ino));
            }
            cursor.readAhead();
        }
        EXPECT_EQ(cursor.nextSubdirectory(0), -1);
    }
}

}  // namespace
