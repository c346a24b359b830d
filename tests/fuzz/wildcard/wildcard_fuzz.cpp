// libFuzzer harness for the wildcard patterns of module dir. The pattern runs up
// to the first zero byte of the input, the name is the rest (up to its own zero
// byte, if any). Every pattern must translate without fault into an anchored
// expression, and the direct name matcher must answer exactly as the compiled
// expression does. Built by tests/fuzz/CMakeLists.txt; run with
//   ./wildcard_fuzz -max_len=600 -timeout=5 tests/fuzz/wildcard/corpus
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string pattern, name;
    size_t i = 0;
    while (i < size && data[i] != 0) pattern += char(data[i++]);
    for (++i; i < size && data[i] != 0; ++i) name += char(data[i]);

    String text = wildcardExpression(pattern.c_str());
    if (text.length() < 2 || text[1] != '^' || text[text.length()] != '$') std::abort();
    RegExp expression = wildcardToRegex(pattern.c_str());
    NameMatcher matcher{String(pattern.c_str())};
    int answer = expression.match(name.c_str());
    if (answer != 0 && answer != 1) std::abort();
    if (matcher.match(name.c_str()) != answer) std::abort();
    return 0;
}
