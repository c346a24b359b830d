// End-to-end runs of the built tl on real trees in a temporary directory: drive C
// is mapped onto a folder of it, the environment is pinned, and standard output,
// standard error and the exit code are checked exactly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testsupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// A drive C of its own (root/C) with the working directory C:\WORK, and a folder
// outside every drive (root/outside).
class TlTree : public ::testing::Test {
protected:
    TempDir tmp;
    std::string drive = tmp / "C";
    std::string work = drive + "/WORK";
    std::string outside = tmp / "outside";

    std::vector<std::string> env(const std::string& pathsep = "\\", const std::string& switchchar = "/-") const {
        return toolEnv(drive, {"PATHSEP=" + pathsep, "SWITCHCHAR=" + switchchar});
    }

    RunResult tl(const std::vector<std::string>& args, const std::string& cwd,
                 const std::vector<std::string>& environment) const {
        std::vector<std::string> argv{binary("tl")};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = environment;
        options.cwd = cwd;
        return run(argv, options);
    }
    RunResult tl(const std::vector<std::string>& args) const { return tl(args, work, env()); }

    // A file of exactly `size` bytes.
    void file(const std::string& path, size_t size) {
        ASSERT_TRUE(writeFile(path, std::string(size, 'x'))) << path;
    }
    // A sparse file of `size` bytes (no data blocks).
    void sparse(const std::string& path, off_t size) {
        makeDirs(fs::path(path).parent_path());
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::ftruncate(fd, size), 0) << path;
        ::close(fd);
    }

    // C:\s (5), C:\top.c (1000)
    // C:\WORK: a.c (10), b.C (20), .hidden (5), readme (7), pipe (fifo, 0),
    //          sub (c.c 100, deep with d.c 1000), empty (a directory)
    void SetUp() override {
        file(drive + "/s", 5);
        file(drive + "/top.c", 1000);
        file(work + "/a.c", 10);
        file(work + "/b.C", 20);
        file(work + "/.hidden", 5);
        file(work + "/readme", 7);
        ASSERT_EQ(::mkfifo((work + "/pipe").c_str(), 0644), 0);
        file(work + "/sub/c.c", 100);
        file(work + "/sub/deep/d.c", 1000);
        ASSERT_TRUE(makeDirs(work + "/empty"));
    }
};

// One result line as tl writes it.
std::string line(long long files, long long bytes, const std::string& path) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%10lld %10lld ", files, bytes);
    return buf + path + "\n";
}
std::string total(long long files, long long bytes) {
    return "\nTotal " + std::to_string(files) + " files occupying " + std::to_string(bytes) + " bytes\n";
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
};

TEST_F(TlTree, ResultLinesAndTotals) {
    const Case cases[] = {
        // No operand: the working directory itself, no total line. Hidden files and
        // the fifo (a system entry) count; the directory entries never do.
        {"alone", {}, line(5, 42, "C:\\WORK")},
        {"whole tree", {"/s"}, line(7, 1142, "C:\\WORK /s")},
        {"subdirs spelt out", {"/SUBDIRS"}, line(7, 1142, "C:\\WORK /s")},
        {"quiet changes nothing", {"/quiet"}, line(5, 42, "C:\\WORK")},
        {"quiet and subdirs in one word", {"/q/s"}, line(7, 1142, "C:\\WORK /s")},
        // Operands: one line each with the resolved path, then the total.
        {"pattern, case ignored", {"*.c"}, line(2, 30, "C:\\WORK\\*.c") + total(2, 30)},
        {"quiet pattern", {"/quiet", "*.c"}, line(2, 30, "C:\\WORK\\*.c") + total(2, 30)},
        {"pattern in the tree", {"/s", "*.c"}, line(4, 1130, "C:\\WORK\\*.c /s") + total(4, 1130)},
        {"several operands",
         {"a.c", "b.c", "readme"},
         line(1, 10, "C:\\WORK\\a.c") + line(1, 20, "C:\\WORK\\b.c") + line(1, 7, "C:\\WORK\\readme") +
             total(3, 37)},
        {"the same files twice count twice",
         {"a.c", "a.c"},
         line(1, 10, "C:\\WORK\\a.c") + line(1, 10, "C:\\WORK\\a.c") + total(2, 20)},
        {"hidden file by name", {".hidden"}, line(1, 5, "C:\\WORK\\.hidden") + total(1, 5)},
        {"a directory operand is all of it", {"sub"}, line(1, 100, "C:\\WORK\\sub\\*") + total(1, 100)},
        {"a directory operand with the tree",
         {"/s", "sub"},
         line(2, 1100, "C:\\WORK\\sub\\* /s") + total(2, 1100)},
        {"only directories match", {"*ub"}, line(0, 0, "C:\\WORK\\*ub") + total(0, 0)},
        {"root of the drive", {"\\"}, line(2, 1005, "C:\\*") + total(2, 1005)},
        {"parent directory", {"..\\*.c"}, line(1, 1000, "C:\\*.c") + total(1, 1000)},
        {"forward slashes", {"sub/deep/*"}, line(1, 1000, "C:\\WORK\\sub\\deep\\*") + total(1, 1000)},
        {"drive letter, relative", {"C:*.c"}, line(2, 30, "C:\\WORK\\*.c") + total(2, 30)},
        {"wildcard directory", {"s*\\*.c"}, line(1, 100, "C:\\WORK\\sub\\*.c") + total(1, 100)},
        {"an empty operand is the working directory", {""}, line(5, 42, "C:\\WORK\\*") + total(5, 42)},
        // Operands that do not resolve: zeros under the path worked out from them.
        {"missing directory", {"nothere\\*.c"}, line(0, 0, "C:\\WORK\\nothere\\*.c") + total(0, 0)},
        {"missing file", {"nothing.x"}, line(0, 0, "C:\\WORK\\nothing.x") + total(0, 0)},
        {"unmapped drive", {"Q:*.c"}, line(0, 0, "Q:\\*.c") + total(0, 0)},
        {"dot dot of a missing directory", {"nope\\.."}, line(0, 0, "C:\\WORK\\nope\\..") + total(0, 0)},
        {"bad operand still adds to the total",
         {"nothere\\*.c", "a.c"},
         line(0, 0, "C:\\WORK\\nothere\\*.c") + line(1, 10, "C:\\WORK\\a.c") + total(1, 10)},
        // Options end at the first operand: '/s' after it names the file C:\s.
        {"option after an operand",
         {"*.c", "/s"},
         line(2, 30, "C:\\WORK\\*.c") + line(1, 5, "C:\\s") + total(3, 35)},
    };
    for (const Case& c : cases) {
        RunResult r = tl(c.args);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
}

TEST_F(TlTree, FollowsTheEnvironment) {
    // Another separator shows in every path text.
    RunResult slash = tl({"*.c"}, work, env("/"));
    EXPECT_EQ(slash.out, line(2, 30, "C:/WORK/*.c") + total(2, 30));
    // With "-" as the only switch character, '/s' is an operand.
    RunResult dash = tl({"/s"}, work, env("\\", "-"));
    EXPECT_EQ(dash.out, line(1, 5, "C:\\s") + total(1, 5));
    RunResult dashOption = tl({"-s"}, work, env("\\", "-"));
    EXPECT_EQ(dashOption.out, line(7, 1142, "C:\\WORK /s"));
    // A second drive.
    std::vector<std::string> twoDrives = env();
    twoDrives[0] = "DRIVES=C=" + drive + ";d=" + outside;
    file(outside + "/x.txt", 3);
    RunResult other = tl({"D:\\*.txt"}, work, twoDrives);
    EXPECT_EQ(other.out, line(1, 3, "D:\\*.txt") + total(1, 3));
    EXPECT_EQ(other.status, 0);
}

TEST_F(TlTree, UsageAndOptionErrors) {
    const std::string list =
        "options are:\n"
        " /?                             display this screen\n"
        " /subdirs                       scan sub-directories\n"
        " /quiet                         supress messages\n";
    RunResult help = tl({"/?"});
    EXPECT_EQ(help.status, 3);
    EXPECT_EQ(help.out, "");
    ASSERT_EQ(help.err.rfind("TL-File Size, Version 9.2 for OS/2, ", 0), 0u) << help.err;
    // The title is two lines, then the usage line and the option list.
    size_t second = help.err.find('\n');
    ASSERT_NE(second, std::string::npos);
    size_t third = help.err.find('\n', second + 1);
    ASSERT_NE(third, std::string::npos);
    EXPECT_EQ(help.err.substr(third + 1), "\nusage is: tl {[options]} {path/filespec}\n" + list + "\n");

    const struct {
        std::vector<std::string> args;
        std::string err;
    } errors[] = {
        {{"/x"}, "invalid option x\n" + list},
        {{"/s/x"}, "invalid option x\n" + list},
        {{"/subdirs:1"}, "option subdirs cannot take an argument\n" + list},
        {{"/q+"}, "option quiet cannot take an argument\n" + list},
        {{"/", "*.c"}, "ambiguous option /\n" + list},
    };
    for (const auto& e : errors) {
        RunResult r = tl(e.args);
        EXPECT_EQ(r.status, 3) << e.args[0];
        EXPECT_EQ(r.out, "") << e.args[0];
        EXPECT_EQ(r.err, e.err) << e.args[0];
    }
}

// "--" ends the options: every word after it is an operand.
TEST_F(TlTree, DoubleDashEndsTheOptions) {
    RunResult r = tl({"--", "/s"});
    EXPECT_EQ(r.out, line(1, 5, "C:\\s") + total(1, 5));
    r = tl({"/s", "--", "/s", "*.c"});
    EXPECT_EQ(r.out, line(1, 5, "C:\\s /s") + line(4, 1130, "C:\\WORK\\*.c /s") + total(5, 1135));
}

// A host path typed where an option may stand gets a line on how to write it,
// when it names something on a drive.
TEST_F(TlTree, HostPathAsAnOptionGetsANote) {
    const std::string list =
        "options are:\n"
        " /?                             display this screen\n"
        " /subdirs                       scan sub-directories\n"
        " /quiet                         supress messages\n";
    const std::string first = "invalid option " + work.substr(1, work.find('/', 1) - 1) + "\n";
    file(outside + "/x.c", 1);
    const struct {
        std::string word;
        std::string note;
    } cases[] = {
        {work, work + " is a path, not an option: write 'C:\\WORK'\n"},
        {work + "/", work + "/ is a path, not an option: write 'C:\\WORK'\n"},
        {work + "/a.c", work + "/a.c is a path, not an option: write 'C:\\WORK\\a.c'\n"},
        {work + "/*.c", work + "/*.c is a path, not an option: write 'C:\\WORK\\*.c'\n"},
        {work + "/nothere", ""},
        {work + "/nothere/*.c", ""},
        {outside, ""},  // on no drive
    };
    for (const auto& c : cases) {
        RunResult r = tl({c.word});
        EXPECT_EQ(r.err, first + c.note + list) << c.word;
        EXPECT_EQ(r.status, 3) << c.word;
    }
}

TEST_F(TlTree, CountsBeyondThirtyTwoBits) {
    // Sparse files: their sizes are counted exactly without writing 7 GiB.
    const long long big = (4LL << 30) + 1;  // 4 GiB + 1: wraps to 1 in 32 bits
    const long long large = 3LL << 30;      // 3 GiB: negative in signed 32 bits
    sparse(work + "/huge/big.img", big);
    sparse(work + "/huge/large.img", large);
    RunResult one = tl({"huge\\big.img"});
    EXPECT_EQ(one.out, line(1, big, "C:\\WORK\\huge\\big.img") + total(1, big));
    RunResult both = tl({"huge\\*.img", "huge\\*.img"});
    EXPECT_EQ(both.out,
              line(2, big + large, "C:\\WORK\\huge\\*.img") + line(2, big + large, "C:\\WORK\\huge\\*.img") +
                  total(4, 2 * (big + large)));
    RunResult tree = tl({"/s"});
    EXPECT_EQ(tree.out, line(9, 1142 + big + large, "C:\\WORK /s"));
}

TEST_F(TlTree, LinksAreCountedAsThemselves) {
    // A link to a directory outside the drive is one file of its own size; nothing
    // below its target is counted, and a link to a file counts the link, not the file.
    file(outside + "/inner/big.dat", 50000);
    ASSERT_EQ(::symlink(outside.c_str(), (work + "/sub/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/inner/big.dat").c_str(), (work + "/sub/f.lnk").c_str()), 0);
    const long long links = (long long)outside.size() + (long long)(outside + "/inner/big.dat").size();
    RunResult r = tl({"/s", "sub"});
    EXPECT_EQ(r.out, line(4, 1100 + links, "C:\\WORK\\sub\\* /s") + total(4, 1100 + links));
}

TEST_F(TlTree, AgreesWithAnIndependentCount) {
    // A random tree; the oracle walks it with the standard library, links not followed.
    std::mt19937 rng(7);
    std::string base = work + "/gen";
    std::vector<std::string> dirs{base};
    for (int i = 0; i < 400; ++i) {
        std::string parent = dirs[rng() % dirs.size()];
        if (rng() % 6 == 0) {
            dirs.push_back(parent + "/d" + std::to_string(i));
            ASSERT_TRUE(makeDirs(dirs.back()));
        } else {
            std::string name(rng() % 5 == 0 ? "." : "");
            name += "f";
            name += std::to_string(i);
            name += rng() % 2 ? ".TXT" : ".bin";
            file(parent + "/" + name, rng() % 5000);
        }
    }
    long long files = 0, bytes = 0, txtFiles = 0, txtBytes = 0;
    for (auto& e : fs::recursive_directory_iterator(base)) {
        if (e.is_directory()) continue;
        ++files;
        bytes += (long long)e.file_size();
        std::string ext = e.path().extension().string();
        if (ext == ".TXT") {
            ++txtFiles;
            txtBytes += (long long)e.file_size();
        }
    }
    RunResult all = tl({"/s", "gen"});
    EXPECT_EQ(all.out, line(files, bytes, "C:\\WORK\\gen\\* /s") + total(files, bytes));
    RunResult txt = tl({"/s", "gen\\*.txt"});
    EXPECT_EQ(txt.out, line(txtFiles, txtBytes, "C:\\WORK\\gen\\*.txt /s") + total(txtFiles, txtBytes));
}

TEST_F(TlTree, UnreadableDirectoryContributesNothing) {
    // As root a mode stops nothing, so tl then runs as nobody.
    const bool root = ::geteuid() == 0;
    std::vector<std::string> argv;
    if (root) argv = nobodyPrefix();
    if (root && argv.empty())
        GTEST_SKIP() << "running as root without setpriv: cannot make a directory unlistable";
    ::chmod(tmp.path().c_str(), 0755);
    ::chmod(drive.c_str(), 0755);
    for (auto& e : fs::recursive_directory_iterator(drive))
        if (e.is_directory()) ::chmod(e.path().c_str(), 0755);
    file(work + "/locked/secret.c", 999);
    ::chmod((work + "/locked").c_str(), root ? 0700 : 0);
    argv.push_back(binary("tl"));
    argv.push_back("/s");
    argv.push_back("*.c");
    RunOptions options;
    options.env = env();
    options.cwd = work;
    RunResult r = run(argv, options);
    ::chmod((work + "/locked").c_str(), 0700);
    if (root && (r.status == 126 || r.status == 127 || r.err.find("setpriv") != std::string::npos))
        GTEST_SKIP() << "setpriv cannot run tl as nobody here: " << r.err;
    EXPECT_EQ(r.out, line(4, 1130, "C:\\WORK\\*.c /s") + total(4, 1130));
    // Said, and the count is incomplete.
    EXPECT_EQ(r.err, "C:\\WORK\\locked: Permission denied\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(TlTree, WriteErrorIsNotSuccess) {
    for (const auto& args :
         {std::vector<std::string>{}, std::vector<std::string>{"/s"}, std::vector<std::string>{"*.c", "*.h"}}) {
        std::vector<std::string> argv{binary("tl")};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = env();
        options.cwd = work;
        options.outputFile = "/dev/full";
        RunResult r = run(argv, options);
        EXPECT_EQ(r.err, "tl: write error: No space left on device\n") << args.size();
        EXPECT_EQ(r.status, 4) << args.size();
    }
}

TEST_F(TlTree, ControlBytesOfNamesOnATerminal) {
    file(work + "/t\x1b]0;OWNED\x07.c", 3);
    RunOptions options;
    options.env = env();
    options.cwd = work;
    for (bool terminal : {true, false}) {
        options.outputOnTerminal = terminal;
        RunResult r = run({binary("tl"), "t\x1b]0;OWNED\x07.c"}, options);
        const std::string name = terminal ? "t?]0;OWNED?.c" : "t\x1b]0;OWNED\x07.c";
        EXPECT_EQ(r.out, line(1, 3, "C:\\WORK\\" + name) + total(1, 3)) << terminal;
        EXPECT_EQ(r.status, 0);
    }
}

// With OS2UTILS_HOSTPATHS=1 the path of each line is the host path, the pattern kept.
TEST_F(TlTree, HostPathsInResultLines) {
    std::vector<std::string> host = env();
    host.push_back("OS2UTILS_HOSTPATHS=1");
    RunResult r = tl({"*.c", "\\"}, work, host);
    EXPECT_EQ(r.out, line(2, 30, work + "/*.c") + line(2, 1005, drive + "/*") + total(4, 1035));
    r = tl({"/s"}, work, host);
    EXPECT_EQ(r.out, line(7, 1142, work + " /s"));
    r = tl({"nothere\\*.c"}, work, host);
    EXPECT_EQ(r.out, line(0, 0, work + "/nothere/*.c") + total(0, 0));
    EXPECT_EQ(r.err, "");
}

TEST_F(TlTree, HelpAndVersionOnStandardOutput) {
    // The screen of /? on standard output with status 0, and its title alone, while
    // "-" is a switch character; with "/" alone "--help" is an operand.
    for (const std::string sw : {"/-", "-"}) {
        RunResult screen = tl({sw.substr(0, 1) + "?"}, work, env("\\", sw));
        ASSERT_EQ(screen.status, 3);
        const std::string title = screen.err.substr(0, screen.err.find('\n', screen.err.find('\n') + 1) + 1);
        const struct {
            std::vector<std::string> args;
            std::string out;
        } cases[] = {
            {{"--help"}, screen.err},
            {{sw.substr(0, 1) + "s", "--HELP", "*.c"}, screen.err},
            {{"--version"}, title},
            {{"--vers"}, title},
            // No option name begins with h: the word alone asks for help.
            {{sw.substr(0, 1) + "h"}, screen.err},
            {{sw.substr(0, 1) + "H", "*.c"}, screen.err},
        };
        for (const auto& c : cases) {
            RunResult r = tl(c.args, work, env("\\", sw));
            EXPECT_EQ(r.out, c.out) << sw << " " << c.args[0];
            EXPECT_EQ(r.err, "") << sw << " " << c.args[0];
            EXPECT_EQ(r.status, 0) << sw << " " << c.args[0];
        }
    }
    RunResult r = tl({"--help"}, work, env("\\", "/"));
    EXPECT_EQ(r.out, line(0, 0, "C:\\WORK\\--help") + total(0, 0));
    EXPECT_EQ(r.status, 0);
    RunOptions options;
    options.env = env();
    options.cwd = work;
    options.outputFile = "/dev/full";
    r = run({binary("tl"), "--help"}, options);
    EXPECT_EQ(r.err, "tl: write error: No space left on device\n");
    EXPECT_EQ(r.status, 4);
}

// A listed file that becomes a directory before tl visits it: the visit reads
// the entry's status afresh and counts neither it nor the directory's size. tl
// stops itself right after listing C:\WORK (a pause point) while the test swaps
// the file for a directory holding a large file.
TEST_F(TlTree, ListedFileThatBecameADirectoryIsNotCounted) {
    std::vector<std::string> argv{binary("tl"), "C:\\WORK\\*.c"};
    RunOptions options;
    options.env = env();
    options.env.push_back("OS2UTILS_PAUSE=listed");
    options.cwd = work;
    int stops = 0;
    options.onStop = [&] {
        ++stops;
        ASSERT_EQ(::unlink((work + "/a.c").c_str()), 0);
        file(work + "/a.c/big", 50000);
    };
    RunResult r = run(argv, options);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(r.out, line(1, 20, "C:\\WORK\\*.c") + "\nTotal 1 files occupying 20 bytes\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace

TEST_F(TlTree, NamesWithAColonAreCounted) {
    // Host names often hold a colon (dpkg/info/libc6:amd64.list); "*" matches it.
    file(work + "/info/libc6:amd64.list", 30);
    file(work + "/info/libc6:amd64.md5sums", 4);
    file(work + "/info/plain.list", 2);
    file(work + "/info/:", 1);
    const Case cases[] = {
        {"every file", {"info"}, line(4, 37, "C:\\WORK\\info\\*") + total(4, 37)},
        {"a pattern across the colon", {"info\\*.list"}, line(2, 32, "C:\\WORK\\info\\*.list") + total(2, 32)},
        {"a pattern holding the colon",
         {"info\\*:amd64.*"},
         line(2, 34, "C:\\WORK\\info\\*:amd64.*") + total(2, 34)},
        {"the whole tree", {"/s"}, line(11, 1179, "C:\\WORK /s")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = tl(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(TlTree, WorkingDirectoryOnNoDrive) {
    // The working directory lies outside drive C (mapped away from "/"): relative
    // operands, and tl alone, name nothing and tl says so once; absolute ones
    // count as always. C's root (top.c) is never counted for '*.c'.
    file(outside + "/here.c", 3);
    const std::string message = "no current directory: the working directory lies on no drive\n";
    struct NoDriveCase {
        const char* what;
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {"tl alone", {}, line(0, 0, ""), message},
        {"relative operands",
         {"*.c", "C:*.c", "..\\*"},
         line(0, 0, "C:\\*.c") + line(0, 0, "C:\\*.c") + line(0, 0, "C:\\..\\*") + total(0, 0),
         "*.c: " + message},
        {"absolute operands",
         {"C:\\*.c", "\\WORK\\*.c"},
         line(1, 1000, "C:\\*.c") + line(2, 30, "C:\\WORK\\*.c") + total(3, 1030),
         ""},
        {"both",
         {"C:\\top.c", "top.c"},
         line(1, 1000, "C:\\top.c") + line(0, 0, "C:\\top.c") + total(1, 1000),
         "top.c: " + message},
    };
    for (const NoDriveCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = tl(c.args, outside, env());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);  // a count of nothing is incomplete
    }
}

TEST_F(TlTree, LinkNamedAsTheOperandIsCountedAsItself) {
    // l leads to sub: named as the operand it is one file of the link's own size;
    // with a separator after it, what it leads to is counted.
    ASSERT_EQ(::symlink("sub", (work + "/l").c_str()), 0);
    const Case cases[] = {
        {"the link", {"l"}, line(1, 3, "C:\\WORK\\l") + total(1, 3)},
        {"the link, whole tree", {"/s", "C:\\WORK\\L"}, line(1, 3, "C:\\WORK\\L /s") + total(1, 3)},
        {"what it leads to", {"l\\"}, line(1, 100, "C:\\WORK\\sub\\*") + total(1, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = tl(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}
