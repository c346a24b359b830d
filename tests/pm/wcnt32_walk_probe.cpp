// wcnt32_walk_probe DIR DEPTH: wcnt32's worker walk (ftw) of DIR to display depth
// DEPTH on a thread of its own, posting to a dialog that collects every post, as
// the program's dialog receives them. Prints them in the order they arrived, one
// a line, "line TEXT" (then "files N", the number of files the line counts)
// and "title TEXT", then "total N", ftw's result. With WCNT32_PROBE_STALL=MS
// in the environment the dialog stalls for MS milliseconds each time it finds
// its queue full, as a dialog busy drawing would; with WCNT32_PROBE_HOLD=MS it
// takes no message for its first MS milliseconds (the worker meanwhile fills
// the queue and waits for room).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "wcnt32.h"

namespace {

std::vector<std::string> posts;

MRESULT collectProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND && (SHORT1FROMMP(mp1) == CMD_ADDLINE || SHORT1FROMMP(mp1) == CMD_SETTITLE)) {
        auto* text = static_cast<char*>(PVOIDFROMMP(mp2));
        posts.push_back((SHORT1FROMMP(mp1) == CMD_ADDLINE ? "line " : "title ") + std::string(text ? text : ""));
        if (text && SHORT1FROMMP(mp1) == CMD_ADDLINE)
            posts.push_back("files " + std::to_string(postedCounts(text).files));
        free(text);
        return 0;
    }
    if (msg == WM_INITDLG) return 0;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        fprintf(stderr, "usage: wcnt32_walk_probe DIR DEPTH\n");
        return 2;
    }
    HAB hab = WinInitialize(PMINIT_NOTERMINAL);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 50) : 0;
    HWND dlg = hmq ? WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, collectProc, NULLHANDLE, ID_DUDIALOG, nullptr) : 0;
    if (!dlg) {
        fprintf(stderr, "wcnt32_walk_probe: the window layer did not start\n");
        return 1;
    }
    hAnchorBlock = hab;
    hWnd = dlg;
    int64_t total = -1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        total = ftw(strdup(argv[1]), atol(argv[2]));
        done = true;
        WinPostMsg(dlg, WM_NULL, MPVOID, MPVOID);  // wakes the loop below
    });
    const char* stall = getenv("WCNT32_PROBE_STALL");
    long stallMs = stall ? atol(stall) : 0;
    const char* hold = getenv("WCNT32_PROBE_HOLD");
    if (hold && atol(hold) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(atol(hold)));
    while (!done.load() || pmQueryMsgCount(hmq) != 0) {
        if (stallMs > 0 && pmQueryMsgCount(hmq) >= pmQueryMsgCapacity(hmq))
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        QMSG m;
        if (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &m);
        else
            pmWaitMsg(hab, 20);
    }
    worker.join();
    for (const std::string& p : posts) printf("%s\n", p.c_str());
    printf("total %lld\n", static_cast<long long>(total));
    WinDestroyWindow(dlg);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return fflush(stdout) == 0 ? 0 : 1;
}
