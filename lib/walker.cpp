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
//       still going, a directory, not "." or "..", above the depth limit ->
//         path = path + name, continue = walk(child), path restored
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
// Depth: the start directory is level 0, and `depth` levels are walked: 1
// lists the start directory only, 2 adds one level, 0 or less walks the whole
// tree. The cursor enters no level below depth - 1.
//
// Who owns what: the walk goes on a host::WalkCursor (sys/walk/cursor.h), which
// owns the levels of the current descent, one host listing each, opened, read
// and closed per directory and reused for the next one, so a walk allocates no
// listing buffers per directory; it reads ahead and keeps the walk's place in
// each listing. A sub-directory is opened relative to its parent's listing,
// which stays open while the child is walked. The walker keeps per level only
// what is its own (Level: the statuses handed down, the path). The entry handed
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

// What the walker keeps of one directory of the current descent, besides the
// cursor's level.
struct DirWalker::Level {
    DirWalkerStatus self;      // this directory's status, as its "." answers
    DirWalkerStatus parent;    // its parent's, as its ".." answers
    DirWalkerStatus child;     // the status of the entry being visited, handed to its directory
    int parentPathLength = 0;  // the walker's path in the parent is this much of it
};

// The files a client tests ahead (testFilesAhead): those the pattern matches.
struct DirWalker::MatchedFiles final : host::EntryWork {
    MatchedFiles(const NameMatcher& matcher, host::EntryWork& work) : matcher(matcher), work(work) {}
    bool wants(const char* name) const override { return matcher.match(name) && work.wants(name); }
    int test(int dirFd, const char* name, int worker) override { return work.test(dirFd, name, worker); }
    const NameMatcher& matcher;
    host::EntryWork& work;
};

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
    int workers = aheadWorkers;
    if (workers < 0) {
        int threads = host::ReadAhead::threadsFromEnvironment();
        workers = threads > 1 ? threads : 0;
    }
    // Depth 1 is the start directory (level 0) alone; 0 or less, every level.
    cursor = std::make_unique<host::WalkCursor>(readAheadAllowed ? workers : 0, statusAhead != 0,
                                                depth > 0 ? depth - 1 : -1);
    if (filesAhead) {
        if (!matchedFiles) matchedFiles = std::make_unique<MatchedFiles>(matcher, *filesAhead);
        cursor->testEntries(matchedFiles.get());
    }
    return true;
}

int DirWalker::run(const char* spec, int depth) {
    if (!startRun(spec, depth)) return 0;
    // The descent is the cursor's stack of levels, not one of calls, so no
    // depth of tree is too deep for it; the walker's path grows and shrinks
    // with it.
    host::WalkCursor& walk = *cursor;
    std::vector<Level> levels(1);
    enterLevel(-1);
    int going = 1;
    while (!walk.empty()) {
        host::DirListing& listing = *walk.listing(walk.depth());
        if (!walk.listed(walk.depth()) || !going || walk.place() >= listing.count()) {
            leaveLevel(levels);
            continue;
        }
        int i = walk.take();
        const char* name = listing.name(i);
        bool dot = name[0] == '.' && name[1] == '\0';
        bool dotDot = name[0] == '.' && name[1] == '.' && name[2] == '\0';
        levels.back().child = DirWalkerStatus();
        if (matcher.match(name)) going = visitListed(levels, listing, i, dot, dotDot);
        if (going && !dot && !dotDot && listing.isDirectory(i) && walk.descends()) descend(levels, i, name);
    }
    cursor.reset();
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
    child.parentPathLength = dirPath.length();
    dirPath = joinName(dirPath, name, int(std::strlen(name)));
    levels.push_back(child);
    enterLevel(i);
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

void DirWalker::enterLevel(int index) {
    enterDirectory(dirPath);
    APIRET rc = index < 0 ? cursor->enterStart([this](host::DirListing& l) { return APIRET(openStart(l)); })
                          : cursor->descend(index, dirPath.text());
    if (rc != NO_ERROR) {
        int err = errno ? errno : host::errnoFor(rc);
        listingFailed(dirPath, rc, err);
        return;
    }
    cursor->readAhead();
}

void DirWalker::leaveLevel(std::vector<Level>& levels) {
    host::WalkCursor::Left left = cursor->leave();
    // The parent's listing is still open: removeLeftDirectory() works relative to it.
    leavingParent = cursor->empty() ? nullptr : cursor->listing(cursor->depth());
    leavingIndex = left.index;
    leavingListed = left.listed;
    leavingDev = left.dev;
    leavingIno = left.ino;
    leaveDirectory(dirPath);
    leavingParent = nullptr;
    leavingIndex = -1;
    leavingListed = false;
    int parentLength = levels.back().parentPathLength;
    levels.pop_back();
    if (!levels.empty()) {
        dirPath = dirPath(1, parentLength);
        cursor->readAhead();
    }
}
