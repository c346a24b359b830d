// Message boxes: shown in the terminal by the thread that owns it, written to
// standard error by any other thread (or without a terminal).
#include "core.h"

#include <algorithm>
#include <cstdio>

namespace pmwin {

namespace {

void writeToStderr(const char* caption, const char* text) {
    std::string line;
    if (caption && *caption) {
        line = caption;
        // A caption ending in a blank is joined to the text as it stands; otherwise "Error" and
        // "disk full" become "Error: disk full".
        if (line.back() != ' ') line += ": ";
    }
    line += text ? text : "";
    line += '\n';
    fputs(line.c_str(), stderr);
    fflush(stderr);
}

}  // namespace

void boxKey(MsgBox* b, USHORT fs, USHORT ch, USHORT vk) {
    if (fs & KC_KEYUP) return;
    if (vk == VK_NEWLINE || vk == VK_ENTER || vk == VK_SPACE || vk == VK_ESC ||
        ((fs & KC_CHAR) && (ch == 'o' || ch == 'O')))
        b->done = true;
    else if ((fs & KC_CTRL) && (ch == 'c' || ch == 'C'))
        b->done = true;
}

void boxMouse(MsgBox* b, int col, int row, ULONG event) {
    if (event == PMM_CLICK && b->ok.contains(col, row)) b->done = true;
}

}  // namespace pmwin

using namespace pmwin;

// Blocks until the box is closed, but queued messages are still handled meanwhile, so window
// procedures of this thread can run before it returns.
ULONG WinMessageBox(HWND, HWND, PCSZ pszText, PCSZ pszCaption, ULONG, ULONG) {
    State& s = state();
    if (!onTerminalThread()) {
        writeToStderr(pszCaption, pszText);
        return MBID_OK;
    }
    MsgBox box;
    box.caption = pszCaption ? pszCaption : "";
    box.text = pszText ? pszText : "";
    // The list holds a pointer to this local box, so it must be erased before returning. The
    // newest box is last and receives the input.
    thisThread().boxes.push_back(&box);
    layoutBox(&box, s.screenCols, s.screenRows);
    s.dirty = true;
    drawIfDue(true);
    runUntil(thisThread().queue, [&box] { return box.done; });
    std::erase(thisThread().boxes, &box);
    // A forced draw removes the closed box from the screen without waiting for the frame interval.
    s.dirty = true;
    drawIfDue(true);
    return MBID_OK;
}
