// A small program on the window layer for its terminal tests: a message box,
// then a dialog with a list box; what happened goes to the file named by argv[1].
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "pmwin.h"

namespace {

// Positions and sizes are dialog units, not character cells. The frame has to be the first entry,
// and ids 10 and 11 are the ones probeProc uses for the list box and the button.
const DLGTITEM items[] = {
    {WC_FRAME, 700, "Probe dialog", 49, 59, 366, 190, WS_VISIBLE | FS_DLGBORDER,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON, nullptr},
    {WC_LISTBOX, 10, "", 7, 7, 348, 164, WS_VISIBLE | LS_HORZSCROLL, 0, nullptr},
    {WC_BUTTON, 11, "~Post", 7, 172, 84, 14, WS_VISIBLE | WS_TABSTOP, 0, nullptr},
};
// The trailing 3 is the number of entries in items and has to follow any change to that table.
const DLGTEMPLATE probe = {850, 0, items, 3};
const RESOURCE resources[] = {{RT_DIALOG, 700, &probe}, {0, 0, nullptr}};
const PMRESOURCES registered(resources);

FILE* out = nullptr;

MRESULT probeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 11) {
        // Lines posted from another thread while a message box is up still arrive.
        std::thread([hwnd] {
            for (int i = 0; i < 5; ++i) {
                std::string t = "posted ";
                t += std::to_string(i);
                // t ends with the iteration, so the message carries a heap copy, which the WM_USER
                // branch frees.
                WinPostMsg(hwnd, WM_USER, MPVOID, MPFROMP(strdup(t.c_str())));
            }
        }).join();
        // The join above means all five posts are queued before this box opens. They can reach the
        // list box behind it only if the box's own loop dispatches them, which re-enters probeProc
        // while this call is still waiting.
        ULONG r = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Lines arrive behind me", "Inner box", 0, MB_OK);
        fprintf(out, "inner=%lu\n", static_cast<unsigned long>(r));
        return 0;
    }
    if (msg == WM_USER) {
        auto* text = static_cast<char*>(PVOIDFROMMP(mp2));
        WinSendDlgItemMsg(hwnd, 10, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(text));
        free(text);
        return 0;
    }
    // There is no return here: the command is logged and still goes on to WinDefDlgProc, which
    // carries it out.
    if (msg == WM_SYSCOMMAND) fprintf(out, "syscommand=%x\n", SHORT1FROMMP(mp1));
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || !(out = fopen(argv[1], "w"))) return 2;
    // Line buffering puts each finished line in the file at once, so a test can read "box=1" while
    // the dialog is still open.
    setvbuf(out, nullptr, _IOLBF, 0);
    HAB hab = WinInitialize(0);
    if (!hab) {
        fprintf(out, "no terminal\n");
        return 1;
    }
    HMQ hmq = WinCreateMsgQueue(hab, 50);
    ULONG r = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Probe text", "Probe caption", 0, MB_OK | MB_ERROR);
    fprintf(out, "box=%lu\n", static_cast<unsigned long>(r));
    r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, probeProc, NULLHANDLE, 700, nullptr);
    fprintf(out, "dialog=%lu draws=%lu\n", static_cast<unsigned long>(r),
            static_cast<unsigned long>(pmQueryDrawCount()));
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
