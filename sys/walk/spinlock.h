// The read-ahead pool's locks.
#pragma once

#include <atomic>

#include "pause.h"

namespace walkint {

// The pool's lock: held for a few hundred nanoseconds at a time by every thread
// of the pool, far less than putting a thread to sleep and waking it takes. So
// a thread that finds it held looks again for a short while; past that (the
// holder was preempted, or many want it) it sleeps until the holder lets go,
// rather than taking the processor from the holder with a spin or a yield.
class SpinLock {
public:
    void lock() {
        for (int spins = 0; spins < kSpins; ++spins) {
            if (!held.load(std::memory_order_relaxed) && !held.exchange(true, std::memory_order_acquire)) return;
            host::spinPause();
        }
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        while (held.exchange(true, std::memory_order_seq_cst)) held.wait(true, std::memory_order_relaxed);
        sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
    void unlock() {
        held.store(false, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) > 0) held.notify_one();
    }

private:
    static constexpr int kSpins = 200;
    std::atomic<bool> held{false};
    std::atomic<int> sleepers{0};  // threads asleep on `held`, or about to be
};

}  // namespace walkint
