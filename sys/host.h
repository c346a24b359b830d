// C runtime and system extras the suite expects of its platform, provided on the
// host: country settings, the command processor, the heap check, the host form of
// OS/2 paths and message output where no desktop exists.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <string>
#include <vector>

namespace host {

// Date order of the current country: 0 month-day-year, 1 day-month-year, 2 year-month-day.
// From DATEFMT when it holds one of those digits, else the locale's LC_TIME. Read anew per call.
int countryDateOrder();
// Clock of the current country: 0 12-hour, 1 24-hour. From TIMEFMT, else LC_TIME.
int countryClock();

// Runs `line` with the command processor ($COMSPEC, default /bin/sh) as
// `$COMSPEC -c line`, waits for it, and returns its exit status (128 + the signal's
// number when a signal ended it; -1 with errno set when it could not be started).
// While it waits, interrupt and quit are ignored, as the C library's system() does.
// The command's environment is ours with the entries of `extra` ("NAME=value")
// added, each replacing an entry of the same name.
int runCommand(const char* line, const std::vector<std::string>& extra = {});
// The command processor runCommand starts: $COMSPEC, or /bin/sh when it is unset
// or empty.
const char* commandProcessor();

// Heap consistency: 0 OK, 1 empty (nothing allocated yet), 2 corrupt.
enum HeapState { HEAP_OK = 0, HEAP_EMPTY = 1, HEAP_BAD = 2 };
HeapState heapCheck();

// Shows a message with a title where a desktop message box exists; on this host
// it is written to standard error as "title: text".
void messageBox(const char* title, const char* text);

// The host path that an OS/2 path names (drive mapped, "." and ".." resolved inside
// the drive, components resolved ignoring case as on OS/2). false for an unmapped or
// not-ready drive.
bool hostPath(const char* os2Path, std::string& out);
// True when an OS/2 path names a symbolic link itself: its last component as
// typed (not "." or "..", and no separator after it) is a link on the host,
// whatever it leads to. A path that ends in a separator ('C:\m\l\') asks for
// the directory the link leads to and is never one; links before the last
// component are followed. False as well for a path that names nothing.
bool endsInLink(const char* os2Path);
// Whether DosSetCurrentDir(os2Path) would succeed, and the directory it would
// set in DosQueryCurrentDir's form (below the drive's root, no leading separator,
// "\" between components, links resolved, the case stored on disk), found
// without setting any current directory. For a test on a drive whose current
// directory cannot be saved and restored (the working directory lies on no drive).
bool directoryForm(const char* os2Path, std::string& below);
// The host directory of a drive letter ("" when unmapped); "/" for the host root.
std::string driveRoot(char letter);

// The host's errno value for an OS/2 error code, for a failure the host layer
// answered without a host error of its own (EINVAL for a code it never gives).
int errnoFor(unsigned long rc);

// A pause point for tests that act at an exact moment of a walk or of a
// worker: the point `where` ("listed", "flag-cleared", "read-ahead": a
// worker is about to read a directory ahead) is passed. With a hook
// set (setPauseHook, a test in the same process), the hook is called with
// `where`. Otherwise, when the environment variable OS2UTILS_PAUSE is `where`
// (the first pass) or `where:N` (the N-th pass), the process stops itself
// (SIGSTOP) at that pass, for the test to act and then continue it; nothing
// happens at any other pass or point.
void pausePoint(const char* where);
// Sets the hook that pausePoint calls instead (null: none again).
void setPauseHook(void (*hook)(const char* where));

// Names in a directory. "." and "..", the entries of every directory for itself
// and its parent, are never listed as entries of their own, never entered and
// never named; a name that starts with a "." and is neither is hidden
// (FILE_HIDDEN), as OS/2 marks such a file.
inline bool isDotName(const char* name, size_t len) {
    return name[0] == '.' && (len == 1 || (len == 2 && name[1] == '.'));
}
inline bool isDotName(const char* name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }
inline bool isHiddenName(const char* name, size_t len) { return name[0] == '.' && !isDotName(name, len); }
inline bool isHiddenName(const char* name) { return name[0] == '.' && !isDotName(name); }

// How a file is opened to read what it holds: never through a link, never as
// the controlling terminal, and without waiting for a writer of a FIFO.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

}  // namespace host
