// Hooks for the tests and benchmarks: keys and mouse events without a terminal,
// the screen size, where a window was laid out, the frame state, draws so far.
#include "core.h"

using namespace pmwin;

BOOL pmInjectChar(HWND hwndDlg, USHORT fs, USHORT ch, USHORT vk) {
    Window* d = ownWindow(hwndDlg);
    if (!d || d->kind != Kind::Frame) return FALSE;
    deliverKey(d, fs, ch, vk);
    return TRUE;
}

BOOL pmInjectMouse(HWND hwndDlg, LONG col, LONG row, ULONG event) {
    Window* d = ownWindow(hwndDlg);
    if (!d || d->kind != Kind::Frame) return FALSE;
    deliverMouse(d, col, row, event);
    return TRUE;
}

BOOL pmSetScreenSize(LONG cols, LONG rows) {
    State& s = state();
    if (cols < 1 || rows < 1 || onTerminalThread()) return FALSE;
    s.screenCols = cols;
    s.screenRows = rows;
    relayoutAll();
    return TRUE;
}

BOOL pmQueryCellRect(HWND hwnd, PMCELLRECT* prc) {
    Window* w = ownWindow(hwnd);
    if (!w || !prc || w->cell.empty()) return FALSE;
    *prc = {w->cell.col, w->cell.row, w->cell.cols, w->cell.rows};
    return TRUE;
}

ULONG pmQueryFrameState(HWND hwndDlg) {
    Window* d = ownWindow(hwndDlg);
    return d ? d->frameState : PMFS_MAXIMIZED;
}

ULONG pmQueryDrawCount() { return state().drawCount; }
