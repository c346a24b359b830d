// Sleeping until another thread changes a word, and waking the sleepers: the
// host's futex, with none of the spinning and yielding that the library's
// atomic wait does first (a thread here has spun already, with spinPause,
// before it parks; the yields only took the processor from the thread it
// waits for).
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace host {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Sleeps while `word` holds `value` (returns at once when it does not; may
// return early: the caller looks again).
inline void parkWhile(std::atomic<uint32_t>& word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

// Wakes at most `count` threads asleep on `word` (INT_MAX: all).
inline void unpark(std::atomic<uint32_t>& word, int count = INT_MAX) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace host
