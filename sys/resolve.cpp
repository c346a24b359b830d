// Resolving OS/2 paths once, into open directories (see resolve.h).
//
// The way down is a chain of steps, one open directory (O_PATH) each, from the
// directory the resolution starts at: the drive's root, or the working
// directory. A component is opened relative to the last step with O_NOFOLLOW, so
// the descriptor is whatever the name held at that instant: a directory is
// entered, a link before the last component is opened again, this time letting
// the host follow it, and kept only when it leads inside the drive. ".." drops
// the last step, which is what the components typed name (a link followed and
// then ".." leads back to the directory holding the link); at the bottom of the
// chain it opens the directory above, never above the drive's root. Each step
// keeps the name it was entered by, or (after a link or a ".." at the bottom)
// its whole text below the root, so that the text of the end is built once.
// A directory component found neither as typed nor ignoring case is matched as a
// wildcard against its directory's entries that are directories (never links),
// in listing order, and the first one whose remaining components resolve wins;
// only there does the chain branch, so a path of any length resolves without
// recursion per component.
#include "resolve.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "internal.h"

namespace host {

OpenedDir::~OpenedDir() { reset(); }

OpenedDir::OpenedDir(OpenedDir&& other) noexcept { *this = std::move(other); }

OpenedDir& OpenedDir::operator=(OpenedDir&& other) noexcept {
    if (this == &other) return *this;
    reset();
    fd = other.fd;
    name = std::move(other.name);
    dev = other.dev;
    ino = other.ino;
    letter = other.letter;
    root = other.root;
    driveDir = std::move(other.driveDir);
    below = std::move(other.below);
    other.fd = -1;
    return *this;
}

void OpenedDir::reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    name.clear();
    dev = 0;
    ino = 0;
    letter = 0;
    root = false;
    driveDir.clear();
    below.clear();
}

std::string OpenedDir::hostText() const {
    return driveDir.empty() && below.empty() ? std::string("/") : driveDir + below;
}

std::string OpenedDir::os2Below() const {
    std::string out = below.empty() ? std::string() : below.substr(1);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

}  // namespace host

namespace {

constexpr int kPathFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// One directory on the way down.
struct Step {
    std::shared_ptr<Fd> fd;
    dev_t dev = 0;
    ino_t ino = 0;
    bool byName = false;  // entered by `name` from the step before; else `rel` is its text
    std::string name;
    std::string rel;
};
using Chain = std::vector<Step>;

// What a resolution works within.
struct Context {
    std::string root;  // the drive's host directory ("" for "/")
    dev_t rootDev = 0;
    ino_t rootIno = 0;
    const host::NameTest* wild = nullptr;
};

bool isSep(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> components(const char* p) {
    std::vector<std::string> out;
    while (*p) {
        while (isSep(*p)) ++p;
        const char* start = p;
        while (*p && !isSep(*p)) ++p;
        if (p > start) out.emplace_back(start, size_t(p - start));
    }
    return out;
}

bool makeStep(int fd, Step& out) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        sysint::ErrnoKeeper keep;
        ::close(fd);
        return false;
    }
    out.fd = std::make_shared<Fd>(fd);
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    return true;
}

// The text below the root of the chain's last step.
std::string textOf(const Chain& chain) {
    size_t from = chain.size() - 1;
    while (from > 0 && chain[from].byName) --from;
    std::string out = chain[from].rel;
    for (size_t k = from + 1; k < chain.size(); ++k) {
        out += '/';
        out += chain[k].name;
    }
    return out;
}

// The names of the open directory `dirfd` (O_PATH or not), with their types, in
// listing order; false when it cannot be read.
bool listNames(int dirfd, std::vector<std::pair<std::string, unsigned char>>& out) {
    int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    APIRET rc = sysint::readDirectory(fd, [&](const char* name, size_t len, unsigned char type) {
        out.emplace_back(std::string(name, len), type);
    });
    sysint::ErrnoKeeper keep;
    ::close(fd);
    if (rc != NO_ERROR) return false;
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return sysint::compareNames(a.first.data(), a.first.size(), b.first.data(), b.first.size()) < 0;
    });
    return true;
}

// The first entry of `dirfd` in listing order equal to `comp` with a-z folded.
bool foldedName(int dirfd, const std::string& comp, std::string& out) {
    std::vector<std::pair<std::string, unsigned char>> names;
    if (!listNames(dirfd, names)) return false;
    for (const auto& [name, type] : names) {
        if (sysint::equalFolded(name.data(), name.size(), comp.data(), comp.size())) {
            out = name;
            return true;
        }
    }
    return false;
}

bool within(const std::string& path, const std::string& root) {
    if (path.empty() || path[0] != '/') return false;
    if (root.empty()) return true;
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// The host path of an open directory, found from the directory itself: what the
// kernel records for the descriptor, or, when that is too long for it, the name
// of each directory in the one above it, up to the host root.
bool hostTextOf(int fd, std::string& out) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string buf(4096, '\0');
    ssize_t n = readlink(link, buf.data(), buf.size());
    if (n > 0 && size_t(n) < buf.size() && buf[0] == '/') {
        buf.resize(size_t(n));
        static const char deleted[] = " (deleted)";
        if (buf.size() < sizeof deleted ||
            buf.compare(buf.size() - (sizeof deleted - 1), std::string::npos, deleted) != 0) {
            out = buf;
            return true;
        }
    }
    struct stat top, st;
    if (stat("/", &top) != 0) return false;
    std::vector<std::string> names;
    int cur = openat(fd, ".", kPathFlags);
    while (cur >= 0) {
        if (fstat(cur, &st) != 0) break;
        if (st.st_dev == top.st_dev && st.st_ino == top.st_ino) {
            ::close(cur);
            out.clear();
            for (size_t k = names.size(); k-- > 0;) {
                out += '/';
                out += names[k];
            }
            if (out.empty()) out.assign(1, '/');
            return true;
        }
        int up = openat(cur, "..", kPathFlags);
        if (up < 0) break;
        std::vector<std::pair<std::string, unsigned char>> entries;
        bool found = false;
        if (listNames(up, entries)) {
            for (const auto& [name, type] : entries) {
                struct stat e;
                if ((type == DT_DIR || type == DT_UNKNOWN) &&
                    fstatat(up, name.c_str(), &e, AT_SYMLINK_NOFOLLOW) == 0 && e.st_dev == st.st_dev &&
                    e.st_ino == st.st_ino) {
                    names.push_back(name);
                    found = true;
                    break;
                }
            }
        }
        ::close(cur);
        cur = up;
        if (!found) break;
    }
    if (cur >= 0) ::close(cur);
    return false;
}

enum class Found { directory, other, none };

// Opens component `comp` of the chain's last directory as the next step: a
// directory, or with `follow` a link to a directory inside the drive.
// `other`: it exists and is no directory to enter (errno ENOTDIR, or EXDEV for a
// link out of the drive); `none`: errno says why (ENOENT when it is not there).
Found stepInto(const Context& ctx, const Chain& chain, const std::string& comp, bool follow, Step& out) {
    int dirfd = chain.back().fd->fd;
    std::string name = comp;
    int fd = openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        std::string folded;
        if (!foldedName(dirfd, comp, folded)) {
            errno = ENOENT;
            return Found::none;
        }
        name = folded;
        fd = openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return Found::none;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        sysint::ErrnoKeeper keep;
        ::close(fd);
        return Found::none;
    }
    if (S_ISDIR(st.st_mode)) {
        out.fd = std::make_shared<Fd>(fd);
        out.dev = st.st_dev;
        out.ino = st.st_ino;
        out.byName = true;
        out.name = name;
        return Found::directory;
    }
    ::close(fd);
    if (!S_ISLNK(st.st_mode) || !follow) {
        errno = ENOTDIR;
        return Found::other;
    }
    // A link on the way: the host follows it for this one component.
    int target = openat(dirfd, name.c_str(), kPathFlags);
    if (target < 0) return errno == ENOTDIR ? Found::other : Found::none;
    std::string text;
    if (!hostTextOf(target, text) || !within(text, ctx.root)) {
        ::close(target);
        errno = EXDEV;
        return Found::other;
    }
    if (!makeStep(target, out)) return Found::none;
    out.byName = false;
    out.rel = text.substr(ctx.root.size());
    if (out.rel == "/") out.rel.clear();
    return Found::directory;
}

// "..": the step before, or at the bottom of the chain the directory above it,
// never above the drive's root.
bool stepUp(const Context& ctx, Chain& chain) {
    if (chain.size() > 1) {
        chain.pop_back();
        return true;
    }
    Step& bottom = chain.back();
    if (bottom.dev == ctx.rootDev && bottom.ino == ctx.rootIno) return true;
    int fd = openat(bottom.fd->fd, "..", kPathFlags);
    if (fd < 0) return false;
    Step up;
    if (!makeStep(fd, up)) return false;
    up.rel = bottom.rel;
    size_t cut = up.rel.rfind('/');
    up.rel.erase(cut == std::string::npos ? 0 : cut);
    chain.back() = std::move(up);
    return true;
}

// Enters comps[k, end) as directories; a link among them is followed except the
// last one when `followLast` is false. false with errno set when one is missing
// or no directory.
bool enterAll(const Context& ctx, Chain& chain, const std::vector<std::string>& comps, size_t k, size_t end,
              bool followLast) {
    for (; k < end; ++k) {
        const std::string& c = comps[k];
        if (c == ".") continue;
        if (c == "..") {
            if (!stepUp(ctx, chain)) return false;
            continue;
        }
        Step next;
        Found f = stepInto(ctx, chain, c, k + 1 < end || followLast, next);
        if (f == Found::directory) {
            chain.push_back(std::move(next));
            continue;
        }
        if (f == Found::other || !ctx.wild || errno != ENOENT) return false;
        // Not there: a wildcard over the directories of the last step.
        std::vector<std::pair<std::string, unsigned char>> names;
        int dirfd = chain.back().fd->fd;
        if (!listNames(dirfd, names)) {
            errno = ENOENT;
            return false;
        }
        for (const auto& [name, type] : names) {
            if (type != DT_DIR && type != DT_UNKNOWN) continue;
            if (!(*ctx.wild)(c.c_str(), name.c_str())) continue;
            int fd = openat(dirfd, name.c_str(), kPathFlags | O_NOFOLLOW);
            if (fd < 0) continue;
            Chain branch = chain;
            Step s;
            if (!makeStep(fd, s)) continue;
            s.byName = true;
            s.name = name;
            branch.push_back(std::move(s));
            if (enterAll(ctx, branch, comps, k + 1, end, followLast)) {
                chain = std::move(branch);
                return true;
            }
        }
        errno = ENOENT;
        return false;
    }
    return true;
}

// The error code of a resolution that failed, errno kept: a link out of the
// drive names no directory of it, as a missing one does.
APIRET failed() {
    if (errno == EXDEV) return ERROR_PATH_NOT_FOUND;
    return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
}

// The chain's first step and what the resolution works within.
APIRET begin(const char* os2Path, Context& ctx, Chain& chain, std::vector<std::string>& comps, bool& trailing,
             char& letter) {
    sysint::PathStart ps;
    if (APIRET rc = sysint::pathStart(os2Path, ps)) return rc;
    auto rootFd = std::make_shared<Fd>(ps.rootFd);
    struct stat st;
    if (fstat(rootFd->fd, &st) != 0) return sysint::fromErrno(errno, ERROR_NOT_READY);
    ctx.root = ps.root;
    ctx.rootDev = st.st_dev;
    ctx.rootIno = st.st_ino;
    letter = ps.letter;
    Step first;
    if (ps.fromWorkingDir) {
        int fd = open(".", kPathFlags);
        if (fd < 0 || !makeStep(fd, first)) return sysint::fromErrno(errno, ERROR_NOT_READY);
        first.rel = ps.baseRel;
    } else {
        first.fd = rootFd;
        first.dev = st.st_dev;
        first.ino = st.st_ino;
        comps = components(ps.baseRel.c_str());
    }
    chain.push_back(std::move(first));
    std::vector<std::string> rest = components(ps.rest);
    comps.insert(comps.end(), rest.begin(), rest.end());
    size_t n = std::strlen(ps.rest);
    trailing = n > 0 && isSep(ps.rest[n - 1]);
    return NO_ERROR;
}

// Hands the chain's last step over as the opened directory.
APIRET finish(const Context& ctx, Chain& chain, char letter, host::OpenedDir& out) {
    out.reset();
    const Step& last = chain.back();
    out.fd = fcntl(last.fd->fd, F_DUPFD_CLOEXEC, 0);
    if (out.fd < 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    out.dev = last.dev;
    out.ino = last.ino;
    out.letter = letter;
    out.driveDir = ctx.root;
    out.below = textOf(chain);
    out.root = last.dev == ctx.rootDev && last.ino == ctx.rootIno;
    if (out.root) {
        out.below.clear();
        return NO_ERROR;
    }
    if (last.byName) {
        out.name = last.name;
    } else {
        size_t cut = out.below.rfind('/');
        out.name = cut == std::string::npos ? out.below : out.below.substr(cut + 1);
    }
    return NO_ERROR;
}

}  // namespace

namespace host {

APIRET openDirectory(const char* os2Path, OpenedDir& out, bool followLast) {
    Context ctx;
    Chain chain;
    std::vector<std::string> comps;
    bool trailing = false;
    char letter = 0;
    if (APIRET rc = begin(os2Path, ctx, chain, comps, trailing, letter)) return rc;
    if (!enterAll(ctx, chain, comps, 0, comps.size(), followLast || trailing)) return failed();
    return finish(ctx, chain, letter, out);
}

APIRET openSpec(const char* os2Spec, OpenedDir& dir, std::string& pattern, const NameTest* wild) {
    Context ctx;
    ctx.wild = wild;
    Chain chain;
    std::vector<std::string> comps;
    bool trailing = false;
    char letter = 0;
    if (APIRET rc = begin(os2Spec, ctx, chain, comps, trailing, letter)) return rc;
    pattern.assign(1, '*');
    if (comps.empty() || trailing) {
        if (!enterAll(ctx, chain, comps, 0, comps.size(), true)) return failed();
        return finish(ctx, chain, letter, dir);
    }
    size_t last = comps.size() - 1;
    if (!enterAll(ctx, chain, comps, 0, last, true)) return failed();
    const std::string& name = comps[last];
    if (name == ".") return finish(ctx, chain, letter, dir);
    if (name == "..") {
        if (!stepUp(ctx, chain)) return failed();
        return finish(ctx, chain, letter, dir);
    }
    // The whole spec names a directory (a link as its last component is the link).
    Step next;
    if (stepInto(ctx, chain, name, false, next) == Found::directory)
        chain.push_back(std::move(next));
    else
        pattern = name;
    return finish(ctx, chain, letter, dir);
}

APIRET removeOpenedDir(const OpenedDir& dir) {
    if (dir.fd < 0) {
        errno = EBADF;
        return ERROR_INVALID_HANDLE;
    }
    if (dir.root || dir.name.empty()) {
        errno = EBUSY;
        return ERROR_ACCESS_DENIED;
    }
    int parent = openat(dir.fd, "..", kPathFlags);
    if (parent < 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    Fd holder(parent);
    struct stat st;
    if (fstatat(parent, dir.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    if (st.st_dev != dir.dev || st.st_ino != dir.ino) {
        // Another entry has taken its place: it is left as it is.
        errno = ENOENT;
        return ERROR_PATH_NOT_FOUND;
    }
    if (APIRET refused = sysint::removalRefusal(st)) return refused;
    if (unlinkat(parent, dir.name.c_str(), AT_REMOVEDIR) != 0)
        return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    return NO_ERROR;
}

}  // namespace host
