// The descriptors of the walk's listings, within their share of the budget
// (budget.h), and the link-safe re-open of a listing that gave its own up.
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
#pragma once

#include <cstddef>
#include <mutex>

#include "state.h"

namespace walkint {

// Open listings holding a descriptor, oldest first (see State).
struct Registry {
    std::mutex lock;
    State* head = nullptr;
    State* tail = nullptr;
    size_t held = 0;  // listings in the list, each holding a descriptor
};

// The one list of the process.
Registry& registry();

// Gives the listing the descriptor `fd` of its directory and puts it last in the
// list; beyond the budget the oldest listing of this thread gives its descriptor up.
void attach(State* m, int fd);

// Closes the listing's descriptor (it stays listed and reaches its directory again
// when asked for something).
void dropDescriptor(State* m);

// openat (dirfd AT_FDCWD: open), making room among this thread's listings when
// descriptors run out; `keep` and `keep2` keep theirs.
int openRoom(int dirfd, const char* name, int flags, const State* keep, const State* keep2);

// A descriptor of the listing's directory: its own, or, once given up, one
// reached anew (see the head of this file) and kept. -1 with errno set when it
// cannot be reached; ENOENT when a directory on the way is no longer the one listed.
int acquire(State& m);

}  // namespace walkint
