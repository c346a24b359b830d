// ql's text search: patterns, negation and case, messages, lines in pieces,
// pipes and links never opened, unreadable files, patterns that a plain
// backtracker would take years over.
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
// Text search

class QlGrep : public Ql {
protected:
    void SetUp() override {
        Ql::SetUp();
        g = c + "/g";
        writeFile(g + "/t1.txt", "hello\nabc here\n");
        writeFile(g + "/t2.txt", "ABC upper\n");
        writeFile(g + "/t3.txt", "nothing\r\n");
        writeFile(g + "/t4.txt", "x\nlast abc");
        writeFile(g + "/empty.txt", "");
        writeFile(g + "/bin.dat", std::string("ab\0cabc\n", 8));
        std::string filler;
        while (filler.size() < 600) filler += "filler line\n";
        writeFile(g + "/late1.txt", filler + std::string("z\0abc\n", 6));
        writeFile(g + "/late2.txt", filler + std::string("z\0\nabc\n", 7));
        makeDirs(g + "/abc.dir");
    }
    std::string g;
    std::string found(const std::vector<std::string>& options, const std::vector<std::string>& env = {}) {
        std::vector<std::string> args = {"C:\\g\\*"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("/print:{filename}{ext} ");
        args.push_back("/quiet");
        RunResult r = ql(args, env);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        return r.out;
    }
};

TEST_F(QlGrep, PatternsNegationAndCase) {
    struct Case {
        std::string option;
        std::string out;
    } cases[] = {
        {"/grep:abc", "late2.txt t1.txt t4.txt "},
        {"/igrep:abc", "late2.txt t1.txt t2.txt t4.txt "},
        {"/igrep:aBc", "late2.txt t1.txt t2.txt t4.txt "},
        {"/grep:ABC", "t2.txt "},
        {"/grep:!abc", "empty.txt late1.txt t2.txt t3.txt "},
        {"/igrep:!abc", "empty.txt late1.txt t3.txt "},
        {"/grep:abc$", "t4.txt "},
        {"/grep:^abc", "late2.txt t1.txt "},
        {"/grep:~abc", "late2.txt t1.txt "},
        {"/grep:g\r$", ""},
        {"/grep:g\r", "t3.txt "},
        {"/grep:e\\{2\\}", ""},
        {"/grep:l\\{2\\}", "late1.txt late2.txt t1.txt "},
        {"/grep:a.c", "late2.txt t1.txt t4.txt "},
        {"/grep:[a]bc", "late2.txt t1.txt t4.txt "},
        {"/grep:\\(ab\\)c", "late2.txt t1.txt t4.txt "},
        // An expression that does not compile is refused: FailuresEndBeforeAnySearch.
        // An empty file has no line: even an expression that matches the empty text
        // finds nothing in it.
        {"/grep:x*", "late1.txt late2.txt t1.txt t2.txt t3.txt t4.txt "},
        {"/grep:!x*", "empty.txt "},
    };
    for (const Case& k : cases) EXPECT_EQ(k.out, found({k.option})) << k.option;
    // The later search replaces the earlier one, negation included.
    EXPECT_EQ("late2.txt t1.txt t4.txt ", found({"/grep:!abc", "/grep:abc"}));
    EXPECT_EQ("t2.txt ", found({"/grep:abc", "/grep:ABC"}));
}

TEST_F(QlGrep, DirectoriesNeverMatchATextSearch) {
    EXPECT_EQ("", found({"/grep:!zzz", "/dirsonly"}));
    EXPECT_EQ("", found({"/grep:abc", "/dirsonly"}));
}

TEST_F(QlGrep, LiteralExclamationMark) {
    writeFile(g + "/bang.txt", "wow !bang\n");
    EXPECT_EQ("bang.txt ", found({"/grep:\\!bang"}));
    EXPECT_EQ("bang.txt ", found({"/grep:!!bang", "/grep:!bang", "/grep:\\!b"}));
}

TEST_F(QlGrep, MessagesForBinaryFiles) {
    RunResult r = ql({"C:\\g\\*", "/grep:abc", "/print:{filename}{ext}\\n"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("late2.txt\nt1.txt\nt4.txt\n", r.out);
    EXPECT_EQ(progress("C:\\g") + progress("C:\\g\\abc.dir") + "C:\\g\\bin.dat: binary file ignored\n" + erase +
                  erase + erase + erase,
              r.err);
    // Negated: the binary file is still reported and still no match.
    r = ql({"C:\\g\\b*", "/grep:!abc"});
    EXPECT_EQ("", r.out);
    EXPECT_EQ(progress("C:\\g") + progress("C:\\g\\abc.dir") + "C:\\g\\bin.dat: binary file ignored\n" + erase,
              r.err);
}

// A line on which the expression needs more work than the matcher allows is taken
// as not matching, and ql says so once per run on standard error (not with /quiet).
// The messages name the file in the form the results take.
TEST_F(QlGrep, MessagesNameHostPaths) {
    for (const char* threads : {"OS2UTILS_THREADS=1", "OS2UTILS_THREADS=4"}) {
        RunResult r = ql({"C:\\g\\bin.dat", "/grep:abc"}, {"OS2UTILS_HOSTPATHS=1", threads});
        EXPECT_EQ("", r.out);
        EXPECT_EQ(progress(g) + progress(g + "/abc.dir") + g + "/bin.dat: binary file ignored\n" + erase, r.err)
            << threads;
    }
}

TEST_F(QlGrep, ExpressionTooComplexForALineIsSaidOnce) {
    std::string line;
    unsigned seed = 7;
    for (int i = 0; i < 510; ++i) {
        seed = seed * 1103515245u + 12345u;
        line += char('a' + (seed >> 16) % 3);
    }
    writeFile(g + "/hard1.txt", "easy\n" + line + "x\n");
    writeFile(g + "/hard2.txt", line + "x\n");
    writeFile(g + "/match.txt", "abax\n" + line + "x\n");
    const std::string costly = "/grep:\\(.*\\)\\(.*\\)\\1\\2x";
    RunResult r = ql({"C:\\g\\*.txt", costly, "/print:{filename}{ext}\\n"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("match.txt\nt4.txt\n", r.out);
    const std::string said =
        "C:\\g\\hard1.txt: expression too complex for a line, taken as no match (not reported again)\n";
    EXPECT_EQ(progress("C:\\g") + progress("C:\\g\\abc.dir") + said + erase + erase + erase, r.err);
    r = ql({"C:\\g\\hard*.txt", costly, "/print:{filename}{ext}\\n", "/quiet"});
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    // Negated, such a file is selected, as for any file without a matching line.
    EXPECT_NE(std::string::npos, found({"/grep:!\\(.*\\)\\(.*\\)\\1\\2x"}).find(" hard1.txt hard2.txt "));
}

TEST_F(QlGrep, FilesOfOnlyZeroBytesAndHugeLines) {
    writeFile(g + "/nul.bin", std::string(100000, '\0'));
    // A zero byte just inside and just outside the first 512 bytes.
    writeFile(g + "/edge511.txt", std::string(511, 'a') + std::string(1, '\0') + "abc\n");
    writeFile(g + "/edge512.txt", std::string(512, 'a') + std::string(1, '\0') + "\nabc\n");
    std::string huge(3 * 1024 * 1024, 'm');
    writeFile(g + "/huge.txt", huge + "abc");
    RunResult r = ql({"C:\\g\\*", "/grep:abc", "/print:{filename}{ext} "});
    EXPECT_EQ("edge512.txt huge.txt late2.txt t1.txt t4.txt ", r.out);
    EXPECT_NE(std::string::npos, r.err.find("C:\\g\\nul.bin: binary file ignored\n"));
    EXPECT_NE(std::string::npos, r.err.find("C:\\g\\edge511.txt: binary file ignored\n"));
    EXPECT_EQ(std::string::npos, r.err.find("edge512"));
}

// Pieces of at most 511 bytes, as fgets with a 512-byte buffer reads them: a match
// across a piece boundary is not found. Every kind of expression (with a required
// literal, with one only after a set, without any, case-folded) answers the same.
TEST_F(Ql, ExpressionCornersOfTheManualPage) {
    // The stars, counts and sets whose reading ql.1 spells out, each on a line
    // it must find and on one it must not.
    struct Case {
        const char* expression;
        const char* found;
        const char* missed;
    } cases[] = {
        {"**", "x**y", "a*b"},                               // at the start, both stars are text
        {"\\{*", "a{*b", "a{b"},                             // a leading \{ is a "{", the star after it text
        {"\\{2\\}", "a{2}b", "a2b"},                         // and so is the \} after it
        {"xa\\{2\\}*", "xaa", "xa"},                         // a star after a count is ignored
        {"xa**", "x", "y"},                                  // a second star adds nothing
        {"[z-a]", "z", "m"},                                 // a reversed range is its two ends
        {"[z-a]", "a", "-"},         {"[a-c-e]", "d", "f"},  // a range goes on
        {"[a-c-e]", "e", "-"},
    };
    for (const Case& k : cases) {
        std::string e = c + "/e";
        std::filesystem::remove_all(e);
        writeFile(e + "/found.txt", std::string(k.found) + "\n");
        writeFile(e + "/missed.txt", std::string(k.missed) + "\n");
        RunResult r = ql({"C:\\e\\*", std::string("/grep:") + k.expression, "/print:{filename} ", "/quiet"});
        EXPECT_EQ(0, r.status) << k.expression;
        EXPECT_EQ("", r.err) << k.expression;
        EXPECT_EQ("found ", r.out) << k.expression << " on " << k.found << " and " << k.missed;
    }
}

TEST_F(Ql, TextSearchSeesLinesInPiecesOf511Bytes) {
    std::string k = c + "/k";
    std::string a508(508, 'a'), a509(509, 'a'), a511(511, 'a');
    writeFile(k + "/k1.txt", a508 + "XYZ\n");                                // in the first piece
    writeFile(k + "/k2.txt", a509 + "XYZ\n");                                // across 511
    writeFile(k + "/k3.txt", a511 + "XYZ\n");                                // the second piece
    writeFile(k + "/k4.txt", std::string(1020, 'a') + "XYZ");                // across 1022
    writeFile(k + "/k5.txt", "short\n" + a508 + "XYZ\n");                    // pieces restart per line
    writeFile(k + "/k6.txt", "short\n" + a509 + "XYZ");                      // across, second line
    writeFile(k + "/k7.txt", std::string(511 * 6000 + 509, 'a') + "XYZ\n");  // deep, across
    writeFile(k + "/k8.txt", std::string(511 * 6000 + 7, 'a') + "XYZ\n");    // deep, inside
    writeFile(k + "/k9.txt", a511 + "\n" + "XYZ\n");                         // "\n" is a piece of its own
    for (std::string option : {"/grep:XYZ", "/grep:[X]YZ", "/grep:[X][Y][Z]", "/igrep:xyz", "/igrep:x[y]z",
                               "/grep:X\\{1\\}YZ", "/grep:a*XYZ"}) {
        RunResult r = ql({"C:\\k\\*", option, "/print:{filename} ", "/quiet"});
        EXPECT_EQ("k1 k3 k5 k8 k9 ", r.out) << option;
        size_t colon = option.find(':') + 1;
        std::string negated(option, 0, colon);
        negated += '!';
        negated.append(option, colon, std::string::npos);
        r = ql({"C:\\k\\*", negated, "/print:{filename} ", "/quiet"});
        EXPECT_EQ("k2 k4 k6 k7 ", r.out) << option;
    }
    // A piece of 511 bytes ends without its line feed: "$" after it can match.
    writeFile(k + "/e1.txt", std::string(510, 'b') + "Q\n");
    writeFile(k + "/e2.txt", std::string(509, 'b') + "Q\n");
    RunResult r = ql({"C:\\k\\e*", "/grep:Q$", "/print:{filename} ", "/quiet"});
    EXPECT_EQ("e1 ", r.out);
}

TEST_F(Ql, TextSearchNeverOpensPipesOrFollowsLinks) {
    std::string p = c + "/p";
    writeFile(p + "/real.txt", "abc\n");
    ASSERT_EQ(0, mkfifo((p + "/fifo.txt").c_str(), 0644));
    ASSERT_EQ(0, symlink("real.txt", (p + "/link.txt").c_str()));
    ASSERT_EQ(0, symlink("/dev/zero", (p + "/zero.txt").c_str()));
    for (std::string option : {"/grep:abc", "/grep:!zzz"}) {
        RunResult r = ql({"C:\\p\\*", option, "/print:{filename}{ext} "});
        EXPECT_EQ(0, r.status) << option;
        EXPECT_EQ("real.txt ", r.out) << option;
        EXPECT_EQ(progress("C:\\p") + erase + erase, r.err) << option;
    }
    // Without a text search they are listed like any entry.
    RunResult r = ql({"C:\\p\\*", "/print:{filename}{ext} ", "/quiet"});
    EXPECT_EQ("fifo.txt link.txt real.txt zero.txt ", r.out);
}

TEST_F(Ql, UnreadableFilesAndTheOrderOfTests) {
    std::string u = c + "/u";
    writeFile(u + "/open.txt", "abc\n");
    writeFile(u + "/secret.txt", "abc secret\n");
    ASSERT_EQ(0, chmod((u + "/secret.txt").c_str(), 0));
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        prefix = nobodyPrefix();
        if (prefix.empty()) GTEST_SKIP() << "running as root without setpriv: cannot make a file unreadable";
        // Let nobody reach the tree and run ql as nobody.
        for (std::string d = c; d.size() > 1; d = std::filesystem::path(d).parent_path().string()) {
            struct stat st;
            if (stat(d.c_str(), &st) == 0 && (st.st_mode & 0005) != 0005)
                chmod(d.c_str(), (st.st_mode & 07777) | 0755);
            if (d == "/tmp") break;
        }
        chmod((u + "/open.txt").c_str(), 0644);
        chmod(u.c_str(), 0755);
    }
    auto qlAs = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = prefix;
        argv.push_back(binary("ql"));
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        o.env = environment({});
        o.cwd = c;
        return run(argv, o);
    };
    RunResult r = qlAs({"C:\\u\\*", "/grep:abc"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("C:\\u\\open.txt\n", r.out);
    EXPECT_EQ(progress("C:\\u") + erase + "open(\"C:\\u\\secret.txt\"): Permission denied\n" + erase, r.err);
    // Under negation an unreadable file is no match either.
    r = qlAs({"C:\\u\\*", "/grep:!zzz"});
    EXPECT_EQ("C:\\u\\open.txt\n", r.out);
    // /quiet: skipped silently.
    r = qlAs({"C:\\u\\*", "/grep:abc", "/quiet"});
    EXPECT_EQ("C:\\u\\open.txt\n", r.out);
    EXPECT_EQ("", r.err);
    // A file that fails the size test is never opened (no message).
    r = qlAs({"C:\\u\\*", "/size:-5", "/grep:!abc"});
    EXPECT_EQ("", r.out);
    EXPECT_EQ(progress("C:\\u") + erase, r.err);
}

// A user's regular expression that a plain backtracker would take years over
// comes back, with the right answers, in bounded time.
TEST(PathologicalPattern, TextSearchComesBack) {
    TempDir tmp;
    // An odd run of letters is no two equal halves: no line of odd.txt matches
    // the first pattern; even.txt has one line that does. 509 letters and the x
    // make one piece of a line for the search. The lines of b.txt hold a "b",
    // but not at their end.
    std::string odd, bs;
    for (int i = 0; i < 5; ++i) {
        odd += std::string(509, 'a') + "x\n";
        bs += 'b';
        bs += std::string(509, 'a') + "\n";
    }
    ASSERT_TRUE(writeFile(tmp / "C/odd.txt", odd));
    ASSERT_TRUE(writeFile(tmp / "C/even.txt", odd + std::string(200, 'a') + "x\n"));
    ASSERT_TRUE(writeFile(tmp / "C/b.txt", bs));
    ASSERT_TRUE(writeFile(tmp / "C/long.txt", std::string(100000, 'a') + "\n"));
    struct Case {
        std::string pattern;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"^\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3x", "C:\\even.txt\n"},
        {"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b$", ""},
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\1*\\2*\\3*b$", ""},
        {"\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4b$", ""},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.env = toolEnv(tmp / "C");
        options.cwd = tmp / "C";
        options.timeoutSeconds = 120;
        RunResult r = run({binary("ql"), "C:\\*.txt", "/grep:" + c.pattern, "/quiet"}, options);
        EXPECT_EQ(r.status, 0) << c.pattern << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.pattern;
    }
}

}  // namespace
