#include "output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

const char* toolName = "";
bool failed = false;  // reported already: the check at exit stays silent

void report(int err) {
    failed = true;
    std::fprintf(stderr, "%s: write error: %s\n", toolName, std::strerror(err));
}

[[noreturn]] void fail(int err) {
    report(err);
    std::exit(exitWriteError);
}

// At exit: what is still buffered must reach the system, and the close must not
// fail with output pending (a close without anything written to a descriptor that
// was never open is no loss).
void checkAtExit() {
    if (failed) return;
    const bool pending = __fpending(stdout) != 0;
    const bool earlier = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fflush(stdout) != 0 || earlier) {
        report(errno ? errno : EIO);
    } else if (std::fclose(stdout) != 0 && (pending || errno != EBADF)) {
        report(errno);
    } else {
        return;
    }
    // Inside exit: end at once, with the status of a failed write.
    _exit(exitWriteError);
}

// The length of the valid UTF-8 sequence that starts at `s[i]` (a byte of 0x80 or
// above), or 0 when none does.
size_t utf8Length(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const unsigned c = byte(0);
    size_t length;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return length;
}

// The user's character locale, when it is UTF-8 (asked once); null otherwise.
locale_t utf8Locale() {
    static const locale_t known = [] {
        locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0));
        if (!loc) return locale_t(0);
        const char* codeset = nl_langinfo_l(CODESET, loc);
        if (codeset && std::strcmp(codeset, "UTF-8") == 0) return loc;
        freelocale(loc);
        return locale_t(0);
    }();
    return known;
}

// The value of the valid UTF-8 sequence of `length` bytes at `s[i]`.
wchar_t utf8Value(std::string_view s, size_t i, size_t length) {
    static const unsigned lead[] = {0, 0, 0x1F, 0x0F, 0x07};
    unsigned v = static_cast<unsigned char>(s[i]) & lead[length];
    for (size_t k = 1; k < length; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return wchar_t(v);
}

// Each character of `text`: its first byte and its columns.
struct Cell {
    size_t start;
    size_t columns;
};
std::vector<Cell> cellsOf(std::string_view text) {
    std::vector<Cell> cells;
    locale_t loc = utf8Locale();
    locale_t old = loc ? uselocale(loc) : locale_t(0);
    for (size_t i = 0; i < text.size();) {
        size_t length = static_cast<unsigned char>(text[i]) >= 0x80 && loc ? utf8Length(text, i) : 0;
        if (length == 0) {
            cells.push_back({i, 1});
            ++i;
            continue;
        }
        int w = wcwidth(utf8Value(text, i, length));
        cells.push_back({i, w < 0 ? 1 : size_t(w)});
        i += length;
    }
    if (loc) uselocale(old);
    return cells;
}

}  // namespace

void startOutput(const char* tool) {
    static char buffer[4096];
    toolName = tool;
    std::setvbuf(stdout, buffer, _IOLBF, sizeof buffer);
    std::atexit(checkAtExit);
}

void writeOutput(std::string_view text) {
    if (text.empty()) return;
    // A line-buffered stream may take the text and fail only in the flush that a
    // line feed starts: the error flag tells.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout)) fail(errno);
}

void printOutput(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(stdout, format, args);
    va_end(args);
    if (n < 0 || std::ferror(stdout)) fail(errno);
}

void flushOutput() {
    if (std::fflush(stdout) != 0) fail(errno);
}

bool isTerminal(int fd) {
    static signed char known[3] = {-1, -1, -1};
    if (fd < 0 || fd > 2) return ::isatty(fd) == 1;
    if (known[fd] < 0) known[fd] = ::isatty(fd) == 1;
    return known[fd] == 1;
}

void appendName(std::string& out, std::string_view name, bool terminal) {
    if (!terminal) {
        out += name;
        return;
    }
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else if (size_t length = utf8Length(name, i); length == 0) {
            // A lone byte: in the C1 range it is a control to an 8-bit terminal.
            out += c < 0xA0 ? '?' : char(c);
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) {
            out += '?';  // U+0080..U+009F
            i += 2;
        } else {
            out += name.substr(i, length);
            i += length;
        }
    }
}

std::string shownName(std::string_view name, int fd) {
    std::string out;
    appendName(out, name, isTerminal(fd));
    return out;
}

void writeNameLine(std::string_view name) {
    std::string line = shownName(name, 1);
    line += '\n';
    writeOutput(line);
}

int terminalColumns(int fd) {
    struct winsize size {};
    if (!isTerminal(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

size_t tailWithin(std::string_view text, size_t columns) {
    std::vector<Cell> cells = cellsOf(text);
    size_t used = 0;
    size_t start = text.size();
    for (size_t k = cells.size(); k-- > 0;) {
        if (used + cells[k].columns > columns) break;
        used += cells[k].columns;
        start = cells[k].start;
    }
    return start;
}

size_t textColumns(std::string_view text) {
    size_t columns = 0;
    for (const Cell& c : cellsOf(text)) columns += c.columns;
    return columns;
}
