// The wcnt32 worker over the hostile tree (tests/support/hostiletree.h), run
// without a terminal: every directory's total is compared with the
// independent walk's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hostiletree.h"
#include "pmsession.h"
#include "testsupport.h"
#include "wcnt32.h"

using namespace testsupport;

namespace {

// wcnt32's worker, run on the tree without a terminal: its posts are collected
// by a dialog of the window layer.
std::vector<std::string>* postedLines = nullptr;

MRESULT collectLines(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND && (SHORT1FROMMP(mp1) == CMD_ADDLINE || SHORT1FROMMP(mp1) == CMD_SETTITLE)) {
        auto* text = static_cast<char*>(PVOIDFROMMP(mp2));
        if (SHORT1FROMMP(mp1) == CMD_ADDLINE && postedLines) postedLines->emplace_back(text);
        std::free(text);
        return 0;
    }
    if (msg == WM_INITDLG) return 0;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The worker sums every file below each directory (names with a colon too, as
// its "*.*" search lists them) and posts one line per directory down to the
// display depth, after the lines of its sub-directories.
TEST_F(HostileTree, DiskUsageWorkerTotalsEveryDirectory) {
    Expected want = expect(tree, "C:\\tree");
    Watch watch;
    watchOutside(watch);
    PmSession pm;
    ASSERT_NO_FATAL_FAILURE(pm.openSession());
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, collectLines, NULLHANDLE, ID_DUDIALOG, nullptr);
    ASSERT_TRUE(dlg);
    hWnd = dlg;
    setDieFlag(0);
    std::vector<std::string> lines;
    postedLines = &lines;
    int64_t total = -1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        total = ftw(strdup(tree.c_str()), 2);
        WinPostMsg(dlg, WM_NULL, MPVOID, MPVOID);
        done = true;
    });
    auto finished = [&] { return done && pmQueryMsgCount(pm.hmq) == 0; };
    for (int seconds = 300; !pm.pumpUntil(finished, seconds); seconds = 60) {
        setDieFlag(1);  // a hang: stop the worker and fail
        ADD_FAILURE() << "the worker did not finish";
    }
    worker.join();
    postedLines = nullptr;
    WinDestroyWindow(dlg);
    pm.closeSession();
    hWnd = NULLHANDLE;

    std::vector<std::string> expected;
    long long all = 0;
    for (const Expected::DirTotal& d : want.dirTotals) {
        if (d.level == 1) all = d.bytes;
        if (d.level > 2) continue;
        char number[32];
        std::snprintf(number, sizeof number, "%10lld ", d.bytes);
        // The worker joins names with the separator of the start as typed: "/" here.
        std::string below = d.os2.substr(std::strlen("C:\\tree"));
        std::replace(below.begin(), below.end(), '\\', '/');
        expected.push_back(number + tree + below);
    }
    EXPECT_EQ(total, all);
    EXPECT_GT(all, 5LL << 30);
    EXPECT_EQ(lines, expected);
    expectOutsideUntouched(watch);
}
}  // namespace
