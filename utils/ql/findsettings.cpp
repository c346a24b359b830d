/*
 * Holds the settings and format lists that option reading fills and the search reads, with the
 * shared number parsing and standard error output. The number readers saturate instead of
 * overflowing.
 */
#include "findsettings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <unistd.h>

FindSettings findSettings;
std::vector<String> printFormats;
std::vector<String> execFormats;

std::string titleText() {
    return std::string("QL-File Find, Version ") + revisionText("$Revision: 9.4 $") +
        " for OS/2, copyright the os2utils developers;\n"
        "you may use, copy and change it freely; it comes with no warranty.\n";
}

void writeTitle() { std::fputs(titleText().c_str(), stderr); }

void writeError(const char* text, size_t length) {
    while (length > 0) {
        // A write may take part of the text or be interrupted, so the rest is retried; other
        // failures end the loop silently.
        ssize_t n = ::write(2, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

void eraseProgress() {
    // "          %-69s\r" with the empty string.
    static const char erase[] =
        "                                                                               \r";
    writeError(erase, sizeof erase - 1);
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
        // The division rounds toward zero, giving the smallest value that can still take the
        // digit. Once saturated, further digits leave INT64_MIN in place.
        if (value < (INT64_MIN + digit) / 10)
            value = INT64_MIN;
        else
            value = value * 10 - digit;
    }
    // INT64_MIN has no positive counterpart, so it becomes INT64_MAX.
    if (!negative) return value == INT64_MIN ? INT64_MAX : -value;
    return value;
}

int32_t leadingInt(const char* text) {
    int64_t v = leadingNumber(text);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}
