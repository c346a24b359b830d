// libFuzzer harness for reading dates. The input's first byte chooses the
// country date order (its value modulo 4: DATEFMT 0, 1 or 2, or a value that is
// no order, which leaves it to the locale); the rest is the text. Checks that
// every text gives the null date or a date inside the range whose fields agree
// with its day number, that isValid agrees with the constructor, and that the
// short form of a date reads back as the same date. Built and run by
// tests/fuzz/run.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char orders[4][2] = {"0", "1", "2", "9"};
    setenv("DATEFMT", orders[data[0] % 4], 1);
    std::string text;
    for (size_t i = 1; i < size; ++i)
        if (data[i]) text += char(data[i]);

    String s(text.c_str());
    Date d(s);
    int n = d.dayNumber();
    if (n < 0 || n > 32507) std::abort();
    if (Date::isValid(s) != (n != 0)) std::abort();
    if (n != 0) {
        Date again(n);
        if (again != d || again.month() != d.month() || again.year() != d.year()) std::abort();
        if (d.year() < 1970 || d.year() > 2058 || d.month() < 1 || d.month() > 12) std::abort();
        if (Date(d.asString()) != d || d.asLongString().length() != 17) std::abort();
    } else if (d.asString().length() != 0 || d.asLongString().length() != 0) {
        std::abort();
    }
    return 0;
}
