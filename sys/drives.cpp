// Drives on a host without drive letters. DRIVES maps letters to host
// directories ("C=/;D=/mnt/data"); C always exists and is "/" unless mapped.
// The current drive is the one whose directory is the longest prefix of the
// process's working directory. The current drive's current directory is the
// working directory itself; every other drive keeps its own in the table below,
// starting at its root. OS/2 paths resolve "." and ".." without leaving the
// drive, and a component that does not exist as typed is looked up ignoring case.
// The working directory is read from the host whenever an answer depends on it
// (a relative path; the current drive while more than one drive is mapped), so a
// chdir() made outside the layer is followed at once; with C the only drive, a
// path from the root reads nothing. When no drive holds the working directory
// (DRIVES maps C away from "/", or the directory has been removed), the current
// drive is C and its current directory is unknown, as for a drive that is not
// ready: relative paths resolve to nothing, never to the drive's root.

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host.h"
#include "internal.h"
#include "os2.h"
#include "resolve.h"

namespace {

struct Drive {
    bool mapped = false;
    std::string given;  // the directory as DRIVES names it
    std::string root;   // canonical host directory without trailing "/" ("" for "/")
    bool ready = false;
    std::string cur;  // current directory below root ("" or "/a/b") while not the current drive
    int fd = -1;      // the root, opened once when the drive became ready (O_PATH)
};

// Opens a ready drive's root once: every absolute path of the drive is
// resolved from this descriptor.
void openRoot(Drive& d) {
    if (d.ready && d.fd < 0) d.fd = open(d.root.empty() ? "/" : d.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

struct Table {
    std::mutex lock;
    bool parsed = false;
    std::string env;  // the DRIVES text the table was built from
    Drive drive[26];
    int mapped = 0;  // how many letters are mapped (1: C alone, the current drive whatever the directory)
};

Table& table() {
    static Table* t = new Table;  // lives as long as the process: threads may still call at exit
    return *t;
}

bool isSep(char c) { return c == '\\' || c == '/'; }

bool within(const std::string& path, const std::string& root) {
    if (path.empty() || path[0] != '/') return false;
    if (root.empty()) return true;
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// Canonical form of a drive's directory; false (errno set) when it is no directory.
bool canonicalDir(const std::string& given, std::string& out) {
    char* real = realpath(given.c_str(), nullptr);
    if (!real) return false;
    struct stat st;
    bool ok = stat(real, &st) == 0;
    if (ok && !S_ISDIR(st.st_mode)) {
        ok = false;
        errno = ENOTDIR;
    }
    if (ok) {
        out = real;
        if (out == "/") out.clear();
    }
    sysint::ErrnoKeeper keep;
    free(real);
    return ok;
}

void makeReady(Drive& d) {
    if (d.mapped && !d.ready) d.ready = canonicalDir(d.given, d.root);
    openRoot(d);
}

// Re-reads DRIVES when its text has changed; keeps the current directories of
// drives whose directory stays the same.
void refresh(Table& t) {
    const char* e = std::getenv("DRIVES");
    if (t.parsed && t.env == (e ? e : "")) return;
    std::string now = e ? e : "";
    Drive next[26];
    size_t pos = 0;
    while (pos <= now.size()) {
        size_t end = now.find(';', pos);
        if (end == std::string::npos) end = now.size();
        std::string item = now.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        size_t a = 0, b = eq;
        while (a < b && (item[a] == ' ' || item[a] == '\t')) ++a;
        while (b > a && (item[b - 1] == ' ' || item[b - 1] == '\t')) --b;
        if (b - a != 1 || !std::isalpha(static_cast<unsigned char>(item[a]))) continue;
        std::string dir = item.substr(eq + 1);
        int i = std::toupper(static_cast<unsigned char>(item[a])) - 'A';
        if (i < 0 || i >= 26) continue;
        if (dir.empty()) {
            next[i] = Drive();
            continue;
        }
        next[i].mapped = true;
        next[i].given = dir;
    }
    if (!next['C' - 'A'].mapped) {
        next['C' - 'A'].mapped = true;
        next['C' - 'A'].given.assign(1, '/');
    }
    for (int i = 0; i < 26; ++i) {
        Drive& d = next[i];
        if (!d.mapped) continue;
        d.ready = canonicalDir(d.given, d.root);
        if (!d.ready) d.root = d.given;
        Drive& old = t.drive[i];
        if (t.parsed && old.mapped && old.ready && d.ready && old.root == d.root) {
            d.cur = old.cur;
            d.fd = old.fd;  // the same directory: its root descriptor stays
            old.fd = -1;
        }
        openRoot(d);
    }
    t.mapped = 0;
    for (int i = 0; i < 26; ++i) {
        if (t.drive[i].fd >= 0) close(t.drive[i].fd);
        t.drive[i] = next[i];
        t.mapped += next[i].mapped ? 1 : 0;
    }
    t.env = now;
    t.parsed = true;
}

std::string workingDir() {
    std::string out;
    if (char* c = getcwd(nullptr, 0)) {
        if (c[0] == '/') out = c;
        free(c);
    }
    return out;
}

// The current drive's letter for a working directory ("" when unknown).
char currentLetter(Table& t, const std::string& cwd) {
    int best = -1;
    size_t bestLen = 0;
    for (int i = 0; i < 26; ++i) {
        Drive& d = t.drive[i];
        if (d.mapped && !d.ready) {
            sysint::ErrnoKeeper keep;
            makeReady(d);
        }
        if (!d.mapped || !d.ready || !within(cwd, d.root)) continue;
        if (best < 0 || d.root.size() > bestLen) {
            best = i;
            bestLen = d.root.size();
        }
    }
    return best < 0 ? 'C' : char('A' + best);
}

// The current directory of a drive below its root ("" or "/a/b"). For the
// current drive it is the working directory; when that lies on no drive it is
// unknown: ERROR_NOT_READY (errno ENOENT).
APIRET currentRel(Table& t, char letter, char current, const std::string& cwd, std::string& rel) {
    const Drive& d = t.drive[letter - 'A'];
    if (letter != current) {
        rel = d.cur;
        return NO_ERROR;
    }
    if (!within(cwd, d.root)) {
        errno = ENOENT;
        return ERROR_NOT_READY;
    }
    rel = cwd.substr(d.root.size());
    if (rel == "/") rel.clear();
    return NO_ERROR;
}

// A directory below a drive's root as DosQueryCurrentDir gives it: no leading
// separator, backslashes.
std::string os2Below(std::string rel) {
    if (!rel.empty()) rel.erase(0, 1);
    for (char& c : rel)
        if (c == '/') c = '\\';
    return rel;
}

// The drive's entry; an error code when it is unmapped or not ready.
APIRET usableDrive(Table& t, char letter) {
    if (letter < 'A' || letter > 'Z') {
        errno = ENODEV;
        return ERROR_INVALID_DRIVE;
    }
    Drive& d = t.drive[letter - 'A'];
    if (!d.mapped) {
        errno = ENODEV;
        return ERROR_INVALID_DRIVE;
    }
    makeReady(d);
    if (!d.ready) return ERROR_NOT_READY;  // errno from canonicalDir
    return NO_ERROR;
}

// The drive an OS/2 path names, read off its start (`p` is moved past a
// drive letter): the drive's letter, whether the path is relative, and for a
// relative one the working directory and the current drive's letter. Called
// with the table locked; an error code when the drive is unusable.
struct PathDrive {
    char letter = 0;
    char current = 0;
    bool relative = false;
    std::string cwd;
};
APIRET pathDrive(Table& t, const char*& p, PathDrive& out) {
    bool haveDrive = p[0] && p[1] == ':';
    out.relative = !isSep(haveDrive ? p[2] : p[0]);
    if (out.relative) {
        out.cwd = workingDir();
        out.current = currentLetter(t, out.cwd);
    } else if (!haveDrive) {
        // Only the current drive is wanted: with C the only drive there is
        // no other, and the working directory need not be read.
        out.current = t.mapped == 1 ? 'C' : currentLetter(t, workingDir());
    }
    out.letter = out.current;
    if (haveDrive) {
        if (!std::isalpha(static_cast<unsigned char>(p[0]))) {
            errno = ENODEV;
            return ERROR_INVALID_DRIVE;
        }
        out.letter = char(std::toupper(static_cast<unsigned char>(p[0])));
        p += 2;
    }
    return usableDrive(t, out.letter);
}

// The first entry of `dir` in listing order that equals `comp` with ASCII
// letters folded; false when there is none.
bool findFolded(const std::string& dir, const std::string& comp, std::string& out) {
    int fd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    sysint::readDirectory(fd, [&](const char* name, size_t len, unsigned char) {
        if (!sysint::equalFolded(name, len, comp.data(), comp.size())) return;
        if (!found || sysint::compareNames(name, len, out.data(), out.size()) < 0) {
            out.assign(name, len);
            found = true;
        }
    });
    close(fd);
    return found;
}

}  // namespace

namespace sysint {

APIRET resolve(const char* os2Path, Resolved& out, Resolve mode) {
    if (!os2Path) {
        errno = EINVAL;
        return ERROR_INVALID_PARAMETER;
    }
    const char* p = os2Path;
    Table& t = table();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        refresh(t);
        PathDrive pd;
        if (APIRET rc = pathDrive(t, p, pd)) return rc;
        out.letter = pd.letter;
        out.root = t.drive[pd.letter - 'A'].root;
        out.rel.clear();
        if (pd.relative) {
            if (APIRET rc = currentRel(t, pd.letter, pd.current, pd.cwd, out.rel)) return rc;
        }
    }
    // "." and ".." inside the drive; separators of either kind, repeated or not.
    out.rel.reserve(out.rel.size() + std::strlen(p) + 1);
    while (*p) {
        while (isSep(*p)) ++p;
        const char* start = p;
        while (*p && !isSep(*p)) ++p;
        size_t len = size_t(p - start);
        if (len == 0 || (len == 1 && start[0] == '.')) continue;
        if (len == 2 && start[0] == '.' && start[1] == '.') {
            size_t cut = out.rel.rfind('/');
            out.rel.erase(cut == std::string::npos ? 0 : cut);
            continue;
        }
        out.rel += '/';
        out.rel.append(start, len);
    }
    if (mode == Resolve::Folded) foldCase(out);
    return NO_ERROR;
}

APIRET pathStart(const char* os2Path, PathStart& out) {
    if (!os2Path) {
        errno = EINVAL;
        return ERROR_INVALID_PARAMETER;
    }
    const char* p = os2Path;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    refresh(t);
    PathDrive pd;
    if (APIRET rc = pathDrive(t, p, pd)) return rc;
    Drive& d = t.drive[pd.letter - 'A'];
    if (d.fd < 0) return fromErrno(errno, ERROR_NOT_READY);
    out.letter = pd.letter;
    out.root = d.root;
    out.rootFd = fcntl(d.fd, F_DUPFD_CLOEXEC, 0);
    if (out.rootFd < 0) return fromErrno(errno, ERROR_NOT_READY);
    out.baseRel.clear();
    out.fromWorkingDir = false;
    out.rest = p;
    if (!pd.relative) return NO_ERROR;
    if (APIRET rc = currentRel(t, pd.letter, pd.current, pd.cwd, out.baseRel)) {
        ErrnoKeeper keep;
        close(out.rootFd);
        out.rootFd = -1;
        return rc;
    }
    out.fromWorkingDir = pd.letter == pd.current;
    return NO_ERROR;
}

void foldCase(Resolved& r) {
    ErrnoKeeper keep;
    struct stat st;
    if (r.rel.empty() || fstatat(AT_FDCWD, r.host().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return;
    if (errno != ENOENT && errno != ENOTDIR) return;
    std::string done;
    size_t pos = 0;
    while (pos < r.rel.size()) {
        size_t next = r.rel.find('/', pos + 1);
        if (next == std::string::npos) next = r.rel.size();
        std::string comp = r.rel.substr(pos + 1, next - pos - 1);
        std::string dir = r.root + done;
        std::string candidate = dir + "/" + comp;
        if (fstatat(AT_FDCWD, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            done += "/" + comp;
        } else {
            std::string match;
            if (errno != ENOENT || !findFolded(dir, comp, match)) {
                done += r.rel.substr(pos);
                break;
            }
            done += "/" + match;
        }
        pos = next;
    }
    r.rel = done;
}

int removalBlocker(dev_t dev, ino_t ino) {
    ErrnoKeeper keep;
    auto same = [dev, ino](const std::string& path) {
        struct stat st;
        return stat(path.empty() ? "/" : path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
    };
    if (same(".")) return 2;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    refresh(t);
    char current = currentLetter(t, workingDir());
    for (int i = 0; i < 26; ++i) {
        const Drive& d = t.drive[i];
        if (!d.mapped || !d.ready) continue;
        if (same(d.root)) return 1;
        if (char('A' + i) != current && !d.cur.empty() && same(d.root + d.cur)) return 2;
    }
    return 0;
}

APIRET removalRefusal(const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return ERROR_PATH_NOT_FOUND;
    }
    switch (removalBlocker(st.st_dev, st.st_ino)) {
    case 1: errno = EBUSY; return ERROR_ACCESS_DENIED;
    case 2: errno = EBUSY; return ERROR_CURRENT_DIRECTORY;
    default: return NO_ERROR;
    }
}

}  // namespace sysint

APIRET DosQueryCurrentDisk(PULONG pdiskNum, PULONG plogical) {
    if (!pdiskNum && !plogical) {
        errno = EINVAL;
        return ERROR_INVALID_PARAMETER;
    }
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    refresh(t);
    if (pdiskNum) *pdiskNum = ULONG(currentLetter(t, workingDir()) - 'A' + 1);
    if (plogical) {
        ULONG map = 0;
        for (int i = 0; i < 26; ++i)
            if (t.drive[i].mapped) map |= 1u << i;
        *plogical = map;
    }
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG diskNum, PBYTE pBuf, PULONG pcbBuf) {
    if (!pcbBuf) {
        errno = EINVAL;
        return ERROR_INVALID_PARAMETER;
    }
    if (diskNum > 26) {
        errno = ENODEV;
        return ERROR_INVALID_DRIVE;
    }
    std::string text;
    {
        Table& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        refresh(t);
        std::string cwd = workingDir();
        char current = currentLetter(t, cwd);
        char letter = diskNum == 0 ? current : char('A' + diskNum - 1);
        if (APIRET rc = usableDrive(t, letter)) return rc;
        if (APIRET rc = currentRel(t, letter, current, cwd, text)) return rc;
    }
    text = os2Below(text);
    ULONG need = ULONG(text.size() + 1);
    if (!pBuf || *pcbBuf < need) {
        *pcbBuf = need;
        errno = ERANGE;
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(pBuf, text.c_str(), need);
    return NO_ERROR;
}

APIRET DosSetCurrentDir(PCSZ path) {
    // Resolved once; the working directory is then set from the directory
    // resolved, never by its name.
    host::OpenedDir dir;
    if (APIRET rc = host::openDirectory(path, dir, true)) return rc;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    refresh(t);
    Drive& d = t.drive[dir.letter - 'A'];
    if (!d.mapped || !d.ready || d.root != dir.driveDir) {
        // DRIVES changed under the call: resolve again against the new table.
        errno = ENODEV;
        return ERROR_INVALID_DRIVE;
    }
    if (dir.letter == currentLetter(t, workingDir()) && fchdir(dir.fd) != 0)
        return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    d.cur = dir.below;
    return NO_ERROR;
}

namespace host {

bool hostPath(const char* os2Path, std::string& out) {
    sysint::Resolved r;
    if (sysint::resolve(os2Path, r, sysint::Resolve::Folded) != NO_ERROR) return false;
    out = r.host();
    return true;
}

bool endsInLink(const char* os2Path) {
    if (!os2Path || !*os2Path) return false;
    sysint::ErrnoKeeper keep;
    size_t n = std::strlen(os2Path);
    if (isSep(os2Path[n - 1])) return false;
    size_t start = n;
    while (start > 0 && !isSep(os2Path[start - 1])) --start;
    if (start == 0 && n >= 2 && os2Path[1] == ':') start = 2;  // "X:name"
    std::string last(os2Path + start, n - start);
    if (last.empty() || last == "." || last == "..") return false;
    sysint::Resolved r;
    if (sysint::resolve(os2Path, r, sysint::Resolve::Folded) != NO_ERROR || r.isRoot()) return false;
    struct stat st;
    return lstat(r.host().c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool directoryForm(const char* os2Path, std::string& below) {
    sysint::ErrnoKeeper keep;
    OpenedDir d;
    if (openDirectory(os2Path, d, true) != NO_ERROR) return false;
    // Entering needs search permission, as chdir() asks of the current drive;
    // asked of the directory opened, through its descriptor's own name.
    std::string self = "/proc/self/fd/" + std::to_string(d.fd);
    if (faccessat(AT_FDCWD, self.c_str(), X_OK, AT_EACCESS) != 0) return false;
    below = d.os2Below();
    return true;
}

std::string driveRoot(char letter) {
    int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    if (i < 0 || i >= 26) return std::string();
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    refresh(t);
    Drive& d = t.drive[i];
    if (!d.mapped) return std::string();
    makeReady(d);
    if (!d.ready) return d.given;
    return d.root.empty() ? std::string("/") : d.root;
}

}  // namespace host
