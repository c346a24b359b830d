// Module dir: the separator, the current drive and directory, normalizing and
// joining, changing and testing directories, full paths.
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
// Paths

TEST(Paths, SeparatorIsReadOnEveryUse) {
    {
        // Each block ends its scope before the next one starts, so a separator cached by the first
        // pathSep() call would fail in the second block.
        SepScope s(nullptr);
        EXPECT_STREQ(pathSep(), "\\");
        EXPECT_EQ(str(joinPath("D:\\WORK", "a")), "D:\\WORK\\a");
    }
    {
        SepScope s("/");
        EXPECT_STREQ(pathSep(), "/");
        // The result is rewritten as a whole: the backslash already in the directory turns into a
        // slash as well, not just the separator put in between.
        EXPECT_EQ(str(joinPath("D:\\WORK", "a")), "D:/WORK/a");
        EXPECT_EQ(str(currentDir(0)), "D:/WORK");
    }
    {
        SepScope s("\\");
        EXPECT_STREQ(pathSep(), "\\");
    }
    // Only "/" and "\" are separators: any other value counts as unset, so that
    // a junk setting never changes which directory a path names.
    for (const char* junk : {"", "/dev/null", "//", "\\\\", "/\\", "x", ":", ";", " /", "/ "}) {
        SCOPED_TRACE(std::string("PATHSEP='") + junk + "'");
        SepScope s(junk);
        EXPECT_STREQ(pathSep(), "\\");
        // A slash in the input still counts as a separator when the setting is junk; only the
        // output falls back to the backslash.
        EXPECT_EQ(str(normalizeSeparators("D:/a")), "D:\\a");
        EXPECT_EQ(str(joinPath("D:\\WORK", "a")), "D:\\WORK\\a");
        EXPECT_EQ(str(joinPath("D:\\", "a")), "D:\\a");
        EXPECT_EQ(str(currentDir(0)), "D:\\WORK");
        String dir, pattern;
        EXPECT_EQ(splitSpec("*.txt", dir, pattern), 1);
        EXPECT_EQ(str(dir), "D:\\WORK");
        EXPECT_EQ(str(pattern), "*.txt");
        // The wild part is looked up in the current directory D:\WORK, where SUB matches s* with
        // case ignored. The result must be the same under every junk value.
        EXPECT_EQ(splitSpec("s*\\*.txt", dir, pattern), 1);
        EXPECT_EQ(str(dir), "D:\\WORK\\SUB");
    }
}

TEST(Paths, CurrentDriveAndDirectory) {
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        EXPECT_EQ(currentDrive(), 'D');
        // Drive 0 means the current drive, and letters work in either case. C and E stand at their
        // roots. Q is not mapped and '@', the character just before 'A', is no letter; both give
        // an empty string, not the current drive's directory.
        struct Case {
            char drive;
            const char* expected;
        } cases[] = {
            {0, "D:\\WORK"}, {'D', "D:\\WORK"}, {'d', "D:\\WORK"}, {'C', "C:\\"},
            {'E', "E:\\"},   {'Q', ""},         {'@', ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("drive ") + (c.drive ? c.drive : '0'));
            EXPECT_EQ(str(currentDir(c.drive)), S(c.expected));
        }
    }
}

TEST(Paths, NormalizeAndJoin) {
    // Separators are exchanged one for one: "//" becomes two backslashes, and a trailing one is
    // kept, so the length never changes here.
    struct Norm {
        const char* in;
        const char* out;
    } norms[] = {
        {"C:/a\\b", "C:\\a\\b"}, {"", ""}, {"//", "\\\\"}, {"abc", "abc"}, {"a/b/", "a\\b\\"},
    };
    // Exactly one separator ends up between the parts, whether the directory, the name, both or
    // neither brought one. A leading separator does not make the name absolute: C:\WORK and \foo
    // give C:\WORK\foo. An empty part still gets the separator, so "" and "x" give \x.
    struct Join {
        const char* dir;
        const char* name;
        const char* out;
    } joins[] = {
        {"C:\\", "foo", "C:\\foo"},
        {"C:\\WORK", "\\foo", "C:\\WORK\\foo"},
        {"C:\\WORK", "", "C:\\WORK\\"},
        {"C:\\WORK\\", "\\foo", "C:\\WORK\\foo"},
        {"C:/WORK", "b/c", "C:\\WORK\\b\\c"},
        {"C:/", "/x", "C:\\x"},
        {"", "x", "\\x"},
        {"", "", "\\"},
        {"C:\\WORK", "*", "C:\\WORK\\*"},
    };
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Norm& n : norms) EXPECT_EQ(str(normalizeSeparators(n.in)), S(n.out)) << n.in;
        for (const Join& j : joins) {
            EXPECT_EQ(str(joinPath(j.dir, j.name)), S(j.out)) << j.dir << " + " << j.name;
            // Typed in the separator of the moment, the same.
            EXPECT_EQ(str(joinPath(S(j.dir).c_str(), S(j.name).c_str())), S(j.out));
        }
    }
}

TEST(Paths, ChangeDir) {
    // A failed change answers 0 and leaves both the drive's directory and the host's working
    // directory alone. A successful one stores the names as they are on disk, so work\sub\deep is
    // reported as WORK\SUB\DEEP.
    struct Case {
        const char* path;
        int result;
        const char* currentD;  // D's current directory afterwards
        const char* host;      // the working directory below the fixture root, or null
    } cases[] = {
        {"D:\\WORK\\SUB\\", 1, "D:\\WORK\\SUB", "/WORK/SUB"},
        {"D:\\", 1, "D:\\", ""},
        {"D:\\work\\sub\\deep", 1, "D:\\WORK\\SUB\\DEEP", "/WORK/SUB/DEEP"},
        {"SUB", 1, "D:\\WORK\\SUB", "/WORK/SUB"},
        {"D:\\WORK\\a.c", 0, "D:\\WORK", "/WORK"},
        {"D:\\NOPE", 0, "D:\\WORK", "/WORK"},
        {"Q:\\", 0, "D:\\WORK", "/WORK"},
        {"D:\\WORK\\..\\SRC", 1, "D:\\SRC", "/SRC"},
    };
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            WorkDirGuard guard;
            // Starting each case from D:\WORK gives the relative path SUB a fixed meaning and
            // makes a failed change visible as no movement.
            ASSERT_EQ(changeDir(S("D:\\WORK").c_str()), 1);
            EXPECT_EQ(changeDir(S(c.path).c_str()), c.result);
            EXPECT_EQ(str(currentDir('D')), S(c.currentD));
            EXPECT_EQ(currentDrive(), 'D');
            char buf[PATH_MAX];
            ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
            // getcwd answers a path with links resolved, and the fixture root may be named through
            // a link, so the root is resolved before the comparison. With a null buffer realpath
            // allocates the result, which has to be freed.
            char* real = realpath(fixtureRoot->path().c_str(), nullptr);
            ASSERT_NE(real, nullptr);
            EXPECT_EQ(std::string(buf), std::string(real) + c.host);
            std::free(real);
        }
    }
}

TEST(Paths, ChangeDirOfAnotherDriveKeepsTheCurrentDrive) {
    WorkDirGuard guard;
    makeDirs(*scratchRoot / "other");
    // Each drive has its own current directory: this moves E's only, and drive 0 still means
    // D:\WORK.
    EXPECT_EQ(changeDir("E:\\other\\"), 1);
    EXPECT_EQ(currentDrive(), 'D');
    EXPECT_EQ(str(currentDir('E')), "E:\\other");
    EXPECT_EQ(str(currentDir(0)), "D:\\WORK");
    // This puts E back at its root, where CurrentDriveAndDirectory expects it.
    EXPECT_EQ(changeDir("E:\\"), 1);
    EXPECT_EQ(str(currentDir('E')), "E:\\");
}

TEST(Paths, CurrentDirHoldsLongHostPaths) {
    std::string rel = "long";
    // Six components of 200 characters make 4 + 6 x 201 = 1210, or 1213 with the drive prefix.
    // Each name stays within the usual 255-byte limit, while the whole path overruns a small fixed
    // buffer.
    for (int i = 0; i < 6; ++i) rel += "/" + std::string(200, char('a' + i));
    ASSERT_TRUE(makeDirs(*scratchRoot / rel));
    std::string os2 = "E:\\" + rel;
    for (char& c : os2)
        if (c == '/') c = '\\';
    ASSERT_EQ(changeDir(os2.c_str()), 1);
    EXPECT_EQ(str(currentDir('E')), os2);
    String canonical;
    EXPECT_EQ(dirExists(os2.c_str(), canonical), 1);
    EXPECT_EQ(str(canonical), os2);
    // Stepping up cuts the last component only, and the check after it makes sure that resolving
    // the path did not move E's directory.
    EXPECT_EQ(str(fullPath((os2 + "\\..").c_str())), os2.substr(0, os2.rfind('\\')));
    EXPECT_EQ(str(currentDir('E')), os2);
    EXPECT_EQ(changeDir("E:\\"), 1);
}

TEST(Paths, DirExists) {
    // Components are checked one by one and not cancelled as text, so NOPE\.. fails although the
    // text alone would lead back to D:\WORK. "D:" without a separator means that drive's current
    // directory, and D:SUB is relative to it.
    struct Case {
        const char* path;
        int result;
        const char* canonical;  // when the result is 1
    } cases[] = {
        {"D:\\WORK\\..", 1, "D:\\"},
        {"D:\\work\\sub", 1, "D:\\WORK\\SUB"},
        {"D:\\WORK\\SUB\\", 1, "D:\\WORK\\SUB"},
        {"SUB", 1, "D:\\WORK\\SUB"},
        {"..\\SRC\\lib", 1, "D:\\SRC\\lib"},
        {"D:", 1, "D:\\WORK"},
        {"D:SUB\\..", 1, "D:\\WORK"},
        {"D:NOPE\\..", 0, nullptr},
        {"D:\\WORK\\a.c\\..", 0, nullptr},  // a file is no directory to step out of
        {"D:\\NOPE\\..\\WORK", 0, nullptr},
        {"C:\\", 1, "C:\\"},
        {"D:\\WORK\\a.c", 0, nullptr},
        {"D:\\NOPE", 0, nullptr},
        {"Q:\\", 0, nullptr},
    };
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            // The preset text shows that a failed test leaves the caller's string as it was.
            String canonical("untouched");
            EXPECT_EQ(dirExists(S(c.path).c_str(), canonical), c.result);
            EXPECT_EQ(str(canonical), c.result ? S(c.canonical) : "untouched");
            EXPECT_EQ(str(currentDir('D')), S("D:\\WORK"));
            EXPECT_EQ(str(currentDir('C')), S("C:\\"));
        }
    }
}

TEST(Paths, FullPath) {
    // The result alone does not tell whether the path exists: D:\NOPE gives D:\WORK, as a valid
    // path might. dirExists answers that question. Only the drive that does not exist gives an
    // empty string.
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"D:\\work\\sub\\..\\SUB", "D:\\WORK\\SUB"},
        {"D:\\", "D:\\"},
        {"SUB\\DEEP", "D:\\WORK\\SUB\\DEEP"},
        {"D:\\NOPE", "D:\\WORK"},  // not a directory: the drive's current directory
        {"C:\\", "C:\\"},
        {"Q:\\x", ""},
    };
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(str(fullPath(S(c.path).c_str())), S(c.expected));
            // The lookup must leave the current directory in place, because the relative case
            // SUB\DEEP depends on it.
            EXPECT_EQ(str(currentDir('D')), S("D:\\WORK"));
        }
    }
}

}  // namespace
