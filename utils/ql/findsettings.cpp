#include "findsettings.h"

#include <climits>
#include <cstdio>

FindSettings findSettings;
std::vector<String> printFormats;
std::vector<String> execFormats;

void writeTitle() {
    std::fprintf(stderr,
                 "QL-File Find, Version %s for OS/2, copyright the os2utils developers;\n"
                 "you may use, copy and change it freely; it comes with no warranty.\n",
                 revisionText("$Revision: 9.4 $"));
}

void eraseProgress() {
    // "          %-69s\r" with the empty string: one write on the unbuffered stream.
    static const char erase[] =
        "                                                                               \r";
    std::fputs(erase, stderr);
}

int64_t leadingNumber(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Accumulate as a negative number so that INT64_MIN is reachable; saturate.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int digit = *p - '0';
        if (value < (INT64_MIN + digit) / 10)
            value = INT64_MIN;
        else
            value = value * 10 - digit;
    }
    if (!negative)
        return value == INT64_MIN ? INT64_MAX : -value;
    return value;
}

int32_t leadingInt(const char* text) {
    int64_t v = leadingNumber(text);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}
