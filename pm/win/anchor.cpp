// The layer's state, anchor blocks (each thread's hold on the layer, and the
// terminal for the thread that opens it) and the resources programs register.
#include "core.h"

#include <mutex>

namespace pmwin {

// Each thread gets its own record on first use, so the anchor kept in it can be tested and set
// without State::lock.
ThreadState& thisThread() {
    thread_local ThreadState t;
    return t;
}

// A fresh handle (under State::lock).
LHANDLE newHandle(State& s) { return s.nextHandle++; }

// Created on first call, because tables can register from static constructors before main, and
// never deleted, so it still exists while static objects are destroyed.
State& state() {
    static State* s = new State;
    return *s;
}

bool onTerminalThread() {
    State& s = state();
    return s.term && s.termThread == std::this_thread::get_id();
}

}  // namespace pmwin

using namespace pmwin;

BOOL pmRegisterResources(const RESOURCE* table) {
    if (!table) return FALSE;
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.modules.push_back(table);
    return TRUE;
}

const void* pmFindResource(ULONG type, ULONG id) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Newest table first: when two tables hold the same type and id, the later registration wins.
    // A table ends at the entry whose three fields are all zero.
    for (auto m = s.modules.rbegin(); m != s.modules.rend(); ++m)
        for (const RESOURCE* r = *m; r->type || r->id || r->data; ++r)
            if (r->type == type && r->id == id) return r->data;
    return nullptr;
}

HAB WinInitialize(ULONG flOptions) {
    State& s = state();
    if (thisThread().hab) return 0;
    Terminal* t = nullptr;
    if (!(flOptions & PMINIT_NOTERMINAL)) {
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (s.term) return 0;
        }
        // Opened with the lock released; a failure leaves nothing registered and no anchor to
        // undo.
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
        t->size(s.screenCols, s.screenRows);
        s.dirty = true;
        s.lastDraw = {};
    }
    thisThread().hab = hab;
    return hab;
}

BOOL WinTerminate(HAB hab) {
    State& s = state();
    // An anchor can be ended only by the thread that holds it.
    if (!hab || hab != thisThread().hab) return FALSE;
    Terminal* t = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.anchors.erase(hab);
        if (s.termHab == hab) {
            t = s.term;
            s.term = nullptr;
            s.termHab = 0;
            s.termThread = {};
        }
    }
    // Deleted after the shared pointer is cleared and the lock released, so a lookup under the
    // lock no longer finds it.
    delete t;
    thisThread().hab = 0;
    return TRUE;
}
