// The Presentation Manager calls that wcnt32 makes, provided in a terminal by a
// small window layer of this project's own (on ncurses).
//
// What it gives: an anchor block per thread, a message queue per thread that any
// thread may post to, windows with handles, modal dialogs built from a dialog
// template that the program links in as a resource, the default dialog
// procedure, and four control classes (frame, push button, static text, list box,
// spin button), a message box and the window-list entry.
//
// Geometry: templates are in dialog units, origin at the lower left. One
// character cell is 4 units wide and 8 units high. A dialog frame fills the
// terminal (maximised) with a title bar on its top row and a border round the
// rest; the area inside holds the items. Items that span more than half of the
// template's width (height) stretch with the frame; the others keep their place
// counted from the top left. A resize of the terminal lays the frame out anew.
//
// Text: window texts and list items are bytes, shown as the terminal's locale
// reads them (opening the terminal takes the user's LC_CTYPE when the program
// has chosen none): on UTF-8, valid characters as themselves, wide ones in two
// columns; control characters and invalid bytes, and elsewhere every byte beyond
// printable ASCII, as "?". Widths and sideways scrolling count columns.
//
// Threads: windows belong to the thread that created them, and only that thread
// may send to them, change them or draw them; the terminal is only touched by
// the thread that called WinInitialize. WinPostMsg is safe from any thread.
//
// Without a terminal (WinInitialize(PMINIT_NOTERMINAL)) everything works the same
// except that nothing is drawn and no keys are read: the tests and benchmarks
// drive dialogs through the message core, and pmInjectChar/pmInjectMouse stand in
// for the keyboard and the mouse.
#pragma once

#include <cstdint>

#include "os2.h"

typedef int32_t LONG;
typedef int16_t SHORT;
typedef LONG* PLONG;
typedef ULONG BOOL;
typedef char* PSZ;
typedef CHAR* PCH;
typedef uintptr_t LHANDLE;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HWND;
typedef LHANDLE HMODULE;
typedef LHANDLE HSWITCH;
typedef LHANDLE HPROGRAM;
typedef LHANDLE HPOINTER;
typedef ULONG PID;
typedef void* MPARAM;
typedef void* MRESULT;
typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// (curses.h defines the same two macros with the same values.)
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
inline constexpr LHANDLE NULLHANDLE = 0;
inline constexpr LHANDLE HWND_DESKTOP = 1;
inline constexpr LHANDLE HWND_OBJECT = 2;

// Message parameters and results.
inline constexpr MPARAM MPVOID = nullptr;
inline MPARAM MPFROMP(const void* p) { return const_cast<void*>(p); }
inline MPARAM MPFROMLONG(LONG l) { return reinterpret_cast<MPARAM>(static_cast<intptr_t>(l)); }
inline MPARAM MPFROMSHORT(USHORT s) { return reinterpret_cast<MPARAM>(static_cast<uintptr_t>(s)); }
inline MPARAM MPFROM2SHORT(USHORT lo, USHORT hi) {
    return reinterpret_cast<MPARAM>(static_cast<uintptr_t>(lo | (static_cast<ULONG>(hi) << 16)));
}
// Flags, repeat count and scan code of WM_CHAR's first parameter.
inline MPARAM MPFROMSH2CH(USHORT s, UCHAR c1, UCHAR c2) {
    return MPFROM2SHORT(s, static_cast<USHORT>(c1 | (c2 << 8)));
}
inline USHORT SHORT1FROMMP(MPARAM mp) { return static_cast<USHORT>(reinterpret_cast<uintptr_t>(mp)); }
inline USHORT SHORT2FROMMP(MPARAM mp) { return static_cast<USHORT>(reinterpret_cast<uintptr_t>(mp) >> 16); }
inline LONG LONGFROMMP(MPARAM mp) { return static_cast<LONG>(reinterpret_cast<intptr_t>(mp)); }
inline void* PVOIDFROMMP(MPARAM mp) { return mp; }
inline MRESULT MRFROMLONG(LONG l) { return reinterpret_cast<MRESULT>(static_cast<intptr_t>(l)); }
inline MRESULT MRFROMSHORT(SHORT s) { return MRFROMLONG(s); }
inline LONG LONGFROMMR(MRESULT mr) { return static_cast<LONG>(reinterpret_cast<intptr_t>(mr)); }
inline SHORT SHORT1FROMMR(MRESULT mr) { return static_cast<SHORT>(LONGFROMMR(mr)); }

// One queued message.
struct POINTL {
    LONG x;
    LONG y;
};
struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;  // milliseconds since the layer started
    POINTL ptl;
    ULONG reserved;
};
typedef QMSG* PQMSG;

// Messages.
inline constexpr ULONG WM_NULL = 0x0000;
inline constexpr ULONG WM_CREATE = 0x0001;
inline constexpr ULONG WM_DESTROY = 0x0002;
inline constexpr ULONG WM_COMMAND = 0x0020;
inline constexpr ULONG WM_SYSCOMMAND = 0x0021;
inline constexpr ULONG WM_TIMER = 0x0024;
inline constexpr ULONG WM_CLOSE = 0x0029;
inline constexpr ULONG WM_QUIT = 0x002A;
inline constexpr ULONG WM_CONTROL = 0x0030;
inline constexpr ULONG WM_INITDLG = 0x003B;
inline constexpr ULONG WM_CHAR = 0x007A;
inline constexpr ULONG WM_USER = 0x1000;

// Sources of WM_COMMAND (low word of the second parameter).
inline constexpr USHORT CMDSRC_PUSHBUTTON = 1;
inline constexpr USHORT CMDSRC_MENU = 2;
inline constexpr USHORT CMDSRC_ACCELERATOR = 3;
inline constexpr USHORT CMDSRC_OTHER = 0;

// System commands (WM_SYSCOMMAND, first parameter).
inline constexpr USHORT SC_RESTORE = 0x8008;
inline constexpr USHORT SC_MINIMIZE = 0x8002;
inline constexpr USHORT SC_MAXIMIZE = 0x8003;
inline constexpr USHORT SC_CLOSE = 0x8004;
inline constexpr USHORT SC_SYSMENU = 0x800A;

// Dialog results.
inline constexpr ULONG DID_OK = 1;
inline constexpr ULONG DID_CANCEL = 2;
inline constexpr ULONG DID_ERROR = 0xFFFF;

// WM_CHAR: flags (low word of mp1), character and virtual key (mp2).
inline constexpr USHORT KC_CHAR = 0x0001;
inline constexpr USHORT KC_VIRTUALKEY = 0x0002;
inline constexpr USHORT KC_SCANCODE = 0x0004;
inline constexpr USHORT KC_SHIFT = 0x0008;
inline constexpr USHORT KC_CTRL = 0x0010;
inline constexpr USHORT KC_ALT = 0x0020;
inline constexpr USHORT KC_KEYUP = 0x0040;
inline constexpr USHORT VK_BACKSPACE = 0x05;
inline constexpr USHORT VK_TAB = 0x06;
inline constexpr USHORT VK_BACKTAB = 0x07;
inline constexpr USHORT VK_NEWLINE = 0x08;
inline constexpr USHORT VK_ESC = 0x0F;
inline constexpr USHORT VK_SPACE = 0x10;
inline constexpr USHORT VK_PAGEUP = 0x11;
inline constexpr USHORT VK_PAGEDOWN = 0x12;
inline constexpr USHORT VK_END = 0x13;
inline constexpr USHORT VK_HOME = 0x14;
inline constexpr USHORT VK_LEFT = 0x15;
inline constexpr USHORT VK_UP = 0x16;
inline constexpr USHORT VK_RIGHT = 0x17;
inline constexpr USHORT VK_DOWN = 0x18;
inline constexpr USHORT VK_DELETE = 0x1B;
inline constexpr USHORT VK_ENTER = 0x1E;
inline constexpr USHORT VK_F1 = 0x20;

// Window styles.
inline constexpr ULONG WS_VISIBLE = 0x80000000u;
inline constexpr ULONG WS_DISABLED = 0x40000000u;
inline constexpr ULONG WS_CLIPCHILDREN = 0x20000000u;
inline constexpr ULONG WS_CLIPSIBLINGS = 0x10000000u;
inline constexpr ULONG WS_SAVEBITS = 0x04000000u;
inline constexpr ULONG WS_GROUP = 0x00010000u;
inline constexpr ULONG WS_TABSTOP = 0x00020000u;
// Frame styles and frame controls.
inline constexpr ULONG FS_DLGBORDER = 0x00000080u;
inline constexpr ULONG FS_SCREENALIGN = 0x00000200u;
inline constexpr ULONG FCF_TITLEBAR = 0x00000001u;
inline constexpr ULONG FCF_SYSMENU = 0x00000002u;
inline constexpr ULONG FCF_MINBUTTON = 0x00000010u;
inline constexpr ULONG FCF_MAXBUTTON = 0x00000020u;
inline constexpr ULONG FCF_MINMAX = 0x00000030u;
// Control styles.
inline constexpr ULONG BS_PUSHBUTTON = 0x0000;
inline constexpr ULONG BS_DEFAULT = 0x0400;
inline constexpr ULONG LS_HORZSCROLL = 0x0010;
inline constexpr ULONG SS_TEXT = 0x0001;
inline constexpr ULONG DT_LEFT = 0x0000;
inline constexpr ULONG DT_CENTER = 0x0100;
inline constexpr ULONG DT_RIGHT = 0x0200;
inline constexpr ULONG DT_TOP = 0x0000;
inline constexpr ULONG DT_VCENTER = 0x0400;
inline constexpr ULONG DT_BOTTOM = 0x0800;
inline constexpr ULONG DT_MNEMONIC = 0x2000;
inline constexpr ULONG SPBS_ALLCHARACTERS = 0x0000;
inline constexpr ULONG SPBS_NUMERICONLY = 0x0001;
inline constexpr ULONG SPBS_READONLY = 0x0002;
inline constexpr ULONG SPBS_JUSTRIGHT = 0x0004;
inline constexpr ULONG SPBS_JUSTLEFT = 0x0008;
inline constexpr ULONG SPBS_MASTER = 0x0010;

// Window classes of the template items.
inline constexpr ULONG WC_FRAME = 0xFFFF0001u;
inline constexpr ULONG WC_BUTTON = 0xFFFF0003u;
inline constexpr ULONG WC_STATIC = 0xFFFF0005u;
inline constexpr ULONG WC_LISTBOX = 0xFFFF0007u;
inline constexpr ULONG WC_SPINBUTTON = 0xFFFF0020u;

// List box messages and item positions.
inline constexpr ULONG LM_QUERYITEMCOUNT = 0x0160;
inline constexpr ULONG LM_INSERTITEM = 0x0161;
inline constexpr ULONG LM_SETTOPINDEX = 0x0162;
inline constexpr ULONG LM_DELETEITEM = 0x0163;
// LM_SETITEMTEXT: mp1 the item, mp2 its new text; FALSE when there is no such item.
inline constexpr ULONG LM_SETITEMTEXT = 0x0166;
inline constexpr ULONG LM_QUERYITEMTEXTLENGTH = 0x0167;
inline constexpr ULONG LM_QUERYITEMTEXT = 0x0168;
inline constexpr ULONG LM_QUERYTOPINDEX = 0x016D;
inline constexpr ULONG LM_DELETEALL = 0x016E;
// The selected item (one at most; none at creation, drawn in reverse video).
// LM_SELECTITEM: mp1 the item (LIT_NONE: none), mp2 TRUE to select it, FALSE to
// deselect it; the list scrolls to show it. LM_QUERYSELECTION (mp1 LIT_FIRST):
// the selected item or LIT_NONE. While an item is selected the navigation keys
// move the selection instead of scrolling; a click on an item selects it.
inline constexpr ULONG LM_SELECTITEM = 0x0164;
inline constexpr ULONG LM_QUERYSELECTION = 0x0165;
inline constexpr SHORT LIT_FIRST = -1;
inline constexpr SHORT LIT_END = -1;
inline constexpr SHORT LIT_NONE = -1;
inline constexpr SHORT LIT_MEMERROR = -2;
inline constexpr SHORT LIT_ERROR = -3;

// Spin button messages and query options.
inline constexpr ULONG SPBM_QUERYLIMITS = 0x0201;
inline constexpr ULONG SPBM_SPINUP = 0x0203;
inline constexpr ULONG SPBM_SPINDOWN = 0x0204;
inline constexpr ULONG SPBM_QUERYVALUE = 0x0205;
inline constexpr ULONG SPBM_SETLIMITS = 0x0207;
inline constexpr ULONG SPBM_SETCURRENTVALUE = 0x0208;
inline constexpr USHORT SPBQ_UPDATEIFVALID = 0;
inline constexpr USHORT SPBQ_ALWAYSUPDATE = 1;
inline constexpr USHORT SPBQ_DONOTUPDATE = 3;
// Notification codes in the high word of WM_CONTROL's first parameter.
inline constexpr USHORT SPBN_CHANGE = 0x020D;
inline constexpr USHORT LN_SCROLL = 0x0006;

// Message box styles and results.
inline constexpr ULONG MB_OK = 0x0000;
inline constexpr ULONG MB_ERROR = 0x0040;
inline constexpr ULONG MB_APPLMODAL = 0x0000;
inline constexpr ULONG MB_SYSTEMMODAL = 0x1000;
inline constexpr ULONG MB_MOVEABLE = 0x4000;
inline constexpr ULONG MBID_OK = 1;
inline constexpr ULONG MBID_ERROR = 0xFFFF;

// Presentation parameters of template items.
inline constexpr ULONG PP_FOREGROUNDCOLOR = 1;
inline constexpr ULONG PP_BACKGROUNDCOLOR = 3;
inline constexpr ULONG PP_FONTNAMESIZE = 15;
struct PRESPARAM {
    ULONG id;          // PP_*; 0 ends a list
    ULONG rgb;         // 0xRRGGBB for the colours
    const char* text;  // the font name and size
};

// One item of a dialog template; the first item is the frame.
struct DLGTITEM {
    ULONG windowClass;  // WC_*
    USHORT id;
    const char* text;             // "~" marks the mnemonic of a button or label
    SHORT x, y, cx, cy;           // dialog units, origin at the lower left
    ULONG style;                  // WS_*, FS_*, BS_*, LS_*, SS_*/DT_*, SPBS_*
    ULONG frameFlags;             // FCF_* of the frame; 0 for the other items
    const PRESPARAM* presParams;  // null or ended by an all-zero row
};
struct DLGTEMPLATE {
    USHORT codePage;
    USHORT focusItem;  // index of the item with the focus, 0 for none
    const DLGTITEM* items;
    ULONG count;
};

// A pointer (icon) resource: rows of character cells.
struct PTRIMAGE {
    ULONG width;
    ULONG height;
    const char* const* rows;
};

// Resources linked into the program: a table ended by an all-zero row, made known
// to the layer with pmRegisterResources (usually by a PMRESOURCES object).
inline constexpr ULONG RT_POINTER = 1;
inline constexpr ULONG RT_DIALOG = 5;
struct RESOURCE {
    ULONG type;  // RT_*
    ULONG id;
    const void* data;  // DLGTEMPLATE or PTRIMAGE
};
// Registers `table` as the program's own resources (module NULLHANDLE). Later
// registrations are searched first. Returns TRUE, FALSE for a null table.
BOOL pmRegisterResources(const RESOURCE* table);
// A static object of this type registers a resource table before main runs.
struct PMRESOURCES {
    explicit PMRESOURCES(const RESOURCE* table) { pmRegisterResources(table); }
};
// The resource of that type and id from the program's tables; null when none.
const void* pmFindResource(ULONG type, ULONG id);

// Window-list entry.
inline constexpr ULONG MAXNAMEL = 60;
inline constexpr ULONG SWL_INVISIBLE = 1;
inline constexpr ULONG SWL_JUMPABLE = 2;
inline constexpr ULONG SWL_VISIBLE = 4;
struct SWCNTRL {
    HWND hwnd;
    HWND hwndIcon;
    HPROGRAM hprog;
    PID idProcess;
    ULONG idSession;
    ULONG uchVisibility;
    ULONG fbJump;
    CHAR szSwtitle[MAXNAMEL + 4];
    ULONG bProgType;
};
typedef SWCNTRL* PSWCNTRL;

// WinInitialize option of this layer: the message core alone, without a terminal.
inline constexpr ULONG PMINIT_NOTERMINAL = 0x80000000u;

// Starts the layer for the calling thread. Options 0: opens the terminal (both
// standard input and standard output must be terminals); PMINIT_NOTERMINAL: no
// terminal. Returns the anchor block, or 0 when there is no terminal, the
// terminal cannot be opened, or the thread already has an anchor block.
HAB WinInitialize(ULONG flOptions);
// Ends the layer for the thread that owns `hab`, closing the terminal it opened.
// Returns FALSE for an unknown anchor block.
BOOL WinTerminate(HAB hab);

// Creates the calling thread's message queue with room for `cmsg` messages (0:
// 10). Returns 0 without an anchor block, or when the thread has a queue already.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
// Destroys the queue after destroying the windows of its thread (each window is
// first handed the messages still queued for it). FALSE for an unknown queue.
BOOL WinDestroyMsgQueue(HMQ hmq);

// Queues a message for `hwnd` (any thread). TRUE when queued; FALSE when the
// window does not exist or no longer accepts posts, or its queue is full.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls the window's procedure at once and returns its result. Only the window's
// own thread may send; from another thread, or to an unknown window, it returns 0
// and calls nothing.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// WinSendMsg to the child of `hwndDlg` with that id; 0 when there is none.
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
// Takes the next message of the calling thread's queue for hwndFilter (0: any
// window) in the range first..last (0, 0: any), waiting for it. FALSE when the
// message taken is WM_QUIT or the thread has no queue.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last);
// As WinGetMsg without waiting; PM_REMOVE takes the message. FALSE when none.
inline constexpr ULONG PM_REMOVE = 1;
inline constexpr ULONG PM_NOREMOVE = 0;
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl);
// Hands a message to its window's procedure; 0 when the window is gone.
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);

// Builds the dialog `idDlg` (module NULLHANDLE: the program's own resources),
// sends it WM_INITDLG with pCreateParams, and returns its frame; NULLHANDLE when
// the template is missing or malformed or the thread has no queue.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams);
// Shows the dialog and runs it modally (keys, mouse, queued messages, drawing)
// until WinDismissDlg; returns the dismissal result, DID_ERROR for an unknown
// dialog.
ULONG WinProcessDlg(HWND hwndDlg);
// WinLoadDlg, WinProcessDlg, WinDestroyWindow; DID_ERROR when it cannot be loaded.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams);
// Ends the modal loop of the dialog with `usResult`. FALSE for an unknown dialog.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
// The default handling of dialog messages: WM_COMMAND dismisses the dialog with
// the command as result; Esc gives WM_COMMAND DID_CANCEL; the system menu's Close
// (and WM_CLOSE) gives DID_CANCEL; Tab and Shift+Tab move the focus between tab
// stops; mnemonics press their button; navigation keys that the focused control
// does not use scroll the dialog's list box. Returns 0.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Destroys a window and its children; a frame is first handed the messages still
// queued for it. FALSE for an unknown window or one of another thread.
BOOL WinDestroyWindow(HWND hwnd);
// TRUE when `hwnd` is a window that exists (of any thread), FALSE otherwise.
BOOL WinIsWindow(HAB hab, HWND hwnd);
// The child of `hwndParent` with that id; NULLHANDLE when there is none.
HWND WinWindowFromID(HWND hwndParent, ULONG id);

// Sets the window text (a frame's title). FALSE for an unknown window.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Copies at most cchBufferMax - 1 bytes of the window text and a NUL; returns the
// bytes copied (0 for an unknown window).
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
// The length of the window text; 0 for an unknown window.
LONG WinQueryWindowTextLength(HWND hwnd);
// Gives the focus to `hwnd` (a control of a dialog). FALSE when it cannot take it.
BOOL WinSetFocus(HWND hwndDesktop, HWND hwnd);
// The window with the focus in the calling thread's active dialog; 0 for none.
HWND WinQueryFocus(HWND hwndDesktop);

// Shows a modal box with the caption, the text and an OK button and waits for it
// to be closed; returns MBID_OK. Without a terminal the text goes to standard
// error instead, as "caption: text" (as "captiontext" when the caption ends in a
// blank), and it returns MBID_OK as well.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle);
// Adds the program to the window list: on this host the terminal's window title
// becomes szSwtitle where the terminal can show one. Returns a nonzero handle,
// 0 for a null entry.
HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl);

// ---- Additions of this layer ----

// Waits up to msTimeout until the queue of `hwnd` has room for one message (and
// wakes the queue's thread if it sleeps). Answers PMWR_ROOM when there is room,
// PMWR_TIMEOUT after the time-out, PMWR_GONE when the window does not exist, no
// longer accepts posts or its queue is destroyed. Any thread may call it.
inline constexpr ULONG PMWR_ROOM = 0;
inline constexpr ULONG PMWR_TIMEOUT = 1;
inline constexpr ULONG PMWR_GONE = 2;
ULONG pmWaitRoom(HWND hwnd, ULONG msTimeout);
// Waits up to msTimeout for a message in the calling thread's queue (no keys are
// read). TRUE when one is queued.
BOOL pmWaitMsg(HAB hab, ULONG msTimeout);
// The number of messages waiting in a queue; 0 for an unknown queue.
ULONG pmQueryMsgCount(HMQ hmq);
// The capacity of a queue; 0 for an unknown queue.
ULONG pmQueryMsgCapacity(HMQ hmq);
// TRUE when text shows as its UTF-8 characters (a terminal is open and its
// locale is UTF-8); FALSE elsewhere, where every byte beyond ASCII shows as "?".
BOOL pmQueryUtf8Text();

// A typed key for the dialog, as the terminal would deliver it: WM_CHAR flags,
// character and virtual key. The focused control has it first, then the dialog
// procedure. FALSE for an unknown dialog.
BOOL pmInjectChar(HWND hwndDlg, USHORT fs, USHORT ch, USHORT vk);
// A mouse event at a character cell of the screen (column, row from the top left).
inline constexpr ULONG PMM_CLICK = 1;
inline constexpr ULONG PMM_WHEELUP = 2;
inline constexpr ULONG PMM_WHEELDOWN = 3;
BOOL pmInjectMouse(HWND hwndDlg, LONG col, LONG row, ULONG event);
// Screen size used for the layout when there is no terminal (default 80x24);
// with a terminal its own size is used. Lays out the shown dialogs anew.
BOOL pmSetScreenSize(LONG cols, LONG rows);
// A window's place on the screen in character cells (left, top, width, height).
struct PMCELLRECT {
    LONG col, row, cols, rows;
};
// FALSE for an unknown or hidden window.
BOOL pmQueryCellRect(HWND hwnd, PMCELLRECT* prc);
// Frame states.
inline constexpr ULONG PMFS_MAXIMIZED = 0;
inline constexpr ULONG PMFS_RESTORED = 1;
inline constexpr ULONG PMFS_MINIMIZED = 2;
// The state of a dialog frame; 0 (maximised) for an unknown window as well.
ULONG pmQueryFrameState(HWND hwndDlg);
// Number of times the screen has been drawn (0 without a terminal).
ULONG pmQueryDrawCount();
