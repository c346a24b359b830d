// The read-ahead pool's locks.
#pragma once

#include <atomic>
#include <cstdint>

#include "park.h"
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
            if (!held.load(std::memory_order_relaxed) && !held.exchange(1, std::memory_order_acquire)) return;
            host::spinPause();
        }
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        while (held.exchange(1, std::memory_order_seq_cst)) host::parkWhile(held, 1);
        sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
    void unlock() {
        held.store(0, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) > 0) host::unpark(held, 1);
    }

private:
    static constexpr int kSpins = 200;
    std::atomic<uint32_t> held{0};
    std::atomic<int> sleepers{0};  // threads asleep on `held`, or about to be
};

}  // namespace walkint
