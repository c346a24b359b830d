// libFuzzer harness for RegExp. The input's first byte selects case folding (bit 0);
// the pattern runs up to the first zero byte, the text is the rest (up to its own
// zero byte, if any). Every pattern must compile or be rejected without fault, and a
// copy must answer exactly as the original. Build (not part of the test run):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Ilib \
//       tests/fuzz/regexp/regexp_fuzz.cpp lib/regexp.cpp lib/cstring.cpp lib/revision.cpp -o regexp_fuzz
//   ./regexp_fuzz -max_len=700 -timeout=5 tests/fuzz/regexp/corpus
#include <cstdint>
#include <cstdlib>
#include <string>

#include "regexp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    int ignoreCase = data[0] & 1;
    std::string pattern;
    size_t i = 1;
    while (i < size && data[i] != 0)
        pattern += char(data[i++]);
    std::string text;
    for (++i; i < size && data[i] != 0; ++i)
        text += char(data[i]);

    RegExp re(pattern.c_str(), ignoreCase);
    int answer = re.match(text.c_str());
    if (answer != 0 && answer != 1)
        std::abort();
    RegExp copy(re);
    RegExp assigned;
    assigned = re;
    if (copy.match(text.c_str()) != answer || assigned.match(text.c_str()) != answer)
        std::abort();
    if (re.match(text.c_str()) != answer)  // nothing carries over between calls
        std::abort();
    if (String(text.c_str()).matches(re) != answer)
        std::abort();
    return 0;
}
