// wcnt32's worker walk: read ahead on one thread and on eight (in its probe
// program), a stalled dialog, a start named by a link, the status asked for,
// the longest host paths.
#include "wcnt32test.h"

using namespace wcnt32test;

namespace {

// A tree for the walk on one thread and on eight: many directories, files of
// many sizes (a sparse one over 4 GiB among them), links of every kind, a
// directory nobody may read and one nobody may search, and a chain deeper than
// the descriptors allow with a sibling and files on its way down.
struct ReadAheadTree {
    TempDir tmp;
    std::string root = tmp / "tree";
    std::string locked = root + "/locked", unsearchable = root + "/noexec";
    int directories = 1;
    // Its files (links counted as files), and those that nobody cannot reach:
    // locked's two and noexec/inner's one.
    int files = 0, unreadableFiles = 3;
    ReadAheadTree() {
        chmod(tmp.path().c_str(), 0755);  // nobody reaches the tree
        unsigned seed = 4711;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
        std::vector<std::string> dirs = {root};
        for (int i = 0; i < 4000; ++i) {
            std::string parent = dirs[next() % dirs.size()];
            if (next() % 3 == 0) {
                dirs.push_back(parent + "/D" + std::to_string(i));
                testsupport::makeDirs(dirs.back());
                ++directories;
            } else {
                testsupport::writeFile(parent + "/f" + std::to_string(i), std::string(next() % 9000, 'z'));
                ++files;
            }
        }
        testsupport::writeFile(root + "/big/sparse", "");
        EXPECT_EQ(truncate((root + "/big/sparse").c_str(), 5LL << 30), 0);
        EXPECT_EQ(symlink("../f1", (dirs[1] + "/to-file").c_str()), 0);
        EXPECT_EQ(symlink("..", (dirs[2] + "/to-parent").c_str()), 0);
        EXPECT_EQ(symlink(root.c_str(), (dirs[3] + "/to-root").c_str()), 0);
        EXPECT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);
        testsupport::writeFile(locked + "/inner/f", std::string(300, 'l'));
        testsupport::writeFile(locked + "/g", std::string(30, 'l'));
        testsupport::writeFile(unsearchable + "/inner/f", std::string(200, 'n'));
        testsupport::writeFile(unsearchable + "/g", std::string(20, 'n'));
        std::string at = root + "/chain";
        for (int i = 0; i < 150; ++i) {
            at += "/c";
            if (i % 5 == 0) testsupport::writeFile(at + "/side/f", std::string(static_cast<size_t>(i), 's'));
            if (i % 7 == 0) testsupport::writeFile(at + "/f", std::string(static_cast<size_t>(i * 3), 'c'));
            files += (i % 5 == 0) + (i % 7 == 0);
        }
        testsupport::makeDirs(at);
        // big, locked and its inner, noexec and its inner, chain, its levels, their sides
        directories += 1 + 2 + 2 + 1 + 150 + 30;
        files += 1 + 4 + 4;  // big/sparse, the four links, the files of locked and noexec
        chmod(locked.c_str(), 0);
        chmod(unsearchable.c_str(), 0444);
    }
    ~ReadAheadTree() {
        chmod(locked.c_str(), 0755);
        chmod(unsearchable.c_str(), 0755);
    }
};

// The probe's posts: its lines and total in order, and its titles apart
// (progress titles are coalesced by time).
struct Posts {
    std::vector<std::string> lines, titles;
    std::vector<std::string> files;  // the number of files of each line
    std::string total;
};
Posts splitPosts(const std::string& out) {
    Posts p;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string l = out.substr(at, end - at);
        if (l.rfind("title ", 0) == 0)
            p.titles.push_back(l.substr(6));
        else if (l.rfind("line ", 0) == 0)
            p.lines.push_back(l.substr(5));
        else if (l.rfind("files ", 0) == 0)
            p.files.push_back(l.substr(6));
        else
            p.total = l;
        at = end + 1;
    }
    return p;
}

// Titles come in the order the directories are entered: each is a directory
// of a line, entered after the title before it.
void expectTitlesInWalkOrder(const Posts& p) {
    std::map<std::string, size_t> done;  // a directory's place among the lines (walk order after it)
    for (size_t i = 0; i < p.lines.size(); ++i) done[p.lines[i].substr(11)] = i;
    auto below = [](const std::string& d, const std::string& a) {
        return d.size() > a.size() && d.compare(0, a.size(), a) == 0 && d[a.size()] == '/';
    };
    for (size_t i = 0; i < p.titles.size(); ++i) {
        const std::string& b = p.titles[i];
        ASSERT_TRUE(done.count(b)) << b;
        if (i == 0) continue;
        const std::string& a = p.titles[i - 1];
        EXPECT_TRUE(below(b, a) || (!below(a, b) && done[a] < done[b])) << a << " then " << b;
    }
}

// A dialog that stalls with its queue full, far longer than one wait of the
// worker for room, loses no line: the worker waits for room as long as the
// walk is not stopped. Only a dialog that holds off while the worker fills the
// queue finds it full (one that reads at once keeps up with the worker), and
// then it stalls again each time it takes a line and the worker fills the
// place.
TEST(Wcnt32Walk, AStalledDialogLosesNoLine) {
    testsupport::TempDir tmp;
    for (int d = 0; d < 150; ++d) testsupport::writeFile(tmp.path() + "/d" + std::to_string(d) + "/f", "12345");
    struct Case {
        const char* hold;   // ms before the dialog takes its first message
        const char* stall;  // ms each time it finds the queue full
    };
    for (const Case& k : {Case{"0", "0"}, Case{"0", "40"}, Case{"60", "25"}}) {
        SCOPED_TRACE(std::string("held ") + k.hold + " ms, stalls of " + k.stall + " ms");
        testsupport::RunOptions options;
        options.env = testsupport::toolEnv(
            "/", {std::string("WCNT32_PROBE_HOLD=") + k.hold, std::string("WCNT32_PROBE_STALL=") + k.stall});
        testsupport::RunResult r = testsupport::run({testsupport::probe("wcnt32_walk_probe"), tmp.path(), "2"},
                                                    options);
        EXPECT_EQ(r.status, 0) << r.err;
        Posts p = splitPosts(r.out);
        ASSERT_EQ(p.lines.size(), 151u);
        for (int d = 0; d < 150; ++d)
            EXPECT_NE(std::find(p.lines.begin(), p.lines.end(),
                                std::string("         5 ") + tmp.path() + "/d" + std::to_string(d)),
                      p.lines.end())
                << d;
        EXPECT_EQ(p.lines.back(), std::string("       750 ") + tmp.path());
        EXPECT_EQ(p.total, "total 750");
    }
}

TEST(Wcnt32Walk, OneThreadAndEightPostTheSame) {
    ReadAheadTree t;
    // As root, the unreadable directories are unreadable to nobody only.
    std::vector<std::string> prefix;
    bool restricted = geteuid() != 0;
    if (!restricted && !testsupport::nobodyPrefix().empty()) {
        prefix = testsupport::nobodyPrefix();
        restricted = true;
    }
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {testsupport::probe("wcnt32_walk_probe"), t.root, "10000"});
    std::vector<std::string> first;  // the first run's lines and total
    for (int maxFiles : {0, 24}) {   // 24: the chain is deeper than the descriptors allow
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(std::string("OS2UTILS_THREADS=") + threads + " descriptors " + std::to_string(maxFiles));
            testsupport::RunOptions options;
            options.env = testsupport::toolEnv("/", {std::string("OS2UTILS_THREADS=") + threads});
            options.maxFiles = maxFiles;
            options.timeoutSeconds = 600;
            testsupport::RunResult r = testsupport::run(argv, options);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            Posts p = splitPosts(r.out);
            // Where locked cannot be read, its inner directory is not seen.
            ASSERT_EQ(p.lines.size(), static_cast<size_t>(t.directories - (restricted ? 1 : 0)));
            EXPECT_EQ(p.lines.back().substr(11), t.root);
            EXPECT_EQ(p.total, "total " + std::to_string(std::stoll(p.lines.back().substr(0, 10))));
            if (restricted) {
                EXPECT_NE(std::find(p.lines.begin(), p.lines.end(), line(0, t.locked)), p.lines.end());
                EXPECT_NE(std::find(p.lines.begin(), p.lines.end(), line(0, t.unsearchable + "/inner")),
                          p.lines.end());
            }
            expectTitlesInWalkOrder(p);
            ASSERT_EQ(p.files.size(), p.lines.size());
            EXPECT_EQ(p.files.back(), std::to_string(t.files - (restricted ? t.unreadableFiles : 0)));
            for (size_t i = 0; i < p.lines.size(); ++i) p.lines[i] += " files " + p.files[i];
            p.lines.push_back(p.total);
            if (first.empty()) {
                first = p.lines;
                continue;
            }
            auto differ = std::mismatch(p.lines.begin(), p.lines.end(), first.begin(), first.end());
            EXPECT_TRUE(p.lines == first)
                << "post " << differ.first - p.lines.begin()
                << " differs: " << (differ.first == p.lines.end() ? "(none)" : *differ.first) << " instead of "
                << (differ.second == first.end() ? "(none)" : *differ.second);
        }
    }
}

TEST_F(Wcnt32, StartDirectoryNamedByALink) {
    SmallTree t;
    std::string tmp = t.tmp.path();
    ASSERT_EQ(symlink("tree", (tmp + "/to").c_str()), 0);
    ASSERT_EQ(symlink(".", (tmp + "/here").c_str()), 0);
    struct Case {
        const char* what;
        std::string start;
        std::vector<std::string> lines;
    } cases[] = {
        {"a link named last is the link, not listed", tmp + "/to", {line(0, tmp + "/to")}},
        {"a trailing separator asks for its directory", tmp + "/to\\", t.lines(2, tmp + "/to\\")},
        {"a link in the middle leads on", tmp + "/here/tree", t.lines(2, tmp + "/here/tree")},
        {"the last component ignores case", tmp + "/TREE", t.lines(2, tmp + "/TREE")},
    };
    for (const auto& c : cases) {
        walk(c.start, 2);
        EXPECT_EQ(got.lines, c.lines) << c.what;
    }
}

TEST_F(Wcnt32, OnlyFilesAreAskedForTheirStatus) {
    SmallTree t;
    // On one thread, as the walk itself asks (read ahead, the pool takes every
    // entry's status on its threads).
    EnvSetting threads("OS2UTILS_THREADS", "1");
    uint64_t before = host::DirListing::statusCalls();
    EXPECT_EQ(walk(t.root, 3), 1136);
    // f1, .hidden, lnk, A/a1, A/sub/s1, c/ro, c/up: no directory, no "." or "..".
    EXPECT_EQ(host::DirListing::statusCalls() - before, 7u);
}

TEST_F(Wcnt32, LongestHostPathsWalk) {
    TempDir tmp;
    std::string root = tmp / "long";
    ASSERT_TRUE(testsupport::makeDirs(root));
    // Components of up to 255 bytes until the deepest directory's path is 4095 bytes.
    std::string path = root;
    while (path.size() < 4095) {
        size_t room = 4095 - path.size() - 1;
        path += '/';
        path.append(std::min<size_t>(room, 255), 'n');
    }
    ASSERT_EQ(path.size(), 4095u);
    ASSERT_TRUE(fs::create_directories(path));
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int file = openat(fd, "x", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(file, "abc", 3), 3);
    close(file);
    close(fd);
    EXPECT_EQ(walk(root, 10000), 3);
    std::string shown = path;
    ASSERT_FALSE(got.lines.empty());
    EXPECT_EQ(got.lines.front(), line(3, shown));
    EXPECT_EQ(got.lines.back(), line(3, root));
}

}  // namespace
