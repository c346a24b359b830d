// Window records: their handles, creation from a template item, destruction of
// a window tree, window text, focus and the window-list entry.
#include "core.h"

#include <algorithm>
#include <cstring>

namespace pmwin {

// Keeps the window records behind the HWND handles. makeWindow enters a record in the shared
// handle map, ownWindow turns a handle back into its record for the owning thread, and destroyTree
// takes a subtree out again. The state lock guards the map and the message queue here, and it is
// released before callProc runs a window's procedure. Except for WinIsWindow, calls that act on a
// given window resolve it through ownWindow and give FALSE, 0 or NULLHANDLE if that fails.
bool knownClass(ULONG c) { return c == WC_BUTTON || c == WC_STATIC || c == WC_LISTBOX || c == WC_SPINBUTTON; }

namespace {

// An unlisted class becomes a Frame, not an error; knownClass is false for it, as it is for
// WC_FRAME.
Kind kindOf(ULONG c) {
    switch (c) {
    case WC_BUTTON: return Kind::Button;
    case WC_STATIC: return Kind::Static;
    case WC_LISTBOX: return Kind::ListBox;
    case WC_SPINBUTTON: return Kind::Spin;
    default: return Kind::Frame;
    }
}

}  // namespace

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
        // twice the later one wins, and bits above the low 24 are dropped.
        for (const PRESPARAM* p = item.presParams; p->id || p->rgb || p->text; ++p) {
            if (p->id == PP_FOREGROUNDCOLOR) w->fg = p->rgb & 0xFFFFFF;
            if (p->id == PP_BACKGROUNDCOLOR) w->bg = p->rgb & 0xFFFFFF;
        }
    }
    setText(w, item.text ? item.text : "");
    {
        // The record is filled in before this point, because once it is in the map other threads
        // can find it.
        std::lock_guard<std::mutex> g(s.lock);
        w->hwnd = newHandle(s);
        s.windows[w->hwnd] = w;
    }
    if (parent) parent->children.push_back(w);
    return w;
}

namespace {

// Parents come before their children, an order destroyTree uses forwards for WM_DESTROY and
// backwards for freeing.
void collectTree(Window* w, std::vector<Window*>& out) {
    out.push_back(w);
    for (Window* c : w->children) collectTree(c, out);
}

}  // namespace

// Destroys a window tree: no more posts, then the messages still queued for it
// go to their windows, then WM_DESTROY, then the records are freed.
void destroyTree(Window* w) {
    State& s = state();
    std::vector<Window*> tree;
    collectTree(w, tree);
    Queue* q = w->queue;
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (Window* t : tree) t->accepting = false;
        if (q) q->room.notify_all();
    }
    if (q) {
        for (;;) {
            QMSG m{};
            bool found = false;
            {
                // One message is copied out per hold of the lock and the search then restarts at
                // the front, since the procedure called below may itself change the queue.
                // Messages for windows outside the tree stay in place.
                std::lock_guard<std::mutex> g(s.lock);
                for (auto it = q->msgs.begin(); it != q->msgs.end(); ++it) {
                    if (std::find_if(tree.begin(), tree.end(), [&](Window* t) { return t->hwnd == it->hwnd; }) ==
                        tree.end())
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
    // The handles are still in the map here, so a procedure can look up its own window while it
    // handles WM_DESTROY.
    for (Window* t : tree) callProc(t, WM_DESTROY, MPVOID, MPVOID);
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (Window* t : tree) s.windows.erase(t->hwnd);
        if (q) q->room.notify_all();
    }
    // The parent must drop both its child entry and its focus pointer before the record is
    // deleted.
    if (w->parent) {
        auto& sib = w->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
        if (w->parent->focus == w) w->parent->focus = nullptr;
    }
    std::erase(thisThread().shown, w);
    std::erase(thisThread().dialogs, w);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) delete *it;
    invalidate();
}

// A window of another thread gives null just as an unknown handle does. The record is used after
// the lock is released, which relies on WinDestroyWindow refusing other threads.
Window* ownWindow(HWND hwnd) {
    State& s = state();
    Window* w = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.windows.find(hwnd);
        if (it != s.windows.end()) w = it->second;
    }
    if (w && w->owner != std::this_thread::get_id()) return nullptr;
    return w;
}

MRESULT callProc(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (w->kind == Kind::Frame) {
        if (w->proc) return w->proc(w->hwnd, msg, mp1, mp2);
        return WinDefDlgProc(w->hwnd, msg, mp1, mp2);
    }
    return controlProc(w, msg, mp1, mp2);
}

}  // namespace pmwin

using namespace pmwin;

BOOL WinDestroyWindow(HWND hwnd) {
    Window* w = ownWindow(hwnd);
    if (!w) return FALSE;
    ThreadState& t = thisThread();
    if (std::ranges::find(t.modal, w) != t.modal.end()) {
        // Still in its modal loop: end the loop and destroy it there.
        if (std::ranges::find(t.destroyLater, w) == t.destroyLater.end()) t.destroyLater.push_back(w);
        // A dialog already dismissed keeps its result; otherwise it ends as DID_CANCEL. TRUE here
        // means destruction is arranged, not done.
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
    return s.windows.count(hwnd) ? TRUE : FALSE;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    Window* p = ownWindow(hwndParent);
    if (!p) return NULLHANDLE;
    // Only direct children are searched, and the earliest created wins when ids repeat.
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
    // One byte is kept for the terminator: 12 bytes of text in a buffer of 10 give 9 bytes, a NUL
    // and a return of 9.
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
    if (!w || !w->parent || !canFocus(w)) return FALSE;
    moveFocus(w->parent, w);
    return TRUE;
}

HWND WinQueryFocus(HWND) {
    Window* d = activeDialog();
    return d && d->focus ? d->focus->hwnd : NULLHANDLE;
}

HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl) {
    State& s = state();
    if (!pswctl) return 0;
    // The title may fill its array without a terminator, so the length is bounded by the array
    // size.
    size_t n = strnlen(pswctl->szSwtitle, sizeof pswctl->szSwtitle);
    if (onTerminalThread()) s.term->setTitle(std::string(pswctl->szSwtitle, n));
    std::lock_guard<std::mutex> g(s.lock);
    return newHandle(s);
}
