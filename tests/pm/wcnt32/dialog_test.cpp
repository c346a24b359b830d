// wcnt32's dialog procedure without a terminal: duDlgProc starting, stopping
// and restarting its worker (Refresh, Enter, Backspace, the die flag), its keys
// and its titles.
#include "wcnt32test.h"

using namespace wcnt32test;

namespace {

TEST_F(Wcnt32, DialogStartsAtDepthTwoAndEndsWithTheFinalTitle) {
    SmallTree t;
    // A walk this short may be over before the test looks (a busy machine can
    // hold the test's thread that long): the worker is held at its end.
    holdNextWorker();
    openDialog(t.root);
    EXPECT_NE(tid.load(), 0u);  // started from WM_INITDLG
    releaseWorker();
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(), t.lines(2, t.root));
    LONG value = -1;
    WinSendDlgItemMsg(dlg, ID_DEPTH, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    EXPECT_EQ(value, 2);
}

TEST_F(Wcnt32, LongStartDirectoryShortensTheTitleNotTheWalk) {
    TempDir tmp;
    // Longer than the 255-character title.
    std::string start = tmp / (std::string(150, 'q') + "/" + std::string(150, 'r'));
    ASSERT_TRUE(testsupport::writeFile(start + "/f", "12"));
    openDialog(start);
    ASSERT_TRUE(pumpUntil([&] { return tid.load() == 0 && pmQueryMsgCount(hmq) == 0; }));
    std::string shown = title();
    EXPECT_EQ(shown.size(), 254u);
    EXPECT_EQ(shown.substr(0, 12), std::string(TITLE_PREFIX) + "...");
    EXPECT_EQ(shown.substr(12), start.substr(start.size() - (254 - 12)));
    EXPECT_EQ(listed(), std::vector<std::string>{line(2, start)});  // the whole directory was walked
}

TEST_F(Wcnt32, RefreshAfterChangingTheDepth) {
    SmallTree t;
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    std::vector<std::string> before = listed();
    for (LONG d : {3, 0, 1, 2}) {
        setDepth(d);
        EXPECT_EQ(listed(), before) << d;  // the new depth waits for Refresh
        refresh();
        EXPECT_TRUE(listed().empty()) << d;  // cleared by Refresh
        ASSERT_TRUE(pumpUntil([&] { return walkDone(); })) << d;
        EXPECT_EQ(listed(), t.lines(d, t.root)) << d;
        before = listed();
    }
    // Changing the spin button alone starts nothing.
    setDepth(3);
    EXPECT_EQ(tid.load(), 0u);
    EXPECT_EQ(listed(), t.lines(2, t.root));
    // Alt+R is the Refresh button.
    ASSERT_TRUE(pmInjectChar(dlg, KC_CHAR | KC_ALT, 'r', 0));
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(), t.lines(3, t.root));
}

TEST_F(Wcnt32, RefreshDuringAWalkDiscardsTheStoppedWalksLines) {
    WideTree t(300);
    std::string waitingSeen;
    size_t listedAtRefresh = 99;
    bool refreshed = false;
    got.hook = [&](HWND hwnd, USHORT cmd, const char* text) {
        if (refreshed || cmd != CMD_ADDLINE || line(1, t.root + "/d050") != text) return;
        refreshed = true;
        // Let the worker fill the queue with lines of this walk, then press Refresh.
        for (int i = 0; i < 10000 && pmQueryMsgCount(hmq) < 50; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(pmQueryMsgCount(hmq), 50u);
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_REFRESH), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        waitingSeen = title();
        listedAtRefresh = listed().size();
    };
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return refreshed && walkDone(); }));
    EXPECT_EQ(waitingSeen, WAITING);
    EXPECT_EQ(listedAtRefresh, 0u);
    EXPECT_EQ(listed(), t.lines());  // nothing of the stopped walk at the top
}

TEST_F(Wcnt32, RefreshOverAndOverDuringWalks) {
    WideTree t(300);
    int refreshes = 0;
    size_t seen = 0;
    got.hook = [&](HWND hwnd, USHORT cmd, const char*) {
        if (cmd != CMD_ADDLINE || refreshes >= 25 || ++seen % 7 != 0) return;
        ++refreshes;
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_REFRESH), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    };
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return refreshes == 25 && walkDone(); }));
    EXPECT_EQ(listed(), t.lines());
}

// CMD_START while a walk runs stops it first, as Refresh does, and only then
// sets the new walk's depth and directory, never while the old worker reads
// them as it begins (ThreadSanitizer watches this).
TEST_F(Wcnt32, StartWhileAWalkRunsStopsItFirst) {
    WideTree t(50);
    openDialog(t.root);
    for (int i = 0; i < 100; ++i) WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(CMD_START), MPVOID);
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    std::vector<std::string> last = listed();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), line(50, t.root));
}

TEST_F(Wcnt32, RaisingTheDieFlagMidWalkStopsTheWorker) {
    WideTree t(300);
    bool raised = false;
    got.hook = [&](HWND, USHORT cmd, const char* text) {
        if (raised || cmd != CMD_ADDLINE || line(1, t.root + "/d050") != text) return;
        raised = true;
        for (int i = 0; i < 10000 && pmQueryMsgCount(hmq) < 50; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        setDieFlag(1);
    };
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return raised && walkDone(); }));
    EXPECT_EQ(getDieFlag(), 0u);  // the worker cleared it
    std::vector<std::string> all = t.lines(), shown = listed();
    ASSERT_LT(shown.size(), all.size());
    EXPECT_GE(shown.size(), 20u);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), all.begin()));  // a prefix: no line after the flag
    // The next walk is not stopped by a flag left behind.
    refresh();
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(), all);
}

TEST_F(Wcnt32, RefreshAfterTheWorkerClearedItsFlagButNotItsId) {
    SmallTree t;
    holdNextWorker();
    openDialog(t.root);
    {
        std::unique_lock<std::mutex> g(gate.lock);
        ASSERT_TRUE(gate.changed.wait_for(g, std::chrono::seconds(30), [] { return gate.held; }));
    }
    // The window: the flag is clear, the thread id still set.
    EXPECT_EQ(getDieFlag(), 0u);
    EXPECT_NE(tid.load(), 0u);
    // The worker goes on once the dialog, stopping it, has raised the flag.
    std::thread releaser([] {
        for (int i = 0; i < 10000 && getDieFlag() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        releaseWorker();
    });
    refresh();
    releaser.join();
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(), t.lines(2, t.root));  // the next walk was not stopped by the flag
}

TEST_F(Wcnt32, EnterWalksTheSelectedLineBackspaceTheParent) {
    SmallTree t;
    openDialog(t.root);
    auto doneWith = [&](const std::string& start) {
        return pumpUntil([&] {
            return tid.load() == 0 && pmQueryMsgCount(hmq) == 0 && title() == std::string(TITLE_PREFIX) + start;
        });
    };
    ASSERT_TRUE(doneWith(t.root));
    auto key = [&](USHORT vk) { ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, vk)); };
    key(VK_DOWN);  // selects the top line and gives the list the focus
    key(VK_DOWN);
    key(VK_DOWN);
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_DULIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)), 2);
    key(VK_NEWLINE);
    ASSERT_TRUE(doneWith(t.root + "/c"));
    EXPECT_EQ(listed(), (std::vector<std::string>{line(22, t.root + "/c")}));
    key(VK_NEWLINE);  // no line selected in the new list: nothing happens
    EXPECT_EQ(tid.load(), 0u);
    key(VK_BACKSPACE);
    ASSERT_TRUE(doneWith(t.root));
    EXPECT_EQ(listed(), t.lines(2, t.root));

    // The parent of each form of start directory; a drive's root has none.
    EnvSetting drives("DRIVES", "C=/;D=" + t.root);
    const struct {
        const char* start;
        const char* parent;
    } cases[] = {
        {"D:\\A\\sub", "D:\\A"},  {"D:\\A\\sub\\", "D:\\A"}, {"D:\\A", "D:\\"}, {"D:/A/sub", "D:/A"},
        {"D:/A/./sub/..", "D:/"}, {"D:A\\sub", "D:\\A"},     {"D:\\", "D:\\"},  {"D:", "D:"},
    };
    for (const auto& c : cases) {
        stopWorker();
        WinDestroyWindow(dlg);
        openDialog(c.start);
        ASSERT_TRUE(doneWith(c.start)) << c.start;
        key(VK_BACKSPACE);
        EXPECT_TRUE(doneWith(c.parent)) << c.start << " gave " << title();
    }
}

TEST_F(Wcnt32, EnterOnALineDeeperThanAHostPath) {
    // A start directory whose path is longer than a host path may be (4,095
    // bytes), made one component at a time, and Enter on its sub-directory's line.
    TempDir tmp;
    std::string start = tmp.path();
    int fd = open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name(200, 'd');
    while (fd >= 0 && start.size() <= 4300) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        start += "/" + name;
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, "leaf", 0755), 0);
    int file = openat(fd, "leaf/six", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "sixsix", 6), 6);
    close(file);
    close(fd);
    std::string leaf = start + "/leaf";
    openDialog(start);
    // The title shows the end of the directory a walk ended with.
    auto doneWith = [&](const std::string& dir) {
        return pumpUntil([&] {
            std::string t = title();
            return tid.load() == 0 && pmQueryMsgCount(hmq) == 0 && t.size() > 100 &&
                t.compare(t.size() - 100, 100, dir, dir.size() - 100, 100) == 0;
        });
    };
    ASSERT_TRUE(doneWith(start));
    EXPECT_EQ(listed(), (std::vector<std::string>{line(6, leaf), line(6, start)}));
    ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, VK_DOWN));  // selects the top line: leaf
    ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, VK_NEWLINE));
    ASSERT_TRUE(doneWith(leaf));
    EXPECT_EQ(listed(), (std::vector<std::string>{line(6, leaf)}));
}

TEST_F(Wcnt32, StartBuiltFromTheWorkingDirectoryIsThatDirectory) {
    // Started without a directory, wcnt32 walks the directory it is in, not the
    // one its name leads to by the time the walk starts: here the name shown
    // (pszHere) has come to lead elsewhere.
    TempDir tmp;
    ASSERT_TRUE(testsupport::writeFile(tmp / "here/f", "123"));
    ASSERT_TRUE(testsupport::writeFile(tmp / "elsewhere/f", "12345"));
    int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    ASSERT_EQ(chdir((tmp / "here").c_str()), 0);
    std::string shown = "C:" + tmp / "elsewhere";  // as the start is built: with its drive
    pszHere = shown.c_str();
    int64_t fromHere = walk(shown, 1);
    pszHere = nullptr;
    int64_t byName = walk(shown, 1);
    EXPECT_EQ(fchdir(back), 0);
    close(back);
    EXPECT_EQ(fromHere, 3);
    EXPECT_EQ(byName, 5);
}

TEST_F(Wcnt32, EnterDuringAWalkStopsItFirst) {
    WideTree t(300);
    bool entered = false;
    std::string waitingSeen;
    got.hook = [&](HWND, USHORT cmd, const char* text) {
        if (entered || cmd != CMD_ADDLINE || line(1, t.root + "/d050") != text) return;
        entered = true;
        ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, VK_DOWN));  // selects d000
        ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, VK_NEWLINE));
        waitingSeen = title();
    };
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] {
        return entered && tid.load() == 0 && pmQueryMsgCount(hmq) == 0 &&
            title() == std::string(TITLE_PREFIX) + t.root + "/d000";
    }));
    EXPECT_EQ(waitingSeen, WAITING);
    EXPECT_EQ(listed(), std::vector<std::string>{line(1, t.root + "/d000")});  // nothing of the stopped walk
}

TEST_F(Wcnt32, SortAndUnitKeysChangeOnlyHowTheLinesShow) {
    TempDir tmp;
    std::string root = tmp / "sizes";
    const long long three = 3LL << 30;
    makeSparseFiles(root, three);
    ASSERT_TRUE(testsupport::writeFile(root + "/m/f", std::string(1536 * 1024, 'm')));
    ASSERT_TRUE(testsupport::writeFile(root + "/a/f", std::string(1000, 'a')));
    ASSERT_TRUE(testsupport::makeDirs(root + "/b"));
    openDialog(root);
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    long long all = 3 * three + 1536 * 1024 + 1000;
    const std::vector<std::string> walkOrder = {line(1000, root + "/a"), line(0, root + "/b"),
                                                line(1536 * 1024, root + "/m"), line(2 * three, root + "/x"),
                                                line(all, root)};
    ASSERT_EQ(listed(), walkOrder);
    auto press = [&](char c) { ASSERT_TRUE(pmInjectChar(dlg, KC_CHAR, static_cast<USHORT>(c), 0)); };
    auto human = [&](const char* size, const std::string& path) {
        char buf[32];
        snprintf(buf, sizeof buf, "%10s ", size);
        return buf + path;
    };
    press('s');
    EXPECT_EQ(
        listed(),
        (std::vector<std::string>{line(all, root), line(2 * three, root + "/x"), line(1536 * 1024, root + "/m"),
                                  line(1000, root + "/a"), line(0, root + "/b")}));
    press('h');
    EXPECT_EQ(
        listed(),
        (std::vector<std::string>{human("9.0G", root), human("6.0G", root + "/x"), human("1.5M", root + "/m"),
                                  human("1000", root + "/a"), human("0", root + "/b")}));
    // Lines that arrive while sorted take their place.
    refresh();
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(
        listed(),
        (std::vector<std::string>{human("9.0G", root), human("6.0G", root + "/x"), human("1.5M", root + "/m"),
                                  human("1000", root + "/a"), human("0", root + "/b")}));
    press('s');
    press('h');
    EXPECT_EQ(listed(), walkOrder);  // back to the display as it was
}

// c adds the number of files below each line, C sorts by it, g adds a bar of
// each line's share of its parent's total; each key again takes it back. Bars
// pressed before the walk are drawn as the parents' lines arrive (after their
// sub-directories'), and lines that arrive sorted take their place.
TEST_F(Wcnt32, FileCountsBarsAndTheirOrder) {
    SmallTree t;
    const std::string& r = t.root;
    openDialog(r);
    auto press = [&](char c) { ASSERT_TRUE(pmInjectChar(dlg, KC_CHAR, static_cast<USHORT>(c), 0)); };
    press('g');  // before any line has arrived
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(),
              (std::vector<std::string>{
                  "      1005 [######### ] " + r + "/A",
                  "         0 [          ] " + r + "/b",
                  "        22 [          ] " + r + "/c",
                  "         0 [          ] " + r + "/Zed",
                  "      1136 [##########] " + r,
              }));
    press('c');
    press('C');
    const std::vector<std::string> byFiles = {
        "      1136        7 [##########] " + r,          "      1005        2 [######### ] " + r + "/A",
        "        22        2 [          ] " + r + "/c",   "         0        0 [          ] " + r + "/b",
        "         0        0 [          ] " + r + "/Zed",
    };
    EXPECT_EQ(listed(), byFiles);
    refresh();  // the lines arrive sorted, their bars drawn when the parent comes
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed(), byFiles);
    press('s');  // by size instead of by files
    EXPECT_EQ(listed()[1], "      1005        2 [######### ] " + r + "/A");
    EXPECT_EQ(listed()[2], "        22        2 [          ] " + r + "/c");
    press('s');
    press('g');
    press('c');
    EXPECT_EQ(listed(), t.lines(2, r));  // back to the display as it was
    // Two levels: each bar is a share of its own parent's total.
    setDepth(3);
    press('g');
    refresh();
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    EXPECT_EQ(listed()[0], "         5 [          ] " + r + "/A/sub");
    EXPECT_EQ(listed()[1], "      1005 [######### ] " + r + "/A");
}

// While a walk runs the title says what it has read so far: the directories
// entered before this one and the bytes of their files (each directory of the
// wide tree holds one byte).
TEST_F(Wcnt32, ProgressTitlesSayWhatTheWalkHasRead) {
    WideTree t(300);
    // The dialog stops for a while at every tenth line, so the worker waits for
    // room and its titles (one at most every 16 ms) spread over the walk.
    int linesSeen = 0;
    got.hook = [&](HWND, USHORT cmd, const char*) {
        if (cmd == CMD_ADDLINE && ++linesSeen % 10 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    auto counts = [](int dirs, int bytes) {
        return " (" + std::to_string(dirs) + (dirs == 1 ? " directory, " : " directories, ") +
            std::to_string(bytes) + (bytes == 1 ? " byte)" : " bytes)");
    };
    int progress = 0;
    for (const std::string& title : got.shownTitles) {
        if (title == finalTitle() || title == WAITING) continue;
        ++progress;
        if (title.rfind(t.root + " (", 0) == 0) {
            EXPECT_EQ(title, t.root + counts(0, 0));
            continue;
        }
        int i = -1;
        ASSERT_EQ(sscanf(title.c_str() + t.root.size(), "/d%d", &i), 1) << title;
        char name[16];
        snprintf(name, sizeof name, "/d%03d", i);
        EXPECT_EQ(title, t.root + name + counts(i + 1, i));
    }
    EXPECT_GE(progress, 5);
    EXPECT_EQ(got.shownTitles.back(), finalTitle());
}

// With h on, the bytes read so far show in K, M, G as the sizes do (here each
// directory holds 1536 bytes).
TEST_F(Wcnt32, ProgressTitlesShowHumanUnitsWithH) {
    TempDir tmp;
    std::string root = tmp / "kilo";
    for (int i = 0; i < 300; ++i) {
        char name[16];
        snprintf(name, sizeof name, "/d%03d/f", i);
        testsupport::writeFile(root + name, std::string(1536, 'k'));
    }
    int linesSeen = 0;
    got.hook = [&](HWND, USHORT cmd, const char*) {
        if (cmd == CMD_ADDLINE && ++linesSeen % 10 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    openDialog(root);
    ASSERT_TRUE(pmInjectChar(dlg, KC_CHAR, 'h', 0));
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    int checked = 0;
    for (const std::string& title : got.shownTitles) {
        int i = -1;
        if (sscanf(title.c_str() + root.size(), "/d%d", &i) != 1 || i < 1) continue;
        char want[64];  // i directories of 1.5K each read before this one (all below 1024K)
        snprintf(want, sizeof want, "/d%03d (%d directories, %.1fK)", i, i + 1, 1.5 * i);
        EXPECT_EQ(title, root + want);
        ++checked;
    }
    EXPECT_GE(checked, 3);
}

TEST_F(Wcnt32, HelpKeyShowsTheKeys) {
    SmallTree t;
    openDialog(t.root);
    ASSERT_TRUE(pumpUntil([&] { return walkDone(); }));
    for (USHORT vk : {USHORT(0), VK_F1}) {
        testing::internal::CaptureStderr();
        ASSERT_TRUE(pmInjectChar(dlg, vk ? KC_VIRTUALKEY : KC_CHAR, vk ? 0 : '?', vk));
        std::string box = testing::internal::GetCapturedStderr();  // no terminal: the box's text
        EXPECT_EQ(box.rfind(std::string(TITLE_PREFIX) + "Enter ", 0), 0u) << box;
        for (const char* k :
             {"Backspace", "Up, Down", "\ns ", "\nh ", "\nc ", "\nC ", "\ng ", "Ctrl+L", "Esc, q", "?, F1"})
            EXPECT_NE(box.find(k), std::string::npos) << k;
    }
    EXPECT_EQ(listed(), t.lines(2, t.root));
}

TEST_F(Wcnt32, ClosingDuringAWalkLosesNothingPosted) {
    WideTree t(300);
    openDialog(t.root);
    // Let the worker fill the queue and wait for room, then close the dialog.
    for (int i = 0; i < 10000 && pmQueryMsgCount(hmq) < 50; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(pmQueryMsgCount(hmq), 50u);
    ASSERT_TRUE(pmInjectChar(dlg, KC_VIRTUALKEY, 0, VK_ESC));
    EXPECT_EQ(WinProcessDlg(dlg), DID_CANCEL);
    WinDestroyWindow(dlg);  // the queued texts are handed to the procedure and freed
    dlg = 0;
    EXPECT_EQ(pmQueryMsgCount(hmq), 0u);
    stopWorker();  // the worker, whose posts now fail, is stopped and waited for
    EXPECT_EQ(tid.load(), 0u);
}

}  // namespace
