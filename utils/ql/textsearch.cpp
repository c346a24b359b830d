#include "textsearch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dir.h"
#include "findsettings.h"
#include "hostdir.h"
#include "host.h"
#include "os2.h"
#include "output.h"

namespace {

constexpr size_t pieceMax = 511;    // bytes fgets gives at most with a 512-byte buffer
constexpr size_t binaryTest = 512;  // bytes the binary test looks at
constexpr size_t blockSize = 256 * 1024;

std::string literal;         // required run of the current expression, "" for none
bool literalFolded = false;  // compare with a-z folded to upper case

// The reading state of one file: buffer[0] is always the start of a piece.
struct Reader {
    char* buffer = nullptr;  // blockSize bytes and room for a terminating zero
    size_t length = 0;
    bool atEnd = false;
    int fd = -1;
    long long knownSize = -1;
    long long total = 0;
    bool unsure = false;  // the matcher gave up on a piece (taken as no match)

    void fill() {
        size_t want = blockSize - length;
        ssize_t n;
        do n = ::read(fd, buffer + length, want);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            atEnd = true;
            return;
        }
        length += size_t(n);
        total += n;
        // A short read that reaches the size the status gave is the end of the file.
        if (knownSize >= 0 && total >= knownSize && size_t(n) < want) atEnd = true;
    }

    // The expression's verdict on the piece [from, to): the matcher sees it as a
    // zero-terminated text, so it stops at a zero byte inside the piece.
    bool testPiece(size_t from, size_t to) {
        char saved = buffer[to];
        buffer[to] = 0;
        int gaveUp = 0;
        bool hit = findSettings.grepPattern.match(buffer + from, &gaveUp) != 0;
        buffer[to] = saved;
        if (gaveUp) unsure = true;
        return hit;
    }

    // The end of the piece that starts at `start`, searching for its line feed from
    // `from` (no line feed lies between them); 0 when the piece is not complete yet.
    size_t pieceEnd(size_t start, size_t from) const {
        size_t limit = std::min(start + pieceMax, length);
        const void* nl = std::memchr(buffer + from, '\n', limit - from);
        if (nl) return size_t(static_cast<const char*>(nl) - buffer) + 1;
        if (start + pieceMax <= length) return start + pieceMax;
        return atEnd ? length : 0;
    }

    // Every piece in the buffer from `p` on, one after the other. True at the first
    // that matches; else `rest` is where the incomplete last piece starts.
    bool scanAll(size_t& rest) {
        size_t p = 0;
        while (p < length) {
            size_t end = pieceEnd(p, p);
            if (end == 0) break;
            if (testPiece(p, end)) return true;
            p = end;
        }
        rest = p;
        return false;
    }

    const char* findLiteral(const char* from, const char* to) const {
        size_t n = literal.size();
        if (size_t(to - from) < n) return nullptr;
        if (!literalFolded) return static_cast<const char*>(memmem(from, size_t(to - from), literal.data(), n));
        const char* last = to - n;  // the last place an occurrence can start
        char upper = literal[0];
        char lower = (upper >= 'A' && upper <= 'Z') ? char(upper + 32) : upper;
        auto next = [&](const char* p, char c) -> const char* {
            return p <= last ? static_cast<const char*>(std::memchr(p, c, size_t(last - p) + 1)) : nullptr;
        };
        const char* nu = next(from, upper);
        const char* nl = lower != upper ? next(from, lower) : nullptr;
        for (;;) {
            const char* c = !nu ? nl : !nl ? nu : std::min(nu, nl);
            if (!c) return nullptr;
            size_t i = 1;
            for (; i < n; ++i) {
                char t = c[i];
                if (t >= 'a' && t <= 'z') t = char(t - 32);
                if (t != literal[i]) break;
            }
            if (i == n) return c;
            if (c == nu) nu = next(c + 1, upper);
            if (c == nl) nl = next(c + 1, lower);
        }
    }

    // The start of the last, incomplete piece of the buffer when the pieces run
    // from `p`: after the last line feed, pieces of 511 bytes.
    size_t restStart(size_t p) const {
        const void* nl = memrchr(buffer + p, '\n', length - p);
        size_t base = nl ? size_t(static_cast<const char*>(nl) - buffer) + 1 : p;
        return base + (length - base) / pieceMax * pieceMax;
    }

    // As scanAll, but only the pieces that hold the required literal are tested.
    bool scanLiteral(size_t& rest) {
        size_t p = 0;
        for (;;) {
            const char* hit = findLiteral(buffer + p, buffer + length);
            if (!hit) {
                rest = atEnd ? length : restStart(p);
                return false;
            }
            size_t at = size_t(hit - buffer);
            // The piece holding `at`: pieces restart after every line feed.
            const void* nl = memrchr(buffer + p, '\n', at - p);
            size_t base = nl ? size_t(static_cast<const char*>(nl) - buffer) + 1 : p;
            size_t start = base + (at - base) / pieceMax * pieceMax;
            size_t end = pieceEnd(start, at);
            if (end == 0) {
                rest = start;
                return false;
            }
            if (at + literal.size() <= end && testPiece(start, end)) return true;
            p = end;
        }
    }
};

// The read buffer, page-aligned: the kernel copies file data into an aligned
// destination markedly faster than into a heap block at a page offset of 16.
char* sharedBuffer() {
    alignas(4096) static char buffer[blockSize + 64];
    return buffer;
}

FileTest::Kind kindOf(ScanResult result) {
    switch (result) {
    case scanMatch: return FileTest::match;
    case scanBinary: return FileTest::binary;
    case scanUnsure: return FileTest::unsure;
    default: return FileTest::noMatch;
    }
}

}  // namespace

void setupTextSearch(const String& argument, int ignoreCase) {
    findSettings.grepMode = 1;
    String pattern = argument;
    if (pattern.length() > 0 && pattern[1] == '!') {
        findSettings.grepMode = 2;
        pattern = pattern(2, pattern.length() - 1);
    }
    findSettings.grepPattern = RegExp(pattern.text(), ignoreCase);
    // An expression that matches nothing by mistake would search the whole tree
    // for nothing: refused before anything is searched, as a bad date is.
    if (!findSettings.grepPattern.isValid()) {
        printError("invalid regular expression %s\n", argument.text());
        std::exit(1);
    }
    literal = findSettings.grepPattern.requiredLiteral().text();
    literalFolded = ignoreCase != 0;
}

int isBinaryFile(const char* head, size_t length) {
    return std::memchr(head, 0, std::min(length, binaryTest)) != nullptr;
}

const size_t textBufferSize = blockSize + 64;

ScanResult scanFile(int fd, long long knownSize, char* buffer) {
    Reader r;
    r.buffer = buffer ? buffer : sharedBuffer();
    r.fd = fd;
    r.knownSize = knownSize;
    while (!r.atEnd && r.length < binaryTest) r.fill();
    if (isBinaryFile(r.buffer, r.length)) return scanBinary;
    bool useLiteral = !literal.empty();
    // A required run longer than a piece is in no piece: nothing can match.
    if (useLiteral && literal.size() > pieceMax) return scanNoMatch;
    for (;;) {
        size_t rest = 0;
        if (useLiteral ? r.scanLiteral(rest) : r.scanAll(rest)) return scanMatch;
        if (r.atEnd) return r.unsure ? scanUnsure : scanNoMatch;
        std::memmove(r.buffer, r.buffer + rest, r.length - rest);
        r.length -= rest;
        r.fill();
    }
}

FileTest testEntry(DirEntry& entry) {
    // Pipes, devices and sockets carry the system bit: never opened.
    if (entry.attributes() & FILE_SYSTEM) return {FileTest::skipped, 0};
    int fd = entry.openForReading();
    if (fd < 0) {
        // A symbolic link is not followed: it is no text file of this directory.
        if (errno == ELOOP) return {FileTest::skipped, 0};
        return {FileTest::openFailed, errno};
    }
    ScanResult result = scanFile(fd, entry.size());
    ::close(fd);
    return {kindOf(result), 0};
}

FileTest testFileAt(int dirfd, const char* name, char* buffer) {
    // The walk's thread makes room among its listings when descriptors run
    // out, as its own open of an entry does; a worker leaves that to the walk.
    int fd = buffer ? ::openat(dirfd, name, host::kReadFlags) : host::openForReading(dirfd, name);
    if (fd < 0) {
        int error = errno;
        // A symbolic link is not followed: it is no text file of this directory.
        if (error == ELOOP) return {FileTest::skipped, 0};
        // Out of descriptors the walk's own open makes room first.
        if (error == EMFILE || error == ENFILE) return {FileTest::again, 0};
        return {FileTest::openFailed, error};
    }
    // Handed out as a regular file; become a pipe, device or socket since, it is
    // one that carries the system bit now and is not read.
    struct stat st;
    long long size = -1;
    if (::fstat(fd, &st) == 0) {
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            ::close(fd);
            return {FileTest::skipped, 0};
        }
        size = st.st_size;
    }
    ScanResult result = scanFile(fd, size, buffer);
    ::close(fd);
    return {kindOf(result), 0};
}

int verdictOf(const FileTest& test, const char* fullName) {
    const FindSettings& s = findSettings;
    switch (test.kind) {
    case FileTest::openFailed:
        if (!s.quiet)
            printError("open(\"%s\"): %s\n", shownName(shownPath(fullName), 2).c_str(), std::strerror(test.error));
        return 0;
    case FileTest::binary:
        if (!s.quiet) printError("%s: binary file ignored\n", shownName(shownPath(fullName), 2).c_str());
        return 0;
    case FileTest::unsure: {
        // Said once per run: the first file where it happened stands for the rest.
        static bool told = false;
        if (!s.quiet && !told)
            printError("%s: expression too complex for a line, taken as no match (not reported again)\n",
                       shownName(shownPath(fullName), 2).c_str());
        told = true;
        return s.grepMode == 2;
    }
    case FileTest::noMatch: return s.grepMode == 2;
    case FileTest::match: return s.grepMode != 2;
    default: return 0;
    }
}

int grepFile(DirEntry& entry) { return verdictOf(testEntry(entry), entry.fullName().text()); }
