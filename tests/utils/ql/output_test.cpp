// ql's standard output: write errors, names on a terminal, the progress line
// fitted to the terminal.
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
#include "tmux.h"

using namespace testsupport;
using namespace qltest;

namespace {

// ---------------------------------------------------------------------------
// Standard output that cannot be written

class QlOutput : public Ql {
protected:
    RunResult qlWith(RunOptions o, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv = {}) const {
        std::vector<std::string> argv = {binary("ql")};
        argv.insert(argv.end(), args.begin(), args.end());
        o.env = environment(extraEnv);
        o.cwd = c;
        o.timeoutSeconds = 20;
        return run(argv, o);
    }
};

TEST_F(QlOutput, WriteErrorIsNotSuccess) {
    // A line of its own fails at once; a format without a line feed stays in the
    // buffer and fails when it is handed over, before a command runs or at the end.
    makeTree();
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"full names", {"*", "/quiet"}},
        {"a format with a line feed", {"*", "/quiet", "/print:{name}\\n"}},
        {"a format without one", {"\\*.txt", "/quiet", "/print:{fullname}"}},
        {"before a command", {"a.txt", "/quiet", "/print:{fullname}", "/execute:touch ran"}},
    };
    RunOptions o;
    o.outputFile = "/dev/full";
    for (const auto& t : cases) {
        RunResult r = qlWith(o, t.args);
        EXPECT_EQ("ql: write error: No space left on device\n", r.err) << t.what;
        EXPECT_EQ(4, r.status) << t.what;
    }
    EXPECT_FALSE(std::filesystem::exists(c + "/ran")) << "a command ran after the failed write";
}

TEST_F(QlOutput, ControlBytesOfNamesOnATerminal) {
    // On a terminal the names' control bytes show as "?", in the results and in
    // the progress lines; the format's own text stays as written. A pipe gets
    // every byte.
    writeFile(c + "/t\x1b]0;OWNED\x07.txt", "x\n");
    writeFile(c + "/sub\x1b[2J/a.txt", "x\n");
    const std::string print = "/print:{filename}\\t{ext}|{fullname}\\n";
    const struct {
        std::vector<std::string> args;
        std::string raw;
    } cases[] = {
        {{"*", "/quiet"}, "C:\\sub\x1b[2J\nC:\\sub\x1b[2J\\a.txt\nC:\\t\x1b]0;OWNED\x07.txt\n"},
        {{"*.txt", "/quiet", print},
         "a\t.txt|C:\\sub\x1b[2J\\a.txt\nt\x1b]0;OWNED\x07\t.txt|C:\\t\x1b]0;OWNED\x07.txt\n"},
    };
    for (const auto& t : cases) {
        RunOptions terminal;
        terminal.outputOnTerminal = true;
        RunResult r = qlWith(terminal, t.args);
        std::string shown = t.raw;
        for (char& ch : shown)
            if (ch == '\x1b' || ch == '\x07') ch = '?';
        EXPECT_EQ(shown, r.out) << t.args[0];
        EXPECT_EQ(0, r.status);
        RunResult p = qlWith(RunOptions(), t.args);
        EXPECT_EQ(t.raw, p.out) << t.args[0];
    }
    RunOptions both;
    both.outputOnTerminal = true;
    both.errorOnTerminal = true;
    RunResult r = qlWith(both, {"*.txt"});
    EXPECT_NE(std::string::npos, r.err.find(progress("C:\\sub?[2J"))) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find('\x1b'));
    r = qlWith(RunOptions(), {"*.txt"});
    EXPECT_NE(std::string::npos, r.err.find(progress("C:\\sub\x1b[2J"))) << r.err;
    // The echo of a command shows the name so too; the command gets every byte.
    r = qlWith(both, {"t*", "/execute:printf %s {filename} | od -An -tx1"});
    EXPECT_NE(std::string::npos, r.err.find("printf %s t?]0;OWNED? ")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find('\x1b'));
    EXPECT_NE(std::string::npos, r.out.find("74 1b 5d 30 3b 4f 57 4e 45 44 07")) << r.out;
}

// On a terminal the progress line fits the terminal's width less one column,
// so it never wraps: a long path loses its start to "...", the line is padded
// to that width and the erase sequence blanks all of it.
TEST_F(QlOutput, ProgressLineFitsTheTerminal) {
    const std::string deep = std::string(30, 'q') + "\\" + std::string(20, 'r');
    writeFile(c + "/" + std::string(30, 'q') + "/" + std::string(20, 'r') + "/f.txt", "x");
    writeFile(c + "/\xe6\x97\xa5\xe6\x9c\xac/g.txt", "x");  // two wide characters
    const auto padded = [](std::string text, size_t columns) {
        if (text.size() < columns) text.append(columns - text.size(), ' ');
        return text + "\r";
    };
    const std::string wipe = std::string(39, ' ') + "\r";
    RunOptions terminal;
    terminal.errorOnTerminal = true;
    terminal.terminalColumns = 40;
    RunResult r = qlWith(terminal, {"\\*.txt"});
    EXPECT_EQ("C:\\" + deep + "\\f.txt\nC:\\\xe6\x97\xa5\xe6\x9c\xac\\g.txt\n", r.out);
    // "searching " and "..." leave 26 columns of the path; in the C locale each
    // byte counts as a column, which is never fewer than the terminal shows.
    EXPECT_EQ(padded("searching C:\\", 39) + padded("searching ..." + std::string(26, 'q'), 39) +
                  padded("searching ...qqqqq\\" + std::string(20, 'r'), 39) + wipe +
                  padded("searching C:\\\xe6\x97\xa5\xe6\x9c\xac", 39) + wipe + wipe,
              r.err);
    // In a UTF-8 locale a wide character takes two columns (six bytes, four columns).
    RunResult u = qlWith(terminal, {"\\*.txt"}, {"LC_ALL=C.UTF-8"});
    EXPECT_NE(std::string::npos, u.err.find(padded("searching C:\\\xe6\x97\xa5\xe6\x9c\xac", 41))) << u.err;
    // Without a width the documented line; in a pipe as well, however wide.
    terminal.terminalColumns = 0;
    r = qlWith(terminal, {"\\*.txt"});
    EXPECT_EQ(progress("C:\\") + progress("C:\\" + std::string(30, 'q')) + progress("C:\\" + deep) + erase +
                  progress("C:\\\xe6\x97\xa5\xe6\x9c\xac") + erase + erase,
              r.err);
    r = qlWith(RunOptions(), {"\\*.txt"});
    EXPECT_EQ(progress("C:\\") + progress("C:\\" + std::string(30, 'q')) + progress("C:\\" + deep) + erase +
                  progress("C:\\\xe6\x97\xa5\xe6\x9c\xac") + erase + erase,
              r.err);
}

// In a real terminal 40 columns wide (tmux): while the walk runs the progress
// line holds one row, the start of its path cut; when ql is done the screen
// holds the results alone, no stale progress rows above them.
TEST_F(QlOutput, ProgressLineInARealTerminal) {
    if (access(pmtest::kTmux, X_OK) != 0) GTEST_SKIP() << "needs tmux";
    const std::string a(30, 'a'), b(30, 'b');
    writeFile(c + "/" + a + "/" + b + "/f.txt", "x");
    std::string command = "cd " + pmtest::quote(c) + " && env -i";
    for (const std::string& e : environment({"OS2UTILS_PAUSE=listed:3"})) {
        command += ' ';
        command += pmtest::quote(e);
    }
    command += ' ';
    command += pmtest::quote(binary("ql"));
    command += " '\\*.txt'; echo done; sleep 60";
    pmtest::Tmux term(tmp, command, 40, 10);
    ASSERT_TRUE(term.started);
    // ql stops itself once the third directory is listed, its line written.
    const std::string cut = "searching ..." + b.substr(4);
    ASSERT_EQ(cut.size(), 39u);
    ASSERT_TRUE(term.waitFor([&](const std::vector<std::string>& rows) { return pmtest::has(rows, cut); }))
        << term.text();
    std::vector<std::string> rows = term.screen();
    EXPECT_EQ(rows[0], cut) << term.text();
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], "") << term.text();
    // Let it go on: the shell of the pane has ql as its child.
    std::string panePid = term.tmux({"list-panes", "-t", "w", "-F", "#{pane_pid}"}).out;
    panePid = panePid.substr(0, panePid.find('\n'));
    std::string children = readFile("/proc/" + panePid + "/task/" + panePid + "/children");
    ASSERT_FALSE(children.empty()) << "no child of the pane's shell";
    ASSERT_EQ(kill(std::stoi(children), SIGCONT), 0);
    ASSERT_TRUE(term.waitFor([](const std::vector<std::string>& r) { return pmtest::has(r, "done"); }))
        << term.text();
    rows = term.screen();
    // The result wraps over two rows as any long line does; nothing else stayed.
    const std::string result = "C:\\" + a + "\\" + b + "\\f.txt";
    EXPECT_EQ(rows[0] + rows[1], result) << term.text();
    EXPECT_EQ(rows[2], "done") << term.text();  // written over the erased line
    EXPECT_EQ(term.text().find("searching"), std::string::npos) << term.text();
}

}  // namespace
