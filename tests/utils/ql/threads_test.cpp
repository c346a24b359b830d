// ql's text search on a pool of threads: every line, message and status the
// single-threaded run gives.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "ql.h"
#include "testsupport.h"

using namespace testsupport;
using namespace qltest;

namespace {

// ---------------------------------------------------------------------------
// The text search on a pool of threads (OS2UTILS_THREADS): the files ahead of
// the walk are tested early, but every line, message and status is the one the
// single-threaded run gives.

class QlThreads : public Ql {
protected:
    std::vector<std::string> prefix;  // runs ql as nobody when root
    bool asNobody = false;

    void SetUp() override {
        Ql::SetUp();
        std::string t = c + "/t";
        std::string filler;
        while (filler.size() < 600) filler += "filler line\n";
        std::string hard;
        unsigned seed = 7;
        for (int i = 0; i < 510; ++i) {
            seed = seed * 1103515245u + 12345u;
            hard += char('a' + (seed >> 16) % 3);
        }
        // Many files per directory, so that tests ahead overlap, of every kind,
        // with sub-directories (one named like a candidate) among them.
        for (int i = 0; i < 300; ++i) {
            std::string n = std::to_string(i);
            std::string f = t + "/f" + n + ".txt";
            switch (i % 10) {
            case 0: writeFile(f, "a needle here\n"); break;
            case 1: writeFile(f, filler + "needle in a later piece\n"); break;
            case 2: writeFile(f, std::string(511, 'a') + "NEEDLE across\n"); break;
            case 3: writeFile(f, std::string("bin\0needle\n", 11)); break;
            case 4: writeFile(f, std::string(300 * 1024, 'n') + "\nneedle past the first block\n"); break;
            case 5: writeFile(f, "easy\n" + hard + "x\n" + (i % 20 == 5 ? "abax\n" : "")); break;
            case 6: writeFile(f, ""); break;
            case 7: writeFile(f, "no match at all\n"); break;
            case 8:
                writeFile(f, "needle\n");
                chmod(f.c_str(), 0);
                break;
            case 9: writeFile(t + "/d" + n + "/inner.txt", "needle below\n"); break;
            }
        }
        makeDirs(t + "/dir.txt");
        writeFile(t + "/dir.txt/needle.txt", "needle\n");
        mkfifo((t + "/fifo.txt").c_str(), 0644);
        EXPECT_EQ(symlink("f0.txt", (t + "/link.txt").c_str()), 0);
        EXPECT_EQ(symlink("fifo.txt", (t + "/linkfifo.txt").c_str()), 0);
        EXPECT_EQ(symlink("/dev/zero", (t + "/zero.txt").c_str()), 0);
        for (int i = 0; i < 40; ++i)
            writeFile(t + "/deep/d" + std::to_string(i % 4) + "/g" + std::to_string(i) + ".txt",
                      i % 3 ? "needle\n" : "nothing\n");
        if (geteuid() == 0) {
            prefix = nobodyPrefix();
            if (prefix.empty()) return;
            // Let nobody reach the tree.
            for (std::string d = c; d.size() > 1; d = std::filesystem::path(d).parent_path().string()) {
                struct stat st;
                if (stat(d.c_str(), &st) == 0 && (st.st_mode & 0005) != 0005)
                    chmod(d.c_str(), (st.st_mode & 07777) | 0755);
                if (d == "/tmp") break;
            }
        }
        asNobody = geteuid() != 0 || !prefix.empty();
    }

    RunResult qlWith(const std::string& threads, const std::vector<std::string>& args, RunOptions o = {}) {
        std::vector<std::string> argv = prefix;
        argv.push_back(binary("ql"));
        argv.insert(argv.end(), args.begin(), args.end());
        o.env = environment({"OS2UTILS_THREADS=" + threads});
        o.cwd = c;
        o.timeoutSeconds = 60;
        return run(argv, o);
    }
};

TEST_F(QlThreads, OneThreadAndEightSearchTheSameText) {
    const std::string costly = "/grep:\\(.*\\)\\(.*\\)\\1\\2x";
    const std::vector<std::vector<std::string>> runs = {
        {"C:\\t\\*.txt", "/grep:needle"},
        {"C:\\t\\*.txt", "/igrep:NEEDLE"},
        {"C:\\t\\*.txt", "/grep:!needle"},
        {"C:\\t\\*.txt", "/igrep:!needle", "/quiet"},
        {"C:\\t\\*.txt", costly},
        {"C:\\t\\*.txt", "/grep:n*e*e*d*l*e", "/print:{fullname} {size}\\n"},
        {"C:\\t\\*", "/grep:needle", "/size:+100", "/filesonly"},
        {"C:\\t\\*.txt", "/grep:needle", "/tree:2"},
        {"C:\\t\\f1*.txt", "/grep:needle", "/all"},
        {"C:\\t\\*.txt", "/grep:needle", "/execute:echo {name}"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args[2] : ""));
        RunResult one = qlWith("1", args);
        RunResult eight = qlWith("8", args);
        EXPECT_EQ(one.status, eight.status);
        EXPECT_EQ(one.out, eight.out);
        EXPECT_EQ(one.err, eight.err);
        EXPECT_NE(one.out, "");
    }
    // The runs saw what they were meant to: binary files, unreadable files, the
    // expression too complex for a line, matches past the first piece and block.
    RunResult r = qlWith("8", runs[0]);
    EXPECT_NE(std::string::npos, r.err.find("C:\\t\\f3.txt: binary file ignored\n"));
    if (asNobody) {
        EXPECT_NE(std::string::npos, r.err.find("open(\"C:\\t\\f8.txt\"): Permission denied\n"));
    }
    for (const char* name :
         {"C:\\t\\f1.txt\n", "C:\\t\\f4.txt\n", "C:\\t\\d9\\inner.txt\n", "C:\\t\\dir.txt\\needle.txt\n"})
        EXPECT_NE(std::string::npos, r.out.find(name)) << name;
    EXPECT_EQ(std::string::npos, r.out.find("link")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("fifo")) << r.out;
    r = qlWith("8", runs[4]);
    EXPECT_NE(std::string::npos, r.err.find(".txt: expression too complex for a line"));
    EXPECT_NE(std::string::npos, r.out.find("C:\\t\\f5.txt\n"));
}

// Sibling directories of the same shape whose files hold other texts, some
// read ahead and searched by their reader, some listed by the walk into the
// listing a read-ahead one used before: each file's answer is its own.
TEST_F(QlThreads, EachDirectoryKeepsTheAnswersOfItsOwnFiles) {
    for (int d = 0; d < 30; ++d)
        for (int sub = 0; sub < 3; ++sub)
            for (int f = 0; f < 8; ++f) {
                char name[64];
                std::snprintf(name, sizeof name, "/v/d%02d/s%d/f%d.txt", d, sub, f);
                int k = (d * 7 + sub * 3 + f * 5) % 4;
                writeFile(c + name, k == 0 ? "needle\n" : k == 1 ? std::string("bin\0needle\n", 11) : "hay\n");
            }
    for (const auto& args : std::vector<std::vector<std::string>>{{"C:\\v\\*.txt", "/grep:needle"},
                                                                  {"C:\\v\\*.txt", "/grep:!needle"}}) {
        // Few descriptors leave more of the directories to the walk.
        for (int maxFiles : {0, 14, 20}) {
            SCOPED_TRACE(args[1] + " at a limit of " + std::to_string(maxFiles));
            RunOptions o;
            o.maxFiles = maxFiles;
            RunResult one = qlWith("1", args, o);
            EXPECT_NE(one.out, "");
            for (const char* threads : {"2", "3", "8"}) {
                RunResult r = qlWith(threads, args, o);
                EXPECT_EQ(r.status, one.status) << "OS2UTILS_THREADS=" << threads;
                EXPECT_EQ(r.out, one.out) << "OS2UTILS_THREADS=" << threads;
                EXPECT_EQ(r.err, one.err) << "OS2UTILS_THREADS=" << threads;
            }
        }
    }
}

// A directory swapped for a link to another after it was listed: its files are
// searched in the directory that was listed, never through the link, whoever
// opens them.
TEST_F(QlThreads, FilesAreSearchedInTheDirectoryListed) {
    for (const char* threads : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("OS2UTILS_THREADS=") + threads);
        std::string s = c + "/swap" + threads, outside = c + "/outside" + threads;
        for (int i = 0; i < 20; ++i) {
            std::string n = "/f" + std::to_string(i) + ".txt";
            writeFile(s + "/a" + n, "plain\n");
            writeFile(outside + n, "needle\n");
        }
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(),
                    {binary("ql"), std::string("C:\\swap") + threads + "\\*.txt", "/grep:needle", "/quiet"});
        RunOptions o;
        // Stopped right after C:\swapN\a is listed, before a file of it is searched.
        o.env = environment({std::string("OS2UTILS_THREADS=") + threads, "OS2UTILS_PAUSE=listed:2"});
        int stops = 0;
        o.onStop = [&] {
            ++stops;
            std::filesystem::rename(s + "/a", s + "/a.moved");
            EXPECT_EQ(symlink(outside.c_str(), (s + "/a").c_str()), 0);
        };
        RunResult r = run(argv, o);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

// On one terminal, as in a shell, the progress lines of standard error and
// the matches of standard output come in the same order at every thread
// count: each match after the erase of the progress line before it.
TEST_F(QlThreads, MatchesFollowTheProgressEraseOnOneTerminal) {
    RunOptions o;
    o.outputOnTerminal = true;
    o.errorOnOutput = true;
    std::vector<std::string> args = {"C:\\t\\*.txt", "/grep:needle"};
    RunResult one = qlWith("1", args, o);
    EXPECT_NE(one.out.find(erase + "C:\\t\\f0.txt\n"), std::string::npos) << one.out;
    for (const char* threads : {"2", "8"}) {
        RunResult r = qlWith(threads, args, o);
        EXPECT_EQ(r.status, one.status);
        EXPECT_EQ(r.out, one.out) << "OS2UTILS_THREADS=" << threads;
    }
}

// The matcher gives up on a line of one file only: the message names that file
// at every thread count, however the files' tests overlap.
TEST_F(QlThreads, TooComplexNamesTheFileThatWasTooComplex) {
    std::string hard;
    unsigned seed = 7;
    for (int i = 0; i < 510; ++i) {
        seed = seed * 1103515245u + 12345u;
        hard += char('a' + (seed >> 16) % 3);
    }
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/cx/p%03d.txt", i);
        writeFile(c + name, i == 50 ? "easy\n" + hard + "x\n" : "easy\n");
    }
    std::vector<std::string> args = {"C:\\cx\\*.txt", "/grep:\\(.*\\)\\(.*\\)\\1\\2x"};
    RunResult one = qlWith("1", args);
    EXPECT_NE(one.err.find("C:\\cx\\p050.txt: expression too complex"), std::string::npos) << one.err;
    for (const char* threads : {"2", "8"}) {
        RunResult r = qlWith(threads, args);
        EXPECT_EQ(r.err, one.err) << "OS2UTILS_THREADS=" << threads;
    }
}

// A word over a, b and c without a square (no piece of it twice in a row):
// the differences of the Thue-Morse sequence.
std::string squareFree(size_t length) {
    std::string word;
    int ones = -1;  // since the last 0 of the sequence (-1: none yet)
    for (unsigned i = 0; word.size() < length; ++i) {
        if (__builtin_popcount(i) % 2 == 0) {
            if (ones >= 0) word += char('a' + ones);
            ones = 0;
        } else if (ones >= 0) {
            ++ones;
        }
    }
    return word;
}

// The same while the other workers are busy with files of their own when the
// matcher gives up on one, and after it: `\(..*\)\(..*\)\1\2x` matches no line
// without a square before its x, gives up on a line of 510 such bytes and takes
// about a millisecond on one of 150. Whether the matcher gave up belongs to each
// file's test: kept for the run, a file tested meanwhile takes it over, and the
// message names the wrong file (or none).
TEST_F(QlThreads, TooComplexNamesTheFileWhileOthersAreTested) {
    std::string word = squareFree(510);
    std::string busy = word.substr(0, 150) + "x\n";
    for (int i = 0; i < 120; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/cy/p%03d.txt", i);
        std::string text = busy;
        // Gives up on its second line, then tests two more.
        if (i == 10) text = "easy\n" + word + "x\n" + busy + busy;
        // A square before the x: a match.
        if (i % 20 == 7) text = busy + "abcabcx\n";
        writeFile(c + name, text);
    }
    const std::string said =
        "C:\\cy\\p010.txt: expression too complex for a line, taken as no match (not reported again)\n";
    std::vector<std::string> args = {"C:\\cy\\*.txt", "/grep:\\(..*\\)\\(..*\\)\\1\\2x", "/print:{filename} "};
    RunResult one = qlWith("1", args);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, "p007 p027 p047 p067 p087 p107 ");
    // Said once, of that file.
    EXPECT_NE(one.err.find(said), std::string::npos) << one.err;
    EXPECT_EQ(one.err.find("too complex"), one.err.find(said) + said.find("too complex")) << one.err;
    EXPECT_EQ(one.err.rfind("too complex"), one.err.find("too complex")) << one.err;
    for (const char* threads : {"2", "8", "8", "8"}) {
        SCOPED_TRACE(std::string("OS2UTILS_THREADS=") + threads);
        RunResult r = qlWith(threads, args);
        EXPECT_EQ(r.status, one.status);
        EXPECT_EQ(r.out, one.out);
        EXPECT_EQ(r.err, one.err);
    }
}

// A command run for an entry may change the tree the walk has not reached yet:
// what it makes there is found, at every thread count.
TEST_F(QlThreads, ExecuteSeesWhatACommandMadeAhead) {
    makeDirs(c + "/made/b/c");
    for (int i = 0; i < 30; ++i) makeDirs(c + "/made/b/c" + std::to_string(i) + "/d");
    std::string made = c + "/made/b/c/new.txt";
    std::vector<std::string> args = {"C:\\made\\*", "/quiet",
                                     "/execute:test {filename} != a || : >" + made + "; echo {filename}"};
    makeDirs(c + "/made/a");
    std::string want;
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string("OS2UTILS_THREADS=") + threads);
        std::filesystem::remove(made);
        RunResult r = ql(args, {std::string("OS2UTILS_THREADS=") + threads});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("\nnew\n"), std::string::npos) << r.out;
        if (want.empty()) want = r.out;
        EXPECT_EQ(r.out, want);
    }
}

// Few descriptors, several operands, output that cannot be written: still the
// bytes and the status of one thread.
TEST_F(QlThreads, OneThreadAndEightAgreeAtTheEdges) {
    struct Case {
        std::vector<std::string> args;
        int maxFiles;
        std::string outputFile;
    };
    const std::vector<Case> cases = {
        {{"C:\\t\\*.txt", "/grep:needle"}, 40, ""},
        {{"C:\\t\\*.txt", "/igrep:!needle"}, 48, ""},
        {{"C:\\t\\d1*", "C:\\t\\f2*.txt", "C:\\t\\deep", "/grep:needle"}, 0, ""},
        {{"C:\\t\\*.txt", "/grep:needle", "/quiet"}, 0, "/dev/full"},
        {{"C:\\t\\*.txt", "/grep:!needle", "/print:{fullname}"}, 0, "/dev/full"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0] + " " + k.args[1] + " " + std::to_string(k.maxFiles) + " " + k.outputFile);
        RunOptions o;
        o.maxFiles = k.maxFiles;
        o.outputFile = k.outputFile;
        RunResult one = qlWith("1", k.args, o);
        RunResult eight = qlWith("8", k.args, o);
        EXPECT_EQ(one.status, eight.status);
        EXPECT_EQ(one.out, eight.out);
        EXPECT_EQ(one.err, eight.err);
        if (k.outputFile.empty()) {
            EXPECT_NE(one.out, "");
        } else {
            EXPECT_EQ(4, eight.status);
        }
    }
}

}  // namespace
