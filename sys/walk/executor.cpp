#include "executor.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "budget.h"
#include "park.h"
#include "pause.h"
#include "threads.h"

namespace host {

Executor& Executor::shared() {
    // Never destroyed: the threads are stopped at exit instead, before the
    // objects the sources read are destroyed (see stop()).
    static Executor* pool = [] {
        auto* p = new Executor;
        std::atexit([] { shared().stop(); });
        return p;
    }();
    return *pool;
}

Executor::Executor() = default;

Executor::~Executor() { stop(); }

bool Executor::attach(WorkSource& source, int rank, int concurrency) {
    if (concurrency < 1) return false;
    std::lock_guard<std::mutex> guard(attachLock);
    if (stopping.load(std::memory_order_relaxed)) return false;
    int first = std::clamp(rank, 0, kSlots / kSlotsPerRank - 1) * kSlotsPerRank;
    for (int k = first; k < first + kSlotsPerRank; ++k) {
        Slot& s = slots[k];
        if (s.source.load(std::memory_order_relaxed)) continue;
        s.concurrency.store(std::min(concurrency, kMostWorkers), std::memory_order_relaxed);
        s.source.store(&source, std::memory_order_seq_cst);
        updateWanted();
        return true;
    }
    return false;
}

void Executor::detach(WorkSource& source) {
    std::lock_guard<std::mutex> guard(attachLock);
    for (int k = 0; k < kSlots; ++k) {
        if (slots[k].source.load(std::memory_order_relaxed) != &source) continue;
        slots[k].source.store(nullptr, std::memory_order_seq_cst);
        // A worker that looked at the slot before the store may still be in it.
        for (const Presence& p : presence)
            for (int spin = 0; p.slot.load(std::memory_order_seq_cst) == k; ++spin) {
                if (spin < 1000)
                    spinPause();
                else
                    std::this_thread::yield();
            }
    }
    updateWanted();
}

void Executor::updateWanted() {
    int wanted = 0;
    for (const Slot& o : slots)
        if (o.source.load(std::memory_order_relaxed))
            wanted = std::max(wanted, o.concurrency.load(std::memory_order_relaxed));
    wantedCount.store(wanted, std::memory_order_relaxed);
}

void Executor::wake(int pieces) {
    // A worker looking for work sees the epoch move on. The count of the
    // sleeping is read with a change (of nothing) so that it is ordered with
    // the worker's count of itself: either this sees the worker sleeping, or
    // the worker, counting itself after this, sees the work.
    epoch.fetch_add(1, std::memory_order_seq_cst);
    int asleep = sleeping.fetch_add(0, std::memory_order_seq_cst);
    // A worker still looking takes the piece without a wake-up: those that
    // are not asleep yet see the epoch move on (or, counting themselves as
    // sleeping after this, see the work), so only the pieces beyond them wake
    // sleepers, each wake-up costing the waker a system call.
    int looking = idle.load(std::memory_order_relaxed) - asleep;
    int toWake = std::min(asleep, pieces - std::max(looking, 0));
    if (toWake > 0) {
        if (toWake >= asleep)
            unpark(epoch);
        else
            unpark(epoch, toWake);
    }
    // Threads are started only when every one is busy: one that is looking
    // for work takes it sooner than a new one could.
    int have = startedCount.load(std::memory_order_relaxed);
    if (idle.load(std::memory_order_relaxed) == 0 && have < wantedCount.load(std::memory_order_relaxed))
        startThreads(have + pieces);
}

void Executor::startThreads(int wanted) {
    std::lock_guard<std::mutex> guard(threadLock);
    wanted = std::min({wanted, wantedCount.load(std::memory_order_relaxed), kMostWorkers});
    if (stopping.load(std::memory_order_relaxed)) return;
    if (threads.empty()) {
        // The descriptor table is grown before the threads share it.
        descriptorShares();
        threads.reserve(kMostWorkers);
    }
    while (int(threads.size()) < wanted) {
        int worker = int(threads.size());
        threads.emplace_back([this, worker] { workerLoop(worker); });
        nameThread(threads.back().native_handle(), ("walk-" + std::to_string(worker)).c_str());
        startedCount.store(int(threads.size()), std::memory_order_relaxed);
    }
}

void Executor::stop() {
    std::vector<std::thread> joined;
    {
        std::lock_guard<std::mutex> guard(threadLock);
        stopping.store(true, std::memory_order_seq_cst);
        joined.swap(threads);
    }
    epoch.fetch_add(1, std::memory_order_seq_cst);
    unpark(epoch);
    for (std::thread& t : joined) t.join();
}

// The source of slot `slot`, the worker now looking at it (null: none).
WorkSource* Executor::enter(int worker, int slot) {
    presence[worker].slot.store(slot, std::memory_order_seq_cst);
    WorkSource* source = slots[slot].source.load(std::memory_order_seq_cst);
    if (!source) leave(worker);
    return source;
}

void Executor::leave(int worker) { presence[worker].slot.store(-1, std::memory_order_release); }

bool Executor::runAny(int worker) {
    for (int k = 0; k < kSlots; ++k) {
        Slot& s = slots[k];
        if (!s.source.load(std::memory_order_relaxed)) continue;
        WorkSource* source = enter(worker, k);
        if (!source) continue;
        bool ran = false;
        if (source->hasWork()) {
            if (s.running.fetch_add(1, std::memory_order_relaxed) < s.concurrency.load(std::memory_order_relaxed))
                ran = source->runOne(worker);
            s.running.fetch_sub(1, std::memory_order_relaxed);
        }
        leave(worker);
        if (ran) return true;
    }
    return false;
}

bool Executor::anyWork(int worker) {
    for (int k = 0; k < kSlots; ++k) {
        if (!slots[k].source.load(std::memory_order_relaxed)) continue;
        WorkSource* source = enter(worker, k);
        if (!source) continue;
        // A source that has all the workers it may have is no work for this one.
        bool work = slots[k].running.load(std::memory_order_relaxed) <
                slots[k].concurrency.load(std::memory_order_relaxed) &&
            source->hasWork();
        leave(worker);
        if (work) return true;
    }
    return false;
}

void Executor::workerLoop(int worker) {
    while (!stopping.load(std::memory_order_relaxed)) {
        if (runAny(worker)) continue;
        idle.fetch_add(1, std::memory_order_relaxed);
        waitForWork(worker);
        idle.fetch_sub(1, std::memory_order_relaxed);
    }
}

// A short spin until a client says there is work, then sleep until one does
// (or until there is work after all).
void Executor::waitForWork(int worker) {
    uint32_t seen = epoch.load(std::memory_order_seq_cst);
    for (int k = 1; k <= kSpinRounds; ++k) {
        spinPause();
        if (k % 16 == 0 &&
            (epoch.load(std::memory_order_relaxed) != seen || stopping.load(std::memory_order_relaxed)))
            return;
    }
    sleeping.fetch_add(1, std::memory_order_seq_cst);
    if (!anyWork(worker) && !stopping.load(std::memory_order_seq_cst)) parkWhile(epoch, seen);
    sleeping.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace host
