// libFuzzer harness for the path/filespec operands of the file tools. Drive C
// and drive D are folders of a scratch tree made at start (C:\WORK is the working
// directory; C:\WORK\Sub, C:\Other, D:\data exist; C:\WORK\l is a link to Sub,
// C:\WORK\out one to D:\data, out of the drive). The input's first byte chooses
// PATHSEP (its value modulo 4: unset, "/", "\" or the junk '/dev/null'); the
// rest, up to a zero byte, is the operand handed to splitSpec. Checks:
//   - a junk PATHSEP answers exactly as an unset one;
//   - an operand whose last component is a link (no separator after it) never
//     gives "*" for it: it is an entry of its directory;
//   - the answer is 0 or 1; with 1 the directory is canonical (a drive letter,
//     ":" and the separator first, an existing directory whose canonical form is
//     itself) and the pattern holds no separator (it is empty when the operand
//     ends in one);
//   - the current directories of both drives and the process's working
//     directory are the same afterwards;
//   - joinPath of the answer is an operand that splitSpec answers alike (an
//     empty pattern, or one naming a sub-directory, as that directory and "*").
// Built and run by tests/fuzz/run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "dir.h"
#include "host.h"

namespace {

std::string workDir;

bool isSep(char c) { return c == '\\' || c == '/' || c == pathSep()[0]; }

bool hasWildcard(const String& s) { return std::strpbrk(s.text(), "*?[]+") != nullptr; }

std::string cwd() {
    char buf[8192];
    return getcwd(buf, sizeof buf) ? buf : "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char root[] = "/tmp/splitspec_fuzz.XXXXXX";
    if (!mkdtemp(root)) std::abort();
    std::string r = root;
    for (const char* d : {"/C", "/C/WORK", "/C/WORK/Sub", "/C/WORK/Sub/deeper", "/C/Other", "/C/o.dir", "/D",
                          "/D/data", "/D/data/x"})
        if (mkdir((r + d).c_str(), 0755) != 0) std::abort();
    if (symlink("Sub", (r + "/C/WORK/l").c_str()) != 0 ||
        symlink((r + "/D/data").c_str(), (r + "/C/WORK/out").c_str()) != 0)
        std::abort();
    setenv("DRIVES", ("C=" + r + "/C;D=" + r + "/D").c_str(), 1);
    workDir = r + "/C/WORK";
    if (chdir(workDir.c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool junk = data[0] % 4 == 3;
    switch (data[0] % 4) {
    case 0: unsetenv("PATHSEP"); break;
    case 1: setenv("PATHSEP", "/", 1); break;
    case 2: setenv("PATHSEP", "\\", 1); break;
    default: setenv("PATHSEP", "/dev/null", 1); break;
    }
    std::string operand;
    for (size_t i = 1; i < size && data[i] != 0; ++i) operand += char(data[i]);

    String beforeC = currentDir('C'), beforeD = currentDir('D');
    std::string beforeCwd = cwd();
    String dir, pattern;
    int answer = splitSpec(String(operand.c_str()), dir, pattern);
    if (answer != 0 && answer != 1) std::abort();
    if (currentDir('C') != beforeC || currentDir('D') != beforeD || cwd() != beforeCwd) std::abort();
    if (junk) {
        unsetenv("PATHSEP");
        String unsetDir, unsetPattern;
        if (splitSpec(String(operand.c_str()), unsetDir, unsetPattern) != answer || unsetDir != dir ||
            unsetPattern != pattern)
            std::abort();
        setenv("PATHSEP", "/dev/null", 1);
    }
    if (answer == 0) return 0;
    if (host::endsInLink(operand.c_str()) && pattern == "*" && !hasWildcard(String(operand.c_str()))) std::abort();

    const char* d = dir.text();
    if (dir.length() < 3 || d[0] < 'A' || d[0] > 'Z' || d[1] != ':' || d[2] != pathSep()[0]) std::abort();
    String canonical;
    if (!dirExists(dir, canonical) || canonical != dir) std::abort();
    for (const char* p = pattern.text(); *p; ++p)
        if (isSep(*p)) std::abort();

    // The answer, joined, is answered alike: the same directory and pattern, or
    // (a pattern that names a sub-directory) that sub-directory and "*".
    String joined = joinPath(dir, pattern);
    String dir2, pattern2;
    if (splitSpec(joined, dir2, pattern2) != 1) std::abort();
    if (pattern.length() == 0 ? (dir2 != dir || pattern2 != "*")
            : dir2 == dir     ? pattern2 != pattern
                              : (pattern2 != "*" || hasWildcard(pattern)))
        std::abort();
    return 0;
}
