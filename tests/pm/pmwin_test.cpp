// The window layer without a terminal: queue, posting from other threads, modal
// dialogs from templates, the default dialog procedure, the controls, the layout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pmsession.h"
#include "pmwin.h"
#include "testsupport.h"

namespace {

// Test dialogs: the disk-usage layout with ids of their own, and broken ones.
enum : USHORT { DLG_TEST = 900, DLG_NOFRAME = 901, DLG_BADCLASS = 902, DLG_FOCUS = 903 };
enum : USHORT { ID_LIST = 10, ID_BUTTON = 11, ID_SPIN = 12, ID_LABEL = 13, ID_OTHER = 14 };

// The table travels without a count, so the closing entry with id 0 marks its end.
const PRESPARAM colours[] = {
    {PP_FOREGROUNDCOLOR, 0xFFFF00, nullptr}, {PP_BACKGROUNDCOLOR, 0x0000FF, nullptr}, {0, 0, nullptr}};
// The frame comes first and the controls follow. Positions are in dialog units, with y counted
// upwards from the bottom: the button at 172 of 190 lands near the top, the list box at 7 near the
// bottom. The layout tests derive their cell numbers from these values, at 4 units per column and
// 8 per row.
const DLGTITEM testItems[] = {
    {WC_FRAME, DLG_TEST, "Test dialog", 49, 59, 366, 190, WS_VISIBLE | FS_DLGBORDER,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON, nullptr},
    {WC_LISTBOX, ID_LIST, "", 7, 7, 348, 164, WS_VISIBLE | LS_HORZSCROLL, 0, colours},
    {WC_BUTTON, ID_BUTTON, "~Refresh", 7, 172, 84, 14, WS_VISIBLE | WS_TABSTOP, 0, nullptr},
    {WC_SPINBUTTON, ID_SPIN, "", 173, 174, 48, 12, WS_VISIBLE | WS_TABSTOP | SPBS_NUMERICONLY | SPBS_JUSTRIGHT, 0,
     nullptr},
    {WC_STATIC, ID_LABEL, "Display Depth:", 103, 173, 62, 10, WS_VISIBLE | SS_TEXT | DT_RIGHT | DT_MNEMONIC, 0,
     nullptr},
    {WC_BUTTON, ID_OTHER, "~Other", 240, 172, 60, 14, WS_VISIBLE | WS_TABSTOP, 0, nullptr},
};
// The last number must match the length of testItems, frame included. The 0 names no control for
// the focus, so it goes to the first tab stop.
const DLGTEMPLATE testDlg = {850, 0, testItems, 6};
// 3 is an index into testItems: frame 0, list box 1, button 2, spin button 3. Reordering the items
// moves the focus elsewhere.
const DLGTEMPLATE focusDlg = {850, 3, testItems, 6};  // the spin button has the focus
// A template has to begin with a frame; this one begins with a button, so loading it must fail.
const DLGTITEM noFrameItems[] = {{WC_BUTTON, 1, "x", 0, 0, 10, 10, WS_VISIBLE, 0, nullptr}};
const DLGTEMPLATE noFrameDlg = {850, 0, noFrameItems, 1};
// The frame is valid here, so it is the unknown class of the second item that must make the load
// fail.
const DLGTITEM badClassItems[] = {{WC_FRAME, 1, "x", 0, 0, 100, 100, WS_VISIBLE, 0, nullptr},
                                  {0x1234, 2, "y", 0, 0, 10, 10, WS_VISIBLE, 0, nullptr}};
const DLGTEMPLATE badClassDlg = {850, 0, badClassItems, 2};
const RESOURCE testResources[] = {{RT_DIALOG, DLG_TEST, &testDlg},
                                  {RT_DIALOG, DLG_NOFRAME, &noFrameDlg},
                                  {RT_DIALOG, DLG_BADCLASS, &badClassDlg},
                                  {RT_DIALOG, DLG_FOCUS, &focusDlg},
                                  {0, 0, nullptr}};
// A namespace-scope object, constructed before main runs, so the templates can be found by the
// first test that loads one.
const PMRESOURCES registered(testResources);

// What the test dialog procedure saw.
struct Seen {
    // For WM_COMMAND and WM_CONTROL the low word is the control's id, for WM_SYSCOMMAND the SC_
    // value; count() searches for such pairs.
    std::vector<std::pair<ULONG, USHORT>> msgs;  // message, low word of mp1
    std::vector<std::string> texts;              // WM_USER texts in arrival order
    // Stays true once set, so together with afterDestroy it only means something in a test that
    // loads a single dialog.
    bool destroyed = false;
    ULONG afterDestroy = 0;
};
// testProc is a plain function and cannot reach the fixture, so SetUp points this at the fixture's
// record and TearDown clears it.
Seen* seen = nullptr;

// Records each message while a record is set, then answers WM_USER and the Refresh command itself
// and leaves everything else to WinDefDlgProc. A dialog therefore behaves as by default, apart
// from these two messages.
MRESULT testProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (seen) {
        // Tested before the flag is set below, so that WM_DESTROY does not count itself.
        if (seen->destroyed) ++seen->afterDestroy;
        seen->msgs.emplace_back(msg, SHORT1FROMMP(mp1));
        if (msg == WM_DESTROY) seen->destroyed = true;
        if (msg == WM_USER) {
            // A WM_USER message owns the heap string in mp2: whoever receives it copies the text
            // and frees it. A post of WM_USER to a live dialog must therefore carry a malloc'ed
            // string, never null.
            auto* text = static_cast<char*>(PVOIDFROMMP(mp2));
            seen->texts.emplace_back(text);
            free(text);
            return 0;
        }
    }
    // WinDefDlgProc would dismiss the dialog on this command. Answering it here lets a test press
    // the button repeatedly; ID_OTHER is not caught and does dismiss.
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == ID_BUTTON) return 0;  // handled, stays open
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Adds 1 for each recorded message that matches in both parts. The total runs from the start of
// the test or the last clear of the record, so tests compare growing numbers (1, 2, 3) rather than
// single events.
size_t count(ULONG msg, USHORT low) {
    size_t n = 0;
    for (auto& [m, l] : seen->msgs) n += m == msg && l == low;
    return n;
}

// Fixture with a session (hab, hmq) on the test's own thread and at most one dialog in dlg. A test
// loads the dialog, injects keys or clicks or sends messages, and checks the controls or the
// record. A test that destroys the dialog itself must set dlg to 0 or load another, or TearDown
// destroys a stale handle.
class Layer : public ::testing::Test, protected testsupport::PmSession {
protected:
    void SetUp() override {
        openSession();
        // A fatal assertion inside openSession only returns from openSession, so SetUp has to stop
        // by itself.
        if (HasFatalFailure()) return;
        // A fixed size makes the cell positions in the tests predictable, whatever the terminal
        // that runs them.
        pmSetScreenSize(80, 24);
        seen = &record;
    }
    void TearDown() override {
        // The order matters: destroying the dialog still delivers queued messages to testProc,
        // which frees their WM_USER texts only while seen is set. So seen is cleared last.
        if (dlg) WinDestroyWindow(dlg);
        closeSession();
        seen = nullptr;
    }
    // Loading calls testProc with WM_INITDLG before it returns, so the record is no longer empty
    // afterwards. A failed load leaves dlg at 0. An earlier dialog is not destroyed here; the
    // caller does that first.
    HWND load(ULONG id = DLG_TEST) {
        dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, testProc, NULLHANDLE, id, nullptr);
        return dlg;
    }
    HWND item(USHORT id) { return WinWindowFromID(dlg, id); }
    // The key takes effect within the call: tests check the result straight after it, without
    // running the message loop. The assertion leaves only this helper, so a failing key does not
    // stop the test.
    void key(USHORT fs, USHORT ch, USHORT vk) { ASSERT_TRUE(pmInjectChar(dlg, fs, ch, vk)); }
    void vkey(USHORT vk, USHORT extra = 0) { key(KC_VIRTUALKEY | extra, 0, vk); }
    void chr(char c, USHORT extra = 0) { key(KC_CHAR | extra, static_cast<USHORT>(c), 0); }
    PMCELLRECT rect(USHORT id) {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        PMCELLRECT r{};
        EXPECT_TRUE(pmQueryCellRect(item(id), &r));
        return r;
    }
    // The value comes back through the pointer in mp1, while the message's result tells whether
    // the field holds a valid number. The two can differ: an emptied field gives the last valid
    // value with a result of FALSE.
    LONG spinValue(USHORT how = SPBQ_DONOTUPDATE, BOOL* valid = nullptr) {
        // A start value below the limits used in these tests shows up if the control writes
        // nothing.
        LONG v = -1;
        BOOL ok = LONGFROMMR(WinSendDlgItemMsg(dlg, ID_SPIN, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, how)));
        if (valid) *valid = ok;
        return v;
    }
    LONG topIndex() { return LONGFROMMR(WinSendDlgItemMsg(dlg, ID_LIST, LM_QUERYTOPINDEX, MPVOID, MPVOID)); }
    void addLines(int n, const std::string& prefix = "line ") {
        for (int i = 0; i < n; ++i) {
            std::string t = prefix;
            t += std::to_string(i);
            WinSendDlgItemMsg(dlg, ID_LIST, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                              MPFROMP(t.c_str()));
        }
    }

    HWND dlg = 0;
    Seen record;
};

// The receiver frees the copy. If the post is refused the caller still owns it and must free it.
char* heapText(const std::string& s) { return strdup(s.c_str()); }

// prefix and number ("m7").
std::string numbered(const char* prefix, int i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}

TEST_F(Layer, AnchorAndQueueAreOnePerThread) {
    EXPECT_EQ(WinInitialize(PMINIT_NOTERMINAL), 0u);  // this thread has one
    EXPECT_EQ(WinCreateMsgQueue(hab, 10), 0u);        // and a queue
    EXPECT_EQ(WinCreateMsgQueue(0, 10), 0u);
    EXPECT_EQ(pmQueryMsgCapacity(hmq), 50u);
    // Anchor block and queue belong to a thread, so this one starts with neither although the
    // test's thread has both.
    std::thread other([] {
        EXPECT_EQ(WinCreateMsgQueue(0, 10), 0u);  // no anchor block on this thread
        HAB h = WinInitialize(PMINIT_NOTERMINAL);
        EXPECT_NE(h, 0u);
        // A size of 0 asks for the default.
        HMQ q = WinCreateMsgQueue(h, 0);
        EXPECT_EQ(pmQueryMsgCapacity(q), 10u);  // the default size
        EXPECT_TRUE(WinDestroyMsgQueue(q));
        EXPECT_TRUE(WinTerminate(h));
    });
    other.join();
}

TEST_F(Layer, QueueHoldsItsCapacityInOrder) {
    // The 50 posts below fit only if loading leaves nothing in the queue.
    ASSERT_TRUE(load());
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(WinPostMsg(dlg, WM_USER, MPVOID, MPFROMP(heapText(numbered("m", i)))));
    char* refused = heapText("refused");
    EXPECT_FALSE(WinPostMsg(dlg, WM_USER, MPVOID, MPFROMP(refused)));
    // A refused message reaches no procedure, so its text is freed here.
    free(refused);
    EXPECT_EQ(pmQueryMsgCount(hmq), 50u);
    pump();
    ASSERT_EQ(record.texts.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(record.texts[i], numbered("m", i));
    // The null text is harmless only because the message is never delivered to testProc.
    EXPECT_FALSE(WinPostMsg(0x7777777, WM_USER, MPVOID, MPVOID));  // no such window
}

TEST_F(Layer, PeekFiltersAndLeavesTheRest) {
    ASSERT_TRUE(load());
    ASSERT_TRUE(WinPostMsg(dlg, WM_USER + 1, MPFROMSHORT(1), MPVOID));
    ASSERT_TRUE(WinPostMsg(dlg, WM_USER + 2, MPFROMSHORT(2), MPVOID));
    QMSG m;
    // Equal first and last values select one message, here the second in the queue, past an
    // earlier one that does not match. PM_NOREMOVE leaves both in place.
    ASSERT_TRUE(WinPeekMsg(hab, &m, 0, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(m.msg, WM_USER + 2);
    EXPECT_EQ(pmQueryMsgCount(hmq), 2u);
    ASSERT_TRUE(WinPeekMsg(hab, &m, dlg, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    // Zero for the window and both limits means no filter. The message skipped before is still
    // there and comes out now.
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, WM_USER + 1);
    EXPECT_FALSE(WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE));
}

TEST_F(Layer, PostsFromAnotherThreadWakeTheOwner) {
    ASSERT_TRUE(load());
    std::thread poster([h = dlg] {
        // The pause makes it likely that the owner is already blocked in WinGetMsg when the post
        // arrives. If it is not, the test still passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        WinPostMsg(h, WM_USER, MPVOID, MPFROMP(strdup("late")));
        WinPostMsg(h, WM_QUIT, MPVOID, MPVOID);
    });
    QMSG m;
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));  // blocks until the post
    WinDispatchMsg(hab, &m);
    EXPECT_FALSE(WinGetMsg(hab, &m, 0, 0, 0));  // WM_QUIT
    poster.join();
    EXPECT_EQ(record.texts, std::vector<std::string>{"late"});
}

TEST_F(Layer, SendingFromAnotherThreadCallsNothing) {
    ASSERT_TRUE(load());
    // Starts non-null, so that the null afterwards is known to come from WinSendMsg.
    MRESULT r = reinterpret_cast<MRESULT>(1);
    std::thread t([&] { r = WinSendMsg(dlg, WM_USER + 5, MPVOID, MPVOID); });
    // The owner waits here without taking messages, so a send that waited for the owner would
    // never finish.
    t.join();
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(count(WM_USER + 5, 0), 0u);
}

TEST_F(Layer, WaitForRoomAnswersRoomTimeoutAndGone) {
    ASSERT_TRUE(load());
    EXPECT_EQ(pmWaitRoom(dlg, 0), PMWR_ROOM);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(WinPostMsg(dlg, WM_USER + 1, MPVOID, MPVOID));
    // All 50 places are taken and nobody removes a message, so only the timeout can end the wait.
    EXPECT_EQ(pmWaitRoom(dlg, 20), PMWR_TIMEOUT);
    // A worker waiting for room gets it when the owner takes a message.
    std::atomic<ULONG> answer{99};
    // The handle is captured by value, since the second waiter runs while this thread sets dlg to
    // 0.
    std::thread worker([&, h = dlg] { answer = pmWaitRoom(h, 10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    QMSG m;
    // Takes one of the 50 messages, which must end the worker's wait long before its timeout.
    ASSERT_TRUE(WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE));
    worker.join();
    EXPECT_EQ(answer.load(), PMWR_ROOM);
    // A waiter learns that the window went away.
    ASSERT_TRUE(WinPostMsg(dlg, WM_USER + 1, MPVOID, MPVOID));
    std::thread waiter([&, h = dlg] { answer = pmWaitRoom(h, 10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The post above filled the queue again, so the waiter is held up until the window goes. It
    // must answer PMWR_GONE and not take the end of the window for room.
    WinDestroyWindow(dlg);
    HWND gone = dlg;
    dlg = 0;
    waiter.join();
    EXPECT_EQ(answer.load(), PMWR_GONE);
    EXPECT_EQ(pmWaitRoom(gone, 0), PMWR_GONE);
}

TEST_F(Layer, DestroyHandsQueuedMessagesToTheWindowFirst) {
    ASSERT_TRUE(load());
    for (const char* t : {"a", "b", "c"}) ASSERT_TRUE(WinPostMsg(dlg, WM_USER, MPVOID, MPFROMP(strdup(t))));
    HWND gone = dlg;
    // Destroying delivers the queued messages before WM_DESTROY. Dropping them instead would leak
    // the texts they own, and delivering them later would call a procedure whose window is gone.
    ASSERT_TRUE(WinDestroyWindow(dlg));
    dlg = 0;
    EXPECT_EQ(record.texts, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(record.destroyed);
    EXPECT_EQ(record.afterDestroy, 0u);  // nothing after WM_DESTROY
    EXPECT_EQ(pmQueryMsgCount(hmq), 0u);
    char* late = strdup("late");
    EXPECT_FALSE(WinPostMsg(gone, WM_USER, MPVOID, MPFROMP(late)));
    free(late);
}

TEST_F(Layer, DestroyingTheQueueDestroysItsDialogs) {
    ASSERT_TRUE(load());
    ASSERT_TRUE(WinPostMsg(dlg, WM_USER, MPVOID, MPFROMP(strdup("pending"))));
    ASSERT_TRUE(WinDestroyMsgQueue(hmq));
    EXPECT_EQ(record.texts, std::vector<std::string>{"pending"});
    EXPECT_TRUE(record.destroyed);
    // The dialog went with its queue, so TearDown must not destroy it again.
    dlg = 0;
    hmq = WinCreateMsgQueue(hab, 50);  // for TearDown
}

struct TemplateCase {
    ULONG id;
    HMODULE module;
    bool loads;
};

TEST_F(Layer, TemplatesThatCannotBeLoaded) {
    const TemplateCase cases[] = {
        {DLG_TEST, NULLHANDLE, true},     {DLG_TEST, 5, false},  // only the program's own resources
        {4242, NULLHANDLE, false},                               // no such template
        {DLG_NOFRAME, NULLHANDLE, false}, {DLG_BADCLASS, NULLHANDLE, false},
    };
    for (const auto& c : cases) {
        // A local handle keeps dlg at 0, so nothing is left for TearDown.
        HWND h = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, testProc, c.module, c.id, nullptr);
        EXPECT_EQ(h != 0, c.loads) << c.id;
        if (h) WinDestroyWindow(h);
        // WinDlgBox is tried only for the templates that fail. With a good one it would enter a
        // modal loop that nothing here ends.
        if (!c.loads) {
            EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, testProc, c.module, c.id, nullptr), DID_ERROR) << c.id;
        }
    }
}

TEST_F(Layer, InitDialogComesFirstAndFocusGoesToTheFirstTabStop) {
    ASSERT_TRUE(load());
    ASSERT_FALSE(record.msgs.empty());
    EXPECT_EQ(record.msgs.front().first, WM_INITDLG);
    PMCELLRECT r{};
    EXPECT_TRUE(pmQueryCellRect(item(ID_BUTTON), &r));
    char text[64];
    EXPECT_EQ(WinQueryWindowText(dlg, sizeof text, text), 11);
    EXPECT_STREQ(text, "Test dialog");
    // Five bytes hold four characters and the terminating null; the result counts only the
    // characters.
    EXPECT_EQ(WinQueryWindowText(dlg, 5, text), 4);  // cut to the buffer
    EXPECT_STREQ(text, "Test");
    WinDestroyWindow(dlg);
    dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, testProc, NULLHANDLE, DLG_FOCUS, nullptr);
    ASSERT_TRUE(dlg);
    vkey(VK_UP);                // the spin button has the focus from the template
    EXPECT_EQ(spinValue(), 0);  // limits 0..0 until set
}

// A modal loop ended by a post from another thread.
TEST_F(Layer, ProcessDlgRunsUntilDismissed) {
    ASSERT_TRUE(load());
    std::thread t([h = dlg] {
        // strdup copies the digits while the temporary string still exists; testProc frees the
        // copy.
        for (int i = 0; i < 3; ++i) WinPostMsg(h, WM_USER, MPVOID, MPFROMP(strdup(std::to_string(i).c_str())));
        // Posted last, so the three texts are handled before the loop ends. The id becomes the
        // result of WinProcessDlg.
        WinPostMsg(h, WM_COMMAND, MPFROMSHORT(4711), MPVOID);  // unknown: WinDefDlgProc dismisses
    });
    EXPECT_EQ(WinProcessDlg(dlg), 4711u);
    t.join();
    EXPECT_EQ(record.texts, (std::vector<std::string>{"0", "1", "2"}));
}

struct KeyCase {
    const char* what;
    USHORT fs, ch, vk;
    bool dismissed;
    ULONG result;
};

TEST_F(Layer, DismissingKeys) {
    const KeyCase cases[] = {
        {"Esc", KC_VIRTUALKEY, 0, VK_ESC, true, DID_CANCEL},
        {"Ctrl+C closes through the system menu", KC_CHAR | KC_CTRL, 'c', 0, true, DID_CANCEL},
        {"Alt+Space then C", KC_ALT | KC_VIRTUALKEY | KC_CHAR, ' ', VK_SPACE, false, 0},
        {"Enter without a default button", KC_VIRTUALKEY, 0, VK_NEWLINE, false, 0},
        {"a letter that is no mnemonic", KC_CHAR, 'z', 0, false, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(load()) << c.what;
        // Posted before the key, yet a dismissing key still wins, because the key acts at once
        // while this message waits for the loop. For the other keys the loop reaches it and
        // returns 777, which proves that the key dismissed nothing.
        ASSERT_TRUE(WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(777), MPVOID));  // ends the loop if nothing else did
        key(c.fs, c.ch, c.vk);
        ULONG r = WinProcessDlg(dlg);
        EXPECT_EQ(r, c.dismissed ? c.result : 777u) << c.what;
        // Dismissing only ends the loop; the window still exists and has to be destroyed.
        WinDestroyWindow(dlg);
        dlg = 0;
    }
    // The system menu: Alt+Space opens it, "c" chooses Close.
    ASSERT_TRUE(load());
    // Drops what the earlier dialogs recorded, so that the counts below belong to this one.
    record.msgs.clear();
    key(KC_ALT | KC_VIRTUALKEY | KC_CHAR, ' ', VK_SPACE);
    chr('c');
    EXPECT_EQ(WinProcessDlg(dlg), DID_CANCEL);
    // Close in the menu runs through the whole chain: WM_SYSCOMMAND with SC_CLOSE, then WM_CLOSE,
    // then dismissal with DID_CANCEL.
    EXPECT_EQ(count(WM_SYSCOMMAND, SC_CLOSE), 1u);
    EXPECT_EQ(count(WM_CLOSE, 0), 1u);
}

TEST_F(Layer, ButtonsArePressedByKeysMnemonicsAndTheMouse) {
    ASSERT_TRUE(load());
    auto presses = [&] { return count(WM_COMMAND, ID_BUTTON); };
    vkey(VK_NEWLINE);  // the button has the focus
    EXPECT_EQ(presses(), 1u);
    vkey(VK_SPACE);
    EXPECT_EQ(presses(), 2u);
    vkey(VK_TAB);  // to the spin button: Enter presses nothing now
    vkey(VK_NEWLINE);
    EXPECT_EQ(presses(), 2u);
    chr('r', KC_ALT);  // Alt+R anywhere
    EXPECT_EQ(presses(), 3u);
    // Upper and lower case of a mnemonic count the same.
    chr('R', KC_ALT);
    EXPECT_EQ(presses(), 4u);
    PMCELLRECT b = rect(ID_BUTTON);
    ASSERT_TRUE(pmInjectMouse(dlg, b.col + 1, b.row, PMM_CLICK));
    EXPECT_EQ(presses(), 5u);
    // Alt+O is the other button's mnemonic: it goes to the procedure, which dismisses.
    chr('o', KC_ALT);
    EXPECT_EQ(count(WM_COMMAND, ID_OTHER), 1u);
}

TEST_F(Layer, TabMovesBetweenTabStopsBothWays) {
    ASSERT_TRUE(load());
    // Tab stops in template order: button, spin, other button; Up changes only the spin.
    WinSendDlgItemMsg(dlg, ID_SPIN, SPBM_SETLIMITS, MPFROMLONG(100), MPFROMLONG(0));
    // Finds the focus by its effect: if Up changes the value, the spin button has it. Down then
    // restores the value, so repeated probes never creep up to the limit.
    auto spinHasFocus = [&] {
        LONG before = spinValue();
        vkey(VK_UP);
        LONG after = spinValue();
        if (after != before) vkey(VK_DOWN);
        return after != before;
    };
    // The focus runs button, spin, other, button, spin with Tab, then button, other, spin with
    // Shift+Tab. The probe is true at each stop on the spin button.
    EXPECT_FALSE(spinHasFocus());
    vkey(VK_TAB);
    EXPECT_TRUE(spinHasFocus());
    vkey(VK_TAB);
    EXPECT_FALSE(spinHasFocus());
    vkey(VK_TAB);  // wraps to the first button
    vkey(VK_TAB);
    EXPECT_TRUE(spinHasFocus());
    vkey(VK_BACKTAB, KC_SHIFT);
    EXPECT_FALSE(spinHasFocus());
    vkey(VK_BACKTAB, KC_SHIFT);  // wraps to the last
    vkey(VK_BACKTAB, KC_SHIFT);
    EXPECT_TRUE(spinHasFocus());
}

TEST_F(Layer, ListBoxItems) {
    ASSERT_TRUE(load());
    auto insert = [&](SHORT at, const char* t) {
        return LONGFROMMR(
            WinSendDlgItemMsg(dlg, ID_LIST, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(at)), MPFROMP(t)));
    };
    EXPECT_EQ(insert(LIT_END, "one"), 0);
    EXPECT_EQ(insert(LIT_END, "three"), 1);
    // Inserting at 1 moves "three" from 1 to 2.
    EXPECT_EQ(insert(1, "two"), 1);
    EXPECT_EQ(insert(LIT_END, nullptr), LIT_ERROR);
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_LIST, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 3);
    const char* expect[] = {"one", "two", "three"};
    for (SHORT i = 0; i < 3; ++i) {
        char buf[16];
        // The index goes in the low half of mp1 and the buffer size in the high half; the result
        // is the length without the terminating null.
        LONG n = LONGFROMMR(
            WinSendDlgItemMsg(dlg, ID_LIST, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf)));
        EXPECT_EQ(n, static_cast<LONG>(strlen(expect[i])));
        EXPECT_STREQ(buf, expect[i]);
    }
    // Three bytes take "th" and the null, so "three" is cut and still terminated.
    char small[3];
    WinSendDlgItemMsg(dlg, ID_LIST, LM_QUERYITEMTEXT, MPFROM2SHORT(2, sizeof small), MPFROMP(small));
    EXPECT_STREQ(small, "th");
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_LIST, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(7), MPVOID)),
              LIT_ERROR);
    // A new text for an item keeps its place; an item that is not there is refused.
    auto setText = [&](SHORT at, const char* t) {
        return LONGFROMMR(
            WinSendDlgItemMsg(dlg, ID_LIST, LM_SETITEMTEXT, MPFROMSHORT(static_cast<USHORT>(at)), MPFROMP(t)));
    };
    EXPECT_TRUE(setText(1, "TWO, now longer"));
    EXPECT_FALSE(setText(3, "four"));
    // -1 travels as 0xFFFF in the message. Inserting takes LIT_END as a position, but changing a
    // text needs an item that exists.
    EXPECT_FALSE(setText(-1, "none"));
    EXPECT_FALSE(setText(0, nullptr));
    char buf[32];
    WinSendDlgItemMsg(dlg, ID_LIST, LM_QUERYITEMTEXT, MPFROM2SHORT(1, sizeof buf), MPFROMP(buf));
    EXPECT_STREQ(buf, "TWO, now longer");
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_LIST, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 3);
    EXPECT_TRUE(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_LIST, LM_DELETEALL, MPVOID, MPVOID)));
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_LIST, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 0);
    // An empty list has no top item, which is not the same as index 0.
    EXPECT_EQ(topIndex(), LIT_NONE);
}

struct ScrollCase {
    const char* what;
    USHORT vk;
    LONG top;  // after the key, starting from the top
};

TEST_F(Layer, ListBoxScrollsWithinItsItems) {
    ASSERT_TRUE(load());
    addLines(100);
    PMCELLRECT lb = rect(ID_LIST);
    // On the 80 by 24 screen the list box has 19 rows, 18 of them for lines. The largest top index
    // is then 100 - 18 = 82, PgDn from the top gives 18, and PgUp from the end 64.
    LONG rows = lb.rows - 1;  // the last row is the horizontal scroll bar
    LONG last = 100 - rows;
    const ScrollCase cases[] = {
        {"Down", VK_DOWN, 1},  {"Up at the top", VK_UP, 0}, {"PgDn", VK_PAGEDOWN, rows},
        {"End", VK_END, last}, {"Home", VK_HOME, 0},        {"Left does not move lines", VK_LEFT, 0},
    };
    for (const auto& c : cases) {
        // Each case starts from the top, whatever the one before it did.
        vkey(VK_HOME);
        vkey(c.vk);
        EXPECT_EQ(topIndex(), c.top) << c.what;
    }
    vkey(VK_END);
    vkey(VK_DOWN);
    vkey(VK_PAGEDOWN);
    EXPECT_EQ(topIndex(), last);  // never past the end
    vkey(VK_PAGEUP);
    EXPECT_EQ(topIndex(), last - rows);
    vkey(VK_HOME);
    ASSERT_TRUE(pmInjectMouse(dlg, lb.col + 3, lb.row + 2, PMM_WHEELDOWN));
    // One wheel step moves three lines.
    EXPECT_EQ(topIndex(), 3);
    ASSERT_TRUE(pmInjectMouse(dlg, lb.col + 3, lb.row + 2, PMM_WHEELUP));
    EXPECT_EQ(topIndex(), 0);
    // Down arrow of the vertical scroll bar.
    ASSERT_TRUE(pmInjectMouse(dlg, lb.col + lb.cols - 1, lb.row + rows - 1, PMM_CLICK));
    EXPECT_EQ(topIndex(), 1);
}

TEST_F(Layer, SpinButtonStaysWithinItsLimits) {
    ASSERT_TRUE(load());
    HWND spin = item(ID_SPIN);
    // The upper limit comes first, then the lower one.
    WinSendDlgItemMsg(dlg, ID_SPIN, SPBM_SETLIMITS, MPFROMLONG(10000), MPFROMLONG(0));
    EXPECT_TRUE(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_SPIN, SPBM_SETCURRENTVALUE, MPFROMLONG(2), MPVOID)));
    EXPECT_FALSE(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_SPIN, SPBM_SETCURRENTVALUE, MPFROMLONG(10001), MPVOID)));
    EXPECT_FALSE(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_SPIN, SPBM_SETCURRENTVALUE, MPFROMLONG(-1), MPVOID)));
    // The two refused values left the accepted 2 in place; they were not clamped to a limit.
    EXPECT_EQ(spinValue(), 2);
    // The keys go to the focused control, which after loading is the Refresh button.
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, spin));
    // From 2 the three presses give 1, 0 and 0 again.
    vkey(VK_DOWN);
    vkey(VK_DOWN);
    vkey(VK_DOWN);
    EXPECT_EQ(spinValue(), 0);  // not below the lower limit
    WinSendDlgItemMsg(dlg, ID_SPIN, SPBM_SETCURRENTVALUE, MPFROMLONG(9999), MPVOID);
    vkey(VK_UP);
    vkey(VK_UP);
    EXPECT_EQ(spinValue(), 10000);              // nor above the upper one
    // The keys make three changes: 2 to 1, 1 to 0 and 9999 to 10000. Presses at a limit change
    // nothing. The check is a lower bound, so it does not depend on whether values set by message
    // are notified too.
    EXPECT_GE(count(WM_CONTROL, ID_SPIN), 3u);  // changes are notified
}

struct TypingCase {
    const char* keys;  // digits, 'b' for Backspace, 'x' for a refused '-'
    LONG value;        // what SPBM_QUERYVALUE gives
    bool valid;
};

TEST_F(Layer, SpinButtonTakesTypedDigits) {
    // The field shows 2 at first and the first digit typed replaces it: "7" gives 7, not 27. In
    // "12b" Backspace leaves 1. In "3bb" the field is empty after the first Backspace, so the
    // query gives the 2 set earlier and reports it as not valid.
    const TypingCase cases[] = {
        {"7", 7, true},         {"42", 42, true},        {"0005", 5, true},
        {"10000", 10000, true}, {"100009", 10000, true},  // the last digit would pass the upper limit: refused
        {"12b", 1, true},       {"3bb", 2, false},        // nothing typed is no value: the last valid one
        {"x4", 4, true},                                  // '-' is refused, digits go on
    };
    for (const auto& c : cases) {
        // A new dialog for each case, so that its first digit is again the first one typed after
        // the focus arrives.
        ASSERT_TRUE(load()) << c.keys;
        WinSendDlgItemMsg(dlg, ID_SPIN, SPBM_SETLIMITS, MPFROMLONG(10000), MPFROMLONG(0));
        WinSendDlgItemMsg(dlg, ID_SPIN, SPBM_SETCURRENTVALUE, MPFROMLONG(2), MPVOID);
        ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, item(ID_SPIN)));
        for (const char* k = c.keys; *k; ++k) {
            if (*k == 'b') {
                vkey(VK_BACKSPACE);
            } else if (*k == 'x') {
                chr('-');
            } else {
                chr(*k);
            }
        }
        BOOL valid = FALSE;
        EXPECT_EQ(spinValue(SPBQ_DONOTUPDATE, &valid), c.value) << c.keys;
        EXPECT_EQ(valid != 0, c.valid) << c.keys;
        WinDestroyWindow(dlg);
        dlg = 0;
    }
    // Leaving the field keeps a valid typed value.
    ASSERT_TRUE(load());
    WinSendDlgItemMsg(dlg, ID_SPIN, SPBM_SETLIMITS, MPFROMLONG(10000), MPFROMLONG(0));
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, item(ID_SPIN)));
    chr('3');
    chr('1');
    vkey(VK_TAB);
    vkey(VK_BACKTAB, KC_SHIFT);
    // Up goes on from the typed 31, so 32 shows that moving away and back did not discard it.
    vkey(VK_UP);
    EXPECT_EQ(spinValue(), 32);
}

struct LayoutCase {
    LONG cols, rows;
};

TEST_F(Layer, LayoutFillsTheScreenAndStretchesTheListBox) {
    ASSERT_TRUE(load());
    PMCELLRECT frame{};
    const LayoutCase cases[] = {{80, 24}, {120, 40}, {200, 60}, {60, 20}};
    for (const auto& c : cases) {
        ASSERT_TRUE(pmSetScreenSize(c.cols, c.rows));
        // The frame starts maximised, so a new screen size gives it the whole screen and lays its
        // items out again.
        ASSERT_TRUE(pmQueryCellRect(dlg, &frame));
        EXPECT_EQ(frame.cols, c.cols);
        EXPECT_EQ(frame.rows, c.rows);
        PMCELLRECT lb = rect(ID_LIST), btn = rect(ID_BUTTON), spin = rect(ID_SPIN), label = rect(ID_LABEL);
        // The top row of items sits on one line, below the title bar and a spacer.
        EXPECT_EQ(btn.row, 2);
        EXPECT_EQ(spin.row, 2);
        EXPECT_EQ(label.row, 2);
        EXPECT_EQ(btn.rows, 1);
        // Same as the button ending at or before the label's first column: they may touch but not
        // overlap.
        EXPECT_LT(btn.col + btn.cols, label.col + 1);
        EXPECT_LE(label.col + label.cols, spin.col);
        // The list box runs from below them to near the frame's edges.
        EXPECT_EQ(lb.row, 3);
        EXPECT_EQ(lb.col, 3);
        // On the right 366 - 7 - 348 = 11 units remain, 2.75 columns; with the border that is
        // 3.75, rounded to 4. Below, 7 units are 0.875 rows; with the border 1.875, rounded to 2.
        EXPECT_EQ(c.cols - (lb.col + lb.cols), 4) << c.cols;  // 2.75 cells and the border
        EXPECT_EQ(c.rows - (lb.row + lb.rows), 2) << c.rows;  // 0.875 rows and the border
    }
    // The button keeps its size; the list box grows.
    pmSetScreenSize(80, 24);
    PMCELLRECT small = rect(ID_LIST), b1 = rect(ID_BUTTON);
    pmSetScreenSize(160, 50);
    PMCELLRECT big = rect(ID_LIST), b2 = rect(ID_BUTTON);
    EXPECT_EQ(b1.cols, b2.cols);
    // All the growth goes to the list box: 160 - 80 columns and 50 - 24 rows.
    EXPECT_EQ(big.cols - small.cols, 80);
    EXPECT_EQ(big.rows - small.rows, 26);
}

TEST_F(Layer, FrameStatesFromTheSystemCommands) {
    ASSERT_TRUE(load());
    PMCELLRECT f{};
    EXPECT_EQ(pmQueryFrameState(dlg), PMFS_MAXIMIZED);
    WinSendMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), MPVOID);
    EXPECT_EQ(pmQueryFrameState(dlg), PMFS_MINIMIZED);
    ASSERT_TRUE(pmQueryCellRect(dlg, &f));
    EXPECT_EQ(f.rows, 1);
    // Minimised, the frame is a single line on the last of the 24 rows.
    EXPECT_EQ(f.row, 23);
    PMCELLRECT r{};
    EXPECT_FALSE(pmQueryCellRect(item(ID_LIST), &r));  // hidden while minimised
    vkey(VK_NEWLINE);                                  // Enter restores it
    // Enter returns to the state before minimising, here maximised; SC_RESTORE below is what gives
    // the template's own size.
    EXPECT_EQ(pmQueryFrameState(dlg), PMFS_MAXIMIZED);
    WinSendMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPVOID);
    EXPECT_EQ(pmQueryFrameState(dlg), PMFS_RESTORED);
    // The restored frame needs 94 columns and 26 rows, more than the 80 by 24 screen has.
    pmSetScreenSize(200, 60);
    ASSERT_TRUE(pmQueryCellRect(dlg, &f));
    // 366 / 4 = 91.5 rounds up to 92, and the two border columns make 94. For the rows 190 / 8 =
    // 23.75 gives 24, plus one for the title bar and one for the bottom border. The column is the
    // template's x: 49 / 4, about 12.
    EXPECT_EQ(f.cols, 94);  // 366 units and the border
    EXPECT_EQ(f.rows, 26);  // 190 units, title bar and border
    EXPECT_EQ(f.col, 12);
    // A click on the maximise button of the title bar.
    ASSERT_TRUE(pmInjectMouse(dlg, f.col + f.cols - 2, f.row, PMM_CLICK));
    EXPECT_EQ(pmQueryFrameState(dlg), PMFS_MAXIMIZED);
}

// Runs `body` with standard error going to a file and returns what it wrote.
template <class F>
std::string stderrOf(F body) {
    testsupport::TempDir tmp;
    std::string file = tmp / "err";
    // Text buffered earlier must go to the real standard error and not into the file.
    fflush(stderr);
    int saved = dup(2);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Replacing descriptor 2 itself also catches output that bypasses stdio. The file stays open
    // through it when fd is closed.
    dup2(fd, 2);
    close(fd);
    body();
    // Flushed before descriptor 2 is put back, or buffered text would miss the file.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // Read while tmp still exists; its destructor runs only after the result has been built.
    return testsupport::readFile(file);
}

struct BoxCase {
    const char* caption;
    const char* text;
    const char* written;
};

TEST(MessageBox, WithoutATerminalTheTextGoesToStandardError) {
    // A caption that brings its own separator is joined to the text as it is, while a plain one
    // gets ": ". An empty caption adds nothing, and null for both leaves just the line end.
    const BoxCase cases[] = {
        {"WCNT/2 - ", "Failed to Initialise Window System", "WCNT/2 - Failed to Initialise Window System\n"},
        {"Title", "text", "Title: text\n"},
        {"", "only text", "only text\n"},
        {nullptr, nullptr, "\n"},
    };
    for (const auto& c : cases) {
        // 0 is not MBID_OK, so the check below shows that the call really answered.
        ULONG r = 0;
        std::string err = stderrOf(
            [&] { r = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, c.text, c.caption, 0, MB_OK | MB_ERROR); });
        EXPECT_EQ(err, c.written);
        EXPECT_EQ(r, MBID_OK);
    }
}

TEST(SwitchEntry, NeedsAnEntry) {
    EXPECT_EQ(WinAddSwitchEntry(nullptr), 0u);
    SWCNTRL e{};
    strcpy(e.szSwtitle, "x");
    EXPECT_NE(WinAddSwitchEntry(&e), 0u);
}

}  // namespace
