// DosFindFirst / DosFindNext / DosFindClose on real folders: every entry with
// continuation, packed records, patterns, the attribute mask and handles.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hostdir.h"
#include "os2.h"
#include "sysfixture.h"

namespace {

// Maps D to the test root and creates no folder of its own there, because one test expects D's
// root to list only what it made.
class FindTest : public systest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        setEnv("DRIVES", "C=/;D=" + root);
        // The write times in records are compared as packed local time, which needs a known zone.
        setEnv("TZ", "UTC");
    }
};

// Holds its own copy of the name, so it stays valid after findAll lets the next call overwrite the
// buffer.
struct Record {
    std::string name;
    FILESIZE size;
    ULONG attr;
    USHORT fdate, ftime;
};

// Reads the records of one buffer by following oNextEntryOffset.
std::vector<Record> unpack(const std::vector<unsigned char>& buf, ULONG count) {
    std::vector<Record> out;
    size_t off = 0;
    for (ULONG i = 0; i < count; ++i) {
        const FILEFINDBUF3* r = reinterpret_cast<const FILEFINDBUF3*>(buf.data() + off);
        // Each record starts at a multiple of 8 from the start of the buffer, so its fields can be
        // read in place.
        EXPECT_EQ(off % 8, 0u);
        // cchName leaves out the terminating zero, which is present in the buffer all the same.
        EXPECT_EQ(r->cchName, std::strlen(r->achName));
        out.push_back(
            {r->achName, r->cbFile, r->attrFile, packedDate(r->fdateLastWrite), packedTime(r->ftimeLastWrite)});
        // Offset 0 marks the last record of a buffer. Any other must at least clear the fixed
        // part, the name and its zero: for "a.c" that is the offset of achName plus 4, before
        // rounding up to the 8-byte step.
        if (i + 1 == count)
            EXPECT_EQ(r->oNextEntryOffset, 0u);
        else
            EXPECT_GE(r->oNextEntryOffset, offsetof(FILEFINDBUF3, achName) + r->cchName + 1);
        off += r->oNextEntryOffset;
    }
    return out;
}

// Every record of a search, asking `perCall` at a time into `bufSize` bytes.
// rc receives DosFindFirst's answer.
std::vector<Record> findAll(const std::string& spec, ULONG mask, APIRET& rc, ULONG perCall = 1000,
                            ULONG bufSize = 40960) {
    std::vector<Record> all;
    std::vector<unsigned char> buf(bufSize + 8);
    // HDIR_CREATE asks for a new handle, which the call writes back into h.
    HDIR h = HDIR_CREATE;
    // count works both ways: the most records wanted going in, the number packed coming out.
    ULONG count = perCall;
    rc = DosFindFirst(spec.c_str(), &h, mask, buf.data(), bufSize, &count, FIL_STANDARD);
    // A failed first call must report no records and leave h untouched, so there is nothing to
    // close on this path.
    if (rc != NO_ERROR) {
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(h, HDIR_CREATE);
        return all;
    }
    EXPECT_GE(count, 1u);
    for (;;) {
        // The records are copied out before DosFindNext reuses the same buffer.
        for (Record& r : unpack(buf, count)) all.push_back(r);
        // Must be restored before each call. Otherwise a batch cut short by a small buffer would
        // lower the limit for all later ones.
        count = perCall;
        APIRET next = DosFindNext(h, buf.data(), bufSize, &count);
        // The end of the listing arrives as an error with count 0, never together with records.
        // The handle stays open after it and still has to be closed.
        if (next != NO_ERROR) {
            EXPECT_EQ(next, ERROR_NO_MORE_FILES);
            EXPECT_EQ(count, 0u);
            break;
        }
    }
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
    return all;
}

// Keeps the order of the records, so comparing the result checks the sorting as well as the
// content.
std::vector<std::string> namesOf(const std::vector<Record>& rs) {
    std::vector<std::string> out;
    for (const Record& r : rs) out.push_back(r.name);
    return out;
}

TEST_F(FindTest, StarAndStarDotStarListEverythingDotEntriesFirst) {
    file("w/README");
    file("w/a.c", "12345");
    mkdirs("w/Sub");
    file("w/.profile");
    // "*.*" lists README and Sub although they contain no dot, and either slash and either case of
    // the drive letter work. Names sort ignoring case, which puts a.c before README.
    for (const char* spec : {"D:\\w\\*", "D:\\w\\*.*", "D:/w/*.*", "d:\\W\\*"}) {
        APIRET rc;
        auto rs = findAll(spec, 0x37, rc);
        ASSERT_EQ(rc, NO_ERROR) << spec;
        EXPECT_EQ(namesOf(rs), (std::vector<std::string>{".", "..", ".profile", "a.c", "README", "Sub"})) << spec;
    }
    APIRET rc;
    // A drive's root has no "." or ".." records, even though the host folder behind D has a
    // parent.
    auto rootList = findAll("D:\\*.*", 0x37, rc);
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_EQ(namesOf(rootList), (std::vector<std::string>{"w"}));
}

TEST_F(FindTest, RecordsCarrySizeDateAndAttributes) {
    file("r/data", std::string(1234, 'x'));
    file("r/ro", "");
    ASSERT_EQ(chmod(path("r/ro").c_str(), 0444), 0);
    mkdirs("r/dir");
    testsupport::setTime(path("r/data"), 2000, 2, 29, 13, 45, 31);
    int fd = open(path("r/big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(5) << 30), 0);  // sparse, over 4 GiB
    close(fd);
    APIRET rc;
    auto rs = findAll("D:\\r\\*", 0x37, rc);
    ASSERT_EQ(rc, NO_ERROR);
    // Must stop the test on a mismatch, because the checks below pick records by position: 2 is
    // big, 3 data, 4 dir, 5 ro.
    ASSERT_EQ(namesOf(rs), (std::vector<std::string>{".", "..", "big", "data", "dir", "ro"}));
    EXPECT_EQ(rs[2].size, FILESIZE(5) << 30);
    EXPECT_EQ(rs[3].size, 1234u);
    EXPECT_EQ(rs[3].attr, 0u);
    // The year counts from 1980: 20 << 9 is 10240, February adds 64 and the day 29, giving 10333.
    EXPECT_EQ(rs[3].fdate, USHORT((20 << 9) | (2 << 5) | 29));
    // 31 seconds are stored as 15 steps of two: 26624 + 1440 + 15 = 28079.
    EXPECT_EQ(rs[3].ftime, USHORT((13 << 11) | (45 << 5) | 15));
    EXPECT_EQ(rs[4].attr, ULONG(FILE_DIRECTORY));
    EXPECT_EQ(rs[5].attr, ULONG(FILE_READONLY));
}

TEST_F(FindTest, LargeDirectoriesContinueUntilExhausted) {
    mkdirs("many");
    const int n = 2500;
    for (int i = 0; i < n; ++i) {
        int fd = open(path("many/file-number-" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    // The expected names come from the listing class, dot entries included, so the test checks
    // that continuation neither loses, repeats nor reorders entries without sorting names itself.
    host::DirListing l;
    ASSERT_EQ(l.open("D:\\many"), NO_ERROR);
    std::vector<std::string> want;
    for (int i = 0; i < l.count(); ++i) want.push_back(l.name(i));
    // The pairs make different limits bind. {1, sizeof(FILEFINDBUF3)} returns one record a call,
    // {5000, 1 << 20} asks for more than there are, and {7, 200} runs out of room before seven of
    // these names fit, so the next call must resume at the first record left out.
    struct Case {
        ULONG perCall, bufSize;
    } cases[] = {{1000, 40960}, {1, sizeof(FILEFINDBUF3)}, {5000, 1 << 20}, {7, 200}};
    for (const Case& c : cases) {
        APIRET rc;
        auto rs = findAll("D:\\many\\*", 0x37, rc, c.perCall, c.bufSize);
        ASSERT_EQ(rc, NO_ERROR);
        EXPECT_EQ(namesOf(rs), want) << c.perCall << " per call in " << c.bufSize;
    }
}

TEST_F(FindTest, PatternsMatchTheLastComponentIgnoringCase) {
    for (const char* n : {"a.c", "B.C", "ab.c", "readme", "x.tar.gz", "noext", "q"}) file(std::string("p/") + n);
    // A star also spans dots, so "*.gz" finds x.tar.gz. The dot entries are matched like other
    // names: "?" takes "." but not "..", and ".*" takes both.
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*.c", {"a.c", "ab.c", "B.C"}},
        {"?.C", {"a.c", "B.C"}},
        {"A*", {"a.c", "ab.c"}},
        {"*.*", {".", "..", "a.c", "ab.c", "B.C", "noext", "q", "readme", "x.tar.gz"}},
        {"*e*", {"noext", "readme"}},
        {"README", {"readme"}},
        {"*.gz", {"x.tar.gz"}},
        {"?", {".", "q"}},
        {".*", {".", ".."}},
    };
    for (const Case& c : cases) {
        APIRET rc;
        auto rs = findAll(std::string("D:\\p\\") + c.pattern, 0x37, rc);
        ASSERT_EQ(rc, NO_ERROR) << c.pattern;
        EXPECT_EQ(namesOf(rs), c.names) << c.pattern;
    }
    // In an existing folder, a pattern without a match is the end of the listing, not a missing
    // path. An empty last component, as in D:\p\, matches nothing.
    for (const char* none : {"D:\\p\\*.h", "D:\\p\\", "D:\\p\\zz?"}) {
        APIRET rc;
        findAll(none, 0x37, rc);
        EXPECT_EQ(rc, ERROR_NO_MORE_FILES) << none;
    }
}

TEST_F(FindTest, AttributeMaskSelectsHiddenSystemAndDirectories) {
    file("m/plain");
    file("m/ro");
    ASSERT_EQ(chmod(path("m/ro").c_str(), 0444), 0);
    file("m/.hidden");
    mkdirs("m/dir");
    // The pipe is the entry with the system attribute: it shows up only when the mask has 0x04.
    ASSERT_EQ(mkfifo(path("m/pipe").c_str(), 0644), 0);
    // The low byte lets extra kinds in; the high byte demands attributes. Plain and read-only
    // files appear even with mask 0, so 0x01 and 0x20 add nothing. In 0x1037 the low byte 0x37
    // admits everything and the high byte 0x10 then keeps only directories.
    struct Case {
        ULONG mask;
        std::vector<std::string> names;
    } cases[] = {
        {0x00, {"plain", "ro"}},
        {0x01, {"plain", "ro"}},
        {0x20, {"plain", "ro"}},
        {0x10, {".", "..", "dir", "plain", "ro"}},
        {0x02, {".hidden", "plain", "ro"}},
        {0x04, {"pipe", "plain", "ro"}},
        {0x37, {".", "..", ".hidden", "dir", "pipe", "plain", "ro"}},
        {0x1037, {".", "..", "dir"}},  // must have the directory bit
        {0x0137, {"ro"}},              // must be read-only
    };
    for (const Case& c : cases) {
        APIRET rc;
        auto rs = findAll("D:\\m\\*", c.mask, rc);
        ASSERT_EQ(rc, NO_ERROR) << std::hex << c.mask;
        EXPECT_EQ(namesOf(rs), c.names) << std::hex << c.mask;
    }
}

TEST_F(FindTest, RelativeSpecsUseTheCurrentDirectories) {
    file("rel/sub/one");
    file("rel/two");
    // A plain host chdir sets the base for "*", and for "D:*" too, because the folder lies on
    // drive D.
    ASSERT_EQ(chdir(path("rel").c_str()), 0);
    // "D:sub\..\t*" has a drive but no leading slash, so it starts at rel, goes into sub and back,
    // and finds two. "\rel\sub\o*" starts at the root of the current drive.
    struct Case {
        const char* spec;
        std::vector<std::string> names;
    } cases[] = {
        {"*", {".", "..", "sub", "two"}}, {"sub\\*", {".", "..", "one"}}, {"D:*", {".", "..", "sub", "two"}},
        {"D:sub\\..\\t*", {"two"}},       {"\\rel\\sub\\o*", {"one"}},
    };
    for (const Case& c : cases) {
        APIRET rc;
        auto rs = findAll(c.spec, 0x37, rc);
        ASSERT_EQ(rc, NO_ERROR) << c.spec;
        EXPECT_EQ(namesOf(rs), c.names) << c.spec;
    }
}

// A level-1 status of a path, packed as a record would carry it.
Record statusOf(const std::string& os2) {
    FILESTATUS3 fs;
    // If the query fails, the comparison then works on zeros instead of leftover memory.
    std::memset(&fs, 0, sizeof fs);
    EXPECT_EQ(DosQueryPathInfo(os2.c_str(), FIL_STANDARD, &fs, sizeof fs), NO_ERROR) << os2;
    // The name stays blank because expectSameStatus does not compare it; a dot record and the
    // queried path are named differently anyway.
    return {"", fs.cbFile, fs.attrFile, packedDate(fs.fdateLastWrite), packedTime(fs.ftimeLastWrite)};
}

void expectSameStatus(const Record& got, const Record& want, const std::string& what) {
    EXPECT_EQ(got.size, want.size) << what;
    EXPECT_EQ(got.attr, want.attr) << what;
    EXPECT_EQ(got.fdate, want.fdate) << what;
    EXPECT_EQ(got.ftime, want.ftime) << what;
}

TEST_F(FindTest, DotRecordsHoldTheDirectoryAndItsParentAsTheyAreNow) {
    file("p/d/x", "1");
    struct timespec dirTime[2] = {{951831931, 0}, {951831931, 0}};       // 2000-02-29 13:45:31
    struct timespec parentTime[2] = {{1262347994, 0}, {1262347994, 0}};  // 2010-01-01 12:13:14
    ASSERT_EQ(utimensat(AT_FDCWD, path("p/d").c_str(), dirTime, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, path("p").c_str(), parentTime, 0), 0);
    // Changing the mode leaves the write time alone, so this may follow utimensat.
    ASSERT_EQ(chmod(path("p/d").c_str(), 0555), 0);  // "." read-only, ".." not
    for (int round = 0; round < 3; ++round) {
        APIRET rc;
        auto rs = findAll("D:\\p\\d\\*", 0x37, rc);
        ASSERT_EQ(rc, NO_ERROR);
        // Round 0 finds ".", ".." and x; each round adds one y file to the folder, so round 2
        // finds 5.
        ASSERT_EQ(rs.size(), size_t(3 + round));
        ASSERT_EQ(rs[0].name, ".");
        ASSERT_EQ(rs[1].name, "..");
        EXPECT_EQ(rs[0].attr, ULONG(FILE_DIRECTORY | FILE_READONLY));
        EXPECT_EQ(rs[1].attr, ULONG(FILE_DIRECTORY));
        expectSameStatus(rs[0], statusOf("D:\\p\\d"), "'.' round " + std::to_string(round));
        expectSameStatus(rs[1], statusOf("D:\\p"), "'..' round " + std::to_string(round));
        // Between searches both directories change: the next search shows them as
        // they are then, not as an earlier search (or the parent's listing) saw them.
        auto parentList = findAll("D:\\p\\*", 0x37, rc);
        ASSERT_EQ(rc, NO_ERROR);
        ASSERT_EQ(chmod(path("p/d").c_str(), round % 2 ? 0555 : 0755), 0);
        file("p/d/y" + std::to_string(round));
        file("p/z" + std::to_string(round));
        // The folder moves on by a day and its parent by an hour, so the two never share a time
        // and a swapped or stale record is noticed. Both array slots change because the assignment
        // runs from right to left.
        dirTime[0].tv_sec = dirTime[1].tv_sec += 86400;
        parentTime[0].tv_sec = parentTime[1].tv_sec += 3600;
        // Times are set after the new files are made, since creating an entry updates the write
        // time of its folder.
        ASSERT_EQ(utimensat(AT_FDCWD, path("p/d").c_str(), dirTime, 0), 0);
        ASSERT_EQ(utimensat(AT_FDCWD, path("p").c_str(), parentTime, 0), 0);
        rs = findAll("D:\\p\\d\\*", 0x37, rc);
        ASSERT_EQ(rc, NO_ERROR);
        ASSERT_GE(rs.size(), 2u);
        expectSameStatus(rs[0], statusOf("D:\\p\\d"), "changed '.' round " + std::to_string(round));
        expectSameStatus(rs[1], statusOf("D:\\p"), "changed '..' round " + std::to_string(round));
        // Puts back the read-only state that the next round expects of ".".
        ASSERT_EQ(chmod(path("p/d").c_str(), 0555), 0);
    }
    // Without write permission on the folder, an ordinary user could not remove the files in it.
    ASSERT_EQ(chmod(path("p/d").c_str(), 0755), 0);
}

TEST_F(FindTest, AWorkingDirectoryChangedOutsideTheLayerIsFollowed) {
    // chdir() called directly, never DosSetCurrentDir: the next search sees it.
    file("cw/d/top/t");
    file("cw/d/other/o");
    file("cw/elsewhere/e");
    for (const char* drives : {"", "C=/;D=@"}) {
        std::string map = drives;
        // The @ stands for the host path of cw/d, which is known only when the test runs.
        if (!map.empty()) map.replace(map.find('@'), 1, path("cw/d"));
        setEnv("DRIVES", map);
        ASSERT_EQ(chdir(path("cw/d/top").c_str()), 0);
        APIRET rc;
        EXPECT_EQ(namesOf(findAll("*", 0x37, rc)), (std::vector<std::string>{".", "..", "t"})) << drives;
        ASSERT_EQ(chdir(path("cw/d/other").c_str()), 0);
        // Same pattern, new working directory: a result kept under the text "*" alone would still
        // show t.
        EXPECT_EQ(namesOf(findAll("*", 0x37, rc)), (std::vector<std::string>{".", "..", "o"})) << drives;
        ASSERT_EQ(chdir(path("cw/elsewhere").c_str()), 0);
        EXPECT_EQ(namesOf(findAll("*", 0x37, rc)), (std::vector<std::string>{".", "..", "e"})) << drives;
        // A path from the root without a drive is on the current drive: with D
        // mapped that drive follows the working directory too.
        std::string fromRoot = map.empty() ? path("cw/d/top/*") : "\\top\\*";
        // The previous step left the working directory in cw/elsewhere, outside D's folder. Going
        // back under cw/d makes D the current drive, so \top\* means cw/d/top.
        ASSERT_EQ(chdir(path("cw/d/other").c_str()), 0);
        EXPECT_EQ(namesOf(findAll(fromRoot, 0x37, rc)), (std::vector<std::string>{".", "..", "t"})) << drives;
        if (!map.empty()) {
            ASSERT_EQ(chdir(path("cw/elsewhere").c_str()), 0);  // now on C, the host root
            findAll(fromRoot, 0x37, rc);
            EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND) << "C:\\top does not exist";
            // The full host path still works from here because C is mapped to the host root.
            EXPECT_EQ(namesOf(findAll(path("cw/d/top/*"), 0x37, rc)), (std::vector<std::string>{".", "..", "t"}));
        }
    }
}

TEST_F(FindTest, SearchesOnSeveralThreadsEachSeeTheirOwnDirectory) {
    // Ended searches are handed to later ones; threads searching at once never
    // see another's entries, however the searches interleave.
    const int threads = 4, rounds = 150;
    // Folder d0 gets one file, d1 two and so on, so entries from another thread's folder show up
    // as a wrong count.
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i <= t; ++i) file("th/d" + std::to_string(t) + "/f" + std::to_string(i));
    // One slot per thread, so the counting needs no lock. The test's own checks wait until the
    // threads have ended.
    std::vector<int> bad(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            std::string spec = "D:\\th\\d" + std::to_string(t) + "\\*";
            std::vector<unsigned char> buf(4096);
            for (int r = 0; r < rounds; ++r) {
                HDIR h = HDIR_CREATE;
                ULONG count = 100;
                if (DosFindFirst(spec.c_str(), &h, 0x37, buf.data(), ULONG(buf.size()), &count, FIL_STANDARD) !=
                        NO_ERROR ||
                    count != ULONG(t + 3)) {
                    ++bad[t];
                    continue;
                }
                const FILEFINDBUF3* rec = reinterpret_cast<const FILEFINDBUF3*>(buf.data());
                for (ULONG i = 0; i < count; ++i) {
                    // Sorted order fixes each position: "." and ".." first, then f0 at index 2, f1
                    // at index 3.
                    std::string want = i == 0 ? "." : i == 1 ? ".." : "f";
                    if (i >= 2) want += std::to_string(i - 2);
                    if (want != rec->achName) ++bad[t];
                    rec = reinterpret_cast<const FILEFINDBUF3*>(reinterpret_cast<const char*>(rec) +
                                                                rec->oNextEntryOffset);
                }
                if (DosFindClose(h) != NO_ERROR) ++bad[t];
            }
        });
    // Joining first makes the reads of bad below see the finished counts.
    for (std::thread& th : pool) th.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

TEST_F(FindTest, FailuresOpenNoHandle) {
    file("f/x");
    unsigned char buf[sizeof(FILEFINDBUF3)];
    // A file used as a folder, D:\f\x\*, counts as a missing path. The last three cases name a
    // valid folder, so only the size, the count or the level can be at fault.
    struct Case {
        const char* spec;
        ULONG count, size, level;
        APIRET rc;
    } cases[] = {
        {"D:\\nothere\\*", 1, sizeof buf, FIL_STANDARD, ERROR_PATH_NOT_FOUND},
        {"D:\\f\\x\\*", 1, sizeof buf, FIL_STANDARD, ERROR_PATH_NOT_FOUND},
        {"Q:\\*", 1, sizeof buf, FIL_STANDARD, ERROR_INVALID_DRIVE},
        {"D:\\f\\*", 1, 10, FIL_STANDARD, ERROR_BUFFER_OVERFLOW},
        {"D:\\f\\*", 0, sizeof buf, FIL_STANDARD, ERROR_INVALID_PARAMETER},
        {"D:\\f\\*", 1, sizeof buf, 2, ERROR_INVALID_LEVEL},
    };
    for (const Case& c : cases) {
        HDIR h = HDIR_CREATE;
        // The call writes to its count, so it gets a copy of the table's value.
        ULONG count = c.count;
        EXPECT_EQ(DosFindFirst(c.spec, &h, 0x37, buf, c.size, &count, c.level), c.rc) << c.spec;
        EXPECT_EQ(h, HDIR_CREATE) << c.spec;
    }
    ULONG count = 1;
    EXPECT_EQ(DosFindNext(12345, buf, sizeof buf, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosFindClose(12345), ERROR_INVALID_HANDLE);
    // A handle passed in must be HDIR_CREATE, HDIR_SYSTEM or one that is open; an unknown number
    // is refused, not adopted.
    HDIR bogus = 777;
    EXPECT_EQ(DosFindFirst("D:\\f\\*", &bogus, 0x37, buf, sizeof buf, &count, FIL_STANDARD), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, SeveralSearchesRunAtOnce) {
    for (int i = 0; i < 5; ++i) {
        file("s1/a" + std::to_string(i));
        file("s2/b" + std::to_string(i));
    }
    // One structure is a large enough buffer for one record, so each call here moves its search by
    // exactly one entry.
    FILEFINDBUF3 r1, r2;
    HDIR h1 = HDIR_CREATE, h2 = HDIR_CREATE;
    ULONG c1 = 1, c2 = 1;
    ASSERT_EQ(DosFindFirst("D:\\s1\\a*", &h1, 0x37, &r1, sizeof r1, &c1, FIL_STANDARD), NO_ERROR);
    ASSERT_EQ(DosFindFirst("D:\\s2\\b*", &h2, 0x37, &r2, sizeof r2, &c2, FIL_STANDARD), NO_ERROR);
    EXPECT_NE(h1, h2);
    // A created handle must not coincide with the system handle, or closing one search could end
    // the other.
    EXPECT_NE(h1, ULONG(HDIR_SYSTEM));
    std::string seen1 = r1.achName, seen2 = r2.achName;
    // The first calls returned entry 0, so four more rounds finish both lists. The counts need no
    // reset here, as each successful call leaves them at 1.
    for (int i = 1; i < 5; ++i) {
        ASSERT_EQ(DosFindNext(h2, &r2, sizeof r2, &c2), NO_ERROR);
        ASSERT_EQ(DosFindNext(h1, &r1, sizeof r1, &c1), NO_ERROR);
        seen1 += r1.achName;
        seen2 += r2.achName;
    }
    EXPECT_EQ(seen1, "a0a1a2a3a4");
    EXPECT_EQ(seen2, "b0b1b2b3b4");
    // Running out of entries does not close the handle: the first close succeeds and only the
    // second is refused.
    EXPECT_EQ(DosFindNext(h1, &r1, sizeof r1, &c1), ERROR_NO_MORE_FILES);
    EXPECT_EQ(DosFindClose(h1), NO_ERROR);
    EXPECT_EQ(DosFindClose(h1), ERROR_INVALID_HANDLE);
    // A handle in use starts a new search when passed again; the system handle likewise.
    c2 = 1;
    // h2 still belongs to the search of s2 and was never closed. Passing it again drops that
    // search, so the next record is a3 from s1. A name without wildcards gives one record and then
    // the end.
    ASSERT_EQ(DosFindFirst("D:\\s1\\a3", &h2, 0x37, &r2, sizeof r2, &c2, FIL_STANDARD), NO_ERROR);
    EXPECT_STREQ(r2.achName, "a3");
    EXPECT_EQ(DosFindNext(h2, &r2, sizeof r2, &c2), ERROR_NO_MORE_FILES);
    EXPECT_EQ(DosFindClose(h2), NO_ERROR);
    HDIR sys = HDIR_SYSTEM;
    c1 = 1;
    ASSERT_EQ(DosFindFirst("D:\\s2\\b4", &sys, 0x37, &r1, sizeof r1, &c1, FIL_STANDARD), NO_ERROR);
    // The system handle comes back unchanged instead of being replaced by a new number, and it can
    // be closed like the others.
    EXPECT_EQ(sys, ULONG(HDIR_SYSTEM));
    EXPECT_STREQ(r1.achName, "b4");
    EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
}

}  // namespace
