// Module dir: paths and wildcard patterns (dir.cpp), directory entries and
// listings (direntry.cpp) and the tree walk (walker.cpp).
//
// Paths inside the library are absolute and canonical: drive letter, ":",
// separator, path ('C:\' for a root, 'C:\OS2\DLL' below it). The separator is
// "/" when the PATHSEP environment variable is exactly "/", else a backslash (any
// other value counts as unset); it is read anew on every use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clocktime.h"
#include "cstring.h"
#include "date.h"
#include "regexp.h"

class Directory;
namespace host {
class DirListing;
class OpenedDir;
class ReadAhead;
class WalkCursor;
class EntryWork;
}  // namespace host

// ---------------------------------------------------------------------------
// Paths and wildcard patterns

// The separator text, one character: "/" when PATHSEP is "/", else "\" (unset,
// empty or any other value). Never null.
const char* pathSep();
// The letter of the current default drive ('C' when nothing else contains the
// working directory). Never fails.
char currentDrive();
// The canonical current directory of `drive` (a letter in either case; 0 = the
// current drive): letter + ":" + separator + path. "" for a drive that has no
// current directory (not mapped, not ready). Holds host paths of any length.
String currentDir(char drive);
// Copy of `path` with every "\" and "/" replaced by the separator character.
String normalizeSeparators(const String& path);
// `dir` and `name` joined by exactly one separator, normalised: 'C:\' + 'foo' is
// 'C:\foo', 'C:\WORK' + '\foo' is 'C:\WORK\foo', 'C:\WORK' + "" is 'C:\WORK\'.
String joinPath(const String& dir, const String& name);
// `dir` and the `length` bytes of a listed name (which holds no separator)
// joined by one separator, none when `dir` ends in either slash; nothing else
// changes. joinPath lays its result out by this.
String joinName(const String& dir, const char* name, int length);
// Sets the current directory of the path's drive (the current drive when it has
// none) to `path`; a trailing separator is dropped except for a root. 1 on
// success, 0 when it is no directory or the drive does not exist.
int changeDir(const String& path);
// 1 if `path` names an existing directory, whose canonical form is then stored in
// `canonical`; else 0 and `canonical` is untouched. The drive's current directory
// is the same afterwards (also when it is unknown: the working directory lies on
// no drive, and only absolute paths name anything).
int dirExists(const String& path, String& canonical);
// 1 when `spec` (a path/filespec as typed) is taken from the current directory of
// the current drive and that drive has none, because the working directory lies
// on no drive: such a spec names nothing. 0 for an absolute spec, one of another
// drive, or when the current directory is known.
int relativeToUnknownDir(const String& spec);
// Canonical form of a directory path; the drive's current directory when `path` is
// no existing directory; "" when it is none and the drive has no current
// directory (an existing directory of a drive whose current directory is unknown
// is still found). The drive's current directory is the same afterwards.
String fullPath(const String& path);
// The anchored, case-insensitive expression for a file-name pattern: "*" any run
// of name characters (anything but "\" and "/", so a colon too: host names such
// as 'libc6:amd64.list' hold one), "?" any one character, "[...]" sets, ']+N'
// one to N of the set, ']+N-M' M to N of it. A pattern that gives an invalid
// expression matches nothing.
RegExp wildcardToRegex(const String& pattern);
// The expression text wildcardToRegex compiles: '*.c' gives '^[^\/]*\.c$'.
String wildcardExpression(const String& pattern);

// How the tools show paths. With OS2UTILS_HOSTPATHS=1 (exactly "1") they write
// host paths, for Linux tools to read; unset or any other value, the OS/2
// forms. Read anew on every call. hostPathsShown() answers 1 or 0.
int hostPathsShown();
// The path as a tool writes it, in results and in messages: `path` itself, or
// with OS2UTILS_HOSTPATHS=1 the host path an OS/2 path names ('C:\usr\a.h'
// gives '/usr/a.h', and with DRIVES="D=/mnt/d" 'D:\x' gives '/mnt/d/x'; a
// root 'C:\' gives '/'). Mapped by the text alone, as a canonical path holds
// no "." or ".."; a path of an unmapped drive, or without a drive, stays as
// it is. Control bytes are not touched (shownName in output.h does that).
std::string shownPath(std::string_view path);
// The same appended to `out`, with the setting given (`host` as hostPathsShown()).
void appendShownPath(std::string& out, std::string_view path, int host);
// For an option word that is a host path ('/usr/include', or a wildcard below an
// existing directory) rather than an option: one line, without a line end, that
// says how to write it as an OS/2 path, and that SWITCHCHAR=- would let it stand
// when the current drive is the host root. Empty for any other word.
std::string pathWordNote(const char* word);

// A compiled file-name pattern that answers exactly as wildcardToRegex(pattern)
// does. Patterns made of "*" and plain characters only ('*.c', '*.*', 'README')
// are matched directly, without running the expression.
class NameMatcher {
public:
    // Matches nothing.
    NameMatcher() = default;
    explicit NameMatcher(const String& pattern);
    // 1 when the name matches, else 0.
    int match(const char* name) const;

private:
    RegExp expression;
    String folded;           // the pattern with a-z upper-cased, when matched directly
    std::vector<int> parts;  // its runs between stars: start and length in `folded`
    int direct = 0;          // 1: match by the runs, without the expression
    int starred = 0;         // 1 when the pattern holds a "*"
};

// ---------------------------------------------------------------------------
// Directory entries and listings

// A listed directory entry. Sizes are 64-bit. An entry that comes from a listing
// (the walk, Directory::read) fetches its size, date, time and attributes from
// that listing only when one of them is first asked for, and then keeps them;
// its name and whether it is a directory are known without that.
class DirEntry {
public:
    // Empty entry: empty name, all fields 0, no owner.
    DirEntry();
    // Entry as listed, with its status given.
    DirEntry(Directory* owner, const String& name, unsigned short date, unsigned short time, long long size,
             unsigned long attributes);
    // Entry `index` of an open listing; its status is read from the listing on first
    // use, and everything it does on disk goes through the listing, so the listing
    // must stay open as long as the entry is used.
    DirEntry(Directory* owner, host::DirListing* listing, int index);
    // A copy has its own copies of the date and time and no longer depends on the
    // source's listing (the status is fetched first if it was not yet); it reaches
    // its file by fullName().
    DirEntry(const DirEntry& other);
    DirEntry& operator=(const DirEntry& other);
    // A move takes the source's state over as it is, its listing included.
    DirEntry(DirEntry&& other) noexcept;
    DirEntry& operator=(DirEntry&& other) noexcept;
    virtual ~DirEntry();

    // The entry's name as listed (no directory part).
    const String& name() const { return entryName; }
    // Size in bytes (64-bit; a directory's or link's own size as the listing gives it).
    long long size() const;
    // OS/2 attribute bits (0x01 read-only, 0x02 hidden, 0x04 system, 0x10 directory).
    unsigned long attributes() const;
    // 1 when the entry is a directory (bit 0x10), else 0. Needs no status.
    int isDirectory() const;
    // 1 when attribute bit 0x01 is set, else 0.
    int isReadOnly() const;
    // The owner's current path and the name with one separator between them,
    // normalised ('C:\a.c', 'C:\WORK\a.c'); just the name when there is no owner.
    String fullName() const;
    // The last-write date, built on first call as Date(day, month, 1980 + years) from
    // the packed date and kept: later calls return the same object. A year the Date
    // class cannot hold (after 2058) gives the null date.
    Date& date() const;
    // The last-write time, built on first call as Time(hours, minutes, 2 x seconds
    // field) from the packed time and kept.
    Time& time() const;
    // The packed last-write date and time (OS/2 FDATE / FTIME layout).
    unsigned short packedDate() const;
    unsigned short packedTime() const;
    // 1 once the size, date, time and attributes are known (given or fetched), else 0.
    int hasStatus() const { return statusKnown ? 1 : 0; }

    // The host path of the directory the entry was listed in, and of the entry
    // itself (for a command to run on it); false when it has none (a drive that
    // is not mapped).
    bool hostDirectory(std::string& out) const;
    bool hostPath(std::string& out) const;

    // Deletes the file the entry names as DosDelete does (a directory is refused, a
    // link goes as the link, a read-only file is refused unless `evenReadOnly`, and
    // is then deleted as it is, its mode unchanged). An entry from a listing is
    // deleted relative to the listed directory, so that a folder above it renamed or
    // swapped for a link since the listing cannot lead the deletion elsewhere; other
    // entries by fullName(), as DosDelete does (a read-only file refused). NO_ERROR
    // (0) or an OS/2 error code, errno holding the host error.
    unsigned long deleteFile(int evenReadOnly = 0) const;
    // Writes the attribute bits back as DosSetPathInfo does (only read-only counts),
    // relative to the listed directory as deleteFile(). NO_ERROR or an error code.
    unsigned long writeAttributes(unsigned long attributes) const;
    // Opens the entry for reading, relative to the listed directory, never following a
    // link and never blocking on a pipe: a descriptor the caller closes, or -1 (errno set).
    int openForReading() const;
    // The open listing the entry came from and its index there, for a walk hook
    // that works relative to the listed directory itself; null for an entry that
    // depends on no listing.
    host::DirListing* sourceListing() const { return listing; }
    int sourceIndex() const { return listIndex; }

private:
    void fetchStatus() const;

    String entryName;
    mutable long long entrySize = 0;
    mutable unsigned short entryDate = 0;
    mutable unsigned short entryTime = 0;
    mutable unsigned long entryAttributes = 0;
    Directory* owner = nullptr;              // not owned
    mutable std::optional<Date> cachedDate;  // built on first date()
    mutable std::optional<Time> cachedTime;  // built on first time()
    host::DirListing* listing = nullptr;     // the listing it came from; not owned
    int listIndex = 0;
    int directoryFlag = 0;            // known from the listing without status
    mutable bool statusKnown = true;  // false until fetched from the listing
};

// A directory path and the entries of it that matched the patterns read so far.
// It owns its entries (and the listings they fetch their status from).
class Directory {
public:
    // The path is `path`, or currentDir(0) when `path` is null, replaced by its
    // fullPath; no entries.
    explicit Directory(const char* path);
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    virtual ~Directory();

    // Appends the entries whose names match the wildcard `pattern`, in listing order
    // ("." and ".." first; in a drive root, whose listing has neither, they are added
    // when the pattern matches them). Every entry of the directory is seen. Returns
    // the number of entries held (earlier reads included); an empty path or a
    // directory that cannot be listed adds nothing.
    int read(const char* pattern);
    // Number of entries held.
    int count() const { return int(entries.size()); }
    // Entry i, 0 <= i < count().
    DirEntry& entry(int i) { return entries[size_t(i)]; }
    // The path (during a walk: the directory being listed).
    String& path() { return dirPath; }

protected:
    String dirPath;

private:
    std::vector<DirEntry> entries;
    std::vector<std::unique_ptr<host::DirListing>> listings;
};

// A directory found by matching the components of `rest` (each followed by the
// separator, 's*\src\') as wildcard patterns below the existing directory `base`,
// the first match in listing order whose remaining components also resolve;
// `base` itself when `rest` holds no separator; "" when nothing matches.
String resolveWildDir(const String& base, const String& rest);
// Splits a path/filespec typed by a user into an absolute directory and a name
// pattern: 1 with both set ('*.c' in C:\WORK gives 'C:\WORK' and '*.c'; an existing
// directory gives itself and "*", but a link as the last component is an entry of
// its parent ('C:\m\l' gives 'C:\m' and 'l'; 'C:\m\l\' gives where it leads);
// wildcard directory components are resolved),
// else 0 (no such directory or drive, or a pattern of "." or ".."). `dir` and
// `pattern` keep what was worked out also when the answer is 0.
int splitSpec(const String& spec, String& dir, String& pattern);
// The same, also handing over the directory resolved, open, into `opened` on
// success, so that a walk starts from what was resolved rather than from its text.
int splitSpec(const String& spec, String& dir, String& pattern, host::OpenedDir& opened);

// The tree walk. Derive from it and override the hooks; run() walks depth first,
// pre-order, and calls visit() for every entry whose name matches the pattern.
class DirWalker : public Directory {
public:
    // As Directory(path); the tools pass null.
    explicit DirWalker(const char* path);
    virtual ~DirWalker();

    // Walks the tree selected by `spec` (splitSpec) to `depth` levels (1 = the start
    // directory only, 2 one level below it, 0 or below: the whole tree). 0 when the
    // spec is unusable (no hook is called) or a visit asked to stop, else 1. After
    // it, path() holds the start directory and pattern() the name pattern (what
    // splitSpec worked out, also when the filespec was unusable). The walk starts from
    // the directory the filespec resolved to, open, and reaches everything below it
    // from there. When the start directory cannot be listed and the pattern holds
    // no wildcard and names an entry of it exactly as written, that entry alone is
    // visited (a directory that may be searched but not read).
    int run(const char* spec, int depth);
    // The name pattern of the last run().
    const String& pattern() const { return walkPattern; }

    // Called for each matching entry; the entry and the walker's path are valid only
    // during the call. Return 0 to stop the whole walk. Default: 1.
    virtual int visit(DirEntry& entry);
    // Called with the walker's path before a directory is listed. Default: nothing.
    virtual void enterDirectory(String& path);
    // Called with the walker's path once a directory and everything below it are done,
    // also for a directory that could not be listed. The result is not used. Default: 1.
    virtual int leaveDirectory(String& path);
    // Called with the walker's path when the directory cannot be listed, between
    // enterDirectory and leaveDirectory: `rc` the OS/2 error code, `hostError` the
    // host's error number (for its text). The walk goes on without its entries,
    // whatever the thread count: a directory read ahead by a worker that failed is
    // listed anew when the walk gets to it, so the error is the walk's own.
    // Default: nothing.
    virtual void listingFailed(String& path, unsigned long rc, int hostError);

protected:
    // Only during leaveDirectory(): removes the directory being left as DosDeleteDir
    // does (a non-empty directory, a drive's root and any current directory are
    // refused), relative to the directory that holds it (the parent's listing, or
    // for the start directory the directory its resolution came through), so that a
    // folder above it swapped for a link meanwhile cannot lead the removal
    // elsewhere, and only while its entry is still the directory that was listed:
    // one that another has taken the place of is left (ERROR_PATH_NOT_FOUND, errno
    // ENOENT). NO_ERROR (0) or an OS/2 error code, errno holding the host error.
    unsigned long removeLeftDirectory();
    // Set before run(): whether the hooks ask for sizes, dates, times or
    // attributes of most entries (then the listings read ahead fetch them too),
    // and whether the walk may read directories ahead at all (a tool whose hooks
    // change the tree below the directory being walked says no). The defaults:
    // no status, read-ahead allowed. The thread count comes from OS2UTILS_THREADS.
    void readAheadStatus(int wanted) { statusAhead = wanted; }
    void allowReadAhead(int allowed) { readAheadAllowed = allowed; }
    // Set before run() by a tool that gives some of the threads of
    // OS2UTILS_THREADS other work: the workers that read ahead (0: none).
    // Default: every thread, and none when there is only one.
    void readAheadWorkers(int workers) { aheadWorkers = workers; }
    // Set before run(): a test of files that changes nothing, which the
    // workers reading a directory ahead make on its regular files that match
    // the pattern (host::EntryWork); the walk finds the answers in the
    // entries' listings (host::DirListing::answer). Null (the default): none.
    void testFilesAhead(host::EntryWork* work) { filesAhead = work; }

private:
    struct Level;
    struct MatchedFiles;
    // Resolves `spec` into the start directory and the pattern, sets the level
    // counter from `depth` and the read-ahead up; false when the filespec is unusable.
    bool startRun(const char* spec, int depth);
    // Visits entry `i` of the listing at the top of `levels` (a dot entry with
    // the status known already given from it); the continue flag.
    int visitListed(std::vector<Level>& levels, host::DirListing& listing, int i, bool dot, bool dotDot);
    // Descends into sub-directory `name`, entry `i` of the top listing.
    void descend(std::vector<Level>& levels, int i, const char* name);
    // Enters the directory at the top of `levels`, entry `index` of the
    // listing above (-1: the start directory): calls enterDirectory, has the
    // cursor list it and reads ahead.
    void enterLevel(int index);
    // Lists the start directory into `listing`.
    unsigned long openStart(host::DirListing& listing);
    // Leaves it: closes its listing, calls leaveDirectory, restores the path.
    void leaveLevel(std::vector<Level>& levels);

    host::DirListing* leavingParent = nullptr;          // during leaveDirectory: the parent's
    int leavingIndex = -1;                              // listing and the entry left, if any
    bool leavingListed = false;                         // and whether it was listed, as
    unsigned long long leavingDev = 0, leavingIno = 0;  // this device and inode

    std::unique_ptr<host::OpenedDir> startDir;  // during run(): the start, resolved
    String walkPattern;

    NameMatcher matcher;
    int statusAhead = 0;
    int readAheadAllowed = 1;
    int aheadWorkers = -1;  // -1: from OS2UTILS_THREADS
    host::EntryWork* filesAhead = nullptr;
    std::unique_ptr<MatchedFiles> matchedFiles;  // filesAhead, for the pattern's names
    std::unique_ptr<host::WalkCursor> cursor;    // during run(): the levels, their listings, the read-ahead
};
