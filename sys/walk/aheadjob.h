// One directory read ahead (the jobs of host::ReadAhead, readahead.cpp):
// what a worker reads, and the descriptor its sub-directories' jobs share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "budget.h"
#include "node.h"
#include "os2.h"
#include "state.h"

namespace walkint {

// A directory descriptor shared by a listing read ahead and the jobs queued for
// its sub-directories; closed with the last of them.
// It holds one of the helpers' descriptors (walk/budget.h) until closed or
// taken over by the walk.
struct SharedFd {
    // Atomic only because the walk may take it over once it holds the last share.
    std::atomic<int> fd{-1};
    explicit SharedFd(int f) : fd(f) {}
    ~SharedFd() {
        if (fd >= 0) {
            ::close(fd);
            host::giveHelperDescriptor();
        }
    }
    // The descriptor, now the caller's (and no longer the helpers').
    int takeOver() {
        int f = fd.exchange(-1);
        if (f >= 0) host::giveHelperDescriptor();
        return f;
    }
    SharedFd(const SharedFd&) = delete;
    SharedFd& operator=(const SharedFd&) = delete;
};

// One directory read ahead: entry `index` of the listing of `parentNode`, opened
// relative to that listing's descriptor and read, by a worker, or by the walk's
// thread when it needs the directory before a worker has started on it. It
// belongs to its parent's list `ahead` (of a listing of the walk, or of the job
// that read the parent), and is freed by whoever holds that list, except that a
// job dropped while running is freed by its worker.
struct Job {
    std::shared_ptr<Node> parentNode;
    std::shared_ptr<SharedFd> parentDir;  // until the directory is open
    std::string name;
    int index = 0;
    State result;                   // its fd stays -1: the directory is `dir`
    std::shared_ptr<SharedFd> dir;  // once open
    APIRET rc = NO_ERROR;
    int err = 0;
    // queued: in the pool's queue; running: being read; done: read (the reader
    // touches it no more); evicted: left out of the queue for earlier ones, unread.
    enum Stage { queued, running, done, evicted };
    std::atomic<int> stage{queued};
    bool counted = false;  // started by a worker: counts against the window
    bool dropped = false;  // nobody will take it: its worker frees it (pool lock)

    // The status of a large listing is fetched in chunks by its reader and whoever
    // helps (idle workers, the walk waiting for it): the next entry to claim, the
    // entries not yet fetched, and the workers helping (pool lock).
    std::atomic<size_t> statusNext{0};
    std::atomic<size_t> statusLeft{0};
    std::atomic<bool> statusOpen{false};
    int helpers = 0;

    // As new, for the next directory, keeping the buffers of the listing
    // unless they are large.
    void reset() {
        parentNode.reset();
        parentDir.reset();
        name.clear();
        index = 0;
        State& m = result;
        m.node.reset();
        m.hostDir.clear();
        m.hostKnown = false;
        m.open = m.root = m.statusReady = false;
        m.entries.clear();
        m.status.clear();
        m.mtimes.clear();
        m.answers.clear();
        m.ahead.clear();
        m.aheadOwner = nullptr;
        if (m.cap > kKeptNames || m.entries.capacity() > kKeptEntries) {
            std::free(m.raw);
            m.raw = nullptr;
            m.cap = 0;
            std::vector<Entry>().swap(m.entries);
            std::vector<host::EntryStatus>().swap(m.status);
            std::vector<time_t>().swap(m.mtimes);
        }
        dir.reset();
        rc = NO_ERROR;
        err = 0;
        stage.store(queued, std::memory_order_relaxed);
        counted = dropped = false;
        statusNext.store(0, std::memory_order_relaxed);
        statusLeft.store(0, std::memory_order_relaxed);
        statusOpen.store(false, std::memory_order_relaxed);
        helpers = 0;
    }
    static constexpr size_t kKeptNames = 16 * 1024;
    static constexpr size_t kKeptEntries = 512;
};

// Entries fetched per claim, and the listings large enough to share out.
constexpr size_t kStatusChunk = 64;
constexpr size_t kSharedStatus = 4 * kStatusChunk;

// Fetches chunks of the job's statuses until none is left to claim.
void fetchClaimed(Job& job);

// Jobs in the order the walk enters their directories.
struct WalkOrder {
    bool operator()(const Job* a, const Job* b) const {
        return enteredBefore(a->parentNode.get(), a->index, b->parentNode.get(), b->index);
    }
};

// The job for entry `index` in a list `ahead`, or null.
Job** findAhead(std::vector<std::pair<int, Job*>>& ahead, int index);

// Everything a listing's open does after the directory is open, and the status of
// every entry when asked for.
void readJob(Job& job, bool withStatus);

}  // namespace walkint
