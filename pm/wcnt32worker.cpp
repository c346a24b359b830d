// wcnt32's worker protocol: the die flag, the worker's start, end and stop,
// and the posts that carry its titles and lines to the dialog.
//
// Design note.
//
// Threads and who owns what. The main thread initialises the window layer,
// creates the message queue (50 messages) and runs the modal dialog; the dialog
// procedure runs on it and is the only code that starts or stops the worker.
// The worker (buildDiskUsage) walks the tree with ftw and talks to the dialog
// only by posting WM_COMMAND to hWnd: CMD_SETTITLE with the directory it
// enters, CMD_ADDLINE with one result line per directory down to the display
// depth, and a final CMD_SETTITLE "WCNT/2 - " + start directory. The second
// parameter of both is a heap text (malloc) that belongs to the receiver from the
// moment the post succeeds; the dialog frees it after use, the worker frees it
// when the post does not go through. The dialog sets `dir` (a heap copy the
// worker takes over and frees), `depth` and `usWalk` before it creates the worker;
// the worker only reads them.
//
// The die flag. bDie is one atomic word without a lock. The dialog raises it to
// stop the worker; the worker tests it at each directory it enters, before each
// further entry and before each line, and while it waits for room in the queue,
// so it stops within one directory entry. Stopping (stopWorker): when tid is set
// the dialog raises the flag, shows "Waiting..." and waits for the thread; it
// always waits for the worker it last started, even one that has already reset
// tid, so that no ended thread is left unwaited and no two workers ever overlap.
// After the wait the dialog clears the flag itself: a worker that cleared it just
// before the dialog raised it would otherwise leave it raised and stop the next
// walk at once. The thread is created suspended and its id stored in tid before
// it is resumed, so it cannot end before tid is set (which would leave a stale
// id behind). At its end the worker posts the final title first, then clears
// the flag, `dir` and tid: every wait of the worker happens while the flag may
// still be raised, so a dialog blocked in its wait always gets the worker out.
// A test can hold the worker between clearing the flag and tid (the pause
// point "flag-cleared", host::pausePoint) to land a Refresh in that window.
//
// The queue. Posts can fail when the queue is full. A result line must not be
// lost, so the worker waits for room (pmWaitRoom, 10 ms at a time), checking the
// die flag after each wait, and gives up only when the flag is raised or the
// dialog is gone. Progress titles are coalesced, lines never: the worker posts
// the title of the directory it enters when 16 ms have passed since its last
// title (the dialog draws at most about 30 times a second, so it shows the same
// progress, without tens of thousands of posts and wake-ups), and tries each of
// them once: a title that finds the queue full is dropped, a newer one follows.
// The final title waits like a line; with the flag raised it still goes out as
// long as the dialog keeps making room, and gives up after one 10 ms wait
// without room (then the dialog is blocked in its wait for this worker).
// Every post carries the number of its walk (usWalk) in the high word of the
// first parameter; the dialog drops lines and titles of an earlier walk, so
// lines that a stopped worker queued before it saw the flag never appear at the
// top of the next list. When the dialog closes, the layer hands it every message
// still queued, so their texts are freed; posts after that fail and the worker
// frees them.
//
// Counts. Every text the worker posts carries a PostCounts record after its
// NUL: a line the number of files below its directory, a progress title what
// the walk has read so far (directories, files, bytes), the final title zeros.
// The text itself stays exactly the line or the path, so a receiver that reads
// only the text sees what it always did. The dialog reads the record only from
// posts of a walk (walk number not 0), never from its own "Waiting...".
#include "wcnt32worker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"

const char TITLE_PREFIX[] = "WCNT/2 - ";
const char WAITING[] = "Waiting...";

std::atomic<ULONG> bDie{0};
std::atomic<TID> tid{0};
PSZ dir = nullptr;
LONG depth = 0;
HWND hWnd = NULLHANDLE;
PCSZ scanDir = nullptr;
PCSZ pszHere = nullptr;
HAB hAnchorBlock = 0;
USHORT usWalk = 0;

namespace {

// The worker this dialog started last and has not waited for yet (0: none).
TID tidStarted = 0;
// The walk number the calling thread's posts carry (0: always shown).
thread_local USHORT tlsWalk = 0;

}  // namespace

namespace wcnt32 {

// prefix + text in buf (size bytes with the NUL); a text that does not fit is
// shortened at its start with "..." (the end of a path tells most).
void makeTitle(char* buf, size_t size, const char* prefix, const char* text) {
    if (size == 0) return;
    std::string t = prefix;
    std::string s = text ? text : "";
    size_t room = size - 1;
    if (t.size() + s.size() > room) {
        size_t keep = room > t.size() + 3 ? room - t.size() - 3 : 0;
        t += "...";
        t += s.substr(s.size() - std::min(keep, s.size()));
        t.resize(std::min(t.size(), room));
    } else {
        t += s;
    }
    memcpy(buf, t.c_str(), t.size() + 1);
}

// Posts a heap copy of text with `cmd`, waiting for room as `wait` says (10 ms
// at a time, checking the die flag after each wait). A text not posted, and
// every text when the dialog is gone, is freed here.
bool postText(USHORT cmd, const char* text, size_t len, Wait wait, const PostCounts& counts) {
    char* copy = static_cast<char*>(malloc(len + 1 + sizeof counts));
    if (!copy) return false;
    memcpy(copy, text, len);
    copy[len] = '\0';
    memcpy(copy + len + 1, &counts, sizeof counts);
    MPARAM mp1 = MPFROM2SHORT(cmd, tlsWalk);
    for (;;) {
        if (WinPostMsg(hWnd, WM_COMMAND, mp1, MPFROMP(copy))) return true;
        if (wait == Wait::Once) break;
        ULONG room = pmWaitRoom(hWnd, 10);
        if (room == PMWR_GONE) break;
        if (getDieFlag() && (wait == Wait::Line || room == PMWR_TIMEOUT)) break;
    }
    free(copy);
    return false;
}

// Lines and titles of an earlier walk are dropped; 0 marks the dialog's own.
bool currentWalk(MPARAM mp1) {
    USHORT walk = SHORT2FROMMP(mp1);
    return walk == 0 || walk == usWalk;
}

void postLine(uint64_t total, uint64_t files, const std::string& path) {
    char number[32];
    int n = snprintf(number, sizeof number, "%10lld ", static_cast<long long>(total));
    std::string line(number, static_cast<size_t>(n));
    line += path;
    postText(CMD_ADDLINE, line.data(), line.size(), Wait::Line, PostCounts{0, files, 0, false});
}

void postProgress(const std::string& path, const PostCounts& soFar) {
    PostCounts c = soFar;
    c.progress = true;
    postText(CMD_SETTITLE, path.data(), path.size(), Wait::Once, c);
}

bool startWorker(const std::string& start, LONG walkDepth) {
    stopWorker();
    // Only now: a worker just resumed reads depth and dir as it begins.
    depth = walkDepth;
    dir = strdup(start.c_str());
    usWalk = static_cast<USHORT>(usWalk == 0xFFFF ? 1 : usWalk + 1);
    TID t = 0;
    if (!dir || DosCreateThread(&t, buildDiskUsage, 0, CREATE_SUSPENDED, WORKER_STACK) != NO_ERROR) {
        free(dir);
        dir = nullptr;
        tid.store(0);
        return false;
    }
    tid.store(t);
    tidStarted = t;
    DosResumeThread(t);
    return true;
}

}  // namespace wcnt32

using namespace wcnt32;

PostCounts postedCounts(const char* text) {
    PostCounts c;
    memcpy(&c, text + strlen(text) + 1, sizeof c);
    return c;
}

ULONG getDieFlag() { return bDie.load(std::memory_order_acquire); }

void setDieFlag(ULONG bFlag) { bDie.store(bFlag, std::memory_order_release); }

void buildDiskUsage(uintptr_t) {
    tlsWalk = usWalk;
    ftw(dir, depth);
    char title[kTitleSize];
    makeTitle(title, sizeof title, TITLE_PREFIX, scanDir);
    postText(CMD_SETTITLE, title, strlen(title), Wait::Final, PostCounts{0, 0, 0, false});
    setDieFlag(0);
    host::pausePoint("flag-cleared");
    dir = nullptr;
    tid.store(0);
}

void stopWorker() {
    if (!tidStarted) return;
    TID t = tidStarted;
    if (tid.load() != 0) {
        setDieFlag(1);
        if (WinIsWindow(hAnchorBlock, hWnd)) {  // not when the dialog has closed
            char* text = strdup(WAITING);
            if (text) WinSendMsg(hWnd, WM_COMMAND, MPFROM2SHORT(CMD_SETTITLE, 0), MPFROMP(text));
        }
    }
    if (DosWaitThread(&t, DCWW_WAIT) != NO_ERROR) DosBeep(2000, 1000);
    tidStarted = 0;
    tid.store(0);
    setDieFlag(0);
}
