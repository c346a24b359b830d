/*
 * Holds the settings and formats that ql's parts share, writes its messages straight to descriptor
 * 2, lays out the progress line and its erasure, and reads numbers from option text. The progress
 * line and its erasure share a column count: progressLine sets it on a terminal, and the erase
 * functions blank that many columns, so they fit the line last laid out.
 */
#include "findsettings.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "output.h"

FindSettings findSettings;
std::vector<String> printFormats;
std::vector<String> execFormats;

std::string titleText() {
    return std::string("QL-File Find, Version ") + revisionText("$Revision: 9.4 $") +
        " for OS/2, copyright the os2utils developers;\n"
        "you may use, copy and change it freely; it comes with no warranty.\n";
}

void writeTitle() { writeError(titleText()); }

void writeError(const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(2, text, length);
        // An interrupted write is repeated and a partial one goes on from where it stopped; after
        // any other failure the rest of the text is dropped silently.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

void writeError(std::string_view text) { writeError(text.data(), text.size()); }

void printError(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length without the closing null, so 511 characters still fit the
    // buffer and 512 take the second pass.
    if (size_t(n) < sizeof small) {
        writeError(small, size_t(n));
        return;
    }
    std::string text(size_t(n) + 1, '\0');
    // The first pass used up the argument list, so it is started afresh.
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    writeError(text.data(), size_t(n));
}

namespace {

// The columns of the progress lines: 79, or on a terminal its width less one
// (worked out at each progress line; 79 as well when the terminal gives none).
size_t lineColumns = 79;

}  // namespace

void progressLine(std::string_view path, std::string& line) {
    line.assign("searching ");
    if (!isTerminal(2)) {
        // "searching %-69s\r": a long path is written whole.
        line += path;
        if (line.size() < 79) line.append(79 - line.size(), ' ');
        line += '\r';
        return;
    }
    int width = terminalColumns(2);
    lineColumns = width > 1 ? size_t(width - 1) : 79;
    std::string shown;
    appendName(shown, path, true);  // controls show as "?"
    // On 80 columns the line has 79, and "searching " takes 10, leaving 69; a longer path gets
    // "..." and a tail of at most 66 columns. The comparison keeps the unsigned subtraction from
    // wrapping on a very narrow terminal.
    const size_t room = lineColumns > line.size() ? lineColumns - line.size() : 0;
    if (textColumns(shown) <= room) {
        line += shown;
    } else if (room > 3) {
        line += "...";
        line.append(shown, tailWithin(shown, room - 3), std::string::npos);
    } else {
        line.resize(std::min(line.size(), lineColumns));
    }
    size_t used = textColumns(line);
    if (used < lineColumns) line.append(lineColumns - used, ' ');
    line += '\r';
}

std::string eraseText() {
    // "          %-69s\r" with the empty string; on a terminal the whole line.
    std::string erase(isTerminal(2) ? lineColumns : 79, ' ');
    erase += '\r';
    return erase;
}

void eraseProgress() {
    static const std::string plain = std::string(79, ' ') + '\r';
    if (!isTerminal(2) || lineColumns == 79) {
        writeError(plain.data(), plain.size());
        return;
    }
    std::string erase = eraseText();
    writeError(erase.data(), erase.size());
}

int64_t leadingNumber(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Accumulate as a negative number so that INT64_MIN is reachable; saturate.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int digit = *p - '0';
        // The division rounds toward zero, making this the exact limit: from -922337203685477580 a
        // digit 8 still reaches INT64_MIN, while a 9 saturates. Once saturated, the value stays
        // there for all further digits.
        if (value < (INT64_MIN + digit) / 10)
            value = INT64_MIN;
        else
            value = value * 10 - digit;
    }
    // INT64_MIN has no positive counterpart, so it becomes INT64_MAX instead of being negated.
    if (!negative) return value == INT64_MIN ? INT64_MAX : -value;
    return value;
}

int32_t leadingInt(const char* text) {
    // Clamping the 64-bit result, rather than casting it, turns "3000000000" into 2147483647 and
    // not a negative number.
    int64_t v = leadingNumber(text);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}
