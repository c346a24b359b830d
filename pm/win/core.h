// Inside the window layer: the window and queue records shared by its modules.
//
// Who owns what. One State record holds the handle tables; its lock guards the
// tables and every queue, because posts come from any thread. A Window belongs to
// the thread that created it: only that thread reads or changes its fields, so
// they need no lock, except `accepting`, which posts read under the lock. A Queue
// belongs to its thread as well; other threads only append to it (under the
// lock) and wake its owner through the queue's eventfd when the owner sleeps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "pmwin.h"

namespace pmwin {

struct Queue {
    HMQ hmq = 0;
    HAB hab = 0;
    std::thread::id owner;
    size_t capacity = 10;
    std::deque<QMSG> msgs;         // under State::lock
    int wakeFd = -1;               // eventfd; written when a post finds the owner asleep
    bool armed = false;            // the owner sleeps on wakeFd (under State::lock)
    bool dead = false;             // being destroyed: posts and waits fail
    int roomWaiters = 0;           // threads in pmWaitRoom
    std::condition_variable room;  // signalled when a message is taken or the queue dies
    std::condition_variable noWaiters;
};

enum class Kind { Frame, Button, Static, ListBox, Spin };

struct Rect {
    int col = 0, row = 0, cols = 0, rows = 0;
    bool contains(int c, int r) const { return c >= col && c < col + cols && r >= row && r < row + rows; }
    bool empty() const { return cols <= 0 || rows <= 0; }
};

struct Window {
    HWND hwnd = 0;
    Kind kind = Kind::Frame;
    USHORT id = 0;
    ULONG style = 0;
    ULONG frameFlags = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    std::string text;     // as set (with "~" for a mnemonic)
    std::string label;    // text without the "~"
    int mnemonicAt = -1;  // index in label of the marked letter
    Window* parent = nullptr;
    std::vector<Window*> children;
    Queue* queue = nullptr;
    std::thread::id owner;
    PFNWP proc = nullptr;   // a dialog's procedure
    bool accepting = true;  // accepts posts (under State::lock)
    long fg = -1, bg = -1;  // 0xRRGGBB from the presentation parameters, -1 for none
    Rect cell;              // laid-out place on the screen

    // List box.
    std::vector<std::string> items;
    size_t top = 0, hscroll = 0, widest = 0;  // hscroll and widest in columns
    long selected = -1;                       // the selected item, -1 for none
    // Spin button.
    LONG lower = 0, upper = 0, value = 0;
    std::string edit;
    bool editing = false;
    // Dialog frame.
    bool shown = false, dismissed = false;
    ULONG result = 0;
    Window* focus = nullptr;
    ULONG frameState = PMFS_MAXIMIZED;
    ULONG restoreState = PMFS_MAXIMIZED;  // the state a minimised frame goes back to
    bool menuOpen = false;
    int menuSel = 0;
};

// A message box being shown in the terminal.
struct MsgBox {
    std::string caption, text;
    bool done = false;
    Rect cell, ok;
};

// The ncurses side (term.cpp). Only the thread that opened it uses it.
class Terminal {
public:
    // Opens the terminal on standard input and output; null when either is not a
    // terminal or ncurses cannot start on it.
    static Terminal* open();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    // Descriptors to wait on: the keyboard and the resize signal.
    int inputFd() const { return 0; }
    int signalFd() const { return sigFd; }
    // Reads every key and mouse event waiting and delivers them.
    void readInput();
    // After a resize signal: true and the new size.
    bool takeResize(int& cols, int& rows);
    void size(int& cols, int& rows) const;
    // Draws the shown dialogs and message boxes.
    void draw();
    // The terminal's window title, where the terminal has one.
    void setTitle(const std::string& title);
    void bell();

private:
    Terminal() = default;
    void* screen = nullptr;  // the ncurses SCREEN
    int sigFd = -1;
};

struct State {
    std::mutex lock;
    std::unordered_map<HWND, Window*> windows;         // under lock
    std::unordered_map<HMQ, Queue*> queues;            // under lock
    std::unordered_map<HAB, std::thread::id> anchors;  // under lock
    LHANDLE nextHandle = 0x10000;                      // under lock
    std::vector<const RESOURCE*> modules;              // under lock
    // The terminal and what it shows: touched by the terminal's thread only.
    Terminal* term = nullptr;
    HAB termHab = 0;
    std::thread::id termThread;
    std::vector<Window*> shown;  // shown dialogs, bottom first
    std::vector<MsgBox*> boxes;  // shown message boxes, bottom first
    int screenCols = 80, screenRows = 24;
    bool dirty = true;
    std::chrono::steady_clock::time_point lastDraw{};
    ULONG drawCount = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// The layer's state (made once, never destroyed: a worker may still post while
// the process ends).
State& state();

// The calling thread's queue; null when it has none.
Queue* currentQueue();
// The window with that handle when the calling thread owns it; null otherwise.
Window* ownWindow(HWND hwnd);
// Calls a window's procedure.
MRESULT callProc(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2);
// Marks the screen for drawing and draws when a draw is due (at most ~30 a second).
void invalidate();
// True when the calling thread shows the terminal.
bool onTerminalThread();

// Runs the calling thread's queue and the terminal (keys, mouse, queued
// messages, drawing) until done() is true.
void runUntil(Queue* q, const std::function<bool()>& done);

// Controls (controls.cpp).
MRESULT controlProc(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2);
bool controlKey(Window* w, USHORT fs, USHORT ch, USHORT vk);
bool controlMouse(Window* w, int col, int row, ULONG event);
void setText(Window* w, const char* text);
void commitSpin(Window* w);
void pressButton(Window* w);
void scrollList(Window* w, long lines, long cols);
size_t listRows(const Window* w);
size_t listCols(const Window* w);
Window* firstChild(Window* dlg, Kind kind);
bool canFocus(const Window* w);
void moveFocus(Window* dlg, Window* to);
void tabFocus(Window* dlg, bool backwards);
bool mnemonic(Window* dlg, char c);

// Text as the terminal shows it (text.cpp). A cell is one character on the
// screen: a character of one or two columns with the characters of no width
// that join it (at most kCellChars in all), or "?" for what cannot be shown.
constexpr size_t kCellChars = 5;
struct TextCell {
    std::wstring chars;  // what the cell shows
    int width;           // columns: 1 or 2
    size_t at, len;      // the bytes of the text it stands for
    bool shown;          // false: the bytes show as "?"
};
// Set when the terminal opens: its locale is UTF-8.
void setUtf8Text(bool on);
bool utf8Text();
std::vector<TextCell> textCells(const std::string& text);
// Columns the text takes.
int textWidth(const std::string& text);
// The text with what cannot be shown as "?" (for the terminal's title).
std::string shownText(const std::string& text);
// The text shortened at its start with "..." to fit `width` columns.
std::string fitFromStart(const std::string& text, int width);

// Layout (layout.cpp): lays out a shown dialog on a screen of the given size.
void layoutDialog(Window* dlg, int cols, int rows);
void layoutBox(MsgBox* box, int cols, int rows);
// Where the title-bar buttons and the system menu are.
Rect sysMenuButton(const Window* dlg);
Rect minButton(const Window* dlg);
Rect maxButton(const Window* dlg);
Rect sysMenuRect(const Window* dlg);
extern const char* const sysMenuItems[4];
extern const USHORT sysMenuCommands[4];

// What the layer keeps for each thread (anchor.cpp), touched by that thread only.
struct ThreadState {
    HAB hab = 0;                        // its anchor block
    Queue* queue = nullptr;             // its message queue
    std::vector<Window*> shown;         // dialogs in WinProcessDlg, bottom first
    std::vector<MsgBox*> boxes;         // message boxes being shown, bottom first
    std::vector<Window*> dialogs;       // every dialog (shown or not), for the layout
    std::vector<Window*> modal;         // dialogs inside WinProcessDlg
    std::vector<Window*> destroyLater;  // dialogs to destroy when their modal loop ends
};
// The calling thread's.
ThreadState& thisThread();
// A fresh handle (under State::lock).
LHANDLE newHandle(State& s);

// Queue internals (queue.cpp). Takes (or copies) the first queued message that
// matches; the number of queued messages; sleeps until a post, a key, a resize
// or the time-out (-1: none).
bool take(Queue* q, HWND filter, ULONG first, ULONG last, bool remove, QMSG& out);
size_t pending(Queue* q);
void waitForWork(Queue* q, bool withTerminal, int timeoutMs);

// Windows (window.cpp): a known control class; a window from a template item;
// destroying a window tree.
bool knownClass(ULONG c);
Window* makeWindow(const DLGTITEM& item, Window* parent, Queue* q);
void destroyTree(Window* w);

// The modal loop (modal.cpp).
// Draws when the screen is dirty and a draw is due (or at once with force).
void drawIfDue(bool force);
// Lays every dialog and message box of this thread out anew.
void relayoutAll();

// The system menu (menu.cpp): opening it, keys and the mouse while it is open.
void openMenu(Window* d);
void menuKey(Window* d, USHORT fs, USHORT ch, USHORT vk);
void menuMouse(Window* d, int col, int row, ULONG event);
// Keys and the mouse for the top message box (msgbox.cpp).
void boxKey(MsgBox* b, USHORT fs, USHORT ch, USHORT vk);
void boxMouse(MsgBox* b, int col, int row, ULONG event);

// Input (input.cpp): a key or a mouse event for the top dialog or message box.
void deliverKey(Window* dlg, USHORT fs, USHORT ch, USHORT vk);
void deliverMouse(Window* dlg, int col, int row, ULONG event);
// The dialog that takes input: the top shown one of the calling thread (modal.cpp).
Window* activeDialog();
// The calling thread's shown dialogs and message boxes, bottom first.
const std::vector<Window*>& shownDialogs();
const std::vector<MsgBox*>& shownBoxes();
void setFrameState(Window* dlg, ULONG st);

}  // namespace pmwin
