// Module dir: specs split into directory and name, wild directories resolved.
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
#include "dirtest.h"

using namespace dirtest;

namespace {

// ---------------------------------------------------------------------------
// Resolving specs

TEST(Specs, SplitSpec) {
    struct Case {
        const char* spec;
        int result;
        const char* dir;
        const char* pattern;
    } cases[] = {
        {"*.c", 1, "D:\\WORK", "*.c"},
        {"\\src", 1, "D:\\SRC", "*"},
        {"D:", 1, "D:\\WORK", "*"},
        {"", 1, "D:\\WORK", "*"},
        {"..", 1, "D:\\", "*"},
        {"..\\*.c", 1, "D:\\", "*.c"},
        {"s*\\*.c", 1, "D:\\WORK\\SUB", "*.c"},
        {"D:\\s*\\*.c", 1, "D:\\Sample", "*.c"},
        {"d:\\s*\\*.c", 1, "D:\\Sample", "*.c"},
        {"D:\\s*\\lib\\*.c", 1, "D:\\SRC\\lib", "*.c"},
        {"D:\\*\\s*\\d*\\y.*", 1, "D:\\WORK\\SUB\\DEEP", "y.*"},
        {"nothere\\x", 0, "D:\\WORK\\nothere\\", "x"},
        {"D:\\NOPE\\..", 0, "D:\\NOPE\\", ".."},
        {"D:\\WORK\\..", 1, "D:\\", "*"},
        {"D:\\WORK\\", 1, "D:\\WORK", "*"},
        {"D:\\WORK\\SUB\\.", 1, "D:\\WORK\\SUB", "*"},
        {"D:\\WORK\\.", 1, "D:\\WORK", "*"},
        {"D:/work/sub/x*", 1, "D:\\WORK\\SUB", "x*"},
        {"D:\\WORK\\a.c", 1, "D:\\WORK", "a.c"},
        {"D:\\WORK\\nothere\\..", 0, "D:\\WORK\\nothere\\", ".."},
        {"C:\\", 1, "C:\\", "*"},
        {"Q:*.c", 0, "Q:", "*.c"},
        {"Q:\\*.c", 0, "Q:", "\\*.c"},
    };
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.spec);
            // Both strings are overwritten even on failure, unlike the one passed to dirExists.
            String dir("old"), pattern("old");
            EXPECT_EQ(splitSpec(S(c.spec).c_str(), dir, pattern), c.result);
            EXPECT_EQ(str(dir), S(c.dir));
            EXPECT_EQ(str(pattern), S(c.pattern));
            EXPECT_EQ(str(currentDir('D')), S("D:\\WORK"));
        }
    }
}

TEST(Specs, ResolveWildDir) {
    struct Case {
        const char* base;
        const char* rest;
        const char* expected;
    } cases[] = {
        {"D:\\", "", "D:\\"},
        {"D:\\", "WORK", "D:\\"},  // no separator: the base
        {"D:\\", "w*\\", "D:\\WORK"},
        {"D:\\", "s*\\", "D:\\Sample"},
        {"D:\\", "s*\\lib\\", "D:\\SRC\\lib"},
        {"D:\\", "*\\*\\DEEP\\", "D:\\WORK\\SUB\\DEEP"},
        {"D:\\", "WORK\\a.c\\", ""},  // a file is no directory
        {"D:\\", "x*\\", ""},
        {"D:\\", "..\\", ""},  // dot entries are never resolved
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(resolveWildDir(c.base, c.rest)), c.expected) << c.base << " + " << c.rest;
    }
}

}  // namespace
