// wcnt32 end to end: the built program in a real terminal (tmux), its screen
// read with capture-pane, keys sent with send-keys; and without a terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "smalltree.h"
#include "testsupport.h"
#include "tmux.h"

using namespace pmtest;
using testsupport::TempDir;

namespace {

// Drives the dialog with keys and mouse reports and compares the totals, titles and exit codes
// with trees whose sizes are known. line() builds a list row as it should look and command() the
// shell line that Tmux runs. The program draws in its own time, so a test sends input, polls with
// waitFor until the expected text stands on the screen, and then looks at the details. The
// Terminal fixture gives its tests a fresh tree and skips them without tmux. The NoTerminal tests
// run the program directly and check its status and both output streams.
std::string line(long long total, const std::string& path) {
    char buf[32];
    // The total is right-aligned in ten columns with one blank after it, so a path starts eleven
    // characters into its row. The longest long long takes 20 characters, which with the blank and
    // the terminating zero still fits the 32 bytes.
    snprintf(buf, sizeof buf, "%10lld ", total);
    std::string s = buf;
    s += path;
    return s;
}

// Runs wcnt32 with its argument, drive D mapped to `root` (none when empty).
std::string command(const std::string& root, const std::string& arg, const std::string& cwd = "/") {
    // Drive C is the whole file system, so a program started without a directory still finds its
    // working directory on a drive.
    std::string drives = "C=/";
    if (!root.empty()) drives += ";D=" + root;
    // Tmux appends a command that saves $? to this text. With && a failed cd skips the program,
    // and its own nonzero status is what exitCode() then returns.
    std::string c = "cd ";
    c += quote(cwd);
    c += " && ";
    // The assignments of kEnv and DRIVES stand directly before the program's name, so the shell
    // sets them for this one run. kEnv is already quoted for the shell and must not pass through
    // quote().
    c += kEnv;
    c += " DRIVES=";
    c += quote(drives);
    c += ' ';
    c += quote(testsupport::binary("wcnt32"));
    // An empty argument is left out altogether: quoted, it would reach the program as an empty
    // word, which is not the same as no argument.
    if (!arg.empty()) {
        c += ' ';
        c += quote(arg);
    }
    return c;
}

// googletest builds a new fixture object for each test, so tmp and the tree in it are never shared
// between tests, and one test can change its files freely.
class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the bodies can rely on tmux
        // and on the tree.
        if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        root = tmp / "tree";
        makeSmallTree(root);
    }
    TempDir tmp;
    std::string root;
};

// The rows at the default display depth of 2, each directory before its parent and the start last.
// The root's 1136 is 100 + 7 for its two files, 1005 for A, 22 for c and 2 for the link lnk. A's
// 1005 includes the 5 bytes of A\sub, although that has no row of its own here.
const std::vector<std::string> depth2 = {line(1005, "D:\\A"), line(0, "D:\\b"), line(22, "D:\\c"),
                                         line(0, "D:\\Zed"), line(1136, "D:\\")};

// True when every line is on the screen, each below the one before; other rows may stand in
// between.
bool inOrder(const std::vector<std::string>& rows, const std::vector<std::string>& lines) {
    int last = -1;
    for (auto& l : lines) {
        // The blank added here ends the path, so that "D:\" is not found in the row of "D:\A". It
        // needs something drawn to the right of the row, here the scroll bar and the frame,
        // because capture-pane drops trailing blanks.
        int r = rowOf(rows, l + " ");
        // One comparison covers two failures: rowOf gives -1 for a missing line, which is never
        // above last, and a line that stands too high gives a row not above last either.
        if (r <= last) return false;
        last = r;
    }
    return true;
}

TEST_F(Terminal, ShowsTheTotalsOfEachDirectoryAndTheTitles) {
    Tmux t(tmp, command(root, "D:\\"));
    ASSERT_TRUE(t.started);
    // Waits for the title and for the start's own line, the last of the list, before one copy of
    // the screen is taken for the checks below.
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "WCNT/2 - D:\\") && has(s, line(1136, "D:\\")); }))
        << t.text();
    auto s = t.screen();
    EXPECT_TRUE(inOrder(s, depth2)) << t.text();
    EXPECT_FALSE(has(s, "D:\\A\\sub")) << t.text();  // deeper than the display depth
    EXPECT_EQ(rowOf(s, "WCNT/2 - D:\\"), 0);         // the title bar
    EXPECT_TRUE(has(s, "Refresh"));
    EXPECT_TRUE(has(s, "Display Depth:"));
    EXPECT_NE(s[2].find("2"), std::string::npos) << s[2];  // the spin button's value
    // The window-list entry is the terminal's title.
    EXPECT_EQ(t.tmux({"display-message", "-p", "-t", "w", "#{pane_title}"}).out, "WCNT/2 - D:\\\n");
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

TEST_F(Terminal, WithoutAnArgumentItWalksTheCurrentDirectory) {
    // Only C is mapped (to /), so the current directory shows as C:\...
    std::string cwd = root + "/A";
    std::string shown = "C:" + cwd;
    for (char& c : shown) c = c == '/' ? '\\' : c;
    // An empty root leaves only drive C, and an empty argument leaves the directory to the
    // program. The window is 120 columns wide to give the temporary directory's long path room in
    // the title and the rows.
    Tmux t(tmp, command("", "", cwd), 120, 24);
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([&](auto& s) { return has(s, "WCNT/2 - " + shown) && has(s, line(1005, shown) + " "); }))
        << t.text();
    // The start itself counts as the first level, so at depth 2 its direct subdirectories show.
    // That is why sub has a row here but not when the walk starts one directory higher.
    EXPECT_TRUE(has(t.screen(), line(5, shown + "\\sub")));
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

TEST_F(Terminal, LongStartDirectoryIsShortenedAtItsStart) {
    std::string start = "D:\\" + std::string(120, 'p') + "\\end";  // empty: one line of 0
    testsupport::makeDirs(root + "/" + std::string(120, 'p') + "/end");
    Tmux t(tmp, command(root, start));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "pppp\\end") && has(s, "         0 D:\\ppp"); }))
        << t.text();
    // The window-list entry holds 63 characters; the title bar shows the end as well.
    std::string entry = t.tmux({"display-message", "-p", "-t", "w", "#{pane_title}"}).out;
    EXPECT_EQ(entry, "WCNT/2 - ..." + start.substr(start.size() - 51) + "\n");
    auto s = t.screen();
    EXPECT_NE(s[0].find(" ...ppp"), std::string::npos) << s[0];  // too wide for the bar as well
    EXPECT_NE(s[0].find("pppp\\end"), std::string::npos) << s[0];
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

TEST_F(Terminal, RefreshAfterChangingTheDepth) {
    Tmux t(tmp, command(root, "D:\\"));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(1136, "D:\\")); })) << t.text();
    // Tab to the spin button, one up: 3. Nothing starts until Refresh (Alt+R).
    t.keys({"Tab", "Up"});
    // Looks at row 2 alone, as a 3 preceded by a blank could also turn up elsewhere on the screen.
    ASSERT_TRUE(t.waitFor([](auto& s) { return s[2].find(" 3") != std::string::npos; })) << t.text();
    EXPECT_FALSE(has(t.screen(), "D:\\A\\sub"));
    t.keys({"M-r"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(5, "D:\\A\\sub")) && has(s, line(1136, "D:\\")); }))
        << t.text();
    EXPECT_TRUE(inOrder(t.screen(), {line(5, "D:\\A\\sub"), line(1005, "D:\\A"), line(1136, "D:\\")}));
    // Type 0 into the spin button and press Refresh with Enter on it: an empty list.
    t.keys({"Tab", "0", "Tab", "Enter"});  // the button had the focus after Alt+R
    // At depth 0 even the start has no row. The title is part of the condition because a screen
    // that is blank for a moment would also lack "D:\A".
    ASSERT_TRUE(t.waitFor([](auto& s) { return !has(s, "D:\\A") && has(s, "WCNT/2 - D:\\"); })) << t.text();
    EXPECT_FALSE(has(t.screen(), line(1136, "D:\\")));
    t.keys({"C-c"});  // Ctrl+C closes as the system menu's Close
    EXPECT_EQ(t.exitCode(), 0);
}

struct CloseCase {
    const char* what;
    std::vector<std::string> keys;
};

TEST_F(Terminal, ClosingKeysEndWithExitCodeZero) {
    const CloseCase cases[] = {
        {"Esc", {"Escape"}},
        {"q", {"q"}},
        {"q in the depth field", {"Tab", "q"}},
        {"Ctrl+C", {"C-c"}},
        {"system menu Close", {"M-Space", "c"}},
    };
    for (const auto& c : cases) {
        TempDir run;
        Tmux t(run, command(root, "D:\\"));
        ASSERT_TRUE(t.started) << c.what;
        ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(1136, "D:\\")); })) << c.what << t.text();
        for (auto& k : c.keys) t.keys({k});
        EXPECT_EQ(t.exitCode(), 0) << c.what;
    }
}

// A start directory that names nothing gets a message box instead of the
// dialog, and the program ends with status 1 once it is closed.
TEST_F(Terminal, MissingStartDirectoryGetsAMessageAndStatusOne) {
    const char* const starts[] = {"D:\\nothere", "D:\\c\\file\\x", "Q:\\"};
    testsupport::writeFile(root + "/c/file", "x");
    for (const char* start : starts) {
        TempDir run;
        Tmux t(run, command(root, start));
        ASSERT_TRUE(t.started) << start;
        std::string text = std::string("No such directory: ") + start;
        ASSERT_TRUE(t.waitFor([&](auto& s) { return has(s, text) && has(s, "[ OK ]"); })) << start << t.text();
        EXPECT_FALSE(has(t.screen(), "Refresh")) << t.text();
        t.keys({"Enter"});
        EXPECT_EQ(t.exitCode(), 1) << start;
    }
}

// /usr stands in for a tree that takes long to walk. The test waits only for the button, not for a
// total, so that Escape can arrive while the walk is still going on.
TEST_F(Terminal, ClosingDuringALongWalkEndsAtOnce) {
    Tmux t(tmp, command("/usr", "D:\\"));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "Refresh"); })) << t.text();
    t.keys({"Escape"});
    // exitCode() gives up after 400 polls of 25 ms and returns -1, so a program that first
    // finished a walk of more than about ten seconds would fail here.
    EXPECT_EQ(t.exitCode(), 0);
}

// The whole screen of a walk at display depth 3, with drive C mapped to the
// tree and the start typed as `start`: the lines join names with the
// separator the start uses.
std::string paneAtDepthThree(const TempDir& tmp, const std::string& root, const std::string& start) {
    // Not built with command(), which maps the tree to D: here it is drive C and also the working
    // directory, so that "/" and "C:\" both name its root.
    std::string c = "cd " + quote(root) + " && " + kEnv + " DRIVES=" + quote("C=" + root) + " " +
        quote(testsupport::binary("wcnt32")) + " " + quote(start);
    Tmux t(tmp, c);
    if (!t.started) return "tmux did not start";
    std::string final = line(1136, start);
    // A timeout returns the screen as it stands. The caller compares the result with the expected
    // picture, so the failure message shows what was really there.
    if (!t.waitFor([&](auto& s) { return has(s, "WCNT/2 - " + start) && has(s, final); })) return t.text();
    t.keys({"Tab", "Up", "M-r"});  // depth 3, then Refresh
    // The start's total is already on the screen before the refresh, so it proves nothing by
    // itself; "sub" appears only once the walk at depth 3 is shown.
    if (!t.waitFor([&](auto& s) { return has(s, "sub") && has(s, "WCNT/2 - " + start) && has(s, final); }))
        return t.text();
    std::string pane = t.text();
    t.keys({"Escape"});
    t.exitCode();
    return pane;
}

// The whole screen as tmux shows it without line-drawing characters: x, q, m
// and j are the frame, a, 0 and - . , + the scroll bars' tracks, thumbs and arrows.
TEST_F(Terminal, TheLinesUseTheSeparatorOfTheStartAsTyped) {
    // kEnv sets PATHSEP to a backslash, yet the rows join with "/": the start as typed decides.
    // The picture is compared character by character, blanks included, and ends in a newline
    // because text() adds one to each row.
    EXPECT_EQ(paneAtDepthThree(tmp, root, "/"),
              R"([%]                              WCNT/2 - /                               [v][=]
x                                                                              x
x  [      Refresh      ]    Display Depth:           3-.                       x
x           5 /A/sub                                                       -   x
x        1005 /A                                                           0   x
x           0 /b                                                           a   x
x          22 /c                                                           a   x
x           0 /Zed                                                         a   x
x        1136 /                                                            a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          .   x
x  ,0aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa+    x
x                                                                              x
mqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqj
)");
    // The same tree and depth, so only the paths and the centring of the title differ. The first
    // call's server was killed when that call returned, which leaves the socket's path in tmp free
    // for this one.
    EXPECT_EQ(paneAtDepthThree(tmp, root, "C:\\"),
              R"([%]                             WCNT/2 - C:\                              [v][=]
x                                                                              x
x  [      Refresh      ]    Display Depth:           3-.                       x
x           5 C:\A\sub                                                     -   x
x        1005 C:\A                                                         0   x
x           0 C:\b                                                         a   x
x          22 C:\c                                                         a   x
x           0 C:\Zed                                                       a   x
x        1136 C:\                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          .   x
x  ,0aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa+    x
x                                                                              x
mqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqj
)");
}

TEST_F(Terminal, EnterBackspaceSortUnitsAndTheKeysBox) {
    Tmux t(tmp, command(root, "D:\\"));
    ASSERT_TRUE(t.started);
    auto walked = [&](const std::string& start, const std::string& last) {
        return t.waitFor([&](auto& s) { return rowOf(s, "WCNT/2 - " + start + " ") == 0 && has(s, last + " "); });
    };
    ASSERT_TRUE(walked("D:\\", line(1136, "D:\\"))) << t.text();
    t.keys({"Down", "Down", "Down", "Enter"});  // the third line: D:\c
    ASSERT_TRUE(walked("D:\\c", line(22, "D:\\c"))) << t.text();
    EXPECT_FALSE(has(t.screen(), "D:\\A")) << t.text();
    EXPECT_EQ(t.tmux({"display-message", "-p", "-t", "w", "#{pane_title}"}).out, "WCNT/2 - D:\\c\n");
    t.keys({"BSpace"});
    ASSERT_TRUE(walked("D:\\", line(1136, "D:\\"))) << t.text();
    EXPECT_TRUE(inOrder(t.screen(), depth2)) << t.text();
    t.keys({"s"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return rowOf(s, line(1136, "D:\\") + " ") == 3; })) << t.text();
    EXPECT_TRUE(inOrder(
        t.screen(),
        {line(1136, "D:\\"), line(1005, "D:\\A"), line(22, "D:\\c"), line(0, "D:\\b"), line(0, "D:\\Zed")}))
        << t.text();
    t.keys({"h"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return rowOf(s, "      1.1K D:\\ ") == 3; })) << t.text();
    t.keys({"s", "h"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return inOrder(s, depth2); })) << t.text();
    t.keys({"?"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "Backspace   walk the start directory's parent"); }))
        << t.text();
    for (const char* key : {"C           sort by files", "c           the number of files", "g           bars",
                            "Ctrl+L", "Esc, q      close"})
        EXPECT_TRUE(has(t.screen(), key)) << key << "\n" << t.text();
    t.keys({"Enter"});  // OK
    ASSERT_TRUE(t.waitFor([](auto& s) { return !has(s, "Backspace"); })) << t.text();
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

// c adds the number of files below each line, g a bar of its share of its
// parent's total (in "#" where the terminal is not UTF-8), C sorts by files;
// each key again takes it back to the display as it was.
TEST_F(Terminal, FileCountsAndBars) {
    Tmux t(tmp, command(root, "D:\\"));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "WCNT/2 - D:\\") && has(s, line(1136, "D:\\")); }))
        << t.text();
    std::string plain = t.text();
    t.keys({"c", "g"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "[##########] D:"); })) << t.text();
    EXPECT_EQ(t.text(), R"([%]                             WCNT/2 - D:\                              [v][=]
x                                                                              x
x  [      Refresh      ]    Display Depth:           2-.                       x
x        1005        2 [######### ] D:\A                                   -   x
x           0        0 [          ] D:\b                                   0   x
x          22        2 [          ] D:\c                                   a   x
x           0        0 [          ] D:\Zed                                 a   x
x        1136        7 [##########] D:\                                    a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          a   x
x                                                                          .   x
x  ,0aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa+    x
x                                                                              x
mqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqj
)");
    t.keys({"C"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return rowOf(s, "        1136        7 [##########] D:\\ ") == 3; }))
        << t.text();
    EXPECT_TRUE(inOrder(t.screen(),
                        {"      1005        2 [######### ] D:\\A", "        22        2 [          ] D:\\c",
                         "         0        0 [          ] D:\\b", "         0        0 [          ] D:\\Zed"}))
        << t.text();
    t.keys({"C", "g", "c"});
    ASSERT_TRUE(t.waitFor([&](auto&) { return t.text() == plain; })) << t.text();
    t.keys({"q"});
    EXPECT_EQ(t.exitCode(), 0);
}

// While a walk runs, the title bar says how many directories and bytes it has
// read so far, and the counts only grow; the final title has none. The walk of
// /usr runs in small steps (the program stopped between them) so that the
// screen is read while it runs.
TEST_F(Terminal, WhileAWalkRunsTheTitleCountsWhatItHasRead) {
    Tmux t(tmp, command("/usr", "D:\\"), 120, 24);
    ASSERT_TRUE(t.started);
    std::string pane = t.tmux({"display-message", "-p", "-t", "w", "#{pane_pid}"}).out;
    pid_t group = static_cast<pid_t>(atol(pane.c_str()));
    ASSERT_GT(group, 1);
    const std::regex progress(
        R"(^\[%\] +(D:\\|\.\.\.)[^ ].* \((\d+) director(y|ies), (\d+) bytes?\) +\[v\]\[=\]$)");
    long long dirs = -1, bytes = -1;
    int seen = 0;
    bool ended = false;
    for (int step = 0; step < 5000 && !ended; ++step) {
        kill(-group, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        kill(-group, SIGSTOP);
        std::string title = t.screen().at(0);
        std::smatch m;
        if (std::regex_match(title, m, progress)) {
            long long d = std::stoll(m[2]), b = std::stoll(m[4]);
            EXPECT_GE(d, dirs) << title;
            EXPECT_GE(b, bytes) << title;
            dirs = d;
            bytes = b;
            ++seen;
        }
        ended = title.find("WCNT/2 - D:\\ ") != std::string::npos;
    }
    kill(-group, SIGCONT);
    EXPECT_GE(seen, 1);
    EXPECT_GT(dirs, 0);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "WCNT/2 - D:\\ "); })) << t.text();
    EXPECT_FALSE(has(t.screen(), "directories")) << t.text();
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

TEST_F(Terminal, ScrollingAndResizing) {
    std::string wide = tmp / "wide";
    for (int i = 0; i < 60; ++i) {
        char name[16];
        snprintf(name, sizeof name, "/d%03d/f", i);
        // One byte in each of the 60 directories makes the root's total 60, which tells its row
        // from all the others.
        testsupport::writeFile(wide + name, "1");
    }
    Tmux t(tmp, command(wide, "D:\\"));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "WCNT/2 - D:\\"); })) << t.text();
    auto s = t.screen();
    EXPECT_EQ(rowOf(s, "D:\\d000"), 3);
    EXPECT_FALSE(has(s, line(60, "D:\\")));  // below the visible rows
    t.keys({"End"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(60, "D:\\") + " "); })) << t.text();
    t.keys({"Home"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return rowOf(s, "D:\\d000") == 3; })) << t.text();
    t.keys({"PageDown"});
    // The new first row is matched only as far as "D:\d0", so the test does not fix how many lines
    // a page moves.
    ASSERT_TRUE(t.waitFor([](auto& s) { return !has(s, "D:\\d000") && rowOf(s, "D:\\d0") == 3; })) << t.text();
    int top = 0;
    // Skips the four characters of "D:\d" and reads the number after them; %d reads decimal in
    // spite of the leading zeros, so "017" gives 17 and the next row wanted is "D:\d018".
    sscanf(t.screen()[3].c_str() + t.screen()[3].find("D:\\d") + 4, "%d", &top);
    t.keys({"Down"});
    char next[16];
    snprintf(next, sizeof next, "D:\\d%03d", top + 1);
    ASSERT_TRUE(t.waitFor([&](auto& s) { return rowOf(s, next) == 3; })) << t.text();
    // A larger terminal: the frame and the list box grow with it.
    t.keys({"Home"});
    t.tmux({"resize-window", "-t", "w", "-x", "100", "-y", "40"});
    // Both conditions are needed: tmux can report 40 rows before the program has redrawn itself at
    // the new size.
    ASSERT_TRUE(t.waitFor([](auto& s) { return s.size() == 40 && has(s, "D:\\d033"); })) << t.text();
    s = t.screen();
    EXPECT_EQ(rowOf(s, "D:\\d000"), 3);
    EXPECT_EQ(rowOf(s, "D:\\d033"), 36);  // rows 3..36: 34 lines, then the scroll bar
    EXPECT_FALSE(has(s, "D:\\d034"));
    // Bytes equal columns here because the row is plain ASCII, and its last character is the
    // closing bracket of a title bar button, so nothing is trimmed.
    EXPECT_EQ(s[0].size(), 100u);
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

TEST_F(Terminal, LongLinesScrollSideways) {
    std::string deep = tmp / "deep";
    std::string name(120, 'L');
    // The marker at the end of the name shows when the end of the line has come into view. At 123
    // characters the name stays below the usual limit of 255 for a file name.
    name += "END";
    testsupport::writeFile(deep + "/" + name + "/f", "12345");
    Tmux t(tmp, command(deep, "D:\\"));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(5, "D:\\")); })) << t.text();
    EXPECT_FALSE(has(t.screen(), "LEND"));
    // 137 characters in 72 columns: 65 steps to the end (more are ignored).
    for (int i = 0; i < 12; ++i) t.keys({"Right", "Right", "Right", "Right", "Right", "Right"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "LLLEND"); })) << t.text();
    EXPECT_FALSE(has(t.screen(), line(5, "D:\\L")));  // the start of the line has scrolled off
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

TEST_F(Terminal, MouseClickOnRefreshAndTheWheel) {
    std::string wide = tmp / "wide";
    for (int i = 0; i < 40; ++i) {
        char name[16];
        snprintf(name, sizeof name, "/d%03d/f", i);
        testsupport::writeFile(wide + name, "1");
    }
    Tmux t(tmp, command(wide, "D:\\"));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "WCNT/2 - D:\\"); })) << t.text();
    // X10 mouse reports as the terminal sends them: button, column + 33, row + 33.
    auto mouse = [&](int button, int col, int row) {
        std::string seq = "\033[M";
        seq += static_cast<char>(32 + button);
        seq += static_cast<char>(33 + col);
        seq += static_cast<char>(33 + row);
        // With -l tmux sends the bytes as they are instead of looking them up as names of keys.
        t.keys({"-l", seq});
    };
    // 64 marks a wheel report and 1 the downward direction. One notch moves the list three lines,
    // hence d003 in the first row; a wheel report has no release.
    mouse(64 + 1, 20, 10);  // wheel down over the list
    ASSERT_TRUE(t.waitFor([](auto& s) { return rowOf(s, "D:\\d003") == 3; })) << t.text();
    // Change the depth to 1 with the spin button's down arrow, then click Refresh.
    // The spin button takes columns 44..55 of row 2 (x 173, cx 48 units); its
    // down arrow is the last of them.
    int spinRow = 2, down = 55;
    mouse(0, down, spinRow);
    // In this protocol a release is button 3, whichever button was pressed. Press and release at
    // the same place make the click.
    mouse(3, down, spinRow);
    ASSERT_TRUE(t.waitFor([](auto& s) { return s[2].find(" 1") != std::string::npos; })) << t.text();
    // Any cell of the button will do, so its place is taken from the label on the screen.
    int col = static_cast<int>(t.screen()[spinRow].find("Refresh"));
    mouse(0, col, spinRow);
    mouse(3, col, spinRow);
    // At depth 1 only the start has a row, with the 40 bytes of all its directories.
    ASSERT_TRUE(t.waitFor([](auto& s) { return !has(s, "D:\\d0") && has(s, line(40, "D:\\")); })) << t.text();
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

// Plain TEST without the fixture, so these run even where tmux is missing.
TEST(NoTerminal, HelpAndVersionGoToStandardOutput) {
    const std::string title =
        "WCNT32-Disk Usage, Version 9.2 for OS/2 PM, (C) Copyright the os2utils authors,\n"
        "free to use, copy and change; no warranty of any kind.\n";
    auto r = testsupport::run({testsupport::binary("wcnt32"), "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, title);
    EXPECT_EQ(r.err, "");
    r = testsupport::run({testsupport::binary("wcnt32"), "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              title +
                  "\nusage is: wcnt32 [directory]\n"
                  "  directory  where the walk starts (default: the current drive and directory)\n"
                  "  --help     shows this screen\n"
                  "  --version  shows the title\n"
                  "In the dialog, ? or F1 lists its keys.\n\n");
    EXPECT_EQ(r.err, "");
    // The shell is needed for the redirection. Every write to /dev/full fails for want of space,
    // while standard error still reaches the test.
    r = testsupport::run({"/bin/sh", "-c", quote(testsupport::binary("wcnt32")) + " --help >/dev/full"});
    EXPECT_EQ(r.status, 4);  // the status every tool of the suite gives a failed write
    EXPECT_EQ(r.err, "wcnt32: write error: No space left on device\n");
}

TEST(NoTerminal, TheMessageGoesToStandardError) {
    testsupport::RunOptions o;
    o.env = testsupport::toolEnv("/", {"SWITCHCHAR=/", "DATEFMT=0", "TERM=xterm"});
    auto r = testsupport::run({testsupport::binary("wcnt32"), "/"}, o);
    EXPECT_EQ(r.status, 2);  // the dialog could not be shown: not a success
    EXPECT_EQ(r.err, "WCNT/2 - Failed to Initialise Window System\n");
    EXPECT_EQ(r.out, "");
    r = testsupport::run({testsupport::binary("wcnt32")}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "WCNT/2 - Failed to Initialise Window System\n");
    // A start directory that names nothing is said first, with status 1.
    r = testsupport::run({testsupport::binary("wcnt32"), "/nothere/x"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "WCNT/2 - No such directory: /nothere/x\n");
    EXPECT_EQ(r.out, "");
}

// Started without a directory while the working directory lies on no drive, it
// walks nothing (not the drive's root) and says why.
TEST(NoTerminal, NoCurrentDirectoryWalksNothing) {
    testsupport::TempDir tmp;
    ASSERT_EQ(mkdir((tmp.path() + "/c").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tmp.path() + "/x").c_str(), 0755), 0);
    testsupport::RunOptions o;
    o.env = testsupport::toolEnv(tmp.path() + "/c", {"TERM=xterm"});
    o.cwd = tmp.path() + "/x";
    auto r = testsupport::run({testsupport::binary("wcnt32")}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "WCNT/2 - No current directory: the working directory lies on no drive\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
