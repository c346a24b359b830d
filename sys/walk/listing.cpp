// The listing engine. A listing reads its whole directory at open (getdents64),
// leaves out "." and ".." as read and every name holding a backslash, sorts the
// rest (ASCII letters folded to lower case, then bytes; each entry carries its
// first eight folded bytes as a number, so that most comparisons are one integer
// comparison) and puts "." and ".." in front except in a drive's root. The
// directory's descriptor stays open for the status calls (fstatat on it, links
// not followed; "." is read through the descriptor itself) and for reaching its
// entries relative to it.
//
// Where a listing is, and how it reaches its directory again once it gave its
// descriptor up: node.h and reopen.h.

#include "listing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "hostdir.h"
#include "host.h"
#include "internal.h"
#include "reopen.h"

using namespace walkint;

namespace {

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

namespace walkint {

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
    m.answers.clear();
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

}  // namespace walkint

namespace {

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

}  // namespace

namespace walkint {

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

}  // namespace walkint

namespace {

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

}  // namespace

namespace walkint {

// Fetches the status of entry i of an open listing through `fd`, its directory;
// with `pack` false its time is kept in mtimes[i] for the walk's thread to pack.
void fetchStatus(State& m, int fd, size_t i, bool pack) {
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

}  // namespace walkint

namespace host {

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
    impl->answers.clear();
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
    m.answers.clear();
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

int DirListing::answer(int i) const {
    return i >= 0 && size_t(i) < impl->answers.size() ? impl->answers[size_t(i)] : -1;
}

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

int openForReading(int dirFd, const char* name) {
    return openRoom(dirFd, name, host::kReadFlags, nullptr, nullptr);
}

}  // namespace host
