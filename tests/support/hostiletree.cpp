#include "hostiletree.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace testsupport {

int makeDir(int dfd, const std::string& name) {
    CHECK_SYS(mkdirat(dfd, name.c_str(), 0755), "mkdir " << name);
    int fd = openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    CHECK_SYS(fd, "open " << name);
    return fd;
}

void makeFile(int dfd, const std::string& name, const std::string& content, mode_t mode) {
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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

// The wildcard *.bak: any name ending in .bak (a colon before it too), a-z case ignored.
bool matchesBak(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = char(lowerAscii(c));
    return tail == ".bak";
}

namespace {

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

}  // namespace

// The expectations for the host directory `host` (OS/2 path `os2`), worked out
// by this process, or with `asNobody` by a child that is nobody.
Expected expect(const std::string& host, const std::string& os2, bool asNobody) {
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

std::string firstDifference(const std::string& got, const std::string& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    size_t from = i > 200 ? i - 200 : 0;
    return "first difference at byte " + std::to_string(i) + " of " + std::to_string(got.size()) + " (expected " +
        std::to_string(want.size()) + ")\n got: ..." + got.substr(from, 400) + "\nwant: ..." +
        want.substr(from, 400);
}

bool canBecomeNobody() { return geteuid() == 0 && !nobodyPrefix().empty() && getpwnam("nobody") != nullptr; }

TempDir* HostileTree::tmp = nullptr;
std::string HostileTree::drive, HostileTree::outside, HostileTree::tree, HostileTree::copy;
bool HostileTree::outsideMounted = false;

}  // namespace testsupport
