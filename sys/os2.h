// The OS/2 control-program services the suite calls, provided on Linux.
// Declarations are this project's own, written from what the callers rely on.
// Drives, listings, attributes and removal map onto the host as docs/PLATFORM.md
// describes. Every call answers NO_ERROR (0) or an OS/2 error code; when a call
// fails on a host error, errno holds that error afterwards, so that a caller can
// report it with perror() in the host's words.
#pragma once

#include <cstdint>

typedef uint32_t ULONG;
typedef ULONG* PULONG;
typedef uint16_t USHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef BYTE* PBYTE;
typedef char CHAR;
typedef const char* PCSZ;
typedef void* PVOID;
typedef ULONG APIRET;
typedef ULONG HDIR;
typedef HDIR* PHDIR;
typedef ULONG TID;
typedef TID* PTID;
// Sizes are 64-bit on this host: files over 4 GiB exist.
typedef uint64_t FILESIZE;

// Error codes.
enum : APIRET {
    NO_ERROR = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DRIVE = 15,
    ERROR_CURRENT_DIRECTORY = 16,
    ERROR_NO_MORE_FILES = 18,
    ERROR_NOT_READY = 21,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_NOT_FROZEN = 90,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_INVALID_NAME = 123,
    ERROR_INVALID_LEVEL = 124,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_PATH_BUSY = 148,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_THREAD_NOT_TERMINATED = 294,
    ERROR_INVALID_THREADID = 309,
};

// Attribute bits.
enum : ULONG {
    FILE_NORMAL = 0x00,
    FILE_READONLY = 0x01,
    FILE_HIDDEN = 0x02,
    FILE_SYSTEM = 0x04,
    FILE_DIRECTORY = 0x10,
    FILE_ARCHIVED = 0x20,
};

// Information levels and find handles.
enum : ULONG {
    FIL_STANDARD = 1,           // level 1: FILEFINDBUF3 / FILESTATUS3
    HDIR_CREATE = 0xFFFFFFFFu,  // ask DosFindFirst for a new search handle (-1)
    HDIR_SYSTEM = 1,
};

// Thread creation and waiting.
enum : ULONG {
    CREATE_READY = 0,
    CREATE_SUSPENDED = 1,
    STACK_SPARSE = 0,
    STACK_COMMITTED = 2,
    DCWW_WAIT = 0,
    DCWW_NOWAIT = 1,
};

enum { CCHMAXPATH = 4096, CCHMAXPATHCOMP = 256 };

// Packed date: bits 0-4 day, 5-8 month, 9-15 years since 1980.
struct FDATE {
    USHORT day : 5;
    USHORT month : 4;
    USHORT year : 7;
};
// Packed time: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours.
struct FTIME {
    USHORT twosecs : 5;
    USHORT minutes : 6;
    USHORT hours : 5;
};
// The packed 16-bit values of the two records.
USHORT packedDate(FDATE d);
USHORT packedTime(FTIME t);

// Level-1 find record. Records follow each other in the caller's buffer;
// oNextEntryOffset is the distance to the next record, 0 for the last.
struct FILEFINDBUF3 {
    ULONG oNextEntryOffset;
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    FILESIZE cbFile;
    FILESIZE cbFileAlloc;
    ULONG attrFile;
    UCHAR cchName;
    CHAR achName[CCHMAXPATHCOMP];
};

// Level-1 file status.
struct FILESTATUS3 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    FILESIZE cbFile;
    FILESIZE cbFileAlloc;
    ULONG attrFile;
};

// Starts a listing of the entries that the last component of `fileSpec` (a pattern
// with "*" and "?", case ignored; "*" and "*.*" list everything) matches in the
// directory before it. *phdir = HDIR_CREATE asks for a new handle. Fills up to
// *pcFileNames records (in: wanted, out: found) into the buffer. NO_ERROR with at
// least one record, else an error code and no open handle. Only level 1.
APIRET DosFindFirst(PCSZ fileSpec, PHDIR phdir, ULONG attributes, PVOID findBuf, ULONG cbBuf, PULONG pcFileNames,
                    ULONG infoLevel);
// The next records of the listing; ERROR_NO_MORE_FILES at the end.
APIRET DosFindNext(HDIR hdir, PVOID findBuf, ULONG cbBuf, PULONG pcFileNames);
// Releases the listing.
APIRET DosFindClose(HDIR hdir);

// The current drive (1 = A) and the map of existing drives (bit 0 = A).
APIRET DosQueryCurrentDisk(PULONG pdiskNum, PULONG plogical);
// Current directory of drive `diskNum` (0 = current drive) without drive and leading
// separator ("" for the root), zero-terminated. When *pcbBuf is too small:
// ERROR_BUFFER_OVERFLOW and *pcbBuf set to the length needed. A missing or
// not-ready drive gives ERROR_INVALID_DRIVE or ERROR_NOT_READY, and so does the
// current drive (ERROR_NOT_READY) while the working directory lies on no drive.
APIRET DosQueryCurrentDir(ULONG diskNum, PBYTE pBuf, PULONG pcbBuf);
// Sets the current directory of the path's drive (of the current drive when the
// path has no drive). Never changes the current drive.
APIRET DosSetCurrentDir(PCSZ path);

// Reads level-1 status of a path (links not followed).
APIRET DosQueryPathInfo(PCSZ path, ULONG infoLevel, PVOID buf, ULONG cbBuf);
// Writes the attribute bits of a level-1 status back: without FILE_READONLY the
// owner gets write permission, with it all write permission is taken away.
APIRET DosSetPathInfo(PCSZ path, ULONG infoLevel, PVOID buf, ULONG cbBuf, ULONG options);

// Deletes a file (a link as itself); refuses a read-only file and a directory.
APIRET DosDelete(PCSZ path);
// Removes an empty directory; refuses a non-empty one, a drive's root, the working
// directory and any drive's current directory.
APIRET DosDeleteDir(PCSZ path);

typedef void (*PFNTHREAD)(uintptr_t param);
// Starts `fn(param)` on a new thread with a stack of at least cbStack bytes;
// with CREATE_SUSPENDED it waits for DosResumeThread before it runs.
// *ptid receives the new thread's id (never 0 or 1) before the thread runs. The
// stack is never smaller than the host's default thread stack.
APIRET DosCreateThread(PTID ptid, PFNTHREAD fn, uintptr_t param, ULONG flags, ULONG cbStack);
// Lets a thread created with CREATE_SUSPENDED run: NO_ERROR, ERROR_NOT_FROZEN when
// it was not waiting, ERROR_INVALID_THREADID for an unknown or collected thread.
APIRET DosResumeThread(TID tid);
// DCWW_WAIT: waits until thread *ptid has ended (*ptid = 0: any thread started
// here, whose id is then stored); DCWW_NOWAIT answers ERROR_THREAD_NOT_TERMINATED
// while it runs. A thread is collected by the wait that sees its end; waiting for
// a thread that is unknown, already collected, or the caller itself answers
// ERROR_INVALID_THREADID at once.
APIRET DosWaitThread(PTID ptid, ULONG option);
// Sounds the terminal bell (frequency and duration are not used on this host).
APIRET DosBeep(ULONG frequency, ULONG duration);
