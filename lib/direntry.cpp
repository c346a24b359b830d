// Directory entries, directories with their matching entries, and the two
// helpers that turn a typed path/filespec into a directory and a pattern.
//
// An entry read from a listing keeps a pointer to that listing and its index in
// it: its size, date, time or attributes are fetched from it when first asked for
// (one status call in the listing), and opening, deleting and changing the entry
// go through it, relative to the listed directory. Its name and whether it is a
// directory come with the listing itself. A Directory keeps
// every listing whose entries it holds open for as long as it lives, so that its
// entries can still fetch their status.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <utility>

#include "clocktime.h"
#include "date.h"
#include "dir.h"
#include "host.h"
#include "hostdir.h"
#include "os2.h"
#include "resolve.h"

// ---------------------------------------------------------------------------
// DirEntry

DirEntry::DirEntry() = default;

DirEntry::DirEntry(Directory* owner_, const String& name, unsigned short date, unsigned short time, long long size,
                   unsigned long attributes)
    : entryName(name), entrySize(size), entryDate(date), entryTime(time), entryAttributes(attributes),
      owner(owner_), directoryFlag((attributes & FILE_DIRECTORY) ? 1 : 0) {}

DirEntry::DirEntry(Directory* owner_, host::DirListing* listing_, int index)
    : entryName(listing_->name(index)), owner(owner_), listing(listing_), listIndex(index),
      directoryFlag(listing_->isDirectory(index) ? 1 : 0), statusKnown(false) {}

DirEntry::DirEntry(const DirEntry& other) : DirEntry() { *this = other; }

DirEntry::DirEntry(DirEntry&& other) noexcept : DirEntry() { *this = std::move(other); }

DirEntry& DirEntry::operator=(const DirEntry& other) {
    if (this == &other) return *this;
    other.fetchStatus();
    entryName = other.entryName;
    entrySize = other.entrySize;
    entryDate = other.entryDate;
    entryTime = other.entryTime;
    entryAttributes = other.entryAttributes;
    owner = other.owner;
    listing = nullptr;
    listIndex = 0;
    statusKnown = true;
    directoryFlag = other.directoryFlag;
    cachedDate = other.cachedDate;
    cachedTime = other.cachedTime;
    return *this;
}

DirEntry& DirEntry::operator=(DirEntry&& other) noexcept {
    if (this == &other) return *this;
    // String has no move: the name is copied, everything else is taken over.
    entryName = other.entryName;
    entrySize = other.entrySize;
    entryDate = other.entryDate;
    entryTime = other.entryTime;
    entryAttributes = other.entryAttributes;
    owner = other.owner;
    listing = other.listing;
    listIndex = other.listIndex;
    statusKnown = other.statusKnown;
    directoryFlag = other.directoryFlag;
    cachedDate = other.cachedDate;
    cachedTime = other.cachedTime;
    return *this;
}

DirEntry::~DirEntry() = default;

void DirEntry::fetchStatus() const {
    if (statusKnown) return;
    const host::EntryStatus& st = listing->status(listIndex);
    entrySize = static_cast<long long>(st.size);
    entryDate = st.fdate;
    entryTime = st.ftime;
    entryAttributes = st.attributes;
    statusKnown = true;
}

long long DirEntry::size() const {
    fetchStatus();
    return entrySize;
}

unsigned long DirEntry::attributes() const {
    fetchStatus();
    return entryAttributes;
}

int DirEntry::isDirectory() const {
    if (!statusKnown) return directoryFlag;
    return (entryAttributes & FILE_DIRECTORY) ? 1 : 0;
}

int DirEntry::isReadOnly() const { return (attributes() & FILE_READONLY) ? 1 : 0; }

unsigned short DirEntry::packedDate() const {
    fetchStatus();
    return entryDate;
}

unsigned short DirEntry::packedTime() const {
    fetchStatus();
    return entryTime;
}

String DirEntry::fullName() const { return owner ? joinPath(owner->path(), entryName) : entryName; }

bool DirEntry::hostDirectory(std::string& out) const {
    if (listing) {
        out = listing->hostDirectory();
        return !out.empty();
    }
    if (!hostPath(out)) return false;
    size_t last = out.rfind('/');
    out.erase(last == 0 ? 1 : last);
    return true;
}

bool DirEntry::hostPath(std::string& out) const {
    if (listing) {
        out = listing->hostPath(listIndex);
        return out.size() > 1;
    }
    return host::hostPath(fullName().text(), out);
}

unsigned long DirEntry::deleteFile(int evenReadOnly) const {
    if (listing) return listing->deleteEntry(listIndex, evenReadOnly != 0);
    return DosDelete(fullName().text());
}

unsigned long DirEntry::writeAttributes(unsigned long attributes) const {
    APIRET rc;
    if (listing) {
        rc = listing->setEntryAttributes(listIndex, ULONG(attributes));
    } else {
        FILESTATUS3 status;
        String name = fullName();
        rc = DosQueryPathInfo(name.text(), FIL_STANDARD, &status, sizeof status);
        if (rc == NO_ERROR) {
            status.attrFile = ULONG(attributes);
            rc = DosSetPathInfo(name.text(), FIL_STANDARD, &status, sizeof status, 0);
        }
    }
    if (rc == NO_ERROR && statusKnown) {
        // Keep the answer of attributes() what a fresh status would say.
        entryAttributes = (entryAttributes & ~static_cast<unsigned long>(FILE_READONLY)) |
            (attributes & FILE_READONLY);
    }
    return rc;
}

int DirEntry::openForReading() const {
    if (listing) return listing->openFile(listIndex);
    std::string host;
    if (!host::hostPath(fullName().text(), host)) {
        errno = ENOENT;
        return -1;
    }
    return ::open(host.c_str(), host::kReadFlags);
}

Date& DirEntry::date() const {
    if (!cachedDate) {
        unsigned d = packedDate();
        cachedDate.emplace(int(d & 0x1F), int((d >> 5) & 0x0F), 1980 + int(d >> 9));
    }
    return *cachedDate;
}

Time& DirEntry::time() const {
    if (!cachedTime) {
        unsigned t = packedTime();
        cachedTime.emplace(std::uint16_t(t >> 11), std::uint16_t((t >> 5) & 0x3F), std::uint16_t(2 * (t & 0x1F)));
    }
    return *cachedTime;
}

// ---------------------------------------------------------------------------
// Directory

Directory::Directory(const char* path) {
    dirPath = path ? String(path) : currentDir(0);
    dirPath = fullPath(dirPath);
}

Directory::~Directory() {
    // Entries go before the listings they may still read from.
    entries.clear();
    listings.clear();
}

int Directory::read(const char* pattern) {
    NameMatcher expression{String(pattern)};
    if (dirPath.length() == 0) return count();
    auto listing = std::make_unique<host::DirListing>();
    if (listing->open(dirPath.text()) != NO_ERROR) return count();
    int n = listing->count();
    if (n == 0 || std::strcmp(listing->name(0), ".") != 0) {
        // A drive root lists neither "." nor "..": they stand for the root itself
        // and take its own status, so they are directories like everywhere else.
        FILESTATUS3 fs{};
        unsigned short date = 0, time = 0;
        long long size = 0;
        unsigned long attributes = FILE_DIRECTORY;
        if (DosQueryPathInfo(dirPath.text(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR) {
            date = packedDate(fs.fdateLastWrite);
            time = packedTime(fs.ftimeLastWrite);
            size = static_cast<long long>(fs.cbFile);
            attributes = fs.attrFile | FILE_DIRECTORY;
        }
        for (const char* dot : {".", ".."}) {
            if (!expression.match(dot)) continue;
            entries.emplace_back(this, String(dot), date, time, size, attributes);
        }
    }
    bool used = false;
    for (int i = 0; i < n; ++i) {
        if (expression.match(listing->name(i))) {
            entries.emplace_back(this, listing.get(), i);
            used = true;
        }
    }
    if (used) {
        listings.push_back(std::move(listing));
    }
    return count();
}

// ---------------------------------------------------------------------------
// Resolving typed paths

String resolveWildDir(const String& base, const String& rest) {
    const char* sep = pathSep();
    int at = rest.find(sep);
    if (rest.length() == 0 || at == 0) return base;
    String head = rest(1, at - 1);
    String tail = rest(at + int(std::strlen(sep)), rest.length());
    Directory dir(base.text());
    dir.read(head.text());
    for (int i = 0; i < dir.count(); ++i) {
        DirEntry& e = dir.entry(i);
        if (!e.isDirectory() || host::isDotName(e.name().text())) continue;
        String found = resolveWildDir(joinPath(base, e.name()), tail);
        if (found.length() > 0) return found;
    }
    return String();
}

// splitSpec, step by step:
//   1. The operand's separators are normalised.
//   2. "X:" in front names the drive; otherwise it is the current drive.
//   3. A spec that does not begin with the separator is taken relative to the
//      drive's current directory (the working directory, opened, for the current
//      drive).
//   4. The host layer resolves it once, one component at a time from there
//      (resolve.h): a spec that is itself an existing directory gives that
//      directory and "*"; one whose last component is a link (to a directory or
//      not) is an entry of its parent like any file; otherwise the directory part
//      must exist, its components that do not being matched as wildcards, and the
//      last component is the pattern.
//   5. A pattern of "." or ".." is refused.
// What is worked out for the reader when the filespec is unusable is the filespec joined
// to the drive's current directory and split at its last separator. A drive
// without a current directory (unmapped, not ready, or the current drive while
// the working directory lies on no drive) is refused at once for a relative
// spec, which would otherwise be taken from the drive's root.
namespace {

// The canonical text of a directory resolved on drive `letter`.
String resolvedText(char letter, const std::string& below) {
    std::string text;
    text.reserve(below.size() + 3);
    text += letter;
    text += ':';
    text += pathSep();
    text += below;
    return normalizeSeparators(String(text.c_str()));
}

}  // namespace

int splitSpec(const String& specIn, String& dir, String& pattern) {
    host::OpenedDir opened;
    return splitSpec(specIn, dir, pattern, opened);
}

int splitSpec(const String& specIn, String& dir, String& pattern, host::OpenedDir& opened) {
    opened.reset();
    dir = "";
    pattern = "";
    String spec = normalizeSeparators(specIn);
    String drivePart;
    if (spec.length() >= 2 && spec[2] == ':') {
        drivePart = spec(1, 2);
        spec = spec(3, spec.length());
    } else {
        drivePart = String(currentDrive(), 1) + ":";
    }
    char sep = pathSep()[0];
    bool relative = spec.length() == 0 || spec[1] != sep;
    String driveDir = currentDir(drivePart[1]);
    if (driveDir.length() == 0 && relative) {
        dir = drivePart;
        pattern = spec;
        return 0;
    }
    String full = relative ? joinPath(driveDir, spec) : drivePart + spec;
    int last = full.rindex(sep);
    dir = full(1, last);
    pattern = full(last + 1, full.length());
    host::NameTest wild = [](const char* p, const char* name) { return NameMatcher(String(p)).match(name) != 0; };
    std::string found;
    String typed = drivePart + spec;
    APIRET rc = host::openSpec(typed.text(), opened, found, &wild);
    if (rc == ERROR_INVALID_DRIVE || (rc == ERROR_NOT_READY && driveDir.length() == 0)) {
        // No such drive: nothing to join the filespec to.
        dir = drivePart;
        pattern = spec;
    }
    if (rc != NO_ERROR) return 0;
    if (found == "." || found == "..") {
        opened.reset();
        return 0;
    }
    dir = resolvedText(opened.letter, opened.os2Below());
    pattern = String(found.c_str());
    return 1;
}
