// wcnt32 - disk usage for each directory of a tree, in a dialog.
//
// Design note.
//
// The worker protocol (threads, the die flag, the queue) is described in
// wcnt32worker.cpp, the list model (the s and h keys) in wcnt32list.cpp.
//
// The dialog. Enter walks the selected line's path and Backspace the start's
// parent: both stop the worker as Refresh does, then point scanDir at the new
// start (only after the wait: the worker reads scanDir for its final title).
// Its keys are handled one group to a function (walkKey, displayKey, ...).
//
// Titles. The title buffers keep their sizes (255 characters for the dialog's
// title, 63 for the window-list entry); a start directory too long for them is
// shortened at its start with "...". The start directory itself is copied whole
// for the walk: a shortened copy would walk another directory.
//
// The walk. ftw walks on the walk's cursor (host::WalkCursor,
// sys/walk/cursor.h), the same stack of levels the library's walker goes
// down: each directory is opened relative to the listing of the directory
// above it (a link is never entered) and read once, its files' sizes summed
// (their status only: none for directories, "." or ".."), then its
// sub-directories entered in listing order. Beside each of the cursor's levels
// the walk keeps its own: the directory's running total, its display depth
// and the length of its path, so trees of any depth walk on the worker's stack
// with memory in proportion to the depth. A listing stays open only while
// sub-directories remain to be entered from it (the cursor's release()); how
// many of them keep their descriptor is the host layer's one budget
// (sys/walk/budget.h), which reaches a directory whose descriptor was given up
// again from the nearest ancestor that has one, checking each step by device
// and inode. The path buffer grows without limit: it is what the lines and
// titles show, never what reaches a directory. Totals are 64-bit. A
// directory's line is posted after the lines of its sub-directories, and only
// down to the display depth; the walk itself goes all the way down. The start
// directory's last component names an entry of the directory before it: a
// link there is the link, listed as nothing, unless a trailing separator asks
// for what it leads to.
//
// Read-ahead. With OS2UTILS_THREADS above 1 (host::ReadAhead::threadsFromEnvironment)
// the cursor keeps a host::ReadAhead of that many threads, which list
// directories and fetch their entries' status ahead of the walk. Once a
// listing is read, the walk has the cursor start reading ahead the
// sub-directories it enters next, before it counts the listing's files, so
// that the listings below are read while its files are counted; the cursor
// opens each sub-directory through the read-ahead, which hands over the
// listing read ahead or lists it then. Everything the walk counts and posts
// stays on the worker, in the same order: the posts are the same byte for
// byte whatever the number of threads. With 1 thread there is no pool.
#include "wcnt32.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "hostdir.h"
#include "walk/cursor.h"
#include "resolve.h"
#include "wcnt32list.h"
#include "wcnt32worker.h"

using namespace wcnt32;

namespace {

bool endsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// What the walk keeps of one directory in progress, besides the cursor's level.
struct WorkerLevel {
    size_t pathLen = 0;   // length of its path in the path buffer
    long long depth = 0;  // display depth of this directory
    uint64_t total = 0;   // bytes of its files and of its finished sub-directories
    uint64_t files = 0;   // the same in files
    bool read = false;    // its files are counted
};

// The separator the start directory as typed uses (its last one), "\" without one.
char separatorOf(const std::string& start) {
    size_t at = start.find_last_of("\\/");
    return at == std::string::npos ? '\\' : start[at];
}

// Resolves the start directory as typed, once, into `out`: a start whose last
// component is a link is that link, which is no directory to list, unless a
// trailing separator asks for the directory it leads to; links before the last
// component lead on. The start built from the working directory is that
// directory itself ("X:", relative to it). false when it names no directory.
bool resolveStart(const std::string& start, host::OpenedDir& out) {
    if (pszHere && start == pszHere && start.size() >= 2 && start[1] == ':')
        return host::openDirectory(start.substr(0, 2).c_str(), out, true) == NO_ERROR;
    return host::openDirectory(start.c_str(), out, false) == NO_ERROR;
}

// The walk of one tree (see "The walk" in the design note above).
class Walk {
public:
    Walk(std::string startDir, long long startDepth)
        : start(std::move(startDir)), sep(separatorOf(start)), cursor(aheadWorkers(), true, -1) {
        path = start;
        levels.push_back(WorkerLevel{path.size(), startDepth});
    }

    int64_t run() {
        auto lastTitle = std::chrono::steady_clock::now() - kTitleInterval;
        for (;;) {
            if (!levels.back().read) {
                if (getDieFlag()) break;
                auto now = std::chrono::steady_clock::now();
                if (now - lastTitle >= kTitleInterval) {
                    postProgress(path, progress);
                    lastTitle = now;
                }
                if (cursor.empty()) cursor.enterStart([this](host::DirListing& l) { return openStart(l); });
                read();
            }
            if (getDieFlag()) break;
            size_t top = cursor.depth();
            int sub = cursor.nextSubdirectory(top);
            if (sub >= 0) {
                enter(sub);
                continue;
            }
            WorkerLevel l = levels.back();
            path.resize(l.pathLen);
            if (l.depth >= 1 && !getDieFlag()) postLine(l.total, l.files, path);
            if (top == 0) return static_cast<int64_t>(l.total);
            cursor.leave();
            levels.pop_back();
            levels.back().total += l.total;
            levels.back().files += l.files;
            cursor.readAhead();
        }
        // Stopped: every level gives up with what it has.
        uint64_t total = 0;
        for (const WorkerLevel& l : levels) total += l.total;
        return static_cast<int64_t>(total);
    }

private:
    // The read-ahead's workers: OS2UTILS_THREADS, none with one thread.
    static int aheadWorkers() {
        int threads = host::ReadAhead::threadsFromEnvironment();
        return threads > 1 ? threads : 0;
    }

    // Counts the files of the top level's listing into its total (their status
    // only). Not listed (it could not be opened): nothing. What is to be read
    // ahead is started first, so that those listings are on their way while
    // the files are counted; a listing with no sub-directory is given up then.
    void read() {
        WorkerLevel& l = levels.back();
        l.read = true;
        ++progress.dirs;
        size_t top = cursor.depth();
        host::DirListing* d = cursor.listing(top);
        if (!cursor.listed(top) || !d) return;
        if (!getDieFlag()) cursor.readAhead();
        int n = d->count();
        for (int e = 0; e < n && !getDieFlag(); ++e)
            if (!host::isDotName(d->name(e), d->nameLength(e)) && !d->isDirectory(e)) {
                auto size = static_cast<uint64_t>(d->status(e).size);
                l.total += size;
                ++l.files;
                progress.bytes += size;
                ++progress.files;
            }
        if (cursor.nextSubdirectory(top) < 0) cursor.release(top);
    }

    // Builds the path of sub-directory `sub` of the top level and enters it;
    // the top level's listing is given up once its last sub-directory is open.
    void enter(int sub) {
        size_t top = cursor.depth();
        const WorkerLevel& l = levels.back();
        const host::DirListing& d = *cursor.listing(top);
        path.resize(l.pathLen);
        if (!endsWithSeparator(path)) path += sep;
        path.append(d.name(sub), d.nameLength(sub));
        long long childDepth = l.depth > LLONG_MIN ? l.depth - 1 : l.depth;
        levels.push_back(WorkerLevel{path.size(), childDepth});
        cursor.descend(sub, path.c_str());
        if (cursor.nextSubdirectory(top) < 0) cursor.release(top);
    }

    // Lists the start directory from what it resolved to; it is resolved once, on
    // the first call. The listing reaches it again from that descriptor, which
    // stays open as long as the walk.
    APIRET openStart(host::DirListing& out) {
        if (!startResolved) {
            startResolved = true;
            startFound = resolveStart(start, startDir);
        }
        if (!startFound) return ERROR_PATH_NOT_FOUND;
        return out.openAt(startDir.fd, startDir.root, startDir.hostText().c_str());
    }

    std::string start;
    host::OpenedDir startDir;  // the start, once resolved
    bool startResolved = false;
    bool startFound = false;
    char sep;
    std::string path;
    PostCounts progress{0, 0, 0, true};  // what the walk has read and counted so far
    std::vector<WorkerLevel> levels;     // one for each of the cursor's levels
    // The levels' listings and the read-ahead (after startDir, which they are
    // reached from: so they go first).
    host::WalkCursor cursor;
};

}  // namespace

int64_t ftw(PSZ pszDir, LONG lDepth) {
    if (getDieFlag()) {
        free(pszDir);
        return 0;
    }
    std::string start = pszDir ? pszDir : "";
    free(pszDir);
    return Walk(std::move(start), lDepth).run();
}

namespace {

// The dialog's record of the current walk's lines.
LineList lines;
// The start directory chosen with Enter or Backspace (scanDir then points at it).
std::string strStart;
// A walk could not be started: the program ends with status 2.
bool fWorkerFailed = false;

const char KEYS_TEXT[] =
    "Enter       walk the selected line's directory\n"
    "Backspace   walk the start directory's parent\n"
    "Up, Down    select a line (also PgUp, PgDn, Home, End)\n"
    "s           sort by size, largest first / walk order\n"
    "C           sort by files, most first / walk order\n"
    "h           sizes in K, M, G / in bytes\n"
    "c           the number of files below each line / none\n"
    "g           bars: the share of the parent's size / none\n"
    "Alt+R       Refresh\n"
    "Tab         move the focus\n"
    "Ctrl+L      draw the screen again\n"
    "Esc, q      close\n"
    "?, F1       these keys";

// Adds the program to the window list with the title "WCNT/2 - " + scanDir.
void addSwitchEntry(HWND hDlg) {
    SWCNTRL entry;
    memset(&entry, 0, sizeof entry);
    entry.hwnd = hDlg;
    entry.hwndIcon = NULLHANDLE;
    entry.hprog = NULLHANDLE;
    entry.idProcess = 0;
    entry.idSession = 0;
    entry.uchVisibility = SWL_VISIBLE;
    entry.fbJump = SWL_JUMPABLE;
    makeTitle(entry.szSwtitle, sizeof entry.szSwtitle, TITLE_PREFIX, scanDir);
    WinAddSwitchEntry(&entry);
}

// Walks `start` as the new start directory: the running worker is stopped
// first, as Refresh does, then the list is emptied and the walk begins.
void walkFrom(HWND hDlg, const std::string& start) {
    stopWorker();
    strStart = start;
    scanDir = strStart.c_str();
    addSwitchEntry(hDlg);
    lines.clear(hDlg);
    WinSendMsg(hDlg, WM_COMMAND, MPFROMSHORT(CMD_START), MPVOID);
}

// The parent of a start directory, "." and ".." taken out and a relative start
// made absolute first; the start itself when it is a drive's root.
std::string parentOf(const std::string& start) {
    std::string drive, rest = start;
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    auto isSep = [](char c) { return c == '\\' || c == '/'; };
    if (rest.empty() || !isSep(rest[0])) {  // relative to the drive's current directory
        ULONG disk = 0, map = 0;
        if (drive.empty() && DosQueryCurrentDisk(&disk, &map) == NO_ERROR && disk >= 1 && disk <= 26)
            drive = std::string(1, static_cast<char>('A' + disk - 1)) + ":";
        ULONG number = drive.empty() ? 0
                                     : static_cast<ULONG>(toupper(static_cast<unsigned char>(drive[0])) - 'A' + 1);
        std::vector<char> cur(4096);
        ULONG len = static_cast<ULONG>(cur.size());
        std::string here;
        if (DosQueryCurrentDir(number, reinterpret_cast<PBYTE>(cur.data()), &len) == NO_ERROR) here = cur.data();
        rest = "\\" + here + (here.empty() || rest.empty() ? "" : "\\") + rest;
    }
    char sep = separatorOf(start);
    std::vector<std::string> parts;
    for (size_t i = 1; i <= rest.size();) {
        size_t j = i;
        while (j < rest.size() && !isSep(rest[j])) ++j;
        std::string part = rest.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    if (parts.empty()) return start;
    parts.pop_back();
    std::string parent = drive + rest[0];
    for (size_t i = 0; i < parts.size(); ++i) parent += (i ? std::string(1, sep) : "") + parts[i];
    return parent;
}

LONG listMsg(HWND hDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return LONGFROMMR(WinSendDlgItemMsg(hDlg, ID_DULIST, msg, mp1, mp2));
}

// The keys of the dialog's own, one function per group; each answers whether
// it took the key (else the default handling gets it).

// Enter walks the selected line, Backspace the start's parent.
bool walkKey(HWND hDlg, USHORT vk) {
    if (vk == VK_NEWLINE || vk == VK_ENTER) {
        const std::string* path = lines.pathAt(listMsg(hDlg, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
        if (!path) return false;
        walkFrom(hDlg, *path);
        return true;
    }
    if (vk == VK_BACKSPACE) {
        std::string parent = parentOf(scanDir ? scanDir : "");
        if (parent != (scanDir ? scanDir : "")) walkFrom(hDlg, parent);
        return true;
    }
    return false;
}

// The letters that change how the lines show: s and C the order, h the units,
// c the files column, g the bars. Each is a toggle.
bool displayKey(HWND hDlg, USHORT ch) {
    switch (ch) {
    case 's':
    case 'S': lines.order = lines.order == Order::Size ? Order::Walk : Order::Size; break;
    case 'C': lines.order = lines.order == Order::Files ? Order::Walk : Order::Files; break;
    case 'h':
    case 'H': lines.human = !lines.human; break;
    case 'c': lines.files = !lines.files; break;
    case 'g':
    case 'G': lines.bars = !lines.bars; break;
    default: return false;
    }
    lines.showAgain(hDlg);
    return true;
}

// The first navigation key selects the line at the top, where Enter walks
// from; the other keys then move the selection.
bool navigationKey(HWND hDlg, USHORT vk) {
    bool nav = vk == VK_UP || vk == VK_DOWN || vk == VK_PAGEUP || vk == VK_PAGEDOWN || vk == VK_HOME ||
        vk == VK_END;
    if (!nav || listMsg(hDlg, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID) >= 0 ||
        listMsg(hDlg, LM_QUERYITEMCOUNT, MPVOID, MPVOID) <= 0)
        return false;
    LONG top = listMsg(hDlg, LM_QUERYTOPINDEX, MPVOID, MPVOID);
    listMsg(hDlg, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(top < 0 ? 0 : top)), MPFROMLONG(TRUE));
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hDlg, ID_DULIST));
    return vk == VK_UP || vk == VK_DOWN;
}

// The dialog's own keys; false for a key that the default handling takes.
bool dialogKey(HWND hDlg, USHORT fs, USHORT ch, USHORT vk) {
    if (fs & KC_KEYUP) return false;
    bool plain = !(fs & (KC_ALT | KC_CTRL));
    bool virt = (fs & KC_VIRTUALKEY) != 0;
    if (virt && walkKey(hDlg, vk)) return true;
    if ((virt && vk == VK_F1) || ((fs & KC_CHAR) && ch == '?')) {
        WinMessageBox(HWND_DESKTOP, hDlg, KEYS_TEXT, TITLE_PREFIX, 0, MB_OK | MB_APPLMODAL | MB_MOVEABLE);
        return true;
    }
    if ((fs & KC_CHAR) && plain && (ch == 'q' || ch == 'Q')) {  // closes as Esc does
        WinSendMsg(hDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return true;
    }
    if ((fs & KC_CHAR) && plain && displayKey(hDlg, ch)) return true;
    return virt && navigationKey(hDlg, vk);
}

// CMD_START: a new walk of scanDir to the spin button's depth.
void startWalk(HWND hDlg) {
    // The start directory is copied whole: a shortened copy would walk another
    // directory.
    std::string start = scanDir ? scanDir : "";
    lines.setStart(start);
    LONG value = 0;
    WinSendDlgItemMsg(hDlg, ID_DEPTH, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    if (startWorker(start, value)) return;
    fWorkerFailed = true;
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Failed to start buildDiskUsage() thread", TITLE_PREFIX, 0,
                  MB_OK | MB_ERROR | MB_SYSTEMMODAL);
}

// A posted title as the title bar shows it: the directory a walk enters comes
// with what the walk has read so far, "PATH (N directories, B bytes)" (B in the
// units of the list).
std::string shownTitle(MPARAM mp1, const char* text) {
    if (SHORT2FROMMP(mp1) == 0) return text;  // the dialog's own: no counts
    PostCounts c = postedCounts(text);
    if (!c.progress) return text;
    std::string t = text;
    t += " (" + std::to_string(c.dirs) + (c.dirs == 1 ? " directory, " : " directories, ");
    if (lines.human && c.bytes >= 1024)
        t += sizeText(c.bytes, true);
    else
        t += std::to_string(c.bytes) + (c.bytes == 1 ? " byte" : " bytes");
    return t + ")";
}

// The commands the dialog knows; false for one the default handling takes.
bool dialogCommand(HWND hDlg, MPARAM mp1, MPARAM mp2) {
    switch (SHORT1FROMMP(mp1)) {
    case ID_REFRESH:
        stopWorker();
        lines.clear(hDlg);
        WinSendMsg(hDlg, WM_COMMAND, MPFROMSHORT(CMD_START), MPVOID);
        return true;
    case CMD_START: startWalk(hDlg); return true;
    case CMD_ADDLINE: {
        auto* text = static_cast<char*>(PVOIDFROMMP(mp2));
        if (text && currentWalk(mp1)) lines.add(hDlg, text, postedCounts(text).files);
        free(text);
        return true;
    }
    case CMD_SETTITLE: {
        auto* text = static_cast<char*>(PVOIDFROMMP(mp2));
        if (text && currentWalk(mp1)) WinSetWindowText(hDlg, shownTitle(mp1, text).c_str());
        free(text);
        return true;
    }
    }
    return false;
}

}  // namespace

MRESULT duDlgProc(HWND hDlgWnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        hWnd = hDlgWnd;
        lines = LineList();  // the display starts as the walk posts it
        lines.utf8 = pmQueryUtf8Text();
        addSwitchEntry(hDlgWnd);
        WinSendDlgItemMsg(hDlgWnd, ID_DEPTH, SPBM_SETLIMITS, MPFROMLONG(10000), MPFROMLONG(0));
        WinSendDlgItemMsg(hDlgWnd, ID_DEPTH, SPBM_SETCURRENTVALUE, MPFROMLONG(2), MPVOID);
        WinSendMsg(hDlgWnd, WM_COMMAND, MPFROMSHORT(CMD_START), MPVOID);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (dialogCommand(hDlgWnd, mp1, mp2)) return MRFROMLONG(0);
        break;
    case WM_CHAR:
        if (dialogKey(hDlgWnd, SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2))) return MRFROMLONG(TRUE);
        break;
    }
    return WinDefDlgProc(hDlgWnd, msg, mp1, mp2);
}

#ifndef WCNT32_MAIN
#define WCNT32_MAIN main
#endif

namespace {

// The two title lines: name, version and the notice of rights.
const char TITLE_LINES[] =
    "WCNT32-Disk Usage, Version 9.2 for OS/2 PM, (C) Copyright the os2utils authors,\n"
    "free to use, copy and change; no warranty of any kind.\n";

// False when the start directory as typed names nothing: no such entry, a
// component missing or not a directory, a drive not mapped or not ready. A start
// that exists but cannot be read or listed is walked (it counts 0 bytes).
bool startExists(const char* start) {
    FILESTATUS3 st;
    switch (DosQueryPathInfo(start, FIL_STANDARD, &st, sizeof st)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY: return false;
    default: return true;
    }
}

// The usage screen of --help.
const char USAGE[] =
    "\nusage is: wcnt32 [directory]\n"
    "  directory  where the walk starts (default: the current drive and directory)\n"
    "  --help     shows this screen\n"
    "  --version  shows the title\n"
    "In the dialog, ? or F1 lists its keys.\n\n";

// The current drive and directory, "C:\" and the directory after it, in a new
// buffer (`built`, for the caller to free) that grows when the directory is
// longer than 1024 characters. Null when the working directory lies on no
// drive: then the current directory is unknown, and nothing is walked rather
// than the drive's root.
const char* currentStart(char*& built) {
    ULONG drive = 0, logicalMap = 0;
    if (DosQueryCurrentDisk(&drive, &logicalMap) != NO_ERROR || drive < 1 || drive > 26) drive = 3;
    ULONG len = 1024;
    built = static_cast<char*>(malloc(len + 3));
    if (!built) return "C:\\";
    APIRET rc = DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(built + 3), &len);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        char* grown = static_cast<char*>(realloc(built, len + 3));
        if (grown) {
            built = grown;
            rc = DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(built + 3), &len);
        }
    }
    if (rc != NO_ERROR) built[3] = '\0';
    built[0] = static_cast<char>('A' + drive - 1);
    built[1] = ':';
    built[2] = '\\';
    return rc == NO_ERROR ? built : nullptr;
}

void errorBox(const char* text, ULONG modality) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, TITLE_PREFIX, 0, MB_OK | MB_ERROR | modality);
}

// Shows the dialog on scanDir, or the message that says why it cannot be
// shown. The exit status: 0 after the dialog, 1 when there is no start
// directory, 2 when the dialog or a walk could not be started. `hmq` is the
// queue created, 0 when none was.
int runDialog(HMQ& hmq) {
    if (!scanDir) {
        errorBox("No current directory: the working directory lies on no drive", MB_SYSTEMMODAL);
        return 1;
    }
    if (!startExists(scanDir)) {
        errorBox((std::string("No such directory: ") + scanDir).c_str(), MB_SYSTEMMODAL);
        return 1;
    }
    if (!hAnchorBlock) {
        errorBox("Failed to Initialise Window System", MB_SYSTEMMODAL);
        return 2;
    }
    if (!(hmq = WinCreateMsgQueue(hAnchorBlock, 50))) {
        errorBox("Failed to create message queue", MB_SYSTEMMODAL);
        return 2;
    }
    if (WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, duDlgProc, NULLHANDLE, ID_DUDIALOG, nullptr) == DID_ERROR) {
        errorBox("Failed to load DU dialog", MB_APPLMODAL);
        return 2;
    }
    return fWorkerFailed ? 2 : 0;
}

}  // namespace

int WCNT32_MAIN(int argc, char* argv[]) {
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0)) {
        fputs(TITLE_LINES, stdout);
        if (argv[1][2] == 'h') fputs(USAGE, stdout);
        if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
        fprintf(stderr, "wcnt32: write error: %s\n", strerror(errno));
        return 4;  // as every tool of the suite answers a failed write
    }
    hAnchorBlock = WinInitialize(0);
    char* built = nullptr;
    scanDir = argc > 1 && argv[1][0] ? argv[1] : currentStart(built);
    if (built && scanDir == built) pszHere = built;
    HMQ hmq = 0;
    int status = runDialog(hmq);
    // A worker still walking is stopped before the process ends: it would
    // otherwise run on while the process takes its static objects down.
    stopWorker();
    if (hmq) WinDestroyMsgQueue(hmq);
    if (hAnchorBlock) WinTerminate(hAnchorBlock);
    hAnchorBlock = 0;
    hWnd = NULLHANDLE;
    scanDir = nullptr;
    pszHere = nullptr;
    free(built);
    return status;
}
