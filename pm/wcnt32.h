// wcnt32: the disk-usage dialog. Resource ids, private commands, fixed texts,
// the state its two threads share and its functions (see wcnt32.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "os2.h"
#include "pmwin.h"

// Resources and dialog items.
enum : USHORT {
    ID_ICON = 1,
    ID_DEPTH = 101,
    ID_DEPTHLABEL = 102,
    ID_DUDIALOG = 257,
    ID_DULIST = 258,
    ID_REFRESH = 267,
};

// Commands the worker posts to the dialog (CMD_ADDLINE, CMD_SETTITLE: the second
// parameter is a heap text that the receiver frees) and the dialog sends itself.
enum : USHORT { CMD_ADDLINE = 1006, CMD_SETTITLE = 1007, CMD_START = 1008 };

// What follows the NUL of every text a worker posts (CMD_ADDLINE and the
// CMD_SETTITLE of a walk, whose walk number is not 0), read with postedCounts.
// A line: `files`, the files below its directory (what its total counts). A
// progress title (`progress` set): what the walk has read so far. The final
// title: all 0.
struct PostCounts {
    uint64_t dirs;   // progress: the directories read so far
    uint64_t files;  // a line: the files below it; progress: the files counted so far
    uint64_t bytes;  // progress: the bytes counted so far
    bool progress;   // a title of the walk in progress, the directory it enters
};
// The counts after the NUL of a text a worker posted.
PostCounts postedCounts(const char* text);

extern const char TITLE_PREFIX[];  // "WCNT/2 - ", also every message box's title
extern const char WAITING[];       // "Waiting..."

// The stack the worker asks for (the host gives at least its default).
enum : ULONG { WORKER_STACK = 20480 };

// Shared state of the dialog thread and the worker.
extern std::atomic<ULONG> bDie;  // nonzero asks the running worker to stop
extern std::atomic<TID> tid;     // the running worker, 0 when none walks
extern PSZ dir;                  // start directory of the next walk (the worker frees it)
extern LONG depth;               // display depth of the next walk
extern HWND hWnd;                // the dialog: target of the worker's posts
extern PCSZ scanDir;             // the start directory as the user gave it
extern HAB hAnchorBlock;         // 0 when the window system could not start
extern USHORT usWalk;            // number of the current walk, carried by its posts
// The start built from the working directory when none was given (else null):
// a walk of exactly this text starts from the directory the process is in, not
// from the directory its name leads to by the time the walk begins.
extern PCSZ pszHere;

// The current value of the die flag.
ULONG getDieFlag();
// Stores bFlag in the die flag.
void setDieFlag(ULONG bFlag);
// Walks `dir` (a heap text that ftw takes over and frees), posting one line
// "%10lld PATH" per directory down to display depth `depth` after the lines of
// its sub-directories, and a title per directory entered. Returns the total size
// in bytes of all files in `dir` and below, the partial total when the die flag
// stopped it, 0 when the flag was raised at entry.
int64_t ftw(PSZ dir, LONG depth);
// The worker thread: walks `dir` to `depth`, posts the final title, clears the
// die flag and tid and ends.
void buildDiskUsage(uintptr_t param);
// The dialog procedure: WM_INITDLG and the commands ID_REFRESH, CMD_START,
// CMD_ADDLINE and CMD_SETTITLE answer 0; everything else goes to WinDefDlgProc.
MRESULT duDlgProc(HWND hDlgWnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Stops a worker that still runs (die flag, wait) and clears the die flag; after
// it no worker runs. Used before each start and when the program ends.
void stopWorker();
