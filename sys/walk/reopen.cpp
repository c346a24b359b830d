#include "reopen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "budget.h"
#include "internal.h"
#include "node.h"

namespace walkint {

namespace {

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

}  // namespace

Registry& registry() {
    static Registry* r = new Registry;  // outlives every listing, static ones included
    return *r;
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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

// A descriptor of the listing's directory: its own, or, once given up, one
// reached anew (see the head of reopen.h) and kept. -1 with errno set when it
// cannot be reached; ENOENT when a directory on the way is no longer the one listed.
namespace {

// The nodes from `m`'s up to the nearest one whose listing this thread holds
// with a descriptor, into `chain` (that one not included); its listing, or
// null when the chain reaches the start directory.
State* heldAbove(State& m, std::vector<Node*>& chain) {
    std::thread::id me = std::this_thread::get_id();
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (Node* n = m.node.get(); n; n = n->parent.get()) {
        State* h = n->holder;
        if (h && h != &m && h->fd >= 0 && h->owner == me) return h;
        chain.push_back(n);
    }
    return nullptr;
}

// Up at the start directory `top`: opened again from the descriptor it was
// opened from, or else by the path it was opened by, and checked to be the
// same. With `below` (the chain goes on under it, or it is not `m`'s own), its
// listing, if still open without a descriptor, takes it: `holder`.
int reopenTop(State& m, Node* top, bool below, State*& holder) {
    int cur;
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
    holder = below ? giveBack(top, cur, m) : nullptr;
    return cur;
}

// From `cur` (owned by `curHolder`, or ours alone when null) down the nodes
// chain[k - 1] .. chain[0], each opened relative to the one above and checked
// to be the same; the descriptor of chain[0], or -1.
int openDown(State& m, const std::vector<Node*>& chain, size_t k, int cur, State* curHolder) {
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
    return cur;
}

}  // namespace

int acquire(State& m) {
    if (m.fd >= 0) return m.fd;
    if (!m.open || !m.node) {
        errno = EBADF;
        return -1;
    }
    std::vector<Node*> chain;
    State* start = heldAbove(m, chain);
    size_t k = chain.size();
    int cur;           // the directory of the node above chain[k]
    State* curHolder;  // the listing that owns `cur`, null when it is ours alone
    if (start) {
        cur = start->fd;
        curHolder = start;
    } else {
        Node* top = chain.back();
        --k;
        cur = reopenTop(m, top, k > 0 || top != m.node.get(), curHolder);
        if (cur < 0) return -1;
    }
    cur = openDown(m, chain, k, cur, curHolder);
    if (cur < 0) return -1;
    if (m.fd < 0) attach(&m, cur);
    return m.fd;
}

}  // namespace walkint
