// Probe for the option parser test: parses its own command line against the
// shared table with error reporting on, the way the tools do, and prints what
// getOpt returned. "getopt_probe =list" prints the option list instead.
#include <cstdio>
#include <cstring>

#include "getopt_table.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "=list") == 0) {
        listOptions(probeOptions);
        return 0;
    }
    optErr = 1;
    int i = 1;
    int id;
    while ((id = getOpt(&i, argv, probeOptions)) != -1)
        std::printf("id=%d arg=[%s] next=%d\n", id, optArg.text(), i);
    std::printf("end next=%d\n", i);
    for (; i < argc; ++i) std::printf("operand [%s]\n", argv[i]);
    return 0;
}
