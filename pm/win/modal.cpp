// The modal loop: a shown dialog or message box runs the calling thread's queue
// and the terminal until it is dismissed.
//
// The modal loop waits in one place: poll() on the queue's eventfd and, with a
// terminal, on standard input and the resize signal's descriptor. Each pass reads
// every key first, then handles the messages that were queued when the pass
// began (so a flood of posts cannot starve the keyboard), then draws when a draw
// is due: at most about 30 draws a second, however many changes arrive.
#include "core.h"

#include <algorithm>
#include <cmath>

namespace pmwin {

namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(33);

}  // namespace

void drawIfDue(bool force) {
    State& s = state();
    if (!onTerminalThread() || !s.dirty) return;
    if (thisThread().shown.empty() && thisThread().boxes.empty()) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - s.lastDraw < kFrameInterval) return;
    s.term->draw();
    s.lastDraw = now;
    s.dirty = false;
    ++s.drawCount;
}

void relayoutAll() {
    State& s = state();
    for (Window* d : thisThread().dialogs) layoutDialog(d, s.screenCols, s.screenRows);
    for (MsgBox* b : thisThread().boxes) layoutBox(b, s.screenCols, s.screenRows);
}

void invalidate() {
    if (!onTerminalThread()) return;
    state().dirty = true;
    drawIfDue(false);
}

Window* activeDialog() { return thisThread().shown.empty() ? nullptr : thisThread().shown.back(); }

const std::vector<Window*>& shownDialogs() { return thisThread().shown; }

const std::vector<MsgBox*>& shownBoxes() { return thisThread().boxes; }

void runUntil(Queue* q, const std::function<bool()>& done) {
    State& s = state();
    const bool term = onTerminalThread();
    if (!q && !term) return;
    while (!done()) {
        if (term) {
            int cols, rows;
            if (s.term->takeResize(cols, rows)) {
                s.screenCols = cols;
                s.screenRows = rows;
                relayoutAll();
                s.dirty = true;
                drawIfDue(true);
            }
            s.term->readInput();
            if (done()) break;
        }
        if (q) {
            size_t n = pending(q);
            for (size_t i = 0; i < n && !done(); ++i) {
                QMSG m;
                if (!take(q, 0, 0, 0, true, m)) break;
                if (Window* w = ownWindow(m.hwnd)) callProc(w, m.msg, m.mp1, m.mp2);
            }
            if (done()) break;
        }
        drawIfDue(false);
        int timeout = -1;
        if (q && pending(q)) {
            timeout = 0;
        } else if (term && s.dirty && !(thisThread().shown.empty() && thisThread().boxes.empty())) {
            auto left = kFrameInterval - (std::chrono::steady_clock::now() - s.lastDraw);
            timeout = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        if (timeout != 0) waitForWork(q, term, timeout);
    }
}

}  // namespace pmwin

using namespace pmwin;

ULONG WinProcessDlg(HWND hwndDlg) {
    State& s = state();
    Window* d = ownWindow(hwndDlg);
    if (!d || d->kind != Kind::Frame) return DID_ERROR;
    d->shown = true;  // a dialog dismissed before (in WM_INITDLG) ends at once
    thisThread().shown.push_back(d);
    thisThread().modal.push_back(d);
    layoutDialog(d, s.screenCols, s.screenRows);
    if (onTerminalThread()) {
        s.dirty = true;
        drawIfDue(true);
    }
    runUntil(d->queue, [d] { return d->dismissed; });
    ULONG result = d->result;
    d->shown = false;
    d->menuOpen = false;
    ThreadState& t = thisThread();
    std::erase(t.shown, d);
    std::erase(t.modal, d);
    if (std::erase(t.destroyLater, d)) destroyTree(d);
    invalidate();
    return result;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    HWND hwnd = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!hwnd) return DID_ERROR;
    ULONG result = WinProcessDlg(hwnd);
    WinDestroyWindow(hwnd);
    return result;
}
