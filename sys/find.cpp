// DosFindFirst, DosFindNext and DosFindClose on the listing engine. A search
// lists its directory once and hands its entries out in listing order, as
// many records per call as the caller asks for and its buffer holds, until
// the directory is exhausted. Records are packed one after the other at
// 8-byte boundaries, each holding its name and the zero after it;
// oNextEntryOffset leads from one to the next and is 0 in the last. An ended
// search keeps its listing's buffers for the next one (two are kept, none of a
// directory of more than 8192 entries).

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
    bool all = true;  // "*" and "*.*": every name
    std::string dir;  // the directory part of the search text, as given
    std::string pattern;
    ULONG mayHave = 0;   // hidden, system and directory entries only when asked for
    ULONG mustHave = 0;  // bits every entry must carry (high byte of the mask)
    int next = 0;
};

struct Handles {
    std::mutex lock;
    std::vector<std::unique_ptr<Search>> slots;  // index = handle; 0 unused, 1 = HDIR_SYSTEM
    // Ended searches kept with their listing's buffers, so that a walker that
    // opens one search per directory allocates nothing per directory.
    std::vector<std::unique_ptr<Search>> spare;
};

constexpr size_t kSpareSearches = 2;
// A search over a larger directory is not kept: its buffers go back at once.
constexpr int kSpareEntries = 8192;

Handles& handles() {
    static Handles* h = new Handles;
    return *h;
}

// A search ready for a new listing: an ended one when there is one.
std::unique_ptr<Search> newSearch(Handles& hs) {
    {
        std::lock_guard<std::mutex> guard(hs.lock);
        if (!hs.spare.empty()) {
            std::unique_ptr<Search> s = std::move(hs.spare.back());
            hs.spare.pop_back();
            return s;
        }
    }
    return std::make_unique<Search>();
}

// Ends a search: its directory is released at once, its buffers kept for the next.
void endSearch(Handles& hs, std::unique_ptr<Search> s) {
    if (!s) return;
    sysint::ErrnoKeeper keep;
    bool keepBuffers = s->listing.count() <= kSpareEntries;
    s->listing.close();
    s->next = 0;
    if (!keepBuffers) return;
    std::lock_guard<std::mutex> guard(hs.lock);
    if (hs.spare.size() < kSpareSearches) hs.spare.push_back(std::move(s));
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
        } else if (*pat == '?' ||
                   (*pat && fold(static_cast<unsigned char>(*pat)) == fold(static_cast<unsigned char>(*name)))) {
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

// The status of entry i when the search hands it out, else null.
const host::EntryStatus* wanted(Search& s, int i) {
    if (!s.all && !globMatch(s.pattern.c_str(), s.listing.name(i))) return nullptr;
    const host::EntryStatus& st = s.listing.status(i);
    ULONG attr = st.attributes;
    if (attr & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY) & ~s.mayHave) return nullptr;
    return (attr & s.mustHave) == s.mustHave ? &st : nullptr;
}

// Packs the next records of the search into the buffer.
APIRET fill(Search& s, PVOID findBuf, ULONG cbBuf, PULONG pcFileNames) {
    constexpr size_t head = offsetof(FILEFINDBUF3, achName);
    ULONG want = *pcFileNames, found = 0;
    char* out = static_cast<char*>(findBuf);
    size_t used = 0, prevStart = 0;
    bool tooSmall = false;
    const int count = s.listing.count();
    while (found < want && s.next < count) {
        int i = s.next;
        const host::EntryStatus* st = wanted(s, i);
        if (!st) {
            ++s.next;
            continue;
        }
        const char* name = s.listing.name(i);
        size_t len = s.listing.nameLength(i);
        size_t start = found ? (used + 7) & ~size_t(7) : 0;
        size_t need = head + len + 1;
        if (len >= CCHMAXPATHCOMP || start + need > cbBuf) {
            tooSmall = found == 0;
            break;
        }
        FILEFINDBUF3 rec;  // only the part before the name is filled and copied
        std::memset(&rec, 0, head);
        rec.fdateLastWrite.day = st->fdate & 31;
        rec.fdateLastWrite.month = (st->fdate >> 5) & 15;
        rec.fdateLastWrite.year = (st->fdate >> 9) & 127;
        rec.ftimeLastWrite.twosecs = st->ftime & 31;
        rec.ftimeLastWrite.minutes = (st->ftime >> 5) & 63;
        rec.ftimeLastWrite.hours = (st->ftime >> 11) & 31;
        rec.cbFile = st->size;
        rec.cbFileAlloc = st->allocated;
        rec.attrFile = st->attributes;
        rec.cchName = UCHAR(len);
        std::memcpy(out + start, &rec, head);
        std::memcpy(out + start + head, name, len + 1);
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

APIRET DosFindFirst(PCSZ fileSpec, PHDIR phdir, ULONG attributes, PVOID findBuf, ULONG cbBuf, PULONG pcFileNames,
                    ULONG infoLevel) {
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
    // The directory up to the last separator (or the drive), the pattern after it.
    size_t specLen = std::strlen(fileSpec), dirLen = 0;
    for (size_t i = specLen; i > 0; --i)
        if (fileSpec[i - 1] == '\\' || fileSpec[i - 1] == '/') {
            dirLen = i;
            break;
        }
    if (dirLen == 0 && specLen >= 2 && fileSpec[1] == ':') dirLen = 2;
    std::unique_ptr<Search> search = newSearch(hs);
    search->dir.assign(fileSpec, dirLen);
    search->pattern.assign(fileSpec + dirLen, specLen - dirLen);
    search->all = search->pattern == "*" || search->pattern == "*.*";
    search->mayHave = attributes & 0x37;
    search->mustHave = (attributes >> 8) & 0x37;
    APIRET rc = search->listing.open(search->dir.c_str());
    ULONG count = *pcFileNames;
    if (rc == NO_ERROR) rc = fill(*search, findBuf, cbBuf, &count);
    sysint::ErrnoKeeper keep;
    std::unique_ptr<Search> old;
    {
        std::lock_guard<std::mutex> guard(hs.lock);
        if (h != HDIR_CREATE && h < hs.slots.size())
            old = std::move(hs.slots[h]);  // a reused handle ends its old search
        if (rc == NO_ERROR) {
            if (h == HDIR_CREATE) {
                h = 2;
                while (h < hs.slots.size() && hs.slots[h]) ++h;
            }
            if (h >= hs.slots.size()) hs.slots.resize(h + 1);
            hs.slots[h] = std::move(search);
        }
    }
    endSearch(hs, std::move(old));
    if (rc != NO_ERROR) {
        endSearch(hs, std::move(search));
        *pcFileNames = 0;
        return rc;
    }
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
    {
        std::lock_guard<std::mutex> guard(hs.lock);
        if (hdir >= hs.slots.size() || !hs.slots[hdir]) return invalid(ERROR_INVALID_HANDLE);
        gone = std::move(hs.slots[hdir]);
    }
    endSearch(hs, std::move(gone));
    return NO_ERROR;
}
