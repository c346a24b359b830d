// wcnt32's walker and dialog procedure without a terminal: ftw's lines and
// totals on fixture trees of known sizes, and duDlgProc starting, stopping and
// restarting its worker through the window layer's message core.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <condition_variable>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "hostdir.h"
#include "smalltree.h"
#include "testsupport.h"
#include "wcnt32.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// An environment variable set for one scope.
struct EnvSetting {
    EnvSetting(const char* variable, const std::string& value) : name(variable) {
        const char* was = getenv(name);
        had = was != nullptr;
        if (was) saved = was;
        setenv(name, value.c_str(), 1);
    }
    ~EnvSetting() {
        if (had)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }
    const char* name;
    bool had = false;
    std::string saved;
};

// The separator the lines use below a start directory as typed: its last one,
// a backslash when it has none.
std::string separatorOf(const std::string& start) {
    size_t at = start.find_last_of("\\/");
    return at == std::string::npos ? "\\" : start.substr(at, 1);
}

std::string line(long long total, const std::string& path) {
    char buf[32];
    snprintf(buf, sizeof buf, "%10lld ", total);
    return buf + path;
}

// The small tree (smalltree.h): a hidden file, a read-only file and two links
// (to a file and to "..") are counted with their own sizes, and neither link is
// entered.
struct SmallTree {
    TempDir tmp;
    std::string root = tmp / "tree";
    SmallTree() { makeSmallTree(root); }
    // Post-order lines down to `depth`.
    std::vector<std::string> lines(int depth, const std::string& r) const {
        std::string sep = separatorOf(r), join = (!r.empty() && (r.back() == '\\' || r.back() == '/')) ? "" : sep;
        std::vector<std::pair<int, std::string>> all = {
            {3, line(5, r + join + "A" + sep + "sub")},
            {2, line(1005, r + join + "A")},
            {2, line(0, r + join + "b")},
            {2, line(22, r + join + "c")},
            {2, line(0, r + join + "Zed")},
            {1, line(1136, r)},
        };
        std::vector<std::string> out;
        for (auto& [level, text] : all)
            if (level <= depth) out.push_back(text);
        return out;
    }
};

// A tree of `n` sub-directories "d000".. below the root, each with a 1-byte file.
struct WideTree {
    TempDir tmp;
    std::string root = tmp / "wide";
    int n;
    explicit WideTree(int count) : n(count) {
        for (int i = 0; i < n; ++i) {
            char name[16];
            snprintf(name, sizeof name, "/d%03d/f", i);
            testsupport::writeFile(root + name, "1");
        }
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            char name[16];
            snprintf(name, sizeof name, "/d%03d", i);
            out.push_back(line(1, root + name));
        }
        out.push_back(line(n, root));
        return out;
    }
};

// What reached the dialog, and a hook called on every WM_COMMAND before duDlgProc.
struct Received {
    std::vector<std::string> lines, titles;
    std::vector<std::string> shownTitles;  // the dialog's title after each CMD_SETTITLE
    std::function<void(HWND, USHORT, const char*)> hook;
};
Received* received = nullptr;

// Collects the worker's posts (for ftw run on its own).
MRESULT collectProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND && (SHORT1FROMMP(mp1) == CMD_ADDLINE || SHORT1FROMMP(mp1) == CMD_SETTITLE)) {
        auto* text = static_cast<char*>(PVOIDFROMMP(mp2));
        (SHORT1FROMMP(mp1) == CMD_ADDLINE ? received->lines : received->titles).emplace_back(text);
        free(text);
        return 0;
    }
    if (msg == WM_INITDLG) return 0;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// duDlgProc, watched.
MRESULT watchProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (received && msg == WM_COMMAND) {
        USHORT cmd = SHORT1FROMMP(mp1);
        if ((cmd == CMD_ADDLINE || cmd == CMD_SETTITLE) && received->hook)
            received->hook(hwnd, cmd, static_cast<const char*>(PVOIDFROMMP(mp2)));
    }
    MRESULT r = duDlgProc(hwnd, msg, mp1, mp2);
    if (received && msg == WM_COMMAND && SHORT1FROMMP(mp1) == CMD_SETTITLE) {
        char buf[8192];
        WinQueryWindowText(hwnd, sizeof buf, buf);
        received->shownTitles.emplace_back(buf);
    }
    return r;
}

// Holds the first worker that reaches the pause point "flag-cleared" (the die
// flag cleared, tid not yet) until released.
struct PauseGate {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, released = false;
    int calls = 0;
};
PauseGate gate;

void holdAtPause(const char* point) {
    if (std::strcmp(point, "flag-cleared") != 0) return;
    std::unique_lock<std::mutex> g(gate.lock);
    if (gate.calls++ != 0) return;
    gate.held = true;
    gate.changed.notify_all();
    gate.changed.wait(g, [] { return gate.released; });
}

// The next worker started stops at "flag-cleared" (tid still set) until
// releaseWorker().
void holdNextWorker() {
    std::lock_guard<std::mutex> g(gate.lock);
    gate.held = gate.released = false;
    gate.calls = 0;
    host::setPauseHook(holdAtPause);
}

void releaseWorker() {
    std::lock_guard<std::mutex> g(gate.lock);
    gate.released = true;
    gate.changed.notify_all();
}

class Wcnt32 : public ::testing::Test {
protected:
    void SetUp() override {
        hab = WinInitialize(PMINIT_NOTERMINAL);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 50);
        ASSERT_NE(hmq, 0u);
        received = &got;
        setDieFlag(0);
    }
    void TearDown() override {
        releaseWorker();  // a worker held at a pause point goes on
        stopWorker();
        host::setPauseHook(nullptr);
        if (dlg) WinDestroyWindow(dlg);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        received = nullptr;
        hWnd = NULLHANDLE;
        scanDir = nullptr;
        EXPECT_EQ(tid.load(), 0u);
        EXPECT_EQ(getDieFlag(), 0u);
    }

    // Dispatches messages until cond() holds; false after `seconds`.
    bool pumpUntil(const std::function<bool()>& cond, int seconds = 60) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!cond()) {
            QMSG m;
            if (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) {
                WinDispatchMsg(hab, &m);
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            pmWaitMsg(hab, 20);
        }
        return true;
    }

    // Runs ftw on its own thread, posting to a collecting dialog; returns its total.
    int64_t walk(const std::string& start, LONG d) {
        if (!dlg) dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, collectProc, NULLHANDLE, ID_DUDIALOG, nullptr);
        hWnd = dlg;
        got.lines.clear();
        got.titles.clear();
        int64_t total = -1;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            total = ftw(strdup(start.c_str()), d);
            WinPostMsg(dlg, WM_NULL, MPVOID, MPVOID);
            done = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
        worker.join();
        pumpUntil([&] { return pmQueryMsgCount(hmq) == 0; });
        return total;
    }

    // The real dialog on `start`; the first walk starts at once (display depth 2).
    void openDialog(const std::string& start) {
        scanDir = strdupKept(start);
        dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, watchProc, NULLHANDLE, ID_DUDIALOG, nullptr);
        ASSERT_TRUE(dlg);
    }
    const char* strdupKept(const std::string& s) {
        kept = s;
        return kept.c_str();
    }
    std::string title() {
        char buf[4096];
        WinQueryWindowText(dlg, sizeof buf, buf);
        return buf;
    }
    std::string finalTitle() const { return std::string(TITLE_PREFIX) + kept; }
    // The walk has ended and everything it posted has been handled.
    bool walkDone() { return tid.load() == 0 && pmQueryMsgCount(hmq) == 0 && title() == finalTitle(); }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        LONG n = LONGFROMMR(WinSendDlgItemMsg(dlg, ID_DULIST, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
        for (LONG i = 0; i < n; ++i) {
            char buf[8192];
            WinSendDlgItemMsg(dlg, ID_DULIST, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), sizeof buf),
                              MPFROMP(buf));
            out.emplace_back(buf);
        }
        return out;
    }
    void setDepth(LONG d) { WinSendDlgItemMsg(dlg, ID_DEPTH, SPBM_SETCURRENTVALUE, MPFROMLONG(d), MPVOID); }
    void refresh() {
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(ID_REFRESH), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    }

    HAB hab = 0;
    HMQ hmq = 0;
    HWND dlg = 0;
    Received got;
    std::string kept;
};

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

// Sparse files of `size` bytes each: x/one, x/two and three below root.
void makeSparseFiles(const std::string& root, long long size) {
    for (const char* name : {"/x/one", "/x/two", "/three"}) {
        ASSERT_TRUE(testsupport::writeFile(root + name, ""));
        ASSERT_EQ(truncate((root + name).c_str(), size), 0);
    }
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

// A dialog that stalls with its queue full (here 40 ms each time, far longer
// than one wait of the worker for room) loses no line: the worker waits for
// room as long as the walk is not stopped.
TEST(Wcnt32Walk, AStalledDialogLosesNoLine) {
    testsupport::TempDir tmp;
    for (int d = 0; d < 150; ++d) testsupport::writeFile(tmp.path() + "/d" + std::to_string(d) + "/f", "12345");
    for (const char* stall : {"0", "40"}) {
        SCOPED_TRACE(std::string("stalls of ") + stall + " ms");
        testsupport::RunOptions options;
        options.env = testsupport::toolEnv("/", {std::string("WCNT32_PROBE_STALL=") + stall});
        testsupport::RunResult r = testsupport::run({testsupport::probe("wcnt32_walk_probe"), tmp.path(), "2"},
                                                    options);
        EXPECT_EQ(r.status, 0) << r.err;
        Posts p = splitPosts(r.out);
        ASSERT_EQ(p.lines.size(), 151u);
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

TEST_F(Wcnt32, DialogStartsAtDepthTwoAndEndsWithTheFinalTitle) {
    SmallTree t;
    // A walk this short may be over before the test looks (a busy machine can
    // hold the test's thread that long): the worker is held at its end.
    holdNextWorker();
    openDialog(t.root);
    EXPECT_NE(tid.load(), 0u);  // started from WM_INITDLG
    releaseWorker();
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(), t.lines(2, t.root));
    LONG value = -1;
    WinSendDlgItemMsg(dlg, ID_DEPTH, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    EXPECT_EQ(value, 2);
}

TEST_F(Wcnt32, LongStartDirectoryShortensTheTitleNotTheWalk) {
    TempDir tmp;
    // Longer than the 255-character title.
    std::string start = tmp / (std::string(150, 'q') + "/" + std::string(150, 'r'));
    ASSERT_TRUE(testsupport::writeFile(start + "/f", "12"));
    openDialog(start);
    ASSERT_TRUE(pumpUntil([&] { return tid.load() == 0 && pmQueryMsgCount(hmq) == 0; }));
    std::string shown = title();
    EXPECT_EQ(shown.size(), 254u);
    EXPECT_EQ(shown.substr(0, 12), std::string(TITLE_PREFIX) + "...");
    EXPECT_EQ(shown.substr(12), start.substr(start.size() - (254 - 12)));
    EXPECT_EQ(listed(), std::vector<std::string>{line(2, start)});  // the whole directory was walked
}

TEST_F(Wcnt32, RefreshAfterChangingTheDepth) {
    SmallTree t;
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    std::vector<std::string> before = listed();
    for (LONG d : {3, 0, 1, 2}) {
        setDepth(d);
        EXPECT_EQ(listed(), before) << d;  // the new depth waits for Refresh
        refresh();
        EXPECT_TRUE(listed().empty()) << d;  // cleared by Refresh
        ASSERT_TRUE(pumpUntil([&] { return walkDone(); })) << d;
        EXPECT_EQ(listed(), t.lines(d, t.root)) << d;
        before = listed();
    }
    // Changing the spin button alone starts nothing.
    setDepth(3);
    EXPECT_EQ(tid.load(), 0u);
    EXPECT_EQ(listed(), t.lines(2, t.root));
    // Alt+R is the Refresh button.
    ASSERT_TRUE(pmInjectChar(dlg, KC_CHAR | KC_ALT, 'r', 0));
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(), t.lines(3, t.root));
}

TEST_F(Wcnt32, RefreshDuringAWalkDiscardsTheStoppedWalksLines) {
    WideTree t(300);
    std::string waitingSeen;
    size_t listedAtRefresh = 99;
    bool refreshed = false;
    got.hook = [&](HWND hwnd, USHORT cmd, const char* text) {
        if (refreshed || cmd != CMD_ADDLINE || line(1, t.root + "/d050") != text) return;
        refreshed = true;
        // Let the worker fill the queue with lines of this walk, then press Refresh.
        for (int i = 0; i < 10000 && pmQueryMsgCount(hmq) < 50; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(pmQueryMsgCount(hmq), 50u);
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_REFRESH), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        waitingSeen = title();
        listedAtRefresh = listed().size();
    };
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return refreshed && walkDone(); }));
    EXPECT_EQ(waitingSeen, WAITING);
    EXPECT_EQ(listedAtRefresh, 0u);
    EXPECT_EQ(listed(), t.lines());  // nothing of the stopped walk at the top
}

TEST_F(Wcnt32, RefreshOverAndOverDuringWalks) {
    WideTree t(300);
    int refreshes = 0;
    size_t seen = 0;
    got.hook = [&](HWND hwnd, USHORT cmd, const char*) {
        if (cmd != CMD_ADDLINE || refreshes >= 25 || ++seen % 7 != 0) return;
        ++refreshes;
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_REFRESH), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    };
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return refreshes == 25 && walkDone(); }));
    EXPECT_EQ(listed(), t.lines());
}

// CMD_START while a walk runs stops it first, as Refresh does, and only then
// sets the new walk's depth and directory, never while the old worker reads
// them as it begins (ThreadSanitizer watches this).
TEST_F(Wcnt32, StartWhileAWalkRunsStopsItFirst) {
    WideTree t(50);
    openDialog(t.root);
    for (int i = 0; i < 100; ++i) WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(CMD_START), MPVOID);
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    std::vector<std::string> last = listed();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), line(50, t.root));
}

TEST_F(Wcnt32, RaisingTheDieFlagMidWalkStopsTheWorker) {
    WideTree t(300);
    bool raised = false;
    got.hook = [&](HWND, USHORT cmd, const char* text) {
        if (raised || cmd != CMD_ADDLINE || line(1, t.root + "/d050") != text) return;
        raised = true;
        for (int i = 0; i < 10000 && pmQueryMsgCount(hmq) < 50; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        setDieFlag(1);
    };
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return raised && walkDone(); }));
    EXPECT_EQ(getDieFlag(), 0u);  // the worker cleared it
    std::vector<std::string> all = t.lines(), shown = listed();
    ASSERT_LT(shown.size(), all.size());
    EXPECT_GE(shown.size(), 20u);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), all.begin()));  // a prefix: no line after the flag
    // The next walk is not stopped by a flag left behind.
    refresh();
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(), all);
}

TEST_F(Wcnt32, RefreshAfterTheWorkerClearedItsFlagButNotItsId) {
    SmallTree t;
    holdNextWorker();
    openDialog(t.root);
    {
        std::unique_lock<std::mutex> g(gate.lock);
        ASSERT_TRUE(gate.changed.wait_for(g, std::chrono::seconds(30), [] { return gate.held; }));
    }
    // The window: the flag is clear, the thread id still set.
    EXPECT_EQ(getDieFlag(), 0u);
    EXPECT_NE(tid.load(), 0u);
    // The worker goes on once the dialog, stopping it, has raised the flag.
    std::thread releaser([] {
        for (int i = 0; i < 10000 && getDieFlag() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        releaseWorker();
    });
    refresh();
    releaser.join();
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(), t.lines(2, t.root));  // the next walk was not stopped by the flag
}

TEST_F(Wcnt32, EnterWalksTheSelectedLineBackspaceTheParent) {
    SmallTree t;
    openDialog(t.root);
    auto doneWith = [&](const std::string& start) {
        return pumpUntil([&] {
            return tid.load() == 0 && pmQueryMsgCount(hmq) == 0 && title() == std::string(TITLE_PREFIX) + start;
        });
    };
    ASSERT_TRUE(doneWith(t.root));
    auto key = [&](USHORT vk) { ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, vk)); };
    key(VK_DOWN);  // selects the top line and gives the list the focus
    key(VK_DOWN);
    key(VK_DOWN);
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_DULIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)), 2);
    key(VK_NEWLINE);
    ASSERT_TRUE(doneWith(t.root + "/c"));
    EXPECT_EQ(listed(), (std::vector<std::string>{line(22, t.root + "/c")}));
    key(VK_NEWLINE);  // no line selected in the new list: nothing happens
    EXPECT_EQ(tid.load(), 0u);
    key(VK_BACKSPACE);
    ASSERT_TRUE(doneWith(t.root));
    EXPECT_EQ(listed(), t.lines(2, t.root));

    // The parent of each form of start directory; a drive's root has none.
    EnvSetting drives("DRIVES", "C=/;D=" + t.root);
    const struct {
        const char* start;
        const char* parent;
    } cases[] = {
        {"D:\\A\\sub", "D:\\A"},  {"D:\\A\\sub\\", "D:\\A"}, {"D:\\A", "D:\\"}, {"D:/A/sub", "D:/A"},
        {"D:/A/./sub/..", "D:/"}, {"D:A\\sub", "D:\\A"},     {"D:\\", "D:\\"},  {"D:", "D:"},
    };
    for (const auto& c : cases) {
        stopWorker();
        WinDestroyWindow(dlg);
        openDialog(c.start);
        ASSERT_TRUE(doneWith(c.start)) << c.start;
        key(VK_BACKSPACE);
        EXPECT_TRUE(doneWith(c.parent)) << c.start << " gave " << title();
    }
}

TEST_F(Wcnt32, EnterOnALineDeeperThanAHostPath) {
    // A start directory whose path is longer than a host path may be (4,095
    // bytes), made one component at a time, and Enter on its sub-directory's line.
    TempDir tmp;
    std::string start = tmp.path();
    int fd = open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name(200, 'd');
    while (fd >= 0 && start.size() <= 4300) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        start += "/" + name;
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, "leaf", 0755), 0);
    int file = openat(fd, "leaf/six", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "sixsix", 6), 6);
    close(file);
    close(fd);
    std::string leaf = start + "/leaf";
    openDialog(start);
    // The title shows the end of the directory a walk ended with.
    auto doneWith = [&](const std::string& dir) {
        return pumpUntil([&] {
            std::string t = title();
            return tid.load() == 0 && pmQueryMsgCount(hmq) == 0 && t.size() > 100 &&
                t.compare(t.size() - 100, 100, dir, dir.size() - 100, 100) == 0;
        });
    };
    ASSERT_TRUE(doneWith(start));
    EXPECT_EQ(listed(), (std::vector<std::string>{line(6, leaf), line(6, start)}));
    ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, VK_DOWN));  // selects the top line: leaf
    ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, VK_NEWLINE));
    ASSERT_TRUE(doneWith(leaf));
    EXPECT_EQ(listed(), (std::vector<std::string>{line(6, leaf)}));
}

TEST_F(Wcnt32, StartBuiltFromTheWorkingDirectoryIsThatDirectory) {
    // Started without a directory, wcnt32 walks the directory it is in, not the
    // one its name leads to by the time the walk starts: here the name shown
    // (pszHere) has come to lead elsewhere.
    TempDir tmp;
    ASSERT_TRUE(testsupport::writeFile(tmp / "here/f", "123"));
    ASSERT_TRUE(testsupport::writeFile(tmp / "elsewhere/f", "12345"));
    int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    ASSERT_EQ(chdir((tmp / "here").c_str()), 0);
    std::string shown = "C:" + tmp / "elsewhere";  // as the start is built: with its drive
    pszHere = shown.c_str();
    int64_t fromHere = walk(shown, 1);
    pszHere = nullptr;
    int64_t byName = walk(shown, 1);
    EXPECT_EQ(fchdir(back), 0);
    close(back);
    EXPECT_EQ(fromHere, 3);
    EXPECT_EQ(byName, 5);
}

TEST_F(Wcnt32, EnterDuringAWalkStopsItFirst) {
    WideTree t(300);
    bool entered = false;
    std::string waitingSeen;
    got.hook = [&](HWND, USHORT cmd, const char* text) {
        if (entered || cmd != CMD_ADDLINE || line(1, t.root + "/d050") != text) return;
        entered = true;
        ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, VK_DOWN));  // selects d000
        ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, VK_NEWLINE));
        waitingSeen = title();
    };
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] {
        return entered && tid.load() == 0 && pmQueryMsgCount(hmq) == 0 &&
            title() == std::string(TITLE_PREFIX) + t.root + "/d000";
    }));
    EXPECT_EQ(waitingSeen, WAITING);
    EXPECT_EQ(listed(), std::vector<std::string>{line(1, t.root + "/d000")});  // nothing of the stopped walk
}

TEST_F(Wcnt32, SortAndUnitKeysChangeOnlyHowTheLinesShow) {
    TempDir tmp;
    std::string root = tmp / "sizes";
    const long long three = 3LL << 30;
    makeSparseFiles(root, three);
    ASSERT_TRUE(testsupport::writeFile(root + "/m/f", std::string(1536 * 1024, 'm')));
    ASSERT_TRUE(testsupport::writeFile(root + "/a/f", std::string(1000, 'a')));
    ASSERT_TRUE(testsupport::makeDirs(root + "/b"));
    openDialog(root);
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    long long all = 3 * three + 1536 * 1024 + 1000;
    const std::vector<std::string> walkOrder = {line(1000, root + "/a"), line(0, root + "/b"),
                                                line(1536 * 1024, root + "/m"), line(2 * three, root + "/x"),
                                                line(all, root)};
    ASSERT_EQ(listed(), walkOrder);
    auto press = [&](char c) { ASSERT_TRUE(pmInjectChar(dlg, KC_CHAR, static_cast<USHORT>(c), 0)); };
    auto human = [&](const char* size, const std::string& path) {
        char buf[32];
        snprintf(buf, sizeof buf, "%10s ", size);
        return buf + path;
    };
    press('s');
    EXPECT_EQ(
        listed(),
        (std::vector<std::string>{line(all, root), line(2 * three, root + "/x"), line(1536 * 1024, root + "/m"),
                                  line(1000, root + "/a"), line(0, root + "/b")}));
    press('h');
    EXPECT_EQ(
        listed(),
        (std::vector<std::string>{human("9.0G", root), human("6.0G", root + "/x"), human("1.5M", root + "/m"),
                                  human("1000", root + "/a"), human("0", root + "/b")}));
    // Lines that arrive while sorted take their place.
    refresh();
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(
        listed(),
        (std::vector<std::string>{human("9.0G", root), human("6.0G", root + "/x"), human("1.5M", root + "/m"),
                                  human("1000", root + "/a"), human("0", root + "/b")}));
    press('s');
    press('h');
    EXPECT_EQ(listed(), walkOrder);  // back to the display as it was
}

// c adds the number of files below each line, C sorts by it, g adds a bar of
// each line's share of its parent's total; each key again takes it back. Bars
// pressed before the walk are drawn as the parents' lines arrive (after their
// sub-directories'), and lines that arrive sorted take their place.
TEST_F(Wcnt32, FileCountsBarsAndTheirOrder) {
    SmallTree t;
    const std::string& r = t.root;
    openDialog(r);
    auto press = [&](char c) { ASSERT_TRUE(pmInjectChar(dlg, KC_CHAR, static_cast<USHORT>(c), 0)); };
    press('g');  // before any line has arrived
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(),
              (std::vector<std::string>{
                  "      1005 [######### ] " + r + "/A",
                  "         0 [          ] " + r + "/b",
                  "        22 [          ] " + r + "/c",
                  "         0 [          ] " + r + "/Zed",
                  "      1136 [##########] " + r,
              }));
    press('c');
    press('C');
    const std::vector<std::string> byFiles = {
        "      1136        7 [##########] " + r,          "      1005        2 [######### ] " + r + "/A",
        "        22        2 [          ] " + r + "/c",   "         0        0 [          ] " + r + "/b",
        "         0        0 [          ] " + r + "/Zed",
    };
    EXPECT_EQ(listed(), byFiles);
    refresh();  // the lines arrive sorted, their bars drawn when the parent comes
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(), byFiles);
    press('s');  // by size instead of by files
    EXPECT_EQ(listed()[1], "      1005        2 [######### ] " + r + "/A");
    EXPECT_EQ(listed()[2], "        22        2 [          ] " + r + "/c");
    press('s');
    press('g');
    press('c');
    EXPECT_EQ(listed(), t.lines(2, r));  // back to the display as it was
    // Two levels: each bar is a share of its own parent's total.
    setDepth(3);
    press('g');
    refresh();
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed()[0], "         5 [          ] " + r + "/A/sub");
    EXPECT_EQ(listed()[1], "      1005 [######### ] " + r + "/A");
}

// While a walk runs the title says what it has read so far: the directories
// entered before this one and the bytes of their files (each directory of the
// wide tree holds one byte).
TEST_F(Wcnt32, ProgressTitlesSayWhatTheWalkHasRead) {
    WideTree t(300);
    // The dialog stops for a while at every tenth line, so the worker waits for
    // room and its titles (one at most every 16 ms) spread over the walk.
    int linesSeen = 0;
    got.hook = [&](HWND, USHORT cmd, const char*) {
        if (cmd == CMD_ADDLINE && ++linesSeen % 10 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    auto counts = [](int dirs, int bytes) {
        return " (" + std::to_string(dirs) + (dirs == 1 ? " directory, " : " directories, ") +
            std::to_string(bytes) + (bytes == 1 ? " byte)" : " bytes)");
    };
    int progress = 0;
    for (const std::string& title : got.shownTitles) {
        if (title == finalTitle() || title == WAITING) continue;
        ++progress;
        if (title.rfind(t.root + " (", 0) == 0) {
            EXPECT_EQ(title, t.root + counts(0, 0));
            continue;
        }
        int i = -1;
        ASSERT_EQ(sscanf(title.c_str() + t.root.size(), "/d%d", &i), 1) << title;
        char name[16];
        snprintf(name, sizeof name, "/d%03d", i);
        EXPECT_EQ(title, t.root + name + counts(i + 1, i));
    }
    EXPECT_GE(progress, 5);
    EXPECT_EQ(got.shownTitles.back(), finalTitle());
}

// With h on, the bytes read so far show in K, M, G as the sizes do (here each
// directory holds 1536 bytes).
TEST_F(Wcnt32, ProgressTitlesShowHumanUnitsWithH) {
    TempDir tmp;
    std::string root = tmp / "kilo";
    for (int i = 0; i < 300; ++i) {
        char name[16];
        snprintf(name, sizeof name, "/d%03d/f", i);
        testsupport::writeFile(root + name, std::string(1536, 'k'));
    }
    int linesSeen = 0;
    got.hook = [&](HWND, USHORT cmd, const char*) {
        if (cmd == CMD_ADDLINE && ++linesSeen % 10 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    openDialog(root);
    ASSERT_TRUE(pmInjectChar(dlg, KC_CHAR, 'h', 0));
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    int checked = 0;
    for (const std::string& title : got.shownTitles) {
        int i = -1;
        if (sscanf(title.c_str() + root.size(), "/d%d", &i) != 1 || i < 1) continue;
        char want[64];  // i directories of 1.5K each read before this one (all below 1024K)
        snprintf(want, sizeof want, "/d%03d (%d directories, %.1fK)", i, i + 1, 1.5 * i);
        EXPECT_EQ(title, root + want);
        ++checked;
    }
    EXPECT_GE(checked, 3);
}

TEST_F(Wcnt32, HelpKeyShowsTheKeys) {
    SmallTree t;
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    for (USHORT vk : {USHORT(0), VK_F1}) {
        testing::internal::CaptureStderr();
        ASSERT_TRUE(pmInjectChar(dlg, vk ? KC_VIRTUALKEY : KC_CHAR, vk ? 0 : '?', vk));
        std::string box = testing::internal::GetCapturedStderr();  // no terminal: the box's text
        EXPECT_EQ(box.rfind(std::string(TITLE_PREFIX) + "Enter ", 0), 0u) << box;
        for (const char* k :
             {"Backspace", "Up, Down", "\ns ", "\nh ", "\nc ", "\nC ", "\ng ", "Ctrl+L", "Esc, q", "?, F1"})
            EXPECT_NE(box.find(k), std::string::npos) << k;
    }
    EXPECT_EQ(listed(), t.lines(2, t.root));
}

TEST_F(Wcnt32, ClosingDuringAWalkLosesNothingPosted) {
    WideTree t(300);
    openDialog(t.root);
    // Let the worker fill the queue and wait for room, then close the dialog.
    for (int i = 0; i < 10000 && pmQueryMsgCount(hmq) < 50; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(pmQueryMsgCount(hmq), 50u);
    ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, VK_ESC));
    EXPECT_EQ(WinProcessDlg(dlg), DID_CANCEL);
    WinDestroyWindow(dlg);  // the queued texts are handed to the procedure and freed
    dlg = 0;
    EXPECT_EQ(pmQueryMsgCount(hmq), 0u);
    stopWorker();  // the worker, whose posts now fail, is stopped and waited for
    EXPECT_EQ(tid.load(), 0u);
}

}  // namespace
