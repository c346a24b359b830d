// The listing engine. A listing reads its whole directory at open (getdents64),
// leaves out "." and ".." as read and every name holding a backslash, sorts the
// rest (ASCII letters folded to lower case, then bytes; each entry carries its
// first eight folded bytes as a number, so that most comparisons are one integer
// comparison) and puts "." and ".." in front except in a drive's root. The
// directory's descriptor stays open for the status calls (fstatat on it, links
// not followed; "." is read through the descriptor itself) and for reaching its
// entries relative to it.
//
// Where a listing is: every open listing has a node that names it, either by the
// host path it was opened by (a start directory, which keeps the descriptor it
// was opened from when there was one) or by its entry name in the
// node of the listing it was opened from, with the device and inode it had when
// it was listed. Nodes are shared by the listings below them, so a chain of them
// costs one name per level, however deep.
//
// Deep walks hold one descriptor per level. When the process runs out of
// descriptors, the soft limit is raised to the hard limit once; after that the
// oldest open listing of the same thread (the shallowest level of a walk) gives
// its descriptor up. Asked for anything later, such a listing reaches its
// directory again one component at a time from the nearest listing above it that
// still has its descriptor (at the top: from the descriptor the start directory
// was opened from, else by its path), with opens that never follow a link, and checks at
// every step that the directory is the one listed there; a directory that was
// renamed, replaced or swapped for a link meanwhile is not reached (ENOENT), so
// nothing is ever read, changed or deleted through a path the kernel resolves.

#include <algorithm>
#include <condition_variable>
#include <climits>
#include <map>
#include <set>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "hostdir.h"
#include "host.h"
#include "internal.h"
#include "walk/budget.h"
#include "walk/pause.h"
#include "walk/threads.h"

namespace {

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

Entry makeEntry(const char* name, size_t len, uint8_t type) {
    return Entry{sysint::sortKey(name, len), name, uint32_t(len), type, 0};
}

struct State;
struct Job;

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

// Where a listed directory is: see the head of the file.
struct Node {
    std::shared_ptr<Node> parent;  // null: `name` is the host path it was opened by
    const Node* jump = nullptr;    // an ancestor further up, for ancestorAt(); null at the top
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    int depth = 0;            // below the start directory
    int index = 0;            // its entry's place in the parent's listing
    uint64_t serial = 0;      // tells start directories apart
    State* holder = nullptr;  // the open listing of it, if any (registry lock)
    int pin = -1;             // a start directory opened from a descriptor: that one (not owned)

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Lets go of the chain above in a loop, not in a call per level: the last
    // listing of a deep walk may hold the only share of 100,000 nodes.
    ~Node() {
        static thread_local bool unwinding = false;
        static thread_local std::vector<std::shared_ptr<Node>> later;
        if (!parent) return;
        later.push_back(std::move(parent));
        if (unwinding) return;
        unwinding = true;
        while (!later.empty()) {
            std::shared_ptr<Node> up = std::move(later.back());
            later.pop_back();
            up.reset();  // a node freed here hands its parent to `later`
        }
        unwinding = false;
    }
};

std::atomic<uint64_t> nodeSerial{0};

// A node for the directory `st` describes, entry `index` of `parent`'s listing
// (null: a start directory, named by its host path `name`). The jump pointers
// are those of a skew-binary list, so that ancestorAt() takes O(log depth) steps.
std::shared_ptr<Node> makeNode(std::shared_ptr<Node> parent, const std::string& name, int index,
                               const struct stat& st) {
    auto node = std::make_shared<Node>();
    if (parent) {
        const Node* p = parent.get();
        node->depth = p->depth + 1;
        const Node* j = p->jump;
        node->jump = j && j->jump && p->depth - j->depth == j->depth - j->jump->depth ? j->jump : p;
    }
    node->parent = std::move(parent);
    node->name = name;
    node->index = index;
    node->dev = st.st_dev;
    node->ino = st.st_ino;
    node->serial = nodeSerial.fetch_add(1, std::memory_order_relaxed);
    return node;
}

// The ancestor of `n` (or `n` itself) at `depth`, which is at most n's.
const Node* ancestorAt(const Node* n, int depth) {
    while (n->depth > depth) n = n->jump->depth >= depth ? n->jump : n->parent.get();
    return n;
}

// For two different nodes at the same depth: true when the walk reaches `a`
// first (a pre-order walk taking each listing in its order).
bool reachedBefore(const Node* a, const Node* b) {
    while (a->parent != b->parent) {
        if (a->jump != b->jump) {
            a = a->jump;
            b = b->jump;
        } else {
            a = a->parent.get();
            b = b->parent.get();
        }
    }
    return a->index != b->index ? a->index < b->index : a->serial < b->serial;
}

// true when the walk enters entry `i` of `p`'s listing before entry `j` of `q`'s.
bool enteredBefore(const Node* p, int i, const Node* q, int j) {
    if (p == q) return i < j;
    if (p->depth > q->depth) {
        const Node* a = ancestorAt(p, q->depth + 1);
        return a->parent.get() == q ? a->index < j : reachedBefore(a->parent.get(), q);
    }
    if (q->depth > p->depth) {
        const Node* b = ancestorAt(q, p->depth + 1);
        return b->parent.get() == p ? i <= b->index : reachedBefore(p, b->parent.get());
    }
    return reachedBefore(p, q);
}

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
    bool statusReady = false;
    uint64_t serial = 0;  // tells one open of the listing from the next
    // Directories of its entries read ahead (see ReadAhead), by entry index.
    std::vector<std::pair<int, Job*>> ahead;
    AheadOwner* aheadOwner = nullptr;  // while `ahead` holds jobs of a listing of the walk

    ~State() { std::free(raw); }
};

std::atomic<uint64_t> openSerial{0};

// Entry i of an open listing, about to be changed on disk: whatever happens, its
// next status is read anew. Null (errno EINVAL) when there is no such entry.
Entry* entryToChange(State& m, int i) {
    if (!m.open || i < 0 || size_t(i) >= m.entries.size()) {
        errno = EINVAL;
        return nullptr;
    }
    Entry& e = m.entries[size_t(i)];
    e.fetched = 0;
    return &e;
}

struct Registry {
    std::mutex lock;
    State* head = nullptr;
    State* tail = nullptr;
    size_t held = 0;  // listings in the list, each holding a descriptor
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every listing, static ones included
    return *r;
}

void linkLocked(Registry& r, State* m) {
    m->prev = r.tail;
    m->next = nullptr;
    if (r.tail)
        r.tail->next = m;
    else
        r.head = m;
    r.tail = m;
    m->linked = true;
    ++r.held;
}

void unlinkLocked(Registry& r, State* m) {
    if (!m->linked) return;
    if (m->prev)
        m->prev->next = m->next;
    else
        r.head = m->next;
    if (m->next)
        m->next->prev = m->prev;
    else
        r.tail = m->prev;
    m->prev = m->next = nullptr;
    m->linked = false;
    --r.held;
}

// How many descriptors the walk's listings may hold at once (walk/budget.h).
size_t currentBudget() { return size_t(host::descriptorShares().walkListings); }

// The oldest listing of this thread holding a descriptor, other than `keep` and
// `keep2`, taken out of the list; its descriptor is handed back. -1 when none.
int takeOldestLocked(Registry& r, const State* keep, const State* keep2) {
    std::thread::id me = std::this_thread::get_id();
    for (State* p = r.head; p; p = p->next)
        if (p != keep && p != keep2 && p->owner == me && p->fd >= 0) {
            unlinkLocked(r, p);
            int fd = p->fd;
            p->fd = -1;
            return fd;
        }
    return -1;
}

// Gives the listing the descriptor `fd` of its directory and puts it last in the
// list; beyond the budget the oldest listing of this thread gives its descriptor up.
void attach(State* m, int fd) {
    Registry& r = registry();
    size_t most = currentBudget();
    int spare = -1;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        m->fd = fd;
        m->owner = std::this_thread::get_id();
        linkLocked(r, m);
        if (r.held > most) spare = takeOldestLocked(r, m, nullptr);
    }
    if (spare >= 0) ::close(spare);
}

// Closes the listing's descriptor (it stays listed and reaches its directory again
// when asked for something).
void dropDescriptor(State* m) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        unlinkLocked(r, m);
    }
    if (m->fd >= 0) ::close(m->fd);
    m->fd = -1;
}

// Frees one descriptor held by an older listing of this thread other than `keep`
// and `keep2`; false when there is none.
bool releaseOne(const State* keep, const State* keep2) {
    Registry& r = registry();
    int fd;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        fd = takeOldestLocked(r, keep, keep2);
    }
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// openat (dirfd AT_FDCWD: open), making room among this thread's listings when
// descriptors run out; `keep` and `keep2` keep theirs.
int openRoom(int dirfd, const char* name, int flags, const State* keep, const State* keep2) {
    for (;;) {
        int fd = openat(dirfd, name, flags);
        if (fd >= 0 || errno != EMFILE) return fd;
        if (!sysint::raiseDescriptorLimit() && !releaseOne(keep, keep2)) {
            errno = EMFILE;
            return -1;
        }
    }
}

// True when the open directory `fd` is still the one `n` recorded.
bool sameDirectory(int fd, const Node& n) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == n.dev && st.st_ino == n.ino;
}

// Hands the descriptor `fd` of the directory of `n`, reached on the way down to
// the listing `m`, to the open listing of that directory of this thread if it has
// none: the walk will soon need it again. That listing, or null when `fd` stays
// the caller's.
State* giveBack(Node* n, int fd, const State& m) {
    Registry& r = registry();
    State* taker = nullptr;
    int spare = -1;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        State* h = n->holder;
        if (h && h->open && h->fd < 0 && h->owner == std::this_thread::get_id()) {
            h->fd = fd;
            linkLocked(r, h);
            taker = h;
            if (r.held > currentBudget()) spare = takeOldestLocked(r, h, &m);
        }
    }
    if (spare >= 0) ::close(spare);
    return taker;
}

// A descriptor of the listing's directory: its own, or, once given up, one
// reached anew (see the head of the file) and kept. -1 with errno set when it
// cannot be reached; ENOENT when a directory on the way is no longer the one listed.
int acquire(State& m) {
    if (m.fd >= 0) return m.fd;
    if (!m.open || !m.node) {
        errno = EBADF;
        return -1;
    }
    std::thread::id me = std::this_thread::get_id();
    Registry& r = registry();
    // The nodes from the listing up to the nearest one whose listing has a descriptor.
    std::vector<Node*> chain;
    State* start = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        for (Node* n = m.node.get(); n; n = n->parent.get()) {
            State* h = n->holder;
            if (h && h != &m && h->fd >= 0 && h->owner == me) {
                start = h;
                break;
            }
            chain.push_back(n);
        }
    }
    int cur;           // the directory of the node above chain[k]
    State* curHolder;  // the listing that owns `cur`, null when it is ours alone
    size_t k = chain.size();
    if (start) {
        cur = start->fd;
        curHolder = start;
    } else {
        // Up at the start directory: opened again from the descriptor it was
        // opened from, or else by the path it was opened by.
        Node* top = chain.back();
        if (top->pin >= 0)
            cur = openRoom(top->pin, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, &m, nullptr);
        else
            cur = openRoom(AT_FDCWD, top->name.c_str(), kOpenFlags, &m, nullptr);
        if (cur < 0) return -1;
        if (!sameDirectory(cur, *top)) {
            ::close(cur);
            errno = ENOENT;
            return -1;
        }
        curHolder = nullptr;
        --k;
        if (k > 0 || top != m.node.get()) {
            // Its listing, if still open without a descriptor, takes this one.
            curHolder = giveBack(top, cur, m);
        }
    }
    while (k > 0) {
        Node* n = chain[--k];
        int next = openRoom(cur, n->name.c_str(), kChildFlags, &m, curHolder);
        if (next >= 0 && !sameDirectory(next, *n)) {
            ::close(next);
            next = -1;
            errno = ENOENT;
        }
        if (next < 0) {
            if (errno == ELOOP || errno == ENOTDIR) errno = ENOENT;
            sysint::ErrnoKeeper keep;
            if (!curHolder) ::close(cur);
            return -1;
        }
        if (!curHolder) ::close(cur);
        cur = next;
        curHolder = nullptr;
        if (k > 0) curHolder = giveBack(n, cur, m);
    }
    if (m.fd < 0) attach(&m, cur);
    return m.fd;
}

// A per-thread buffer the directory's records are read into.
struct ReadBuffer {
    char* data = nullptr;
    size_t cap = 0;
    ~ReadBuffer() { std::free(data); }
};
thread_local ReadBuffer readBuffer;

}  // namespace

namespace sysint {

APIRET readDirectory(int fd, const std::function<void(const char*, size_t, unsigned char)>& each) {
    constexpr size_t kReadSize = 64 * 1024;  // one directory read
    ReadBuffer& b = readBuffer;
    if (!b.data) {
        b.data = static_cast<char*>(std::malloc(kReadSize));
        if (!b.data) {
            errno = ENOMEM;
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        b.cap = kReadSize;
    }
    struct Dirent64 {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    for (;;) {
        long n = syscall(SYS_getdents64, fd, b.data, b.cap);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fromErrno(errno, ERROR_PATH_NOT_FOUND);
        }
        if (n == 0) return NO_ERROR;
        for (long off = 0; off < n;) {
            const Dirent64* d = reinterpret_cast<const Dirent64*>(b.data + off);
            off += d->reclen;
            const char* name = d->name;
            size_t len = std::strlen(name);
            if (host::isDotName(name, len)) continue;
            if (std::memchr(name, '\\', len)) continue;
            each(name, len, d->type);
        }
    }
}

}  // namespace sysint

namespace {

// Reads every name of the directory into the listing; NO_ERROR or the read's error.
APIRET readAll(State& m) {
    // The names with their zeros, packed; offsets first, pointers once it is whole.
    size_t used = 0;
    struct Item {
        size_t at;
        uint32_t len;
        unsigned char type;
    };
    static thread_local std::vector<Item> items;
    items.clear();
    bool failed = false;
    APIRET rc = sysint::readDirectory(m.fd, [&](const char* name, size_t len, unsigned char type) {
        if (failed) return;
        if (m.cap - used < len + 1) {
            size_t cap = std::max(m.cap * 2, used + len + 1 + 256);
            char* grown = static_cast<char*>(std::realloc(m.raw, cap));
            if (!grown) {
                failed = true;
                return;
            }
            m.raw = grown;
            m.cap = cap;
        }
        std::memcpy(m.raw + used, name, len + 1);
        items.push_back(Item{used, uint32_t(len), type});
        used += len + 1;
    });
    if (rc == NO_ERROR && failed) {
        errno = ENOMEM;
        rc = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (rc) return rc;
    m.entries.clear();
    m.entries.reserve(items.size() + 2);
    if (!m.root) {
        m.entries.push_back(makeEntry(".", 1, DT_DIR));
        m.entries.push_back(makeEntry("..", 2, DT_DIR));
    }
    size_t first = m.entries.size();
    for (const Item& it : items) m.entries.push_back(makeEntry(m.raw + it.at, it.len, it.type));
    std::sort(m.entries.begin() + long(first), m.entries.end(),
              [](const Entry& a, const Entry& b) { return entryLess(a, b); });
    return NO_ERROR;
}

std::atomic<uint64_t> statusCount{0};

const host::EntryStatus& noStatus() {
    static const host::EntryStatus none;
    return none;
}

// The place of `name` in an open listing (its entries are sorted after "." and
// ".."); the count when it is not there.
int indexOf(const State& m, const char* name) {
    auto first = m.entries.begin() + (m.root ? 0 : std::min<long>(2, long(m.entries.size())));
    Entry want = makeEntry(name, std::strlen(name), DT_UNKNOWN);
    auto it = std::lower_bound(first, m.entries.end(), want, entryLess);
    if (it != m.entries.end() && std::strcmp(it->name, name) == 0) return int(it - m.entries.begin());
    return int(m.entries.size());
}

// Makes a listing whose entries are read the open listing of `node`'s directory.
void markOpen(State& m, std::shared_ptr<Node> node) {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        node->holder = &m;
    }
    m.node = std::move(node);
    m.open = true;
    m.serial = openSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Finishes an open once the descriptor is there: records where the directory is
// and reads it. `parent` is the node it was opened from (null: by `path`).
APIRET finishOpen(State& m, int fd, bool root, std::shared_ptr<Node> parent, const char* name, int index,
                  int pin = -1) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        sysint::ErrnoKeeper keep;
        ::close(fd);
        return sysint::fromErrno(keep.saved, ERROR_PATH_NOT_FOUND);
    }
    auto node = makeNode(std::move(parent), name, index, st);
    node->pin = pin;
    m.root = root;
    attach(&m, fd);
    if (APIRET rc = readAll(m)) {
        sysint::ErrnoKeeper keep;
        dropDescriptor(&m);
        m.entries.clear();
        return rc;
    }
    markOpen(m, std::move(node));
    return NO_ERROR;
}

// Fetches the status of entry i of an open listing through `fd`, its directory;
// with `pack` false its time is kept in mtimes[i] for the walk's thread to pack.
void fetchStatus(State& m, int fd, size_t i, bool pack = true) {
    Entry& e = m.entries[i];
    host::EntryStatus& s = m.status[i];
    statusCount.fetch_add(1, std::memory_order_relaxed);
    struct stat st;
    int rc;
    if (fd < 0)
        rc = -1;
    else if (i == 0 && !m.root)
        rc = fstat(fd, &st);  // "." is the listed directory itself: no name to look up
    else
        rc = fstatat(fd, e.name, &st, AT_SYMLINK_NOFOLLOW);
    e.fetched = 1;
    if (rc == 0) {
        if (pack) {
            sysint::fillStatus(st, e.name, s);
        } else {
            s.size = FILESIZE(st.st_size < 0 ? 0 : st.st_size);
            s.allocated = FILESIZE(st.st_blocks < 0 ? 0 : st.st_blocks) * 512u;
            s.attributes = sysint::attributesOf(st, e.name);
            m.mtimes[i] = st.st_mtim.tv_sec;
            e.fetched = kStatusUnpacked;
        }
        if (e.type == DT_UNKNOWN) e.type = static_cast<unsigned char>(IFTODT(st.st_mode));
    } else {
        s = host::EntryStatus();
        if (e.type == DT_DIR) s.attributes |= FILE_DIRECTORY;
        if (host::isHiddenName(e.name, e.len)) s.attributes |= FILE_HIDDEN;
    }
}

}  // namespace

namespace host {

struct DirListing::Impl : State {};

DirListing::DirListing() : impl(new Impl) {}

DirListing::~DirListing() {
    close();
    delete impl;
}

bool DirListing::isOpen() const { return impl->open; }

void DirListing::close() {
    if (impl->aheadOwner) impl->aheadOwner->drop(*impl);
    if (impl->fd >= 0) dropDescriptor(impl);
    if (impl->node) {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        if (impl->node->holder == impl) impl->node->holder = nullptr;
    }
    impl->node.reset();
    impl->open = false;
    impl->entries.clear();
    impl->status.clear();
    impl->statusReady = false;
    impl->hostDir.clear();
    impl->hostKnown = false;
}

APIRET DirListing::open(const char* os2Dir) {
    close();
    sysint::Resolved& r = impl->resolved;  // kept, with its text buffers, for the next open
    if (APIRET rc = sysint::resolve(os2Dir, r, sysint::Resolve::Lexical)) return rc;
    std::string path = r.host();
    int fd = openRoom(AT_FDCWD, path.c_str(), kOpenFlags, impl, nullptr);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        // Not there as typed: look the components up ignoring case.
        int err = errno;
        sysint::foldCase(r);
        std::string folded = r.host();
        if (folded != path) {
            path = folded;
            fd = openRoom(AT_FDCWD, path.c_str(), kOpenFlags, impl, nullptr);
        } else {
            errno = err;
        }
    }
    if (fd < 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    return finishOpen(*impl, fd, r.isRoot(), nullptr, path.c_str(), 0);
}

APIRET DirListing::openAt(int dirFd, bool root, const char* hostDir) {
    close();
    int fd = openRoom(dirFd, ".", kOpenFlags, impl, nullptr);
    if (fd < 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    return finishOpen(*impl, fd, root, nullptr, hostDir ? hostDir : "", 0, dirFd);
}

APIRET DirListing::openEntryOf(int dirFd, const char* name, const char* hostDir) {
    close();
    if (!name || !name[0] || std::strchr(name, '/') || std::strchr(name, '\\') || host::isDotName(name)) {
        errno = EINVAL;
        return ERROR_INVALID_NAME;
    }
    struct stat st, dirSt;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return sysint::fromErrno(errno);
    if (fstat(dirFd, &dirSt) != 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return sysint::fromErrno(errno, ERROR_TOO_MANY_OPEN_FILES);
    State& m = *impl;
    auto node = makeNode(nullptr, hostDir ? hostDir : "", 0, dirSt);
    node->pin = dirFd;
    size_t len = std::strlen(name);
    if (m.cap < len + 1) {
        char* grown = static_cast<char*>(std::realloc(m.raw, len + 1));
        if (!grown) {
            ::close(fd);
            errno = ENOMEM;
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        m.raw = grown;
        m.cap = len + 1;
    }
    std::memcpy(m.raw, name, len + 1);
    m.root = true;  // no "." and ".." entries: only the one named
    attach(&m, fd);
    m.entries.clear();
    m.entries.push_back(makeEntry(m.raw, len, static_cast<uint8_t>(IFTODT(st.st_mode))));
    markOpen(m, std::move(node));
    return NO_ERROR;
}

bool DirListing::identity(uint64_t& dev, uint64_t& ino) const {
    if (!impl->open || !impl->node) return false;
    dev = uint64_t(impl->node->dev);
    ino = uint64_t(impl->node->ino);
    return true;
}

APIRET DirListing::openChild(DirListing& parent, const char* name, const char* os2Dir) {
    if (&parent == this) {
        errno = EINVAL;
        return ERROR_INVALID_PARAMETER;
    }
    if (!name || !parent.isOpen() || !name[0] || host::isDotName(name)) return open(os2Dir);
    if (std::strchr(name, '/') || std::strchr(name, '\\')) {
        close();
        errno = EINVAL;
        return ERROR_INVALID_NAME;
    }
    close();
    Impl* p = parent.impl;
    int pfd = acquire(*p);
    if (pfd < 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    int fd = openRoom(pfd, name, kChildFlags, impl, p);
    if (fd < 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    return finishOpen(*impl, fd, false, p->node, name, indexOf(*p, name));
}

int DirListing::count() const { return impl->open ? int(impl->entries.size()) : 0; }

const char* DirListing::name(int i) const {
    if (i < 0 || i >= count()) return "";
    return impl->entries[size_t(i)].name;
}

size_t DirListing::nameLength(int i) const {
    if (i < 0 || i >= count()) return 0;
    return impl->entries[size_t(i)].len;
}

bool DirListing::isDirectory(int i) {
    if (i < 0 || i >= count()) return false;
    const Entry& e = impl->entries[size_t(i)];
    if (e.type == DT_DIR) return true;
    if (e.type != DT_UNKNOWN) return false;
    return (status(i).attributes & FILE_DIRECTORY) != 0;
}

bool DirListing::isRegular(int i) {
    if (i < 0 || i >= count()) return false;
    const Entry& e = impl->entries[size_t(i)];
    if (e.type == DT_UNKNOWN) status(i);
    return e.type == DT_REG;
}

const EntryStatus& DirListing::status(int i) {
    if (i < 0 || i >= count()) return noStatus();
    Impl& m = *impl;
    if (!m.statusReady) {
        sysint::syncTimeZone();
        m.status.resize(m.entries.size());
        m.statusReady = true;
    }
    Entry& e = m.entries[size_t(i)];
    if (!e.fetched) {
        fetchStatus(m, acquire(m), size_t(i));
    } else if (e.fetched == kStatusUnpacked) {
        EntryStatus& s = m.status[size_t(i)];
        sysint::packTime(m.mtimes[size_t(i)], s.fdate, s.ftime);
        e.fetched = 1;
    }
    return m.status[size_t(i)];
}

APIRET DirListing::deleteEntry(int i, bool evenReadOnly) {
    Entry* e = entryToChange(*impl, i);
    if (!e) return ERROR_INVALID_PARAMETER;
    int dirfd = acquire(*impl);
    if (dirfd < 0) return sysint::fromErrno(errno);
    struct stat st;
    if (fstatat(dirfd, e->name, &st, AT_SYMLINK_NOFOLLOW) != 0) return sysint::fromErrno(errno);
    if (APIRET refused = sysint::deletionRefusal(st, evenReadOnly)) return refused;
    if (unlinkat(dirfd, e->name, 0) != 0) return sysint::fromErrno(errno);
    return NO_ERROR;
}

APIRET DirListing::removeDirectoryEntry(int i) { return removeListedDirectory(i, nullptr); }

APIRET DirListing::removeDirectoryEntry(int i, uint64_t dev, uint64_t ino) {
    const uint64_t listed[2] = {dev, ino};
    return removeListedDirectory(i, listed);
}

APIRET DirListing::removeListedDirectory(int i, const uint64_t* listed) {
    Entry* e = entryToChange(*impl, i);
    if (!e) return ERROR_INVALID_PARAMETER;
    int dirfd = acquire(*impl);
    if (dirfd < 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (fstatat(dirfd, e->name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    if (listed && (uint64_t(st.st_dev) != listed[0] || uint64_t(st.st_ino) != listed[1])) {
        // Another entry has taken the place of the directory listed: it stays.
        errno = ENOENT;
        return ERROR_PATH_NOT_FOUND;
    }
    if (APIRET refused = sysint::removalRefusal(st)) return refused;
    if (unlinkat(dirfd, e->name, AT_REMOVEDIR) != 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    return NO_ERROR;
}

APIRET DirListing::setEntryAttributes(int i, ULONG attributes) {
    Entry* e = entryToChange(*impl, i);
    if (!e) return ERROR_INVALID_PARAMETER;
    int dirfd = acquire(*impl);
    if (dirfd < 0) return sysint::fromErrno(errno);
    // The entry itself, never what a link names: its mode is changed through
    // the descriptor of exactly this entry.
    int fd = openRoom(dirfd, e->name, O_PATH | O_NOFOLLOW | O_CLOEXEC, impl, nullptr);
    if (fd < 0) return sysint::fromErrno(errno);
    struct stat st;
    APIRET rc = NO_ERROR;
    if (fstat(fd, &st) != 0) {
        rc = sysint::fromErrno(errno);
    } else {
        mode_t want = 0;
        rc = sysint::attributeMode(st, attributes, want);
        if (rc == NO_ERROR && want != (st.st_mode & 07777)) {
            std::string proc = "/proc/self/fd/" + std::to_string(fd);
            if (fchmodat(AT_FDCWD, proc.c_str(), want, 0) != 0) rc = sysint::fromErrno(errno);
        }
    }
    sysint::ErrnoKeeper keep;
    ::close(fd);
    return rc;
}

uint64_t DirListing::statusCalls() { return statusCount.load(std::memory_order_relaxed); }

const char* DirListing::hostDirectory() const {
    Impl& m = *impl;
    if (!m.open) return "";
    if (!m.hostKnown) {
        // The start directory's path and the names below it, from the top down.
        std::vector<const Node*> up;
        for (const Node* n = m.node.get(); n; n = n->parent.get()) up.push_back(n);
        std::string& out = m.hostDir;
        out.clear();
        for (size_t k = up.size(); k-- > 0;) {
            if (!out.empty() && out.back() != '/') out += '/';
            out += up[k]->name;
        }
        m.hostKnown = true;
    }
    return m.hostDir.c_str();
}

std::string DirListing::hostPath(int i) const {
    std::string p = hostDirectory();
    if (i < 0 || i >= count()) return p;
    if (p.empty() || p.back() != '/') p += '/';
    p += impl->entries[size_t(i)].name;
    return p;
}

int DirListing::openFile(int i) {
    if (i < 0 || i >= count()) {
        errno = EINVAL;
        return -1;
    }
    Impl& m = *impl;
    int dirfd = acquire(m);
    if (dirfd < 0) return -1;
    return openRoom(dirfd, m.entries[size_t(i)].name, host::kReadFlags, &m, nullptr);
}

}  // namespace host

// ---------------------------------------------------------------------------
// Read-ahead

namespace {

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

// The pool's lock: held for a few hundred nanoseconds at a time by every thread
// of the pool, far less than putting a thread to sleep and waking it takes. So
// a thread that finds it held looks again for a short while; past that (the
// holder was preempted, or many want it) it sleeps until the holder lets go,
// rather than taking the processor from the holder with a spin or a yield.
class SpinLock {
public:
    void lock() {
        for (int spins = 0; spins < kSpins; ++spins) {
            if (!held.load(std::memory_order_relaxed) && !held.exchange(true, std::memory_order_acquire)) return;
            host::spinPause();
        }
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        while (held.exchange(true, std::memory_order_seq_cst)) held.wait(true, std::memory_order_relaxed);
        sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
    void unlock() {
        held.store(false, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) > 0) held.notify_one();
    }

private:
    static constexpr int kSpins = 200;
    std::atomic<bool> held{false};
    std::atomic<int> sleepers{0};  // threads asleep on `held`, or about to be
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
};

// Entries fetched per claim, and the listings large enough to share out.
constexpr size_t kStatusChunk = 64;
constexpr size_t kSharedStatus = 4 * kStatusChunk;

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
        job.statusLeft.fetch_sub(end - i, std::memory_order_release);
    }
}

// Jobs in the order the walk enters their directories.
struct WalkOrder {
    bool operator()(const Job* a, const Job* b) const {
        return enteredBefore(a->parentNode.get(), a->index, b->parentNode.get(), b->index);
    }
};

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

}  // namespace

namespace host {

// Jobs not started wait in `queue`, in the walk's order, and the workers take
// the first. A directory read ahead queues its own sub-directories, so the pool
// runs ahead of the walk on its own, a subtree at a time. At most `window` jobs
// are started and not yet taken (each holds its listing and a descriptor); at
// most `queueLimit` wait (they share their parents' descriptors), the last in the
// walk's order giving way to earlier ones. The walk takes a job that is done
// without the pool's lock.
struct ReadAhead::Pool final : AheadOwner {
    SpinLock lock;
    std::condition_variable_any work;   // a job was queued or room made, or the pool stops
    std::condition_variable_any ready;  // the awaited job is done
    std::set<Job*, WalkOrder> queue;
    std::vector<std::thread> workers;  // grown by the workers as the queue grows (lock)
    size_t maxWorkers = 0;             // 0: no pool
    std::atomic<size_t> started{0};    // workers.size(), read without the lock
    bool stop = false;
    size_t window = 0;
    size_t queueLimit = 0;
    std::atomic<size_t> active{0};  // jobs counted against the window
    size_t lowMark = 1;             // taking jobs down to below it wakes the sleeping workers
    const Job* awaited = nullptr;   // the job the walk waits for, if any
    Job* helpWanted = nullptr;      // a large listing whose statuses idle workers share
    int deepest = INT_MAX;          // the deepest level (below the start) the walk enters
    bool withStatus = false;

    // The descriptor the last prefetch from a listing of the walk shared.
    const State* lastParent = nullptr;
    uint64_t lastSerial = 0;
    std::shared_ptr<SharedFd> lastParentDir;

    std::atomic<size_t> queued{0};  // queue.size(), read without the lock
    std::atomic<int> sleepers{0};   // workers waiting on `work`

    // The walk's listings whose lists `ahead` hold jobs (the walk's thread only).
    std::set<State*> holders;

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
            if (shared && sleepers.load() > 0) work.notify_all();
            fetchClaimed(job);
            if (shared) {
                std::lock_guard<SpinLock> guard(lock);
                helpWanted = nullptr;
                helpOpen.store(false, std::memory_order_relaxed);
            }
            // The others finish their chunks; then nobody touches the job but its owner.
            for (int spin = 0;; ++spin) {
                if (job.statusLeft.load(std::memory_order_acquire) == 0) {
                    std::lock_guard<SpinLock> guard(lock);
                    if (job.helpers == 0) break;
                }
                if (spin < 2000)
                    host::spinPause();
                else
                    std::this_thread::yield();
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
        if (active.fetch_sub(1) == lowMark) work.notify_all();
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
            delete job;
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
            work.notify_all();
        }
        ahead.clear();
    }

    // Wakes as many sleeping workers as there are new jobs.
    void wake(size_t jobsAdded) {
        size_t n = std::min(jobsAdded, size_t(std::max(0, sleepers.load())));
        for (size_t k = 0; k < n; ++k) work.notify_one();
    }

    // Reads the job's directory (on any thread, the job out of the queue), queues
    // its sub-directories, then marks it done.
    void read(Job& job) {
        readJob(job, withStatus);
        if (job.rc == NO_ERROR && withStatus) fetchStatuses(job);
        State& m = job.result;
        std::vector<std::pair<int, Job*>> made;
        if (job.rc == NO_ERROR && m.node->depth < deepest) {
            for (size_t i = m.root ? 0 : 2; i < m.entries.size() && made.size() < queueLimit; ++i) {
                if (m.entries[i].type != DT_DIR) continue;
                auto* child = new Job;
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
        for (size_t k = added; k < made.size(); ++k) delete made[k].second;
        if (free) {
            // Dropped while it was read: nobody holds it any more.
            uncount(&job);
            delete &job;
            return;
        }
        wake(added);
        if (added > 0) grow();
    }

    // Starts one more worker when the queue holds more jobs than there are
    // workers awake: starting a thread costs as much as reading a few
    // directories, so a small tree is read by few.
    void grow() {
        if (queued.load(std::memory_order_relaxed) <= started.load(std::memory_order_relaxed)) return;
        std::lock_guard<SpinLock> guard(lock);
        size_t awake = workers.size() - size_t(std::max(0, sleepers.load()));
        if (stop || workers.size() >= maxWorkers || queue.size() <= awake) return;
        startWorkerLocked();
    }

    void startWorkerLocked() {
        workers.emplace_back([this] { run(); });
        host::nameThread(workers.back().native_handle(), "read-ahead");
        started.store(workers.size(), std::memory_order_relaxed);
    }

    void run() {
        std::unique_lock<SpinLock> guard(lock);
        for (;;) {
            if (!canStartLocked() && canHelpLocked() && !stop) {
                Job* big = helpWanted;
                ++big->helpers;
                guard.unlock();
                fetchClaimed(*big);
                guard.lock();
                --big->helpers;
                continue;
            }
            if (!canStartLocked() && !stop) {
                // Jobs come microseconds apart, far less than waking a thread takes:
                // look again for a while before going to sleep.
                guard.unlock();
                for (int spin = 0; spin < 2000 && !helpOpen.load(std::memory_order_relaxed) &&
                     (queued.load(std::memory_order_relaxed) == 0 ||
                      active.load(std::memory_order_relaxed) >= window);
                     ++spin)
                    host::spinPause();
                guard.lock();
                if (!canStartLocked() && !canHelpLocked() && !stop) {
                    sleepers.fetch_add(1);
                    work.wait(guard, [&] { return stop || canStartLocked() || canHelpLocked(); });
                    sleepers.fetch_sub(1);
                }
                continue;
            }
            if (stop) return;
            Job* job = *queue.begin();
            queue.erase(queue.begin());
            queued.store(queue.size(), std::memory_order_relaxed);
            job->stage.store(Job::running, std::memory_order_relaxed);
            job->counted = true;
            active.fetch_add(1);
            guard.unlock();
            read(*job);
            guard.lock();
        }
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
    pool->maxWorkers = size_t(threads);
    pool->workers.reserve(pool->maxWorkers);
    std::lock_guard<SpinLock> guard(pool->lock);
    pool->startWorkerLocked();
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<SpinLock> guard(pool->lock);
        pool->stop = true;
    }
    pool->work.notify_all();
    for (std::thread& t : pool->workers) t.join();
    // Listings still holding jobs (not forgotten before) let go of them here.
    while (!pool->holders.empty()) pool->drop(**pool->holders.begin());
    delete pool;
}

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
    auto* job = new Job;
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
    if (!added) delete job;
    delete old;
    p.wake(added ? 1 : 0);
    return added;
}

bool ReadAhead::hasRoom() const {
    return pool->maxWorkers != 0 && pool->queued.load(std::memory_order_relaxed) < pool->queueLimit;
}

APIRET ReadAhead::openChild(DirListing& child, DirListing& parent, int index, const char* os2Dir) {
    Pool& p = *pool;
    Job* job = nullptr;
    if (parent.isOpen() && p.maxWorkers != 0) {
        if (Job** slot = findAhead(parent.impl->ahead, index)) {
            job = *slot;
            *slot = nullptr;
        }
    }
    if (job) {
        int stage = job->stage.load(std::memory_order_acquire);
        if (stage == Job::queued || stage == Job::evicted) {
            std::unique_lock<SpinLock> guard(p.lock);
            stage = job->stage.load(std::memory_order_relaxed);
            if (stage == Job::queued) {
                // Not started yet: read here rather than wait behind the others.
                p.queue.erase(job);
                p.queued.store(p.queue.size(), std::memory_order_relaxed);
                job->stage.store(Job::running, std::memory_order_relaxed);
                guard.unlock();
                p.read(*job);
                stage = Job::done;
            }
        }
        if (stage == Job::evicted) {
            delete job;
            job = nullptr;
        } else if (stage != Job::done) {
            // Fetching a large listing's statuses: take a share.
            if (job->statusOpen.load(std::memory_order_acquire)) fetchClaimed(*job);
            // A directory takes microseconds to read: wait for it awake first.
            for (int spin = 0; spin < 5000 && job->stage.load(std::memory_order_acquire) != Job::done; ++spin)
                host::spinPause();
            if (job->stage.load(std::memory_order_acquire) != Job::done) {
                std::unique_lock<SpinLock> guard(p.lock);
                p.awaited = job;
                p.ready.wait(guard, [&] { return job->stage.load(std::memory_order_acquire) == Job::done; });
                p.awaited = nullptr;
            }
        }
        if (job) p.uncount(job);
    }
    if (!job) return child.openChild(parent, parent.name(index), os2Dir);
    std::unique_ptr<Job> taken(job);
    // The entry must still be the directory read: otherwise it is opened now, as
    // without read-ahead (a directory swapped for a link is then not entered).
    struct stat st;
    int pfd = acquire(*parent.impl);
    int fd = -1;
    if (job->rc == NO_ERROR && pfd >= 0 && fstatat(pfd, parent.name(index), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == job->result.node->dev && st.st_ino == job->result.node->ino) {
        // Its own descriptor, unless jobs queued below it still share it.
        if (job->dir.use_count() == 1) {
            fd = job->dir->takeOver();
        } else {
            fd = fcntl(job->dir->fd, F_DUPFD_CLOEXEC, 0);
        }
    }
    job->dir.reset();
    if (fd < 0) {
        p.forgetList(job->result.ahead);
        return child.openChild(parent, parent.name(index), os2Dir);
    }
    child.close();
    State& c = *child.impl;
    State& r = job->result;
    std::swap(c.raw, r.raw);
    std::swap(c.cap, r.cap);
    c.entries.swap(r.entries);
    c.status.swap(r.status);
    c.mtimes.swap(r.mtimes);
    c.ahead.swap(r.ahead);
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
