#include "aheadjob.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "internal.h"
#include "listing.h"

namespace walkint {

// Fetches chunks of the job's statuses until none is left to claim.
void fetchClaimed(Job& job) {
    State& m = job.result;
    int fd = job.dir->fd;
    size_t total = m.entries.size();
    for (;;) {
        size_t i = job.statusNext.fetch_add(kStatusChunk, std::memory_order_relaxed);
        if (i >= total) return;
        size_t end = std::min(total, i + kStatusChunk);
        for (size_t k = i; k < end; ++k) fetchStatus(m, fd, k, false);
        // The last chunk wakes an owner asleep on the count.
        if (job.statusLeft.fetch_sub(end - i, std::memory_order_acq_rel) == end - i) job.statusLeft.notify_all();
    }
}

// The job for entry `index` in a list `ahead`, or null.
Job** findAhead(std::vector<std::pair<int, Job*>>& ahead, int index) {
    auto it = std::lower_bound(ahead.begin(), ahead.end(), index,
                               [](const std::pair<int, Job*>& a, int i) { return a.first < i; });
    return it != ahead.end() && it->first == index ? &it->second : nullptr;
}

// Everything a listing's open does after the directory is open, and the status of
// every entry when asked for.
void readJob(Job& job, bool withStatus) {
    State& m = job.result;
    // Without a helper's descriptor the directory is left to the walk.
    if (!host::takeHelperDescriptor()) {
        job.parentDir.reset();
        job.err = EMFILE;
        job.rc = ERROR_TOO_MANY_OPEN_FILES;
        return;
    }
    int fd = openat(job.parentDir->fd, job.name.c_str(), kChildFlags);
    job.parentDir.reset();
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        job.err = errno;
        job.rc = sysint::fromErrno(job.err, ERROR_PATH_NOT_FOUND);
        if (fd >= 0) ::close(fd);
        host::giveHelperDescriptor();
        return;
    }
    job.dir = std::make_shared<SharedFd>(fd);
    m.fd = fd;  // for the reads below only
    m.node = makeNode(job.parentNode, job.name, job.index, st);
    m.root = false;
    if (APIRET rc = readAll(m)) {
        job.err = errno;
        job.rc = rc;
    } else if (withStatus) {
        m.status.resize(m.entries.size());
        m.mtimes.resize(m.entries.size());
        m.statusReady = true;
        // "." and ".." are asked for seldom, and then on the walk's thread.
        size_t first = m.root ? 0 : 2;
        job.statusNext.store(first, std::memory_order_relaxed);
        job.statusLeft.store(m.entries.size() > first ? m.entries.size() - first : 0, std::memory_order_relaxed);
    }
    m.fd = -1;
}

}  // namespace walkint
