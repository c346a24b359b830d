// Drives, per-drive current directories and path resolution on real folders.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host.h"
#include "os2.h"
#include "sysfixture.h"

namespace {

using systest::HostTest;

// The current directory of a drive as DosQueryCurrentDir answers it; "?CODE" on failure.
std::string queryDir(ULONG disk) {
    // Larger than the path of just over 5,000 bytes that one test builds, so a failure here comes
    // from the drive and not from a short buffer.
    std::vector<BYTE> buf(8192);
    // The length goes in as the buffer's capacity; on ERROR_BUFFER_OVERFLOW it comes back as the
    // size needed.
    ULONG len = ULONG(buf.size());
    APIRET rc = DosQueryCurrentDir(disk, buf.data(), &len);
    if (rc != NO_ERROR) return "?" + std::to_string(rc);
    return reinterpret_cast<const char*>(buf.data());
}

// Disks count from 1, so A is 1, C is 3 and D is 4. The zero start value is no drive's number, so
// a failed query cannot pass for one.
ULONG currentDisk() {
    ULONG disk = 0, map = 0;
    EXPECT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
    return disk;
}

// Bit 0 of the map stands for A, so C is bit 2 (0x4) and D is bit 3 (0x8).
ULONG driveMap() {
    ULONG disk = 0, map = 0;
    EXPECT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
    return map;
}

// A refusal gets a text of its own, so that a test can tell it from a path that was resolved.
std::string resolved(const char* os2) {
    std::string out;
    if (!host::hostPath(os2, out)) return "<none>";
    return out;
}

// The working directory below "/" in the form DosQueryCurrentDir gives for C = "/".
std::string os2Form(std::string host) {
    // The leading "/" goes because a current directory is given without its root: "/tmp/x" becomes
    // "tmp\x", and "/" becomes the empty string.
    host.erase(0, 1);
    for (char& c : host)
        if (c == '/') c = '\\';
    return host;
}

TEST_F(HostTest, WithoutDrivesOnlyCIsTheHostRoot) {
    // An empty DRIVES and an unset one must act alike. The casts give both list elements the same
    // type, without which the loop could not deduce one from a literal and a null pointer.
    for (const char* value : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        if (value)
            setEnv("DRIVES", value);
        else
            unsetEnv("DRIVES");
        EXPECT_EQ(driveMap(), 1u << 2);
        EXPECT_EQ(currentDisk(), 3u);
        EXPECT_EQ(host::driveRoot('C'), "/");
        EXPECT_EQ(host::driveRoot('d'), "");
        ASSERT_EQ(chdir(root.c_str()), 0);
        // Disk 0 asks for the current drive and 3 names C outright, so both must agree; 4 is D,
        // which is not mapped here.
        EXPECT_EQ(queryDir(0), os2Form(root));
        EXPECT_EQ(queryDir(3), os2Form(root));
        EXPECT_EQ(queryDir(4), "?" + std::to_string(ERROR_INVALID_DRIVE));
        ASSERT_EQ(chdir("/"), 0);
        EXPECT_EQ(queryDir(0), "");
    }
}

TEST_F(HostTest, DrivesTextIsParsed) {
    mkdirs("d");
    mkdirs("e");
    struct Case {
        std::string drives;
        ULONG map;
        // The root expected for each of the three letters, empty when the letter is not mapped.
        std::string c, d, e;
    } cases[] = {
        {"C=/;D=" + path("d"), 0xC, "/", path("d"), ""},
        {"d=" + path("d") + ";e=" + path("e"), 0x1C, "/", path("d"), path("e")},  // C always exists
        {"C=" + path("e") + ";;D=" + path("d") + ";", 0xC, path("e"), path("d"), ""},
        {" D =" + path("d") + ";bogus;1=/;EE=/;E=", 0xC, "/", path("d"), ""},  // junk ignored
        {"D=" + path("e") + ";D=" + path("d"), 0xC, "/", path("d"), ""},       // the later one wins
        {"C=" + path("d") + "/", 0x4, path("d"), "", ""},                      // trailing "/" dropped
    };
    for (const Case& c : cases) {
        // The cases share one process, so the mapping has to follow each new value; a drive left
        // over from the case before would show in the map.
        setEnv("DRIVES", c.drives);
        // 0xC is bits 2 and 3, C and D; 0x1C adds bit 4 for E; 0x4 is C alone.
        EXPECT_EQ(driveMap(), c.map) << c.drives;
        EXPECT_EQ(host::driveRoot('C'), c.c) << c.drives;
        EXPECT_EQ(host::driveRoot('D'), c.d) << c.drives;
        EXPECT_EQ(host::driveRoot('e'), c.e) << c.drives;
    }
}

TEST_F(HostTest, CurrentDriveIsTheLongestPrefixOfTheWorkingDirectory) {
    mkdirs("d/x/y");
    mkdirs("dd");
    // The roots overlap on purpose: E lies inside D, and C contains them all. For d/x/y the roots
    // of C, D and E all match and E's is the longest, so disk 5 is current with "y" left below it.
    setEnv("DRIVES", "C=/;D=" + path("d") + ";E=" + path("d/x") + ";F=" + path("dd"));
    struct Case {
        std::string dir;
        ULONG disk;
        std::string current;
    } cases[] = {
        {"d", 4, ""},           {"d/x", 5, ""}, {"d/x/y", 5, "y"}, {"dd", 6, ""},  // "d" is no prefix of "dd"
        {"", 3, os2Form(root)},
    };
    for (const Case& c : cases) {
        // The directory is changed with plain chdir(), so the current drive has to be worked out
        // from where the process really is, not from an earlier DosSetCurrentDir.
        ASSERT_EQ(chdir(path(c.dir).c_str()), 0);
        EXPECT_EQ(currentDisk(), c.disk) << c.dir;
        EXPECT_EQ(queryDir(0), c.current) << c.dir;
    }
}

TEST_F(HostTest, EachDriveKeepsItsOwnCurrentDirectory) {
    mkdirs("d/one/two");
    mkdirs("c/sub");
    setEnv("DRIVES", "C=" + path("c") + ";D=" + path("d"));
    ASSERT_EQ(chdir(path("d/one").c_str()), 0);
    EXPECT_EQ(currentDisk(), 4u);
    EXPECT_EQ(queryDir(3), "");  // C starts at its root
    // Setting another drive's directory leaves the process where it is.
    EXPECT_EQ(DosSetCurrentDir("C:\\sub"), NO_ERROR);
    EXPECT_EQ(systest::cwd(), path("d/one"));
    EXPECT_EQ(queryDir(3), "sub");
    EXPECT_EQ(currentDisk(), 4u);
    // Relative to that drive's own current directory.
    EXPECT_EQ(resolved("C:x"), path("c/sub/x"));
    // C stands in "sub": ".." goes up to C's root, "sub" comes back down, "." changes nothing and
    // "y" is added, though it does not exist.
    EXPECT_EQ(resolved("C:..\\sub\\.\\y"), path("c/sub/y"));
    // The current drive's directory is the working directory.
    EXPECT_EQ(DosSetCurrentDir("two"), NO_ERROR);
    EXPECT_EQ(systest::cwd(), path("d/one/two"));
    EXPECT_EQ(queryDir(0), "one\\two");
    EXPECT_EQ(queryDir(4), "one\\two");
    EXPECT_EQ(DosSetCurrentDir("D:\\"), NO_ERROR);
    EXPECT_EQ(systest::cwd(), path("d"));
    // The moves on D in between have left C's directory alone.
    EXPECT_EQ(queryDir(3), "sub");
    // A name without a drive belongs to the current drive, D. D stands at its root, so "z" and
    // "\z" meet in the same place.
    EXPECT_EQ(resolved("z"), path("d/z"));
    EXPECT_EQ(resolved("\\z"), path("d/z"));
}

TEST_F(HostTest, DotDotStaysInsideTheDrive) {
    mkdirs("d/a/b");
    setEnv("DRIVES", "C=/;D=" + path("d"));
    struct Case {
        const char* os2;
        std::string host;
    } cases[] = {
        {"D:\\..", path("d")},
        {"D:\\..\\..\\a", path("d/a")},
        {"D:\\a\\..\\..\\..\\a\\b", path("d/a/b")},
        {"D:/a//b\\.\\", path("d/a/b")},
        {"D:\\a\\b\\..\\.", path("d/a")},
        {"D:", path("d")},
        {"C:\\..", "/"},
        {"c:/", "/"},
    };
    // A ".." at the root is dropped, not an error: in D:\a\..\..\..\a\b the first one leaves "a",
    // the next two have no effect, and "a\b" is then entered from the root. Either slash
    // separates, and doubled or trailing ones add nothing. "D:" alone is D's current directory,
    // here still its root.
    for (const Case& c : cases) EXPECT_EQ(resolved(c.os2), c.host) << c.os2;
    EXPECT_EQ(DosSetCurrentDir("D:\\a\\..\\..\\.."), NO_ERROR);
    EXPECT_EQ(queryDir(4), "");
}

TEST_F(HostTest, ComponentsResolveIgnoringCaseAndReportTheStoredCase) {
    mkdirs("d/Alpha/BETA");
    mkdirs("d/twin");
    mkdirs("d/TWIN");
    mkdirs("d/Twin");
    setEnv("DRIVES", "C=/;D=" + path("d"));
    // Components that exist take their stored case; from the first missing one on, the rest stays
    // as typed. So "alpha" below the missing "nope" is not turned into "Alpha". For "tWIN" no
    // exact match exists and TWIN is expected although "twin" was created first.
    struct Case {
        const char* os2;
        std::string host;
    } cases[] = {
        {"D:\\alpha\\beta", path("d/Alpha/BETA")},
        {"D:\\ALPHA\\Beta\\missing\\MORE", path("d/Alpha/BETA/missing/MORE")},
        {"D:\\twin", path("d/twin")},  // exact bytes first
        {"D:\\Twin", path("d/Twin")},
        {"D:\\tWIN", path("d/TWIN")},  // else the first in listing order
        {"D:\\nope\\alpha", path("d/nope/alpha")},
    };
    for (const Case& c : cases) EXPECT_EQ(resolved(c.os2), c.host) << c.os2;
    EXPECT_EQ(DosSetCurrentDir("D:\\ALPHA\\beta"), NO_ERROR);
    EXPECT_EQ(queryDir(4), "Alpha\\BETA");
}

TEST_F(HostTest, MissingAndNotReadyDrivesFail) {
    setEnv("DRIVES", "C=/;D=" + path("missing") + ";E=" + path("file"));
    file("file", "x");
    EXPECT_EQ(driveMap(), 0x1Cu);  // mapped drives exist, ready or not
    // A mapped letter whose root is missing (D) or is a plain file (E) is not ready; a letter
    // without a mapping is invalid. Number 27 lies past Z, which is 26.
    EXPECT_EQ(queryDir(4), "?" + std::to_string(ERROR_NOT_READY));
    EXPECT_EQ(queryDir(5), "?" + std::to_string(ERROR_NOT_READY));
    EXPECT_EQ(queryDir(6), "?" + std::to_string(ERROR_INVALID_DRIVE));
    EXPECT_EQ(queryDir(27), "?" + std::to_string(ERROR_INVALID_DRIVE));
    EXPECT_EQ(DosSetCurrentDir("D:\\"), ERROR_NOT_READY);
    EXPECT_EQ(DosSetCurrentDir("Q:\\"), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosSetCurrentDir("1:\\"), ERROR_INVALID_DRIVE);
    EXPECT_EQ(resolved("Q:\\x"), "<none>");
    // A drive whose folder appears later becomes ready, and current when the
    // working directory is inside it.
    mkdirs("missing/sub");
    ASSERT_EQ(chdir(path("missing").c_str()), 0);
    // D's root and C's "/" both contain the working directory, and D's is longer now that its
    // folder exists.
    EXPECT_EQ(currentDisk(), 4u);
    EXPECT_EQ(queryDir(4), "");
    EXPECT_EQ(DosSetCurrentDir("D:\\sub"), NO_ERROR);
    EXPECT_EQ(queryDir(4), "sub");
}

TEST_F(HostTest, SettingTheDirectoryFailsForNonDirectories) {
    mkdirs("d/sub");
    file("d/file", "x");
    setEnv("DRIVES", "C=/;D=" + path("d"));
    ASSERT_EQ(chdir(path("d/sub").c_str()), 0);
    // A plain file, a missing name, a path leading through a file, and a missing path on a drive
    // that is not current: the same error is expected for each.
    for (const char* target : {"D:\\file", "D:\\nothere", "D:\\file\\x", "C:\\nothere\\x"}) {
        // Cleared first, so that a nonzero value afterwards must come from this call.
        errno = 0;
        EXPECT_EQ(DosSetCurrentDir(target), ERROR_PATH_NOT_FOUND) << target;
        EXPECT_NE(errno, 0) << target;
        EXPECT_EQ(systest::cwd(), path("d/sub")) << target;
    }
    // The failed change on C has not altered the directory kept for C.
    EXPECT_EQ(queryDir(3), "");
}

TEST_F(HostTest, LinksOutOfTheDriveAreRefusedLinksInsideFollowed) {
    mkdirs("d/in/deep");
    mkdirs("outside");
    ASSERT_EQ(symlink(path("outside").c_str(), path("d/out").c_str()), 0);
    // This target is relative to the folder holding the link, so it stays inside D, while "out"
    // leads to a sibling of D's root.
    ASSERT_EQ(symlink("in/deep", path("d/inner").c_str()), 0);
    setEnv("DRIVES", "C=/;D=" + path("d") + ";E=" + path("d/in"));
    // The refusal must be the same whether D is the current drive or C is.
    for (bool current : {true, false}) {
        ASSERT_EQ(chdir(current ? path("d").c_str() : "/"), 0);
        errno = 0;
        EXPECT_EQ(DosSetCurrentDir("D:\\out"), ERROR_PATH_NOT_FOUND);
        // The OS/2 code is the one a missing directory gives; only errno tells that the link led
        // off the drive.
        EXPECT_EQ(errno, EXDEV);
        EXPECT_EQ(systest::cwd(), current ? path("d") : "/");
        EXPECT_EQ(DosSetCurrentDir("D:\\inner"), NO_ERROR);
        // The folder reached lies inside E's root as well, but the directory was set through D, so
        // D reports it, with the link replaced by its target.
        EXPECT_EQ(queryDir(4), "in\\deep");
        // Puts D back at its root, so that the second pass starts as the first did.
        EXPECT_EQ(DosSetCurrentDir("D:\\"), NO_ERROR);
    }
}

TEST_F(HostTest, LongPathsAreNotTruncated) {
    setEnv("DRIVES", "C=/;D=" + root);
    std::string rel, os2 = "D:";
    while (root.size() + rel.size() < 3900) {
        // 200 bytes stay below the 255 allowed for one name. The size grows by 201 each time,
        // which moves the letter on by 19 (a, t, m, ...), so neighbours differ and a lost or
        // repeated component would show.
        std::string comp(200, char('a' + rel.size() % 26));
        rel += "/" + comp;
        os2 += "\\" + comp;
    }
    mkdirs(rel.substr(1));
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(DosSetCurrentDir(os2.c_str()), NO_ERROR);
    // The first three characters, "D:\", are not part of a current directory.
    EXPECT_EQ(queryDir(0), os2.substr(3));
    EXPECT_EQ(systest::cwd(), root + rel);
    BYTE small[16];
    ULONG len = sizeof small;
    EXPECT_EQ(DosQueryCurrentDir(0, small, &len), ERROR_BUFFER_OVERFLOW);
    // The size asked for is the path without "D:\" plus one byte for the terminating null.
    EXPECT_EQ(len, os2.size() - 3 + 1);
    EXPECT_EQ(resolved((os2 + "\\X").c_str()), root + rel + "/X");
}

TEST_F(HostTest, PathsLongerThanTheHostTakesSetTheDirectory) {
    // Past the host's 4,095 bytes a path cannot be handed to chdir(): it is
    // resolved one component at a time and the directory set from what it found.
    setEnv("DRIVES", "C=/;D=" + root);
    std::string rel, os2 = "D:";
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each directory is made relative to the descriptor of its parent, since the whole path soon
    // grows too long for one call. A failed open leaves fd at -1, which ends the loop and is
    // caught by the check after it.
    while (fd >= 0 && root.size() + rel.size() < 5000) {
        std::string comp(200, char('a' + rel.size() % 26));
        ASSERT_EQ(mkdirat(fd, comp.c_str(), 0755), 0);
        int next = openat(fd, comp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        rel += "/" + comp;
        os2 += "\\" + comp;
    }
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(DosSetCurrentDir(os2.c_str()), NO_ERROR);
    EXPECT_EQ(queryDir(0), os2.substr(3));
    EXPECT_EQ(systest::cwd(), root + rel);
    EXPECT_EQ(DosSetCurrentDir(".."), NO_ERROR);
    // Going up one level must work from this depth too; the expected path is cut at its last "/".
    EXPECT_EQ(systest::cwd(), root + rel.substr(0, rel.rfind('/')));
}

TEST_F(HostTest, NamesWithAnyByteResolve) {
    std::string odd = "a b\n\x80\xff:c";
    mkdirs("d/" + odd);
    setEnv("DRIVES", "C=/;D=" + path("d"));
    std::string os2 = "D:\\" + odd;
    ASSERT_EQ(chdir(path("d").c_str()), 0);
    EXPECT_EQ(resolved(os2.c_str()), path("d/" + odd));
    EXPECT_EQ(DosSetCurrentDir(os2.c_str()), NO_ERROR);
    EXPECT_EQ(queryDir(0), odd);
    // Only the letters change case here; the space, the line feed, the two high bytes and the
    // colon must match as they are. The colon inside the name must not be taken for a drive's.
    std::string upper = "D:\\A B\n\x80\xff:C";
    EXPECT_EQ(resolved(upper.c_str()), path("d/" + odd));
}

}  // namespace

namespace {

TEST_F(HostTest, WorkingDirectoryOnNoDriveHasNoCurrentDirectory) {
    // C is mapped away from "/" and the working directory lies outside every
    // drive: C is the current drive, and its current directory is unknown, as for
    // a drive that is not ready, never its root.
    mkdirs("c/sub");
    mkdirs("d");
    mkdirs("x");
    file("c/root.bak");
    setEnv("DRIVES", "C=" + path("c") + ";D=" + path("d"));
    ASSERT_EQ(chdir(path("x").c_str()), 0);
    EXPECT_EQ(currentDisk(), 3u);
    EXPECT_EQ(queryDir(0), "?" + std::to_string(ERROR_NOT_READY));
    EXPECT_EQ(queryDir(3), "?" + std::to_string(ERROR_NOT_READY));
    EXPECT_EQ(queryDir(4), "");  // another drive keeps its own
    // Relative names resolve to nothing; absolute ones as always.
    for (const char* relative : {"root.bak", "C:root.bak", ".", "C:", "sub\\..\\root.bak"}) {
        // Were C's root assumed as the current directory, several of these would reach the real
        // root.bak, and DosDelete would remove it.
        SCOPED_TRACE(relative);
        EXPECT_EQ(resolved(relative), "<none>");
        FILESTATUS3 st;
        EXPECT_EQ(DosQueryPathInfo(relative, FIL_STANDARD, &st, sizeof st), ERROR_NOT_READY);
        EXPECT_EQ(DosDelete(relative), ERROR_NOT_READY);
    }
    EXPECT_EQ(testsupport::readFile(path("c/root.bak")), "");
    // The file is empty, so its content alone would not prove that it is still there.
    EXPECT_EQ(access(path("c/root.bak").c_str(), F_OK), 0);
    EXPECT_EQ(resolved("C:\\root.bak"), path("c/root.bak"));
    EXPECT_EQ(resolved("\\sub"), path("c/sub"));
    EXPECT_EQ(resolved("D:y"), path("d/y"));
    // The directory a change would set, found without setting it.
    std::string below;
    // The answer has the form queryDir gives: stored case, no drive, no trailing backslash. A file
    // is refused, and so is a relative name, which has no directory to start from.
    EXPECT_TRUE(host::directoryForm("C:\\SUB\\", below));
    EXPECT_EQ(below, "sub");
    EXPECT_TRUE(host::directoryForm("\\", below));
    EXPECT_EQ(below, "");
    EXPECT_FALSE(host::directoryForm("C:\\root.bak", below));
    EXPECT_FALSE(host::directoryForm("sub", below));
    EXPECT_EQ(systest::cwd(), path("x"));
    // Setting C's directory enters it: the working directory is then on C.
    EXPECT_EQ(DosSetCurrentDir("C:\\sub"), NO_ERROR);
    EXPECT_EQ(systest::cwd(), path("c/sub"));
    EXPECT_EQ(queryDir(0), "sub");
    EXPECT_EQ(resolved("..\\root.bak"), path("c/root.bak"));
    // A working directory that has been removed lies on no drive either.
    mkdirs("c/gone");
    ASSERT_EQ(chdir(path("c/gone").c_str()), 0);
    // The host lets a process's own working directory be removed; the process stays in a folder
    // that no longer has a path, so no drive root can match it.
    ASSERT_EQ(rmdir(path("c/gone").c_str()), 0);
    EXPECT_EQ(queryDir(0), "?" + std::to_string(ERROR_NOT_READY));
    EXPECT_EQ(resolved("root.bak"), "<none>");
}

}  // namespace

namespace {

TEST_F(HostTest, EndsInLinkAsksForTheLastComponentAsTyped) {
    mkdirs("c/t/u");
    file("c/t/x.c");
    ASSERT_EQ(symlink("t", path("c/l").c_str()), 0);
    ASSERT_EQ(symlink("t/x.c", path("c/f").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", path("c/dangling").c_str()), 0);
    setEnv("DRIVES", "C=" + path("c"));
    // The relative cases, "l" and "C:l", need the working directory to be on C.
    ASSERT_EQ(chdir(path("c").c_str()), 0);
    struct Case {
        const char* path;
        bool link;
    } cases[] = {
        {"C:\\l", true},        {"C:\\L", true},       {"l", true},
        {"C:l", true},          {"C:/f", true},        {"C:\\dangling", true},
        {"C:\\t\\..\\l", true}, {"C:\\l\\", false},    {"C:\\l/", false},
        {"C:\\l\\.", false},    {"C:\\l\\u", false},   {"C:\\l\\..", false},
        {"C:\\t", false},       {"C:\\t\\x.c", false}, {"C:\\nope", false},
        {"C:\\", false},        {"C:", false},         {"", false},
        {"Q:\\l", false},
    };
    for (const Case& c : cases) EXPECT_EQ(host::endsInLink(c.path), c.link) << c.path;
}

}  // namespace
