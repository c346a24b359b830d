// Threads with OS/2 thread ids, and the bell. Threads run detached: each keeps
// a small record until a DosWaitThread sees its end, so that a thread nobody
// waits for costs nothing once it has ended, and a wait for one that has
// already ended answers at once.

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "os2.h"
#include "walk/budget.h"
#include "walk/threads.h"

namespace {

// Creates, resumes and waits for detached host threads through one table of records keyed by
// thread id, guarded by one mutex. DosCreateThread enters the record before starting the host
// thread. The trampoline then holds back the thread's function until the record is marked started
// and not suspended, and marks it ended afterwards. DosWaitThread erases the ended record it
// reports, so each end is answered once.
struct ThreadRec {
    PFNTHREAD fn = nullptr;
    uintptr_t param = 0;
    bool suspended = false;
    bool started = false;  // the host thread exists and `self` is set
    bool ended = false;
    pthread_t self{};
};

struct Threads {
    std::mutex lock;
    // Signals starts, resumes and ends alike. Its waiters test different conditions, hence
    // notify_all and a fresh test after each wake.
    std::condition_variable changed;
    std::map<TID, std::shared_ptr<ThreadRec>> recs;
    TID next = 2;  // 1 is the main thread
};

Threads& threads() {
    // Allocated once and not destroyed, because detached threads may still use the lock while the
    // process runs its static destructors.
    static Threads* t = new Threads;
    return *t;
}

struct Start {
    TID tid;
    // The thread's own share keeps the record alive even when a waiter erases it from the table.
    std::shared_ptr<ThreadRec> rec;
};

void* trampoline(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    Threads& t = threads();
    ThreadRec& rec = *start->rec;
    PFNTHREAD fn;
    uintptr_t param;
    {
        std::unique_lock<std::mutex> guard(t.lock);
        // Waiting for `started` as well ensures `self` is stored before the function runs, so a
        // DosWaitThread called from it can recognise its own record.
        t.changed.wait(guard, [&] { return !rec.suspended && rec.started; });
        fn = rec.fn;
        param = rec.param;
    }
    // Runs without the lock, since the function may itself create, resume or wait for threads.
    fn(param);
    {
        std::lock_guard<std::mutex> guard(t.lock);
        rec.ended = true;
    }
    t.changed.notify_all();
    return nullptr;
}

size_t defaultStack() {
    pthread_attr_t attr;
    size_t size = 8u << 20;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

// Call with the lock held. Until `started` is set, `self` holds no thread to compare with.
bool isSelf(const ThreadRec& rec) { return rec.started && pthread_equal(rec.self, pthread_self()); }

}  // namespace

APIRET DosCreateThread(PTID ptid, PFNTHREAD fn, uintptr_t param, ULONG flags, ULONG cbStack) {
    if (!ptid || !fn || (flags & ~ULONG(CREATE_SUSPENDED | STACK_COMMITTED))) {
        errno = EINVAL;
        return ERROR_INVALID_PARAMETER;
    }
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    // The requested size can only enlarge the default. Rounding up to whole pages turns 8388609
    // bytes into 8392704 with 4096-byte pages.
    size_t stack = std::max(size_t(cbStack), defaultStack());
    stack = (stack + page - 1) / page * page;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        errno = ENOMEM;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, stack);
    auto rec = std::make_shared<ThreadRec>();
    rec->fn = fn;
    rec->param = param;
    rec->suspended = (flags & CREATE_SUSPENDED) != 0;
    Threads& t = threads();
    TID tid;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        tid = t.next++;
        // After the counter wraps, 0 and 1 are skipped: 0 asks DosWaitThread for any thread, and 1
        // is the main thread.
        if (t.next < 2) t.next = 2;
        t.recs[tid] = rec;
    }
    TID before = *ptid;
    *ptid = tid;  // set before the thread can run, so that it may read or clear it
    pthread_t self;
    // The descriptor table is grown before a second thread shares it.
    host::descriptorShares();
    int rc = pthread_create(&self, &attr, trampoline, new Start{tid, rec});
    pthread_attr_destroy(&attr);
    {
        std::lock_guard<std::mutex> guard(t.lock);
        if (rc != 0) {
            t.recs.erase(tid);
        } else {
            rec->self = self;
            rec->started = true;
            host::nameThread(self, ("os2 thread " + std::to_string(tid)).c_str());
        }
    }
    if (rc != 0) {
        *ptid = before;
        errno = rc;
        return rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER;
    }
    t.changed.notify_all();
    return NO_ERROR;
}

APIRET DosResumeThread(TID tid) {
    Threads& t = threads();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.recs.find(tid);
        if (it == t.recs.end()) {
            errno = ESRCH;
            return ERROR_INVALID_THREADID;
        }
        // A second resume of the same thread ends here, as the first one cleared the flag.
        if (!it->second->suspended) {
            errno = EINVAL;
            return ERROR_NOT_FROZEN;
        }
        it->second->suspended = false;
    }
    t.changed.notify_all();
    return NO_ERROR;
}

APIRET DosWaitThread(PTID ptid, ULONG option) {
    if (!ptid || (option != DCWW_WAIT && option != DCWW_NOWAIT)) {
        errno = EINVAL;
        return ERROR_INVALID_PARAMETER;
    }
    Threads& t = threads();
    std::unique_lock<std::mutex> guard(t.lock);
    TID want = *ptid;
    for (;;) {
        bool any = false;
        for (auto it = t.recs.begin(); it != t.recs.end(); ++it) {
            if (want != 0 && it->first != want) continue;
            // The caller's own record does not count, so waiting for oneself gives
            // ERROR_INVALID_THREADID instead of blocking forever.
            if (isSelf(*it->second)) continue;
            any = true;
            // With an id of 0, the lowest ended id is taken first and reported through `ptid`.
            if (it->second->ended) {
                *ptid = it->first;
                t.recs.erase(it);
                return NO_ERROR;
            }
        }
        if (!any) {
            errno = ESRCH;
            return ERROR_INVALID_THREADID;
        }
        if (option == DCWW_NOWAIT) {
            errno = EBUSY;
            return ERROR_THREAD_NOT_TERMINATED;
        }
        // The lock is released while waiting, so the scan restarts from the beginning. If another
        // waiter took the record meanwhile, nothing matches and the call fails with ESRCH.
        t.changed.wait(guard);
    }
}

APIRET DosBeep(ULONG frequency, ULONG duration) {
    (void)frequency;
    (void)duration;
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n = write(fd, "\a", 1);
        close(fd);
        if (n == 1) return NO_ERROR;
    }
    // Reached when the terminal cannot be opened or written; the result is NO_ERROR either way.
    if (write(STDERR_FILENO, "\a", 1) != 1) { /* no terminal and no error stream: nothing to sound */
    }
    return NO_ERROR;
}
