#include "criteria.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "date.h"
#include "dir.h"
#include "findsettings.h"
#include "host.h"
#include "output.h"

// The positions are the case numbers of compareBy, so a reordering here must be made there too.
const char* const operatorTable[] = {"!=", "-=", "+=", "=", "-", "+", nullptr};

int parseOperator(String& argument) {
    argument = toUpper(argument);
    for (int i = 0; operatorTable[i]; ++i) {
        int n = int(std::strlen(operatorTable[i]));
        if (std::strncmp(argument.text(), operatorTable[i], size_t(n)) == 0) {
            argument = argument(n + 1, argument.length() - n);
            return i;
        }
    }
    printError("%s\n", argument.text());
    writeError("^operator expected\n");
    writeError("operators are:\n");
    for (int i = 0; operatorTable[i]; ++i) printError("%s\n", operatorTable[i]);
    std::exit(1);
}

// The text after leading white space (space, tab, line feed, vertical tab, form
// feed, carriage return).
static String skipWhiteSpace(const String& text) {
    // On blank text `i` ends at length + 1, which makes the length of the result 0.
    int i = 1;
    while (i <= text.length() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    return text(i, text.length() - i + 1);
}

// True when leadingNumber reads all of `text` that counts: nothing but white
// space follows the optional sign and the digits.
static bool readWhole(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    return *p == 0;
}

void setSizeTest(const String& argument) {
    String rest = argument;
    findSettings.sizeOp = parseOperator(rest);
    String value = skipWhiteSpace(rest);
    findSettings.sizeValue = leadingNumber(value.text());
    // A size is a plain count of bytes: what follows the number is not read.
    if (!readWhole(value.text()))
        printError("size %s: a size has no units: taken as %s%lld (bytes)\n",
                   shownName(argument.text(), 2).c_str(), operatorTable[findSettings.sizeOp],
                   static_cast<long long>(findSettings.sizeValue));
}

// The line that says how a date is written, in the country's order of day,
// month and year (the one of year, month and day puts the year first).
static const char* dateFormatLine() {
    if (host::countryDateOrder() == 2) return "date format is 9999.9[9].9[9] (eg. 1994.4.2)\n";
    return "date format is 9[9].9[9].9999 (eg. 2.4.1994)\n";
}

void setDateTest(const String& argument) {
    String rest = argument;
    findSettings.dateOp = parseOperator(rest);
    String text = skipWhiteSpace(rest);
    if (!Date::isValid(text)) {
        printError("invalid date %s\n", text.text());
        writeError(dateFormatLine());
        std::exit(1);
    }
    findSettings.dateValue = Date(text);
}

// `a` compared with `b` by the operator of index `op`.
template <typename T>
static bool compareBy(int op, const T& a, const T& b) {
    switch (op) {
    case 0: return a != b;
    case 1: return a <= b;
    case 2: return a >= b;
    case 3: return a == b;
    case 4: return a < b;
    case 5: return a > b;
    }
    // Reached by an index outside 0 to 5. The callers rule out -1, the mark for "no test",
    // beforehand.
    return true;
}

// The day number of the entry's last-write Date, worked out once per packed date.
static int16_t dayNumberOf(DirEntry& entry) {
    // One slot for each 16-bit packed date, with a separate bit telling whether it is filled,
    // since 0 in a fresh slot proves nothing. Packed value 10 uses bit 2 of byte 1.
    static int16_t days[65536];
    static uint8_t known[65536 / 8];
    unsigned packed = entry.packedDate();
    if (!(known[packed >> 3] & (1u << (packed & 7)))) {
        days[packed] = entry.date().dayNumber();
        known[packed >> 3] = uint8_t(known[packed >> 3] | (1u << (packed & 7)));
    }
    return days[packed];
}

bool selected(DirEntry& entry) {
    if (host::isDotName(entry.name().text())) return false;
    const FindSettings& s = findSettings;
    if (s.dirsOnly && !entry.isDirectory()) return false;
    if (s.filesOnly && entry.isDirectory()) return false;
    if (s.sizeOp != -1 && !compareBy<long long>(s.sizeOp, entry.size(), s.sizeValue)) return false;
    // Dates compare by their day numbers (signed 16-bit), as Date's operators do.
    return s.dateOp == -1 || compareBy<int16_t>(s.dateOp, dayNumberOf(entry), s.dateValue.dayNumber());
}
