// Pieces shared by the host layer: error mapping, the listing order, the
// attribute mapping and the packed OS/2 date and time.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "host.h"
#include "internal.h"
#include "os2.h"

// The day takes bits 0 to 4, the month bits 5 to 8 and the year, counted from 1980, the bits from
// 9 up: 15 March 2024 is 44 << 9 | 3 << 5 | 15 = 22639.
USHORT packedDate(FDATE d) { return USHORT(d.day | (d.month << 5) | (d.year << 9)); }
USHORT packedTime(FTIME t) { return USHORT(t.twosecs | (t.minutes << 5) | (t.hours << 11)); }

namespace sysint {

// ENOENT alone doesn't say whether a file or a directory was missing, so the caller passes the
// code that fits its operation. Unlisted errors count as access denied.
APIRET fromErrno(int err, APIRET notFound) {
    switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return notFound;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
    // POSIX lets rmdir() report a directory with entries as either of these two.
    case EEXIST: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_PATH_BUSY;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENODEV:
    case ENXIO: return ERROR_NOT_READY;
    default: return ERROR_ACCESS_DENIED;  // EACCES, EPERM, EROFS, EISDIR, EIO, ...
    }
}

// ASCII only and independent of the locale; bytes of multibyte characters pass unchanged.
static inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int compareNames(const char* a, size_t alen, const char* b, size_t blen) {
    return compareNamesFrom(a, alen, b, blen, 0);
}

bool equalFolded(const char* a, size_t alen, const char* b, size_t blen) {
    // Folding never changes a name's length, so names of unequal length can't match.
    if (alen != blen) return false;
    for (size_t i = 0; i < alen; ++i)
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Looks only at the owner's write bit, not at what the calling user may do. A link's own mode says
// nothing about protection, so links never count.
bool isReadOnly(const struct stat& st) { return !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR); }

ULONG attributesOf(const struct stat& st, const char* name) {
    ULONG attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= FILE_DIRECTORY;
    else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        attr |= FILE_SYSTEM;
    if (isReadOnly(st)) attr |= FILE_READONLY;
    if (host::isHiddenName(name)) attr |= FILE_HIDDEN;
    return attr;
}

// On refusal both errno and the return code are set; otherwise errno is left alone. Directories
// are refused even with `evenReadOnly`.
APIRET deletionRefusal(const struct stat& st, bool evenReadOnly) {
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return ERROR_ACCESS_DENIED;
    }
    if (!evenReadOnly && isReadOnly(st)) {
        errno = EACCES;  // read-only: refused as OS/2 refuses it, whoever asks
        return ERROR_ACCESS_DENIED;
    }
    return NO_ERROR;
}

// Only FILE_READONLY affects the mode. Setting it turns 0664 into 0444; clearing it gives 0644, as
// only the owner's write bit comes back.
APIRET attributeMode(const struct stat& st, ULONG attributes, mode_t& mode) {
    mode = st.st_mode & 07777;
    bool readOnly = (attributes & FILE_READONLY) != 0;
    if (S_ISLNK(st.st_mode)) {
        if (!readOnly) return NO_ERROR;
        errno = EOPNOTSUPP;
        return ERROR_ACCESS_DENIED;
    }
    mode = readOnly ? mode_t(mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : mode_t(mode | S_IWUSR);
    return NO_ERROR;
}

namespace {

// Bumped whenever the time zone is read anew: packed times cached before then
// are not used again.
std::atomic<uint32_t> zoneGeneration{0};

void packTimeNow(time_t t, USHORT& fdate, USHORT& ftime) {
    struct tm tm;
    int year;
    if (localtime_r(&t, &tm))
        year = tm.tm_year + 1900;
    else
        year = t < 0 ? 0 : 9999;
    if (year < 1980) {
        fdate = USHORT((1 << 5) | 1);
        ftime = 0;
    } else if (year > 2107) {
        // Seven bits of year end at 1980 + 127 = 2107; later times become its last representable
        // moment, 23:59:58.
        fdate = USHORT((127 << 9) | (12 << 5) | 31);
        ftime = USHORT((23 << 11) | (59 << 5) | 29);
    } else {
        fdate = USHORT(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
        ftime = USHORT((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    }
}

// The packed forms of the times converted last on this thread, by exact second.
// Files of one package, checkout or archive share their times, so most entries
// of a tree find theirs here instead of in the time zone's tables.
struct PackedTime {
    time_t t = 0;
    uint32_t generation = 0;  // 0: empty
    USHORT fdate = 0;
    USHORT ftime = 0;
};
// Must stay 256: the slot index is the top 8 bits of a 64-bit hash.
constexpr size_t kPackedTimes = 256;
thread_local PackedTime packedTimes[kPackedTimes];

}  // namespace

void packTime(time_t t, USHORT& fdate, USHORT& ftime) {
    uint32_t generation = zoneGeneration.load(std::memory_order_acquire);
    // Generation 0 also marks empty slots, so using the cache now would let time 0 match an
    // unfilled slot and return a zero date.
    if (generation == 0) {  // the zone was never read through syncTimeZone
        packTimeNow(t, fdate, ftime);
        return;
    }
    uint64_t h = uint64_t(t) * 0x9E3779B97F4A7C15ull;
    PackedTime& slot = packedTimes[h >> 56];
    if (slot.generation != generation || slot.t != t) {
        packTimeNow(t, slot.fdate, slot.ftime);
        slot.t = t;
        slot.generation = generation;
    }
    fdate = slot.fdate;
    ftime = slot.ftime;
}

void fillStatus(const struct stat& st, const char* name, host::EntryStatus& out) {
    out.size = FILESIZE(st.st_size < 0 ? 0 : st.st_size);
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes.
    out.allocated = FILESIZE(st.st_blocks < 0 ? 0 : st.st_blocks) * 512u;
    packTime(st.st_mtim.tv_sec, out.fdate, out.ftime);
    out.attributes = attributesOf(st, name);
}

void syncTimeZone() {
    static std::mutex lock;
    static bool done = false;
    static bool wasSet = false;
    static std::string last;
    const char* tz = std::getenv("TZ");
    std::lock_guard<std::mutex> guard(lock);
    // `wasSet` keeps an unset TZ apart from an empty one, since `last` is empty for both.
    if (done && wasSet == (tz != nullptr) && (!tz || last == tz)) return;
    tzset();
    // Raised only after tzset(), so a thread that sees the new number converts with the new zone.
    // Old cache slots then fail the generation check and are refilled on use.
    zoneGeneration.fetch_add(1, std::memory_order_acq_rel);
    done = true;
    wasSet = tz != nullptr;
    last = tz ? tz : "";
}

}  // namespace sysint

namespace host {

// Not an exact inverse of fromErrno: ELOOP becomes ERROR_PATH_NOT_FOUND there and comes back as
// ENOENT. Meant for failure codes, as NO_ERROR would also yield EINVAL.
int errnoFor(unsigned long rc) {
    switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY: return ENODEV;
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_PATH_BUSY:
    case ERROR_SHARING_VIOLATION: return EBUSY;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return EINVAL;
    }
}

}  // namespace host
