// wcnt32's walker without a terminal: ftw's lines and totals by display depth
// on fixture trees of known sizes, the forms of a start directory, 64-bit
// totals against an independent count, deep trees and long paths.
#include "wcnt32test.h"

using namespace wcnt32test;

namespace {

TEST_F(Wcnt32, LinesAndTotalsByDisplayDepth) {
    SmallTree t;
    for (int d : {0, 1, 2, 3, 10000}) {
        EXPECT_EQ(walk(t.root, d), 1136) << d;
        EXPECT_EQ(got.lines, t.lines(d, t.root)) << d;
        ASSERT_FALSE(got.titles.empty()) << d;  // progress shows at every depth, 0 too
        EXPECT_EQ(got.titles.front(), t.root);
    }
}

TEST_F(Wcnt32, TitlesFollowTheDirectoriesEntered) {
    SmallTree t;
    walk(t.root, 0);
    // Directories of the tree in walk order (titles less than 16 ms apart are coalesced).
    std::vector<std::string> order = {t.root,        t.root + "/A", t.root + "/A/sub",
                                      t.root + "/b", t.root + "/c", t.root + "/Zed"};
    size_t at = 0;
    for (const auto& title : got.titles) {
        while (at < order.size() && order[at] != title) ++at;
        EXPECT_LT(at, order.size()) << title;
    }
}

struct StartCase {
    const char* what;
    std::string suffix;  // appended to the tree's root
};

TEST_F(Wcnt32, StartDirectoryForms) {
    SmallTree t;
    const StartCase cases[] = {{"plain", ""}, {"trailing backslash", "\\"}, {"trailing slash", "/"}};
    for (const auto& c : cases) {
        std::string start = t.root + c.suffix;
        EXPECT_EQ(walk(start, 2), 1136) << c.what;
        EXPECT_EQ(got.lines, t.lines(2, start)) << c.what;
        for (const auto& l : got.lines) EXPECT_EQ(l.find("\\\\"), std::string::npos) << l;
    }
}

TEST_F(Wcnt32, NamesAreJoinedWithTheSeparatorOfTheStartAsTyped) {
    SmallTree t;
    EnvSetting drives("DRIVES", "C=/;D=" + t.root);
    const struct {
        const char* start;
        const char* sub;  // the line of A's sub-directory shows this path
    } cases[] = {
        {"D:\\", "D:\\A\\sub"},  {"D:/", "D:/A/sub"},     {"D:\\A", "D:\\A\\sub"}, {"D:/A", "D:/A/sub"},
        {"D:\\A/", "D:\\A/sub"}, {"D:/A\\", "D:/A\\sub"}, {"D:", "D:\\A\\sub"},    {t.root.c_str(), nullptr},
    };
    for (const auto& c : cases) {
        walk(c.start, 3);
        std::string sub = c.sub ? c.sub : t.root + "/A/sub";
        EXPECT_NE(std::find(got.lines.begin(), got.lines.end(), line(5, sub)), got.lines.end()) << c.start;
    }
}

TEST_F(Wcnt32, MissingStartDirectoryGivesOneLineOfZero) {
    TempDir tmp;
    std::string nope = tmp / "nope";
    EXPECT_EQ(walk(nope, 1), 0);
    EXPECT_EQ(got.lines, std::vector<std::string>{line(0, nope)});
    EXPECT_EQ(walk(nope, 0), 0);
    EXPECT_TRUE(got.lines.empty());
}

TEST_F(Wcnt32, RaisedDieFlagStopsAtEntry) {
    SmallTree t;
    setDieFlag(1);
    EXPECT_EQ(walk(t.root, 3), 0);  // and the text handed over is freed
    setDieFlag(0);
    EXPECT_TRUE(got.lines.empty());
    EXPECT_TRUE(got.titles.empty());
}

TEST_F(Wcnt32, TotalsAreSixtyFourBit) {
    TempDir tmp;
    std::string root = tmp / "big";
    const long long three = 3LL << 30;
    makeSparseFiles(root, three);
    EXPECT_EQ(walk(root, 2), 3 * three);
    EXPECT_EQ(got.lines, (std::vector<std::string>{line(2 * three, root + "/x"), line(3 * three, root)}));
}

// An independent count of the same tree: every entry that is not a directory,
// links as themselves, summed per directory.
std::map<std::string, long long> oracle(const std::string& root) {
    std::map<std::string, long long> totals;
    std::function<long long(const fs::path&, const std::string&)> sum = [&](const fs::path& p,
                                                                            const std::string& shown) {
        long long total = 0;
        for (const auto& e : fs::directory_iterator(p)) {
            std::string name = e.path().filename().string();
            if (e.is_directory() && !e.is_symlink()) {
                total += sum(e.path(), shown + "/" + name);
            } else {
                struct stat st;
                if (lstat(e.path().c_str(), &st) == 0) total += st.st_size;
            }
        }
        totals[shown] = total;
        return total;
    };
    sum(root, root);
    return totals;
}

TEST_F(Wcnt32, TotalsMatchAnIndependentCount) {
    TempDir tmp;
    std::string root = tmp / "gen";
    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    std::vector<std::string> dirs = {root};
    for (int i = 0; i < 400; ++i) {
        std::string parent = dirs[next() % dirs.size()];
        if (next() % 4 == 0) {
            dirs.push_back(parent + "/D" + std::to_string(i));
            testsupport::makeDirs(dirs.back());
        } else {
            testsupport::writeFile(parent + "/f" + std::to_string(i) + ".txt", std::string(next() % 5000, 'z'));
        }
    }
    auto expect = oracle(root);
    int64_t total = walk(root, 10000);
    EXPECT_EQ(total, expect[root]);
    ASSERT_EQ(got.lines.size(), expect.size());
    for (const auto& l : got.lines) {
        long long n = std::stoll(l.substr(0, 10));
        std::string path = l.substr(11);
        ASSERT_TRUE(expect.count(path)) << l;
        EXPECT_EQ(n, expect[path]) << l;
    }
    EXPECT_EQ(got.lines.back(), line(expect[root], root));  // the start directory comes last
}

// A chain of `levels` directories named `name` below `root`, each made relative
// to the one above (no path length limit applies), with a file of `bytes` bytes
// at the bottom.
void makeChain(const std::string& root, const std::string& name, int levels, int bytes) {
    ASSERT_TRUE(testsupport::makeDirs(root));
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = sub;
        ASSERT_GE(fd, 0);
    }
    int file = openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(file, std::string(static_cast<size_t>(bytes), 'b').data(), static_cast<size_t>(bytes)), bytes);
    close(file);
    close(fd);
}

// Removes what makeChain made, one level at a time: the level below the top is
// moved up beside it and the emptied top removed (a recursive removal would
// need a descriptor or a path per level).
void removeChain(const std::string& root, const std::string& name) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string top = name;
    for (int n = 0;; ++n) {
        int d = openat(fd, top.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(d, 0);
        std::string next = "up" + std::to_string(n % 2);
        bool moved = renameat(d, name.c_str(), fd, next.c_str()) == 0;
        if (!moved) unlinkat(d, "bottom", 0);
        close(d);
        ASSERT_EQ(unlinkat(fd, top.c_str(), AT_REMOVEDIR), 0);
        if (!moved) break;
        top = next;
    }
    close(fd);
}

// A temporary directory in memory where the host has one (/dev/shm): a chain of
// 100,000 levels is made and removed there in seconds, on a disk in minutes.
std::unique_ptr<TempDir> memoryTemp() {
    const char* was = getenv("TMPDIR");
    std::string saved = was ? was : "";
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 1);
    auto tmp = std::make_unique<TempDir>();
    if (was)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    return tmp;
}

struct ChainCase {
    const char* what;
    std::string name;
    int levels, bytes;
    LONG depth;  // display depth: the lines of the first `depth` levels
};

TEST_F(Wcnt32, EveryLevelWithASiblingStillToEnter) {
    // 300 levels, each with the chain's next level "a" and a sibling "b" entered
    // after everything below "a": more directories wait for their next sibling
    // than the walk keeps open, so it reaches some of them again.
    TempDir tmp;
    std::string root = tmp / "comb";
    std::string at = root;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(testsupport::writeFile(at + "/b/f", std::string(static_cast<size_t>(i % 7 + 1), 'f')));
        at += "/a";
    }
    ASSERT_TRUE(testsupport::writeFile(at + "/end", "12345"));
    auto expect = oracle(root);
    EXPECT_EQ(walk(root, 10000), expect[root]);
    ASSERT_EQ(got.lines.size(), expect.size());
    for (const auto& l : got.lines) EXPECT_EQ(l, line(expect[l.substr(11)], l.substr(11)));
    EXPECT_EQ(got.lines.back(), line(expect[root], root));
}

// Under ThreadSanitizer, whose every copy of a path costs many times more, the
// deepest chain is shorter, still deeper than the descriptors allow.
#if defined(__SANITIZE_THREAD__)
constexpr int kDeepest = 25000;
#else
constexpr int kDeepest = 100000;
#endif

TEST_F(Wcnt32, DeepTreesAndLongPathsWalkCompletely) {
    const ChainCase cases[] = {
        {"1,500 levels, every line", "d", 1500, 7, 10000},
        {"100,000 levels", "d", kDeepest, 7, 1},
        {"a path beyond the host's 4,095 bytes", std::string(255, 'n'), 20, 6, 10000},
    };
    for (const auto& c : cases) {
        auto tmp = memoryTemp();
        std::string root = *tmp / "chain";
        makeChain(root, c.name, c.levels, c.bytes);
        EXPECT_EQ(walk(root, c.depth), c.bytes) << c.what;
        size_t shown = static_cast<size_t>(std::min<LONG>(c.depth, c.levels + 1));
        ASSERT_EQ(got.lines.size(), shown) << c.what;
        for (const auto& l : got.lines) EXPECT_EQ(l.substr(0, 11), line(c.bytes, "")) << c.what;
        EXPECT_EQ(got.lines.back(), line(c.bytes, root)) << c.what;
        if (shown == static_cast<size_t>(c.levels + 1)) {
            std::string deepest = root;
            for (int i = 0; i < c.levels; ++i) deepest += "/" + c.name;
            EXPECT_EQ(got.lines.front(), line(c.bytes, deepest)) << c.what;
        }
        removeChain(root, c.name);
    }
}

}  // namespace
