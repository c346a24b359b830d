// The read-ahead (host::ReadAhead in hostdir.h): the walk's workers
// (executor.h) list the directories a walk is about to enter, in the walk's
// order (node.h), each opened relative to the descriptor of the listing that
// named it; a job each (aheadjob.h).

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "aheadjob.h"
#include "budget.h"
#include "executor.h"
#include "host.h"
#include "hostdir.h"
#include "internal.h"
#include "listing.h"
#include "node.h"
#include "pause.h"
#include "reopen.h"
#include "spinlock.h"
#include "state.h"
#include "threads.h"

using namespace walkint;

namespace host {

// Jobs not started wait in `queue`, in the walk's order, and the workers take
// the first. A directory read ahead queues its own sub-directories, so the pool
// runs ahead of the walk on its own, a subtree at a time. At most `window` jobs
// are started and not yet taken (each holds its listing and a descriptor); at
// most `queueLimit` wait (they share their parents' descriptors), the last in the
// walk's order giving way to earlier ones. The walk takes a job that is done
// without the pool's lock.
struct ReadAhead::Pool final : AheadOwner, WorkSource {
    SpinLock lock;
    std::condition_variable_any ready;  // the awaited job is done
    std::set<Job*, WalkOrder> queue;
    Executor& executor = Executor::shared();
    size_t maxWorkers = 0;  // workers at a time; 0: no read-ahead
    bool stop = false;
    size_t window = 0;
    size_t queueLimit = 0;
    std::atomic<size_t> active{0};  // jobs counted against the window
    size_t lowMark = 1;             // taking jobs down to below it wakes the sleeping workers
    const Job* awaited = nullptr;   // the job the walk waits for, if any
    Job* helpWanted = nullptr;      // a large listing whose statuses idle workers share
    int deepest = INT_MAX;          // the deepest level (below the start) the walk enters
    bool withStatus = false;
    EntryWork* entryWork = nullptr;  // the tests of files made ahead, if any

    // The descriptor the last prefetch from a listing of the walk shared.
    const State* lastParent = nullptr;
    uint64_t lastSerial = 0;
    std::shared_ptr<SharedFd> lastParentDir;

    std::atomic<size_t> queued{0};  // queue.size(), read without the lock

    // The walk's listings whose lists `ahead` hold jobs (the walk's thread only).
    std::set<State*> holders;

    // Jobs done with, kept for the next ones with their buffers (spareLock):
    // a job is mostly made on a worker and let go of on the walk's thread,
    // and freeing memory that another thread allocated waits for that
    // thread's allocator. The walk gathers the jobs it took in a batch of its
    // own first, so that it seldom waits for the lock.
    SpinLock spareLock;
    std::vector<Job*> spareJobs;
    std::vector<Job*> walkSpares;  // the walk's thread only
    static constexpr size_t kSpareJobs = 256;
    static constexpr size_t kSpareBatch = 32;

    ~Pool() {
        for (Job* job : spareJobs) delete job;
        for (Job* job : walkSpares) delete job;
    }
    // `n` jobs, spares first.
    void newJobs(size_t n, std::vector<Job*>& out) {
        {
            std::lock_guard<SpinLock> guard(spareLock);
            for (; n > 0 && !spareJobs.empty(); --n) {
                out.push_back(spareJobs.back());
                spareJobs.pop_back();
            }
        }
        for (; n > 0; --n) out.push_back(new Job);
    }
    Job* newJob() {
        {
            std::lock_guard<SpinLock> guard(spareLock);
            if (!spareJobs.empty()) {
                Job* job = spareJobs.back();
                spareJobs.pop_back();
                return job;
            }
        }
        return new Job;
    }
    // Lets go of a job nobody else holds any more (its list `ahead` empty).
    void recycle(Job* job) {
        job->reset();
        {
            std::lock_guard<SpinLock> guard(spareLock);
            if (spareJobs.size() < kSpareJobs) {
                spareJobs.push_back(job);
                return;
            }
        }
        delete job;
    }
    // The same on the walk's thread, a batch at a time.
    void recycleTaken(Job* job) {
        job->reset();
        walkSpares.push_back(job);
        if (walkSpares.size() < kSpareBatch) return;
        {
            std::lock_guard<SpinLock> guard(spareLock);
            while (!walkSpares.empty() && spareJobs.size() < kSpareJobs) {
                spareJobs.push_back(walkSpares.back());
                walkSpares.pop_back();
            }
        }
        for (Job* j : walkSpares) delete j;
        walkSpares.clear();
    }

    void hold(State& m) {
        if (m.ahead.empty() || m.aheadOwner == this) return;
        m.aheadOwner = this;
        holders.insert(&m);
    }
    void drop(State& m) override {
        if (lastParent == &m) lastParentDir.reset();
        forgetList(m.ahead);
        m.aheadOwner = nullptr;
        holders.erase(&m);
    }

    bool canStartLocked() const { return !queue.empty() && active.load(std::memory_order_relaxed) < window; }
    bool canHelpLocked() const {
        return helpWanted &&
            helpWanted->statusNext.load(std::memory_order_relaxed) < helpWanted->result.entries.size();
    }
    std::atomic<bool> helpOpen{false};  // helpWanted is set, read without the lock

    // Fetches the statuses of a job just listed, sharing a large listing out,
    // and returns once all are there.
    void fetchStatuses(Job& job) {
        if (job.statusLeft.load(std::memory_order_relaxed) >= kSharedStatus) {
            job.statusOpen.store(true, std::memory_order_release);
            bool shared = false;
            {
                std::lock_guard<SpinLock> guard(lock);
                if (!helpWanted) {
                    helpWanted = &job;
                    helpOpen.store(true, std::memory_order_relaxed);
                    shared = true;
                }
            }
            if (shared) executor.wake(int(job.statusLeft.load(std::memory_order_relaxed) / kStatusChunk));
            fetchClaimed(job);
            if (shared) {
                std::lock_guard<SpinLock> guard(lock);
                helpWanted = nullptr;
                helpOpen.store(false, std::memory_order_relaxed);
            }
            // The others finish their chunks (a chunk is some hundred status
            // calls: past a short spin, sleep until the last one is done)...
            for (int spin = 0;; ++spin) {
                size_t left = job.statusLeft.load(std::memory_order_acquire);
                if (left == 0) break;
                if (spin < 2000)
                    host::spinPause();
                else
                    job.statusLeft.wait(left, std::memory_order_acquire);
            }
            // ...and leave the job, a moment later: then nobody touches it but its owner.
            for (;;) {
                {
                    std::lock_guard<SpinLock> guard(lock);
                    if (job.helpers == 0) break;
                }
                host::spinPause();
            }
            job.statusOpen.store(false, std::memory_order_relaxed);
        } else {
            fetchClaimed(job);
        }
    }

    // Queues a job unless the queue is full of earlier ones; the last may give way
    // to it. false when it was not queued (lock held).
    bool addLocked(Job* job) {
        if (queue.size() >= queueLimit) {
            Job* last = *queue.rbegin();
            if (!WalkOrder()(job, last)) return false;
            queue.erase(std::prev(queue.end()));
            last->stage.store(Job::evicted, std::memory_order_relaxed);
        }
        queue.insert(job);
        queued.store(queue.size(), std::memory_order_relaxed);
        return true;
    }

    // A job started by a worker and now taken or dropped; wakes the sleeping
    // workers once the window has drained enough.
    void uncount(Job* job) {
        if (!job->counted) return;
        job->counted = false;
        if (active.fetch_sub(1) == lowMark) executor.wake(int(window));
    }

    // Frees the jobs of a list `ahead` and everything below them; a running one
    // is left to its worker to free (lock held).
    void dropLocked(std::vector<std::pair<int, Job*>>& ahead, std::vector<Job*>& dead) {
        std::vector<std::vector<std::pair<int, Job*>>*> lists{&ahead};
        while (!lists.empty()) {
            auto* list = lists.back();
            lists.pop_back();
            for (auto& [index, job] : *list) {
                if (!job) continue;
                switch (job->stage.load(std::memory_order_acquire)) {
                case Job::running: job->dropped = true; break;
                case Job::queued:
                    queue.erase(job);
                    queued.store(queue.size(), std::memory_order_relaxed);
                    dead.push_back(job);
                    break;
                case Job::done: lists.push_back(&job->result.ahead); [[fallthrough]];
                default: dead.push_back(job);
                }
                job = nullptr;
            }
        }
    }

    // Frees jobs taken out by dropLocked (no lock held); their lists are empty.
    void freeJobs(std::vector<Job*>& dead) {
        for (Job* job : dead) {
            uncount(job);
            job->result.ahead.clear();
            recycle(job);
        }
        dead.clear();
    }

    // Drops a list `ahead` and everything below it (no lock held).
    void forgetList(std::vector<std::pair<int, Job*>>& ahead) {
        bool any = false;
        for (auto& entry : ahead) any = any || entry.second;
        if (any) {
            std::vector<Job*> dead;
            {
                std::lock_guard<SpinLock> guard(lock);
                dropLocked(ahead, dead);
            }
            freeJobs(dead);
        }
        ahead.clear();
    }

    // The tests of the files of a directory just read, by its reader (a
    // directory the walk reads itself has none: its files are tested in the
    // walk's turn).
    void testFiles(Job& job, int worker) {
        State& m = job.result;
        int fd = job.dir->fd;
        int tested = 0;
        for (size_t i = m.root ? 0 : 2; i < m.entries.size() && tested < kTestedAhead; ++i) {
            const Entry& e = m.entries[i];
            if (e.type != DT_REG || !entryWork->wants(e.name)) continue;
            if (m.answers.empty()) m.answers.assign(m.entries.size(), -1);
            m.answers[i] = entryWork->test(fd, e.name, worker);
            ++tested;
        }
    }

    // Reads the job's directory (on any thread, the job out of the queue), queues
    // its sub-directories, then marks it done.
    void read(Job& job, int worker) {
        readJob(job, withStatus);
        if (job.rc == NO_ERROR && withStatus) fetchStatuses(job);
        if (job.rc == NO_ERROR && entryWork && worker >= 0) testFiles(job, worker);
        State& m = job.result;
        std::vector<std::pair<int, Job*>> made;
        if (job.rc == NO_ERROR && m.node->depth < deepest) {
            size_t dirs = 0;
            for (size_t i = m.root ? 0 : 2; i < m.entries.size() && dirs < queueLimit; ++i)
                dirs += m.entries[i].type == DT_DIR;
            std::vector<Job*> jobs;
            newJobs(dirs, jobs);
            for (size_t i = m.root ? 0 : 2; i < m.entries.size() && made.size() < dirs; ++i) {
                if (m.entries[i].type != DT_DIR) continue;
                Job* child = jobs[made.size()];
                child->parentNode = m.node;
                child->parentDir = job.dir;
                child->name = m.entries[i].name;
                child->index = int(i);
                made.emplace_back(int(i), child);
            }
        }
        size_t added = 0;
        bool free = false;
        {
            std::lock_guard<SpinLock> guard(lock);
            if (!job.dropped && !stop)
                for (; added < made.size() && addLocked(made[added].second); ++added) {
                }
            free = job.dropped;
            if (!free) {
                // Those not queued are freed below; the walk takes the list with the job.
                job.result.ahead.assign(made.begin(), made.begin() + long(added));
                if (awaited == &job) ready.notify_one();
            }
            job.stage.store(Job::done, std::memory_order_release);
        }
        for (size_t k = added; k < made.size(); ++k) recycle(made[k].second);
        if (free) {
            // Dropped while it was read: nobody holds it any more.
            uncount(&job);
            job.result.ahead.clear();
            recycle(&job);
            return;
        }
        if (added > 0) executor.wake(int(added));
    }

    // A worker of the executor: reads the first job of the queue, or takes
    // a share of a large listing's statuses.
    bool runOne(int worker) override {
        std::unique_lock<SpinLock> guard(lock);
        if (stop) return false;
        if (canStartLocked()) {
            Job* job = *queue.begin();
            queue.erase(queue.begin());
            queued.store(queue.size(), std::memory_order_relaxed);
            job->stage.store(Job::running, std::memory_order_relaxed);
            job->counted = true;
            active.fetch_add(1);
            guard.unlock();
            host::pausePoint("read-ahead");
            read(*job, worker);
            return true;
        }
        if (!canHelpLocked()) return false;
        Job* big = helpWanted;
        ++big->helpers;
        guard.unlock();
        fetchClaimed(*big);
        guard.lock();
        --big->helpers;
        return true;
    }

    bool hasWork() const override {
        return helpOpen.load(std::memory_order_relaxed) ||
            (queued.load(std::memory_order_relaxed) > 0 && active.load(std::memory_order_relaxed) < window);
    }

    // The job the walk takes, once done: one not started yet is read here, a
    // large listing's statuses get a share of the walk's help, and the walk
    // then waits for it (awake a moment first). Null when it was evicted
    // (then freed): the walk lists the directory itself.
    Job* await(Job* job) {
        int stage = job->stage.load(std::memory_order_acquire);
        if (stage == Job::queued || stage == Job::evicted) {
            std::unique_lock<SpinLock> guard(lock);
            stage = job->stage.load(std::memory_order_relaxed);
            if (stage == Job::queued) {
                // Not started yet: read here rather than wait behind the others.
                queue.erase(job);
                queued.store(queue.size(), std::memory_order_relaxed);
                job->stage.store(Job::running, std::memory_order_relaxed);
                guard.unlock();
                read(*job, -1);
                stage = Job::done;
            }
        }
        if (stage == Job::evicted) {
            recycle(job);
            return nullptr;
        }
        if (stage != Job::done) {
            // Fetching a large listing's statuses: take a share.
            if (job->statusOpen.load(std::memory_order_acquire)) fetchClaimed(*job);
            // A directory takes microseconds to read: wait for it awake first.
            for (int spin = 0; spin < 5000 && job->stage.load(std::memory_order_acquire) != Job::done; ++spin)
                host::spinPause();
            if (job->stage.load(std::memory_order_acquire) != Job::done) {
                std::unique_lock<SpinLock> guard(lock);
                awaited = job;
                ready.wait(guard, [&] { return job->stage.load(std::memory_order_acquire) == Job::done; });
                awaited = nullptr;
            }
        }
        uncount(job);
        return job;
    }
};

ReadAhead::ReadAhead(int threads, int window, bool withStatus) : pool(new Pool) {
    pool->withStatus = withStatus;
    if (threads <= 1 || window <= 0) return;
    if (withStatus) sysint::syncTimeZone();
    // A job started holds one of the helpers' descriptors until taken; the
    // queued ones share their parents', at most one each: half the helpers'
    // share leaves the other half to the parents and to other helpers.
    size_t most = size_t(host::descriptorShares().helpers / 2);
    if (most == 0) return;
    pool->window = std::min(size_t(window), most);
    pool->queueLimit = std::min(4 * size_t(window), 4 * most);
    pool->lowMark = std::max<size_t>(1, pool->window * 3 / 4);
    if (pool->executor.attach(*pool, Executor::kListings, threads)) pool->maxWorkers = size_t(threads);
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<SpinLock> guard(pool->lock);
        pool->stop = true;
    }
    if (pool->maxWorkers != 0) pool->executor.detach(*pool);
    // Listings still holding jobs (not forgotten before) let go of them here.
    while (!pool->holders.empty()) pool->drop(**pool->holders.begin());
    delete pool;
}

void ReadAhead::testEntries(EntryWork* work) { pool->entryWork = work; }

void ReadAhead::limitDepth(int deepest) {
    std::lock_guard<SpinLock> guard(pool->lock);
    pool->deepest = deepest;
}

bool ReadAhead::prefetch(DirListing& parent, int index) {
    Pool& p = *pool;
    if (p.maxWorkers == 0 || !parent.isOpen() || index < 0 || index >= parent.count()) return false;
    State& m = *parent.impl;
    if (m.node->depth >= p.deepest) return false;
    Job** slot = findAhead(m.ahead, index);
    if (slot && *slot && (*slot)->stage.load(std::memory_order_relaxed) != Job::evicted) return true;
    if (p.queued.load(std::memory_order_relaxed) >= p.queueLimit) return false;
    if (p.lastParent != &m || p.lastSerial != m.serial || !p.lastParentDir) {
        int pfd = acquire(m);
        if (pfd < 0 || !host::takeHelperDescriptor()) return false;
        int copy = fcntl(pfd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            host::giveHelperDescriptor();
            return false;
        }
        p.lastParent = &m;
        p.lastSerial = m.serial;
        p.lastParentDir = std::make_shared<SharedFd>(copy);
    }
    Job* job = p.newJob();
    job->parentNode = m.node;
    job->parentDir = p.lastParentDir;
    job->name = m.entries[size_t(index)].name;
    job->index = index;
    Job* old = nullptr;
    bool added;
    {
        std::lock_guard<SpinLock> guard(p.lock);
        added = p.addLocked(job);
        if (added) {
            if (slot) {
                old = *slot;  // evicted, or taken and so null
                *slot = job;
            } else {
                auto at = std::lower_bound(m.ahead.begin(), m.ahead.end(), index,
                                           [](const std::pair<int, Job*>& a, int i) { return a.first < i; });
                m.ahead.emplace(at, index, job);
                p.hold(m);
            }
        }
    }
    if (!added) p.recycle(job);
    if (old) p.recycle(old);
    if (added) p.executor.wake(1);
    return added;
}

bool ReadAhead::hasRoom() const {
    return pool->maxWorkers != 0 && pool->queued.load(std::memory_order_relaxed) < pool->queueLimit;
}

namespace {

// The descriptor of the directory `job` read, when entry `name` of the
// listing `parent` still leads to it (else -1: it is opened now, as without
// read-ahead, and a directory swapped for a link is then not entered): its own,
// unless jobs queued below it still share it.
int takeDirectory(Job& job, State& parent, const char* name) {
    struct stat st;
    int pfd = acquire(parent);
    if (job.rc != NO_ERROR || pfd < 0 || fstatat(pfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != job.result.node->dev || st.st_ino != job.result.node->ino)
        return -1;
    if (job.dir.use_count() == 1) return job.dir->takeOver();
    return fcntl(job.dir->fd, F_DUPFD_CLOEXEC, 0);
}

// Moves the entries, statuses and buffers the job read into the listing `c`.
void adoptResult(State& c, State& r) {
    std::swap(c.raw, r.raw);
    std::swap(c.cap, r.cap);
    c.entries.swap(r.entries);
    c.answers.swap(r.answers);
    c.status.swap(r.status);
    c.mtimes.swap(r.mtimes);
    c.ahead.swap(r.ahead);
}

}  // namespace

APIRET ReadAhead::openChild(DirListing& child, DirListing& parent, int index, const char* os2Dir) {
    Pool& p = *pool;
    Job* job = nullptr;
    if (parent.isOpen() && p.maxWorkers != 0) {
        if (Job** slot = findAhead(parent.impl->ahead, index)) {
            job = *slot;
            *slot = nullptr;
        }
    }
    if (job) job = p.await(job);
    if (!job) return child.openChild(parent, parent.name(index), os2Dir);
    // Kept for a later job once its entries are the child's.
    struct Taken {
        Pool& pool;
        Job* job;
        ~Taken() { pool.recycleTaken(job); }
    } taken{p, job};
    int fd = takeDirectory(*job, *parent.impl, parent.name(index));
    job->dir.reset();
    if (fd < 0) {
        p.forgetList(job->result.ahead);
        return child.openChild(parent, parent.name(index), os2Dir);
    }
    child.close();
    State& c = *child.impl;
    State& r = job->result;
    adoptResult(c, r);
    p.hold(c);
    c.statusReady = r.statusReady;
    c.root = false;
    attach(&c, fd);
    markOpen(c, std::move(r.node));
    return NO_ERROR;
}

void ReadAhead::forget(DirListing& parent) {
    if (parent.impl->aheadOwner == pool) pool->drop(*parent.impl);
}

int ReadAhead::threadsFromEnvironment() { return workerThreads(); }

}  // namespace host
