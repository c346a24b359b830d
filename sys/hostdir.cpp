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
// host path it was opened by (a start directory) or by its entry name in the
// node of the listing it was opened from, with the device and inode it had when
// it was listed. Nodes are shared by the listings below them, so a chain of them
// costs one name per level, however deep.
//
// Deep walks hold one descriptor per level. When the process runs out of
// descriptors, the soft limit is raised to the hard limit once; after that the
// oldest open listing of the same thread (the shallowest level of a walk) gives
// its descriptor up. Asked for anything later, such a listing reaches its
// directory again one component at a time from the nearest listing above it that
// still has its descriptor, with opens that never follow a link, and checks at
// every step that the directory is the one listed there; a directory that was
// renamed, replaced or swapped for a link meanwhile is not reached (ENOENT), so
// nothing is ever read, changed or deleted through a path the kernel resolves.

#include <algorithm>
#include <condition_variable>
#include <map>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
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
#include "internal.h"

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kChildFlags = kOpenFlags | O_NOFOLLOW;

struct Entry {
    uint64_t key;    // sysint::sortKey of the name: most comparisons end here
    const char* name;
    uint32_t len;
    uint8_t type;    // DT_* from the directory entry, or from the status once fetched
    uint8_t fetched; // status[i] is valid (kStatusUnpacked: but for its date and time)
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

// A status fetched on a worker whose time is not packed yet: the packing reads
// the time zone under the C library's lock, so it is left to the walk's thread.
constexpr uint8_t kStatusUnpacked = 2;

// Where a listed directory is: see the head of the file.
struct Node {
    std::shared_ptr<Node> parent;  // null: `name` is the host path it was opened by
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    int depth = 0;            // below the start directory
    State* holder = nullptr;  // the open listing of it, if any (registry lock)
};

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
    char* raw = nullptr;  // the names, pointed into by the entries
    size_t cap = 0;
    std::vector<Entry> entries;
    std::vector<host::EntryStatus> status;  // sized on the first status call of a listing
    std::vector<time_t> mtimes;  // the times of statuses not packed yet
    bool statusReady = false;
    uint64_t serial = 0;  // tells one open of the listing from the next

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

// Raises the soft descriptor limit to the hard limit, once per process.
bool raiseLimitOnce() {
    static std::atomic<bool> tried{false};
    if (tried.exchange(true)) return false;
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
    rlim_t want = rl.rlim_max;
    if (want == RLIM_INFINITY || want > (rlim_t(1) << 20)) want = rlim_t(1) << 20;
    if (rl.rlim_cur >= want) return false;
    rl.rlim_cur = want;
    return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

// How many descriptors listings may hold at once: half of what the process may
// open, so that files, pipes and the C library always find one free.
size_t descriptorBudget() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return size_t(1) << 19;
    return std::max<size_t>(4, size_t(rl.rlim_cur / 2));
}
std::atomic<size_t> budget{0};  // 0: not worked out yet

// The budget, worked out on first use (after the soft limit is raised).
size_t currentBudget() {
    size_t most = budget.load(std::memory_order_relaxed);
    if (most == 0) {
        raiseLimitOnce();
        most = descriptorBudget();
        budget.store(most, std::memory_order_relaxed);
    }
    return most;
}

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
        if (!raiseLimitOnce() && !releaseOne(keep, keep2)) {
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
        // Up at the start directory: opened again by the path it was opened by.
        Node* top = chain.back();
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
            if (name[0] == '.' && (len == 1 || (len == 2 && name[1] == '.'))) continue;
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

// Finishes an open once the descriptor is there: records where the directory is
// and reads it. `parent` is the node it was opened from (null: by `path`).
APIRET finishOpen(State& m, int fd, bool root, std::shared_ptr<Node> parent, const char* name) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        sysint::ErrnoKeeper keep;
        ::close(fd);
        return sysint::fromErrno(keep.saved, ERROR_PATH_NOT_FOUND);
    }
    auto node = std::make_shared<Node>();
    node->depth = parent ? parent->depth + 1 : 0;
    node->parent = std::move(parent);
    node->name = name;
    node->dev = st.st_dev;
    node->ino = st.st_ino;
    m.root = root;
    attach(&m, fd);
    if (APIRET rc = readAll(m)) {
        sysint::ErrnoKeeper keep;
        dropDescriptor(&m);
        m.entries.clear();
        return rc;
    }
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        node->holder = &m;
    }
    m.node = std::move(node);
    m.open = true;
    m.serial = openSerial.fetch_add(1, std::memory_order_relaxed) + 1;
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
        if (e.name[0] == '.' && e.len > 1 && !(e.len == 2 && e.name[1] == '.')) s.attributes |= FILE_HIDDEN;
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
    return finishOpen(*impl, fd, r.isRoot(), nullptr, path.c_str());
}

APIRET DirListing::openChild(DirListing& parent, const char* name, const char* os2Dir) {
    if (&parent == this) {
        errno = EINVAL;
        return ERROR_INVALID_PARAMETER;
    }
    if (!name || !parent.isOpen() || !name[0] || (name[0] == '.' && !name[1]) ||
        (name[0] == '.' && name[1] == '.' && !name[2]))
        return open(os2Dir);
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
    return finishOpen(*impl, fd, false, p->node, name);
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

APIRET DirListing::removeDirectoryEntry(int i) {
    Entry* e = entryToChange(*impl, i);
    if (!e) return ERROR_INVALID_PARAMETER;
    int dirfd = acquire(*impl);
    if (dirfd < 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (fstatat(dirfd, e->name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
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
    return openRoom(dirfd, m.entries[size_t(i)].name,
                    O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, &m, nullptr);
}

}  // namespace host

// ---------------------------------------------------------------------------
// Read-ahead

namespace {

// One directory read ahead: named by the walk's thread (which hands over a copy
// of the parent's descriptor), opened relative to it and read by a worker.
struct Job {
    std::shared_ptr<Node> parentNode;
    std::string name;
    State result;  // its fd is the directory, the rest is filled by the worker
    std::pair<int, int> order;  // its place in the queue
    APIRET rc = NO_ERROR;
    int err = 0;
    enum Stage { queued, running, done };
    std::atomic<int> stage{queued};
    bool dropped = false;  // nobody will take it: the worker frees it

    int parentFd = -1;  // a copy of the parent's descriptor, until the worker opens it

    ~Job() {
        if (result.fd >= 0) ::close(result.fd);
        if (parentFd >= 0) ::close(parentFd);
    }
};

// What a worker does with a job: everything a listing's open does after the
// directory is open, and the status of every entry when asked for.
void readJob(Job& job, bool withStatus) {
    State& m = job.result;
    m.fd = openat(job.parentFd, job.name.c_str(), kChildFlags);
    ::close(job.parentFd);
    job.parentFd = -1;
    struct stat st;
    if (m.fd < 0 || fstat(m.fd, &st) != 0) {
        job.err = errno;
        job.rc = sysint::fromErrno(job.err, ERROR_PATH_NOT_FOUND);
        return;
    }
    auto node = std::make_shared<Node>();
    node->depth = job.parentNode->depth + 1;
    node->parent = std::move(job.parentNode);
    node->name = job.name;
    node->dev = st.st_dev;
    node->ino = st.st_ino;
    m.node = std::move(node);
    m.root = false;
    if (APIRET rc = readAll(m)) {
        job.err = errno;
        job.rc = rc;
        return;
    }
    if (withStatus) {
        m.status.resize(m.entries.size());
        m.mtimes.resize(m.entries.size());
        m.statusReady = true;
        for (size_t i = 0; i < m.entries.size(); ++i) fetchStatus(m, m.fd, i, false);
    }
}

}  // namespace

namespace host {

struct ReadAhead::Pool {
    std::mutex lock;
    std::condition_variable work;   // a job was queued, or the pool stops
    std::condition_variable ready;  // a job is done
    // Jobs not started, in the order the walk will want them: the deepest
    // directory's entries first (every job left belongs to a directory of the
    // current descent), in listing order.
    std::map<std::pair<int, int>, Job*> queue;
    std::map<std::pair<uint64_t, int>, Job*> jobs;  // by the parent's open and the entry
    std::vector<std::thread> workers;
    bool stop = false;
    size_t window = 0;
    bool withStatus = false;

    std::atomic<size_t> queued{0};  // queue.size(), read without the lock
    std::atomic<int> sleepers{0};   // workers waiting on `work`

    void run() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            if (queue.empty() && !stop) {
                // Jobs come microseconds apart, far less than waking a thread takes:
                // look again for a while before going to sleep.
                guard.unlock();
                for (int spin = 0; spin < 2000 && queued.load(std::memory_order_relaxed) == 0; ++spin)
                    __builtin_ia32_pause();
                guard.lock();
                if (queue.empty() && !stop) {
                    sleepers.fetch_add(1);
                    work.wait(guard, [&] { return stop || !queue.empty(); });
                    sleepers.fetch_sub(1);
                }
            }
            if (queue.empty()) return;
            Job* job = queue.begin()->second;
            queue.erase(queue.begin());
            queued.store(queue.size(), std::memory_order_relaxed);
            job->stage = Job::running;
            guard.unlock();
            readJob(*job, withStatus);
            guard.lock();
            job->stage = Job::done;
            if (job->dropped)
                delete job;
            else
                ready.notify_all();
        }
    }
};

ReadAhead::ReadAhead(int threads, int window, bool withStatus) : pool(new Pool) {
    pool->withStatus = withStatus;
    if (threads <= 1 || window <= 0) return;
    if (withStatus) sysint::syncTimeZone();
    // Each listing read ahead holds a descriptor (two until it is open) until taken.
    pool->window = std::min(size_t(window), std::max<size_t>(1, currentBudget() / 8));
    for (int t = 0; t < threads; ++t) pool->workers.emplace_back([p = pool] { p->run(); });
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->stop = true;
        pool->queue.clear();
    }
    pool->work.notify_all();
    for (std::thread& t : pool->workers) t.join();
    for (auto& kv : pool->jobs) delete kv.second;
    delete pool;
}

bool ReadAhead::prefetch(DirListing& parent, int index) {
    Pool& p = *pool;
    if (p.workers.empty() || !parent.isOpen() || index < 0 || index >= parent.count()) return false;
    State& m = *parent.impl;
    auto key = std::make_pair(m.serial, index);
    {
        std::lock_guard<std::mutex> guard(p.lock);
        if (p.jobs.count(key)) return true;
        if (p.jobs.size() >= p.window) return false;
    }
    const char* name = m.entries[size_t(index)].name;
    int pfd = acquire(m);
    if (pfd < 0) return false;
    int copy = fcntl(pfd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    auto* job = new Job;
    job->parentNode = m.node;
    job->name = name;
    job->parentFd = copy;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        p.jobs.emplace(key, job);
        job->order = std::make_pair(-m.node->depth, index);
        p.queue.emplace(job->order, job);
        p.queued.store(p.queue.size(), std::memory_order_relaxed);
    }
    if (p.sleepers.load() > 0) p.work.notify_one();
    return true;
}

bool ReadAhead::hasRoom() const {
    std::lock_guard<std::mutex> guard(pool->lock);
    return !pool->workers.empty() && pool->jobs.size() < pool->window;
}

APIRET ReadAhead::openChild(DirListing& child, DirListing& parent, int index, const char* os2Dir) {
    Pool& p = *pool;
    Job* job = nullptr;
    if (parent.isOpen() && !p.workers.empty()) {
        std::unique_lock<std::mutex> guard(p.lock);
        auto it = p.jobs.find(std::make_pair(parent.impl->serial, index));
        if (it != p.jobs.end()) {
            job = it->second;
            p.jobs.erase(it);
            if (job->stage == Job::queued) {
                // Not started yet: read here rather than wait behind the others.
                p.queue.erase(job->order);
                p.queued.store(p.queue.size(), std::memory_order_relaxed);
                guard.unlock();
                readJob(*job, p.withStatus);
                guard.lock();
                job->stage = Job::done;
            } else if (job->stage != Job::done) {
                // A directory takes microseconds to read: wait for it awake first.
                guard.unlock();
                for (int spin = 0; spin < 5000 && job->stage.load(std::memory_order_acquire) != Job::done; ++spin)
                    __builtin_ia32_pause();
                guard.lock();
            }
            p.ready.wait(guard, [&] { return job->stage == Job::done; });
        }
    }
    if (!job) return child.openChild(parent, parent.name(index), os2Dir);
    std::unique_ptr<Job> taken(job);
    // The entry must still be the directory read: otherwise it is opened now, as
    // without read-ahead (a directory swapped for a link is then not entered).
    struct stat st;
    int pfd = acquire(*parent.impl);
    if (job->rc != NO_ERROR || pfd < 0 ||
        fstatat(pfd, parent.name(index), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != job->result.node->dev || st.st_ino != job->result.node->ino)
        return child.openChild(parent, parent.name(index), os2Dir);
    child.close();
    State& c = *child.impl;
    State& r = job->result;
    std::swap(c.raw, r.raw);
    std::swap(c.cap, r.cap);
    c.entries.swap(r.entries);
    c.status.swap(r.status);
    c.mtimes.swap(r.mtimes);
    c.statusReady = r.statusReady;
    c.root = false;
    c.node = std::move(r.node);
    int fd = r.fd;
    r.fd = -1;
    attach(&c, fd);
    {
        Registry& reg = registry();
        std::lock_guard<std::mutex> guard(reg.lock);
        c.node->holder = &c;
    }
    c.open = true;
    c.serial = openSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    return NO_ERROR;
}

void ReadAhead::forget(DirListing& parent) {
    Pool& p = *pool;
    if (p.workers.empty() || !parent.isOpen()) return;
    uint64_t serial = parent.impl->serial;
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.jobs.lower_bound(std::make_pair(serial, -1));
    while (it != p.jobs.end() && it->first.first == serial) {
        Job* job = it->second;
        it = p.jobs.erase(it);
        if (job->stage == Job::running) {
            job->dropped = true;
            continue;
        }
        if (job->stage == Job::queued) {
            p.queue.erase(job->order);
            p.queued.store(p.queue.size(), std::memory_order_relaxed);
        }
        delete job;
    }
}

int ReadAhead::threadsFromEnvironment() {
    const char* v = std::getenv("OS2UTILS_THREADS");
    if (v && *v) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n >= 1) return int(std::min(n, 64L));
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online < 1) online = 1;
    return int(std::min(online, 8L));
}

void pausePoint(const char* where) {
    // OS2UTILS_PAUSE=WHERE or WHERE:N (the N-th pass, from 1), read once.
    static const char* setting = std::getenv("OS2UTILS_PAUSE");
    static std::atomic<long> passes{0};
    if (!setting || !*setting) return;
    size_t n = std::strlen(where);
    if (std::strncmp(setting, where, n) != 0) return;
    long wanted = 1;
    if (setting[n] == ':')
        wanted = std::atol(setting + n + 1);
    else if (setting[n] != '\0')
        return;
    if (passes.fetch_add(1) + 1 == wanted) raise(SIGSTOP);
}

}  // namespace host
