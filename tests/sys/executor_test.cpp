// The walk's workers (host::Executor): sources looked at in the order of their
// rank, at most the workers a source allows, a source detached only once no
// worker runs it, no wake-up lost; and the read-ahead on them, whose listings
// reach the walk in the walk's order however the workers finish.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "hostdir.h"
#include "sysfixture.h"
#include "walk/executor.h"

namespace {

using host::Executor;
using namespace std::chrono_literals;

// A source of `pieces` pieces of work, each running `body`.
class Pieces final : public host::WorkSource {
public:
    explicit Pieces(std::function<void()> body = [] {}) : body(std::move(body)) {}
    void add(int n) { left.fetch_add(n); }
    bool runOne(int) override {
        int n = left.load();
        do {
            if (n <= 0) return false;
        } while (!left.compare_exchange_weak(n, n - 1));
        int now = inside.fetch_add(1) + 1;
        for (int most = mostInside.load(); now > most && !mostInside.compare_exchange_weak(most, now);) {
        }
        body();
        inside.fetch_sub(1);
        done.fetch_add(1);
        return true;
    }
    bool hasWork() const override { return left.load() > 0; }

    std::atomic<int> left{0};
    std::atomic<int> done{0};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::function<void()> body;
};

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds most = 10s) {
    auto until = std::chrono::steady_clock::now() + most;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// Work handed out one piece at a time, each waited for: the workers go to
// sleep between pieces, and every piece still wakes one.
TEST(Executor, NoWakeUpIsLost) {
    Executor pool;
    Pieces work;
    ASSERT_TRUE(pool.attach(work, Executor::kListings, 4));
    for (int k = 0; k < 2000; ++k) {
        work.add(1);
        pool.wake(1);
        ASSERT_TRUE(waitFor([&] { return work.done.load() == k + 1; })) << "piece " << k << " never ran";
        if (k % 100 == 0) std::this_thread::sleep_for(2ms);  // long enough for every worker to sleep
    }
    pool.detach(work);
    EXPECT_LE(pool.started(), 4);
}

// A source gets at most the workers it allows, whatever the pool has.
TEST(Executor, ASourceGetsAtMostItsConcurrency) {
    Executor pool;
    Pieces wide([] { std::this_thread::sleep_for(200us); });
    ASSERT_TRUE(pool.attach(wide, Executor::kListings, 6));
    wide.add(300);
    pool.wake(300);
    ASSERT_TRUE(waitFor([&] { return wide.done.load() == 300; }));
    Pieces narrow([] { std::this_thread::sleep_for(200us); });
    ASSERT_TRUE(pool.attach(narrow, Executor::kFiles, 2));
    narrow.add(300);
    pool.wake(300);
    ASSERT_TRUE(waitFor([&] { return narrow.done.load() == 300; }));
    EXPECT_LE(narrow.mostInside.load(), 2);
    EXPECT_GE(wide.mostInside.load(), 2);
    EXPECT_LE(pool.started(), 6);
    pool.detach(narrow);
    pool.detach(wide);
}

// While the source of a lower rank has work, the workers run it first.
TEST(Executor, LowerRanksFirst) {
    Executor pool;
    std::mutex lock;
    std::vector<char> order;
    Pieces listings([&] {
        std::lock_guard<std::mutex> g(lock);
        order.push_back('L');
    });
    Pieces files([&] {
        std::lock_guard<std::mutex> g(lock);
        order.push_back('F');
    });
    ASSERT_TRUE(pool.attach(files, Executor::kFiles, 1));
    ASSERT_TRUE(pool.attach(listings, Executor::kListings, 1));
    // Both filled before the one worker starts.
    files.add(50);
    listings.add(50);
    pool.wake(1);
    ASSERT_TRUE(waitFor([&] { return files.done.load() + listings.done.load() == 100; }));
    pool.detach(files);
    pool.detach(listings);
    ASSERT_EQ(order.size(), 100u);
    EXPECT_EQ(std::string(order.begin(), order.begin() + 50), std::string(50, 'L'));
}

// detach() returns only once the worker in the source has left it.
TEST(Executor, DetachWaitsForTheWorkerInside) {
    Executor pool;
    std::atomic<bool> entered{false}, release{false}, left{false};
    Pieces slow([&] {
        entered.store(true);
        while (!release.load()) std::this_thread::sleep_for(100us);
        left.store(true);
    });
    ASSERT_TRUE(pool.attach(slow, Executor::kListings, 1));
    slow.add(1);
    pool.wake(1);
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release.store(true);
    });
    pool.detach(slow);
    EXPECT_TRUE(left.load()) << "detach returned while a worker ran the source";
    releaser.join();
}

// Ranks hold a few sources each; past them a client does its work itself.
TEST(Executor, AttachRefusesPastItsSlots) {
    Executor pool;
    std::vector<std::unique_ptr<Pieces>> sources;
    int attached = 0;
    for (int k = 0; k < 10; ++k) {
        sources.push_back(std::make_unique<Pieces>());
        attached += pool.attach(*sources.back(), Executor::kFiles, 1);
    }
    EXPECT_GE(attached, 1);
    EXPECT_LT(attached, 10);
    EXPECT_FALSE(pool.attach(*sources[0], Executor::kFiles, 0));
    for (auto& s : sources) pool.detach(*s);
}

// The read-ahead on the workers: the first directory's read is held at the
// pause point while later ones are read and done; the walk, waiting for the
// first, still gets every listing in its own order, each that of its own
// directory.
class ReadAheadOrder : public systest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        setEnv("DRIVES", "C=/;D=" + root);
        setEnv("TZ", "UTC");
    }
};

std::atomic<int> readsSeen{0};
std::atomic<bool> holdFirst{false};

void holdTheFirstRead(const char* where) {
    if (std::string(where) != "read-ahead") return;
    if (readsSeen.fetch_add(1) != 0 || !holdFirst.load()) return;
    // Until three later directories are read (or a while has passed).
    for (int k = 0; k < 5000 && readsSeen.load() < 4; ++k) std::this_thread::sleep_for(1ms);
}

TEST_F(ReadAheadOrder, ListingsReachTheWalkInItsOrder) {
    for (int d = 0; d < 6; ++d)
        for (int f = 0; f <= d; ++f)
            file("o/d" + std::to_string(d) + "/in" + std::to_string(d) + "_" + std::to_string(f));
    host::DirListing top;
    ASSERT_EQ(top.open("D:\\o"), NO_ERROR);
    readsSeen = 0;
    holdFirst = true;
    host::setPauseHook(holdTheFirstRead);
    {
        host::ReadAhead ahead(3, 16, true);
        for (int i = 2; i < top.count(); ++i) ahead.prefetch(top, i);
        // A worker holds the first (else the walk would read it itself).
        ASSERT_TRUE(waitFor([] { return readsSeen.load() >= 1; }));
        for (int i = 2; i < top.count(); ++i) {
            host::DirListing child;
            std::string name = top.name(i);
            ASSERT_EQ(ahead.openChild(child, top, i, ("D:\\o\\" + name).c_str()), NO_ERROR);
            int d = name[1] - '0';
            ASSERT_EQ(child.count(), d + 3) << name;
            for (int e = 2; e < child.count(); ++e)
                EXPECT_EQ(std::string(child.name(e)).rfind("in" + std::to_string(d) + "_", 0), 0u)
                    << child.name(e);
            ahead.forget(child);
        }
        ahead.forget(top);
    }
    host::setPauseHook(nullptr);
    holdFirst = false;
    // Later directories were read while the first was held.
    EXPECT_GE(readsSeen.load(), 4);
}

}  // namespace
