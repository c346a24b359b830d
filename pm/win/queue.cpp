// Message queues: one per thread, posted to from any thread, read by its owner;
// sending (a direct call of the window's procedure); the waits of the worker
// (room in a full queue) and of the owner (a post, a key, a resize).
#include "core.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace pmwin {

namespace {

// Stamps posted messages from the steady clock, so a change of the system time does not make later
// stamps run backwards.
ULONG msecsSinceStart(const State& s) {
    return static_cast<ULONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s.start).count());
}

// Writes to the eventfd only if the owner has armed it in waitForWork, then disarms it, so a burst
// of posts costs one write per sleep. The caller must hold the lock, because the flag and the
// message list are judged together.
void wake(Queue* q) {  // under State::lock
    if (q->armed) {
        q->armed = false;
        uint64_t one = 1;
        ssize_t n = write(q->wakeFd, &one, sizeof one);
        (void)n;
    }
}

// A zero filter accepts messages for every window, and the pair 0, 0 switches the range test off.
// Otherwise both ends are included: 5 to 7 accepts 5, 6 and 7.
bool matches(const QMSG& m, HWND filter, ULONG first, ULONG last) {
    if (filter && m.hwnd != filter) return false;
    if (first == 0 && last == 0) return true;
    return m.msg >= first && m.msg <= last;
}

}  // namespace

// Takes (or copies) the first queued message that matches.
bool take(Queue* q, HWND filter, ULONG first, ULONG last, bool remove, QMSG& out) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    for (auto it = q->msgs.begin(); it != q->msgs.end(); ++it) {
        if (!matches(*it, filter, first, last)) continue;
        out = *it;
        if (remove) {
            q->msgs.erase(it);
            // Each waiter in pmWaitRoom tests for room again after waking, so waking them all for
            // one free place does no harm.
            if (q->roomWaiters) q->room.notify_all();
        }
        return true;
    }
    return false;
}

// Takes the lock itself; State::lock is a plain mutex, so calling this with it held would
// deadlock.
size_t pending(Queue* q) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return q->msgs.size();
}

// Sleeps until a post, a key, a resize or the time-out (-1: none).
void waitForWork(Queue* q, bool withTerminal, int timeoutMs) {
    State& s = state();
    pollfd fds[3];
    int n = 0;
    if (q) {
        std::lock_guard<std::mutex> g(s.lock);
        // Testing for messages and arming happen under one lock. A post comes either before, and
        // is seen here, or after, and then finds the queue armed and writes to the descriptor, so
        // no wake-up is lost in between.
        if (!q->msgs.empty()) return;
        q->armed = true;
        fds[n++] = {q->wakeFd, POLLIN, 0};
    }
    if (withTerminal) {
        fds[n++] = {s.term->inputFd(), POLLIN, 0};
        fds[n++] = {s.term->signalFd(), POLLIN, 0};
    }
    if (n == 0) return;
    poll(fds, n, timeoutMs);
    if (q) {
        // Reading resets the eventfd count to zero. After a time-out or a key there may be nothing
        // to read, and the non-blocking descriptor then returns at once. A return from here is
        // only a hint, which is why WinGetMsg tries take again.
        uint64_t v;
        ssize_t r = read(q->wakeFd, &v, sizeof v);
        (void)r;
        std::lock_guard<std::mutex> g(s.lock);
        q->armed = false;
    }
}

Queue* currentQueue() { return thisThread().queue; }

}  // namespace pmwin

using namespace pmwin;

HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
    State& s = state();
    // A thread has at most one queue, and must pass its own anchor handle.
    if (!hab || hab != thisThread().hab || thisThread().queue) return 0;
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return 0;
    auto* q = new Queue;
    q->hab = hab;
    q->owner = std::this_thread::get_id();
    // A capacity of zero or less becomes 10; WinPostMsg refuses posts once that many messages are
    // waiting.
    q->capacity = cmsg > 0 ? static_cast<size_t>(cmsg) : 10;
    q->wakeFd = fd;
    {
        std::lock_guard<std::mutex> g(s.lock);
        q->hmq = newHandle(s);
        s.queues[q->hmq] = q;
    }
    thisThread().queue = q;
    return q->hmq;
}

// Only the owning thread can destroy its queue. Its top-level windows go first, then the threads
// waiting for room are let out, and the memory is freed last.
BOOL WinDestroyMsgQueue(HMQ hmq) {
    State& s = state();
    Queue* q = thisThread().queue;
    if (!q || q->hmq != hmq) return FALSE;
    std::vector<Window*> frames;
    {
        // The frames are collected first, so that the lock is free and the window map is not being
        // walked while destroyTree runs.
        std::lock_guard<std::mutex> g(s.lock);
        for (auto& [h, w] : s.windows)
            if (w->queue == q && !w->parent) frames.push_back(w);
    }
    std::sort(frames.begin(), frames.end(), [](Window* a, Window* b) { return a->hwnd < b->hwnd; });
    for (Window* w : frames) destroyTree(w);
    {
        std::unique_lock<std::mutex> lk(s.lock);
        // The flag is set before the waiters are woken, so that their target test answers
        // PMWR_GONE. They still touch the queue on their way out, so it is deleted only after
        // roomWaiters has dropped to zero; the wait releases the lock to let them do so.
        q->dead = true;
        q->room.notify_all();
        q->noWaiters.wait(lk, [&] { return q->roomWaiters == 0; });
        s.queues.erase(hmq);
    }
    close(q->wakeFd);
    delete q;
    thisThread().queue = nullptr;
    return TRUE;
}

// Does not block for room: a full queue gives FALSE, as does a window that is unknown or no longer
// accepting. A caller that wants to wait uses pmWaitRoom and then posts again.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end() || !it->second->accepting) return FALSE;
    Queue* q = it->second->queue;
    if (!q || q->dead || q->msgs.size() >= q->capacity) return FALSE;
    q->msgs.push_back(QMSG{hwnd, msg, mp1, mp2, msecsSinceStart(s), {0, 0}, 0});
    wake(q);
    return TRUE;
}

// Runs the procedure before returning and bypasses the queue, so a sent message overtakes posted
// ones and takes up no capacity.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = ownWindow(hwnd);
    if (!w) return 0;
    return callProc(w, msg, mp1, mp2);
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND item = WinWindowFromID(hwndDlg, idItem);
    return item ? WinSendMsg(item, msg, mp1, mp2) : 0;
}

// FALSE stands both for bad arguments and for WM_QUIT; in the second case the message has still
// been removed and copied to the caller.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
    Queue* q = thisThread().queue;
    if (!q || !hab || hab != thisThread().hab || !pqmsg) return FALSE;
    while (!take(q, hwndFilter, first, last, true, *pqmsg)) waitForWork(q, false, -1);
    return pqmsg->msg != WM_QUIT;
}

BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
    Queue* q = thisThread().queue;
    if (!q || !hab || hab != thisThread().hab || !pqmsg) return FALSE;
    return take(q, hwndFilter, first, last, fl & PM_REMOVE, *pqmsg);
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
    if (!pqmsg) return 0;
    // The window is looked up afresh, since it may have gone between the post and the dispatch;
    // the message is then dropped with 0.
    Window* w = ownWindow(pqmsg->hwnd);
    return w ? callProc(w, pqmsg->msg, pqmsg->mp1, pqmsg->mp2) : 0;
}

// PMWR_ROOM reserves nothing: another thread may fill the place before the caller posts, so the
// post can still fail.
ULONG pmWaitRoom(HWND hwnd, ULONG msTimeout) {
    State& s = state();
    std::unique_lock<std::mutex> lk(s.lock);
    // Looks the window up again on each call, because it may be destroyed while the lock is
    // released during the wait.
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
    // From here until the matching decrement, the count keeps WinDestroyMsgQueue from deleting the
    // queue this thread is waiting on.
    ++q->roomWaiters;
    // The end time is fixed once, so early wake-ups do not lengthen the wait.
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
            // Room may have appeared, or the window gone, just as the time ran out, so the state
            // is tested once more before a time-out is reported.
            answer = target() != q ? PMWR_GONE : q->msgs.size() < q->capacity ? PMWR_ROOM : PMWR_TIMEOUT;
            break;
        }
    }
    if (--q->roomWaiters == 0) q->noWaiters.notify_all();
    return answer;
}

BOOL pmWaitMsg(HAB hab, ULONG msTimeout) {
    Queue* q = thisThread().queue;
    if (!q || !hab || hab != thisThread().hab) return FALSE;
    if (pending(q)) return TRUE;
    // Capped because poll takes an int: a larger value could turn negative, and a negative
    // time-out means waiting without end.
    waitForWork(q, false, static_cast<int>(std::min<ULONG>(msTimeout, 0x7FFFFFFF)));
    return pending(q) > 0;
}

// Goes through the handle table instead of the thread's own queue, so other threads may ask too.
// An unknown handle gives 0, just as an empty queue does.
ULONG pmQueryMsgCount(HMQ hmq) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.queues.find(hmq);
    return it == s.queues.end() ? 0 : static_cast<ULONG>(it->second->msgs.size());
}

ULONG pmQueryMsgCapacity(HMQ hmq) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.queues.find(hmq);
    return it == s.queues.end() ? 0 : static_cast<ULONG>(it->second->capacity);
}
