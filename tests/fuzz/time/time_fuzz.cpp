// libFuzzer harness for reading times. The input's first byte chooses the
// country clock (its value modulo 3: TIMEFMT 0 or 1, or 2, which is no clock and
// leaves it to the locale); the rest is the text. Checks that every text
// gives a count inside what two-digit fields can spell, that the written forms
// have their fixed lengths, and that a time of day reads back from its long
// form. Built and run by tests/fuzz/run.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "clocktime.h"
#include "host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char clocks[3][2] = {"0", "1", "2"};
    setenv("TIMEFMT", clocks[data[0] % 3], 1);
    int clock = host::countryClock();
    std::string text;
    for (size_t i = 1; i < size; ++i)
        if (data[i]) text += char(data[i]);

    Time t{String(text.c_str())};
    std::int32_t s = t - Time();
    if (s < 0 || s > 99 * 3600 + 99 * 60 + 99) std::abort();
    int shortLength = clock ? 5 : 7, longLength = clock ? 8 : 10;
    if (t.asString().length() != shortLength || t.asLongString().length() != longLength) std::abort();
    if (s < 24 * 3600 && Time(t.asLongString()) != t) std::abort();
    return 0;
}
