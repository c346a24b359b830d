// Module dir on real temporary trees. Drive D is mapped onto a fixture tree and is
// the current drive (the working directory is D:\WORK); drive E onto a scratch
// directory for trees made by single tests; C is the host root.
//
//   D:\ Sample (empty)
//      SRC: main.c, util.h, lib (x.c)
//      WORK: a.c, b.TXT, notes.txt, README, SUB (DEEP (y.txt), x.txt), Zdir (empty)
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

using testsupport::makeDirs;
using testsupport::setTime;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Both roots are null until SetUp has run and dangle after TearDown, so use them from test bodies
// and helpers called there, not from static initializers.
TempDir* fixtureRoot = nullptr;  // drive D
TempDir* scratchRoot = nullptr;  // drive E

class DirEnvironment : public ::testing::Environment {
public:
    // The order matters: the roots come first, then the trees, then DRIVES, which needs both
    // paths, and last the working directory, which makes D the current drive.
    void SetUp() override {
        // File times are set and read back as calendar fields, so the zone is pinned. tzset makes
        // the C library take up the new TZ.
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("LC_ALL", "C", 1);
        // Tests without a SepScope expect backslashes, so a value inherited from the caller's
        // shell must go.
        unsetenv("PATHSEP");
        fixtureRoot = new TempDir();
        scratchRoot = new TempDir();
        const std::string& d = fixtureRoot->path();
        chmod(d.c_str(), 0755);
        // Others need read and search access here because walkUnprivileged walks this tree as a
        // different user.
        chmod(scratchRoot->path().c_str(), 0755);
        makeDirs(d + "/Sample");
        // writeFile creates the missing parent directories, so SRC, WORK, SUB and DEEP need no
        // makeDirs call. Names and contents are counted elsewhere: README must stay 6 bytes and
        // notes.txt 5, and NameOnlyWalkFetchesNoStatus relies on the exact number of entries.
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
        // DRIVES is a list of LETTER=path items joined by semicolons.
        std::string drives = "C=/;D=" + d + ";E=" + scratchRoot->path();
        setenv("DRIVES", drives.c_str(), 1);
        ASSERT_EQ(chdir((d + "/WORK").c_str()), 0);
    }
    // The working directory lies inside the fixture tree, so the process leaves it before the
    // roots are deleted.
    void TearDown() override {
        if (chdir("/") != 0) perror("chdir");
        delete fixtureRoot;
        delete scratchRoot;
    }
};

// The variable exists to run the registration during static initialization, before the tests
// start. googletest takes ownership of the environment, so nothing here may delete it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new DirEnvironment);

// Sets PATHSEP for one scope (null: unset) and puts the old value back after it.
class SepScope {
public:
    // The old value is copied before setenv or unsetenv runs, because either call may invalidate
    // the pointer getenv returned.
    explicit SepScope(const char* value) {
        const char* old = std::getenv("PATHSEP");
        hadOld = old != nullptr;
        if (old) oldValue = old;
        if (value)
            setenv("PATHSEP", value, 1);
        else
            unsetenv("PATHSEP");
    }
    // Nested scopes unwind in reverse order, so each puts back what it found.
    ~SepScope() {
        if (hadOld)
            setenv("PATHSEP", oldValue.c_str(), 1);
        else
            unsetenv("PATHSEP");
    }

private:
    // Tells an unset variable from one set to the empty string, which oldValue alone could not.
    bool hadOld = false;
    std::string oldValue;
};

// A table text written with backslashes, in the separator of the moment.
std::string S(const std::string& text) {
    // The separator is read at the time of the call, so S belongs inside the SepScope it is meant
    // for. Under "/" the text "D:\WORK" becomes "D:/WORK"; slashes already in the text stay as
    // they are.
    std::string out = text;
    char sep = pathSep()[0];
    for (char& c : out)
        if (c == '\\') c = sep;
    return out;
}

// Turns the module's String into a std::string, so that googletest compares contents and prints
// them on failure.
std::string str(const String& s) { return s.text(); }

// The two separator settings every path table runs with.
const char* const kSeparators[] = {nullptr, "/"};
// The null entry of kSeparators must not reach the string concatenation, hence the separate
// wording for it.
std::string sepName(const char* sep) { return sep ? std::string("PATHSEP=") + sep : "PATHSEP unset"; }

// Puts the current directory of D back to D:\WORK whatever a case did.
struct WorkDirGuard {
    // The path has backslashes whatever PATHSEP says, since the module takes both separators as
    // input. Going back to WORK also moves the process's working directory.
    ~WorkDirGuard() { changeDir(String("D:\\WORK")); }
};

// ---------------------------------------------------------------------------
// Paths

TEST(Paths, SeparatorIsReadOnEveryUse) {
    {
        // Each setting gets its own block, so that its SepScope has ended before the next one
        // begins.
        SepScope s(nullptr);
        EXPECT_STREQ(pathSep(), "\\");
        EXPECT_EQ(str(joinPath("D:\\WORK", "a")), "D:\\WORK\\a");
    }
    {
        SepScope s("/");
        EXPECT_STREQ(pathSep(), "/");
        // The result is rewritten as a whole: the backslash that came in with the directory turns
        // into a slash as well.
        EXPECT_EQ(str(joinPath("D:\\WORK", "a")), "D:/WORK/a");
        // Drive 0 stands for the current drive.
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
        // The scope starts anew for each value, so one junk setting cannot hide the effect of the
        // next.
        SepScope s(junk);
        EXPECT_STREQ(pathSep(), "\\");
        EXPECT_EQ(str(normalizeSeparators("D:/a")), "D:\\a");
        EXPECT_EQ(str(joinPath("D:\\WORK", "a")), "D:\\WORK\\a");
        // A directory that already ends in a separator gets no second one.
        EXPECT_EQ(str(joinPath("D:\\", "a")), "D:\\a");
        EXPECT_EQ(str(currentDir(0)), "D:\\WORK");
        String dir, pattern;
        EXPECT_EQ(splitSpec("*.txt", dir, pattern), 1);
        EXPECT_EQ(str(dir), "D:\\WORK");
        EXPECT_EQ(str(pattern), "*.txt");
        // Wildcards in the directory part are resolved too: s* finds SUB below the current
        // directory, and the last component stays as the pattern.
        EXPECT_EQ(splitSpec("s*\\*.txt", dir, pattern), 1);
        EXPECT_EQ(str(dir), "D:\\WORK\\SUB");
    }
}

TEST(Paths, CurrentDriveAndDirectory) {
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        // The letter is answered in upper case.
        EXPECT_EQ(currentDrive(), 'D');
        // A lower-case letter names the same drive. C and E have no directory set, so they answer
        // their roots. Q is not mapped and '@', the character just before 'A', is no letter; both
        // give an empty string.
        struct Case {
            char drive;
            const char* expected;
        } cases[] = {
            {0, "D:\\WORK"}, {'D', "D:\\WORK"}, {'d', "D:\\WORK"}, {'C', "C:\\"},
            {'E', "E:\\"},   {'Q', ""},         {'@', ""},
        };
        for (const Case& c : cases) {
            // Drive 0 would put a null byte into the trace text, so it is shown as the digit.
            SCOPED_TRACE(std::string("drive ") + (c.drive ? c.drive : '0'));
            EXPECT_EQ(str(currentDir(c.drive)), S(c.expected));
        }
    }
}

TEST(Paths, NormalizeAndJoin) {
    // Separators are converted one for one and never merged: "//" becomes two backslashes, and a
    // trailing one is kept.
    struct Norm {
        const char* in;
        const char* out;
    } norms[] = {
        {"C:/a\\b", "C:\\a\\b"}, {"", ""}, {"//", "\\\\"}, {"abc", "abc"}, {"a/b/", "a\\b\\"},
    };
    // Exactly one separator ends up between the parts: "C:\WORK\" and "\foo" share theirs,
    // "C:\WORK" and "foo" would gain one. It is added even when a part is empty, so two empty
    // strings give a lone separator.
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
        // The inputs go in as typed, without S, because mixed separators are what is tested here.
        for (const Norm& n : norms) EXPECT_EQ(str(normalizeSeparators(n.in)), S(n.out)) << n.in;
        for (const Join& j : joins) {
            EXPECT_EQ(str(joinPath(j.dir, j.name)), S(j.out)) << j.dir << " + " << j.name;
            // Typed in the separator of the moment, the same.
            EXPECT_EQ(str(joinPath(S(j.dir).c_str(), S(j.name).c_str())), S(j.out));
        }
    }
}

TEST(Paths, ChangeDir) {
    // Names may be typed in any case, but the current directory is then reported in the spelling
    // on disk: "D:\work\sub\deep" gives "D:\WORK\SUB\DEEP". A failed change leaves both the
    // drive's directory and the working directory as they were.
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
            // One guard per case: it puts WORK back even when an assertion leaves the test early.
            WorkDirGuard guard;
            // The relative case "SUB" and the expected values of the failing cases depend on
            // starting from WORK.
            ASSERT_EQ(changeDir(S("D:\\WORK").c_str()), 1);
            EXPECT_EQ(changeDir(S(c.path).c_str()), c.result);
            EXPECT_EQ(str(currentDir('D')), S(c.currentD));
            EXPECT_EQ(currentDrive(), 'D');
            char buf[PATH_MAX];
            ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
            // getcwd answers a path without symbolic links, so the fixture root is resolved the
            // same way before comparing. realpath allocates the result, which is why it is freed
            // below.
            char* real = realpath(fixtureRoot->path().c_str(), nullptr);
            ASSERT_NE(real, nullptr);
            EXPECT_EQ(std::string(buf), std::string(real) + c.host);
            std::free(real);
        }
    }
}

TEST(Paths, ChangeDirOfAnotherDriveKeepsTheCurrentDrive) {
    WorkDirGuard guard;
    // Changing the directory of E is remembered for E alone; the working directory stays on D, so
    // relative paths still start at D:\WORK.
    makeDirs(*scratchRoot / "other");
    EXPECT_EQ(changeDir("E:\\other\\"), 1);
    EXPECT_EQ(currentDrive(), 'D');
    EXPECT_EQ(str(currentDir('E')), "E:\\other");
    EXPECT_EQ(str(currentDir(0)), "D:\\WORK");
    // Drive directories outlast a test, and others expect E at its root, so this test puts it
    // back.
    EXPECT_EQ(changeDir("E:\\"), 1);
    EXPECT_EQ(str(currentDir('E')), "E:\\");
}

TEST(Paths, CurrentDirHoldsLongHostPaths) {
    std::string rel = "long";
    // Six levels of 200 letters make 4 + 6 x 201 = 1210 characters, while each single name stays
    // below the usual 255-byte limit of a file system.
    for (int i = 0; i < 6; ++i) rel += "/" + std::string(200, char('a' + i));
    ASSERT_TRUE(makeDirs(*scratchRoot / rel));
    // The drive prefix adds three characters, so the whole path has 1213.
    std::string os2 = "E:\\" + rel;
    for (char& c : os2)
        if (c == '/') c = '\\';
    ASSERT_EQ(changeDir(os2.c_str()), 1);
    EXPECT_EQ(str(currentDir('E')), os2);
    String canonical;
    EXPECT_EQ(dirExists(os2.c_str(), canonical), 1);
    EXPECT_EQ(str(canonical), os2);
    // Stepping up drops the last separator and its 200 letters, which leaves 1012 characters,
    // still a long path.
    EXPECT_EQ(str(fullPath((os2 + "\\..").c_str())), os2.substr(0, os2.rfind('\\')));
    // fullPath only answers a question and must not have moved E's directory to the parent.
    EXPECT_EQ(str(currentDir('E')), os2);
    // E goes back to its root for the tests that follow.
    EXPECT_EQ(changeDir("E:\\"), 1);
}

TEST(Paths, DirExists) {
    // ".." is not simply cancelled against the name before it: each component has to exist as a
    // directory, so "D:NOPE\.." fails though the text would reduce to D:\WORK. A bare "D:" means
    // the drive's current directory, and a trailing separator is dropped from the canonical form.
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
            // The marker text proves that a failed lookup leaves the output parameter alone.
            String canonical("untouched");
            EXPECT_EQ(dirExists(S(c.path).c_str(), canonical), c.result);
            // The canonical field is null in failing rows; the condition keeps S from being called
            // with it.
            EXPECT_EQ(str(canonical), c.result ? S(c.canonical) : "untouched");
            // The lookup must leave no drive's current directory changed, whether it succeeds or
            // fails.
            EXPECT_EQ(str(currentDir('D')), S("D:\\WORK"));
            EXPECT_EQ(str(currentDir('C')), S("C:\\"));
        }
    }
}

TEST(Paths, FullPath) {
    // On an existing directory this gives the canonical path. On a missing one it falls back to
    // the current directory of the drive named, and on an unmapped drive there is nothing to fall
    // back to, so the answer is empty.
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
            // Asking for a path, even one that falls back, does not change the current directory.
            EXPECT_EQ(str(currentDir('D')), S("D:\\WORK"));
        }
    }
}

// ---------------------------------------------------------------------------
// Wildcards

TEST(Wildcards, ExpressionText) {
    // The number after "+" is the upper bound and the one after the dash the lower: "+5-2" becomes
    // {2,5}. Without a dash the lower bound is 1, and without any number the count is exactly 1.
    // Outside brackets a dot, a plus and a dollar sign are escaped. The anchors at both ends make
    // the expression cover the whole name.
    struct Case {
        const char* pattern;
        const char* expression;
    } cases[] = {
        {"*.c", "^[^\\/]*\\.c$"},
        {"*", "^[^\\/]*$"},
        {"*.*", "^[^\\/]*\\.[^\\/]*$"},
        {"a?c", "^a.c$"},
        {"c++", "^c\\+\\+$"},
        {"x$y", "^x\\$y$"},
        {"[0-9]+3", "^[0-9]\\{1,3\\}$"},
        {"[0-9]+5-2", "^[0-9]\\{2,5\\}$"},
        {"[0-9]+2-5", "^[0-9]\\{5,2\\}$"},
        {"[0-9]+", "^[0-9]\\{1\\}$"},
        {"[0-9]+x", "^[0-9]\\{1\\}x$"},
        {"[0-9]+3+", "^[0-9]\\{1,3\\}\\+$"},
        {"[0-9]+12-", "^[0-9]\\{1,12\\}-$"},
        {"[a-f]+2[0-9]", "^[a-f]\\{1,2\\}[0-9]$"},
        {"", "^$"},
    };
    // The pattern is added to the message because the loop has no other trace of which row failed.
    for (const Case& c : cases) EXPECT_EQ(str(wildcardExpression(c.pattern)), c.expression) << c.pattern;
}

TEST(Wildcards, Matching) {
    // The expected values follow from the expressions above: "[0-9]+3" allows one to three digits,
    // so "123" matches while "1234" and the empty name do not. A plus that follows no bracket is
    // an ordinary character, so "x+y" matches itself and not "xxy". "[^a]*" rejects "abc" by its
    // first letter.
    struct Case {
        const char* pattern;
        const char* name;
        int match;
    } cases[] = {
        {"*.*", "A.TXT", 1},
        {"*.*", ".", 1},
        {"*.*", "..", 1},
        {"*.*", "README", 0},
        {"*", "README", 1},
        {"*", ".", 1},
        {"*", "..", 1},
        {"*", "a:b", 1},
        {"*.C", "main.c", 1},
        {"*.c", "MAIN.C", 1},
        {"*.c", "main.cc", 0},
        {"*.c", "xc", 0},
        {"a?c", "abc", 1},
        {"a?c", "ac", 0},
        {"a?c", "abbc", 0},
        {"[0-9]+", "5", 1},
        {"[0-9]+", "55", 0},
        {"x+y", "x+y", 1},
        {"x+y", "xxy", 0},
        {"[0-9]+3", "1", 1},
        {"[0-9]+3", "123", 1},
        {"[0-9]+3", "1234", 0},
        {"[0-9]+3", "", 0},
        {"[0-9]+5-2", "1", 0},
        {"[0-9]+5-2", "12", 1},
        {"[0-9]+5-2", "12345", 1},
        {"[0-9]+5-2", "123456", 0},
        {"[0-9]+2-5", "123", 0},
        {"[0-9]+300", "1", 0},
        {"c++", "c++", 1},
        {"c++", "C++", 1},
        {"c++", "c", 0},
        {"c++", "cc", 0},
        {"x$y", "x$y", 1},
        {"[a-f]*", "Beta", 1},
        {"[^a]*", "abc", 0},
        {"[abc", "abc", 0},
        {"*.txt", "b.TXT", 1},
        // A colon is a name character like any other; separators never are.
        {"*.list", "libc6:amd64.list", 1},
        {"*:*", "a:b", 1},
        {"A:*", "a:", 1},
        {"*.c", ":.c", 1},
        {"*", "a\\b", 0},
        {"*", "a/b", 0},
        // A newline would end the expression early ('*.bak' + newline would match
        // 'a.bakery'); such a pattern matches nothing.
        {"*.bak\n", "a.bakery", 0},
        {"*.bak\n", "a.bak\n", 0},
        {"*", "a\nb", 1},
    };
    for (const Case& c : cases) {
        // Patterns that cannot be compiled need no special path: their RegExp answers 0 for each
        // name tried here.
        RegExp re = wildcardToRegex(c.pattern);
        EXPECT_EQ(re.match(c.name), c.match) << c.pattern << " on " << c.name;
    }
}

TEST(Wildcards, DirectMatchingAnswersAsTheExpression) {
    // The list mixes plain names, stars in different places and patterns with "?", brackets or a
    // newline, so that simple and special forms are both compared. Patterns such as "*aba*aba" and
    // "a*a*a" need care with overlaps: on "ababa" the two "aba" parts would share a letter, so
    // "*aba*aba" must fail. The uncommaed stars at the end are a single pattern.
    const char* patterns[] = {"*",
                              "*.*",
                              "*.c",
                              "*.C",
                              "a*",
                              "*a*",
                              "a*b*c",
                              "**",
                              "*.",
                              ".*",
                              "README",
                              "readme",
                              "x$y",
                              "^a",
                              "~a",
                              "{a}",
                              "a-b",
                              "",
                              "*c*c",
                              "*ab",
                              "ab*",
                              "a*a",
                              "\xe9*",
                              "*.tar.gz",
                              "*:",
                              "a:*",
                              "*:*.list",
                              "a?c",
                              "[a-c]*",
                              "c++",
                              "a\nb",
                              "*\n",
                              "ab*ba",
                              "*aba*aba",
                              "aba*aba",
                              "a*a*a",
                              "*b*",
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"
                              "*"};
    // Names with separators, newlines and bytes above 127 are included because the two matchers
    // could easily differ there. In "\xe9t" the t ends the hex escape; a hex digit there would be
    // swallowed by it.
    const char* names[] = {"",       "a",         "A",         "ab",       "abc",      "aXbYc",        "ACB",
                           "README", "readme",    "read.me",   ".",        "..",       "a.c",          "A.C",
                           "x.c.c",  "main.c",    "a:b",       "a:b.c",    "A:",       "x:amd64.list", "a\\b",
                           "a/b",    "x$y",       "^a",        "~a",       "{a}",      "a-b",          "cc",
                           "cac",    "\xe9t\xe9", "\xc9t\xe9", "f.tar.gz", "f.TAR.GZ", "aa",           "aba",
                           "c++",    "c",         "a\nb",      "ab",       "x\n",      "ababa",        "aba",
                           "abba",   "abababa",   "abaaba",    "aaa"};
    for (const char* p : patterns) {
        // Braces instead of parentheses, or the line would be read as a function declaration. The
        // expression serves as the reference: no result is written down, the two answers need only
        // agree.
        NameMatcher direct{String(p)};
        RegExp expression = wildcardToRegex(p);
        for (const char* n : names) EXPECT_EQ(direct.match(n), expression.match(n)) << p << " on " << n;
    }
    // A pattern too long for the expression matches nothing either way.
    std::string stars(200, '*');
    // Agreement between the matchers is not enough here, so the refusal of 200 stars is checked
    // against a fixed 0 for each.
    EXPECT_EQ(NameMatcher(String(stars.c_str())).match("a"), 0);
    EXPECT_EQ(wildcardToRegex(stars.c_str()).match("a"), 0);
    // An empty String as pattern must not act as a star.
    EXPECT_EQ(NameMatcher(String()).match("a"), 0);
}

// ---------------------------------------------------------------------------
// Entries and directories

TEST(Entries, FieldsAndPackedDateTime) {
    // A default entry has no owner, so its full name is empty rather than a lone separator.
    DirEntry empty;
    EXPECT_EQ(str(empty.name()), "");
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.attributes(), 0u);
    EXPECT_EQ(empty.isDirectory(), 0);
    EXPECT_EQ(empty.fullName().length(), 0);

    // 2021-06-15 13:45:30: years 41, month 6, day 15; hours 13, minutes 45, 15 x 2 s.
    unsigned short date = (41 << 9) | (6 << 5) | 15;
    // The year counts from 1980, so 41 is 2021. Seconds are stored halved in five bits, which
    // makes the last 15 stand for 30.
    unsigned short time = (13 << 11) | (45 << 5) | 15;
    // The LL suffix makes the shift happen in 64 bits; 5 x 2^30 = 5368709120 does not fit into 32.
    long long big = 5LL << 30;
    // Attribute bit 0x01 marks a read-only entry and 0x10, used further down, a directory.
    DirEntry e(nullptr, "big.bin", date, time, big, 0x01);
    EXPECT_EQ(e.size(), big);
    EXPECT_EQ(e.isReadOnly(), 1);
    EXPECT_EQ(e.isDirectory(), 0);
    Date& d1 = e.date();
    // The same object comes back on each call, so a caller may keep the reference while the entry
    // lives.
    EXPECT_EQ(&d1, &e.date());
    EXPECT_EQ(d1, Date(15, 6, 2021));
    Time& t1 = e.time();
    EXPECT_EQ(&t1, &e.time());
    EXPECT_EQ(t1, Time(13, 45, 30));

    // A copy must have Date and Time objects of its own. Sharing them would tie the copy to the
    // lifetime of the entry it came from.
    DirEntry copy(e);
    EXPECT_NE(&copy.date(), &e.date());
    EXPECT_EQ(copy.date(), e.date());
    EXPECT_EQ(copy.time(), e.time());
    // Assigning over an empty entry has to replace its name and size as well as the date parts.
    DirEntry assigned;
    assigned = copy;
    EXPECT_EQ(assigned.size(), big);
    EXPECT_EQ(str(assigned.name()), "big.bin");

    DirEntry dir(nullptr, "d", 0, 0, 0, 0x10);
    EXPECT_EQ(dir.isDirectory(), 1);
    EXPECT_EQ(dir.isReadOnly(), 0);
}

TEST(Entries, FullName) {
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        // The directories are made inside the loop so that their paths are built under the
        // separator being tested.
        Directory root("D:\\");
        Directory work("D:\\WORK");
        // An entry refers to its directory instead of storing a path, so the Directory must
        // outlive its entries. The root's path already ends in a separator, and the full name must
        // not double it.
        DirEntry inRoot(&root, "a.c", 0, 0, 0, 0);
        DirEntry inWork(&work, "a.c", 0, 0, 0, 0);
        EXPECT_EQ(str(inRoot.fullName()), S("D:\\a.c"));
        EXPECT_EQ(str(inWork.fullName()), S("D:\\WORK\\a.c"));
        // The owner's path at the moment of the call.
        work.path() = "D:\\SRC";
        EXPECT_EQ(str(inWork.fullName()), S("D:\\SRC\\a.c"));
    }
}

// Names in listing order, copied out so that the result does not depend on the directory object.
std::vector<std::string> names(Directory& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.count(); ++i) out.push_back(d.entry(i).name().text());
    return out;
}

TEST(Directories, ConstructAndRead) {
    using V = std::vector<std::string>;
    // Without a path the object takes the current directory. Constructing it reads nothing, so the
    // count is 0 until read is called.
    Directory current(nullptr);
    EXPECT_EQ(str(current.path()), "D:\\WORK");
    EXPECT_EQ(current.count(), 0);

    Directory work("D:\\work\\");
    EXPECT_EQ(str(work.path()), "D:\\WORK");
    // read answers the total number of entries held, not the number it just added.
    EXPECT_EQ(work.read("*.txt"), 2);
    // The parentheses around the braced list are needed: the preprocessor does not treat braces as
    // grouping and would split the macro's arguments at the comma.
    EXPECT_EQ(names(work), (V{"b.TXT", "notes.txt"}));
    // Later reads append.
    EXPECT_EQ(work.read("*"), 10);
    // Within one read the dot entries come first and the rest follow by name without regard to
    // case. The second read adds its 8 entries behind the earlier 2 without merging or removing
    // duplicates, so b.TXT and notes.txt appear twice.
    EXPECT_EQ(names(work),
              (V{"b.TXT", "notes.txt", ".", "..", "a.c", "b.TXT", "notes.txt", "README", "SUB", "Zdir"}));
    EXPECT_EQ(work.entry(2).isDirectory(), 1);
    EXPECT_EQ(work.entry(8).isDirectory(), 1);
    EXPECT_EQ(work.entry(4).isDirectory(), 0);
    EXPECT_EQ(work.entry(4).size(), 1);
    EXPECT_EQ(work.entry(7).size(), 6);
    EXPECT_EQ(str(work.entry(7).fullName()), "D:\\WORK\\README");
    // Nothing matches, so the total stays at 10.
    EXPECT_EQ(work.read("nothing*"), 10);

    // Not a directory: the drive's current directory, as fullPath gives it.
    Directory missing("D:\\NOPE");
    EXPECT_EQ(str(missing.path()), "D:\\WORK");
    // No such drive: an empty path, which lists nothing.
    Directory nodrive("Q:\\");
    EXPECT_EQ(str(nodrive.path()), "");
    // Reading with an empty path must not fall back to the current directory.
    EXPECT_EQ(nodrive.read("*"), 0);
}

TEST(Directories, RootGetsDotEntriesThatAreDirectories) {
    using V = std::vector<std::string>;
    // A listing of the root reports "." and "..", unlike a walk, which visits neither there.
    Directory root("D:\\");
    EXPECT_EQ(root.read("*"), 5);
    EXPECT_EQ(names(root), (V{".", "..", "Sample", "SRC", "WORK"}));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(root.entry(i).isDirectory(), 1) << i;
    Directory root2("D:\\");
    // A fresh object is used for each pattern because reads on the same one would add up.
    EXPECT_EQ(root2.read("s*"), 2);
    EXPECT_EQ(names(root2), (V{"Sample", "SRC"}));
    Directory root3("D:\\");
    // Each question mark needs one character, so "." is too short, and ".." is the only
    // two-character name in the root.
    EXPECT_EQ(root3.read("??"), 1);
    EXPECT_EQ(names(root3), (V{".."}));
}

TEST(Directories, EntriesFetchStatusOnlyWhenAsked) {
    Directory work("D:\\WORK");
    work.read("*");
    for (int i = 0; i < work.count(); ++i) {
        DirEntry& e = work.entry(i);
        // Listing alone must not query each file. Whether an entry is a directory and what its
        // full name is can be answered without its status, which the second check confirms.
        EXPECT_EQ(e.hasStatus(), 0) << e.name().text();
        (void)e.isDirectory();
        (void)e.fullName();
        EXPECT_EQ(e.hasStatus(), 0) << e.name().text();
    }
    // Index 5 follows from the order ". .. a.c b.TXT notes.txt README".
    DirEntry& readme = work.entry(5);
    ASSERT_EQ(str(readme.name()), "README");
    // Asking for the size is what fetches the status, and hasStatus reports it from then on.
    EXPECT_EQ(readme.size(), 6);
    EXPECT_EQ(readme.hasStatus(), 1);
    // A copy carries the status with it and needs no listing.
    DirEntry copy(work.entry(4));
    // Entry 4, notes.txt, had not been asked before, so making the copy is what fetched its
    // status. The 5 bytes are the text "notes".
    EXPECT_EQ(copy.hasStatus(), 1);
    EXPECT_EQ(copy.size(), 5);
}

TEST(Directories, EntryDateAndTimeFromTheFile) {
    std::string path = *scratchRoot / "dated.txt";
    ASSERT_TRUE(writeFile(path, "x"));
    // The odd second is deliberate: 31 halves to 15 in the packed form and comes back as 30.
    setTime(path, 2021, 6, 15, 13, 45, 31);
    std::string old = *scratchRoot / "old.txt";
    ASSERT_TRUE(writeFile(old, ""));
    // Packed dates begin in 1980, so an earlier time is expected as the first moment of that year.
    setTime(old, 1971, 1, 1, 0, 0, 0);

    Directory dir("E:\\");
    ASSERT_EQ(dir.read("dated.txt"), 1);
    // The pattern finds old.txt in spite of its case, and the 2 is the running total of both
    // reads.
    ASSERT_EQ(dir.read("OLD.TXT"), 2);
    EXPECT_EQ(dir.entry(0).date(), Date(15, 6, 2021));
    EXPECT_EQ(dir.entry(0).time(), Time(13, 45, 30));
    EXPECT_EQ(&dir.entry(0).date(), &dir.entry(0).date());
    EXPECT_EQ(dir.entry(1).date(), Date(1, 1, 1980));
    EXPECT_EQ(dir.entry(1).time(), Time(0, 0, 0));
    // The scratch drive is shared by the tests, so files placed in its root are removed again.
    unlink(path.c_str());
    unlink(old.c_str());
}

TEST(Directories, SizesAreSixtyFourBit) {
    std::string path = *scratchRoot / "huge/sparse.bin";
    ASSERT_TRUE(writeFile(path, ""));
    const long long size = (5LL << 30) + 3;  // beyond 32 bits
    // truncate extends the file without writing data, so over 5 GiB of size costs hardly any disk
    // space.
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    Directory dir("E:\\huge");
    ASSERT_EQ(dir.read("*.bin"), 1);
    EXPECT_EQ(dir.entry(0).size(), size);
}

// ---------------------------------------------------------------------------
// Resolving specs

TEST(Specs, SplitSpec) {
    // If the whole spec names a directory, the pattern is "*"; otherwise the last component is the
    // pattern. A wild component takes the first directory in name order under which the rest
    // resolves: "D:\s*\*.c" gives Sample, but "D:\s*\lib\*.c" passes over Sample, which has no
    // lib, and gives SRC\lib. On failure the two outputs hold the unresolved directory part and
    // what follows it, as typed.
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
            // Both outputs start with old text to show that they are overwritten in failing cases
            // as well.
            String dir("old"), pattern("old");
            EXPECT_EQ(splitSpec(S(c.spec).c_str(), dir, pattern), c.result);
            EXPECT_EQ(str(dir), S(c.dir));
            EXPECT_EQ(str(pattern), S(c.pattern));
            // Resolving looks into other directories but must leave the current one alone.
            EXPECT_EQ(str(currentDir('D')), S("D:\\WORK"));
        }
    }
}

TEST(Specs, ResolveWildDir) {
    // The components of rest count up to its last separator. Matching tries alternatives: for
    // "*\*\DEEP\" neither Sample nor SRC leads anywhere, so the search goes on to WORK and finds
    // SUB\DEEP. An empty result means that no directory fits.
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
    // This table runs with PATHSEP unset only, so its texts are used without S.
    for (const Case& c : cases) {
        EXPECT_EQ(str(resolveWildDir(c.base, c.rest)), c.expected) << c.base << " + " << c.rest;
    }
}

// ---------------------------------------------------------------------------
// The walk

class Recorder : public DirWalker {
public:
    // With a null path the walker begins at the current directory until run sets another.
    Recorder() : DirWalker(nullptr) {}
    std::vector<std::string> log;
    // While this is empty no full name equals it, and the walk runs to its end.
    std::string stopAt;  // a visit of this full name answers 0
    // The entry is logged before the answer is chosen, so the one that stops the walk is still in
    // the log.
    int visit(DirEntry& e) override {
        std::string full = e.fullName().text();
        log.push_back("visit " + full);
        return full == stopAt ? 0 : 1;
    }
    void enterDirectory(String& path) override { log.push_back(std::string("enter ") + path.text()); }
    // Answers 1 each time, so in this class a stop can come from visit alone.
    int leaveDirectory(String& path) override {
        log.push_back(std::string("leave ") + path.text());
        return 1;
    }
};

// One string per log lets googletest show a line-by-line difference. An empty log gives an empty
// string.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(Walk, HookOrder) {
    // The pattern selects what is visited, not what is entered: with "*.txt" SUB gets no visit but
    // is walked all the same. A subdirectory is handled at its own place in name order, right
    // after its visit if it has one, so SUB\DEEP comes before SUB\x.txt. Depth 1 covers the start
    // directory alone and 2 one level below it; 0 and negative depths have no limit.
    struct Case {
        const char* spec;
        int depth;
        const char* stopAt;
        int result;
        std::vector<std::string> log;
    } cases[] = {
        {"D:\\WORK\\*.txt",
         1,
         "",
         1,
         {"enter D:\\WORK", "visit D:\\WORK\\b.TXT", "visit D:\\WORK\\notes.txt", "leave D:\\WORK"}},
        {"D:\\WORK\\*.txt",
         2,
         "",
         1,
         {"enter D:\\WORK", "visit D:\\WORK\\b.TXT", "visit D:\\WORK\\notes.txt", "enter D:\\WORK\\SUB",
          "visit D:\\WORK\\SUB\\x.txt", "leave D:\\WORK\\SUB", "enter D:\\WORK\\Zdir", "leave D:\\WORK\\Zdir",
          "leave D:\\WORK"}},
        {"D:\\WORK\\*.txt",
         -1,
         "",
         1,
         {"enter D:\\WORK", "visit D:\\WORK\\b.TXT", "visit D:\\WORK\\notes.txt", "enter D:\\WORK\\SUB",
          "enter D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\DEEP\\y.txt", "leave D:\\WORK\\SUB\\DEEP",
          "visit D:\\WORK\\SUB\\x.txt", "leave D:\\WORK\\SUB", "enter D:\\WORK\\Zdir", "leave D:\\WORK\\Zdir",
          "leave D:\\WORK"}},
        // 0 is a whole tree as well.
        {"SUB\\*.txt",
         0,
         "",
         1,
         {"enter D:\\WORK\\SUB", "enter D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\DEEP\\y.txt",
          "leave D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\x.txt", "leave D:\\WORK\\SUB"}},
        // Dot entries are visited and never entered.
        {"D:\\WORK\\SUB",
         -1,
         "",
         1,
         {"enter D:\\WORK\\SUB", "visit D:\\WORK\\SUB\\.", "visit D:\\WORK\\SUB\\..", "visit D:\\WORK\\SUB\\DEEP",
          "enter D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\DEEP\\.", "visit D:\\WORK\\SUB\\DEEP\\..",
          "visit D:\\WORK\\SUB\\DEEP\\y.txt", "leave D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\x.txt",
          "leave D:\\WORK\\SUB"}},
        // A drive root has no dot entries.
        {"D:\\*", 1, "", 1, {"enter D:\\", "visit D:\\Sample", "visit D:\\SRC", "visit D:\\WORK", "leave D:\\"}},
        {"D:\\*.c",
         -1,
         "",
         1,
         {"enter D:\\", "enter D:\\Sample", "leave D:\\Sample", "enter D:\\SRC", "enter D:\\SRC\\lib",
          "visit D:\\SRC\\lib\\x.c", "leave D:\\SRC\\lib", "visit D:\\SRC\\main.c", "leave D:\\SRC",
          "enter D:\\WORK", "visit D:\\WORK\\a.c", "enter D:\\WORK\\SUB", "enter D:\\WORK\\SUB\\DEEP",
          "leave D:\\WORK\\SUB\\DEEP", "leave D:\\WORK\\SUB", "enter D:\\WORK\\Zdir", "leave D:\\WORK\\Zdir",
          "leave D:\\WORK", "leave D:\\"}},
        // A visit answering 0 stops every level; entered directories are still left.
        {"D:\\WORK\\*",
         -1,
         "D:\\WORK\\SUB\\DEEP\\y.txt",
         0,
         {"enter D:\\WORK", "visit D:\\WORK\\.", "visit D:\\WORK\\..", "visit D:\\WORK\\a.c",
          "visit D:\\WORK\\b.TXT", "visit D:\\WORK\\notes.txt", "visit D:\\WORK\\README", "visit D:\\WORK\\SUB",
          "enter D:\\WORK\\SUB", "visit D:\\WORK\\SUB\\.", "visit D:\\WORK\\SUB\\..", "visit D:\\WORK\\SUB\\DEEP",
          "enter D:\\WORK\\SUB\\DEEP", "visit D:\\WORK\\SUB\\DEEP\\.", "visit D:\\WORK\\SUB\\DEEP\\..",
          "visit D:\\WORK\\SUB\\DEEP\\y.txt", "leave D:\\WORK\\SUB\\DEEP", "leave D:\\WORK\\SUB",
          "leave D:\\WORK"}},
        // Stopped at a directory's own entry: it is not entered.
        {"D:\\WORK\\s*", -1, "D:\\WORK\\SUB", 0, {"enter D:\\WORK", "visit D:\\WORK\\SUB", "leave D:\\WORK"}},
        // An unusable spec calls no hook.
        {"nothere\\x", -1, "", 0, {}},
        {"D:\\NOPE\\..", -1, "", 0, {}},
        {"Q:\\*", -1, "", 0, {}},
    };
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.spec) + " depth " + std::to_string(c.depth));
            Recorder walker;
            // Full names come in the separator of the moment, so the stop name has to be converted
            // or it would never match.
            walker.stopAt = S(c.stopAt);
            std::vector<std::string> expected;
            for (const std::string& l : c.log) expected.push_back(S(l));
            EXPECT_EQ(walker.run(S(c.spec).c_str(), c.depth), c.result);
            EXPECT_EQ(joinLines(walker.log), joinLines(expected));
            // A second run on the same walker does the same.
            walker.log.clear();
            // State left by the first run, such as a stop or a changed path, would show up here.
            EXPECT_EQ(walker.run(S(c.spec).c_str(), c.depth), c.result);
            EXPECT_EQ(joinLines(walker.log), joinLines(expected));
            EXPECT_EQ(str(currentDir('D')), S("D:\\WORK"));
        }
    }
}

TEST(Walk, PathAfterRunIsTheStartDirectory) {
    Recorder walker;
    // Before the first run the path is the current directory.
    EXPECT_EQ(str(walker.path()), "D:\\WORK");
    EXPECT_EQ(walker.run("D:\\SRC\\*", -1), 1);
    // The walk went down into SRC\lib, so the path has to be put back on the way up.
    EXPECT_EQ(str(walker.path()), "D:\\SRC");
}

// Reads nothing but names; counts the entries that came with their status.
class NameWalker : public DirWalker {
public:
    NameWalker() : DirWalker(nullptr) {}
    int visits = 0, withStatus = 0;
    int visit(DirEntry& e) override {
        ++visits;
        (void)e.name();
        (void)e.isDirectory();
        (void)e.fullName();
        // Checked after the name calls, so a status fetched by any of them would be counted.
        if (e.hasStatus()) ++withStatus;
        return 1;
    }
};

TEST(Walk, NameOnlyWalkFetchesNoStatus) {
    NameWalker names;
    EXPECT_EQ(names.run("D:\\*", -1), 1);
    // By directory, dot entries included except in the root: root 3, Sample 2, SRC 5, SRC\lib 3,
    // WORK 8, SUB 4, DEEP 3, Zdir 2, which makes 30.
    EXPECT_EQ(names.visits, 30);
    EXPECT_EQ(names.withStatus, 0);
}

// Every entry's size, date, time and attributes during a walk, by full name.
class StatusWalker : public DirWalker {
public:
    StatusWalker() : DirWalker(nullptr) {}
    // Holds plain copies, since the entry and the walker's path are only good for the moment of
    // the visit.
    struct Seen {
        std::string dir, name;
        long long size;
        unsigned short date, time;
        unsigned long attributes;
    };
    std::vector<Seen> seen;
    int visit(DirEntry& e) override {
        // During a visit path() is the directory that holds the entry, which later lets the test
        // list the same entry again.
        seen.push_back({path().text(), e.name().text(), e.size(), e.packedDate(), e.packedTime(), e.attributes()});
        return 1;
    }
};

TEST(Walk, StatusDuringTheWalkIsTheListingsOwn) {
    // The dot entries of a directory whose status the walk already holds answer
    // it without asking again; every answer must equal a fresh listing's.
    ASSERT_TRUE(writeFile(*scratchRoot / "stat/one/two/f.txt", "12345"));
    // Set after the file is written, because creating things inside a directory changes its time.
    // The distinct date makes "one" differ from its parent and child, so a dot entry answering
    // with the wrong directory's status is noticed.
    setTime(*scratchRoot / "stat/one", 2001, 9, 9, 1, 46, 40);
    StatusWalker walker;
    ASSERT_EQ(walker.run("E:\\stat\\*", -1), 1);
    ASSERT_EQ(walker.seen.size(), 9u);  // . .. one, . .. two, . .. f.txt
    for (const auto& s : walker.seen) {
        SCOPED_TRACE(s.dir + " " + s.name);
        Directory fresh(s.dir.c_str());
        // A name serves as its own pattern here; "." matches the dot entry alone, so one entry is
        // expected each time.
        ASSERT_EQ(fresh.read(s.name.c_str()), 1);
        DirEntry& e = fresh.entry(0);
        EXPECT_EQ(s.size, e.size());
        EXPECT_EQ(s.date, e.packedDate());
        EXPECT_EQ(s.time, e.packedTime());
        EXPECT_EQ(s.attributes, e.attributes());
    }
}

// Counts the status calls the host makes during a walk of the built probe program,
// seen by strace: a name-only walk makes none per entry.
int statCalls(const std::string& mode, const std::string& tree, int& visits) {
    // The mode is part of the file name, so the two runs do not write to the same trace.
    std::string trace = *scratchRoot / ("trace-" + mode);
    testsupport::RunOptions options;
    // The leak checker cannot run under ptrace; a sanitizer build would fail there.
    options.env = testsupport::pinnedEnv(
        {"DRIVES=C=/;E=" + scratchRoot->path(), "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"});
    // Starting in the scratch root makes E the probe's current drive.
    options.cwd = scratchRoot->path();
    // The trace goes to a file, which keeps strace's lines out of the probe's own output. The
    // filter limits it to the calls of the stat family.
    auto r = testsupport::run({"/usr/bin/strace", "-qq", "-o", trace, "-e", "trace=%stat,%fstat,%lstat,statx",
                               testsupport::probe("dir_probe"), mode, "E:\\" + tree + "\\*", "-1"},
                              options);
    if (r.status != 0) {
        // strace reports when it may not trace (no ptrace permission in a container).
        bool noTrace = r.err.find("ptrace") != std::string::npos ||
            r.err.find("Operation not permitted") != std::string::npos;
        // Both kinds of failure return -1, but only an unexpected one is recorded as a test
        // failure. The caller tells them apart by that.
        if (!noTrace) ADD_FAILURE() << "the probe failed under strace: " << r.err;
        return -1;
    }
    // The probe prints the visits first and then the bytes; atoi stops at the space between them.
    visits = std::atoi(r.out.c_str());
    std::ifstream in(trace);
    std::string line;
    int calls = 0;
    while (std::getline(in, line))
        if (line.find("stat") != std::string::npos) ++calls;
    unlink(trace.c_str());
    return calls;
}

TEST(Walk, StatusCallsOnTheHost) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const int files = 400;
    // Spread over four directories of 100 files each, so that calls per directory can be told from
    // calls per entry.
    for (int d = 0; d < 4; ++d)
        for (int f = 0; f < files / 4; ++f)
            ASSERT_TRUE(
                writeFile(*scratchRoot / ("counted/d" + std::to_string(d) + "/f" + std::to_string(f)), "x"));
    int visits = 0;
    int names = statCalls("names", "counted", visits);
    if (names < 0) {
        // A recorded failure must not be turned into a skip.
        if (::testing::Test::HasFailure()) return;
        GTEST_SKIP() << "strace cannot trace here (no ptrace permission)";
    }
    // The dot entries are two for each of the four subdirectories and two for "counted" itself, so
    // 400 + 4 + 10 = 414.
    EXPECT_EQ(visits, files + 4 + 10);  // files, directories, dot entries
    int sizeVisits = 0;
    int sizes = statCalls("sizes", "counted", sizeVisits);
    EXPECT_EQ(sizeVisits, visits);
    // Start-up and one call per directory at most; sizes take one per entry.
    EXPECT_LT(names, 40) << "a name-only walk asked for status";
    // Taking the difference cancels the calls both runs make at start-up, leaving those caused by
    // asking for sizes.
    EXPECT_GE(sizes - names, files);
}

TEST(Walk, LargeDirectoryIsWalkedWhole) {
    const int n = 3000;
    std::string dir = *scratchRoot / "big";
    ASSERT_TRUE(makeDirs(dir));
    for (int i = 0; i < n; ++i) {
        char name[32];
        // Four digits with leading zeros make name order equal to number order, so the check below
        // can compare by index.
        std::snprintf(name, sizeof name, "/f%04d.dat", i);
        int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Closed at once, since 3000 open files could exceed the process's descriptor limit.
        close(fd);
    }
    class Lister : public DirWalker {
    public:
        Lister() : DirWalker(nullptr) {}
        std::vector<std::string> seen;
        int visit(DirEntry& e) override {
            seen.push_back(e.name().text());
            return 1;
        }
    } walker;
    EXPECT_EQ(walker.run("E:\\big\\*.dat", -1), 1);
    // Stops the test on a wrong count, because the loop below indexes the vector up to n.
    ASSERT_EQ(int(walker.seen.size()), n);
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.dat", i);
        // A fatal check, so one missing name does not produce thousands of follow-up failures.
        ASSERT_EQ(walker.seen[size_t(i)], name);
    }
    Directory listed("E:\\big");
    // The two extra entries are "." and "..", which "*.dat" left out above.
    EXPECT_EQ(listed.read("*"), n + 2);
}

// Walks in a child without privileges (CI runs as root, which every mode lets
// through) and answers the hook log.
std::string walkUnprivileged(const std::string& spec) {
    // Dropping privileges cannot be undone in the test process, so a child does the walk and sends
    // its log back through this pipe.
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Drive E becomes the current drive: nothing of D need be open to nobody.
        if (chdir(scratchRoot->path().c_str()) != 0) _exit(4);
        // Exit status 3 is kept for this case, so that the parent can turn it into a skip; 4
        // stands for other failures.
        if (!testsupport::becomeNobody()) _exit(3);
        Recorder walker;
        int result = walker.run(spec.c_str(), -1);
        std::string out = "result " + std::to_string(result) + "\n" + joinLines(walker.log);
        if (write(fds[1], out.data(), out.size()) != ssize_t(out.size())) _exit(4);
        // _exit ends the child without running static destructors or flushing the buffers it
        // shares by copy with the parent.
        _exit(0);
    }
    // The parent has to close its writing end: while it is open, read never reports the end of the
    // data and the loop below would not finish.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(got));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading, since a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return "no privileges to drop";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed with status " + std::to_string(status);
    return out;
}

TEST(Walk, UnlistableDirectoryIsEnteredAndLeft) {
    std::string base = *scratchRoot / "locked";
    ASSERT_TRUE(writeFile(base + "/a.txt", ""));
    ASSERT_TRUE(writeFile(base + "/LOCKED/hidden.txt", ""));
    ASSERT_TRUE(writeFile(base + "/z.txt", ""));
    chmod(base.c_str(), 0755);
    // The mode is taken away after hidden.txt has been written; with mode 0 an ordinary user can
    // neither list nor enter the directory.
    ASSERT_EQ(chmod((base + "/LOCKED").c_str(), 0), 0);
    std::string log = walkUnprivileged("E:\\locked\\*.txt");
    // Put back before any check can leave the test, so that the tree can be removed at the end.
    chmod((base + "/LOCKED").c_str(), 0755);
    if (log == "no privileges to drop")
        GTEST_SKIP() << "running as root without the right to change to user nobody";
    // The locked directory still gets its enter and leave at its place between a.txt and z.txt.
    // Its file is not visited, and the walk goes on and answers 1.
    EXPECT_EQ(log,
              "result 1\n"
              "enter E:\\locked\n"
              "visit E:\\locked\\a.txt\n"
              "enter E:\\locked\\LOCKED\n"
              "leave E:\\locked\\LOCKED\n"
              "visit E:\\locked\\z.txt\n"
              "leave E:\\locked\n");
}

}  // namespace

// Maps C onto a folder of the scratch drive and moves the working directory
// outside every drive for one scope; puts both back after it.
class NoDriveScope {
public:
    // The folder "outside" lies beside "c" and not below it, and E is left out of the new mapping,
    // so no drive holds the working directory.
    NoDriveScope() {
        const std::string& e = scratchRoot->path();
        makeDirs(e + "/nodrive/c/src/lib");
        makeDirs(e + "/nodrive/outside");
        writeFile(e + "/nodrive/c/root.c", "");
        writeFile(e + "/nodrive/c/src/main.c", "");
        writeFile(e + "/nodrive/outside/here.c", "");
        // Copied before setenv replaces the value it points to. SetUp has set DRIVES, so getenv
        // does not return null here.
        oldDrives = std::getenv("DRIVES");
        setenv("DRIVES", ("C=" + e + "/nodrive/c;D=" + fixtureRoot->path()).c_str(), 1);
        outside = e + "/nodrive/outside";
        // EXPECT and not ASSERT: googletest's fatal assertions return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(chdir(outside.c_str()), 0);
    }
    // Restores the mapping and then the working directory, which makes D the current drive again.
    ~NoDriveScope() {
        setenv("DRIVES", oldDrives.c_str(), 1);
        EXPECT_EQ(chdir((fixtureRoot->path() + "/WORK").c_str()), 0);
    }
    // The host path that workingDir is compared with after each lookup.
    std::string outside;

private:
    std::string oldDrives;
};

// Answers an empty string when getcwd fails, so a comparison fails instead of reading an unset
// buffer.
std::string workingDir() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(Specs, WorkingDirectoryOnNoDrive) {
    // C is the current drive but holds not the working directory: its current
    // directory is unknown, relative specs name nothing (never C's root), and
    // absolute ones resolve as always without moving the working directory.
    NoDriveScope scope;
    EXPECT_EQ(currentDrive(), 'C');
    EXPECT_EQ(str(currentDir(0)), "");
    // A spec counts as relative when no separator follows the drive or starts the text: "C:*.c" is
    // relative, "\src" is not. Such specs come back split after the drive, with the letter as
    // typed, so "c:src" gives "c:" and "src". "Q:*.c" fails for lack of a drive, not for an
    // unknown directory, hence the 0 in its second column.
    struct Case {
        const char* spec;
        int unknown;  // relativeToUnknownDir
        int result;
        const char* dir;
        const char* pattern;
    } cases[] = {
        {"*.c", 1, 0, "C:", "*.c"},
        {"", 1, 0, "C:", ""},
        {"C:*.c", 1, 0, "C:", "*.c"},
        {"c:src", 1, 0, "c:", "src"},
        {"..\\*.c", 1, 0, "C:", "..\\*.c"},
        {"C:\\*.c", 0, 1, "C:\\", "*.c"},
        {"\\src", 0, 1, "C:\\src", "*"},
        {"C:\\SRC\\*.c", 0, 1, "C:\\src", "*.c"},
        {"C:/s*/l*/*", 0, 1, "C:\\src\\lib", "*"},
        {"C:\\nope\\*.c", 0, 0, "C:\\nope\\", "*.c"},
        {"D:\\WORK\\*.c", 0, 1, "D:\\WORK", "*.c"},
        {"Q:*.c", 0, 0, "Q:", "*.c"},
    };
    for (const char* sep : kSeparators) {
        SepScope sepScope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.spec);
            EXPECT_EQ(relativeToUnknownDir(S(c.spec).c_str()), c.unknown);
            String dir, pattern;
            EXPECT_EQ(splitSpec(S(c.spec).c_str(), dir, pattern), c.result);
            EXPECT_EQ(str(dir), S(c.dir));
            EXPECT_EQ(str(pattern), S(c.pattern));
            // Resolving must not step through the directories by moving the process, or it could
            // not find its way back to a place on no drive.
            EXPECT_EQ(workingDir(), scope.outside);
            EXPECT_EQ(str(currentDir(0)), "");
        }
        String canonical;
        EXPECT_EQ(dirExists("C:\\src\\", canonical), 1);
        EXPECT_EQ(str(canonical), S("C:\\src"));
        EXPECT_EQ(dirExists("src", canonical), 0);
        EXPECT_EQ(str(fullPath("C:\\SRC\\lib")), S("C:\\src\\lib"));
        // The usual fallback is the drive's current directory, and with that unknown the answer is
        // empty, not C's root.
        EXPECT_EQ(str(fullPath("C:\\nope")), "");
        EXPECT_EQ(str(resolveWildDir(S("C:\\").c_str(), S("s*\\").c_str())), S("C:\\src"));
        EXPECT_EQ(workingDir(), scope.outside);
    }
    Recorder walker;
    // The relative run calls no hook, so the log compared below comes from the second run alone.
    EXPECT_EQ(walker.run("*.c", -1), 0);
    EXPECT_EQ(walker.run("C:\\*.c", -1), 1);
    EXPECT_EQ(joinLines(walker.log),
              "enter C:\\\nvisit C:\\root.c\nenter C:\\src\nenter C:\\src\\lib\n"
              "leave C:\\src\\lib\nvisit C:\\src\\main.c\nleave C:\\src\nleave C:\\\n");
}

TEST(Specs, LinkNamedAsTheLastComponentIsThatEntry) {
    // E:\lk\t holds x.c; E:\lk\l leads to t, E:\lk\f to t\x.c, E:\lk\out out of
    // the drive. A link as the last component is an entry of its directory;
    // only a separator after it asks for the directory it leads to, within the
    // drive; a link before the last component is followed.
    const std::string e = scratchRoot->path() + "/lk";
    writeFile(e + "/t/x.c", "x");
    // The target is relative to the link's own directory, so "t" means lk/t.
    ASSERT_EQ(symlink("t", (e + "/l").c_str()), 0);
    ASSERT_EQ(symlink("t/x.c", (e + "/f").c_str()), 0);
    // Leads to the fixture tree, which lies outside the part of the host that E covers.
    ASSERT_EQ(symlink(fixtureRoot->path().c_str(), (e + "/out").c_str()), 0);
    // Without a trailing separator the link is the pattern and its parent the directory; the
    // directory takes the spelling on disk while the pattern stays as typed, as "E:\LK\L" shows.
    // With a separator the directory is given by its real place, E:\lk\t. "E:\lk\out\" fails
    // because it leaves the drive, whereas t, a true directory, needs no separator.
    struct Case {
        const char* spec;
        int result;
        const char* dir;
        const char* pattern;
    } cases[] = {
        {"E:\\lk\\l", 1, "E:\\lk", "l"},           {"E:\\LK\\L", 1, "E:\\lk", "L"},
        {"E:\\lk\\f", 1, "E:\\lk", "f"},           {"E:\\lk\\out", 1, "E:\\lk", "out"},
        {"E:\\lk\\l\\", 1, "E:\\lk\\t", "*"},      {"E:\\lk\\l\\.", 1, "E:\\lk\\t", "*"},
        {"E:\\lk\\l\\*.c", 1, "E:\\lk\\t", "*.c"}, {"E:\\lk\\out\\", 0, "E:\\lk\\out\\", ""},
        {"E:\\lk\\t", 1, "E:\\lk\\t", "*"},
    };
    for (const char* sep : kSeparators) {
        SepScope scope(sep);
        SCOPED_TRACE(sepName(sep));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.spec);
            String dir, pattern;
            EXPECT_EQ(splitSpec(S(c.spec).c_str(), dir, pattern), c.result);
            EXPECT_EQ(str(dir), S(c.dir));
            EXPECT_EQ(str(pattern), S(c.pattern));
        }
    }
    // The walk visits the link itself and goes nowhere below what it leads to.
    Recorder walker;
    // The pattern is "l", which matches the link alone. The directory t is entered as a normal
    // subdirectory of lk, but its x.c does not match and is not visited.
    EXPECT_EQ(walker.run("E:\\lk\\l", -1), 1);
    EXPECT_EQ(joinLines(walker.log),
              "enter E:\\lk\nvisit E:\\lk\\l\nenter E:\\lk\\t\nleave E:\\lk\\t\nleave E:\\lk\n");
    // Cleared so that the second log holds nothing of the first walk.
    walker.log.clear();
    // The trailing separator makes the walk start in the directory the link leads to, and the
    // paths reported are those of t and not of l.
    EXPECT_EQ(walker.run("E:\\lk\\l\\", 1), 1);
    EXPECT_EQ(joinLines(walker.log),
              "enter E:\\lk\\t\nvisit E:\\lk\\t\\.\nvisit E:\\lk\\t\\..\n"
              "visit E:\\lk\\t\\x.c\nleave E:\\lk\\t\n");
}
