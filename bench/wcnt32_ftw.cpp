// wcnt32_ftw [-t] [-p] DIR [DEPTH]
// Benchmark driver for wcnt32's worker: runs the program's own dialog procedure
// (duDlgProc, its worker thread and ftw) on DIR with display depth DEPTH
// (default 2) until the walk's final title arrives, then prints on standard error
// the posts the dialog received: "lines=N titles=M draws=D".
//   -t  with the terminal: the dialog is drawn as wcnt32 draws it (at most about
//       30 times a second); without -t the window layer runs without a terminal;
//   -p  prints the list box's lines on standard output at the end.
// DIR is handed over as typed, as wcnt32 takes its argument (a host path such as
// /usr works: drive C is the host root unless DRIVES says otherwise).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wcnt32.h"

namespace {

LONG wanted = 2;
unsigned long lines = 0, titles = 0;
bool printLines = false;

MRESULT benchProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        MRESULT r = duDlgProc(hwnd, msg, mp1, mp2);  // starts the first walk at depth 2
        if (wanted != 2) {
            WinSendDlgItemMsg(hwnd, ID_DEPTH, SPBM_SETCURRENTVALUE, MPFROMLONG(wanted), MPVOID);
            WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_REFRESH), MPVOID);
        }
        return r;
    }
    if (msg == WM_COMMAND && SHORT2FROMMP(mp1) == usWalk) {
        USHORT cmd = SHORT1FROMMP(mp1);
        if (cmd == CMD_ADDLINE) ++lines;
        if (cmd == CMD_SETTITLE) {
            ++titles;
            auto* text = static_cast<const char*>(PVOIDFROMMP(mp2));
            size_t n = strlen(TITLE_PREFIX);
            bool final = text && strncmp(text, TITLE_PREFIX, n) == 0 && strcmp(text + n, scanDir) == 0;
            MRESULT r = duDlgProc(hwnd, msg, mp1, mp2);
            if (final) {
                if (printLines) {
                    LONG count = LONGFROMMR(WinSendDlgItemMsg(hwnd, ID_DULIST, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
                    std::vector<char> buf(65536);
                    for (LONG i = 0; i < count; ++i) {
                        WinSendDlgItemMsg(
                            hwnd, ID_DULIST, LM_QUERYITEMTEXT,
                            MPFROM2SHORT(static_cast<USHORT>(i), static_cast<USHORT>(buf.size() - 1)),
                            MPFROMP(buf.data()));
                        puts(buf.data());
                    }
                }
                WinDismissDlg(hwnd, DID_OK);
            }
            return r;
        }
    }
    return duDlgProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main(int argc, char* argv[]) {
    bool terminal = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-t") == 0)
            terminal = true;
        else if (strcmp(argv[i], "-p") == 0)
            printLines = true;
        else
            args.push_back(argv[i]);
    }
    if (args.empty() || args.size() > 2) {
        fprintf(stderr, "usage: wcnt32_ftw [-t] [-p] DIR [DEPTH]\n");
        return 2;
    }
    scanDir = args[0];
    if (args.size() == 2) wanted = atoi(args[1]);
    HAB hab = WinInitialize(terminal ? 0 : PMINIT_NOTERMINAL);
    if (!hab) {
        fprintf(stderr, "wcnt32_ftw: %s\n", terminal ? "no terminal" : "the window layer did not start");
        return 1;
    }
    hAnchorBlock = hab;
    HMQ hmq = WinCreateMsgQueue(hab, 50);
    ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, benchProc, NULLHANDLE, ID_DUDIALOG, nullptr);
    stopWorker();
    ULONG draws = pmQueryDrawCount();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    fflush(stdout);
    fprintf(stderr, "lines=%lu titles=%lu draws=%lu\n", lines, titles, static_cast<unsigned long>(draws));
    return r == DID_OK ? 0 : 1;
}
