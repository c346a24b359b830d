// Path information, attribute write-back and the refusals of file and
// directory removal, on real folders.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "os2.h"
#include "sysfixture.h"

namespace {

// Runs each test against a real folder tree under root and reaches it twice: through the layer
// with drive paths such as D:\q\data, and through plain host calls with path(), which prepare
// files and confirm the outcome. D is root itself and E is root's folder e, so one folder can have
// two drive names. A test sets the host mode or link first, makes the Dos call, then looks with
// modeOf or exists.
class FileInfoTest : public systest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        setEnv("DRIVES", "C=/;D=" + root + ";E=" + path("e"));
        mkdirs("e");
        // Packed dates and times are local time, so a fixed zone makes the expected bit patterns
        // exact on any host.
        setEnv("TZ", "UTC");
    }
    // lstat reports a link itself rather than its target. The mask 07777 drops the file type but
    // keeps the setuid bit, so 04755 and 0755 stay distinct.
    mode_t modeOf(const std::string& rel) {
        struct stat st;
        EXPECT_EQ(lstat(path(rel).c_str(), &st), 0) << rel;
        return st.st_mode & 07777;
    }
    // lstat makes a dangling link count as existing; stat would report it missing even before it
    // was deleted.
    bool exists(const std::string& rel) {
        struct stat st;
        return lstat(path(rel).c_str(), &st) == 0;
    }
};

TEST_F(FileInfoTest, QueryReadsLevelOneStatusOfThePathItself) {
    file("q/data", "hello");
    file("q/ro", "");
    ASSERT_EQ(chmod(path("q/ro").c_str(), 0444), 0);
    file("q/.dot", "");
    mkdirs("q/Dir");
    // The link's own size is the length of its target text, 4 for "data". A query that followed
    // the link would return 5, the size of the file.
    ASSERT_EQ(symlink("data", path("q/link").c_str()), 0);
    int fd = open(path("q/huge").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extends the file without writing data. The cast comes before the shift because 6 << 30 is
    // 6442450944, too large for a 32-bit int or a 32-bit size field.
    ASSERT_EQ(ftruncate(fd, off_t(6) << 30), 0);
    close(fd);
    testsupport::setTime(path("q/data"), 1980, 1, 2, 1, 1, 1);
    struct Case {
        const char* os2;
        FILESIZE size;
        ULONG attr;
    } cases[] = {
        {"D:\\q\\data", 5, 0},
        {"d:/Q/DATA", 5, 0},
        {"D:\\q\\ro", 0, FILE_READONLY},
        {"D:\\q\\.dot", 0, FILE_HIDDEN},
        {"D:\\q\\dir", 0, FILE_DIRECTORY},  // size of a directory is what the host says; checked below
        {"D:\\q\\link", 4, 0},
        {"D:\\q\\huge", FILESIZE(6) << 30, 0},
        {"E:\\", 0, FILE_DIRECTORY},
    };
    for (const Case& c : cases) {
        FILESTATUS3 st;
        ASSERT_EQ(DosQueryPathInfo(c.os2, FIL_STANDARD, &st, sizeof st), NO_ERROR) << c.os2;
        EXPECT_EQ(st.attrFile, c.attr) << c.os2;
        if (!(c.attr & FILE_DIRECTORY)) {
            EXPECT_EQ(st.cbFile, c.size) << c.os2;
        }
    }
    FILESTATUS3 st;
    ASSERT_EQ(DosQueryPathInfo("D:\\q\\data", FIL_STANDARD, &st, sizeof st), NO_ERROR);
    // The date packs as (year - 1980) << 9 | month << 5 | day. For 2 January 1980 the year part is
    // 0, leaving 32 + 2 = 34.
    EXPECT_EQ(packedDate(st.fdateLastWrite), USHORT((1 << 5) | 2));
    // Seconds are stored halved, so 01:01:01 gives 2048 + 32 + 0 and the odd second is lost.
    EXPECT_EQ(packedTime(st.ftimeLastWrite), USHORT((1 << 11) | (1 << 5) | 0));
}

TEST_F(FileInfoTest, QueryFailures) {
    // The file exists so that the last two cases can fail only for their level or their buffer
    // size.
    file("q/data", "x");
    struct Case {
        const char* os2;
        ULONG level, size;
        APIRET rc;
    } cases[] = {
        {"D:\\q\\missing", FIL_STANDARD, sizeof(FILESTATUS3), ERROR_FILE_NOT_FOUND},
        {"D:\\nodir\\missing", FIL_STANDARD, sizeof(FILESTATUS3), ERROR_PATH_NOT_FOUND},
        {"D:\\q\\data\\below", FIL_STANDARD, sizeof(FILESTATUS3), ERROR_PATH_NOT_FOUND},
        {"Q:\\x", FIL_STANDARD, sizeof(FILESTATUS3), ERROR_INVALID_DRIVE},
        {"D:\\q\\data", 2, sizeof(FILESTATUS3), ERROR_INVALID_LEVEL},
        {"D:\\q\\data", FIL_STANDARD, 10, ERROR_BUFFER_OVERFLOW},
    };
    for (const Case& c : cases) {
        FILESTATUS3 st;
        // Clearing errno first proves that the call sets it, including for refusals such as a bad
        // level, where no host call need have failed.
        errno = 0;
        EXPECT_EQ(DosQueryPathInfo(c.os2, c.level, &st, c.size), c.rc) << c.os2;
        EXPECT_NE(errno, 0) << c.os2;
    }
    errno = 0;
    FILESTATUS3 st;
    EXPECT_EQ(DosQueryPathInfo("D:\\q\\missing", FIL_STANDARD, &st, sizeof st), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(errno, ENOENT);
}

// Clearing read-only adds write permission for the owner alone: 0444 becomes 0644, not 0666.
// Setting it takes write permission from everyone: 0666 becomes 0444. Other bits stay, so 04755
// becomes 04555 with setuid intact.
TEST_F(FileInfoTest, WritingAttributesBackSetsWritePermission) {
    struct Case {
        mode_t before;
        ULONG attr;
        mode_t after;
    } cases[] = {
        {0444, 0, 0644},
        {0400, FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED, 0600},  // only read-only counts
        {0666, FILE_READONLY, 0444},
        {0755, FILE_READONLY | FILE_ARCHIVED, 0555},
        {0644, 0, 0644},
        {04755, FILE_READONLY, 04555},
    };
    for (const Case& c : cases) {
        file("w/f", "x");
        // chmod is not subject to the umask, so the starting mode is exactly the one in the table.
        ASSERT_EQ(chmod(path("w/f").c_str(), c.before), 0);
        FILESTATUS3 st;
        ASSERT_EQ(DosQueryPathInfo("D:\\w\\F", FIL_STANDARD, &st, sizeof st), NO_ERROR);
        // Only the attribute changes; the dates and size go back as they were read, the usual
        // read, modify and write sequence.
        st.attrFile = c.attr;
        EXPECT_EQ(DosSetPathInfo("D:\\w\\F", FIL_STANDARD, &st, sizeof st, 0), NO_ERROR);
        EXPECT_EQ(modeOf("w/f"), c.after) << std::oct << c.before << " " << c.attr;
    }
    // A read-only directory can be made writable too.
    mkdirs("w/d");
    ASSERT_EQ(chmod(path("w/d").c_str(), 0555), 0);
    // Attribute 0 lacks FILE_DIRECTORY, yet the call must accept it for a directory. Owner write
    // is added: 0555 becomes 0755.
    FILESTATUS3 st = {};
    EXPECT_EQ(DosSetPathInfo("D:\\w\\d", FIL_STANDARD, &st, sizeof st, 0), NO_ERROR);
    EXPECT_EQ(modeOf("w/d"), mode_t(0755));
}

TEST_F(FileInfoTest, LinksHaveNoPermissionsToChange) {
    file("l/target", "x");
    ASSERT_EQ(chmod(path("l/target").c_str(), 0644), 0);
    ASSERT_EQ(symlink("target", path("l/link").c_str()), 0);
    FILESTATUS3 st = {};
    // Asking for a writable link succeeds with nothing to do, since a link already counts as
    // writable. Only the request for read-only has to be refused.
    EXPECT_EQ(DosSetPathInfo("D:\\l\\link", FIL_STANDARD, &st, sizeof st, 0), NO_ERROR);
    st.attrFile = FILE_READONLY;
    EXPECT_EQ(DosSetPathInfo("D:\\l\\link", FIL_STANDARD, &st, sizeof st, 0), ERROR_ACCESS_DENIED);
    // A host chmod follows links, so a changed mode here would mean the request had reached the
    // target.
    EXPECT_EQ(modeOf("l/target"), mode_t(0644));
    EXPECT_EQ(DosSetPathInfo("D:\\l\\none", FIL_STANDARD, &st, sizeof st, 0), ERROR_FILE_NOT_FOUND);
    // The status still asks for read-only, which was refused as access denied above, so the level
    // must be checked before that refusal.
    EXPECT_EQ(DosSetPathInfo("D:\\l\\link", 3, &st, sizeof st, 0), ERROR_INVALID_LEVEL);
}

// The host's unlink needs write permission on the folder, not on the file, so it would remove a
// 0444 file. The refusal must therefore come from the layer, with errno set to match.
TEST_F(FileInfoTest, DeleteRefusesReadOnlyFilesAndDirectories) {
    file("del/ro", "x");
    ASSERT_EQ(chmod(path("del/ro").c_str(), 0444), 0);
    mkdirs("del/dir");
    struct Case {
        const char* os2;
        APIRET rc;
        int err;
        const char* text;
    } cases[] = {
        {"D:\\del\\ro", ERROR_ACCESS_DENIED, EACCES, "Permission denied"},
        {"D:\\del\\dir", ERROR_ACCESS_DENIED, EISDIR, "Is a directory"},
        {"D:\\del\\missing", ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory"},
        {"D:\\gone\\missing", ERROR_PATH_NOT_FOUND, ENOENT, "No such file or directory"},
        {"E:\\", ERROR_ACCESS_DENIED, EISDIR, "Is a directory"},
    };
    // A missing file and a missing folder both leave ENOENT; only the return code tells them
    // apart.
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(DosDelete(c.os2), c.rc) << c.os2;
        EXPECT_EQ(errno, c.err) << c.os2;
        EXPECT_STREQ(strerror(errno), c.text) << c.os2;
    }
    EXPECT_TRUE(exists("del/ro"));
    EXPECT_TRUE(exists("del/dir"));
    // Once its attributes are cleared, the read-only file goes.
    FILESTATUS3 st;
    ASSERT_EQ(DosQueryPathInfo("D:\\del\\ro", FIL_STANDARD, &st, sizeof st), NO_ERROR);
    st.attrFile = 0;
    ASSERT_EQ(DosSetPathInfo("D:\\del\\ro", FIL_STANDARD, &st, sizeof st, 0), NO_ERROR);
    EXPECT_EQ(DosDelete("D:\\DEL\\RO"), NO_ERROR);
    EXPECT_FALSE(exists("del/ro"));
}

TEST_F(FileInfoTest, DeleteRemovesLinksAsLinks) {
    file("t/target", "keep");
    // The target is read-only, so deleting the link to it succeeds only if the attribute check
    // looks at the link itself.
    ASSERT_EQ(chmod(path("t/target").c_str(), 0444), 0);
    mkdirs("t/dir/inner");
    ASSERT_EQ(symlink("target", path("t/to-file").c_str()), 0);
    // A link to a directory is deleted like a file; following it would give the EISDIR refusal for
    // directories.
    ASSERT_EQ(symlink("dir", path("t/to-dir").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", path("t/dangling").c_str()), 0);
    for (const char* os2 : {"D:\\t\\to-file", "D:\\t\\to-dir", "D:\\t\\dangling"})
        EXPECT_EQ(DosDelete(os2), NO_ERROR) << os2;
    EXPECT_FALSE(exists("t/to-file"));
    EXPECT_FALSE(exists("t/to-dir"));
    EXPECT_FALSE(exists("t/dangling"));
    EXPECT_EQ(testsupport::readFile(path("t/target")), "keep");
    EXPECT_TRUE(exists("t/dir/inner"));
}

TEST_F(FileInfoTest, DeleteDirRemovesOnlyEmptyUnusedDirectories) {
    mkdirs("dd/empty");
    mkdirs("dd/full/x");
    mkdirs("dd/work");
    mkdirs("dd/other");
    mkdirs("e/cur");
    file("dd/file");
    ASSERT_EQ(symlink("empty", path("dd/link").c_str()), 0);
    ASSERT_EQ(chdir(path("dd/work").c_str()), 0);      // the working directory, on drive D
    ASSERT_EQ(DosSetCurrentDir("E:\\cur"), NO_ERROR);  // E's current directory
    // Setting C's directory does not make C the current drive: the "." case below still has to
    // mean D's dd\work.
    ASSERT_EQ(DosSetCurrentDir("C:\\"), NO_ERROR);
    // Being a drive's root or current directory is judged by the folder, not its spelling, so D:\e
    // is refused as E's root although it also holds cur. A link to an empty directory is not a
    // directory here, and a missing one gives ERROR_PATH_NOT_FOUND, unlike DosDelete's
    // ERROR_FILE_NOT_FOUND.
    struct Case {
        const char* os2;
        APIRET rc;
        int err;
        const char* text;
    } cases[] = {
        {"D:\\dd\\full", ERROR_DIR_NOT_EMPTY, ENOTEMPTY, "Directory not empty"},
        {"D:\\dd", ERROR_DIR_NOT_EMPTY, ENOTEMPTY, "Directory not empty"},
        {"D:\\dd\\work", ERROR_CURRENT_DIRECTORY, EBUSY, "Device or resource busy"},
        {".", ERROR_CURRENT_DIRECTORY, EBUSY, "Device or resource busy"},
        {"D:\\DD\\Work\\.", ERROR_CURRENT_DIRECTORY, EBUSY, "Device or resource busy"},
        {"E:\\cur", ERROR_CURRENT_DIRECTORY, EBUSY, "Device or resource busy"},
        {"D:\\e\\CUR", ERROR_CURRENT_DIRECTORY, EBUSY, "Device or resource busy"},  // the same folder via D
        {"E:\\", ERROR_ACCESS_DENIED, EBUSY, "Device or resource busy"},
        {"D:\\e", ERROR_ACCESS_DENIED, EBUSY, "Device or resource busy"},  // E's root via D
        {"D:\\", ERROR_ACCESS_DENIED, EBUSY, "Device or resource busy"},
        {"D:\\dd\\file", ERROR_PATH_NOT_FOUND, ENOTDIR, "Not a directory"},
        {"D:\\dd\\link", ERROR_PATH_NOT_FOUND, ENOTDIR, "Not a directory"},
        {"D:\\dd\\missing", ERROR_PATH_NOT_FOUND, ENOENT, "No such file or directory"},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(DosDeleteDir(c.os2), c.rc) << c.os2;
        EXPECT_EQ(errno, c.err) << c.os2;
        EXPECT_STREQ(strerror(errno), c.text) << c.os2;
    }
    // dd/empty is in the list because the refused dd\link points to it: removal must not pass
    // through the link.
    for (const char* rel : {"dd/full", "dd/work", "e/cur", "e", "dd/empty"}) EXPECT_TRUE(exists(rel)) << rel;
    EXPECT_EQ(DosDeleteDir("D:\\dd\\EMPTY"), NO_ERROR);
    EXPECT_FALSE(exists("dd/empty"));
    // Once the drives have moved on, their former directories can go.
    ASSERT_EQ(DosSetCurrentDir("E:\\"), NO_ERROR);
    // This frees dd\work and also makes dd the base for the relative name "work" below.
    ASSERT_EQ(DosSetCurrentDir("D:\\dd"), NO_ERROR);
    EXPECT_EQ(DosDeleteDir("E:\\cur"), NO_ERROR);
    EXPECT_EQ(DosDeleteDir("work"), NO_ERROR);
}

}  // namespace
