// The tree walk.
//
// run(spec, depth) resolves the path/filespec once with splitSpec into the start
// directory, open (its text kept in the walker's path), and a name pattern,
// compiles the pattern with wildcardToRegex and walks from the directory
// resolved, depth first and pre-order:
//
//   walk(directory):
//     enterDirectory(path)               before the directory is listed
//     list the directory                 a failure calls listingFailed(path)
//                                        and skips the loop below
//     for each entry, in listing order, while the continue flag is set:
//       the name matches the pattern  -> continue = visit(entry)
//       still going, a directory, not "." or ".."  ->
//         --level; if level != 0: path = path + name, continue = walk(child),
//                                  path restored; ++level
//     close the listing
//     leaveDirectory(path)               always, also when listing failed
//     return the continue flag
//
// So a sub-directory is entered right after its own entry, whether or not its
// name matched, and leaveDirectory of a directory follows everything below it.
// A visit answering 0 stops every level: no further entry is visited anywhere,
// but each directory already entered is still left. The dot entries are visited
// when they match and never entered; a drive root lists neither.
//
// Depth: the level counter starts at `depth` and is decremented before each
// descent and restored after it; the walk descends only while the decremented
// counter is not 0. So 1 lists the start directory only, 2 adds one level, and 0
// or less never reaches 0 on the way down: the whole tree.
//
// Who owns what: the walker owns one host listing per depth of the current
// descent (levelListings[d] for depth d), opened, read and closed per directory
// and reused for the next directory at that depth, so a walk allocates no
// listing buffers per directory. A sub-directory is opened relative to its
// parent's listing, which stays open while the child is walked. The entry handed
// to visit() lives on the stack of that one call and points into the current
// listing: its name is copied, its status is fetched from the listing only if
// the hook asks for a size, date, time or attributes. The walk itself asks the
// listing only for names and whether each entry is a directory, and matches the
// listing's own name text with a NameMatcher (patterns of "*" and plain
// characters directly, others through the expression), so a name that does not
// match costs no allocation here. The walker's path is the directory being
// listed; hooks must not keep the entry or change the path.
//
// Status kept per level: "." is the directory itself and ".." its parent. When a
// hook has fetched the status of a directory's entry in its parent, or of a "."
// entry, that status is handed down (Level), and the "." and ".." entries of the
// levels below answer it instead of asking the host again, as the listing itself
// keeps a status once fetched.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "dir.h"
#include "host.h"
#include "hostdir.h"
#include "walk/cursor.h"
#include "os2.h"
#include "resolve.h"

DirWalker::DirWalker(const char* path) : Directory(path) {}

DirWalker::~DirWalker() = default;

int DirWalker::visit(DirEntry&) { return 1; }

void DirWalker::enterDirectory(String&) {}

int DirWalker::leaveDirectory(String&) { return 1; }

void DirWalker::listingFailed(String&, unsigned long, int) {}

unsigned long DirWalker::removeLeftDirectory() {
    if (leavingParent) {
        if (leavingListed) return leavingParent->removeDirectoryEntry(leavingIndex, leavingDev, leavingIno);
        return leavingParent->removeDirectoryEntry(leavingIndex);
    }
    if (startDir) return host::removeOpenedDir(*startDir);
    errno = ENOENT;
    return ERROR_PATH_NOT_FOUND;
}

namespace {

// A directory's own status once some entry has fetched it.
struct DirWalkerStatus {
    bool known = false;
    long long size = 0;
    unsigned short date = 0, time = 0;
    unsigned long attributes = 0;
    void takeFrom(const DirEntry& e) {
        if (known || !e.hasStatus()) return;
        known = true;
        size = e.size();
        date = e.packedDate();
        time = e.packedTime();
        attributes = e.attributes();
    }
};

}  // namespace

// One directory of the current descent.
struct DirWalker::Level {
    DirWalkerStatus self;      // this directory's status, as its "." answers
    DirWalkerStatus parent;    // its parent's, as its ".." answers
    DirWalkerStatus child;     // the status of the entry being visited, handed to its directory
    int next = 0;              // the next entry of the listing to look at
    int indexInParent = -1;    // its entry in the parent's listing (-1: the start directory)
    int parentPathLength = 0;  // the walker's path in the parent is this much of it
    bool listed = false;
    uint64_t dev = 0, ino = 0;  // the directory listed
};

namespace {

// Listings read ahead and not yet taken, at most: each holds a descriptor and its
// entries (a few hundred kilobytes for all of them on a typical tree).
constexpr int kReadAheadWindow = 1024;

}  // namespace

bool DirWalker::startRun(const char* spec, int depth) {
    String pattern;
    startDir = std::make_unique<host::OpenedDir>();
    int usable = splitSpec(String(spec), dirPath, pattern, *startDir);
    walkPattern = pattern;
    if (!usable) {
        startDir.reset();
        return false;
    }
    matcher = NameMatcher(pattern);
    // Every depth of 0 or less means the same; -1 keeps the counter far from
    // the ends of int however deep the tree.
    level = depth > 0 ? depth : -1;
    startLevel = level;
    int workers = aheadWorkers;
    if (workers < 0) {
        int threads = host::ReadAhead::threadsFromEnvironment();
        workers = threads > 1 ? threads : 0;
    }
    if (workers > 0 && readAheadAllowed) {
        readAhead = std::make_unique<host::ReadAhead>(workers, kReadAheadWindow, statusAhead != 0);
        // A directory at depth d is entered while startLevel - d is not 0.
        if (startLevel > 0) readAhead->limitDepth(startLevel - 1);
        aheadCursor = std::make_unique<host::AheadCursor>(*readAhead);
    }
    return true;
}

int DirWalker::run(const char* spec, int depth) {
    if (!startRun(spec, depth)) return 0;
    // The descent is a stack of levels, not of calls, so no depth of tree is too
    // deep for it; the walker's path grows and shrinks with it.
    std::vector<Level> levels(1);
    enterLevel(levels, nullptr);
    int going = 1;
    while (!levels.empty()) {
        size_t depthNow = levels.size() - 1;
        Level& here = levels.back();
        host::DirListing& listing = *levelListings[depthNow];
        if (!here.listed || !going || here.next >= listing.count()) {
            leaveLevel(levels);
            if (!levels.empty()) ++level;
            continue;
        }
        int i = here.next++;
        const char* name = listing.name(i);
        bool dot = name[0] == '.' && name[1] == '\0';
        bool dotDot = name[0] == '.' && name[1] == '.' && name[2] == '\0';
        here.child = DirWalkerStatus();
        if (matcher.match(name)) going = visitListed(levels, listing, i, dot, dotDot);
        if (going && !dot && !dotDot && listing.isDirectory(i)) {
            if (--level != 0) {
                descend(levels, i, name);
                continue;
            }
            ++level;
        }
    }
    aheadCursor.reset();
    readAhead.reset();
    startDir.reset();
    return going;
}

int DirWalker::visitListed(std::vector<Level>& levels, host::DirListing& listing, int i, bool dot, bool dotDot) {
    Level& here = levels.back();
    const char* name = listing.name(i);
    // "." and ".." stand for this directory and its parent, whose status an
    // earlier entry may have fetched already: it is not asked again.
    const DirWalkerStatus* same = dot ? &here.self : dotDot ? &here.parent : nullptr;
    if (same && same->known) {
        DirEntry entry(this, String(name), same->date, same->time, same->size, same->attributes);
        return visit(entry);
    }
    DirEntry entry(this, &listing, i);
    int going = visit(entry);
    Level& now = levels.back();
    if (dot)
        now.self.takeFrom(entry);
    else if (dotDot)
        now.parent.takeFrom(entry);
    else
        now.child.takeFrom(entry);
    return going;
}

void DirWalker::descend(std::vector<Level>& levels, int i, const char* name) {
    Level child;
    child.self = levels.back().child;
    child.parent = levels.back().self;
    child.indexInParent = i;
    child.parentPathLength = dirPath.length();
    dirPath = joinName(dirPath, name, int(std::strlen(name)));
    levels.push_back(child);
    enterLevel(levels, name);
}

unsigned long DirWalker::openStart(host::DirListing& listing) {
    std::string hostDir = startDir->hostText();
    APIRET rc = listing.openAt(startDir->fd, startDir->root, hostDir.c_str());
    if (rc == NO_ERROR) return rc;
    // A directory that may be searched but not read: an entry named exactly, with
    // no wildcard, is still reached.
    const char* name = walkPattern.text();
    int listError = errno;
    if (!std::strpbrk(name, "*?[") && listing.openEntryOf(startDir->fd, name, hostDir.c_str()) == NO_ERROR)
        return NO_ERROR;
    errno = listError;  // the listing's failure is the one to report
    return rc;
}

void DirWalker::enterLevel(std::vector<Level>& levels, const char* name) {
    size_t depth = levels.size() - 1;
    enterDirectory(dirPath);
    if (levelListings.size() <= depth) levelListings.push_back(std::make_unique<host::DirListing>());
    host::DirListing& listing = *levelListings[depth];
    APIRET rc;
    errno = 0;
    if (!name)
        rc = openStart(listing);
    else if (readAhead)
        rc = readAhead->openChild(listing, *levelListings[depth - 1], levels.back().indexInParent, dirPath.text());
    else
        rc = listing.openChild(*levelListings[depth - 1], name, dirPath.text());
    levels.back().listed = rc == NO_ERROR;
    // A directory at depth d has a level counter of startLevel - d; its
    // sub-directories are entered while the counter, decremented, is not 0.
    if (aheadCursor)
        aheadCursor->enter(depth, rc == NO_ERROR ? &listing : nullptr, startLevel - int(depth) - 1 != 0);
    if (rc != NO_ERROR) {
        int err = errno ? errno : host::errnoFor(rc);
        listingFailed(dirPath, rc, err);
        return;
    }
    listing.identity(levels.back().dev, levels.back().ino);
    host::pausePoint("listed");
    if (readAhead) readAheadFrom(levels);
}

void DirWalker::readAheadFrom(std::vector<Level>& levels) {
    aheadCursor->readAhead([&](size_t d) { return levels[d].next; });
}

void DirWalker::leaveLevel(std::vector<Level>& levels) {
    size_t depth = levels.size() - 1;
    if (aheadCursor) aheadCursor->leave(depth);
    if (readAhead) readAhead->forget(*levelListings[depth]);
    levelListings[depth]->close();
    // The parent's listing is still open: removeLeftDirectory() works relative to it.
    leavingParent = depth > 0 ? levelListings[depth - 1].get() : nullptr;
    leavingIndex = levels.back().indexInParent;
    leavingListed = levels.back().listed;
    leavingDev = levels.back().dev;
    leavingIno = levels.back().ino;
    leaveDirectory(dirPath);
    leavingParent = nullptr;
    leavingIndex = -1;
    leavingListed = false;
    int parentLength = levels.back().parentPathLength;
    levels.pop_back();
    if (!levels.empty()) {
        dirPath = dirPath(1, parentLength);
        if (readAhead) readAheadFrom(levels);
    }
}
