#include "textahead.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dir.h"
#include "hostdir.h"

namespace {

// A pause in a loop that waits for another thread.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Tests are handed out on this many of the deepest directories of the descent;
// the directories above them keep no descriptor.
constexpr size_t deepest = 16;

// A descriptor of a listed directory, closed with its last user.
struct DirFd {
    int fd;
    explicit DirFd(int f) : fd(f) {}
    ~DirFd() { ::close(fd); }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
};

// One test handed out.
struct Job {
    std::string name;
    std::shared_ptr<DirFd> dir;  // until the test is done
    int index = 0;               // the entry in its listing
    enum Stage { queued, running, done };
    std::atomic<int> stage{queued};  // set under the lock; done also read without it
    bool dropped = false;            // its directory was left while it ran: the worker frees it
    FileTest result;
};

// One directory of the descent. The walking thread alone uses `listing`, `fd`,
// `noFd` and `scanNext`; `jobs`, `head` and `started` are shared under the lock.
struct Dir {
    host::DirListing* listing = nullptr;  // known once an entry of it is taken
    std::shared_ptr<DirFd> fd;            // its "." opened, while tests are handed out
    bool noFd = false;                    // none can be had: nothing is tested ahead here
    int scanNext = 0;                     // the next entry to look at for a candidate
    std::vector<Job*> jobs;               // from `head` on: tests not yet taken, by index
    size_t head = 0;
    size_t started = 0;  // jobs[head .. head + started) are no longer queued

    size_t waiting() const { return jobs.size() - head; }
    Job* popFront() {
        Job* j = jobs[head++];
        if (started > 0) --started;
        if (head == jobs.size()) {
            jobs.clear();
            head = 0;
        } else if (head >= 64) {
            jobs.erase(jobs.begin(), jobs.begin() + std::ptrdiff_t(head));
            head = 0;
        }
        return j;
    }
};

}  // namespace

struct TextAhead::Pool {
    int threads;
    size_t window;
    size_t batch;
    Candidate candidate;

    std::mutex lock;
    std::condition_variable work;      // workers: a job was queued, or stop
    std::condition_variable finished;  // the walk: a job is done
    bool stop = false;
    bool walkWaits = false;           // the walk waits on `finished`
    int idle = 0;                     // workers waiting on `work`
    std::atomic<uint64_t> pushes{0};  // counts the hand-outs (and the stop)
    static constexpr int spinMicros = 1000;
    std::vector<Dir> dirs;  // the descent, deepest last (grown and shrunk under the lock)
    std::vector<std::thread> workers;
    size_t outstanding = 0;  // jobs in the lists of `dirs` (the walking thread's count)
    size_t inFlight = 0;     // of them queued or running for a worker (under the lock)
    static constexpr size_t kept = 1024;

    // Frees a job nobody will take; one that runs is left to its worker.
    void discardLocked(Job* j) {
        if (j->stage == Job::done) {
            delete j;
            return;
        }
        --inFlight;
        if (j->stage == Job::running)
            j->dropped = true;
        else
            delete j;
    }

    // Whether a job is queued for a worker.
    bool queuedLocked() const {
        size_t low = dirs.size() > deepest ? dirs.size() - deepest : 0;
        for (size_t d = dirs.size(); d-- > low;)
            if (dirs[d].started < dirs[d].waiting()) return true;
        return false;
    }

    // The first queued job of the deepest directory that has one.
    Job* pickLocked() {
        size_t low = dirs.size() > deepest ? dirs.size() - deepest : 0;
        for (size_t d = dirs.size(); d-- > low;) {
            Dir& x = dirs[d];
            if (x.started < x.waiting()) {
                Job* j = x.jobs[x.head + x.started++];
                j->stage = Job::running;
                return j;
            }
        }
        return nullptr;
    }

    void workerLoop() {
        size_t size = (textBufferSize + 4095) / 4096 * 4096;
        char* buffer = static_cast<char*>(std::aligned_alloc(4096, size));
        std::unique_lock<std::mutex> held(lock);
        while (buffer && !stop) {
            Job* j = pickLocked();
            if (!j) {
                // Waking a sleeping thread costs the waker dearly, and the walk
                // hands tests out all the time: a worker without one first looks
                // for a new one for a while before it sleeps.
                uint64_t seen = pushes.load(std::memory_order_relaxed);
                held.unlock();
                bool fresh = spinFor(seen);
                held.lock();
                if (!fresh && !stop && !(j = pickLocked())) {
                    ++idle;
                    work.wait(held, [&] { return stop || (j = pickLocked()) != nullptr; });
                    --idle;
                }
                if (!j) continue;
            }
            held.unlock();
            j->result = testFileAt(j->dir->fd, j->name.c_str(), buffer);
            j->dir.reset();
            held.lock();
            j->stage.store(Job::done, std::memory_order_release);
            if (j->dropped) {
                delete j;
            } else {
                --inFlight;
                if (walkWaits) finished.notify_one();
            }
        }
        held.unlock();
        std::free(buffer);
    }

    // Waits a short while for the walk to hand out more tests (or stop): true
    // when it did.
    bool spinFor(uint64_t seen) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spinMicros);
        for (int k = 0;; ++k) {
            if (pushes.load(std::memory_order_acquire) != seen) return true;
            if ((k & 63) == 63 && std::chrono::steady_clock::now() >= until) return false;
            relax();
        }
    }

    // Takes the queued jobs of `x` back (entries it will have to look at again)
    // and, with `closing`, lets its descriptor go.
    void releaseLocked(Dir& x, bool closing) {
        while (x.waiting() > x.started) {
            Job* j = x.jobs.back();
            x.jobs.pop_back();
            x.scanNext = std::min(x.scanNext, j->index);
            delete j;
            --outstanding;
            --inFlight;
        }
        if (x.jobs.size() == x.head) {
            x.jobs.clear();
            x.head = 0;
        }
        if (closing) x.fd.reset();
    }

    // Hands out the tests of the next candidates, of the deepest directories first:
    // at most `window` queued or running, at most `kept` answers not yet taken.
    void fill() {
        if (outstanding >= kept) return;
        size_t room;
        size_t low = dirs.size() > deepest ? dirs.size() - deepest : 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The walk needs the tests of its own directory before those of the
            // directories above it: those not started yet are taken back.
            Dir& top = dirs.back();
            if (inFlight + batch > window && top.listing && !top.noFd && top.scanNext < top.listing->count())
                for (size_t d = low; d + 1 < dirs.size() && inFlight + batch > window; ++d)
                    releaseLocked(dirs[d], false);
            room = inFlight < window ? window - inFlight : 0;
        }
        // Handed out a batch at a time, so that a worker that ran dry is not woken
        // for each test.
        if (room < batch) return;
        std::vector<std::pair<size_t, Job*>> fresh;
        for (size_t d = dirs.size(); d-- > low && fresh.size() < room && outstanding < kept;) {
            Dir& x = dirs[d];
            if (!x.listing || x.noFd) continue;
            host::DirListing& listing = *x.listing;
            int n = listing.count();
            if (x.scanNext >= n) continue;
            if (!x.fd) {
                // The listing's "." entry is the directory itself: opened through the
                // listing, it is a descriptor of exactly the directory listed.
                int fd = n > 0 && std::strcmp(listing.name(0), ".") == 0 ? listing.openFile(0) : -1;
                if (fd < 0) {
                    x.noFd = true;
                    continue;
                }
                x.fd = std::make_shared<DirFd>(fd);
            }
            for (; x.scanNext < n && fresh.size() < room && outstanding < kept; ++x.scanNext) {
                if (!candidate(listing, x.scanNext)) continue;
                Job* j = new Job;
                j->name.assign(listing.name(x.scanNext), listing.nameLength(x.scanNext));
                j->dir = x.fd;
                j->index = x.scanNext;
                fresh.emplace_back(d, j);
                ++outstanding;
            }
        }
        if (fresh.empty()) return;
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            for (auto& [d, j] : fresh) dirs[d].jobs.push_back(j);
            inFlight += fresh.size();
            pushes.fetch_add(1, std::memory_order_release);
            wake = idle > 0;
        }
        if (workers.empty()) {
            workers.reserve(size_t(threads));
            for (int k = 0; k < threads; ++k) workers.emplace_back([this] { workerLoop(); });
        }
        if (wake) work.notify_all();
    }
};

TextAhead::TextAhead(int threads, int window, Candidate candidate) : pool(std::make_unique<Pool>()) {
    pool->threads = std::max(threads, 1);
    pool->window = size_t(std::max(window, 1));
    pool->batch = std::max<size_t>(pool->window / 4, 1);
    pool->candidate = std::move(candidate);
}

TextAhead::~TextAhead() {
    Pool& p = *pool;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        p.stop = true;
        p.pushes.fetch_add(1, std::memory_order_release);
    }
    p.work.notify_all();
    for (std::thread& t : p.workers) t.join();
    // Every worker is gone: what is left is nobody's.
    for (Dir& x : p.dirs)
        for (size_t k = x.head; k < x.jobs.size(); ++k) delete x.jobs[k];
}

void TextAhead::enter() {
    Pool& p = *pool;
    std::lock_guard<std::mutex> guard(p.lock);
    p.dirs.emplace_back();
    // The directory that falls out of the deepest ones hands nothing out for now.
    if (p.dirs.size() > deepest) p.releaseLocked(p.dirs[p.dirs.size() - 1 - deepest], true);
}

void TextAhead::leave() {
    Pool& p = *pool;
    if (p.dirs.empty()) return;
    std::lock_guard<std::mutex> guard(p.lock);
    Dir& x = p.dirs.back();
    for (size_t k = x.head; k < x.jobs.size(); ++k) p.discardLocked(x.jobs[k]);
    p.outstanding -= x.waiting();
    p.dirs.pop_back();
}

bool TextAhead::take(DirEntry& entry, FileTest& test) {
    Pool& p = *pool;
    host::DirListing* listing = entry.sourceListing();
    if (!listing || p.dirs.empty()) return false;
    Dir& here = p.dirs.back();
    if (!here.listing)
        here.listing = listing;
    else if (here.listing != listing)
        return false;
    int i = entry.sourceIndex();
    if (here.scanNext <= i) here.scanNext = i + 1;
    Job* mine = nullptr;
    bool claimed = false;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        // Tests of entries before this one were for entries the walk did not test.
        while (here.waiting() > 0 && here.jobs[here.head]->index <= i) {
            Job* j = here.popFront();
            --p.outstanding;
            if (j->index == i) {
                mine = j;
                break;
            }
            p.discardLocked(j);
        }
        if (mine && mine->stage == Job::queued) {
            mine->stage = Job::running;
            --p.inFlight;
            claimed = true;
        }
    }
    p.fill();
    if (!mine) return false;
    if (claimed) {
        mine->result = testFileAt(mine->dir->fd, mine->name.c_str(), nullptr);
    } else {
        // A worker is at it: most tests take microseconds.
        for (int k = 0; k < 20000 && mine->stage.load(std::memory_order_acquire) != Job::done; ++k) relax();
        std::unique_lock<std::mutex> held(p.lock);
        p.walkWaits = true;
        p.finished.wait(held, [&] { return mine->stage == Job::done; });
        p.walkWaits = false;
    }
    test = mine->result;
    delete mine;
    return test.kind != FileTest::again;
}
