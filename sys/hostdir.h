// The listing engine under DosFindFirst, open to the library's tree walk: one
// directory's entries in OS/2 listing order, with each entry's status fetched only
// when first asked for (one fstatat on the directory's descriptor) and then kept.
// Built in walk/: the listing in listing.cpp, where it is in node.h, its
// descriptor and the re-open in reopen.h, the read-ahead in readahead.cpp (its
// jobs in aheadjob.h) on the workers of executor.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os2.h"

namespace host {

// What a level-1 record says of an entry, besides its name.
struct EntryStatus {
    FILESIZE size = 0;       // bytes (a link: the link's own size)
    USHORT fdate = 0;        // last write, packed FDATE (local time, 1980..2107 clamped)
    USHORT ftime = 0;        // last write, packed FTIME
    ULONG attributes = 0;    // FILE_* bits as the host mapping gives them
    FILESIZE allocated = 0;  // bytes of storage the entry takes on the host
};

// One directory's listing. Reusable: open() again after close() keeps the buffers,
// so a walker can hold one per depth and allocate nothing per directory.
class DirListing {
public:
    DirListing();
    ~DirListing();
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;

    // Lists the directory named by an OS/2 path (drive letter optional, either
    // separator, case ignored as on OS/2; a link named by the path itself is
    // entered, as changing into it would). When `parent` is the open listing of the
    // directory that holds it and `name` its entry name, the directory is opened
    // relative to the parent's descriptor and a link is never entered; `os2Dir`,
    // the child's OS/2 path, is used only when the parent is not open or `name` is
    // "." or "..". A name holding "/" or "\" gives ERROR_INVALID_NAME. NO_ERROR
    // or an OS/2 error code (errno holds the host error); the listing is then closed.
    APIRET open(const char* os2Dir);
    APIRET openChild(DirListing& parent, const char* name, const char* os2Dir);
    // Lists the directory of the open descriptor `dirFd` (O_PATH will do), named
    // `hostDir` for hostDirectory(); `root`: a drive's root, which lists no "."
    // and "..". The listing reaches the directory again from `dirFd`, never by a
    // path, so `dirFd` stays open (the caller's) while the listing is open and
    // while anything read ahead below it is held. NO_ERROR or an OS/2 error code.
    APIRET openAt(int dirFd, bool root, const char* hostDir);
    // A listing of the one entry `name` of the directory of `dirFd`, which must
    // exist with exactly those bytes, made without reading the directory (which
    // may be searchable but not readable): no "." and "..". `dirFd` stays open as
    // for openAt(). NO_ERROR or an OS/2 error code (ERROR_FILE_NOT_FOUND when
    // there is no such entry).
    APIRET openEntryOf(int dirFd, const char* name, const char* hostDir);
    // The device and inode the listed directory had when it was opened; false
    // when closed.
    bool identity(uint64_t& dev, uint64_t& ino) const;
    // Releases the directory; the buffers stay for the next open.
    void close();
    bool isOpen() const;

    // Entries, "." and ".." first except in a drive root, then sorted by name
    // (ASCII letters folded to lower case, then plain bytes). Names holding a
    // backslash are left out. count() is 0 and name() "" outside the listing.
    int count() const;
    const char* name(int i) const;
    // Bytes in name(i) before its terminating zero (0 outside the listing).
    size_t nameLength(int i) const;
    // From the directory entry's type where the file system gives it (no status call);
    // a link is never a directory.
    bool isDirectory(int i);
    // true when entry i is a regular file (not a directory, link, pipe, device or
    // socket), from the directory entry's type where the file system gives it.
    bool isRegular(int i);
    // Size, packed date and time and attributes, fetched on first call. An entry
    // that vanished since the listing answers size 0, date and time 0 and the
    // attributes its name and directory entry give.
    const EntryStatus& status(int i);

    // The answer of the test of entry i made ahead (ReadAhead::testEntries), or
    // -1 when there is none.
    int answer(int i) const;

    // The host path of the listed directory ("" when closed), built on first call.
    const char* hostDirectory() const;
    // Opens entry i for reading (relative to the directory, a link not followed,
    // never blocking on a pipe): a descriptor the caller closes, or -1 with errno set.
    int openFile(int i);

    // The host path of entry i (of the directory itself for an i outside the listing).
    std::string hostPath(int i) const;

    // Deletes entry i as DosDelete does (a directory is refused, a link goes as the
    // link, a read-only file is refused unless `evenReadOnly`, and then deleted
    // without its mode being changed), relative to the listed directory: a folder
    // above it that is renamed or swapped for a link meanwhile cannot lead the
    // deletion elsewhere. NO_ERROR or an OS/2 error code with errno set.
    APIRET deleteEntry(int i, bool evenReadOnly = false);
    // Removes directory entry i as DosDeleteDir does (refuses a non-empty directory,
    // a link or file, a drive's root and any drive's current directory), relative to
    // the listed directory like deleteEntry. NO_ERROR or an OS/2 error code, errno set.
    APIRET removeDirectoryEntry(int i);
    // The same, only while the entry is still the directory with this device and
    // inode (the one that was listed): otherwise it is left as it is,
    // ERROR_PATH_NOT_FOUND with errno ENOENT.
    APIRET removeDirectoryEntry(int i, uint64_t dev, uint64_t ino);
    // Writes entry i's attribute bits back as DosSetPathInfo does (only read-only
    // counts), relative to the listed directory. NO_ERROR or an OS/2 error code.
    APIRET setEntryAttributes(int i, ULONG attributes);

    // Status calls made by all listings of the process so far, so that a test can
    // tell that a walk asking only for names and types made none.
    static uint64_t statusCalls();

private:
    APIRET removeListedDirectory(int i, const uint64_t* listed);
    friend class ReadAhead;
    struct Impl;
    Impl* impl;
};

// Opens file `name` of the directory open as `dirFd` for reading as
// DirListing::openFile does (a link not followed, never blocking on a pipe),
// making room when descriptors run out as the walk's listings do: a
// descriptor the caller closes, or -1 with errno set. For the walk's thread.
int openForReading(int dirFd, const char* name);

// A test of files that changes nothing, run ahead of the walk by the worker
// that read their directory (ReadAhead::testEntries), each answer kept with the
// listing for the walk (DirListing::answer). Both run on any worker, at once.
class EntryWork {
public:
    // Whether to test entry `name` (a regular file by its directory entry).
    virtual bool wants(const char* name) const = 0;
    // Tests file `name` of the directory open as `dirFd` on worker `worker`
    // (host::Executor): an answer from 0 up, or -1 when it could not be made
    // there (the walk then makes the test itself).
    virtual int test(int dirFd, const char* name, int worker) = 0;

protected:
    ~EntryWork() = default;
};

// Reads directories ahead of a walk on the walk's worker threads, so that a
// walk that takes its listings one after the other finds them read (and sorted,
// and with every entry's status fetched when asked for) by the time it gets to
// them. The walk itself, and everything it does with what it finds, stays on
// the calling thread, in its own order: the answers are those of a walk that
// lists each directory when it gets to it, on a tree nobody changes meanwhile.
// A directory read ahead has its sub-directories read ahead in turn, nearest
// first in the walk's order, so the pool keeps a bounded distance ahead of the
// walk on its own. A worker opens a directory relative to the descriptor of the
// listing that named it, never through a link, after that listing was read, so a
// listing read ahead is never older than the entry that led to it; when it is
// taken, the entry's name must still lead to the directory read, or it is listed
// anew. All operations are for the calling thread only; the workers never touch
// the listings it holds. Every listing a ReadAhead was used with is forgotten
// (forget()) before it is closed or reopened and before the ReadAhead goes.
class ReadAhead {
public:
    // `threads` workers (0: none, and every listing is read when it is taken,
    // exactly as without read-ahead); at most `window` listings read ahead and
    // not yet taken at a time, fewer when the helpers' share of descriptors
    // (walk/budget.h) is small, and none without one; `withStatus`: fetch
    // every entry's status too.
    ReadAhead(int threads, int window, bool withStatus);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Reads nothing ahead below `deepest` levels under the start directory (the
    // start is level 0): the walk does not enter deeper ones.
    void limitDepth(int deepest);
    // Before the first prefetch: the worker that reads a directory also tests
    // its regular files that `work` wants (up to kTestedAhead of them), and
    // the listing keeps the answers. Null: none.
    void testEntries(EntryWork* work);
    static constexpr int kTestedAhead = 1024;
    // Starts reading the directory of entry `index` of the open listing `parent`
    // ahead. false when the window is full, there are no workers, or the entry
    // cannot be opened now (it is then opened when taken, and fails there).
    bool prefetch(DirListing& parent, int index);
    // true when prefetch() may start another listing.
    bool hasRoom() const;
    // As child.openChild(parent, parent.name(index), os2Dir), taking the listing
    // read ahead for that entry when there is one.
    APIRET openChild(DirListing& child, DirListing& parent, int index, const char* os2Dir);
    // Drops what was read ahead for entries of `parent` and not taken (before it
    // is closed or reopened).
    void forget(DirListing& parent);

    // The worker threads of a walk, all its work together (walk/threads.h).
    static int threadsFromEnvironment();

private:
    struct Pool;
    Pool* pool;
};

}  // namespace host
