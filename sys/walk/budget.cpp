#include "budget.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

#include "internal.h"

namespace {

// The helpers never need more than this many (the read-ahead keeps half
// of them for the listings it has read and the walk not taken yet).
constexpr int kMostHelpers = 2048;
// The walk's listings counted into the table grown at the start; a deeper
// descent grows it further, on the walk's thread, as it goes.
constexpr int kGrownListings = 64;
// Limits taken as this at most (an unlimited or huge hard limit).
constexpr rlim_t kMostLimit = rlim_t(1) << 20;

std::atomic<int> helpersHeld{0};

// Descriptors open now, from /proc/self/fd (the directory's own not counted);
// without /proc, the lowest free descriptor stands for them.
int openNow() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) {
        int fd = fcntl(0, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return 3;
        ::close(fd);
        return fd;
    }
    int n = 0;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return std::max(0, n - 1);
}

host::DescriptorShares workOut() {
    sysint::raiseDescriptorLimit();
    host::DescriptorShares s;
    struct rlimit rl;
    rlim_t limit = kMostLimit;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        limit = std::min(rl.rlim_cur, kMostLimit);
    s.limit = int(limit);
    s.base = openNow();
    int spare = std::max(0, s.limit - s.base - host::kReserve);
    // Half of what is free for the helpers, at most kMostHelpers; the walk's
    // listings keep the rest, and at least two (a directory and the one being
    // entered from it).
    s.helpers = std::min(kMostHelpers, spare / 2);
    s.walkListings = spare - s.helpers;
    if (s.walkListings < 2) {
        s.helpers = std::max(0, s.helpers - (2 - s.walkListings));
        s.walkListings = 2;
    }
    // Grow the table once, now, to hold everything shared out but a deep
    // descent: a descriptor that high, made and closed again.
    int top = s.base + host::kReserve + s.helpers + std::min(s.walkListings, kGrownListings);
    if (top < s.limit) {
        int high = fcntl(0, F_DUPFD_CLOEXEC, top - 1);
        if (high < 0) high = fcntl(2, F_DUPFD_CLOEXEC, top - 1);
        if (high >= 0) ::close(high);
    }
    return s;
}

}  // namespace

namespace sysint {

bool raiseDescriptorLimit() {
    static std::atomic<bool> tried{false};
    if (tried.exchange(true)) return false;
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
    rlim_t want = rl.rlim_max;
    if (want == RLIM_INFINITY || want > kMostLimit) want = kMostLimit;
    if (rl.rlim_cur >= want) return false;
    rl.rlim_cur = want;
    return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

}  // namespace sysint

namespace host {

const DescriptorShares& descriptorShares() {
    static const DescriptorShares shares = workOut();
    return shares;
}

bool takeHelperDescriptor() {
    int most = descriptorShares().helpers;
    int now = helpersHeld.load(std::memory_order_relaxed);
    while (now < most)
        if (helpersHeld.compare_exchange_weak(now, now + 1, std::memory_order_relaxed)) return true;
    return false;
}

void giveHelperDescriptor() { helpersHeld.fetch_sub(1, std::memory_order_relaxed); }

int helperDescriptorsHeld() { return helpersHeld.load(std::memory_order_relaxed); }

}  // namespace host
