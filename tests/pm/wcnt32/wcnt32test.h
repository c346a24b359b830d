// The fixture of wcnt32's tests without a terminal (the sources of this
// folder, one program): fixture trees of known sizes, the collecting and the
// watched dialog procedures, the gate that holds a worker at a pause point, and
// Wcnt32, which runs ftw or the real dialog through the window layer's
// message core.
#pragma once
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
#include "pmsession.h"
#include "smalltree.h"
#include "testsupport.h"
#include "wcnt32.h"

namespace wcnt32test {

namespace fs = std::filesystem;
using testsupport::TempDir;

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
inline std::string separatorOf(const std::string& start) {
    size_t at = start.find_last_of("\\/");
    return at == std::string::npos ? "\\" : start.substr(at, 1);
}

inline std::string line(long long total, const std::string& path) {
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
inline Received* received = nullptr;

// Collects the worker's posts (for ftw run on its own).
inline MRESULT collectProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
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
inline MRESULT watchProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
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
inline PauseGate gate;

inline void holdAtPause(const char* point) {
    if (std::strcmp(point, "flag-cleared") != 0) return;
    std::unique_lock<std::mutex> g(gate.lock);
    if (gate.calls++ != 0) return;
    gate.held = true;
    gate.changed.notify_all();
    gate.changed.wait(g, [] { return gate.released; });
}

// The next worker started stops at "flag-cleared" (tid still set) until
// releaseWorker().
inline void holdNextWorker() {
    std::lock_guard<std::mutex> g(gate.lock);
    gate.held = gate.released = false;
    gate.calls = 0;
    host::setPauseHook(holdAtPause);
}

inline void releaseWorker() {
    std::lock_guard<std::mutex> g(gate.lock);
    gate.released = true;
    gate.changed.notify_all();
}

class Wcnt32 : public ::testing::Test, protected testsupport::PmSession {
protected:
    void SetUp() override {
        openSession();
        if (HasFatalFailure()) return;
        received = &got;
        setDieFlag(0);
    }
    void TearDown() override {
        releaseWorker();  // a worker held at a pause point goes on
        stopWorker();
        host::setPauseHook(nullptr);
        if (dlg) WinDestroyWindow(dlg);
        closeSession();
        received = nullptr;
        hWnd = NULLHANDLE;
        scanDir = nullptr;
        EXPECT_EQ(tid.load(), 0u);
        EXPECT_EQ(getDieFlag(), 0u);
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

    HWND dlg = 0;
    Received got;
    std::string kept;
};

// Sparse files of `size` bytes each: x/one, x/two and three below root.
inline void makeSparseFiles(const std::string& root, long long size) {
    for (const char* name : {"/x/one", "/x/two", "/three"}) {
        ASSERT_TRUE(testsupport::writeFile(root + name, ""));
        ASSERT_EQ(truncate((root + name).c_str(), size), 0);
    }
}

}  // namespace wcnt32test
