// The walk's cursor: the stack of levels a walk down a tree stands on, one
// listing each, with the read-ahead under it and the policy of what to read
// ahead. The library's tree walk (lib/walker.cpp) and the wcnt32 worker
// (pm/wcnt32.cpp) both drive it; what they do with the entries, and in which
// order they look at them, stays theirs.
//
// Levels. Level 0 is the start directory, listed as the walk says
// (enterStart). Level d + 1 is the directory of an entry of level d's
// listing (descend): opened relative to that listing's descriptor, never
// through a link (DirListing::openChild), and with read-ahead through the
// ReadAhead, which hands over the listing read ahead when the entry still
// leads (same device and inode) to the directory that was read, and lists it
// anew otherwise. A level's listing stays open while the walk is below it, so
// that the level's other sub-directories open relative to it and the one just
// left can be removed relative to it; a walk that needs nothing more of a
// listing releases it early (release()), and its descriptor with it. Each
// level keeps the walk's place in its listing: the entry the walk looks at
// next. The levels are a vector, not calls: any depth walks, within memory in
// proportion to it. No level deeper than `deepest` is entered (descends()).
// Each directory listed passes the pause point "listed" (host.h), for a test
// to change the tree between a listing and the walk's use of it.
//
// Listings. A listing left or released is forgotten by the read-ahead
// (ReadAhead::forget), closed and kept for the next level to reuse, buffers
// and all: a walk allocates a listing only when it holds more open at once
// than ever before. Every open listing holds its directory's descriptor
// within the walk's share of the budget (budget.h); beyond it the shallowest
// gives its descriptor up and reaches its directory again when asked
// (reopen.h).
//
// Read-ahead (readAhead()). The walk enters next the sub-directories of its
// deepest levels, in listing order: those are read ahead first, from the
// kAheadLevels deepest levels only, each from the walk's own place in it on.
// The first sub-directory of a level the walk has not passed yet is left to
// the walk, which enters it before a worker could be done with it. Reading
// ahead stops while the read-ahead has no room, and goes on from there at the
// next call. Nothing is read ahead below `deepest`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hostdir.h"
#include "os2.h"

namespace host {

class WalkCursor {
public:
    // What a level was, once left: its entry in its parent's listing (-1: the
    // start), whether it was listed, and then the device and inode listed.
    struct Left {
        int index = -1;
        bool listed = false;
        uint64_t dev = 0, ino = 0;
    };

    // `workers` threads read ahead (0: none, and every listing is read when
    // the walk gets to it); `withStatus`: they fetch every entry's status too;
    // `deepest`: the deepest level the walk enters (below 0: every level).
    WalkCursor(int workers, bool withStatus, int deepest);
    // Forgets and closes every listing still open, before the read-ahead goes.
    ~WalkCursor();
    WalkCursor(const WalkCursor&) = delete;
    WalkCursor& operator=(const WalkCursor&) = delete;

    bool empty() const { return levels.empty(); }
    // The top level (not empty()).
    size_t depth() const { return levels.size() - 1; }
    // Level d's listing, null once released (open only while listed).
    DirListing* listing(size_t d) const { return levels[d].listing.get(); }
    // Whether level d's directory was listed.
    bool listed(size_t d) const { return levels[d].listed; }
    // Whether the walk enters the sub-directories of the top level.
    bool descends() const { return deepest < 0 || depth() < size_t(deepest); }

    // The walk's place in the top level: the entry it looks at next; take()
    // gives it and moves on by one.
    int place() const { return levels.back().place; }
    int take() { return levels.back().place++; }
    // From level d's place on, the next entry that is a sub-directory (no dot
    // entry): the place moves to it and it is given, or -1 when none is left
    // (or the listing is released).
    int nextSubdirectory(size_t d);

    // Enters the start directory as level 0 (empty() only), listed into the
    // level's listing by `open`: its result. A failure leaves the level
    // entered, not listed.
    APIRET enterStart(const std::function<APIRET(DirListing&)>& open);
    // Enters the directory of entry `index` of the top level's listing as the
    // new top level (the parent's place moves past the entry), named `os2Dir`
    // (its OS/2 path, for messages and the listing's host path). NO_ERROR, or
    // the error with errno the host error (0 when there is none); the level is
    // then entered, not listed.
    APIRET descend(int index, const char* os2Dir);
    // Leaves the top level: its listing is forgotten and closed.
    Left leave();
    // The walk needs nothing more of level d's listing: forgotten, closed and
    // kept for reuse (its descriptor given back); the level stays.
    void release(size_t d);

    // Starts reading ahead as the walk now stands (see the head of this file).
    void readAhead();
    // The tests of files made ahead by the workers (ReadAhead::testEntries).
    void testEntries(EntryWork* work) {
        if (ahead) ahead->testEntries(work);
    }

private:
    static constexpr size_t kAheadLevels = 16;
    // Listings read ahead and not yet taken, at most: each holds a descriptor
    // and its entries (a few hundred kilobytes for all of them on a typical tree).
    static constexpr int kReadAheadWindow = 1024;

    struct Level {
        std::unique_ptr<DirListing> listing;
        int place = 0;   // the next entry the walk looks at
        int index = -1;  // its entry in the parent's listing
        bool listed = false;
        uint64_t dev = 0, ino = 0;  // the directory listed
        int aheadNext = 0;          // the next entry to read ahead, should it be a directory
        bool nextTaken = false;     // the first sub-directory is left to the walk itself
        bool readsAhead = false;    // listed, open, and its sub-directories are entered
    };
    // Pushes a level with a listing to open.
    Level& push(int index);
    // After the top level's listing was opened with result `rc`.
    void opened(APIRET rc);
    // Reads ahead from level `l`; false when the read-ahead has no room left.
    bool readAheadFrom(Level& l);

    int deepest;
    std::unique_ptr<ReadAhead> ahead;                // with workers
    std::vector<std::unique_ptr<DirListing>> spare;  // closed, for reuse
    std::vector<Level> levels;
};

}  // namespace host
