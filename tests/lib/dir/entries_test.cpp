// Module dir: entries and their fields, directories listed and their status.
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
// Entries and directories

TEST(Entries, FieldsAndPackedDateTime) {
    // A default entry answers zeros and empty text, and its full name is empty too, not the lone
    // separator that joinPath("", "") gives.
    DirEntry empty;
    EXPECT_EQ(str(empty.name()), "");
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.attributes(), 0u);
    EXPECT_EQ(empty.isDirectory(), 0);
    EXPECT_EQ(empty.fullName().length(), 0);

    // 2021-06-15 13:45:30: years 41, month 6, day 15; hours 13, minutes 45, 15 x 2 s.
    unsigned short date = (41 << 9) | (6 << 5) | 15;
    // Seconds have five bits and count in steps of two, so 15 stands for 30 and an odd second has
    // no packed form. The whole word is 26624 + 1440 + 15 = 28079.
    unsigned short time = (13 << 11) | (45 << 5) | 15;
    // 5 GiB is 5368709120; cut to 32 bits it would come back as 1073741824, so the size check
    // catches a narrowed field.
    long long big = 5LL << 30;
    DirEntry e(nullptr, "big.bin", date, time, big, 0x01);
    EXPECT_EQ(e.size(), big);
    EXPECT_EQ(e.isReadOnly(), 1);
    EXPECT_EQ(e.isDirectory(), 0);
    // date() and time() hand out references to objects kept for the entry, so a second call must
    // answer the same object and leave the earlier reference usable.
    Date& d1 = e.date();
    EXPECT_EQ(&d1, &e.date());
    EXPECT_EQ(d1, Date(15, 6, 2021));
    Time& t1 = e.time();
    EXPECT_EQ(&t1, &e.time());
    EXPECT_EQ(t1, Time(13, 45, 30));

    // The copy is taken after the date and time objects of e were asked for. It needs a date
    // object of its own, equal in value but at another address, or the two entries would share
    // one.
    DirEntry copy(e);
    EXPECT_NE(&copy.date(), &e.date());
    EXPECT_EQ(copy.date(), e.date());
    EXPECT_EQ(copy.time(), e.time());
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
        Directory root("D:\\");
        Directory work("D:\\WORK");
        DirEntry inRoot(&root, "a.c", 0, 0, 0, 0);
        DirEntry inWork(&work, "a.c", 0, 0, 0, 0);
        // The root's path already ends in a separator and gets no second one, while D:\WORK gets
        // one added.
        EXPECT_EQ(str(inRoot.fullName()), S("D:\\a.c"));
        EXPECT_EQ(str(inWork.fullName()), S("D:\\WORK\\a.c"));
        // The owner's path at the moment of the call.
        work.path() = "D:\\SRC";
        // The same entry gave D:\WORK\a.c before, so the full name is built on each call from the
        // owning Directory. That object must therefore still exist when fullName() is called.
        EXPECT_EQ(str(inWork.fullName()), S("D:\\SRC\\a.c"));
    }
}

std::vector<std::string> names(Directory& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.count(); ++i) out.push_back(d.entry(i).name().text());
    return out;
}

TEST(Directories, ConstructAndRead) {
    using V = std::vector<std::string>;
    Directory current(nullptr);
    EXPECT_EQ(str(current.path()), "D:\\WORK");
    EXPECT_EQ(current.count(), 0);

    Directory work("D:\\work\\");
    EXPECT_EQ(str(work.path()), "D:\\WORK");
    EXPECT_EQ(work.read("*.txt"), 2);
    EXPECT_EQ(names(work), (V{"b.TXT", "notes.txt"}));
    // Later reads append.
    EXPECT_EQ(work.read("*"), 10);
    // Each read sorts its own matches without regard to case, so README follows notes.txt, and
    // puts them after the older ones. Duplicates stay: 2 + 8 = 10, with b.TXT at both 0 and 5.
    EXPECT_EQ(names(work),
              (V{"b.TXT", "notes.txt", ".", "..", "a.c", "b.TXT", "notes.txt", "README", "SUB", "Zdir"}));
    EXPECT_EQ(work.entry(2).isDirectory(), 1);
    EXPECT_EQ(work.entry(8).isDirectory(), 1);
    EXPECT_EQ(work.entry(4).isDirectory(), 0);
    EXPECT_EQ(work.entry(4).size(), 1);
    EXPECT_EQ(work.entry(7).size(), 6);
    EXPECT_EQ(str(work.entry(7).fullName()), "D:\\WORK\\README");
    // The result is the total count, not the number of new matches, so a read that finds nothing
    // still answers 10.
    EXPECT_EQ(work.read("nothing*"), 10);

    // Not a directory: the drive's current directory, as fullPath gives it.
    Directory missing("D:\\NOPE");
    EXPECT_EQ(str(missing.path()), "D:\\WORK");
    // No such drive: an empty path, which lists nothing.
    Directory nodrive("Q:\\");
    EXPECT_EQ(str(nodrive.path()), "");
    EXPECT_EQ(nodrive.read("*"), 0);
}

TEST(Directories, RootGetsDotEntriesThatAreDirectories) {
    using V = std::vector<std::string>;
    Directory root("D:\\");
    // Three directories and two dot entries make 5. A DirWalker on the same root visits no dot
    // entries, as the HookOrder test expects.
    EXPECT_EQ(root.read("*"), 5);
    EXPECT_EQ(names(root), (V{".", "..", "Sample", "SRC", "WORK"}));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(root.entry(i).isDirectory(), 1) << i;
    Directory root2("D:\\");
    EXPECT_EQ(root2.read("s*"), 2);
    EXPECT_EQ(names(root2), (V{"Sample", "SRC"}));
    Directory root3("D:\\");
    // Each ? needs exactly one character, so ".." matches and "." does not: the added dot entries
    // pass through the pattern like the others.
    EXPECT_EQ(root3.read("??"), 1);
    EXPECT_EQ(names(root3), (V{".."}));
}

TEST(Directories, EntriesFetchStatusOnlyWhenAsked) {
    Directory work("D:\\WORK");
    work.read("*");
    for (int i = 0; i < work.count(); ++i) {
        DirEntry& e = work.entry(i);
        EXPECT_EQ(e.hasStatus(), 0) << e.name().text();
        (void)e.isDirectory();
        (void)e.fullName();
        EXPECT_EQ(e.hasStatus(), 0) << e.name().text();
    }
    DirEntry& readme = work.entry(5);
    ASSERT_EQ(str(readme.name()), "README");
    EXPECT_EQ(readme.size(), 6);
    EXPECT_EQ(readme.hasStatus(), 1);
    // A copy carries the status with it and needs no listing.
    DirEntry copy(work.entry(4));
    // Entry 4 is notes.txt, whose status was not fetched before, so the copying itself fetches it.
    // Copying entries in a loop that needs only names would lose the saving.
    EXPECT_EQ(copy.hasStatus(), 1);
    EXPECT_EQ(copy.size(), 5);
}

TEST(Directories, EntryDateAndTimeFromTheFile) {
    std::string path = *scratchRoot / "dated.txt";
    ASSERT_TRUE(writeFile(path, "x"));
    // The odd second shows the rounding: 31 / 2 = 15, and 15 x 2 reads back as 30.
    setTime(path, 2021, 6, 15, 13, 45, 31);
    std::string old = *scratchRoot / "old.txt";
    ASSERT_TRUE(writeFile(old, ""));
    setTime(old, 1971, 1, 1, 0, 0, 0);

    Directory dir("E:\\");
    ASSERT_EQ(dir.read("dated.txt"), 1);
    ASSERT_EQ(dir.read("OLD.TXT"), 2);
    EXPECT_EQ(dir.entry(0).date(), Date(15, 6, 2021));
    EXPECT_EQ(dir.entry(0).time(), Time(13, 45, 30));
    EXPECT_EQ(&dir.entry(0).date(), &dir.entry(0).date());
    // The packed form cannot go below 1980, so the 1971 file time is raised to the earliest date,
    // at midnight.
    EXPECT_EQ(dir.entry(1).date(), Date(1, 1, 1980));
    EXPECT_EQ(dir.entry(1).time(), Time(0, 0, 0));
    unlink(path.c_str());
    unlink(old.c_str());
}

TEST(Directories, SizesAreSixtyFourBit) {
    std::string path = *scratchRoot / "huge/sparse.bin";
    ASSERT_TRUE(writeFile(path, ""));
    const long long size = (5LL << 30) + 3;  // beyond 32 bits
    // Extending an empty file by truncate leaves a hole, so the test needs hardly any disk space.
    // A 32-bit size would read 1073741827.
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    Directory dir("E:\\huge");
    ASSERT_EQ(dir.read("*.bin"), 1);
    EXPECT_EQ(dir.entry(0).size(), size);
}

}  // namespace
