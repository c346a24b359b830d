// The worker threads of the process: one pool that every kind of work done
// ahead of a walk shares (the directories read ahead, the files searched), so
// that OS2UTILS_THREADS counts every worker and no two pools take turns on the
// same processors.
//
// Clients offer their work as a WorkSource. A worker looks at the sources in
// the order of their rank (a lower rank first: the listings the walk waits
// for before the files of listings already read) and runs one piece of the
// first that has work; a source keeps its work in whatever order suits it
// (the read-ahead in the walk's order). A worker that finds nothing looks
// again for a short while (kSpinRounds pauses: work comes microseconds apart,
// far less than waking a sleeping thread takes), then sleeps on one word until
// a client says there is work. Threads are started as work comes, up to the
// most that any attached source allows, so a small tree is read by few.
//
// No lock is held while a source runs, and a source is detached only once no
// worker is inside it: after detach() returns, no worker touches it again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class WorkSource {
public:
    // Runs one piece of the source's work on worker `worker` (0 up to
    // Executor::kMostWorkers - 1; a worker's own, for buffers kept per
    // worker): true when there was a piece to run.
    virtual bool runOne(int worker) = 0;
    // true when runOne() could find a piece now; a quick look without a lock,
    // which may be out of date.
    virtual bool hasWork() const = 0;

protected:
    ~WorkSource() = default;
};

class Executor {
public:
    static constexpr int kMostWorkers = 64;
    // Ranks of the clients of the walks.
    static constexpr int kListings = 0;
    static constexpr int kFiles = 1;

    // The process's pool (its threads are started on demand).
    static Executor& shared();

    Executor();
    // Stops and joins the workers; every source is detached by then.
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Offers the source's work to at most `concurrency` workers at a time,
    // looked at in the order of `rank`. false when there is no room for another
    // source (the client then does its work itself).
    bool attach(WorkSource& source, int rank, int concurrency);
    // Withdraws the source; returns once no worker runs it any more.
    void detach(WorkSource& source);
    // The source has `pieces` more pieces of work: wakes as many sleeping
    // workers, or starts threads when none sleeps. Cheap when all are busy.
    void wake(int pieces = 1);

    // Threads started so far (for tests).
    int started() const { return startedCount.load(std::memory_order_relaxed); }
    // Stops the workers (at exit: a program that ends in the middle of a walk
    // stops them before the objects they read are destroyed).
    void stop();

private:
    static constexpr int kSlots = 8;  // kSlotsPerRank for each rank
    static constexpr int kSlotsPerRank = 4;
    static constexpr int kSpinRounds = 256;
    struct Slot {
        std::atomic<WorkSource*> source{nullptr};
        std::atomic<int> running{0};  // workers running a piece of it
        std::atomic<int> concurrency{0};
    };
    // The slot a worker looks at (-1: none), on a cache line of its own: a
    // source is detached once no worker looks at it.
    struct alignas(64) Presence {
        std::atomic<int> slot{-1};
    };
    void workerLoop(int worker);
    void waitForWork(int worker);
    bool runAny(int worker);
    bool anyWork(int worker);
    WorkSource* enter(int worker, int slot);
    void leave(int worker);
    void startThreads(int wanted);
    // wantedCount from the sources attached (attachLock held).
    void updateWanted();

    Slot slots[kSlots];
    Presence presence[kMostWorkers];
    std::mutex attachLock;  // attach and detach (never taken by a worker)
    std::mutex threadLock;  // starting and stopping threads
    std::vector<std::thread> threads;
    std::atomic<int> startedCount{0};
    std::atomic<int> wantedCount{0};  // the most concurrency of the sources attached
    alignas(64) std::atomic<uint32_t> epoch{0};
    alignas(64) std::atomic<int> sleeping{0};
    alignas(64) std::atomic<int> idle{0};  // looking for work, or asleep
    std::atomic<bool> stopping{false};
};

}  // namespace host
