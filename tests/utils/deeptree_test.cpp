// Depth and descriptors: a chain of directories far deeper than the stack or
// the descriptors of a process allow, walked by ql, tl and dx.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostiletree.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// C:\deep\d\d...\d\x.txt (`levels` directories named d below C:\deep), built
// relative to descriptors so that neither depth nor path length is in the way.
void buildChain(const std::string& top, int levels) {
    ASSERT_TRUE(makeDirs(top));
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        CHECK_SYS(mkdirat(fd, "d", 0755), "mkdir");
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0) << strerror(errno);
        close(fd);
        fd = next;
    }
    int f = openat(fd, "x.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0);
    CHECK_SYS(write(f, "hello\n", 6), "write");
    close(f);
    close(fd);
}

// The full name of the file at the bottom of the chain.
std::string chainFile(int levels) {
    std::string name = "C:\\deep";
    for (int i = 0; i < levels; ++i) name += "\\d";
    return name + "\\x.txt";
}

class DeepTree : public ::testing::Test {
protected:
    // In memory where the host has a tmpfs (a disk file system takes minutes to
    // create and remove 100,000 directories), else in the temporary directory.
    std::string base = makeBase();
    std::string drive = base + "/C";
    std::string top = drive + "/deep";

    static std::string makeBase() {
        const char* tmpdir = getenv("TMPDIR");
        std::string where = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmpdir && *tmpdir ? tmpdir : "/tmp";
        std::string pattern = where + "/deeptree.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) return where + "/deeptree.failed";
        return name.data();
    }
    ~DeepTree() override {
        // Deeper than the test's own removal goes: rm walks any depth.
        RunOptions options;
        options.inherit = true;
        run({"/bin/rm", "-rf", base}, options);
    }
    RunResult tool(const std::string& name, const std::vector<std::string>& args, int maxFiles = 0,
                   const std::string& threads = "", const std::string& driveDir = "") {
        std::vector<std::string> argv{binary(name)};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = {"DRIVES=C=" + (driveDir.empty() ? drive : driveDir), "PATHSEP=\\", "SWITCHCHAR=/-",
                       "TZ=UTC", "LC_ALL=C"};
        if (!threads.empty()) options.env.push_back("OS2UTILS_THREADS=" + threads);
        options.cwd = driveDir.empty() ? drive : driveDir;
        options.maxFiles = maxFiles;
        options.timeoutSeconds = 600;
        return run(argv, options);
    }
};

// 100,000 levels: no walk recurses per level, and none needs the path to fit
// any buffer; dx removes the whole chain bottom-up.
TEST_F(DeepTree, HundredThousandLevels) {
#if defined(__SANITIZE_THREAD__)
    const int levels = 30000;  // each path copy costs far more under ThreadSanitizer
#else
    const int levels = 100000;
#endif
    buildChain(top, levels);
    RunResult t = tool("tl", {"/s", "C:\\deep"});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out, "         1          6 C:\\deep\\* /s\n\nTotal 1 files occupying 6 bytes\n");
    RunResult q = tool("ql", {"C:\\deep\\x.txt", "/quiet", "/grep:hello"});
    EXPECT_EQ(q.status, 0);
    EXPECT_TRUE(q.out == chainFile(levels) + "\n") << q.out.size() << " bytes: " << q.out.substr(0, 200);
    EXPECT_EQ(q.err, "");
    RunResult d = tool("dx", {"/s", "/r", "/q", "C:\\deep\\*"});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.err, "");
    EXPECT_NE(access(top.c_str(), F_OK), 0);
}

// More levels than descriptors: ql's text search still opens the file at the
// bottom (relative to its listing) and tl and dx still reach every level.
TEST_F(DeepTree, MoreLevelsThanDescriptors) {
    const int levels = 120;
    buildChain(top, levels);
    RunResult q = tool("ql", {"C:\\deep\\x.txt", "/quiet", "/grep:hello"}, 40);
    EXPECT_EQ(q.out, chainFile(levels) + "\n");
    EXPECT_EQ(q.err, "");
    RunResult t = tool("tl", {"/s", "C:\\deep"}, 20);
    EXPECT_EQ(t.out, "         1          6 C:\\deep\\* /s\n\nTotal 1 files occupying 6 bytes\n");
    RunResult d = tool("dx", {"/s", "/r", "/q", "C:\\deep\\*"}, 20);
    EXPECT_EQ(d.err, "");
    EXPECT_NE(access(top.c_str(), F_OK), 0);
}

// Deeper than the descriptor limit, with files on every level: one thread and
// eight give the same bytes, dx on two copies of the tree included.
TEST_F(DeepTree, OneThreadAndEightAgreeBelowTheDescriptorLimit) {
    const int levels = 150;
    std::string copies[2] = {base + "/one", base + "/eight"};
    for (const std::string& c : copies) {
        buildChain(c + "/deep", levels);
        std::string dir = c + "/deep";
        for (int i = 0; i < levels; i += 7) {
            writeFile(dir + "/f" + std::to_string(i) + ".bak", std::string(size_t(i), 'x'));
            writeFile(dir + "/g" + std::to_string(i) + ".txt", "hello\n");
            dir += "/d";
        }
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"ql", {"C:\\deep", "/quiet", "/print:{size} {date} {time} {fullname}\n"}},
        {"ql", {"C:\\deep\\*.txt", "/grep:hello"}},
        {"tl", {"/s", "C:\\deep"}},
        {"dx", {"/s", "/r", "C:\\deep\\*.bak"}},
    };
    for (const auto& [name, args] : runs) {
        SCOPED_TRACE(name + " " + args[0]);
        RunResult one = tool(name, args, 24, "1", copies[0]);
        RunResult eight = tool(name, args, 24, "8", copies[1]);
        EXPECT_EQ(one.status, eight.status);
        EXPECT_EQ(eight.out, one.out);
        EXPECT_EQ(eight.err, one.err);
        EXPECT_NE(one.out, "");
    }
}

}  // namespace