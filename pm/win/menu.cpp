// The system menu of a dialog frame: opening it, its keys and its mouse.
#include "core.h"

#include <cctype>

namespace pmwin {

void openMenu(Window* d) {
    d->menuOpen = true;
    d->menuSel = 0;
    invalidate();
}

void menuKey(Window* d, USHORT fs, USHORT ch, USHORT vk) {
    // The position in this table is also the index into sysMenuCommands, so both must keep the
    // same order.
    static const char keys[4] = {'r', 'n', 'x', 'c'};
    int choose = -1;
    // Adding 3 modulo 4 steps up without going negative: from 0 the selection wraps to 3.
    if (vk == VK_UP)
        d->menuSel = (d->menuSel + 3) % 4;
    else if (vk == VK_DOWN)
        d->menuSel = (d->menuSel + 1) % 4;
    else if (vk == VK_NEWLINE || vk == VK_ENTER || vk == VK_SPACE)
        choose = d->menuSel;
    else if (vk == VK_ESC || vk == VK_TAB)
        d->menuOpen = false;
    else if ((fs & KC_CTRL) && (ch == 'c' || ch == 'C'))
        choose = 3;
    else if ((fs & KC_CHAR) && ch < 128)
        for (int i = 0; i < 4; ++i)
            if (std::tolower(ch) == keys[i]) choose = i;
    invalidate();
    if (choose >= 0) {
        // The menu is closed before sending, and d is not used afterwards, since the procedure may
        // destroy the dialog.
        d->menuOpen = false;
        WinSendMsg(d->hwnd, WM_SYSCOMMAND, MPFROMSHORT(sysMenuCommands[choose]), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    }
}

void menuMouse(Window* d, int col, int row, ULONG event) {
    Rect m = sysMenuRect(d);
    d->menuOpen = false;
    invalidate();
    if (event == PMM_CLICK && m.contains(col, row)) {
        // The first row of the rectangle is not an item: with m.row at 1, a click on row 3 gives
        // 1, the minimize command.
        int i = row - m.row - 1;
        if (i >= 0 && i < 4)
            WinSendMsg(d->hwnd, WM_SYSCOMMAND, MPFROMSHORT(sysMenuCommands[i]), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    }
}

}  // namespace pmwin
