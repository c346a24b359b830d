// Dialogs: loading one from its template, dismissing it, the frame's states
// and the default dialog procedure (keys, system commands, closing).
#include "core.h"

#include <cctype>

namespace pmwin {

void setFrameState(Window* d, ULONG st) {
    State& s = state();
    // The state to go back to is stored only on entering the minimized state. Without the second
    // test, minimizing twice would store PMFS_MINIMIZED itself, and SC_RESTORE would leave the
    // frame minimized.
    if (st == PMFS_MINIMIZED && d->frameState != PMFS_MINIMIZED) d->restoreState = d->frameState;
    d->frameState = st;
    d->menuOpen = false;
    // Layout comes before invalidate(), which may draw at once and would otherwise show the old
    // cells.
    layoutDialog(d, s.screenCols, s.screenRows);
    invalidate();
}

}  // namespace pmwin

using namespace pmwin;

// The template and its item classes are checked before the first window is made, so a rejected
// template leaves no window behind.
HWND WinLoadDlg(HWND, HWND, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
    State& s = state();
    Queue* q = thisThread().queue;
    if (!q || hmod != NULLHANDLE) return NULLHANDLE;
    auto* t = static_cast<const DLGTEMPLATE*>(pmFindResource(RT_DIALOG, idDlg));
    if (!t || !t->items || t->count < 1 || t->items[0].windowClass != WC_FRAME || t->items[0].cx <= 0 ||
        t->items[0].cy <= 0)
        return NULLHANDLE;
    for (ULONG i = 1; i < t->count; ++i)
        if (!knownClass(t->items[i].windowClass)) return NULLHANDLE;
    Window* d = makeWindow(t->items[0], nullptr, q);
    d->proc = pfnDlgProc;
    thisThread().dialogs.push_back(d);
    for (ULONG i = 1; i < t->count; ++i) makeWindow(t->items[i], d, q);
    // focusItem counts the frame as item 0 while children starts at item 1, so a focusItem of 3
    // selects children[2].
    if (t->focusItem > 0 && t->focusItem < t->count) d->focus = d->children[t->focusItem - 1];
    layoutDialog(d, s.screenCols, s.screenRows);
    HWND first = 0;
    for (Window* c : d->children)
        if ((c->style & WS_TABSTOP) && canFocus(c)) {
            first = c->hwnd;
            break;
        }
    HWND hwnd = d->hwnd;
    // The procedure may destroy the dialog while it handles WM_INITDLG, so only the handle is kept
    // across the call and the pointer is looked up again.
    MRESULT r = callProc(d, WM_INITDLG, MPFROMLONG(static_cast<LONG>(first)), pCreateParams);
    d = ownWindow(hwnd);
    if (!d) return NULLHANDLE;
    // A zero result with no focus set by the template or the procedure gives the focus to the
    // first usable tab stop.
    if (!r && !d->focus && first) d->focus = ownWindow(first);
    return hwnd;
}

// Only records the result and sets a flag; the loop in WinProcessDlg tests that flag and returns.
// The window stays alive, and a dismissal during WM_INITDLG makes the later loop end at once.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    Window* d = ownWindow(hwndDlg);
    if (!d || d->kind != Kind::Frame) return FALSE;
    d->dismissed = true;
    d->result = usResult;
    d->menuOpen = false;
    return TRUE;
}

MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    (void)mp2;
    Window* d = ownWindow(hwndDlg);
    if (!d) return 0;
    switch (msg) {
    case WM_COMMAND: WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1)); return 0;
    case WM_CLOSE:
        // Closing is sent as a command instead of dismissing directly, so the dialog's own
        // procedure sees DID_CANCEL and can act on it first.
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return 0;
    case WM_SYSCOMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case SC_CLOSE: WinSendMsg(hwndDlg, WM_CLOSE, MPVOID, MPVOID); break;
        case SC_MINIMIZE: setFrameState(d, PMFS_MINIMIZED); break;
        case SC_MAXIMIZE: setFrameState(d, PMFS_MAXIMIZED); break;
        case SC_RESTORE:
            setFrameState(d, d->frameState == PMFS_MINIMIZED ? d->restoreState : PMFS_RESTORED);
            break;
        case SC_SYSMENU: openMenu(d); break;
        }
        return 0;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1), ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
        if (fs & KC_KEYUP) return 0;
        if ((fs & KC_CTRL) && (ch == 'c' || ch == 'C')) {
            WinSendMsg(hwndDlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
            return 0;
        }
        switch (vk) {
        case VK_ESC:
            WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return 0;
        case VK_TAB: tabFocus(d, false); return 0;
        case VK_BACKTAB: tabFocus(d, true); return 0;
        case VK_NEWLINE:
        case VK_ENTER:
            // Only the first default button that can take the focus is pressed; with none, Enter
            // does nothing.
            for (Window* c : d->children)
                if (c->kind == Kind::Button && (c->style & BS_DEFAULT) && canFocus(c)) {
                    pressButton(c);
                    break;
                }
            return 0;
        case VK_UP:
        case VK_DOWN:
        case VK_PAGEUP:
        case VK_PAGEDOWN:
        case VK_HOME:
        case VK_END:
        case VK_LEFT:
        case VK_RIGHT:
            // deliverKey offers plain keys to the focused control first, so this is the fallback.
            // Alt and Ctrl are masked out, so the list box sees the bare navigation key.
            if (Window* lb = firstChild(d, Kind::ListBox)) controlKey(lb, fs & ~(KC_ALT | KC_CTRL), ch, vk);
            return 0;
        }
        // The ch < 128 test also keeps the argument of isalnum within its valid range.
        if ((fs & KC_CHAR) && !(fs & KC_CTRL) && ch < 128 && std::isalnum(ch)) mnemonic(d, static_cast<char>(ch));
        return 0;
    }
    }
    return 0;
}
