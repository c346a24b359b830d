// The pause of a thread that waits for another by looking again and again (a
// short spin before it sleeps): it tells the processor so, which saves power
// and lets a sibling hardware thread run. The one place that knows how on
// each processor.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace host {

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield" ::: "memory");
#else
    __asm__ __volatile__("" ::: "memory");
#endif
}

}  // namespace host
