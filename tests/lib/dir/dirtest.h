// Module dir on real temporary trees. Drive D is mapped onto a fixture tree and is
// the current drive (the working directory is D:\WORK); drive E onto a scratch
// directory for trees made by single tests; C is the host root.
//
//   D:\ Sample (empty)
//      SRC: main.c, util.h, lib (x.c)
//      WORK: a.c, b.TXT, notes.txt, README, SUB (DEEP (y.txt), x.txt), Zdir (empty)
//
// The fixture every test of the module shares (dir_test.cmake builds the
// sources of this folder into one program): the drives, the separator of one
// scope and the texts of the path tables.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clocktime.h"
#include "date.h"
#include "dir.h"
#include "testsupport.h"

namespace dirtest {

using testsupport::makeDirs;
using testsupport::setTime;
using testsupport::TempDir;
using testsupport::writeFile;

inline TempDir* fixtureRoot = nullptr;  // drive D
inline TempDir* scratchRoot = nullptr;  // drive E

class DirEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("LC_ALL", "C", 1);
        unsetenv("PATHSEP");
        fixtureRoot = new TempDir();
        scratchRoot = new TempDir();
        const std::string& d = fixtureRoot->path();
        chmod(d.c_str(), 0755);
        chmod(scratchRoot->path().c_str(), 0755);
        makeDirs(d + "/Sample");
        writeFile(d + "/SRC/main.c", "int main() {}\n");
        writeFile(d + "/SRC/util.h", "");
        writeFile(d + "/SRC/lib/x.c", "");
        writeFile(d + "/WORK/a.c", "a");
        writeFile(d + "/WORK/b.TXT", "bb");
        writeFile(d + "/WORK/notes.txt", "notes");
        writeFile(d + "/WORK/README", "readme");
        writeFile(d + "/WORK/SUB/x.txt", "x");
        writeFile(d + "/WORK/SUB/DEEP/y.txt", "y");
        makeDirs(d + "/WORK/Zdir");
        std::string drives = "C=/;D=" + d + ";E=" + scratchRoot->path();
        setenv("DRIVES", drives.c_str(), 1);
        ASSERT_EQ(chdir((d + "/WORK").c_str()), 0);
    }
    void TearDown() override {
        if (chdir("/") != 0) perror("chdir");
        delete fixtureRoot;
        delete scratchRoot;
    }
};

inline const auto* const registered = ::testing::AddGlobalTestEnvironment(new DirEnvironment);

// Sets PATHSEP for one scope (null: unset) and puts the old value back after it.
class SepScope {
public:
    explicit SepScope(const char* value) {
        const char* old = std::getenv("PATHSEP");
        hadOld = old != nullptr;
        if (old) oldValue = old;
        if (value)
            setenv("PATHSEP", value, 1);
        else
            unsetenv("PATHSEP");
    }
    ~SepScope() {
        if (hadOld)
            setenv("PATHSEP", oldValue.c_str(), 1);
        else
            unsetenv("PATHSEP");
    }

private:
    bool hadOld = false;
    std::string oldValue;
};

// A table text written with backslashes, in the separator of the moment.
inline std::string S(const std::string& text) {
    std::string out = text;
    char sep = pathSep()[0];
    for (char& c : out)
        if (c == '\\') c = sep;
    return out;
}

inline std::string str(const String& s) { return s.text(); }

// The two separator settings every path table runs with.
inline const char* const kSeparators[] = {nullptr, "/"};
inline std::string sepName(const char* sep) { return sep ? std::string("PATHSEP=") + sep : "PATHSEP unset"; }

// Puts the current directory of D back to D:\WORK whatever a case did.
struct WorkDirGuard {
    ~WorkDirGuard() { changeDir(String("D:\\WORK")); }
};

}  // namespace dirtest
