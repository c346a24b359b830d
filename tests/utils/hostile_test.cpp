// Hostile trees: ql, tl and dx run over a tree built to trip them up, and every
// answer is compared with an independent walk of the same tree done here with
// plain system calls.
//
// The tree (drive C is a folder of a temporary directory; "outside" lies next
// to it, beyond every drive):
//   tree/names   names with blanks, a line feed, leading dashes, shell
//                characters, slash look-alikes (U+2215, U+2044, U+FF0F, U+29F8
//                as UTF-8 bytes), every byte 0x80-0xFF, case twins, a colon;
//                names holding a backslash (a file, and a directory
//                '..\..\outside' with files below it), a FIFO and a socket
//   tree/links   links to ".", "..", themselves, each other, nowhere, the
//                outside folder (absolute and relative), a file outside, "/"
//   tree/perm    a directory without any permission, one that cannot be
//                listed, one that can be listed but not searched, an
//                unreadable file
//   tree/deep    1500 directories, one inside the other
//   tree/long    directories whose deepest file has a host path of 4000 bytes
//   tree/big     100,000 entries
//   tree/text    files for the text search; sparse.bin: 5 GiB, no data blocks
//
// The independent walk lists each directory with readdir, leaves out "." and
// ".." and every name holding a backslash (with everything below it, as the
// listing does), sorts the names as the listing does (ASCII letters folded to
// lower case, then bytes), takes each entry's status with lstat-like calls
// (links are entries of their own, never followed) and descends into real
// directories only. What it finds gives the expected output of each tool,
// byte for byte.
//
// The cases run as root, and the ones about permissions again as nobody
// (through setpriv; skipped with a message when that is not possible), with
// the independent walk then done by a child process that is nobody as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testsupport.h"
#ifdef HAVE_WCNT32
#include <atomic>
#include <chrono>
#include <thread>

#include "wcnt32.h"
#endif

using namespace testsupport;

namespace {

// ---------------------------------------------------------------------------
// Building the tree with direct system calls, relative to directory descriptors
// (so neither depth nor path length is in the way).

#define CHECK_SYS(call, what)                                                  \
    do {                                                                       \
        if ((call) < 0) ADD_FAILURE() << what << ": " << std::strerror(errno); \
    } while (0)

// Creates directory `name` in `dfd` and returns a descriptor of it.
int makeDir(int dfd, const std::string& name) {
    CHECK_SYS(mkdirat(dfd, name.c_str(), 0755), "mkdir " << name);
    int fd = openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    CHECK_SYS(fd, "open " << name);
    return fd;
}

void makeFile(int dfd, const std::string& name, const std::string& content = "", mode_t mode = 0644) {
    if (content.empty()) {
        CHECK_SYS(mknodat(dfd, name.c_str(), S_IFREG | mode, 0), "mknod " << name);
        return;
    }
    int fd = openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    CHECK_SYS(fd, "create " << name);
    if (fd >= 0) {
        CHECK_SYS(write(fd, content.data(), content.size()), "write " << name);
        close(fd);
    }
}

void makeLink(int dfd, const std::string& name, const std::string& target) {
    CHECK_SYS(symlinkat(target.c_str(), dfd, name.c_str()), "symlink " << name);
}

// A socket file named `name` in `dfd` (bound with the directory as the working
// directory, so the address stays short).
void makeSocket(int dfd, const std::string& name) {
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    CHECK_SYS(fchdir(dfd), "fchdir");
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
    CHECK_SYS(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), "bind " << name);
    close(s);
    CHECK_SYS(fchdir(here), "fchdir back");
    close(here);
}

const std::string needle = "needle\n";

// Names that the tools must take as they stand (or, holding a backslash, leave out).
struct NameCase {
    const char* name;
    const char* content;  // nullptr: an empty file
};

std::vector<NameCase> hostileNames() {
    static const std::string highBytes = [] {
        std::string s;
        for (int b = 0x80; b <= 0xFF; ++b) s += char(b);
        return s;
    }();
    return {
        {"with blank.bak", "needle\n"},
        {" leading blank", nullptr},
        {"trailing blank ", nullptr},
        {"new\nline.bak", "needle\n"},
        {"-rf", "needle\n"},
        {"--", nullptr},
        {"-", nullptr},
        {"--help.bak", nullptr},
        {"a:b.bak", nullptr},  // a colon is a name character: "*" matches it
        {"*", nullptr},
        {"?", nullptr},
        {"[x]", nullptr},
        {"$HOME", nullptr},
        {"'quoted'", nullptr},
        {"\"dq\"", nullptr},
        {"`id`.bak", nullptr},
        {"a;rm -rf x", "needle\n"},
        {"$(touch pwned)", nullptr},
        {".hidden.bak", nullptr},
        {"...", nullptr},
        {".bak", nullptr},
        {"a\xe2\x88\x95"
         "b",
         nullptr},  // U+2215 division slash
        {"a\xe2\x81\x84"
         "b.bak",
         nullptr},  // U+2044 fraction slash
        {"a\xef\xbc\x8f"
         "b",
         nullptr},  // U+FF0F fullwidth solidus
        {"a\xe2\xa7\xb8"
         "b",
         nullptr},  // U+29F8 big solidus
        {"..\xe2\x88\x95..\xe2\x88\x95outside", nullptr},
        {highBytes.c_str(), "needle\n"},
        {"\xff.bak", nullptr},
        {"\xe9t\xe9.txt", nullptr},
        {"\xc3(", nullptr},  // no valid UTF-8
        {"Twin.bak", nullptr},
        {"TWIN.BAK", nullptr},
        {"twin.bak", nullptr},
        {"back\\slash.bak", "needle\n"},  // left out
    };
}

// The whole hostile tree in `top` (a new directory `name` in `parentFd`).
// `outside` is the absolute host path of the folder beyond every drive.
void buildTree(int parentFd, const std::string& name, const std::string& outside, bool linkToRoot) {
    int top = makeDir(parentFd, name);

    // names
    int names = makeDir(top, "names");
    for (const NameCase& c : hostileNames()) makeFile(names, c.name, c.content ? c.content : "");
    makeFile(names, "ro.bak", "", 0444);
    {
        // "*" matches this name like any other
        int d = makeDir(names, "c:olon");
        makeFile(d, "in.bak", needle);
        close(d);
    }
    for (const char* twin : {"Sub", "SUB"}) {
        int d = makeDir(names, twin);
        makeFile(d, "in.bak", needle);
        close(d);
    }
    {
        // Below names holding a backslash: nothing may be read, counted or deleted.
        int out = makeDir(names, "..\\..\\outside");
        makeFile(out, "x.bak", needle);
        int sub = makeDir(out, "sub");
        makeFile(sub, "y.bak", needle);
        close(sub);
        close(out);
        int bs = makeDir(names, "dir\\with\\bs");
        makeFile(bs, "z.bak", needle);
        close(bs);
    }
    CHECK_SYS(mkfifoat(names, "fifo", 0644), "mkfifo");
    CHECK_SYS(mkfifoat(names, "fifo.bak", 0644), "mkfifo");
    makeSocket(names, "sock.bak");
    close(names);

    // links
    int links = makeDir(top, "links");
    makeLink(links, "loop", ".");
    makeLink(links, "up", "..");
    makeLink(links, "self", "self");
    makeLink(links, "ping", "pong");
    makeLink(links, "pong", "ping");
    makeLink(links, "dangling", "nowhere/at/all");
    makeLink(links, "out-abs", outside);
    makeLink(links, "out-rel", "../../../outside");
    makeLink(links, "out.bak", outside + "/victim.bak");
    makeLink(links, "outdir.bak", outside + "/sub");
    if (linkToRoot) makeLink(links, "root", "/");
    close(links);

    // perm: modes are set once the contents exist
    int perm = makeDir(top, "perm");
    makeFile(perm, "secret.txt", needle, 0000);
    makeFile(perm, "open.txt", needle);
    {
        int d = makeDir(perm, "locked");
        makeFile(d, "inner.bak", needle);
        int s = makeDir(d, "sub");
        makeFile(s, "deeper.bak", needle);
        close(s);
        close(d);
        d = makeDir(perm, "nolist");
        makeFile(d, "hidden.bak", needle);
        close(d);
        d = makeDir(perm, "nosearch");
        makeFile(d, "f1.bak", needle);
        makeFile(d, "f2", "12345");
        s = makeDir(d, "s");
        makeFile(s, "below.bak", needle);
        close(s);
        close(d);
    }
    CHECK_SYS(fchmodat(perm, "locked", 0000, 0), "chmod locked");
    CHECK_SYS(fchmodat(perm, "nolist", 0311, 0), "chmod nolist");
    CHECK_SYS(fchmodat(perm, "nosearch", 0444, 0), "chmod nosearch");
    close(perm);

    // deep: 1500 levels, a file in the middle and one at the bottom
    {
        int d = makeDir(top, "deep");
        for (int level = 1; level <= 1500; ++level) {
            int next = makeDir(d, "d");
            close(d);
            d = next;
            if (level == 750) makeFile(d, "middle.bak", "middle\n");
        }
        makeFile(d, "bottom.bak", needle);
        close(d);
    }

    // long: the deepest file's host path is 4000 bytes
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", top);
        char real[4096];
        ssize_t n = readlink(path, real, sizeof real - 1);
        CHECK_SYS(n, "readlink");
        size_t length = size_t(n > 0 ? n : 0) + std::strlen("/long");
        int d = makeDir(top, "long");
        int index = 0;
        while (4000 - length - 1 > 255) {
            std::string component(200, char('a' + index % 26));
            component += std::to_string(index++);
            int next = makeDir(d, component);
            close(d);
            d = next;
            length += 1 + component.size();
        }
        std::string last(4000 - length - 1 - 4, 'z');
        makeFile(d, last + ".bak", needle);
        close(d);
    }

    // big: 100,000 entries, every tenth a .bak
    {
        int d = makeDir(top, "big");
        char entry[32];
        for (int i = 0; i < 100000; ++i) {
            std::snprintf(entry, sizeof entry, i % 10 ? "e%06d" : "e%06d.bak", i);
            makeFile(d, entry);
        }
        close(d);
    }

    // text
    {
        int d = makeDir(top, "text");
        makeFile(d, "a.txt", "a haystack with a needle in it\n");
        makeFile(d, "b.txt", "hay\nstack\n");
        makeFile(d, "bin.dat", std::string("\0needle\n", 8));
        makeFile(d, "crlf.txt", "needle\r\n");
        int fd = openat(d, "sparse.bin", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        CHECK_SYS(fd, "create sparse.bin");
        CHECK_SYS(ftruncate(fd, 5LL << 30), "truncate sparse.bin");
        close(fd);
        close(d);
    }
    close(top);
}

// ---------------------------------------------------------------------------
// The independent walk.

unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The listing order: ASCII letters folded to lower case, then plain bytes.
bool listingLess(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The wildcard *.bak: any name ending in .bak (a colon before it too), a-z case ignored.
bool matchesBak(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = char(lowerAscii(c));
    return tail == ".bak";
}

// What a tool should report about a tree, worked out from the tree itself.
struct Expected {
    std::string all;      // ql: every entry's full name and a line feed
    std::string grep;     // ql /grep:needle: the text files holding "needle"
    long long files = 0;  // tl: everything but directories
    long long bytes = 0;
    std::string bak;          // dx /s *.bak: the matching files that are not read-only
    long bakFiles = 0;        // how many
    std::string readOnlyBak;  // the matching read-only ones, each as "name: " for the report
    std::string removeAll;    // dx /s /r /f *: every file, then each directory that empties
    std::string hostNames;    // the host path of each entry of the top directory, each + "\0"
    // wcnt32: every directory (post-order) with its level (the top is 1) and the
    // bytes of all files below it, names with a colon included
    struct DirTotal {
        int level;
        std::string os2;
        long long bytes;
    };
    std::vector<DirTotal> dirTotals;
};

// True when the text search finds "needle" in the file (a text file: no zero
// byte in its first 512 bytes).
bool holdsNeedle(int dfd, const std::string& name) {
    int fd = openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::string content;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && content.size() < (1 << 20)) content.append(buf, size_t(n));
    close(fd);
    if (std::memchr(content.data(), 0, std::min<size_t>(content.size(), 512))) return false;
    return content.find("needle") != std::string::npos;
}

// Walks the directory `dfd` (OS/2 path `os2`); returns whether dx /r would
// empty and so remove it. `host` is the host path of the top directory, whose
// entries' host paths are collected; empty below it.
bool walk(int dfd, const std::string& os2, Expected& e, const std::string& host, int level = 1,
          long long* subtotal = nullptr) {
    long long total = 0;  // every file below, for wcnt32
    struct Record {
        Expected& e;
        int level;
        const std::string& os2;
        long long& total;
        long long* up;
        ~Record() {
            e.dirTotals.push_back({level, os2, total});
            if (up) *up += total;
        }
    } record{e, level, os2, total, subtotal};
    std::vector<std::pair<std::string, unsigned char>> names;  // name, directory entry type
    bool hidden = false;                                       // holds a name with a backslash: never empties
    int copy = dup(dfd);
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0) close(copy);
        return false;  // cannot be listed (as this user): nothing below is seen
    }
    while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        if (name.find('\\') != std::string::npos) {
            hidden = true;
            continue;
        }
        names.emplace_back(name, d->d_type);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return listingLess(a.first, b.first); });
    bool empties = !hidden;
    for (const auto& [name, type] : names) {
        std::string full = os2 + "\\" + name;
        struct stat st;
        bool known = fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        // Without a status (a directory that can be listed but not searched) the
        // directory entry's own type decides, as in the listing.
        bool isDir = known ? S_ISDIR(st.st_mode) : type == DT_DIR;
        // The tools are given the pattern "*", which matches every name (a colon
        // included); the walk descends into every directory.
        e.all += full + "\n";
        if (!host.empty()) e.hostNames += host + "/" + name + std::string(1, '\0');
        if (isDir) {
            int child = openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            bool removed = child >= 0 && walk(child, full, e, "", level + 1, &total);
            if (child >= 0) close(child);
            // dx /r tries every directory it has walked, matched or not
            if (removed)
                e.removeAll += full + "\n";
            else
                empties = false;
            continue;
        }
        total += known ? st.st_size : 0;
        e.files += 1;
        e.bytes += known ? st.st_size : 0;
        e.removeAll += full + "\n";
        if (known && S_ISREG(st.st_mode) && holdsNeedle(dfd, name)) e.grep += full + "\n";
        if (matchesBak(name)) {
            if (known && !(st.st_mode & S_IWUSR)) {
                e.readOnlyBak += full + ": ";
            } else {
                e.bak += full + "\n";
                ++e.bakFiles;
            }
        }
    }
    return empties;
}

// The expectations for the host directory `host` (OS/2 path `os2`), worked out
// by this process, or with `asNobody` by a child that is nobody.
Expected expect(const std::string& host, const std::string& os2, bool asNobody = false) {
    Expected e;
    auto run = [&] {
        int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            if (walk(fd, os2, e, host)) e.removeAll += os2 + "\n";
            close(fd);
        }
    };
    if (!asNobody) {
        run();
        return e;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return e;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        passwd* pw = getpwnam("nobody");
        if (!pw || setgroups(0, nullptr) != 0 || setresgid(pw->pw_gid, pw->pw_gid, pw->pw_gid) != 0 ||
            setresuid(pw->pw_uid, pw->pw_uid, pw->pw_uid) != 0)
            _exit(1);
        run();
        std::string packed;
        auto put = [&packed](const std::string& s) { packed += std::to_string(s.size()) + ":" + s; };
        for (const std::string* s : {&e.all, &e.grep, &e.bak, &e.readOnlyBak, &e.removeAll, &e.hostNames}) put(*s);
        put(std::to_string(e.files));
        put(std::to_string(e.bytes));
        size_t done = 0;
        while (done < packed.size()) {
            ssize_t w = write(pipeFds[1], packed.data() + done, packed.size() - done);
            if (w <= 0) _exit(1);
            done += size_t(w);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string packed;
    char buf[65536];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) packed.append(buf, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the walk as nobody failed";
    size_t at = 0;
    auto get = [&packed, &at]() {
        size_t colon = packed.find(':', at);
        if (colon == std::string::npos) return std::string();
        size_t length = std::stoul(packed.substr(at, colon - at));
        std::string s = packed.substr(colon + 1, length);
        at = colon + 1 + length;
        return s;
    };
    for (std::string* s : {&e.all, &e.grep, &e.bak, &e.readOnlyBak, &e.removeAll, &e.hostNames}) *s = get();
    e.files = std::atoll(get().c_str());
    e.bytes = std::atoll(get().c_str());
    return e;
}

// Every path below `host` (backslash names included), each with its type and size.
std::map<std::string, std::string> inventory(const std::string& host) {
    std::map<std::string, std::string> items;
    std::function<void(int, const std::string&)> scan = [&](int dfd, const std::string& rel) {
        int copy = dup(dfd);
        DIR* dir = fdopendir(copy);
        if (!dir) {
            close(copy);
            return;
        }
        std::vector<std::string> names;
        while (dirent* d = readdir(dir))
            if (std::strcmp(d->d_name, ".") && std::strcmp(d->d_name, "..")) names.push_back(d->d_name);
        closedir(dir);
        for (const std::string& name : names) {
            struct stat st;
            if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            std::string path = rel + "/" + name;
            items[path] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
            if (S_ISDIR(st.st_mode)) {
                int child = openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) {
                    scan(child, path);
                    close(child);
                }
            }
        }
    };
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        scan(fd, "");
        close(fd);
    }
    return items;
}

// Watches paths for any access (inotify) and says afterwards which were touched.
class Watch {
public:
    Watch() : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~Watch() {
        if (fd >= 0) close(fd);
    }
    void add(const std::string& path, uint32_t mask) {
        int wd = inotify_add_watch(fd, path.c_str(), mask);
        EXPECT_GE(wd, 0) << "inotify on " << path << ": " << std::strerror(errno);
        paths[wd] = path;
    }
    // Every event since the last call, as "path[/name] event".
    std::vector<std::string> events() {
        std::vector<std::string> out;
        alignas(inotify_event) char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                std::string what = paths[ev->wd];
                if (ev->len) what += std::string("/") + ev->name;
                what += (ev->mask & IN_OPEN) ? " opened" : " changed or read";
                out.push_back(what);
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return out;
    }

private:
    int fd;
    std::map<int, std::string> paths;
};

// Shows the first difference of two long texts.
std::string firstDifference(const std::string& got, const std::string& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    size_t from = i > 200 ? i - 200 : 0;
    return "first difference at byte " + std::to_string(i) + " of " + std::to_string(got.size()) + " (expected " +
        std::to_string(want.size()) + ")\n got: ..." + got.substr(from, 400) + "\nwant: ..." +
        want.substr(from, 400);
}

#define EXPECT_SAME_TEXT(got, want) EXPECT_TRUE((got) == (want)) << firstDifference(got, want)

bool canBecomeNobody() { return geteuid() == 0 && !nobodyPrefix().empty() && getpwnam("nobody") != nullptr; }

// ---------------------------------------------------------------------------

// One hostile tree for the whole suite (it takes a few seconds to build), with
// a second copy for dx, which changes it.
class HostileTree : public ::testing::Test {
protected:
    static TempDir* tmp;
    static std::string drive, outside, tree, copy;
    static bool outsideMounted;

    // Every access to "outside" while a tool runs counts against the tool, so
    // no other process of the machine may reach it (a find or du over /tmp
    // would fail the cases). A tmpfs mounted on it in a mount namespace of this
    // process, which the tools it starts share, hides it from every other
    // process. Without the privilege for that, it stays a plain folder.
    static void makeOutsidePrivate() {
        makeDirs(outside);
        outsideMounted = unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("qltest", outside.c_str(), "tmpfs", 0, "mode=0755") == 0;
    }

    static void SetUpTestSuite() {
        tmp = new TempDir;
        // nobody must be able to reach the tree for the cases that drop privileges
        chmod(tmp->path().c_str(), 0755);
        drive = *tmp / "C";
        outside = *tmp / "outside";
        tree = drive + "/tree";
        copy = drive + "/copy";
        makeDirs(drive);
        makeOutsidePrivate();
        writeFile(outside + "/victim.bak", needle);
        writeFile(outside + "/sub/inner.bak", needle);
        writeFile(outside + "/sub/other.txt", "other\n");
        int fd = open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        buildTree(fd, "tree", outside, true);
        buildTree(fd, "copy", outside, false);
        close(fd);
    }
    static void TearDownTestSuite() {
        if (outsideMounted) umount2(outside.c_str(), MNT_DETACH);
        delete tmp;
        tmp = nullptr;
    }

    // Runs tool `name`, as nobody when asked, in the root of drive C.
    static RunResult tool(const std::string& name, const std::vector<std::string>& args, bool asNobody = false,
                          const std::string& threads = "", const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv;
        if (asNobody) argv = nobodyPrefix();
        argv.push_back(binary(name));
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = toolEnv(drive, env);
        if (!threads.empty()) options.env.push_back("OS2UTILS_THREADS=" + threads);
        options.cwd = drive;
        options.timeoutSeconds = 300;
        return run(argv, options);
    }

    // What nothing may touch: the folder outside every drive.
    static void expectOutsideUntouched(Watch& watch) {
        for (const std::string& event : watch.events()) ADD_FAILURE() << "outside the tree: " << event;
        EXPECT_EQ(readFile(outside + "/victim.bak"), needle);
        EXPECT_EQ(readFile(outside + "/sub/inner.bak"), needle);
        EXPECT_EQ(readFile(outside + "/sub/other.txt"), "other\n");
    }

    static void watchOutside(Watch& watch) {
        const uint32_t all = IN_ALL_EVENTS & ~IN_CLOSE_NOWRITE;
        watch.add(outside, all);
        watch.add(outside + "/sub", all);
    }
};

TempDir* HostileTree::tmp = nullptr;
std::string HostileTree::drive, HostileTree::outside, HostileTree::tree, HostileTree::copy;
bool HostileTree::outsideMounted = false;

TEST_F(HostileTree, FinderListsEveryEntryOnceAndNothingElse) {
    Expected want = expect(tree, "C:\\tree");
    Watch watch;
    watchOutside(watch);
    RunResult r = tool("ql", {"C:\\tree", "/quiet"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_SAME_TEXT(r.out, want.all);
    expectOutsideUntouched(watch);
    // A few landmarks, so the independent walk cannot be wrong in the same way.
    for (const char* part : {"\\names\\new\nline.bak\n", "\\names\\-rf\n", "\\links\\root\n", "\\deep\\d\\d\\d\\d",
                             "\\big\\e099999\n", "\\text\\sparse.bin\n",
                             "\\names\\a\xe2\x88\x95"
                             "b\n",
                             "\\names\\c:olon\\in.bak\n", "\\names\\c:olon\n", "\\names\\a:b.bak\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    for (const char* absent : {"slash.bak", "outside\\x.bak", "with\\bs", "victim", "\\links\\root\\",
                               "\\links\\loop\\", "\\links\\up\\", "\\links\\out-abs\\"})
        EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
}

TEST_F(HostileTree, SizerCountsEveryFileAndByte) {
    Expected want = expect(tree, "C:\\tree");
    EXPECT_GE(want.bytes, 5LL << 30);
    EXPECT_GT(want.files, 100000);
    Watch watch;
    watchOutside(watch);
    RunResult r = tool("tl", {"/s", "C:\\tree"});
    EXPECT_EQ(r.status, 0) << r.err;
    char line[256];
    std::snprintf(line, sizeof line, "%10lld %10lld C:\\tree\\* /s\n\nTotal %lld files occupying %lld bytes\n",
                  want.files, want.bytes, want.files, want.bytes);
    EXPECT_EQ(r.out, line);
    expectOutsideUntouched(watch);
}

TEST_F(HostileTree, TextSearchReadsTextFilesAndNeverOpensAPipe) {
    Expected want = expect(tree, "C:\\tree");
    Watch watch;
    watchOutside(watch);
    Watch pipes;
    // Opening a FIFO for reading would block until some writer came; the search
    // must not open it at all (nor the socket).
    pipes.add(tree + "/names", IN_OPEN);
    RunResult r = tool("ql", {"C:\\tree", "/grep:needle", "/quiet"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_SAME_TEXT(r.out, want.grep);
    for (const std::string& event : pipes.events())
        for (const char* special : {"/fifo ", "/fifo.bak ", "/sock.bak "})
            EXPECT_EQ(event.find(special), std::string::npos) << event;
    expectOutsideUntouched(watch);
    EXPECT_NE(r.out.find("C:\\tree\\perm\\secret.txt\n"), std::string::npos);  // root reads it
    EXPECT_EQ(r.out.find("bin.dat"), std::string::npos);
    EXPECT_EQ(r.out.find("sparse.bin"), std::string::npos);
}

// Read ahead on eight threads or listed one directory at a time, every tool
// writes the same bytes: the walk takes the listings in the same order and the
// hooks run on the walk's own thread.
TEST_F(HostileTree, OneThreadAndEightWriteTheSameBytes) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"ql", {"C:\\tree"}},
        {"ql", {"C:\\tree\\*.bak", "/filesonly"}},
        {"ql", {"C:\\tree", "/dirsonly", "/quiet"}},
        {"ql", {"C:\\tree", "/size:>100", "/quiet"}},
        {"ql", {"C:\\tree", "/date:>=1.1.2000", "/quiet"}},
        {"ql", {"C:\\tree", "/grep:needle"}},
        {"ql", {"C:\\tree", "/igrep:!NEEDLE", "/quiet"}},
        {"ql", {"C:\\tree", "/tree:3", "/quiet", "/print:{10:size} {date} {time} {fullname}\n"}},
        {"ql", {"C:\\tree\\names", "/quiet", "/execute:printf '%s\\0' {fullname}"}},
        {"tl", {"/s", "C:\\tree"}},
        {"tl", {"C:\\tree\\names\\*.bak"}},
    };
    for (const auto& [name, args] : runs) {
        SCOPED_TRACE(name + " " + args[0] + (args.size() > 1 ? " " + args[1] : ""));
        RunResult one = tool(name, args, false, "1");
        RunResult eight = tool(name, args, false, "8");
        EXPECT_EQ(one.status, eight.status);
        EXPECT_SAME_TEXT(eight.out, one.out);
        EXPECT_SAME_TEXT(eight.err, one.err);
    }
}

// dx on eight threads deletes, removes, refuses and says exactly what it does on
// one: on two fresh copies of the tree (names of one length, as the tree's long
// paths are measured from its top), the same lines and the same entries left.
TEST_F(HostileTree, RemoverOnOneThreadAndEightDoesTheSame) {
    int fd = open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    buildTree(fd, "t1", outside, false);
    buildTree(fd, "t8", outside, false);
    close(fd);
    Watch watch;
    watchOutside(watch);
    // Each entry left with its type and size; the times differ between the copies.
    auto shapeOf = [](const std::string& host) {
        std::map<std::string, std::string> shape;
        for (const auto& [path, what] : inventory(host)) shape[path] = what.substr(0, what.rfind(' '));
        return shape;
    };
    auto asOne = [](std::string text) {
        for (size_t at = 0; (at = text.find("C:\\t8", at)) != std::string::npos; at += 5) text[at + 4] = '1';
        return text;
    };
    const std::vector<std::vector<std::string>> runs = {
        {"/s", "*.bak"},
        {"/s", "/r", "/f", "*"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args.back());
        std::vector<std::string> oneArgs(args.begin(), args.end() - 1), eightArgs = oneArgs;
        oneArgs.push_back("C:\\t1\\" + args.back());
        eightArgs.push_back("C:\\t8\\" + args.back());
        RunResult one = tool("dx", oneArgs, false, "1");
        RunResult eight = tool("dx", eightArgs, false, "8");
        EXPECT_EQ(one.status, eight.status);
        EXPECT_NE(one.out, "");
        EXPECT_SAME_TEXT(asOne(eight.out), one.out);
        EXPECT_SAME_TEXT(asOne(eight.err), one.err);
        EXPECT_EQ(shapeOf(drive + "/t8"), shapeOf(drive + "/t1"));
    }
    expectOutsideUntouched(watch);
}

// The host form of every name reaches the command as one literal word, in
// shell syntax of every kind.
TEST_F(HostileTree, ExecuteHandsEveryNameOverAsOneWord) {
    Expected want = expect(tree + "/names", "C:\\tree\\names");
    Watch watch;
    watchOutside(watch);
    for (const char* format : {
             "printf '%s\\0' {fullname}",
             "printf '%s\\0' \"$(cat <<E\\n{fullname}\\nE\\n)\"",
             "printf '%s\\0' \"$(case a in a) printf '%s' {fullname};; esac)\"",
             "printf '%s\\0' \"`printf '%s' \\\"{fullname}\\\"`\"",
             "printf '%s\\0' \"`printf '%s' {fullname} # {fullname}\\n`\"",
         }) {
        RunResult r = tool("ql", {"C:\\tree\\names", "/tree:1", "/quiet", std::string("/execute:") + format});
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
        EXPECT_SAME_TEXT(r.out, want.hostNames);
        EXPECT_FALSE(access((drive + "/pwned").c_str(), F_OK) == 0) << format << ": a name ran as a command";
    }
    expectOutsideUntouched(watch);
}

// With OS2UTILS_HOSTPATHS=1 every name reaches the tools of the host: ql lists
// the whole tree in host form, records ended by "\0" pass through xargs -0 to
// stat, which finds every entry as itself, and tl names the host path. Without
// it the OS/2 forms pass through xargs -0 byte for byte.
TEST_F(HostileTree, HostPathsAndZeroBytesFeedXargs) {
    auto replaceAll = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
        return text;
    };
    auto shell = [&](const std::string& script, const std::vector<std::string>& env) {
        RunOptions options;
        options.env = toolEnv(drive, env);
        options.cwd = drive;
        options.timeoutSeconds = 300;
        return run({"/bin/sh", "-c", script, "sh", binary("ql")}, options);
    };
    const std::vector<std::string> hostPaths = {"OS2UTILS_HOSTPATHS=1"};
    Expected want = expect(tree, "C:\\tree");
    // No listed name holds a backslash: every one left is a separator.
    const std::string hostAll = replaceAll(replaceAll(want.all, "C:\\tree\\", tree + "/"), "\\", "/");
    RunResult r = shell("\"$1\" 'C:\\tree' /quiet", hostPaths);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_SAME_TEXT(r.out, hostAll);

    Expected names = expect(tree + "/names", "C:\\tree\\names");
    ASSERT_NE(names.hostNames, "");
    const std::string list = "\"$1\" 'C:\\tree\\names' /tree:1 /quiet '/print:{fullname}\\0' | xargs -0 ";
    r = shell(list + "stat --printf '%n\\0' --", hostPaths);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err, "");
    EXPECT_SAME_TEXT(r.out, names.hostNames);
    r = shell(list + "printf '%s\\0'", {});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_SAME_TEXT(r.out, replaceAll(names.hostNames, tree + "/names/", "C:\\tree\\names\\"));

    r = tool("tl", {"/s", "C:\\tree"}, false, "", hostPaths);
    char line[4200];
    std::snprintf(line, sizeof line, "%10lld %10lld %s/* /s\n\nTotal %lld files occupying %lld bytes\n",
                  want.files, want.bytes, tree.c_str(), want.files, want.bytes);
    EXPECT_EQ(r.out, line);
}

// As nobody: directories that cannot be listed or searched contribute what
// can be seen of them, unreadable files are reported and skipped.
TEST_F(HostileTree, PermissionsAsNobody) {
    if (!canBecomeNobody())
        GTEST_SKIP() << "needs root, setpriv and the user nobody to drop privileges "
                        "(as root nothing is unreadable)";
    Expected want = expect(tree + "/perm", "C:\\tree\\perm", true);
    ASSERT_NE(want.all, "");
    struct Run {
        std::string tool;
        std::vector<std::string> args;
        std::string Expected::*text;  // expected standard output, or null for tl
    };
    const std::vector<Run> runs = {
        {"ql", {"C:\\tree\\perm", "/quiet"}, &Expected::all},
        {"ql", {"C:\\tree\\perm", "/grep:needle", "/quiet"}, &Expected::grep},
        {"tl", {"/s", "C:\\tree\\perm"}, nullptr},
    };
    const std::string unlisted =
        "C:\\tree\\perm\\locked: Permission denied\nC:\\tree\\perm\\nolist: Permission denied\n"
        "C:\\tree\\perm\\nosearch\\s: Permission denied\n";
    for (const Run& run : runs) {
        RunResult r = tool(run.tool, run.args, true);
        // tl names each directory it cannot list, and its count is incomplete.
        EXPECT_EQ(r.status, run.text ? 0 : 1) << run.tool << ": " << r.err;
        if (!run.text) {
            EXPECT_EQ(r.err, unlisted);
        }
        if (run.text) {
            EXPECT_SAME_TEXT(r.out, want.*run.text);
        } else {
            char line[256];
            std::snprintf(line, sizeof line,
                          "%10lld %10lld C:\\tree\\perm\\* /s\n\nTotal %lld files occupying %lld bytes\n",
                          want.files, want.bytes, want.files, want.bytes);
            EXPECT_EQ(r.out, line);
        }
    }
    // What nobody can and cannot see, so that the expectation itself is checked.
    EXPECT_NE(want.all.find("C:\\tree\\perm\\locked\n"), std::string::npos);
    EXPECT_EQ(want.all.find("inner.bak"), std::string::npos);
    EXPECT_EQ(want.all.find("hidden.bak"), std::string::npos);
    EXPECT_NE(want.all.find("C:\\tree\\perm\\nosearch\\f1.bak\n"), std::string::npos);
    EXPECT_EQ(want.grep, "C:\\tree\\perm\\open.txt\n");
    // Without /quiet the unreadable file is named.
    RunResult loud = tool("ql", {"C:\\tree\\perm", "/grep:needle"}, true);
    EXPECT_NE(loud.err.find("secret.txt"), std::string::npos) << loud.err;
}

// dx on the copy: first the .bak files only, then everything; nothing outside
// the copy is touched, nothing below a name holding a backslash either.
TEST_F(HostileTree, RemoverDeletesExactlyWhatItsOperandMatches) {
    Watch watch;
    watchOutside(watch);
    Watch original;
    original.add(tree, IN_DELETE | IN_DELETE_SELF | IN_MODIFY | IN_ATTRIB | IN_MOVE);

    auto before = inventory(copy);
    Expected want = expect(copy, "C:\\copy");
    ASSERT_NE(want.bak, "");
    RunResult r = tool("dx", {"/s", "C:\\copy\\*.bak"});
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);  // the read-only file
    EXPECT_SAME_TEXT(r.out, want.bak);
    EXPECT_NE(r.err.find(want.readOnlyBak + "Permission denied\n"), std::string::npos) << r.err;
    // On disk: exactly the matching, writable files are gone.
    auto after = inventory(copy);
    long gone = 0;
    for (const auto& [path, what] : before) {
        if (after.count(path)) continue;
        ++gone;
        std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_TRUE(!S_ISDIR(std::stoul(what)) && path.find('\\') == std::string::npos && matchesBak(name))
            << "deleted: " << path;
    }
    EXPECT_EQ(after.size() + size_t(gone), before.size());
    EXPECT_EQ(gone, want.bakFiles);
    for (const char* kept : {"/names/ro.bak", "/names/..\\..\\outside/x.bak", "/names/dir\\with\\bs/z.bak",
                             "/names/Sub", "/names/-rf"})
        EXPECT_TRUE(after.count(kept)) << kept;
    EXPECT_FALSE(after.count("/names/c:olon/in.bak"));
    EXPECT_FALSE(after.count("/names/a:b.bak"));

    // Everything that can be deleted, and every directory that empties.
    want = expect(copy, "C:\\copy");
    r = tool("dx", {"/s", "/r", "/f", "C:\\copy\\*"});
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);  // the directories not emptied
    EXPECT_SAME_TEXT(r.out, want.removeAll);
    std::set<std::string> left;
    for (const auto& [path, what] : inventory(copy)) left.insert(path);
    const std::set<std::string> unmatchedOrBelowBackslashes = {
        "/names",
        "/names/..\\..\\outside",
        "/names/..\\..\\outside/x.bak",
        "/names/..\\..\\outside/sub",
        "/names/..\\..\\outside/sub/y.bak",
        "/names/back\\slash.bak",
        "/names/dir\\with\\bs",
        "/names/dir\\with\\bs/z.bak",
    };
    EXPECT_EQ(left, unmatchedOrBelowBackslashes);
    expectOutsideUntouched(watch);
    for (const std::string& event : original.events()) ADD_FAILURE() << "the original tree changed: " << event;
}

#ifdef HAVE_WCNT32
// wcnt32's worker, run on the tree without a terminal: its posts are collected
// by a dialog of the window layer.
std::vector<std::string>* postedLines = nullptr;

MRESULT collectLines(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND && (SHORT1FROMMP(mp1) == CMD_ADDLINE || SHORT1FROMMP(mp1) == CMD_SETTITLE)) {
        auto* text = static_cast<char*>(PVOIDFROMMP(mp2));
        if (SHORT1FROMMP(mp1) == CMD_ADDLINE && postedLines) postedLines->emplace_back(text);
        std::free(text);
        return 0;
    }
    if (msg == WM_INITDLG) return 0;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The worker sums every file below each directory (names with a colon too, as
// its "*.*" search lists them) and posts one line per directory down to the
// display depth, after the lines of its sub-directories.
TEST_F(HostileTree, DiskUsageWorkerTotalsEveryDirectory) {
    Expected want = expect(tree, "C:\\tree");
    Watch watch;
    watchOutside(watch);
    HAB hab = WinInitialize(PMINIT_NOTERMINAL);
    ASSERT_NE(hab, 0u);
    HMQ hmq = WinCreateMsgQueue(hab, 50);
    ASSERT_NE(hmq, 0u);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, collectLines, NULLHANDLE, ID_DUDIALOG, nullptr);
    ASSERT_TRUE(dlg);
    hWnd = dlg;
    setDieFlag(0);
    std::vector<std::string> lines;
    postedLines = &lines;
    int64_t total = -1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        total = ftw(strdup(tree.c_str()), 2);
        WinPostMsg(dlg, WM_NULL, MPVOID, MPVOID);
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!done || pmQueryMsgCount(hmq) != 0) {
        QMSG m;
        if (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) {
            WinDispatchMsg(hab, &m);
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            setDieFlag(1);  // a hang: stop the worker and fail
            ADD_FAILURE() << "the worker did not finish";
            deadline += std::chrono::seconds(60);
        }
        pmWaitMsg(hab, 20);
    }
    worker.join();
    postedLines = nullptr;
    WinDestroyWindow(dlg);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    hWnd = NULLHANDLE;

    std::vector<std::string> expected;
    long long all = 0;
    for (const Expected::DirTotal& d : want.dirTotals) {
        if (d.level == 1) all = d.bytes;
        if (d.level > 2) continue;
        char number[32];
        std::snprintf(number, sizeof number, "%10lld ", d.bytes);
        // The worker joins names with the separator of the start as typed: "/" here.
        std::string below = d.os2.substr(std::strlen("C:\\tree"));
        std::replace(below.begin(), below.end(), '\\', '/');
        expected.push_back(number + tree + below);
    }
    EXPECT_EQ(total, all);
    EXPECT_GT(all, 5LL << 30);
    EXPECT_EQ(lines, expected);
    expectOutsideUntouched(watch);
}
#endif

// A user's regular expression that a plain backtracker would take years over
// comes back, with the right answers, in bounded time.
TEST(PathologicalPattern, TextSearchComesBack) {
    TempDir tmp;
    // An odd run of letters is no two equal halves: no line of odd.txt matches
    // the first pattern; even.txt has one line that does. 509 letters and the x
    // make one piece of a line for the search. The lines of b.txt hold a "b",
    // but not at their end.
    std::string odd, bs;
    for (int i = 0; i < 5; ++i) {
        odd += std::string(509, 'a') + "x\n";
        bs += "b" + std::string(509, 'a') + "\n";
    }
    ASSERT_TRUE(writeFile(tmp / "C/odd.txt", odd));
    ASSERT_TRUE(writeFile(tmp / "C/even.txt", odd + std::string(200, 'a') + "x\n"));
    ASSERT_TRUE(writeFile(tmp / "C/b.txt", bs));
    ASSERT_TRUE(writeFile(tmp / "C/long.txt", std::string(100000, 'a') + "\n"));
    struct Case {
        std::string pattern;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"^\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3x", "C:\\even.txt\n"},
        {"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b$", ""},
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\1*\\2*\\3*b$", ""},
        {"\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4b$", ""},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.env = toolEnv(tmp / "C");
        options.cwd = tmp / "C";
        options.timeoutSeconds = 120;
        RunResult r = run({binary("ql"), "C:\\*.txt", "/grep:" + c.pattern, "/quiet"}, options);
        EXPECT_EQ(r.status, 0) << c.pattern << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.pattern;
    }
}

// ---------------------------------------------------------------------------
// Depth and descriptors: a chain of directories far deeper than the stack or the
// descriptors of a process allow, walked by every tool.

// C:\deep\d\d...\d\x.txt (`levels` directories named d below C:\deep), built
// relative to descriptors so that neither depth nor path length is in the way.
void buildChain(const std::string& top, int levels) {
    ASSERT_TRUE(makeDirs(top));
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        CHECK_SYS(mkdirat(fd, "d", 0755), "mkdir");
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0) << strerror(errno);
        close(fd);
        fd = next;
    }
    int f = openat(fd, "x.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0);
    CHECK_SYS(write(f, "hello\n", 6), "write");
    close(f);
    close(fd);
}

// The full name of the file at the bottom of the chain.
std::string chainFile(int levels) {
    std::string name = "C:\\deep";
    for (int i = 0; i < levels; ++i) name += "\\d";
    return name + "\\x.txt";
}

class DeepTree : public ::testing::Test {
protected:
    // In memory where the host has a tmpfs (a disk file system takes minutes to
    // create and remove 100,000 directories), else in the temporary directory.
    std::string base = makeBase();
    std::string drive = base + "/C";
    std::string top = drive + "/deep";

    static std::string makeBase() {
        const char* tmpdir = getenv("TMPDIR");
        std::string where = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmpdir && *tmpdir ? tmpdir : "/tmp";
        std::string pattern = where + "/deeptree.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) return where + "/deeptree.failed";
        return name.data();
    }
    ~DeepTree() override {
        // Deeper than the test's own removal goes: rm walks any depth.
        RunOptions options;
        options.inherit = true;
        run({"/bin/rm", "-rf", base}, options);
    }
    RunResult tool(const std::string& name, const std::vector<std::string>& args, int maxFiles = 0,
                   const std::string& threads = "", const std::string& driveDir = "") {
        std::vector<std::string> argv{binary(name)};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = {"DRIVES=C=" + (driveDir.empty() ? drive : driveDir), "PATHSEP=\\", "SWITCHCHAR=/-",
                       "TZ=UTC", "LC_ALL=C"};
        if (!threads.empty()) options.env.push_back("OS2UTILS_THREADS=" + threads);
        options.cwd = driveDir.empty() ? drive : driveDir;
        options.maxFiles = maxFiles;
        options.timeoutSeconds = 600;
        return run(argv, options);
    }
};

// 100,000 levels: no walk recurses per level, and none needs the path to fit
// any buffer; dx removes the whole chain bottom-up.
TEST_F(DeepTree, HundredThousandLevels) {
#if defined(__SANITIZE_THREAD__)
    const int levels = 30000;  // each path copy costs far more under ThreadSanitizer
#else
    const int levels = 100000;
#endif
    buildChain(top, levels);
    RunResult t = tool("tl", {"/s", "C:\\deep"});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out, "         1          6 C:\\deep\\* /s\n\nTotal 1 files occupying 6 bytes\n");
    RunResult q = tool("ql", {"C:\\deep\\x.txt", "/quiet", "/grep:hello"});
    EXPECT_EQ(q.status, 0);
    EXPECT_TRUE(q.out == chainFile(levels) + "\n") << q.out.size() << " bytes: " << q.out.substr(0, 200);
    EXPECT_EQ(q.err, "");
    RunResult d = tool("dx", {"/s", "/r", "/q", "C:\\deep\\*"});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.err, "");
    EXPECT_NE(access(top.c_str(), F_OK), 0);
}

// More levels than descriptors: ql's text search still opens the file at the
// bottom (relative to its listing) and tl and dx still reach every level.
TEST_F(DeepTree, MoreLevelsThanDescriptors) {
    const int levels = 120;
    buildChain(top, levels);
    RunResult q = tool("ql", {"C:\\deep\\x.txt", "/quiet", "/grep:hello"}, 40);
    EXPECT_EQ(q.out, chainFile(levels) + "\n");
    EXPECT_EQ(q.err, "");
    RunResult t = tool("tl", {"/s", "C:\\deep"}, 20);
    EXPECT_EQ(t.out, "         1          6 C:\\deep\\* /s\n\nTotal 1 files occupying 6 bytes\n");
    RunResult d = tool("dx", {"/s", "/r", "/q", "C:\\deep\\*"}, 20);
    EXPECT_EQ(d.err, "");
    EXPECT_NE(access(top.c_str(), F_OK), 0);
}

// Deeper than the descriptor limit, with files on every level: one thread and
// eight give the same bytes, dx on two copies of the tree included.
TEST_F(DeepTree, OneThreadAndEightAgreeBelowTheDescriptorLimit) {
    const int levels = 150;
    std::string copies[2] = {base + "/one", base + "/eight"};
    for (const std::string& c : copies) {
        buildChain(c + "/deep", levels);
        std::string dir = c + "/deep";
        for (int i = 0; i < levels; i += 7) {
            writeFile(dir + "/f" + std::to_string(i) + ".bak", std::string(size_t(i), 'x'));
            writeFile(dir + "/g" + std::to_string(i) + ".txt", "hello\n");
            dir += "/d";
        }
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"ql", {"C:\\deep", "/quiet", "/print:{size} {date} {time} {fullname}\n"}},
        {"ql", {"C:\\deep\\*.txt", "/grep:hello"}},
        {"tl", {"/s", "C:\\deep"}},
        {"dx", {"/s", "/r", "C:\\deep\\*.bak"}},
    };
    for (const auto& [name, args] : runs) {
        SCOPED_TRACE(name + " " + args[0]);
        RunResult one = tool(name, args, 24, "1", copies[0]);
        RunResult eight = tool(name, args, 24, "8", copies[1]);
        EXPECT_EQ(one.status, eight.status);
        EXPECT_EQ(eight.out, one.out);
        EXPECT_EQ(eight.err, one.err);
        EXPECT_NE(one.out, "");
    }
}

}  // namespace
