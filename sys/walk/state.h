// What the files of the listing engine share inside the host layer: a
// listing's state (the entries it read, in listing order, and what it knows of
// them), the open flags and the hook through which a listing lets go of what
// was read ahead below it. Not for callers: they use hostdir.h.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hostdir.h"
#include "internal.h"

namespace walkint {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kChildFlags = kOpenFlags | O_NOFOLLOW;

struct Entry {
    uint64_t key;  // sysint::sortKey of the name: most comparisons end here
    const char* name;
    uint32_t len;
    uint8_t type;     // DT_* from the directory entry, or from the status once fetched
    uint8_t fetched;  // status[i] is valid (kStatusUnpacked: but for its date and time)
};

// The listing order; names whose first eight folded bytes agree are compared on
// from there.
inline bool entryLess(const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    return sysint::compareNamesFrom(a.name, a.len, b.name, b.len, 8) < 0;
}

inline Entry makeEntry(const char* name, size_t len, uint8_t type) {
    return Entry{sysint::sortKey(name, len), name, uint32_t(len), type, 0};
}

struct State;
struct Job;
struct Node;

// What a listing holding jobs read ahead (see ReadAhead) lets go of them through
// when it is closed: the pool they belong to.
struct AheadOwner {
    virtual void drop(State& holder) = 0;

protected:
    ~AheadOwner() = default;
};

// A status fetched on a worker whose time is not packed yet: the packing reads
// the time zone under the C library's lock, so it is left to the walk's thread.
constexpr uint8_t kStatusUnpacked = 2;

// A listing's state. Open listings holding a descriptor are kept in a list,
// oldest first, so that one can give its descriptor up when they run out.
struct State {
    int fd = -1;
    State* prev = nullptr;
    State* next = nullptr;
    bool linked = false;
    std::thread::id owner;

    bool open = false;
    bool root = false;
    std::shared_ptr<Node> node;
    std::string hostDir;  // built on first hostDirectory()
    bool hostKnown = false;
    sysint::Resolved resolved;  // the last open's, kept for its buffers
    char* raw = nullptr;        // the names, pointed into by the entries
    size_t cap = 0;
    std::vector<Entry> entries;
    std::vector<host::EntryStatus> status;  // sized on the first status call of a listing
    std::vector<time_t> mtimes;             // the times of statuses not packed yet
    std::vector<int> answers;               // of the files tested ahead (host::EntryWork), by entry; -1: none
    bool statusReady = false;
    uint64_t serial = 0;  // tells one open of the listing from the next
    // Directories of its entries read ahead (see ReadAhead), by entry index.
    std::vector<std::pair<int, Job*>> ahead;
    AheadOwner* aheadOwner = nullptr;  // while `ahead` holds jobs of a listing of the walk

    ~State() { std::free(raw); }
};

}  // namespace walkint

namespace host {

struct DirListing::Impl : walkint::State {};

}  // namespace host
