// Shared inside the host layer only (on its private include path): the drive
// table and path resolution, the error mapping and the listing order. Not for
// callers outside sys/.
#pragma once

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "hostdir.h"
#include "os2.h"

namespace sysint {

// Raises the soft descriptor limit to the hard limit, once per process: true
// when this call raised it (walk/budget.cpp).
bool raiseDescriptorLimit();

// An OS/2 path mapped onto the host.
struct Resolved {
    char letter = 0;   // the drive, 'A'..'Z'
    std::string root;  // the drive's host directory without trailing "/" ("" for "/")
    std::string rel;   // below the root: "" or "/a/b" (host separators)
    // The full host path: root + rel, or "/" when both are empty.
    std::string host() const { return root.empty() && rel.empty() ? std::string("/") : root + rel; }
    bool isRoot() const { return rel.empty(); }
};

// How far resolve() goes after the lexical step ("." and ".." inside the drive).
enum class Resolve {
    Lexical,  // no system call on the path itself
    Folded,   // components that do not exist as typed are looked up ignoring case
};

// Maps an OS/2 path (drive optional, "\" or "/" separators, relative to the
// drive's current directory unless it starts with a separator). NO_ERROR, or
// ERROR_INVALID_DRIVE (unmapped letter; errno ENODEV) or ERROR_NOT_READY (the
// drive's directory is missing; errno from the host).
APIRET resolve(const char* os2Path, Resolved& out, Resolve mode);

// Where the resolution of an OS/2 path starts: its drive, a descriptor of the
// drive's root (the caller's to close), and for a relative path the directory
// it is taken from, below the root ("" or "/a/b"): the working directory for the
// current drive (`fromWorkingDir`: the caller opens "." for it, the text is its
// name for the reader), else the drive's own current directory. `rest` points
// past the drive part. NO_ERROR or the codes of resolve().
struct PathStart {
    char letter = 0;
    std::string root;
    int rootFd = -1;
    std::string baseRel;
    bool fromWorkingDir = false;
    const char* rest = nullptr;
};
APIRET pathStart(const char* os2Path, PathStart& out);

// Looks the components of `r.rel` up ignoring case where they do not exist with
// the exact bytes, rewriting them to the case stored on disk. Stops at the first
// component that matches nothing (the rest stays as typed).
void foldCase(Resolved& r);

// Why the directory with this device and inode may not be removed: 0 none, 1 it
// is a drive's root, 2 it is the working directory or a drive's current directory.
int removalBlocker(dev_t dev, ino_t ino);
// Whether a directory with this status may be removed: NO_ERROR, or the refusal
// with errno set: ERROR_PATH_NOT_FOUND (ENOTDIR) for no directory,
// ERROR_ACCESS_DENIED (EBUSY) for a drive's root, ERROR_CURRENT_DIRECTORY (EBUSY)
// for the working directory or a drive's current directory.
APIRET removalRefusal(const struct stat& st);

// Whether the file with this status may be deleted: NO_ERROR, or the refusal with
// errno set: ERROR_ACCESS_DENIED for a directory (EISDIR) and, unless
// `evenReadOnly`, for a read-only file (EACCES; a link is never read-only).
// Deleting needs no change of mode: a read-only file goes as it is.
APIRET deletionRefusal(const struct stat& st, bool evenReadOnly);
// The mode that writing the attribute bits `attributes` back gives the entry with
// this status (only read-only counts: without it the owner may write, with it
// nobody may): NO_ERROR, or ERROR_ACCESS_DENIED (EOPNOTSUPP) for making a link
// read-only, which has no permissions of its own.
APIRET attributeMode(const struct stat& st, ULONG attributes, mode_t& mode);

// Reads every record of the open directory `fd` and hands each name to `each`
// with its length and DT_* type, leaving out "." and ".." and every name holding
// a backslash. NO_ERROR or the read's error.
APIRET readDirectory(int fd, const std::function<void(const char*, size_t, unsigned char)>& each);

// Maps a host errno onto an OS/2 error code. `notFound` is the code for ENOENT.
APIRET fromErrno(int err, APIRET notFound = ERROR_FILE_NOT_FOUND);

// Listing order: ASCII letters folded to lower case, then plain bytes.
int compareNames(const char* a, size_t alen, const char* b, size_t blen);

// Eight bytes with the ASCII capitals among them made small, all at once.
inline uint64_t foldWord(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    uint64_t low7 = x & (0x7f * ones);
    uint64_t atLeastA = low7 + (0x80 - 'A') * ones;    // high bit: byte >= 'A'
    uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * ones;  // high bit: byte > 'Z'
    uint64_t capital = atLeastA & ~aboveZ & ~x & (0x80 * ones);
    return x | (capital >> 2);  // 0x80 >> 2 = 0x20
}
// A word read from memory as an integer whose order is the order of its bytes.
inline uint64_t byteOrder(uint64_t x) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(x);
    return x;
}
// The first eight bytes of a name (fewer: zeros after them), folded, as a number
// whose order is the listing order of those bytes: two names whose keys differ
// compare as their keys do.
inline uint64_t sortKey(const char* name, size_t len) {
    uint64_t w = 0;
    std::memcpy(&w, name, len < 8 ? len : 8);
    return byteOrder(foldWord(w));
}
// The listing order of two names known to be equal, folded, in their first
// `from` bytes: eight bytes at a time, the last (short) step reading the eight
// bytes that end the shorter name again, which is sound as everything before is
// equal folded.
inline int compareNamesFrom(const char* a, size_t alen, const char* b, size_t blen, size_t from) {
    size_t n = alen < blen ? alen : blen;
    size_t i = from;
    if (i < n) {
        if (n < 8) {
            for (; i < n; ++i) {
                uint64_t fx = foldWord(static_cast<unsigned char>(a[i]));
                uint64_t fy = foldWord(static_cast<unsigned char>(b[i]));
                if (fx != fy) return fx < fy ? -1 : 1;
            }
        } else {
            for (;;) {
                if (i + 8 > n) i = n - 8;
                uint64_t wx, wy;
                std::memcpy(&wx, a + i, 8);
                std::memcpy(&wy, b + i, 8);
                if (wx != wy) {
                    wx = byteOrder(foldWord(wx));
                    wy = byteOrder(foldWord(wy));
                    if (wx != wy) return wx < wy ? -1 : 1;
                }
                i += 8;
                if (i >= n) break;
            }
        }
    }
    if (alen != blen) return alen < blen ? -1 : 1;
    return std::memcmp(a, b, n);
}

// True when the two names are equal with ASCII letters folded.
bool equalFolded(const char* a, size_t alen, const char* b, size_t blen);

// Level-1 status from a host status record and the entry's name.
void fillStatus(const struct stat& st, const char* name, host::EntryStatus& out);
// Attribute bits of a host status record (name decides "hidden").
ULONG attributesOf(const struct stat& st, const char* name);
// Whether a file with this status is read-only (FILE_READONLY): its owner may
// not write it. A link is never read-only.
bool isReadOnly(const struct stat& st);
// Packs a host time as OS/2 FDATE/FTIME in local time, clamped to 1980..2107.
void packTime(time_t t, USHORT& fdate, USHORT& ftime);
// Re-reads the time zone when TZ has changed since the last call (once at first).
void syncTimeZone();

// Keeps errno across cleanup: restores the saved value on destruction.
struct ErrnoKeeper {
    int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

}  // namespace sysint
