// Input routing: a key or a mouse event goes to the top message box, the open
// system menu, the frame's buttons, the focused control or the dialog.
#include "core.h"

namespace pmwin {

// The order of the tests is the priority: message box, open menu, Alt+Space, Enter on a minimized
// frame, focused control, dialog procedure. The box comes before the null and key-up tests because
// it needs no dialog and ignores key-ups itself.
void deliverKey(Window* d, USHORT fs, USHORT ch, USHORT vk) {
    if (!thisThread().boxes.empty()) {
        boxKey(thisThread().boxes.back(), fs, ch, vk);
        invalidate();
        return;
    }
    if (!d || (fs & KC_KEYUP)) return;
    if (d->menuOpen) {
        menuKey(d, fs, ch, vk);
        return;
    }
    if ((fs & KC_ALT) && vk == VK_SPACE) {
        openMenu(d);
        return;
    }
    if (d->frameState == PMFS_MINIMIZED && (vk == VK_NEWLINE || vk == VK_ENTER)) {
        WinSendMsg(d->hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return;
    }
    // Keys with Alt or Ctrl skip the focused control and go straight to the dialog procedure, as
    // do keys the control declines.
    if (d->frameState != PMFS_MINIMIZED && d->focus && !(fs & (KC_ALT | KC_CTRL)) &&
        controlKey(d->focus, fs, ch, vk))
        return;
    // Packs repeat count 1 and scan code 0 beside the flags; the character is the low word of mp2
    // and the virtual key the high word, as WinDefDlgProc unpacks them.
    WinSendMsg(d->hwnd, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ch, vk));
}

void deliverMouse(Window* d, int col, int row, ULONG event) {
    if (!thisThread().boxes.empty()) {
        boxMouse(thisThread().boxes.back(), col, row, event);
        invalidate();
        return;
    }
    if (!d) return;
    if (d->menuOpen) {
        menuMouse(d, col, row, event);
        return;
    }
    if (event == PMM_CLICK) {
        // Tested before the minimized case, because a minimized frame keeps its menu button and a
        // click elsewhere on its row restores it.
        if (sysMenuButton(d).contains(col, row)) {
            openMenu(d);
            return;
        }
        if (d->frameState == PMFS_MINIMIZED) {
            if (d->cell.contains(col, row))
                WinSendMsg(d->hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
            return;
        }
        if (minButton(d).contains(col, row)) {
            WinSendMsg(d->hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
            return;
        }
        if (maxButton(d).contains(col, row)) {
            USHORT cmd = d->frameState == PMFS_MAXIMIZED ? SC_RESTORE : SC_MAXIMIZE;
            WinSendMsg(d->hwnd, WM_SYSCOMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
            return;
        }
    }
    if (d->frameState == PMFS_MINIMIZED) return;
    // A child that declines the event does not end the search, so a wheel turn it leaves unused
    // can still reach the list box below.
    for (Window* c : d->children)
        if (!c->cell.empty() && c->cell.contains(col, row) && controlMouse(c, col, row, event)) return;
    // The wheel anywhere else in the dialog scrolls its list box.
    if ((event == PMM_WHEELUP || event == PMM_WHEELDOWN) && d->cell.contains(col, row))
        if (Window* lb = firstChild(d, Kind::ListBox)) scrollList(lb, event == PMM_WHEELUP ? -3 : 3, 0);
}

}  // namespace pmwin
