// The message core: anchor blocks, queues, posting and sending, windows and
// dialogs from templates, the default dialog procedure, the modal loop, message
// boxes and the window-list entry.
//
// The modal loop waits in one place: poll() on the queue's eventfd and, with a
// terminal, on standard input and the resize signal's descriptor. Each pass reads
// every key first, then handles the messages that were queued when the pass
// began (so a flood of posts cannot starve the keyboard), then draws when a draw
// is due: at most about 30 draws a second, however many changes arrive.
#include "core.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pmwin {

namespace {

// Each thread keeps its anchor, queue and dialog lists in thread-locals, while the handle tables
// and all queues sit in one State under one lock. A post appends to the target window's queue and
// wakes its owner; the owner takes the message out and callProc passes it on with the lock
// released, so a procedure may itself post or create windows. Keys and mouse events skip the
// queue: deliverKey and deliverMouse offer them to the top box, the menu, the frame and the
// controls in turn. Dismissing a dialog only sets a flag, which runUntil tests between steps.
// WinInitialize must come before WinCreateMsgQueue, and that before WinLoadDlg, as each checks
// what the earlier one set.
constexpr auto kFrameInterval = std::chrono::milliseconds(33);

thread_local HAB tlsHab = 0;
thread_local Queue* tlsQueue = nullptr;
// Dialogs in WinProcessDlg and message boxes of this thread, bottom first.
thread_local std::vector<Window*> tlsShown;
// These point at MsgBox records on the stack of WinMessageBox, so each must leave the list before
// that call returns.
thread_local std::vector<MsgBox*> tlsBoxes;
// Every dialog of this thread (shown or not), for the layout.
thread_local std::vector<Window*> tlsDialogs;

// A fresh handle (under State::lock).
LHANDLE newHandle(State& s) { return s.nextHandle++; }

// Uses the steady clock, so message times do not jump when the system time is changed.
ULONG msecsSinceStart(const State& s) {
    return static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - s.start)
                                  .count());
}

void wake(Queue* q) {  // under State::lock
    // Clearing armed here means a burst of posts writes to the eventfd once per sleep, not once
    // per post. The write must be 8 bytes wide, as eventfd requires.
    if (q->armed) {
        q->armed = false;
        uint64_t one = 1;
        ssize_t n = write(q->wakeFd, &one, sizeof one);
        (void)n;
    }
}

bool matches(const QMSG& m, HWND filter, ULONG first, ULONG last) {
    if (filter && m.hwnd != filter) return false;
    // A range of 0 to 0 means every message, and a filter of 0 every window. Otherwise both ends
    // count: 5 to 7 accepts 5, 6 and 7.
    if (first == 0 && last == 0) return true;
    return m.msg >= first && m.msg <= last;
}

// Takes (or copies) the first queued message that matches.
bool take(Queue* q, HWND filter, ULONG first, ULONG last, bool remove, QMSG& out) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Scans from the oldest message, so matching ones come out in the order they were posted;
    // those skipped keep their places.
    for (auto it = q->msgs.begin(); it != q->msgs.end(); ++it) {
        if (!matches(*it, filter, first, last)) continue;
        out = *it;
        if (remove) {
            q->msgs.erase(it);
            // The erase has just made room, so threads blocked in pmWaitRoom test the queue again.
            if (q->roomWaiters) q->room.notify_all();
        }
        return true;
    }
    return false;
}

size_t pending(Queue* q) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // The count can grow as soon as the lock is released, since other threads may post; they do
    // not take messages out.
    return q->msgs.size();
}

// Sleeps until a post, a key, a resize or the time-out (-1: none).
void waitForWork(Queue* q, bool withTerminal, int timeoutMs) {
    State& s = state();
    pollfd fds[3];
    int n = 0;
    if (q) {
        std::lock_guard<std::mutex> g(s.lock);
        // The test for an empty queue and the arming share one lock hold. A post therefore either
        // is seen here or finds armed set and writes to the eventfd, which ends the poll at once;
        // with two separate holds a post could fall between them and leave the owner asleep.
        if (!q->msgs.empty()) return;
        q->armed = true;
        fds[n++] = {q->wakeFd, POLLIN, 0};
    }
    if (withTerminal) {
        fds[n++] = {s.term->inputFd(), POLLIN, 0};
        fds[n++] = {s.term->signalFd(), POLLIN, 0};
    }
    // With nothing to wait on, poll with a time-out of -1 would never return.
    if (n == 0) return;
    // The result is not needed: callers test their own condition again, whether this ended by
    // work, time-out or signal.
    poll(fds, n, timeoutMs);
    if (q) {
        uint64_t v;
        // Resets the eventfd to zero so the next poll can sleep. The descriptor is non-blocking,
        // so the read returns at once when a key or the time-out ended the wait. A post that lands
        // before the disarm below is not lost, because the next call looks at msgs before it
        // sleeps.
        ssize_t r = read(q->wakeFd, &v, sizeof v);
        (void)r;
        std::lock_guard<std::mutex> g(s.lock);
        q->armed = false;
    }
}

void drawIfDue(bool force) {
    State& s = state();
    if (!onTerminalThread() || !s.dirty) return;
    // With nothing on show, dirty stays set and the next dialog or box picks it up.
    if (tlsShown.empty() && tlsBoxes.empty()) return;
    auto now = std::chrono::steady_clock::now();
    // A change that comes too early also leaves dirty set. For example, 10 ms after the last draw
    // this returns, and runUntil sleeps at most the remaining 23 ms before it draws.
    if (!force && now - s.lastDraw < kFrameInterval) return;
    s.term->draw();
    s.lastDraw = now;
    s.dirty = false;
    ++s.drawCount;
}

void relayoutAll() {
    State& s = state();
    for (Window* d : tlsDialogs) layoutDialog(d, s.screenCols, s.screenRows);
    for (MsgBox* b : tlsBoxes) layoutBox(b, s.screenCols, s.screenRows);
}

// WC_FRAME is left out on purpose: WinLoadDlg accepts a frame only as item 0 and refuses the whole
// template if a later item has any other class than these.
bool knownClass(ULONG c) {
    return c == WC_BUTTON || c == WC_STATIC || c == WC_LISTBOX || c == WC_SPINBUTTON;
}

Kind kindOf(ULONG c) {
    switch (c) {
    case WC_BUTTON: return Kind::Button;
    case WC_STATIC: return Kind::Static;
    case WC_LISTBOX: return Kind::ListBox;
    case WC_SPINBUTTON: return Kind::Spin;
    default: return Kind::Frame;
    }
}

Window* makeWindow(const DLGTITEM& item, Window* parent, Queue* q) {
    State& s = state();
    auto* w = new Window;
    w->kind = item.windowClass == WC_FRAME ? Kind::Frame : kindOf(item.windowClass);
    w->id = item.id;
    w->style = item.style;
    w->frameFlags = item.frameFlags;
    w->x = item.x;
    w->y = item.y;
    w->cx = item.cx;
    w->cy = item.cy;
    w->parent = parent;
    w->queue = q;
    w->owner = std::this_thread::get_id();
    if (item.presParams) {
        // The list ends at the entry whose id, rgb and text are all zero. If a colour is given
        // twice, the later entry wins.
        for (const PRESPARAM* p = item.presParams; p->id || p->rgb || p->text; ++p) {
            // The mask keeps the value within 24 bits, so 0xFF102030 becomes 0x102030 and no
            // colour can be mistaken for the -1 that means none.
            if (p->id == PP_FOREGROUNDCOLOR) w->fg = p->rgb & 0xFFFFFF;
            if (p->id == PP_BACKGROUNDCOLOR) w->bg = p->rgb & 0xFFFFFF;
        }
    }
    setText(w, item.text ? item.text : "");
    {
        std::lock_guard<std::mutex> g(s.lock);
        // The handle is published only after the fields are filled in, because another thread can
        // look the window up and post to it from this moment.
        w->hwnd = newHandle(s);
        s.windows[w->hwnd] = w;
    }
    if (parent) parent->children.push_back(w);
    return w;
}

// Puts each parent ahead of its children. destroyTree relies on this order when it walks the list
// backwards to free the records.
void collectTree(Window* w, std::vector<Window*>& out) {
    out.push_back(w);
    for (Window* c : w->children) collectTree(c, out);
}

// Destroys a window tree: no more posts, then the messages still queued for it
// go to their windows, then WM_DESTROY, then the records are freed.
void destroyTree(Window* w) {
    State& s = state();
    std::vector<Window*> tree;
    collectTree(w, tree);
    Queue* q = w->queue;
    {
        std::lock_guard<std::mutex> g(s.lock);
        // This must come before the drain below: once posts are refused, each pass removes one
        // message for the tree and none can be added, so the loop ends.
        for (Window* t : tree) t->accepting = false;
        // Threads waiting for room wake up, find their window no longer accepting and return
        // PMWR_GONE.
        if (q) q->room.notify_all();
    }
    if (q) {
        // Takes one message per pass and searches again from the front, since the procedure called
        // below runs without the lock and the queue may have changed. Messages for other windows
        // stay queued.
        for (;;) {
            QMSG m{};
            bool found = false;
            {
                std::lock_guard<std::mutex> g(s.lock);
                for (auto it = q->msgs.begin(); it != q->msgs.end(); ++it) {
                    if (std::find_if(tree.begin(), tree.end(),
                                     [&](Window* t) { return t->hwnd == it->hwnd; }) == tree.end())
                        continue;
                    m = *it;
                    q->msgs.erase(it);
                    if (q->roomWaiters) q->room.notify_all();
                    found = true;
                    break;
                }
            }
            if (!found) break;
            for (Window* t : tree)
                if (t->hwnd == m.hwnd) callProc(t, m.msg, m.mp1, m.mp2);
        }
    }
    // The handles are still in the table here, so a procedure can look up its own window and its
    // controls during WM_DESTROY. The frame is told before its children.
    for (Window* t : tree) callProc(t, WM_DESTROY, MPVOID, MPVOID);
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (Window* t : tree) s.windows.erase(t->hwnd);
        if (q) q->room.notify_all();
    }
    // Applies when a control is destroyed on its own: the parent must not keep a pointer to it
    // among its children or as its focus.
    if (w->parent) {
        auto& sib = w->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
        if (w->parent->focus == w) w->parent->focus = nullptr;
    }
    tlsShown.erase(std::remove(tlsShown.begin(), tlsShown.end(), w), tlsShown.end());
    tlsDialogs.erase(std::remove(tlsDialogs.begin(), tlsDialogs.end(), w), tlsDialogs.end());
    // Goes from last to first, so children are freed before their parents.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) delete *it;
    invalidate();
}

// Dialogs currently inside WinProcessDlg on this thread, and those whose
// destruction waits for their modal loop to end.
thread_local std::vector<Window*> tlsModal;
thread_local std::vector<Window*> tlsDestroyLater;

// A caption "Error" with text "No disk" gives "Error: No disk". A caption that already ends in a
// space is joined as it is, without the colon.
void writeToStderr(const char* caption, const char* text) {
    std::string line;
    if (caption && *caption) {
        line = caption;
        if (line.back() != ' ') line += ": ";
    }
    line += text ? text : "";
    line += '\n';
    fputs(line.c_str(), stderr);
    fflush(stderr);
}

void boxKey(MsgBox* b, USHORT fs, USHORT ch, USHORT vk) {
    // Without this test the release of a key would count as a second press and could close a box
    // that opened on the key's way down.
    if (fs & KC_KEYUP) return;
    if (vk == VK_NEWLINE || vk == VK_ENTER || vk == VK_SPACE || vk == VK_ESC ||
        ((fs & KC_CHAR) && (ch == 'o' || ch == 'O')))
        b->done = true;
    else if ((fs & KC_CTRL) && (ch == 'c' || ch == 'C'))
        b->done = true;
}

void menuKey(Window* d, USHORT fs, USHORT ch, USHORT vk) {
    // The position of each letter is the index into sysMenuCommands, so the two must stay in the
    // same order.
    static const char keys[4] = {'r', 'n', 'x', 'c'};
    int choose = -1;
    // Adding 3 steps back by one without going negative: from entry 0, (0 + 3) % 4 is 3, the last
    // entry.
    if (vk == VK_UP) d->menuSel = (d->menuSel + 3) % 4;
    else if (vk == VK_DOWN) d->menuSel = (d->menuSel + 1) % 4;
    else if (vk == VK_NEWLINE || vk == VK_ENTER || vk == VK_SPACE) choose = d->menuSel;
    else if (vk == VK_ESC || vk == VK_TAB) d->menuOpen = false;
    else if ((fs & KC_CTRL) && (ch == 'c' || ch == 'C')) choose = 3;
    else if ((fs & KC_CHAR) && ch < 128)
        for (int i = 0; i < 4; ++i)
            if (std::tolower(ch) == keys[i]) choose = i;
    invalidate();
    if (choose >= 0) {
        // The menu is closed before the send and d is not used after it, because the procedure may
        // destroy the dialog.
        d->menuOpen = false;
        WinSendMsg(d->hwnd, WM_SYSCOMMAND, MPFROMSHORT(sysMenuCommands[choose]),
                   MPFROM2SHORT(CMDSRC_MENU, FALSE));
    }
}

}  // namespace

State& state() {
    // The language makes this initialisation run once even if several threads arrive together.
    static State* s = new State;
    return *s;
}

Queue* currentQueue() { return tlsQueue; }

Window* ownWindow(HWND hwnd) {
    State& s = state();
    Window* w = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.windows.find(hwnd);
        if (it != s.windows.end()) w = it->second;
    }
    // A window of another thread gives null just as an unknown handle does, so sends and setters
    // do nothing across threads; posting is the way across.
    if (w && w->owner != std::this_thread::get_id()) return nullptr;
    return w;
}

MRESULT callProc(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Only frames have a procedure of their own, and one loaded without any gets the default.
    // Callers must not hold State::lock, since a procedure may post or look up windows and the
    // mutex is not recursive.
    if (w->kind == Kind::Frame) {
        if (w->proc) return w->proc(w->hwnd, msg, mp1, mp2);
        return WinDefDlgProc(w->hwnd, msg, mp1, mp2);
    }
    return controlProc(w, msg, mp1, mp2);
}

bool onTerminalThread() {
    State& s = state();
    return s.term && s.termThread == std::this_thread::get_id();
}

void invalidate() {
    if (!onTerminalThread()) return;
    state().dirty = true;
    drawIfDue(false);
}

Window* activeDialog() { return tlsShown.empty() ? nullptr : tlsShown.back(); }

const std::vector<Window*>& shownDialogs() { return tlsShown; }

const std::vector<MsgBox*>& shownBoxes() { return tlsBoxes; }

void setFrameState(Window* d, ULONG st) {
    State& s = state();
    // The old state is saved only on the way into the minimised state. Maximised, then minimised
    // twice, still restores to maximised; without the second test the repeat would save the
    // minimised state itself.
    if (st == PMFS_MINIMIZED && d->frameState != PMFS_MINIMIZED) d->restoreState = d->frameState;
    d->frameState = st;
    d->menuOpen = false;
    layoutDialog(d, s.screenCols, s.screenRows);
    invalidate();
}

void runUntil(Queue* q, const std::function<bool()>& done) {
    State& s = state();
    const bool term = onTerminalThread();
    // With neither a queue nor a terminal no event could ever make done() true, so waiting would
    // hang.
    if (!q && !term) return;
    while (!done()) {
        if (term) {
            int cols, rows;
            if (s.term->takeResize(cols, rows)) {
                s.screenCols = cols;
                s.screenRows = rows;
                relayoutAll();
                s.dirty = true;
                // Forced, so a resize shows at once instead of waiting for the frame interval.
                drawIfDue(true);
            }
            s.term->readInput();
            // A key just read may have closed the dialog or box; the messages still queued are
            // then left for an outer loop or a later one.
            if (done()) break;
        }
        if (q) {
            size_t n = pending(q);
            for (size_t i = 0; i < n && !done(); ++i) {
                QMSG m;
                // A procedure may run a modal loop of its own and empty the queue before this
                // count is used up.
                if (!take(q, 0, 0, 0, true, m)) break;
                if (Window* w = ownWindow(m.hwnd)) callProc(w, m.msg, m.mp1, m.mp2);
            }
            if (done()) break;
        }
        drawIfDue(false);
        // The wait has three cases: no sleep while messages remain, until the next draw is due
        // while the screen is dirty, and otherwise until an event.
        int timeout = -1;
        if (q && pending(q)) {
            timeout = 0;
        } else if (term && s.dirty && !(tlsShown.empty() && tlsBoxes.empty())) {
            auto left = kFrameInterval - (std::chrono::steady_clock::now() - s.lastDraw);
            // Rounds up, so 22.4 ms left becomes 23. Rounding down would turn the last fraction of
            // a millisecond into 0 and spin until the draw came due.
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        if (timeout != 0) waitForWork(q, term, timeout);
    }
}

void deliverKey(Window* d, USHORT fs, USHORT ch, USHORT vk) {
    // While a box is up it takes every key, and the dialog below sees none of them.
    if (!tlsBoxes.empty()) {
        boxKey(tlsBoxes.back(), fs, ch, vk);
        invalidate();
        return;
    }
    if (!d || (fs & KC_KEYUP)) return;
    if (d->menuOpen) {
        menuKey(d, fs, ch, vk);
        return;
    }
    // This comes before the focused control is asked, so Alt+Space opens the menu whatever control
    // has the focus.
    if ((fs & KC_ALT) && vk == VK_SPACE) {
        d->menuOpen = true;
        d->menuSel = 0;
        invalidate();
        return;
    }
    if (d->frameState == PMFS_MINIMIZED && (vk == VK_NEWLINE || vk == VK_ENTER)) {
        WinSendMsg(d->hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return;
    }
    // The focused control gets first refusal on plain keys. Keys with Alt or Ctrl go past it, so
    // Ctrl+C reaches the dialog even from an entry field.
    if (d->frameState != PMFS_MINIMIZED && d->focus && !(fs & (KC_ALT | KC_CTRL)) &&
        controlKey(d->focus, fs, ch, vk))
        return;
    // The flags travel in mp1, the character and virtual key in the low and high half of mp2;
    // WinDefDlgProc unpacks them the same way.
    WinSendMsg(d->hwnd, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ch, vk));
}

void deliverMouse(Window* d, int col, int row, ULONG event) {
    if (!tlsBoxes.empty()) {
        MsgBox* b = tlsBoxes.back();
        if (event == PMM_CLICK && b->ok.contains(col, row)) b->done = true;
        invalidate();
        return;
    }
    if (!d) return;
    // Any mouse event closes an open menu, the wheel included, and goes no further than the menu.
    if (d->menuOpen) {
        Rect m = sysMenuRect(d);
        d->menuOpen = false;
        invalidate();
        if (event == PMM_CLICK && m.contains(col, row)) {
            // The extra 1 skips the menu's top row. With the menu at row 2, a click on row 4 gives
            // 1, the second command, while row 2 gives -1 and is ignored.
            int i = row - m.row - 1;
            if (i >= 0 && i < 4)
                WinSendMsg(d->hwnd, WM_SYSCOMMAND, MPFROMSHORT(sysMenuCommands[i]),
                           MPFROM2SHORT(CMDSRC_MENU, TRUE));
        }
        return;
    }
    if (event == PMM_CLICK) {
        // Tested before the minimised case, so the system menu can be opened from a minimised
        // frame too.
        if (sysMenuButton(d).contains(col, row)) {
            d->menuOpen = true;
            d->menuSel = 0;
            invalidate();
            return;
        }
        // A minimised frame reacts to a click on its cell by restoring; its other buttons and its
        // controls are out of reach.
        if (d->frameState == PMFS_MINIMIZED) {
            if (d->cell.contains(col, row))
                WinSendMsg(d->hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE),
                           MPFROM2SHORT(CMDSRC_OTHER, TRUE));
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
    // A control that returns false lets the event pass to the next child and, if none takes it, to
    // the wheel rule below.
    for (Window* c : d->children)
        if (!c->cell.empty() && c->cell.contains(col, row) && controlMouse(c, col, row, event)) return;
    // The wheel anywhere else in the dialog scrolls its list box.
    if ((event == PMM_WHEELUP || event == PMM_WHEELDOWN) && d->cell.contains(col, row))
        if (Window* lb = firstChild(d, Kind::ListBox)) scrollList(lb, event == PMM_WHEELUP ? -3 : 3, 0);
}

}  // namespace pmwin

using namespace pmwin;

BOOL pmRegisterResources(const RESOURCE* table) {
    if (!table) return FALSE;
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Only the pointer is kept, so the table must outlive its use. It must end with an entry whose
    // type, id and data are all zero.
    s.modules.push_back(table);
    return TRUE;
}

const void* pmFindResource(ULONG type, ULONG id) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Searches the newest table first, so a later registration can replace a resource with the
    // same type and id.
    for (auto m = s.modules.rbegin(); m != s.modules.rend(); ++m)
        for (const RESOURCE* r = *m; r->type || r->id || r->data; ++r)
            if (r->type == type && r->id == id) return r->data;
    return nullptr;
}

HAB WinInitialize(ULONG flOptions) {
    State& s = state();
    // A thread has at most one anchor, and a second call fails until WinTerminate.
    if (tlsHab) return 0;
    Terminal* t = nullptr;
    if (!(flOptions & PMINIT_NOTERMINAL)) {
        {
            std::lock_guard<std::mutex> g(s.lock);
            // Only one terminal can be open in the process. Other threads can still get an anchor
            // with PMINIT_NOTERMINAL.
            if (s.term) return 0;
        }
        t = Terminal::open();
        if (!t) return 0;
    }
    HAB hab;
    {
        std::lock_guard<std::mutex> g(s.lock);
        hab = newHandle(s);
        s.anchors[hab] = std::this_thread::get_id();
        if (t) {
            s.term = t;
            s.termHab = hab;
            s.termThread = std::this_thread::get_id();
        }
    }
    if (t) {
        // Dialogs are laid out with these values, so they must be set before the first is loaded.
        t->size(s.screenCols, s.screenRows);
        s.dirty = true;
        // Clearing the time makes the first draw due at once.
        s.lastDraw = {};
    }
    tlsHab = hab;
    return hab;
}

BOOL WinTerminate(HAB hab) {
    State& s = state();
    if (!hab || hab != tlsHab) return FALSE;
    Terminal* t = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.anchors.erase(hab);
        if (s.termHab == hab) {
            t = s.term;
            // The terminal is detached before it is deleted, so onTerminalThread() is already
            // false and nothing draws on it any more.
            s.term = nullptr;
            s.termHab = 0;
            s.termThread = {};
        }
    }
    delete t;
    tlsHab = 0;
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
    State& s = state();
    // One queue per thread: tlsQueue doubles as the mark that it exists.
    if (!hab || hab != tlsHab || tlsQueue) return 0;
    // Non-blocking, because waitForWork reads the descriptor even when nothing was written to it.
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return 0;
    auto* q = new Queue;
    q->hab = hab;
    q->owner = std::this_thread::get_id();
    // Zero or a negative size gives room for 10 messages; any other value is taken as it is.
    q->capacity = cmsg > 0 ? static_cast<size_t>(cmsg) : 10;
    q->wakeFd = fd;
    {
        std::lock_guard<std::mutex> g(s.lock);
        q->hmq = newHandle(s);
        s.queues[q->hmq] = q;
    }
    tlsQueue = q;
    return q->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    State& s = state();
    Queue* q = tlsQueue;
    if (!q || q->hmq != hmq) return FALSE;
    std::vector<Window*> frames;
    {
        std::lock_guard<std::mutex> g(s.lock);
        // Gathers only top-level windows, since destroyTree takes their children along. The list
        // is made first because destroyTree takes the lock itself and erases from this table.
        for (auto& [h, w] : s.windows)
            if (w->queue == q && !w->parent) frames.push_back(w);
    }
    // Handles only count up, so this destroys frames in the order they were created; the hash
    // table has no fixed order.
    std::sort(frames.begin(), frames.end(), [](Window* a, Window* b) { return a->hwnd < b->hwnd; });
    for (Window* w : frames) destroyTree(w);
    {
        std::unique_lock<std::mutex> lk(s.lock);
        q->dead = true;
        q->room.notify_all();
        // Waiters still use q after they wake, so it cannot be freed until the last has left. The
        // wait releases the lock to let them do so.
        q->noWaiters.wait(lk, [&] { return q->roomWaiters == 0; });
        s.queues.erase(hmq);
    }
    close(q->wakeFd);
    delete q;
    tlsQueue = nullptr;
    return TRUE;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    State& s = state();
    // Held for the whole call, so neither the window nor its queue can be freed between the lookup
    // and the append.
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end() || !it->second->accepting) return FALSE;
    Queue* q = it->second->queue;
    // A full queue fails at once and does not block: with a capacity of 10, the eleventh post
    // returns FALSE. pmWaitRoom is there for callers that want to wait.
    if (!q || q->dead || q->msgs.size() >= q->capacity) return FALSE;
    q->msgs.push_back(QMSG{hwnd, msg, mp1, mp2, msecsSinceStart(s), {0, 0}, 0});
    wake(q);
    return TRUE;
}

// Runs the procedure directly on the caller's stack, ahead of anything queued. A result of 0 can
// also mean that the window is unknown or belongs to another thread.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = ownWindow(hwnd);
    if (!w) return 0;
    return callProc(w, msg, mp1, mp2);
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND item = WinWindowFromID(hwndDlg, idItem);
    return item ? WinSendMsg(item, msg, mp1, mp2) : 0;
}

BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
    Queue* q = tlsQueue;
    if (!q || !hab || hab != tlsHab || !pqmsg) return FALSE;
    while (!take(q, hwndFilter, first, last, true, *pqmsg)) waitForWork(q, false, -1);
    // FALSE ends the usual message loop. The WM_QUIT message has still been removed and stored in
    // pqmsg.
    return pqmsg->msg != WM_QUIT;
}

BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
    Queue* q = tlsQueue;
    if (!q || !hab || hab != tlsHab || !pqmsg) return FALSE;
    return take(q, hwndFilter, first, last, fl & PM_REMOVE, *pqmsg);
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
    if (!pqmsg) return 0;
    Window* w = ownWindow(pqmsg->hwnd);
    return w ? callProc(w, pqmsg->msg, pqmsg->mp1, pqmsg->mp2) : 0;
}

HWND WinLoadDlg(HWND, HWND, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
    State& s = state();
    Queue* q = tlsQueue;
    // Templates come from the registered tables, so a module handle is refused.
    if (!q || hmod != NULLHANDLE) return NULLHANDLE;
    auto* t = static_cast<const DLGTEMPLATE*>(pmFindResource(RT_DIALOG, idDlg));
    if (!t || !t->items || t->count < 1 || t->items[0].windowClass != WC_FRAME || t->items[0].cx <= 0 ||
        t->items[0].cy <= 0)
        return NULLHANDLE;
    // The whole template is checked before any window is made, so a bad one leaves no half-built
    // dialog behind.
    for (ULONG i = 1; i < t->count; ++i)
        if (!knownClass(t->items[i].windowClass)) return NULLHANDLE;
    Window* d = makeWindow(t->items[0], nullptr, q);
    d->proc = pfnDlgProc;
    tlsDialogs.push_back(d);
    for (ULONG i = 1; i < t->count; ++i) makeWindow(t->items[i], d, q);
    // Item 0 is the frame, so item n is child n - 1: a focusItem of 3 selects children[2], and 0
    // selects none.
    if (t->focusItem > 0 && t->focusItem < t->count) d->focus = d->children[t->focusItem - 1];
    // Done before WM_INITDLG, so the procedure already finds its controls laid out.
    layoutDialog(d, s.screenCols, s.screenRows);
    HWND first = 0;
    for (Window* c : d->children)
        if ((c->style & WS_TABSTOP) && canFocus(c)) {
            first = c->hwnd;
            break;
        }
    HWND hwnd = d->hwnd;
    MRESULT r = callProc(d, WM_INITDLG, MPFROMLONG(static_cast<LONG>(first)), pCreateParams);
    // The procedure may have destroyed the dialog during WM_INITDLG, so the old pointer is not
    // trusted and the handle is looked up again.
    d = ownWindow(hwnd);
    if (!d) return NULLHANDLE;
    // A non-zero answer means the procedure has dealt with the focus itself. Otherwise a focus
    // already set, by the template for instance, wins over the first tab stop.
    if (!r && !d->focus && first) d->focus = ownWindow(first);
    return hwnd;
}

ULONG WinProcessDlg(HWND hwndDlg) {
    State& s = state();
    Window* d = ownWindow(hwndDlg);
    if (!d || d->kind != Kind::Frame) return DID_ERROR;
    d->shown = true;  // a dialog dismissed before (in WM_INITDLG) ends at once
    tlsShown.push_back(d);
    // While the dialog is in this list, WinDestroyWindow puts off freeing it, because the loop
    // below keeps using d.
    tlsModal.push_back(d);
    layoutDialog(d, s.screenCols, s.screenRows);
    if (onTerminalThread()) {
        s.dirty = true;
        drawIfDue(true);
    }
    runUntil(d->queue, [d] { return d->dismissed; });
    // Read now, since destroyTree below may free d.
    ULONG result = d->result;
    d->shown = false;
    d->menuOpen = false;
    tlsShown.erase(std::remove(tlsShown.begin(), tlsShown.end(), d), tlsShown.end());
    tlsModal.erase(std::remove(tlsModal.begin(), tlsModal.end(), d), tlsModal.end());
    auto later = std::find(tlsDestroyLater.begin(), tlsDestroyLater.end(), d);
    if (later != tlsDestroyLater.end()) {
        tlsDestroyLater.erase(later);
        destroyTree(d);
    }
    // Redraws whatever lies beneath the closed dialog.
    invalidate();
    return result;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    HWND hwnd = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!hwnd) return DID_ERROR;
    ULONG result = WinProcessDlg(hwnd);
    // If the dialog was already destroyed during its loop, the handle is no longer found and this
    // does nothing; handles are not reused.
    WinDestroyWindow(hwnd);
    return result;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    Window* d = ownWindow(hwndDlg);
    if (!d || d->kind != Kind::Frame) return FALSE;
    // Only sets flags: the procedure that calls this runs on to its end, and the loop stops at its
    // next test. A second call replaces the result.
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
    case WM_COMMAND:
        // The command id becomes the dialog's result, so an unhandled press of a button ends the
        // dialog with that button's id.
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return 0;
    case WM_CLOSE:
        // This and the other follow-up messages are sent to the dialog, not handled here, so its
        // own procedure can catch each step.
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return 0;
    case WM_SYSCOMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case SC_CLOSE: WinSendMsg(hwndDlg, WM_CLOSE, MPVOID, MPVOID); break;
        case SC_MINIMIZE: setFrameState(d, PMFS_MINIMIZED); break;
        case SC_MAXIMIZE: setFrameState(d, PMFS_MAXIMIZED); break;
        case SC_RESTORE:
            // From minimised it goes back to the state saved by setFrameState; from maximised it
            // goes to the restored size.
            setFrameState(d, d->frameState == PMFS_MINIMIZED ? d->restoreState : PMFS_RESTORED);
            break;
        case SC_SYSMENU:
            d->menuOpen = true;
            d->menuSel = 0;
            invalidate();
            break;
        }
        return 0;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1), ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
        if (fs & KC_KEYUP) return 0;
        if ((fs & KC_CTRL) && (ch == 'c' || ch == 'C')) {
            // Ctrl+C passes through SC_CLOSE, WM_CLOSE and WM_COMMAND with DID_CANCEL, so it ends
            // as Esc does but gives the procedure more places to step in.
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
            // Presses only the first default button that can take the focus, and does nothing when
            // there is none.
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
            // Keys the focused control did not use move the list box without giving it the focus.
            // Alt and Ctrl are removed so that it treats them as plain keys.
            if (Window* lb = firstChild(d, Kind::ListBox)) controlKey(lb, fs & ~(KC_ALT | KC_CTRL), ch, vk);
            return 0;
        }
        // The limit of 128 also keeps isalnum within the values it is defined for. Alt is let
        // through, so a letter works with or without it.
        if ((fs & KC_CHAR) && !(fs & KC_CTRL) && ch < 128 && std::isalnum(ch))
            mnemonic(d, static_cast<char>(ch));
        return 0;
    }
    }
    return 0;
}

BOOL WinDestroyWindow(HWND hwnd) {
    Window* w = ownWindow(hwnd);
    if (!w) return FALSE;
    if (std::find(tlsModal.begin(), tlsModal.end(), w) != tlsModal.end()) {
        // Still in its modal loop: end the loop and destroy it there.
        if (std::find(tlsDestroyLater.begin(), tlsDestroyLater.end(), w) == tlsDestroyLater.end())
            tlsDestroyLater.push_back(w);
        // An earlier result is kept: a dialog dismissed with DID_OK and then destroyed still
        // returns DID_OK.
        if (!w->dismissed) {
            w->dismissed = true;
            w->result = DID_CANCEL;
        }
        return TRUE;
    }
    destroyTree(w);
    return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Asks the table directly, so it works from any thread, unlike calls that go through
    // ownWindow.
    return s.windows.count(hwnd) ? TRUE : FALSE;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    Window* p = ownWindow(hwndParent);
    if (!p) return NULLHANDLE;
    // Looks at direct children only; if two share an id, the first in template order is found.
    for (Window* c : p->children)
        if (c->id == id) return c->hwnd;
    return NULLHANDLE;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    Window* w = ownWindow(hwnd);
    if (!w) return FALSE;
    setText(w, pszText ? pszText : "");
    invalidate();
    return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
    Window* w = ownWindow(hwnd);
    if (!w || !pchBuffer || cchBufferMax <= 0) return 0;
    // Leaves one byte for the terminator: "Cancel" in a buffer of 5 is stored as "Canc" and
    // returns 4. Lengths are in bytes.
    size_t n = std::min(w->text.size(), static_cast<size_t>(cchBufferMax - 1));
    memcpy(pchBuffer, w->text.data(), n);
    pchBuffer[n] = '\0';
    return static_cast<LONG>(n);
}

LONG WinQueryWindowTextLength(HWND hwnd) {
    Window* w = ownWindow(hwnd);
    return w ? static_cast<LONG>(w->text.size()) : 0;
}

BOOL WinSetFocus(HWND, HWND hwnd) {
    Window* w = ownWindow(hwnd);
    // A frame has no parent and is refused, as only controls take the focus.
    if (!w || !w->parent || !canFocus(w)) return FALSE;
    moveFocus(w->parent, w);
    return TRUE;
}

HWND WinQueryFocus(HWND) {
    Window* d = activeDialog();
    return d && d->focus ? d->focus->hwnd : NULLHANDLE;
}

ULONG WinMessageBox(HWND, HWND, PCSZ pszText, PCSZ pszCaption, ULONG, ULONG) {
    State& s = state();
    // Threads without the terminal cannot ask anyone, so the text goes to standard error and the
    // call returns without waiting.
    if (!onTerminalThread()) {
        writeToStderr(pszCaption, pszText);
        return MBID_OK;
    }
    MsgBox box;
    box.caption = pszCaption ? pszCaption : "";
    box.text = pszText ? pszText : "";
    tlsBoxes.push_back(&box);
    layoutBox(&box, s.screenCols, s.screenRows);
    s.dirty = true;
    drawIfDue(true);
    // Messages queued for this thread's windows are still handled while the box is up. The queue
    // may be null here, as keys alone can end the loop.
    runUntil(tlsQueue, [&box] { return box.done; });
    tlsBoxes.erase(std::remove(tlsBoxes.begin(), tlsBoxes.end(), &box), tlsBoxes.end());
    s.dirty = true;
    // Forced, so the box disappears at once from over what is still shown.
    drawIfDue(true);
    return MBID_OK;
}

HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl) {
    State& s = state();
    if (!pswctl) return 0;
    // The title array may be full with no terminator, so its size bounds the search.
    size_t n = strnlen(pswctl->szSwtitle, sizeof pswctl->szSwtitle);
    if (onTerminalThread()) s.term->setTitle(std::string(pswctl->szSwtitle, n));
    std::lock_guard<std::mutex> g(s.lock);
    return newHandle(s);
}

// ROOM is no reservation: another thread may fill the queue before the caller posts, so a failed
// post has to be followed by another wait.
ULONG pmWaitRoom(HWND hwnd, ULONG msTimeout) {
    State& s = state();
    std::unique_lock<std::mutex> lk(s.lock);
    // Looked up afresh each time, since the window may be destroyed while the lock is released in
    // the wait.
    auto target = [&]() -> Queue* {
        auto it = s.windows.find(hwnd);
        if (it == s.windows.end() || !it->second->accepting) return nullptr;
        Queue* q = it->second->queue;
        return q && !q->dead ? q : nullptr;
    };
    Queue* q = target();
    if (!q) return PMWR_GONE;
    if (q->msgs.size() < q->capacity) return PMWR_ROOM;
    wake(q);  // the owner may be asleep with a full queue: let it drain
    // From here until the count drops again, WinDestroyMsgQueue will not free q.
    ++q->roomWaiters;
    // One fixed deadline, so early wake-ups do not lengthen the total wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout);
    ULONG answer = PMWR_TIMEOUT;
    for (;;) {
        if (target() != q) {
            answer = PMWR_GONE;
            break;
        }
        if (q->msgs.size() < q->capacity) {
            answer = PMWR_ROOM;
            break;
        }
        if (q->room.wait_until(lk, deadline) == std::cv_status::timeout) {
            // The state may have changed while the lock was being taken back, so it is tested once
            // more before a time-out is reported.
            answer = target() != q ? PMWR_GONE : q->msgs.size() < q->capacity ? PMWR_ROOM : PMWR_TIMEOUT;
            break;
        }
    }
    // The last waiter lets WinDestroyMsgQueue go on. q must not be used after the lock is
    // released.
    if (--q->roomWaiters == 0) q->noWaiters.notify_all();
    return answer;
}

BOOL pmWaitMsg(HAB hab, ULONG msTimeout) {
    Queue* q = tlsQueue;
    if (!q || !hab || hab != tlsHab) return FALSE;
    if (pending(q)) return TRUE;
    // poll takes an int and treats a negative one as endless, so longer times are cut to
    // 0x7FFFFFFF ms, about 24.8 days.
    waitForWork(q, false, static_cast<int>(std::min<ULONG>(msTimeout, 0x7FFFFFFF)));
    return pending(q) > 0;
}

ULONG pmQueryMsgCount(HMQ hmq) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.queues.find(hmq);
    // May be asked from any thread. An unknown handle gives 0, the same as an empty queue.
    return it == s.queues.end() ? 0 : static_cast<ULONG>(it->second->msgs.size());
}

ULONG pmQueryMsgCapacity(HMQ hmq) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.queues.find(hmq);
    return it == s.queues.end() ? 0 : static_cast<ULONG>(it->second->capacity);
}

BOOL pmInjectChar(HWND hwndDlg, USHORT fs, USHORT ch, USHORT vk) {
    Window* d = ownWindow(hwndDlg);
    if (!d || d->kind != Kind::Frame) return FALSE;
    // While this thread shows a message box, the key goes to the box and not to hwndDlg. TRUE
    // means only that the dialog was found, not that the key was used.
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
    // Refused on the terminal's thread, where the size follows the real terminal.
    if (cols < 1 || rows < 1 || onTerminalThread()) return FALSE;
    s.screenCols = cols;
    s.screenRows = rows;
    relayoutAll();
    return TRUE;
}

BOOL pmQueryCellRect(HWND hwnd, PMCELLRECT* prc) {
    Window* w = ownWindow(hwnd);
    // An empty cell means the window has no place on the screen, so there is no rectangle to
    // report.
    if (!w || !prc || w->cell.empty()) return FALSE;
    *prc = {w->cell.col, w->cell.row, w->cell.cols, w->cell.rows};
    return TRUE;
}

ULONG pmQueryFrameState(HWND hwndDlg) {
    Window* d = ownWindow(hwndDlg);
    // An unknown handle gives the same answer as a newly made frame.
    return d ? d->frameState : PMFS_MAXIMIZED;
}

ULONG pmQueryDrawCount() { return state().drawCount; }
