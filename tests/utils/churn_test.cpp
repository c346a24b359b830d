// Concurrent change: ql, tl and dx walk a tree while a thread of this test
// creates and deletes entries in it as fast as it can. None of them may crash
// or hang, report an entry twice or miss one that stayed put, and dx may
// delete nothing its operand does not match.
//
// The tree (drive C is a folder of a temporary directory): C:\work\dNN, each
// with stable files sNNN.bak and sNNN.txt and a sub-directory "inner" with more
// of them. The churner, in every directory, creates and deletes
//   cNNNNN.keep        files holding the search text;
//   kNNNNN.keep\       directories with x.keep and y.keep inside;
//   swap.keep          a text file that keeps turning into a FIFO and back (a
//                      search that opened it as the FIFO it has become would
//                      wait for a writer for ever);
//   flip.bak           a file that keeps turning into a directory (with
//                      x.keep inside) and back.
// Nothing of the churner's matches *.bak but the file form of flip.bak, so
// every .keep entry it deletes must still be there: a missing one was deleted
// by someone else.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport.h"

using namespace testsupport;

namespace {

constexpr int dirCount = 12;
constexpr int stableFiles = 40;  // per directory, of each kind; half as many in "inner"
const std::string needle = "needle\n";

std::string dirName(int d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "d%02d", d);
    return buf;
}

// The stable files of the tree, as host paths below the work folder.
std::vector<std::string> stablePaths(const char* extension) {
    std::vector<std::string> out;
    for (int d = 0; d < dirCount; ++d) {
        for (int i = 0; i < stableFiles; ++i) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s/s%03d%s", dirName(d).c_str(), i, extension);
            out.push_back(buf);
            if (i < stableFiles / 2) {
                std::snprintf(buf, sizeof buf, "%s/inner/s%03d%s", dirName(d).c_str(), i, extension);
                out.push_back(buf);
            }
        }
    }
    return out;
}

// The OS/2 form of a path below C:\work.
std::string os2(const std::string& rel) {
    std::string s = "C:\\work\\" + rel;
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Every name the tree can hold, stable or churned, as a full name.
const std::regex treeEntry(
    R"(C:\\work(\\d\d\d(\\inner)?(\\(s\d{3}\.(bak|txt)|c\d{5}\.keep|k\d{5}\.keep(\\[xy]\.keep)?)"
    R"(|swap\.keep|flip\.bak(\\x\.keep)?))?)?)");

bool endsWithFolded(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != tail[i]) return false;
    }
    return true;
}

// Creates and deletes entries in the tree until told to stop, and notes every
// entry of its own that was gone when it came to delete it.
class Churner {
public:
    explicit Churner(std::string workDir) : work(std::move(workDir)), thread([this] { loop(); }) {}
    ~Churner() { stop(); }
    void stop() {
        done = true;
        if (thread.joinable()) thread.join();
    }
    std::vector<std::string> failures() {
        std::lock_guard<std::mutex> guard(lock);
        return lost;
    }
    long operations() const { return ops.load(); }

private:
    void fail(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        if (lost.size() < 20) lost.push_back(what + ": " + std::strerror(errno));
    }
    void mustRemove(const std::string& path, bool dir) {
        if ((dir ? rmdir(path.c_str()) : unlink(path.c_str())) != 0) fail("lost " + path);
    }
    static bool writeNeedle(const std::string& path) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool ok = write(fd, needle.data(), needle.size()) == ssize_t(needle.size());
        close(fd);
        return ok;
    }

    void loop() {
        std::mt19937 rng(4711);
        std::vector<std::string> files, dirs;  // live .keep files and directories
        std::map<std::string, int> swapState;  // dir -> 0 none, 1 text file, 2 FIFO
        std::map<std::string, int> flipState;  // dir -> 0 none, 1 file, 2 directory
        long serial = 0;
        while (!done) {
            std::string d = work + "/" + dirName(int(rng() % dirCount)) + (rng() % 3 == 0 ? "/inner" : "");
            char name[32];
            switch (rng() % 6) {
            case 0:
                std::snprintf(name, sizeof name, "/c%05ld.keep", serial++);
                if (writeNeedle(d + name)) files.push_back(d + name);
                break;
            case 1:
                std::snprintf(name, sizeof name, "/k%05ld.keep", serial++);
                if (mkdir((d + name).c_str(), 0755) == 0) {
                    writeNeedle(d + name + "/x.keep");
                    writeNeedle(d + name + "/y.keep");
                    dirs.push_back(d + name);
                }
                break;
            case 2:
                if (!files.empty()) {
                    size_t i = rng() % files.size();
                    mustRemove(files[i], false);
                    files.erase(files.begin() + long(i));
                }
                break;
            case 3:
                if (!dirs.empty()) {
                    size_t i = rng() % dirs.size();
                    mustRemove(dirs[i] + "/x.keep", false);
                    mustRemove(dirs[i] + "/y.keep", false);
                    mustRemove(dirs[i], true);
                    dirs.erase(dirs.begin() + long(i));
                }
                break;
            case 4: {
                std::string path = d + "/swap.keep";
                int& state = swapState[d];
                if (state != 0) mustRemove(path, false);
                if (state == 1 && mkfifo(path.c_str(), 0644) == 0)
                    state = 2;
                else if (writeNeedle(path))
                    state = 1;
                else
                    state = 0;
                break;
            }
            case 5: {
                std::string path = d + "/flip.bak";
                int& state = flipState[d];
                // The file form matches *.bak: dx may delete it.
                if (state == 1 && unlink(path.c_str()) != 0 && errno != ENOENT) fail("unlink " + path);
                if (state == 2) {
                    mustRemove(path + "/x.keep", false);
                    mustRemove(path, true);
                }
                if (state == 1 && mkdir(path.c_str(), 0755) == 0) {
                    writeNeedle(path + "/x.keep");
                    state = 2;
                } else if (writeNeedle(path)) {
                    state = 1;
                } else {
                    state = 0;
                }
                break;
            }
            }
            // Keep the number of live entries bounded.
            while (files.size() > 150) {
                mustRemove(files.front(), false);
                files.erase(files.begin());
            }
            while (dirs.size() > 40) {
                mustRemove(dirs.front() + "/x.keep", false);
                mustRemove(dirs.front() + "/y.keep", false);
                mustRemove(dirs.front(), true);
                dirs.erase(dirs.begin());
            }
            ops.fetch_add(1);
        }
        // Clean up, with the same check.
        for (const std::string& f : files) mustRemove(f, false);
        for (const std::string& dir : dirs) {
            mustRemove(dir + "/x.keep", false);
            mustRemove(dir + "/y.keep", false);
            mustRemove(dir, true);
        }
        for (auto& [dir, state] : swapState)
            if (state) mustRemove(dir + "/swap.keep", false);
        for (auto& [dir, state] : flipState) {
            if (state == 2) {
                mustRemove(dir + "/flip.bak/x.keep", false);
                mustRemove(dir + "/flip.bak", true);
            } else if (state == 1) {
                unlink((dir + "/flip.bak").c_str());
            }
        }
    }

    std::string work;
    std::atomic<bool> done{false};
    std::atomic<long> ops{0};
    std::mutex lock;
    std::vector<std::string> lost;
    std::thread thread;
};

class Churn : public ::testing::Test {
protected:
    TempDir tmp;
    std::string drive = tmp / "C";
    std::string work = drive + "/work";

    void SetUp() override {
        for (const char* ext : {".bak", ".txt"})
            for (const std::string& rel : stablePaths(ext))
                ASSERT_TRUE(writeFile(work + "/" + rel, needle)) << rel;
    }

    RunResult tool(const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> argv{binary(name)};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        // The walks read ahead on eight threads while the tree changes under them.
        options.env = toolEnv(drive);
        options.env.push_back("OS2UTILS_THREADS=8");
        options.cwd = drive;
        options.timeoutSeconds = 120;
        return run(argv, options);
    }

    // Every line once; every stable path among them; each line an entry of the
    // tree, stable or one the churner makes.
    static void expectListing(const std::string& out, const std::vector<std::string>& stable,
                              const std::string& what) {
        std::set<std::string> seen;
        for (const std::string& line : lines(out)) {
            EXPECT_TRUE(seen.insert(line).second) << what << " reported twice: " << line;
            EXPECT_TRUE(std::regex_match(line, treeEntry)) << what << " reported " << line;
        }
        for (const std::string& rel : stable) EXPECT_TRUE(seen.count(os2(rel))) << what << " missed " << rel;
    }
};

const int rounds = 20;

TEST_F(Churn, FinderListsEachEntryOnce) {
    std::vector<std::string> stable = stablePaths(".bak");
    for (const std::string& rel : stablePaths(".txt")) stable.push_back(rel);
    Churner churner(work);
    for (int round = 0; round < rounds; ++round) {
        RunResult all = tool("ql", {"C:\\work", "/quiet"});
        EXPECT_EQ(all.status, 0) << all.err;
        expectListing(all.out, stable, "ql");
        // The search opens files that may have become FIFOs or gone: it must
        // neither wait for a writer nor stumble.
        RunResult grep = tool("ql", {"C:\\work", "/grep:needle", "/quiet"});
        EXPECT_EQ(grep.status, 0) << grep.err;
        expectListing(grep.out, stable, "ql /grep");
    }
    churner.stop();
    EXPECT_GT(churner.operations(), 100);
    for (const std::string& f : churner.failures()) ADD_FAILURE() << f;
}

TEST_F(Churn, SizerCountsEveryStableFile) {
    const long long stable = 2 * long(stablePaths(".bak").size());
    Churner churner(work);
    for (int round = 0; round < rounds; ++round) {
        RunResult r = tool("tl", {"/s", "C:\\work"});
        // A directory that went (or became a file) between its listing and its
        // turn is named, and the count is then incomplete.
        EXPECT_EQ(r.status, r.err.empty() ? 0 : 1) << r.err;
        long long files = -1, bytes = -1;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%lld %lld", &files, &bytes), 2) << r.out;
        // The stable files are always there; every file of the tree, stable or
        // churned, holds the search text or (being written, or a FIFO) less.
        EXPECT_GE(files, stable);
        EXPECT_GE(bytes, stable * long(needle.size()));
        EXPECT_LE(bytes, files * long(needle.size()));
    }
    churner.stop();
    for (const std::string& f : churner.failures()) ADD_FAILURE() << f;
}

TEST_F(Churn, RemoverDeletesOnlyWhatItsOperandMatches) {
    const std::vector<std::string> stable = stablePaths(".bak");
    Churner churner(work);
    for (int round = 0; round < rounds; ++round) {
        RunResult r = tool("dx", {"/s", "C:\\work\\*.bak"});
        // Whatever went or changed meanwhile is named, and then dx fails.
        EXPECT_EQ(r.status, r.err.empty() ? 0 : 1) << r.err;
        std::set<std::string> deleted;
        for (const std::string& line : lines(r.out)) {
            EXPECT_TRUE(deleted.insert(line).second) << "deleted twice: " << line;
            EXPECT_TRUE(endsWithFolded(line, ".bak")) << "deleted " << line;
            EXPECT_EQ(line.find(".keep"), std::string::npos) << "deleted " << line;
        }
        for (const std::string& rel : stable) {
            EXPECT_TRUE(deleted.count(os2(rel))) << "kept " << rel;
            EXPECT_NE(access((work + "/" + rel).c_str(), F_OK), 0) << rel;
        }
        for (const std::string& rel : stablePaths(".txt"))
            EXPECT_EQ(access((work + "/" + rel).c_str(), F_OK), 0) << "lost " << rel;
        // The same .bak files again for the next round.
        for (const std::string& rel : stable) ASSERT_TRUE(writeFile(work + "/" + rel, needle));
    }
    churner.stop();
    EXPECT_GT(churner.operations(), 100);
    for (const std::string& f : churner.failures()) ADD_FAILURE() << f;
}

}  // namespace
