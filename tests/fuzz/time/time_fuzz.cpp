// libFuzzer harness for reading times. The input's first byte chooses the
// country clock (its lowest bit); the rest is the text. Checks that every text
// gives a count inside what two-digit fields can spell, that the written forms
// have their fixed lengths, and that a time of day reads back from its long
// form. Build (not part of the test run; the host layer provides the country
// settings):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Ilib -Isys \
//       tests/fuzz/time/time_fuzz.cpp lib/time.cpp lib/regexp.cpp lib/cstring.cpp \
//       sys/*.cpp -o time_fuzz
//   ./time_fuzz tests/fuzz/time/corpus
#include <cstdint>
#include <cstdlib>
#include <string>

#include "clocktime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    int clock = data[0] & 1;
    setenv("TIMEFMT", clock ? "1" : "0", 1);
    std::string text;
    for (size_t i = 1; i < size; ++i)
        if (data[i])
            text += char(data[i]);

    Time t{String(text.c_str())};
    std::int32_t s = t - Time();
    if (s < 0 || s > 99 * 3600 + 99 * 60 + 99)
        std::abort();
    int shortLength = clock ? 5 : 7, longLength = clock ? 8 : 10;
    if (t.asString().length() != shortLength || t.asLongString().length() != longLength)
        std::abort();
    if (s < 24 * 3600 && Time(t.asLongString()) != t)
        std::abort();
    return 0;
}
