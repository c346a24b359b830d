#include "textahead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dir.h"
#include "findsettings.h"
#include "hostdir.h"
#include "output.h"
#include "walk/budget.h"
#include "walk/executor.h"
#include "walk/park.h"
#include "walk/pause.h"
#include "walk/threads.h"

namespace {

// Directory descriptors the tests held back may keep open at a time (fewer when
// the process may open few); past them the walk tests the files of a further
// directory itself.
constexpr int mostDirectories = 32;
// Directories of the descent that keep their descriptor for tests to come.
constexpr size_t deepest = 16;

// A descriptor of a listed directory of its own, closed with its last user; it
// holds one of the helpers' descriptors (walk/budget.h).
struct DirFd {
    static std::atomic<int> open;  // how many there are
    int fd;
    explicit DirFd(int f) : fd(f) { open.fetch_add(1, std::memory_order_relaxed); }
    ~DirFd() {
        ::close(fd);
        host::giveHelperDescriptor();
        open.fetch_sub(1, std::memory_order_relaxed);
    }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
};
std::atomic<int> DirFd::open{0};

// One test handed to the pool.
struct Job {
    std::string name;  // the entry's name in its directory
    int dirfd = -1;    // the directory, kept open by the step that holds the job
    enum Stage { queued, running, done };
    std::atomic<int> stage{queued};  // done is stored after `result`
    FileTest result;
};

// What the walk holds back, in walk order: a text for standard error, or a test
// and what to write for its answer.
struct Step {
    std::string text;            // error text; for a test, the printed output of a match
    std::string name;            // a test: the entry's full name, for its messages
    std::unique_ptr<Job> job;    // a test handed to the pool; null when answered already
    std::shared_ptr<DirFd> dir;  // the job's directory (only the walk counts its users)
    FileTest result;
    bool isTest = false;
    bool printing = false;
};

// One directory of the descent.
struct Dir {
    std::shared_ptr<DirFd> fd;  // its "." opened, for the tests of its files
    bool tried = false;         // the descriptor was asked for
};

}  // namespace

struct TextAhead::Pool final : host::WorkSource, host::EntryWork {
    int threads = 1;
    size_t window = 1;

    // The jobs handed out, in a ring: the walk writes slot `tail` and moves it on;
    // whoever moves `head` on from a slot (a worker, or the walk taking a test
    // over) owns the job in it. No lock: the walk hands out a test for nearly
    // every file, and a lock that several workers wait for costs the walk a
    // wake-up each time it lets go.
    std::vector<std::atomic<Job*>> ring;
    // Each on a cache line of its own: the workers look at them all the time.
    alignas(64) std::atomic<uint64_t> head{0};
    alignas(64) std::atomic<uint64_t> tail{0};
    alignas(64) std::atomic<uint32_t> completions{0};  // moves on to wake the walk
    std::atomic<bool> walkWaits{false};                // the walk sleeps on `completions`
    uint64_t headSeen = 0;                             // the walk's last look at `head`
    host::Executor& executor = host::Executor::shared();
    bool attached = false;   // to the executor, on the first test handed out
    bool noWorkers = false;  // the executor had no room: the walk tests every file
    // The read buffer of each worker, made on its first test.
    std::vector<char*> buffers = std::vector<char*>(host::Executor::kMostWorkers, nullptr);

    // The walking thread's own.
    std::deque<Step> steps;
    size_t tests = 0;  // of `steps`
    std::vector<Dir> dirs;
    int dirBudget = -1;  // see mostDirectories; -1 until worked out

    // The directories kept open come out of the helpers' share of descriptors,
    // a quarter of it at most: the rest is for the files the workers open and
    // for the listings read ahead.
    int budget() {
        if (dirBudget < 0) dirBudget = std::clamp(host::descriptorShares().helpers / 4, 0, mostDirectories);
        return dirBudget;
    }

    // The job at `head` when it can be had: true with it in `job`.
    bool claim(Job*& job) {
        uint64_t h = head.load(std::memory_order_acquire);
        for (;;) {
            if (h == tail.load(std::memory_order_acquire)) return false;
            // Read before the slot is taken: the walk fills it anew only after
            // `head` moved past it.
            Job* j = ring[h % ring.size()].load(std::memory_order_acquire);
            if (head.compare_exchange_weak(h, h + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                job = j;
                return true;
            }
        }
    }

    // The read buffer of worker `worker`, made on first use (null: none).
    char* bufferOf(int worker) {
        char*& buffer = buffers[size_t(worker)];
        if (!buffer) {
            size_t size = (textBufferSize + 4095) / 4096 * 4096;
            buffer = static_cast<char*>(std::aligned_alloc(4096, size));
        }
        return buffer;
    }

    // The search of a file of a directory read ahead, on the worker that read it.
    bool wants(const char*) const override { return true; }
    int test(int dirFd, const char* name, int worker) override {
        char* buffer = bufferOf(worker);
        if (!buffer || !host::takeHelperDescriptor()) return -1;
        FileTest t = testFileAt(dirFd, name, buffer);
        host::giveHelperDescriptor();
        return t.kind == FileTest::again ? -1 : encode(t);
    }
    static int encode(const FileTest& t) { return int(t.kind) | t.error << 4; }
    static FileTest decode(int answer) { return FileTest{FileTest::Kind(answer & 15), answer >> 4}; }

    // A worker of the executor: tests the oldest file handed out.
    bool runOne(int worker) override {
        Job* j = nullptr;
        if (!claim(j)) return false;
        char* buffer = bufferOf(worker);
        // Without a helper's descriptor (or a buffer) the walk tests the file
        // in its turn.
        if (buffer && host::takeHelperDescriptor()) {
            j->result = testFileAt(j->dirfd, j->name.c_str(), buffer);
            host::giveHelperDescriptor();
        } else {
            j->result = FileTest{FileTest::again, 0};
        }
        // From here on the walk may free the job.
        j->stage.store(Job::done, std::memory_order_seq_cst);
        if (walkWaits.load(std::memory_order_seq_cst)) {
            completions.fetch_add(1, std::memory_order_seq_cst);
            host::unpark(completions);
        }
        return true;
    }

    bool hasWork() const override {
        return head.load(std::memory_order_relaxed) != tail.load(std::memory_order_relaxed);
    }

    void stopWorkers() {
        if (attached) executor.detach(*this);
        attached = false;
        for (char*& b : buffers) {
            std::free(b);
            b = nullptr;
        }
    }

    // Hands the job out; false when the ring is full (the walk tests it itself).
    bool hand(Job* j) {
        if (!attached) {
            if (noWorkers) return false;
            attached = executor.attach(*this, host::Executor::kFiles, threads);
            noWorkers = !attached;
            if (!attached) return false;
        }
        uint64_t t = tail.load(std::memory_order_relaxed);
        if (t - headSeen >= ring.size()) {
            headSeen = head.load(std::memory_order_acquire);
            if (t - headSeen >= ring.size()) return false;
        }
        ring[t % ring.size()].store(j, std::memory_order_release);
        tail.store(t + 1, std::memory_order_seq_cst);
        executor.wake(1);
        return true;
    }

    // The answer of the job: taken over when no worker has started it, else
    // waited for.
    void complete(Job& j) {
        if (j.stage.load(std::memory_order_acquire) == Job::done) return;
        // Every older job is taken: this one is at `head` unless a worker has it.
        Job* next = nullptr;
        uint64_t h = head.load(std::memory_order_acquire);
        if (h != tail.load(std::memory_order_acquire) &&
            ring[h % ring.size()].load(std::memory_order_acquire) == &j &&
            head.compare_exchange_strong(h, h + 1, std::memory_order_acq_rel))
            next = &j;
        if (next) {
            j.result = testFileAt(j.dirfd, j.name.c_str(), nullptr);
            j.stage.store(Job::done, std::memory_order_relaxed);
            return;
        }
        // A worker is at it: most tests take microseconds.
        for (int k = 0; k < 20000; ++k) {
            if (j.stage.load(std::memory_order_acquire) == Job::done) return;
            host::spinPause();
        }
        walkWaits.store(true, std::memory_order_seq_cst);
        for (;;) {
            uint32_t c = completions.load(std::memory_order_seq_cst);
            if (j.stage.load(std::memory_order_seq_cst) == Job::done) break;
            host::parkWhile(completions, c);
        }
        walkWaits.store(false, std::memory_order_relaxed);
    }

    // Hands the test of `entry` out to the workers in `s`, or makes it now
    // when it cannot be handed out.
    void start(Step& s, DirEntry& entry) {
        host::DirListing* listing = entry.sourceListing();
        Dir* here = dirs.empty() ? nullptr : &dirs.back();
        if (here && listing && !here->tried) {
            here->tried = true;
            // The listing's "." entry is the directory itself: opened through the
            // listing, it is a descriptor of exactly the directory listed.
            if (DirFd::open.load(std::memory_order_relaxed) < budget() && listing->count() > 0 &&
                std::strcmp(listing->name(0), ".") == 0 && host::takeHelperDescriptor()) {
                int fd = listing->openFile(0);
                if (fd >= 0)
                    here->fd = std::make_shared<DirFd>(fd);
                else
                    host::giveHelperDescriptor();
            }
        }
        // Only a regular file is handed out; anything else the walk tests itself.
        if (here && listing && here->fd && listing->isRegular(entry.sourceIndex())) {
            s.job = std::make_unique<Job>();
            s.job->name.assign(entry.name().text(), size_t(entry.name().length()));
            s.job->dirfd = here->fd->fd;
            s.dir = here->fd;
            if (hand(s.job.get())) return;
            s.job.reset();
            s.dir.reset();
        }
        s.result = testEntry(entry);
    }

    // Writes the oldest step; with `wait`, also when its test is still running.
    bool writeFront(bool wait) {
        Step& s = steps.front();
        if (s.isTest && s.job) {
            if (!wait && s.job->stage.load(std::memory_order_acquire) != Job::done) return false;
            complete(*s.job);
            s.result = s.job->result;
            // Out of descriptors on the worker: once more here, as the walk's own
            // open would have tried.
            if (s.result.kind == FileTest::again) {
                s.result = testFileAt(s.job->dirfd, s.job->name.c_str(), nullptr);
                if (s.result.kind == FileTest::again) s.result = FileTest{FileTest::openFailed, EMFILE};
            }
        }
        if (!s.isTest) {
            ::writeError(s.text.data(), s.text.size());
        } else {
            if (verdictOf(s.result, s.name.c_str()) && s.printing) {
                if (!findSettings.quiet) eraseProgress();
                writeOutput(s.text);
            }
            --tests;
        }
        steps.pop_front();
        return true;
    }

    // Writes the steps whose answers are known, and waits for the oldest while
    // more than the window are held back.
    void drain() {
        while (!steps.empty() && writeFront(tests > window)) {
        }
    }
};

TextAhead::TextAhead(int threads, int window) : pool(std::make_unique<Pool>()) {
    pool->threads = std::max(threads, 1);
    pool->window = size_t(std::max(window, 1));
    pool->ring = std::vector<std::atomic<Job*>>(pool->window * 2 + 2);
}

TextAhead::~TextAhead() {
    finish();
    pool->stopWorkers();
}

void TextAhead::enter() {
    Pool& p = *pool;
    p.dirs.emplace_back();
    // The directory that falls out of the deepest ones lets its descriptor go;
    // its tests held back keep theirs until done.
    if (p.dirs.size() > deepest) {
        Dir& old = p.dirs[p.dirs.size() - 1 - deepest];
        old.fd.reset();
        old.tried = false;
    }
}

void TextAhead::leave() {
    if (!pool->dirs.empty()) pool->dirs.pop_back();
}

void TextAhead::writeError(const std::string& text) {
    Pool& p = *pool;
    if (p.steps.empty()) {
        ::writeError(text.data(), text.size());
        return;
    }
    Step s;
    s.text = text;
    p.steps.push_back(std::move(s));
}

void TextAhead::search(DirEntry& entry, const std::string& fullName, bool printing, const std::string& printed) {
    Pool& p = *pool;
    Step s;
    s.isTest = true;
    s.name = fullName;
    s.printing = printing;
    if (printing) s.text = printed;
    host::DirListing* listing = entry.sourceListing();
    // Searched already by the worker that read the directory ahead, or now.
    if (int answer = listing ? listing->answer(entry.sourceIndex()) : -1; answer >= 0)
        s.result = Pool::decode(answer);
    else
        p.start(s, entry);
    p.steps.push_back(std::move(s));
    ++p.tests;
    p.drain();
}

void TextAhead::finish() {
    Pool& p = *pool;
    while (!p.steps.empty()) p.writeFront(true);
}

host::EntryWork* TextAhead::filesAhead() { return pool.get(); }
