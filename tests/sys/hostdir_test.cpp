// The listing engine on real folders: order, dot entries, links, attributes,
// packed dates, odd names, vanishing entries and trees deeper than the
// descriptor limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "hostdir.h"
#include "os2.h"
#include "sysfixture.h"

namespace {

using host::DirListing;

// Drive D is mapped to the fixture's root, so "D:\\x" and path("x") name the same object: tests
// make it through host calls and look at it through the OS/2 path. TZ is fixed to UTC because
// packed dates are in local time and would otherwise depend on the machine's zone.
class ListingTest : public systest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        setEnv("DRIVES", "C=/;D=" + root);
        setEnv("TZ", "UTC");
    }
};

// The names are copied into strings, so the result stays valid when the listing is opened again or
// closed. A closed listing has a count of 0 and gives an empty vector.
std::vector<std::string> names(DirListing& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.count(); ++i) out.push_back(l.name(i));
    return out;
}

// The comparison is by exact bytes, so "b" and "B" are told apart. A missing name gives -1;
// several callers pass the result on unchecked, so such a miss shows up as an empty status or a
// non-directory rather than as an error here.
int indexOf(DirListing& l, const std::string& name) {
    for (int i = 0; i < l.count(); ++i)
        if (name == l.name(i)) return i;
    return -1;
}

using testsupport::setTime;

// Packs the year since 1980 into the bits from 9 up, the month into bits 5 to 8 and the day into
// bits 0 to 4. For 2000-02-29 that is 20 << 9 | 2 << 5 | 29 = 10333. Seven bits are left for the
// year, so 2107 is the last one that fits.
USHORT date(int year, int mon, int day) { return USHORT(((year - 1980) << 9) | (mon << 5) | day); }
// Seconds are kept in steps of two: 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 28079, and 13:45:31
// gives the same value.
USHORT clock(int h, int m, int s) { return USHORT((h << 11) | (m << 5) | (s / 2)); }

// Needs a host file system that tells case apart, as "b" and "B" are separate files here. "A.C"
// comes before "a.c" only through the plain bytes, since the two fold alike, and the folder "Sub"
// is sorted in among the files, not grouped apart.
TEST_F(ListingTest, DotEntriesFirstThenFoldedThenBytes) {
    for (const char* n : {"b", "B", "a", "_x", "Zeta", "zeta", ".hidden", "10", "9", "a.c", "A.C", "ab", "[", "~"})
        file(std::string("d/") + n);
    mkdirs("d/Sub");
    DirListing l;
    ASSERT_EQ(l.open("D:\\d"), NO_ERROR);
    // Folding is to lower case, so "[" and "_" sort before the letters.
    std::vector<std::string> want = {".",   "..", ".hidden", "10", "9",   "[",    "_x",   "a", "A.C",
                                     "a.c", "ab", "B",       "b",  "Sub", "Zeta", "zeta", "~"};
    EXPECT_EQ(names(l), want);
    EXPECT_TRUE(l.isDirectory(0));
    EXPECT_TRUE(l.isDirectory(1));
    EXPECT_TRUE(l.isDirectory(indexOf(l, "Sub")));
    EXPECT_FALSE(l.isDirectory(indexOf(l, "b")));
    EXPECT_EQ(l.status(0).attributes, ULONG(FILE_DIRECTORY));
    EXPECT_EQ(l.status(1).attributes, ULONG(FILE_DIRECTORY));
}

// The listing order written out byte by byte: ASCII capitals folded to small
// letters (nothing else), the folded names compared as unsigned bytes, a name
// before every longer one it begins, and the plain bytes deciding between names
// that fold alike.
bool listingBefore(const std::string& a, const std::string& b) {
    // Bytes are taken as unsigned so that 0x80 and above sort after ASCII. Folding to small
    // letters matters for the characters between the two alphabets: "[" is 91 and "Z" folds to
    // 122, so "[" comes first, although the plain byte of "Z" is 90.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Reached only for names of equal length that fold alike; memcmp compares unsigned bytes, so
    // "aB" precedes "ab". Equal names give false, which std::sort requires of its ordering.
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

// Takes the expected names without the dot entries, in whatever order, and by value because it
// sorts and extends its own copy.
void expectListingOrder(DirListing& l, std::vector<std::string> want) {
    std::sort(want.begin(), want.end(), listingBefore);
    // The dot entries go in after the sort because their place is fixed, not a result of the
    // ordering: a name starting with a space (0x20) would sort before "." (0x2E).
    want.insert(want.begin(), {".", ".."});
    std::vector<std::string> got = names(l);
    // Stops here on a length mismatch, since the loop below indexes both vectors by the length of
    // one.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "at " << i;
}

TEST_F(ListingTest, OrderHoldsPastTheFirstEightBytes) {
    // Names that agree, folded, up to and across the eight-byte steps of the
    // comparison, then differ in case, in the neighbours of the letters ("@",
    // "[", "`", "{") or in bytes whose low seven bits are a capital (0xC1, 0xDA:
    // never folded), or end.
    std::vector<std::string> made;
    const std::string stem = "abcdefghijklmnopqrstuvwx";
    const std::vector<std::string> tails = {"",  "a", "A",    "b",    "B",    "@",  "[",  "`",  "{",  "_",
                                            "z", "Z", "\xc1", "\xda", "\xe1", "aa", "aB", "Ab", "AB", "a\x7f"};
    // The lengths sit on both sides of 8 and 16, so the byte that decides falls last in one
    // eight-byte step, first in the next, or just past it. Length 0 lets the tail alone decide.
    for (size_t len : {0, 1, 6, 7, 8, 9, 15, 16, 17, 23}) {
        std::string base = stem.substr(0, len);
        std::string upper = base;
        // Turns each third letter into its capital, "abcdef" into "AbcDef". The result folds to
        // the same text as base, so a pair with the same tail can be ordered only by its plain
        // bytes. Subtracting 32 is valid because the stem holds nothing but small letters.
        for (size_t i = 0; i < upper.size(); i += 3) upper[i] = char(upper[i] - 32);
        for (const std::string& t : tails)
            for (const std::string& b : {base, upper})
                if (!(b + t).empty()) made.push_back(b + t);
    }
    // And seeded random names, many sharing long beginnings with an earlier one.
    std::mt19937 rng(20261222);
    // Holds neither "/", which a host file name cannot contain, nor a backslash, because the
    // listing leaves such names out and the counts would then differ.
    const std::string alphabet = std::string("aAbByYzZ@[`{_.09 ~") + "\x7f\x80\xc1\xda\xe1\xfa\xff";
    for (int n = 0; n < 600; ++n) {
        std::string name;
        // About half the names start with a piece of an earlier one, from nothing up to the whole
        // of it. That gives long common beginnings and names that are the start of others, which
        // purely random text would seldom produce.
        if (!made.empty() && rng() % 2) {
            const std::string& from = made[rng() % made.size()];
            name = from.substr(0, rng() % (from.size() + 1));
        }
        // Adds 1 to 12 characters, so a name is never empty even when nothing was taken from an
        // earlier one.
        for (size_t extra = 1 + rng() % 12; extra > 0; --extra) name += alphabet[rng() % alphabet.size()];
        // These two exist in every directory already and cannot be created as files.
        if (name == "." || name == "..") continue;
        made.push_back(name);
    }
    // Repeats do occur: with length 0, base and upper are both empty and give each tail twice.
    // Creating a file twice would pass unnoticed, but the expected list would be longer than the
    // listing. Sorting first is needed because std::unique drops only neighbouring repeats.
    std::sort(made.begin(), made.end());
    made.erase(std::unique(made.begin(), made.end()), made.end());
    mkdirs("ord");
    for (const std::string& n : made) {
        int fd = open(path("ord/" + n).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << n;
        close(fd);
    }
    DirListing l;
    ASSERT_EQ(l.open("D:\\ord"), NO_ERROR);
    expectListingOrder(l, made);
}

TEST_F(ListingTest, DriveRootsHaveNoDotEntries) {
    file("top");
    mkdirs("sub");
    // The four spellings lead to the same root, including one that reaches it by going up from a
    // subfolder, so the missing dot entries depend on the folder reached and not on how the path
    // is written.
    for (const char* os2 : {"D:\\", "D:", "D:\\sub\\..", "D:/"}) {
        DirListing l;
        ASSERT_EQ(l.open(os2), NO_ERROR) << os2;
        EXPECT_EQ(names(l), (std::vector<std::string>{"sub", "top"})) << os2;
    }
    DirListing sub;
    // The path is given in capitals while the folder is "sub" on disk; the host directory must
    // come back in the spelling on disk.
    ASSERT_EQ(sub.open("D:\\SUB"), NO_ERROR);
    EXPECT_EQ(names(sub), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(std::string(sub.hostDirectory()), path("sub"));
}

TEST_F(ListingTest, StatusIsFetchedOnceAndOnlyWhenAsked) {
    file("lazy/a/x", "12");
    file("lazy/b", "123");
    DirListing l, child;
    // The counter belongs to the class, not to one listing, so only the difference from this
    // starting value means something. It is read before open() so that status calls made by
    // opening would count too.
    uint64_t before = DirListing::statusCalls();
    ASSERT_EQ(l.open("D:\\lazy"), NO_ERROR);
    for (int i = 0; i < l.count(); ++i) {
        // Skips the dot entries, which are directories as well; only "a" is opened, and its three
        // entries are ".", ".." and "x".
        if (l.isDirectory(i) && i >= 2) {
            ASSERT_EQ(child.openChild(l, l.name(i), "D:\\lazy\\a"), NO_ERROR);
            EXPECT_EQ(child.count(), 3);
        }
    }
    EXPECT_EQ(DirListing::statusCalls(), before);  // names and types come from the directory
    int b = indexOf(l, "b");
    EXPECT_EQ(l.status(b).size, 3u);
    EXPECT_EQ(l.status(b).size, 3u);
    EXPECT_TRUE(l.isDirectory(indexOf(l, "a")));
    // Two questions about "b" cost one call, so the second is answered from what the listing kept,
    // and asking for the type of "a" costs none.
    EXPECT_EQ(DirListing::statusCalls(), before + 1);
}

TEST_F(ListingTest, FiveThousandEntriesAreListedWhole) {
    mkdirs("big");
    for (int i = 0; i < 5000; ++i) {
        char n[64];
        // The number is padded to five digits so that byte order equals numeric order. File i is
        // then at index i + 2, after the two dot entries.
        snprintf(n, sizeof n, "entry-with-a-longer-name-%05d.txt", i);
        int fd = open(path(std::string("big/") + n).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    DirListing l;
    ASSERT_EQ(l.open("D:\\big"), NO_ERROR);
    ASSERT_EQ(l.count(), 5002);
    for (int i = 0; i < 5000; ++i) {
        char n[64];
        snprintf(n, sizeof n, "entry-with-a-longer-name-%05d.txt", i);
        ASSERT_STREQ(l.name(i + 2), n);
    }
    EXPECT_EQ(l.status(4999 + 2).size, 0u);
}

TEST_F(ListingTest, LinksAreListedAsThemselvesAndNeverFollowed) {
    mkdirs("tree");
    mkdirs("outside/inner");
    file("tree/target", "0123456789");
    ASSERT_EQ(symlink("target", path("tree/to-file").c_str()), 0);
    ASSERT_EQ(symlink(path("outside").c_str(), path("tree/to-dir").c_str()), 0);
    // A link to itself cannot be resolved at all, so asking for its status succeeds only if the
    // link itself is looked at. The link "up" would lead a walk that followed it back into its own
    // parent without end.
    ASSERT_EQ(symlink("loop", path("tree/loop").c_str()), 0);
    ASSERT_EQ(symlink("..", path("tree/up").c_str()), 0);
    DirListing l, child;
    ASSERT_EQ(l.open("D:\\tree"), NO_ERROR);
    EXPECT_EQ(names(l), (std::vector<std::string>{".", "..", "loop", "target", "to-dir", "to-file", "up"}));
    struct Case {
        const char* name;
        FILESIZE size;
    } cases[] = {{"to-file", 6}, {"to-dir", path("outside").size()}, {"loop", 4}, {"up", 2}};
    // The size of a link is the length of its target text: 6 for "target", 2 for "..", and the
    // length of the absolute path for "to-dir". Opening must fail both as a folder and as a file,
    // even for "to-file", whose target is an ordinary file.
    for (const Case& c : cases) {
        int i = indexOf(l, c.name);
        EXPECT_FALSE(l.isDirectory(i)) << c.name;
        EXPECT_EQ(l.status(i).attributes, 0u) << c.name;
        EXPECT_EQ(l.status(i).size, c.size) << c.name;
        EXPECT_NE(child.openChild(l, c.name, (std::string("D:\\tree\\") + c.name).c_str()), NO_ERROR);
        EXPECT_FALSE(child.isOpen());
        EXPECT_EQ(l.openFile(i), -1) << c.name;
    }
    int fd = l.openFile(indexOf(l, "target"));
    ASSERT_GE(fd, 0);
    char buf[16];
    EXPECT_EQ(read(fd, buf, sizeof buf), 10);
    close(fd);
}

TEST_F(ListingTest, AttributesFollowTheHostMapping) {
    mkdirs("a/dir");
    mkdirs("a/rodir");
    mkdirs("a/.hdir");
    file("a/plain", "x");
    file("a/ro", "x");
    file("a/.hidden", "x");
    file("a/.rohidden", "x");
    ASSERT_EQ(chmod(path("a/ro").c_str(), 0444), 0);
    ASSERT_EQ(chmod(path("a/.rohidden").c_str(), 0444), 0);
    ASSERT_EQ(chmod(path("a/rodir").c_str(), 0555), 0);
    ASSERT_EQ(mkfifo(path("a/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("plain", path("a/link").c_str()), 0);
    // Binding the socket creates its entry in the folder, and closing the descriptor does not
    // remove it, so the listing still finds it.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string sock = path("a/sock");
    // Must hold before the strcpy below: sun_path is a small fixed array, and the strict
    // comparison leaves room for the closing null.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(s);
    struct Case {
        const char* name;
        ULONG attr;
    } cases[] = {
        {"plain", 0},
        {"ro", FILE_READONLY},
        {".hidden", FILE_HIDDEN},
        {".rohidden", FILE_HIDDEN | FILE_READONLY},
        {"dir", FILE_DIRECTORY},
        {"rodir", FILE_DIRECTORY | FILE_READONLY},
        {".hdir", FILE_DIRECTORY | FILE_HIDDEN},
        {"fifo", FILE_SYSTEM},
        {"sock", FILE_SYSTEM},
        {"link", 0},
    };
    DirListing l;
    ASSERT_EQ(l.open("D:\\a"), NO_ERROR);
    for (const Case& c : cases) {
        int i = indexOf(l, c.name);
        ASSERT_GE(i, 0) << c.name;
        EXPECT_EQ(l.status(i).attributes, c.attr) << c.name;
        EXPECT_EQ(l.isDirectory(i), (c.attr & FILE_DIRECTORY) != 0) << c.name;
    }
    // An owner without write permission makes "." read-only too.
    DirListing ro;
    ASSERT_EQ(ro.open("D:\\a\\rodir"), NO_ERROR);
    EXPECT_EQ(ro.status(0).attributes, ULONG(FILE_DIRECTORY | FILE_READONLY));
    // The read-only mark belongs to the listed folder alone and does not pass to "..", whose
    // folder is writable.
    EXPECT_EQ(ro.status(1).attributes, ULONG(FILE_DIRECTORY));
}

// Times outside the packed range move to its nearest end: 1970 becomes the first moment of 1980,
// and 2200 becomes 2107-12-31 23:59:58. Odd seconds are rounded down, 31 to 30. The 2038 case lies
// one second past what a signed 32-bit time can hold.
TEST_F(ListingTest, DatesArePackedInLocalTimeAndClamped) {
    struct Case {
        const char* name;
        int y, mo, d, h, mi, s;
        USHORT fdate, ftime;
    } cases[] = {
        {"leap", 2000, 2, 29, 13, 45, 31, date(2000, 2, 29), clock(13, 45, 30)},
        {"first", 1980, 1, 1, 0, 0, 0, date(1980, 1, 1), clock(0, 0, 0)},
        {"early", 1970, 6, 1, 12, 0, 0, date(1980, 1, 1), clock(0, 0, 0)},
        {"last", 2107, 12, 31, 23, 59, 59, date(2107, 12, 31), clock(23, 59, 58)},
        {"late", 2200, 1, 1, 0, 0, 0, date(2107, 12, 31), clock(23, 59, 58)},
        {"y2038", 2038, 1, 19, 3, 14, 8, date(2038, 1, 19), clock(3, 14, 8)},
    };
    for (const Case& c : cases) {
        file(std::string("t/") + c.name, "x");
        setTime(path(std::string("t/") + c.name), c.y, c.mo, c.d, c.h, c.mi, c.s);
    }
    DirListing l;
    ASSERT_EQ(l.open("D:\\t"), NO_ERROR);
    for (const Case& c : cases) {
        const host::EntryStatus& st = l.status(indexOf(l, c.name));
        EXPECT_EQ(st.fdate, c.fdate) << c.name;
        EXPECT_EQ(st.ftime, c.ftime) << c.name;
        EXPECT_EQ(st.size, 1u) << c.name;
    }
    // A changed TZ is seen by the next listing.
    setEnv("TZ", "EST5");
    // Opening the same object again must discard the status it packed under UTC. EST5 is five
    // hours behind, so 13:45:31 becomes 08:45:30 on the same day.
    ASSERT_EQ(l.open("D:\\t"), NO_ERROR);
    const host::EntryStatus& st = l.status(indexOf(l, "leap"));
    EXPECT_EQ(st.fdate, date(2000, 2, 29));
    EXPECT_EQ(st.ftime, clock(8, 45, 30));
}

// The two times lie 45 minutes apart around midnight UTC, so a change of zone moves the date of
// one but not the other. EST5 puts "other" back on 4 July at 19:15; IST-5:30, which is east of UTC
// in POSIX notation, moves the shared time to 05:00:10 on 5 July. UTC comes again at the end to
// show that nothing of the earlier zones remains.
TEST_F(ListingTest, SharedTimesFollowEachChangeOfTheZone) {
    // Many entries with one time and a few with others, listed again after each
    // change of TZ: every entry, and the path status, packs in the zone of the moment.
    for (int i = 0; i < 40; ++i) {
        std::string n = "z/same" + std::to_string(i);
        file(n, "x");
        setTime(path(n), 2001, 7, 4, 23, 30, 10);
    }
    file("z/other", "x");
    setTime(path("z/other"), 2001, 7, 5, 0, 15, 0);
    struct Zone {
        const char* tz;
        USHORT sameDate, sameTime, otherDate, otherTime;
    } zones[] = {
        {"UTC", date(2001, 7, 4), clock(23, 30, 10), date(2001, 7, 5), clock(0, 15, 0)},
        {"EST5", date(2001, 7, 4), clock(18, 30, 10), date(2001, 7, 4), clock(19, 15, 0)},
        {"IST-5:30", date(2001, 7, 5), clock(5, 0, 10), date(2001, 7, 5), clock(5, 45, 0)},
        {"UTC", date(2001, 7, 4), clock(23, 30, 10), date(2001, 7, 5), clock(0, 15, 0)},
    };
    DirListing l;
    for (const Zone& z : zones) {
        setEnv("TZ", z.tz);
        ASSERT_EQ(l.open("D:\\z"), NO_ERROR);
        // Starts after the dot entries, because those folders carry times of their own that the
        // table does not cover.
        for (int i = 2; i < l.count(); ++i) {
            bool other = std::string(l.name(i)) == "other";
            EXPECT_EQ(l.status(i).fdate, other ? z.otherDate : z.sameDate) << z.tz << " " << l.name(i);
            EXPECT_EQ(l.status(i).ftime, other ? z.otherTime : z.sameTime) << z.tz << " " << l.name(i);
        }
        FILESTATUS3 fs;
        ASSERT_EQ(DosQueryPathInfo("D:\\z\\same7", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
        EXPECT_EQ(packedDate(fs.fdateLastWrite), z.sameDate) << z.tz;
        EXPECT_EQ(packedTime(fs.ftimeLastWrite), z.sameTime) << z.tz;
    }
}

TEST_F(ListingTest, NamesWithABackslashAreLeftOut) {
    // The host sees a single folder literally called "..\\outside" inside "b". Read as an OS/2
    // path, the same text would mean going up and then into "outside", so it is missing from the
    // listing and openChild() refuses it by name.
    mkdirs("b/..\\outside/deep");
    file("b/a\\b", "x");
    file("b/plain", "x");
    DirListing l, child;
    ASSERT_EQ(l.open("D:\\b"), NO_ERROR);
    EXPECT_EQ(names(l), (std::vector<std::string>{".", "..", "plain"}));
    EXPECT_EQ(child.openChild(l, "..\\outside", "D:\\b\\..\\outside"), ERROR_INVALID_NAME);
}

TEST_F(ListingTest, AnyOtherByteIsANameCharacter) {
    const std::vector<std::string> odd = {" lead", "trail ", "new\nline", "tab\there",  "\x80\x81", "\xff",
                                          "c:d",   "*",      "?",         "a;rm -rf x", "\"q\""};
    for (const std::string& n : odd) {
        mkdirs("o/" + n);
        // The file holds its folder's name, so its size, checked below, ties the child listing to
        // the folder asked for; the host directory settles it for names of equal length.
        file("o/" + n + "/inner", n);
    }
    DirListing l, child;
    ASSERT_EQ(l.open("D:\\o"), NO_ERROR);
    ASSERT_EQ(l.count(), int(odd.size()) + 2);
    for (const std::string& n : odd) {
        int i = indexOf(l, n);
        ASSERT_GE(i, 0) << n;
        EXPECT_TRUE(l.isDirectory(i)) << n;
        ASSERT_EQ(child.openChild(l, l.name(i), ("D:\\o\\" + n).c_str()), NO_ERROR) << n;
        ASSERT_EQ(child.count(), 3) << n;
        EXPECT_EQ(child.status(2).size, n.size()) << n;
        EXPECT_EQ(std::string(child.hostDirectory()), path("o/" + n));
    }
}

TEST_F(ListingTest, OpenFailuresGiveErrorCodes) {
    file("f", "x");
    mkdirs("dir");
    struct Case {
        const char* os2;
        APIRET rc;
    } cases[] = {
        {"D:\\nothere", ERROR_PATH_NOT_FOUND},
        {"D:\\f", ERROR_PATH_NOT_FOUND},
        {"D:\\f\\x", ERROR_PATH_NOT_FOUND},
        {"Q:\\", ERROR_INVALID_DRIVE},
    };
    DirListing l;
    for (const Case& c : cases) {
        // Cleared so that the check below cannot pass on a value left by an earlier call. One
        // listing serves all the cases, so it must also come out closed and empty after each
        // failure.
        errno = 0;
        EXPECT_EQ(l.open(c.os2), c.rc) << c.os2;
        EXPECT_FALSE(l.isOpen());
        EXPECT_EQ(l.count(), 0);
        EXPECT_NE(errno, 0) << c.os2;
    }
    // Out-of-range indexes answer empty values.
    ASSERT_EQ(l.open("D:\\dir"), NO_ERROR);
    // The folder is empty, so only indexes 0 and 1 exist; the indexes asked for here lie past the
    // end and below zero.
    EXPECT_STREQ(l.name(5), "");
    EXPECT_FALSE(l.isDirectory(-1));
    EXPECT_EQ(l.status(99).size, 0u);
}

TEST_F(ListingTest, UnreadableDirectoryIsAccessDenied) {
    mkdirs("locked/inner");
    // Other users need to get through the root, so that the refusal comes from "locked" itself and
    // not from a folder above it.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path("locked").c_str(), 0700), 0);
    // As root nothing is unreadable: the listing runs as nobody in a child process.
    auto asNobody = [] {
        // Assertions made in the forked child would not reach the parent, so the exit status
        // carries the verdict: 2 when the user could not be changed, 1 for a wrong answer. _exit()
        // ends the child without running the exit handlers it inherited.
        if (!testsupport::becomeNobody()) _exit(2);
        DirListing l;
        _exit(l.open("D:\\locked") == ERROR_ACCESS_DENIED && !l.isOpen() ? 0 : 1);
    };
    EXPECT_EXIT(asNobody(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ListingTest, UnsearchableDirectoryListsNamesAndItsOwnStatus) {
    // Readable but not searchable: the names and types are there, no entry's
    // status can be read (each answers as a vanished entry would), and "." is the
    // directory's own status, as the path status of the directory gives it.
    file("nox/f", "123");
    mkdirs("nox/sub");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    // Set after the file and the subfolder are made, since creating an entry changes the folder's
    // own modification time.
    setTime(path("nox"), 2003, 3, 3, 3, 3, 4);
    ASSERT_EQ(chmod(path("nox").c_str(), 0644), 0);
    auto asNobody = [] {
        if (!testsupport::becomeNobody()) _exit(2);
        DirListing l;
        if (l.open("D:\\nox") != NO_ERROR) _exit(3);
        // Each check leaves with a code of its own, so the status of a failed run tells which step
        // went wrong.
        if (names(l) != std::vector<std::string>{".", "..", "f", "sub"}) _exit(4);
        FILESTATUS3 fs;
        if (DosQueryPathInfo("D:\\nox", FIL_STANDARD, &fs, sizeof fs) != NO_ERROR) _exit(5);
        const host::EntryStatus& dot = l.status(0);
        // Comparing with the path status alone would also pass if both answers were equally wrong,
        // so the date is checked against the known one as well.
        if (dot.size != fs.cbFile || dot.fdate != packedDate(fs.fdateLastWrite) ||
            dot.ftime != packedTime(fs.ftimeLastWrite) || dot.attributes != fs.attrFile ||
            dot.fdate != date(2003, 3, 3))
            _exit(6);
        const host::EntryStatus& f = l.status(2);
        if (f.size != 0 || f.fdate != 0 || f.attributes != 0) _exit(7);
        // That "sub" is a folder is known from the directory's own entry, so the attribute is
        // there although the status cannot be read.
        if (!l.isDirectory(3) || l.status(3).attributes != FILE_DIRECTORY) _exit(8);
        _exit(0);
    };
    EXPECT_EXIT(asNobody(), ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(chmod(path("nox").c_str(), 0755), 0);
}

TEST_F(ListingTest, VanishedEntriesAndDirectoriesGiveErrorsNotCrashes) {
    mkdirs("v/sub/deeper");
    file("v/gone", "abc");
    DirListing l, child, grandchild;
    ASSERT_EQ(l.open("D:\\v"), NO_ERROR);
    ASSERT_EQ(child.openChild(l, "sub", "D:\\v\\sub"), NO_ERROR);
    // The listing is a snapshot: the name keeps its index after the file is gone, and the status,
    // asked for only now, comes back as zeros.
    ASSERT_EQ(unlink(path("v/gone").c_str()), 0);
    ASSERT_EQ(rmdir(path("v/sub/deeper").c_str()), 0);
    int gone = indexOf(l, "gone");
    EXPECT_EQ(l.status(gone).size, 0u);
    EXPECT_EQ(l.status(gone).fdate, 0u);
    EXPECT_EQ(grandchild.openChild(child, "deeper", "D:\\v\\sub\\deeper"), ERROR_PATH_NOT_FOUND);
    // The listed directory itself goes away while open; a new listing of it fails.
    ASSERT_EQ(rmdir(path("v/sub").c_str()), 0);
    // The three names already read remain available after the folder is removed; only steps that
    // need the folder itself fail.
    EXPECT_EQ(child.count(), 3);
    EXPECT_EQ(grandchild.openChild(child, "deeper", "D:\\v\\sub\\deeper"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(grandchild.openChild(l, "sub", "D:\\v\\sub"), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(grandchild.isOpen());
    // A listing whose directory is removed between open and read reports it.
    mkdirs("v/tmp");
    int fd = open(path("v/tmp").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(rmdir(path("v/tmp").c_str()), 0);
    EXPECT_EQ(grandchild.open("D:\\v\\tmp"), ERROR_PATH_NOT_FOUND);
    close(fd);
}

TEST_F(ListingTest, EntryRemovalStaysInTheListedDirectory) {
    file("sw/deep/f.bak", "in");
    file("sw/deep/ro", "x");
    ASSERT_EQ(chmod(path("sw/deep/ro").c_str(), 0444), 0);
    mkdirs("sw/deep/sub");
    file("outside/f.bak", "out");
    file("outside/t", "t");
    ASSERT_EQ(symlink(path("outside/t").c_str(), path("sw/deep/link").c_str()), 0);
    DirListing l;
    ASSERT_EQ(l.open("D:\\sw\\deep"), NO_ERROR);
    // The listed folder is swapped for a link to another one holding the same names.
    ASSERT_EQ(rename(path("sw/deep").c_str(), path("sw/deep.old").c_str()), 0);
    // From here the path leads to "outside", while the open listing still stands for the folder
    // now called "deep.old". An operation that went back through the path would hit the files of
    // the same name outside, which the checks at the end would show.
    ASSERT_EQ(symlink(path("outside").c_str(), path("sw/deep").c_str()), 0);
    // Gives the permission bits of the entry itself without following a link, or -1 when it does
    // not exist.
    auto mode = [&](const std::string& rel) {
        struct stat st;
        return lstat(path(rel).c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    // The steps build on one another and must keep their order. "ro" cannot be deleted until
    // attributes without FILE_READONLY are written to it. A link refuses the read-only mark but
    // accepts 0 while it exists, and after its deletion the same write of 0 reports ENOENT.
    struct Step {
        const char* name;
        bool remove;  // else: write the attributes back
        ULONG attributes;
        APIRET rc;
        int err;
    } steps[] = {
        {"f.bak", true, 0, NO_ERROR, 0},
        {"f.bak", true, 0, ERROR_FILE_NOT_FOUND, ENOENT},
        {"ro", true, 0, ERROR_ACCESS_DENIED, EACCES},
        {"ro", false, FILE_HIDDEN, NO_ERROR, 0},
        {"ro", true, 0, NO_ERROR, 0},
        {"sub", true, 0, ERROR_ACCESS_DENIED, EISDIR},
        {"sub", false, FILE_READONLY | FILE_DIRECTORY, NO_ERROR, 0},
        {"link", false, FILE_READONLY, ERROR_ACCESS_DENIED, EOPNOTSUPP},
        {"link", false, 0, NO_ERROR, 0},
        {"link", true, 0, NO_ERROR, 0},
        {"link", false, 0, ERROR_FILE_NOT_FOUND, ENOENT},
    };
    for (const Step& s : steps) {
        errno = 0;
        // Looking a name up still works after its file was deleted, because the listing keeps its
        // names; that is how the repeated steps reach the missing entries.
        int i = indexOf(l, s.name);
        APIRET rc = s.remove ? l.deleteEntry(i) : l.setEntryAttributes(i, s.attributes);
        EXPECT_EQ(rc, s.rc) << s.name << (s.remove ? " delete" : " attributes");
        // errno is compared only for steps that fail, since a successful call need not leave it at
        // zero.
        if (s.err) {
            EXPECT_EQ(errno, s.err) << s.name;
        }
    }
    EXPECT_EQ(mode("sw/deep.old/sub"), mode_t(0555));
    EXPECT_EQ(mode("sw/deep.old/ro"), mode_t(-1));
    EXPECT_EQ(mode("sw/deep.old/f.bak"), mode_t(-1));
    EXPECT_EQ(testsupport::readFile(path("outside/f.bak")), "out");
    EXPECT_EQ(testsupport::readFile(path("outside/t")), "t");
    EXPECT_EQ(mode("outside/t"), mode_t(0644));
    EXPECT_EQ(l.status(indexOf(l, "f.bak")).size, 0u);  // read anew: gone
    EXPECT_EQ(l.deleteEntry(99), ERROR_INVALID_PARAMETER);
}

TEST_F(ListingTest, ReopeningReusesTheListing) {
    mkdirs("r1");
    mkdirs("r2");
    for (int i = 0; i < 300; ++i) file("r1/" + std::to_string(i), "xx");
    file("r2/only", "x");
    DirListing l;
    // A folder of 302 entries and one of 3 take turns in the same object, so names or counts left
    // over from the larger one would show in the smaller. The later rounds also start from a
    // closed listing.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(l.open("D:\\r1"), NO_ERROR);
        EXPECT_EQ(l.count(), 302);
        EXPECT_EQ(l.status(100).size, 2u);
        ASSERT_EQ(l.open("D:\\r2"), NO_ERROR);
        EXPECT_EQ(names(l), (std::vector<std::string>{".", "..", "only"}));
        EXPECT_EQ(l.status(2).size, 1u);
        l.close();
        EXPECT_EQ(l.count(), 0);
        EXPECT_STREQ(l.hostDirectory(), "");
    }
}

// Builds DEPTH nested folders "d" under rel, each also holding a file "f" of
// its level's size in bytes.
void buildDeepTree(const std::string& base, int depth) {
    // Works from the descriptor of the folder just made, so names stay one letter long at any
    // depth and at most two folders are open at a time. The folder made in the last round stays
    // empty: the file of size k lies k levels down, for k from 0 to depth - 1.
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        int f = openat(fd, "f", O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(f, 0);
        ASSERT_EQ(ftruncate(f, level), 0);
        close(f);
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(next, 0);
        close(fd);
        fd = next;
    }
    close(fd);
}

// Lists the tree level by level, every level held open; each level's file is
// checked on the way down and again on the way back up. True when all agree.
bool walkDeepTree(int depth) {
    // Held by pointer so that the listings stay at their addresses while the vector grows.
    std::vector<std::unique_ptr<DirListing>> levels;
    std::string os2 = "D:\\deep";
    for (int level = 0; level < depth; ++level) {
        levels.push_back(std::make_unique<DirListing>());
        DirListing& l = *levels.back();
        // Only the top is opened by its path alone; each later level is opened through the listing
        // above it.
        APIRET rc = level == 0 ? l.open(os2.c_str()) : l.openChild(*levels[size_t(level) - 1], "d", os2.c_str());
        if (rc != NO_ERROR) {
            fprintf(stderr, "level %d: open %u\n", level, unsigned(rc));
            return false;
        }
        if (l.count() != 4 || std::strcmp(l.name(2), "d") || std::strcmp(l.name(3), "f") || !l.isDirectory(2)) {
            fprintf(stderr, "level %d: wrong listing\n", level);
            return false;
        }
        // The names are the same at each level, so the size of "f" is what proves that this is the
        // right folder.
        if (l.status(3).size != FILESIZE(level)) return false;
        os2 += "\\d";
    }
    for (int level = depth - 1; level >= 0; --level) {
        DirListing& l = *levels[size_t(level)];
        if (l.status(2).attributes != FILE_DIRECTORY) return false;
        if (l.status(3).size != FILESIZE(level)) return false;
        // A sibling opened again from this level, whether it still holds its descriptor or not.
        DirListing again;
        // Below the deepest level lies the empty folder, which lists only its two dot entries;
        // elsewhere "d" and "f" make it four.
        if (again.openChild(l, "d", "") != NO_ERROR || again.count() != (level == depth - 1 ? 2 : 4)) {
            fprintf(stderr, "level %d: reopen failed\n", level);
            return false;
        }
        int fd = l.openFile(3);
        if (fd < 0) return false;
        close(fd);
    }
    return true;
}

TEST_F(ListingTest, DeepTreeHoldsOneListingPerLevel) {
    mkdirs("deep");
    buildDeepTree(path("deep"), 1500);
    EXPECT_TRUE(walkDeepTree(1500));
}

TEST_F(ListingTest, DeepTreeBeyondTheDescriptorLimit) {
    mkdirs("deep");
    buildDeepTree(path("deep"), 1500);
    auto limited = [] {
        // Far fewer descriptors than the 1500 listings held at once, so a listing must go on
        // answering without one of its own. The limit is set in the forked child and so does not
        // touch the other tests.
        struct rlimit rl = {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(2);
        _exit(walkDeepTree(1500) ? 0 : 1);
    };
    EXPECT_EXIT(limited(), ::testing::ExitedWithCode(0), "");
}

// Listings read ahead on workers are the listings a plain open gives: the same
// names in the same order and the same statuses; what is not taken is dropped,
// and a directory swapped for another after it was read ahead is listed anew.
TEST_F(ListingTest, ReadAheadGivesThePlainListings) {
    for (int d = 0; d < 12; ++d)
        for (int f = 0; f < 20; ++f)
            file("ahead/d" + std::to_string(d) + "/f" + std::to_string(f), std::string(size_t(f + d), 'x'));
    DirListing top;
    ASSERT_EQ(top.open("D:\\ahead"), NO_ERROR);
    host::ReadAhead ahead(4, 6, true);
    int taken = 0;
    for (int i = 2; i < top.count(); ++i) {
        // Starts again from the current entry in each round, so entries already asked for may be
        // asked for once more; that must not change what is handed out.
        for (int j = i; j < top.count() && ahead.hasRoom(); ++j) ahead.prefetch(top, j);
        // Byte order puts d0, d1, d10 and d11 at indexes 2 to 5, so the folder swapped here is
        // d11. Its replacement holds the single file "new" instead of twenty.
        if (i == 5) {
            // d3 is swapped for another directory after it was read ahead.
            ASSERT_EQ(rename(path("ahead/" + std::string(top.name(i))).c_str(), path("old").c_str()), 0);
            file("ahead/" + std::string(top.name(i)) + "/new", "n");
        }
        DirListing plain, early;
        std::string os2 = std::string("D:\\ahead\\") + top.name(i);
        ASSERT_EQ(ahead.openChild(early, top, i, os2.c_str()), NO_ERROR);
        // The comparison listing is opened after the swap as well, so it shows the folder as it is
        // now, and a listing kept from before the swap would differ from it.
        ASSERT_EQ(plain.openChild(top, top.name(i), os2.c_str()), NO_ERROR);
        EXPECT_EQ(names(early), names(plain));
        EXPECT_EQ(std::string(early.hostDirectory()), std::string(plain.hostDirectory()));
        for (int e = 0; e < plain.count(); ++e) {
            EXPECT_EQ(early.status(e).size, plain.status(e).size) << e;
            EXPECT_EQ(early.status(e).fdate, plain.status(e).fdate) << e;
            EXPECT_EQ(early.status(e).ftime, plain.status(e).ftime) << e;
            EXPECT_EQ(early.status(e).attributes, plain.status(e).attributes) << e;
        }
        ++taken;
        if (i == 8) break;  // the rest read ahead is never taken
    }
    EXPECT_EQ(taken, 7);
    // Drops what was read ahead for top and never taken, which frees the places again.
    ahead.forget(top);
    EXPECT_TRUE(ahead.hasRoom());
}

// Without workers nothing is read ahead and every listing is opened when taken.
TEST_F(ListingTest, ReadAheadWithoutWorkersReadsNothingAhead) {
    file("one/sub/x", "x");
    DirListing top, child;
    ASSERT_EQ(top.open("D:\\one"), NO_ERROR);
    host::ReadAhead ahead(0, 8, true);
    // With no workers, prefetch() declines and hasRoom() is false, so a loop that fills up while
    // there is room does nothing; openChild() still gives the full listing.
    EXPECT_FALSE(ahead.prefetch(top, 2));
    EXPECT_FALSE(ahead.hasRoom());
    ASSERT_EQ(ahead.openChild(child, top, 2, "D:\\one\\sub"), NO_ERROR);
    EXPECT_EQ(names(child), (std::vector<std::string>{".", "..", "x"}));
}

}  // namespace
