// Pieces shared by the host layer: error mapping, the listing order, the
// attribute mapping and the packed OS/2 date and time.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "internal.h"
#include "os2.h"

USHORT packedDate(FDATE d) { return USHORT(d.day | (d.month << 5) | (d.year << 9)); }
USHORT packedTime(FTIME t) { return USHORT(t.twosecs | (t.minutes << 5) | (t.hours << 11)); }

namespace sysint {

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

static inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int compareNames(const char* a, size_t alen, const char* b, size_t blen) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    size_t n = alen < blen ? alen : blen;
    for (size_t i = 0; i < n; ++i) {
        unsigned char fx = fold(x[i]), fy = fold(y[i]);
        if (fx != fy) return fx < fy ? -1 : 1;
    }
    if (alen != blen) return alen < blen ? -1 : 1;
    return std::memcmp(a, b, n);
}

bool equalFolded(const char* a, size_t alen, const char* b, size_t blen) {
    if (alen != blen) return false;
    for (size_t i = 0; i < alen; ++i)
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

ULONG attributesOf(const struct stat& st, const char* name) {
    ULONG attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= FILE_DIRECTORY;
    else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        attr |= FILE_SYSTEM;
    if (!(st.st_mode & S_IWUSR)) attr |= FILE_READONLY;
    if (name[0] == '.' && name[1] && !(name[1] == '.' && !name[2])) attr |= FILE_HIDDEN;
    return attr;
}

void packTime(time_t t, USHORT& fdate, USHORT& ftime) {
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
        fdate = USHORT((127 << 9) | (12 << 5) | 31);
        ftime = USHORT((23 << 11) | (59 << 5) | 29);
    } else {
        fdate = USHORT(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
        ftime = USHORT((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    }
}

void fillStatus(const struct stat& st, const char* name, host::EntryStatus& out) {
    out.size = FILESIZE(st.st_size < 0 ? 0 : st.st_size);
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
    if (done && wasSet == (tz != nullptr) && (!tz || last == tz)) return;
    tzset();
    done = true;
    wasSet = tz != nullptr;
    last = tz ? tz : "";
}

}  // namespace sysint
