// The walk's cursor (cursor.h): its levels, their listings and the read-ahead
// policy over them.
#include "cursor.h"

#include <algorithm>
#include <cerrno>

#include "host.h"

namespace host {

WalkCursor::WalkCursor(int workers, bool withStatus, int deepest) : deepest(deepest) {
    if (workers <= 0) return;
    ahead = std::make_unique<ReadAhead>(workers, kReadAheadWindow, withStatus);
    if (deepest >= 0) ahead->limitDepth(deepest);
}

WalkCursor::~WalkCursor() {
    // Deepest first; each listing ends up in `spare`, and a level released earlier is passed over.
    for (size_t d = levels.size(); d-- > 0;) release(d);
}

// The place stays on the entry returned, so a repeated call gives the same one until take() or
// descend() moves past it.
int WalkCursor::nextSubdirectory(size_t d) {
    Level& l = levels[d];
    if (!l.listing) return -1;
    DirListing& listing = *l.listing;
    int n = listing.count();
    for (; l.place < n; ++l.place) {
        int i = l.place;
        if (!isDotName(listing.name(i), listing.nameLength(i)) && listing.isDirectory(i)) return i;
    }
    return -1;
}

// The reference holds only until the next push, which may reallocate `levels`.
WalkCursor::Level& WalkCursor::push(int index) {
    Level l;
    if (spare.empty()) {
        l.listing = std::make_unique<DirListing>();
    } else {
        l.listing = std::move(spare.back());
        spare.pop_back();
    }
    l.index = index;
    levels.push_back(std::move(l));
    return levels.back();
}

void WalkCursor::opened(APIRET rc) {
    Level& l = levels.back();
    l.listed = rc == NO_ERROR;
    if (!l.listed) return;
    // Kept in the level so that leave() can still report them after release() has given the
    // listing away.
    l.listing->identity(l.dev, l.ino);
    // The new level already counts in depth(): with `deepest` 2, level 2 is listed but nothing is
    // read ahead from it.
    l.readsAhead = ahead && descends();
    pausePoint("listed");
}

APIRET WalkCursor::enterStart(const std::function<APIRET(DirListing&)>& open) {
    Level& l = push(-1);
    errno = 0;
    APIRET rc = open(*l.listing);
    // Saved across opened(), whose calls may change errno.
    int err = errno;
    opened(rc);
    errno = err;
    return rc;
}

APIRET WalkCursor::descend(int index, const char* os2Dir) {
    // The parent's listing, taken before the push may move the levels.
    Level& up = levels.back();
    // Moved before the open, so an entry that fails to open is not tried again.
    up.place = index + 1;
    DirListing* parent = up.listing.get();
    DirListing& child = *push(index).listing;
    errno = 0;
    APIRET rc;
    // The level is already pushed here, so the caller leaves it after a failure too.
    if (!parent || !parent->isOpen()) {
        rc = ERROR_PATH_NOT_FOUND;
        errno = ENOENT;
    } else if (ahead) {
        rc = ahead->openChild(child, *parent, index, os2Dir);
    } else {
        rc = child.openChild(*parent, parent->name(index), os2Dir);
    }
    int err = errno;
    opened(rc);
    errno = err;
    return rc;
}

WalkCursor::Left WalkCursor::leave() {
    Level& l = levels.back();
    Left left{l.index, l.listed, l.dev, l.ino};
    release(levels.size() - 1);
    levels.pop_back();
    return left;
}

void WalkCursor::release(size_t d) {
    Level& l = levels[d];
    // Cleared first, since readAheadFrom() uses the listing without a null check.
    l.readsAhead = false;
    if (!l.listing) return;
    if (ahead) ahead->forget(*l.listing);
    l.listing->close();
    spare.push_back(std::move(l.listing));
}

void WalkCursor::readAhead() {
    if (!ahead) return;
    size_t top = levels.size();
    size_t lowest = top > kAheadLevels ? top - kAheadLevels : 0;
    // With 20 levels this visits 19 down to 4.
    for (size_t d = top; d-- > lowest;)
        if (levels[d].readsAhead && !readAheadFrom(levels[d])) return;
}

bool WalkCursor::readAheadFrom(Level& l) {
    DirListing& listing = *l.listing;
    int n = listing.count();
    // Entries the walk has passed are skipped: with aheadNext 3 and place 7 it resumes at 7.
    for (l.aheadNext = std::max(l.aheadNext, l.place); l.aheadNext < n; ++l.aheadNext) {
        int i = l.aheadNext;
        if (isDotName(listing.name(i), listing.nameLength(i))) continue;
        if (!listing.isDirectory(i)) continue;
        // Once per level: with sub-directories at 2, 5 and 6, entry 2 is skipped, 5 and 6 are
        // prefetched.
        if (!l.nextTaken) {
            // The first the walk has yet to enter: the walk enters it next.
            l.nextTaken = true;
            continue;
        }
        // aheadNext still points at this entry, so the next call retries it.
        if (!ahead->hasRoom()) return false;
        ahead->prefetch(listing, i);
    }
    return true;
}

}  // namespace host
