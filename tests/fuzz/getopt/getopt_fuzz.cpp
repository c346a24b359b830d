// libFuzzer harness for the option parser. The input's first line is the value
// of SWITCHCHAR ("\x01" alone: unset); each further line is one argument word.
// Error reporting is off, so every malformed word answers -1 instead of ending
// the run. Build (not part of the test run):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Ilib \
//       tests/fuzz/getopt/getopt_fuzz.cpp lib/getopt.cpp lib/cstring.cpp -o getopt_fuzz
//   ./getopt_fuzz tests/fuzz/getopt/corpus
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "getopt.h"

namespace {
const OptionDef table[] = {
    {argNone, 1, "subdirs", "subdirs", "include sub-directories"},
    {argNone, 2, "quiet", "quiet", "supress messages"},
    {argRequired, 3, "tree", "tree n", "walk n levels down"},
    {argOptional, 4, "print", "print [format]", "print each match"},
    {argNone, 5, "all", "all", "all drives"},
    {argNone, 6, "allfiles", "allfiles", "hidden files too"},
    {0, 0, nullptr, nullptr, nullptr},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else if (data[i])
            lines.back() += char(data[i]);
    }
    if (lines[0] == "\x01")
        unsetenv("SWITCHCHAR");
    else
        setenv("SWITCHCHAR", lines[0].c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("tool"));
    for (size_t i = 1; i < lines.size(); ++i)
        argv.push_back(lines[i].data());
    argv.push_back(nullptr);

    optErr = 0;
    int index = 1;
    int calls = 0;
    while (getOpt(&index, argv.data(), table) != -1) {
        // Every call consumes at least one byte, so the options always end.
        if (++calls > int(size) + 2 || index < 1 || index > int(argv.size()) - 1)
            std::abort();
    }
    if (index < 1 || index > int(argv.size()) - 1)
        std::abort();
    return 0;
}
