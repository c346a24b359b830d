// The read-ahead policy of a walk down a stack of levels, one open listing
// each: which directories to read ahead, and when. The library's tree walk
// (lib/walker.cpp) and the wcnt32 worker (pm/wcnt32.cpp) both drive it.
//
// The walk enters next the sub-directories of its deepest levels, in listing
// order: those are read ahead first, from the kAheadLevels deepest levels
// only, each from the walk's own place in it on. The first sub-directory of a
// level the walk has not passed yet is left to the walk, which enters it
// before a worker could be done with it. Reading ahead stops while the
// read-ahead has no room, and goes on from there at the next call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "host.h"
#include "hostdir.h"

namespace host {

class AheadCursor {
public:
    explicit AheadCursor(ReadAhead& ahead) : ahead(ahead) {}

    // Level `depth` is entered: `listing` (null when it could not be listed),
    // whose sub-directories the walk enters when `descends`. Deeper levels are
    // gone.
    void enter(size_t depth, DirListing* listing, bool descends) {
        levels.resize(depth + 1);
        levels[depth] = Level{listing, 0, false, descends && listing};
    }
    // Level `depth` and the deeper ones are left.
    void leave(size_t depth) { levels.resize(std::min(depth, levels.size())); }
    // Level `depth` no longer reads ahead (its listing is closed or reused).
    void close(size_t depth) {
        if (depth < levels.size()) levels[depth] = Level{};
    }

    // Starts reading ahead as the walk now stands; nextOf(d) is the entry of
    // level d's listing the walk looks at next (the entries before it are
    // done).
    template <class NextOf>
    void readAhead(NextOf nextOf) {
        size_t top = levels.size();
        size_t lowest = top > kAheadLevels ? top - kAheadLevels : 0;
        for (size_t d = top; d-- > lowest;) {
            Level& l = levels[d];
            if (!l.descends) continue;
            DirListing& listing = *l.listing;
            int next = nextOf(d);
            int n = listing.count();
            for (l.aheadNext = std::max(l.aheadNext, next); l.aheadNext < n; ++l.aheadNext) {
                int i = l.aheadNext;
                const char* name = listing.name(i);
                if (host::isDotName(name)) continue;
                if (!listing.isDirectory(i)) continue;
                if (!l.nextTaken) {
                    // The first the walk has yet to enter: the walk enters it next.
                    l.nextTaken = true;
                    continue;
                }
                if (!ahead.hasRoom()) return;
                ahead.prefetch(listing, i);
            }
        }
    }

private:
    static constexpr size_t kAheadLevels = 16;
    struct Level {
        DirListing* listing = nullptr;
        int aheadNext = 0;       // the next entry to read ahead, should it be a directory
        bool nextTaken = false;  // the first sub-directory is left to the walk itself
        bool descends = false;   // listed, and its sub-directories are entered
    };
    ReadAhead& ahead;
    std::vector<Level> levels;
};

}  // namespace host
