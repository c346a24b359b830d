// The listing engine. A listing reads its whole directory at open (getdents64
// into a buffer the object keeps, so a walker holding one listing per depth
// allocates nothing per directory), leaves out "." and ".." as read and every
// name holding a backslash, sorts the rest (ASCII letters folded to lower case,
// then bytes; each entry carries its first eight folded bytes as a number, so
// that most comparisons are one integer comparison) and puts "." and ".." in
// front except in a drive's root. The directory's descriptor stays open for the
// status calls (fstatat on it, links not followed; "." is read through the
// descriptor itself) and for opening sub-directories relative to it.
//
// Deep walks hold one descriptor per level. When the process runs out of
// descriptors, the soft limit is raised to the hard limit once; after that the
// oldest open listing of the same thread (the shallowest level of a walk) gives
// its descriptor up and answers from its host path from then on.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hostdir.h"
#include "internal.h"

namespace {

struct Dirent64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

constexpr size_t kReadSize = 64 * 1024;  // one directory read
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

struct Entry {
    uint64_t key;    // sysint::sortKey of the name: most comparisons end here
    const char* name;
    uint32_t len;
    uint8_t type;    // DT_* from the directory entry, or from the status once fetched
    uint8_t fetched; // status[i] is valid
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
    std::string hostDir;
    sysint::Resolved resolved;  // the last open's, kept for its buffers
    char* raw = nullptr;  // the directory's records as read, names pointed into
    size_t cap = 0;
    std::vector<Entry> entries;
    std::vector<host::EntryStatus> status;  // sized on the first status call of a listing
    bool statusReady = false;

    ~State() { std::free(raw); }
    std::string pathOf(const char* name) const {
        std::string p = hostDir;
        if (p != "/") p += '/';
        p += name;
        return p;
    }
};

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

// Where an entry is reached: its name relative to the listing's descriptor, or its
// full host path once the descriptor was given up.
struct EntryRef {
    std::string byPath;
    int dirfd;
    const char* name;
    EntryRef(const State& m, const char* entryName)
        : byPath(m.fd >= 0 ? std::string() : m.pathOf(entryName)),
          dirfd(m.fd >= 0 ? m.fd : AT_FDCWD),
          name(m.fd >= 0 ? entryName : byPath.c_str()) {}
    EntryRef(const EntryRef&) = delete;
    EntryRef& operator=(const EntryRef&) = delete;
};

}  // namespace

namespace host {
struct DirListing::Impl : State {};
}  // namespace host

namespace {

struct Registry {
    std::mutex lock;
    State* head = nullptr;
    State* tail = nullptr;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every listing, static ones included
    return *r;
}

void link(State* m) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    m->prev = r.tail;
    m->next = nullptr;
    if (r.tail)
        r.tail->next = m;
    else
        r.head = m;
    r.tail = m;
    m->linked = true;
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
}

// Closes the listing's descriptor (it stays listed and answers by path).
void dropDescriptor(State* m) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        unlinkLocked(r, m);
    }
    if (m->fd >= 0) ::close(m->fd);
    m->fd = -1;
}

// Frees one descriptor held by an older listing of this thread; false when none.
bool releaseOne(const State* self) {
    Registry& r = registry();
    std::thread::id me = std::this_thread::get_id();
    State* victim = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        for (State* p = r.head; p; p = p->next)
            if (p != self && p->owner == me && p->fd >= 0) {
                victim = p;
                unlinkLocked(r, p);
                break;
            }
    }
    if (!victim) return false;
    ::close(victim->fd);
    victim->fd = -1;
    return true;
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

// Opens a directory, making room among this thread's listings when descriptors run out.
// `parent` (may be null) is re-read on every try: it may give up its own descriptor.
int openDirectory(const State* parent, const char* name, const std::string& path, int flags,
                  const State* self) {
    for (;;) {
        int fd = parent && parent->fd >= 0 ? openat(parent->fd, name, flags)
                                           : ::open(path.c_str(), flags);
        if (fd >= 0 || errno != EMFILE) return fd;
        if (!raiseLimitOnce() && !releaseOne(self)) {
            errno = EMFILE;
            return -1;
        }
    }
}

// Reads every record of the directory; NO_ERROR or the error of the read.
APIRET readAll(State& m) {
    size_t used = 0;
    for (;;) {
        if (m.cap - used < kReadSize / 2) {
            size_t cap = m.cap ? m.cap * 2 : kReadSize;
            char* grown = static_cast<char*>(std::realloc(m.raw, cap));
            if (!grown) {
                errno = ENOMEM;
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            m.raw = grown;
            m.cap = cap;
        }
        long n = syscall(SYS_getdents64, m.fd, m.raw + used, m.cap - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
        }
        if (n == 0) break;
        used += size_t(n);
    }
    m.entries.clear();
    if (!m.root) {
        m.entries.push_back(makeEntry(".", 1, DT_DIR));
        m.entries.push_back(makeEntry("..", 2, DT_DIR));
    }
    size_t first = m.entries.size();
    for (size_t off = 0; off < used;) {
        const Dirent64* d = reinterpret_cast<const Dirent64*>(m.raw + off);
        off += d->reclen;
        const char* name = d->name;
        size_t len = std::strlen(name);
        if (name[0] == '.' && (len == 1 || (len == 2 && name[1] == '.'))) continue;
        if (std::memchr(name, '\\', len)) continue;
        m.entries.push_back(makeEntry(name, len, d->type));
    }
    std::sort(m.entries.begin() + long(first), m.entries.end(),
              [](const Entry& a, const Entry& b) { return entryLess(a, b); });
    return NO_ERROR;
}

std::atomic<uint64_t> statusCount{0};

const host::EntryStatus& noStatus() {
    static const host::EntryStatus none;
    return none;
}

// Finishes an open once the descriptor is there: reads the directory.
APIRET finishOpen(State& m, int fd, bool root) {
    m.fd = fd;
    m.root = root;
    m.owner = std::this_thread::get_id();
    link(&m);
    if (APIRET rc = readAll(m)) {
        sysint::ErrnoKeeper keep;
        dropDescriptor(&m);
        m.entries.clear();
        m.hostDir.clear();
        return rc;
    }
    m.open = true;
    return NO_ERROR;
}

}  // namespace

namespace host {

DirListing::DirListing() : impl(new Impl) {}

DirListing::~DirListing() {
    close();
    delete impl;
}

bool DirListing::isOpen() const { return impl->open; }

void DirListing::close() {
    if (impl->fd >= 0) dropDescriptor(impl);
    impl->open = false;
    impl->entries.clear();
    impl->status.clear();
    impl->statusReady = false;
    impl->hostDir.clear();
}

APIRET DirListing::open(const char* os2Dir) {
    close();
    sysint::Resolved& r = impl->resolved;  // kept, with its text buffers, for the next open
    if (APIRET rc = sysint::resolve(os2Dir, r, sysint::Resolve::Lexical)) return rc;
    std::string& path = impl->hostDir;
    if (r.root.empty() && r.rel.empty())
        path.assign(1, '/');
    else
        path.assign(r.root).append(r.rel);
    int fd = openDirectory(nullptr, nullptr, path, kOpenFlags, impl);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        // Not there as typed: look the components up ignoring case.
        int err = errno;
        sysint::foldCase(r);
        std::string folded = r.host();
        if (folded != path) {
            path = folded;
            fd = openDirectory(nullptr, nullptr, path, kOpenFlags, impl);
        } else {
            errno = err;
        }
    }
    if (fd < 0) {
        sysint::ErrnoKeeper keep;
        path.clear();
        return sysint::fromErrno(keep.saved, ERROR_PATH_NOT_FOUND);
    }
    return finishOpen(*impl, fd, r.isRoot());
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
    const Impl* p = parent.impl;
    std::string path = p->pathOf(name);
    int fd = openDirectory(p, name, path, kOpenFlags | O_NOFOLLOW, impl);
    if (fd < 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    impl->hostDir = std::move(path);
    return finishOpen(*impl, fd, false);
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
    EntryStatus& s = m.status[size_t(i)];
    if (e.fetched) return s;
    statusCount.fetch_add(1, std::memory_order_relaxed);
    struct stat st;
    int rc;
    if (m.fd < 0)
        rc = fstatat(AT_FDCWD, m.pathOf(e.name).c_str(), &st, AT_SYMLINK_NOFOLLOW);
    else if (i == 0 && !m.root)
        rc = fstat(m.fd, &st);  // "." is the listed directory itself: no name to look up
    else
        rc = fstatat(m.fd, e.name, &st, AT_SYMLINK_NOFOLLOW);
    if (rc == 0) {
        sysint::fillStatus(st, e.name, s);
        if (e.type == DT_UNKNOWN) e.type = static_cast<unsigned char>(IFTODT(st.st_mode));
    } else {
        s = EntryStatus();
        if (e.type == DT_DIR) s.attributes |= FILE_DIRECTORY;
        if (e.name[0] == '.' && e.len > 1 && !(e.len == 2 && e.name[1] == '.')) s.attributes |= FILE_HIDDEN;
    }
    e.fetched = 1;
    return s;
}

APIRET DirListing::deleteEntry(int i) {
    Entry* e = entryToChange(*impl, i);
    if (!e) return ERROR_INVALID_PARAMETER;
    EntryRef at(*impl, e->name);
    int dirfd = at.dirfd;
    const char* name = at.name;
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return sysint::fromErrno(errno);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return ERROR_ACCESS_DENIED;
    }
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        errno = EACCES;
        return ERROR_ACCESS_DENIED;
    }
    if (unlinkat(dirfd, name, 0) != 0) return sysint::fromErrno(errno);
    return NO_ERROR;
}

APIRET DirListing::removeDirectoryEntry(int i) {
    Entry* e = entryToChange(*impl, i);
    if (!e) return ERROR_INVALID_PARAMETER;
    EntryRef at(*impl, e->name);
    int dirfd = at.dirfd;
    const char* name = at.name;
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    if (APIRET refused = sysint::removalRefusal(st)) return refused;
    if (unlinkat(dirfd, name, AT_REMOVEDIR) != 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    return NO_ERROR;
}

APIRET DirListing::setEntryAttributes(int i, ULONG attributes) {
    Entry* e = entryToChange(*impl, i);
    if (!e) return ERROR_INVALID_PARAMETER;
    EntryRef at(*impl, e->name);
    int dirfd = at.dirfd;
    const char* name = at.name;
    // The entry itself, never what a link names: its mode is changed through
    // the descriptor of exactly this entry.
    int fd = openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return sysint::fromErrno(errno);
    struct stat st;
    APIRET rc = NO_ERROR;
    bool readOnly = (attributes & FILE_READONLY) != 0;
    if (fstat(fd, &st) != 0) {
        rc = sysint::fromErrno(errno);
    } else if (S_ISLNK(st.st_mode)) {
        if (readOnly) {
            errno = EOPNOTSUPP;
            rc = ERROR_ACCESS_DENIED;
        }
    } else {
        mode_t mode = st.st_mode & 07777;
        mode_t want = readOnly ? mode_t(mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : mode_t(mode | S_IWUSR);
        if (want != mode) {
            std::string proc = "/proc/self/fd/" + std::to_string(fd);
            int done = fchmodat(AT_FDCWD, proc.c_str(), want, 0);
            if (done != 0 && errno == ENOENT) done = fchmodat(dirfd, name, want, 0);  // no /proc
            if (done != 0) rc = sysint::fromErrno(errno);
        }
    }
    sysint::ErrnoKeeper keep;
    ::close(fd);
    return rc;
}

uint64_t DirListing::statusCalls() { return statusCount.load(std::memory_order_relaxed); }

const char* DirListing::hostDirectory() const { return impl->open ? impl->hostDir.c_str() : ""; }

int DirListing::openFile(int i) {
    if (i < 0 || i >= count()) {
        errno = EINVAL;
        return -1;
    }
    const Impl& m = *impl;
    const char* name = m.entries[size_t(i)].name;
    int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    for (;;) {
        int fd = m.fd >= 0 ? openat(m.fd, name, flags) : ::open(m.pathOf(name).c_str(), flags);
        if (fd >= 0 || errno != EMFILE) return fd;
        if (!raiseLimitOnce() && !releaseOne(nullptr)) {
            errno = EMFILE;
            return -1;
        }
    }
}

}  // namespace host
