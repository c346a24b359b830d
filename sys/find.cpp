// DosFindFirst, DosFindNext and DosFindClose on the listing engine. A search
// lists its directory once and hands its entries out in listing order, as
// many records per call as the caller asks for and its buffer holds, until
// the directory is exhausted. Records are packed one after the other at
// 8-byte boundaries, each holding its name and the zero after it;
// oNextEntryOffset leads from one to the next and is 0 in the last.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostdir.h"
#include "internal.h"
#include "os2.h"

namespace {

struct Search {
    host::DirListing listing;
    bool all = true;      // "*" and "*.*": every name
    std::string pattern;
    ULONG mayHave = 0;    // hidden, system and directory entries only when asked for
    ULONG mustHave = 0;   // bits every entry must carry (high byte of the mask)
    int next = 0;
};

struct Handles {
    std::mutex lock;
    std::vector<std::unique_ptr<Search>> slots;  // index = handle; 0 unused, 1 = HDIR_SYSTEM
};

Handles& handles() {
    static Handles* h = new Handles;
    return *h;
}

inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// "*" any run of bytes, "?" any one byte, everything else itself ignoring case.
bool globMatch(const char* pat, const char* name) {
    const char* starPat = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pat == '*') {
            starPat = ++pat;
            starName = name;
        } else if (*pat == '?' || (*pat && fold(static_cast<unsigned char>(*pat)) ==
                                               fold(static_cast<unsigned char>(*name)))) {
            ++pat;
            ++name;
        } else if (starPat) {
            pat = starPat;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    return *pat == 0;
}

bool wanted(Search& s, int i) {
    if (!s.all && !globMatch(s.pattern.c_str(), s.listing.name(i))) return false;
    ULONG attr = s.listing.status(i).attributes;
    if (attr & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY) & ~s.mayHave) return false;
    return (attr & s.mustHave) == s.mustHave;
}

// Packs the next records of the search into the buffer.
APIRET fill(Search& s, PVOID findBuf, ULONG cbBuf, PULONG pcFileNames) {
    ULONG want = *pcFileNames, found = 0;
    char* out = static_cast<char*>(findBuf);
    size_t used = 0, prevStart = 0;
    bool tooSmall = false;
    while (found < want && s.next < s.listing.count()) {
        int i = s.next;
        if (!wanted(s, i)) {
            ++s.next;
            continue;
        }
        const char* name = s.listing.name(i);
        size_t len = std::strlen(name);
        size_t start = found ? (used + 7) & ~size_t(7) : 0;
        size_t need = offsetof(FILEFINDBUF3, achName) + len + 1;
        if (len >= CCHMAXPATHCOMP || start + need > cbBuf) {
            tooSmall = found == 0;
            break;
        }
        const host::EntryStatus& st = s.listing.status(i);
        FILEFINDBUF3 rec;
        std::memset(&rec, 0, offsetof(FILEFINDBUF3, achName));
        rec.fdateLastWrite.day = st.fdate & 31;
        rec.fdateLastWrite.month = (st.fdate >> 5) & 15;
        rec.fdateLastWrite.year = (st.fdate >> 9) & 127;
        rec.ftimeLastWrite.twosecs = st.ftime & 31;
        rec.ftimeLastWrite.minutes = (st.ftime >> 5) & 63;
        rec.ftimeLastWrite.hours = (st.ftime >> 11) & 31;
        rec.cbFile = st.size;
        rec.cbFileAlloc = st.allocated;
        rec.attrFile = st.attributes;
        rec.cchName = UCHAR(len);
        std::memcpy(rec.achName, name, len + 1);
        std::memcpy(out + start, &rec, need);
        if (found) {
            ULONG offset = ULONG(start - prevStart);
            std::memcpy(out + prevStart + offsetof(FILEFINDBUF3, oNextEntryOffset), &offset, sizeof offset);
        }
        prevStart = start;
        used = start + need;
        ++found;
        ++s.next;
    }
    *pcFileNames = found;
    if (found) return NO_ERROR;
    if (tooSmall) {
        errno = ERANGE;
        return ERROR_BUFFER_OVERFLOW;
    }
    errno = ENOENT;
    return ERROR_NO_MORE_FILES;
}

APIRET invalid(APIRET rc) {
    errno = EINVAL;
    return rc;
}

}  // namespace

APIRET DosFindFirst(PCSZ fileSpec, PHDIR phdir, ULONG attributes, PVOID findBuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG infoLevel) {
    if (!fileSpec || !phdir || !findBuf || !pcFileNames) return invalid(ERROR_INVALID_PARAMETER);
    if (infoLevel != FIL_STANDARD) return invalid(ERROR_INVALID_LEVEL);
    if (*pcFileNames == 0) return invalid(ERROR_INVALID_PARAMETER);
    HDIR h = *phdir;
    Handles& hs = handles();
    {
        std::lock_guard<std::mutex> guard(hs.lock);
        if (h != HDIR_CREATE && h != HDIR_SYSTEM && (h >= hs.slots.size() || !hs.slots[h]))
            return invalid(ERROR_INVALID_HANDLE);
    }
    // The directory before the last separator (or after the drive), the pattern after it.
    std::string spec(fileSpec), dir, pattern;
    size_t cut = spec.find_last_of("\\/");
    if (cut != std::string::npos) {
        dir = spec.substr(0, cut + 1);
        pattern = spec.substr(cut + 1);
    } else if (spec.size() >= 2 && spec[1] == ':') {
        dir = spec.substr(0, 2);
        pattern = spec.substr(2);
    } else {
        pattern = spec;
    }
    auto search = std::make_unique<Search>();
    search->all = pattern == "*" || pattern == "*.*";
    search->pattern = pattern;
    search->mayHave = attributes & 0x37;
    search->mustHave = (attributes >> 8) & 0x37;
    APIRET rc = search->listing.open(dir.c_str());
    ULONG count = *pcFileNames;
    if (rc == NO_ERROR) rc = fill(*search, findBuf, cbBuf, &count);
    sysint::ErrnoKeeper keep;
    std::lock_guard<std::mutex> guard(hs.lock);
    if (h != HDIR_CREATE && h < hs.slots.size()) hs.slots[h].reset();  // a reused handle ends its old search
    if (rc != NO_ERROR) {
        *pcFileNames = 0;
        return rc;
    }
    if (h == HDIR_CREATE) {
        h = 2;
        while (h < hs.slots.size() && hs.slots[h]) ++h;
    }
    if (h >= hs.slots.size()) hs.slots.resize(h + 1);
    hs.slots[h] = std::move(search);
    *phdir = h;
    *pcFileNames = count;
    return NO_ERROR;
}

APIRET DosFindNext(HDIR hdir, PVOID findBuf, ULONG cbBuf, PULONG pcFileNames) {
    if (!findBuf || !pcFileNames || *pcFileNames == 0) return invalid(ERROR_INVALID_PARAMETER);
    Search* s = nullptr;
    {
        Handles& hs = handles();
        std::lock_guard<std::mutex> guard(hs.lock);
        if (hdir < hs.slots.size()) s = hs.slots[hdir].get();
    }
    if (!s) return invalid(ERROR_INVALID_HANDLE);
    return fill(*s, findBuf, cbBuf, pcFileNames);
}

APIRET DosFindClose(HDIR hdir) {
    std::unique_ptr<Search> gone;
    Handles& hs = handles();
    std::lock_guard<std::mutex> guard(hs.lock);
    if (hdir >= hs.slots.size() || !hs.slots[hdir]) return invalid(ERROR_INVALID_HANDLE);
    gone = std::move(hs.slots[hdir]);
    return NO_ERROR;
}
