// Resolving an OS/2 path once, into an open directory. A relative path starts
// from the directory the process is in (a descriptor of ".", never the name the
// host gives it), an absolute one from the drive's root descriptor; each
// component is then opened relative to the one before it, never following a
// link, except as the listing rules say: a link before the last component is
// followed (by the host, for that one component) when it leads to a directory
// inside the same drive; a link as the last component is that entry of its
// directory, unless a separator after it asks for the directory it leads to.
// "." and ".." work on the components as typed and never leave the drive. A
// component that does not exist with the exact bytes given is looked up
// ignoring the case of a-z (the first in listing order wins). The caller walks,
// deletes and removes from the descriptors it is given, so no text is ever
// resolved a second time; the texts it is given are for what a reader sees.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

#include "os2.h"

namespace host {

// An open directory an OS/2 path resolved to. Movable, not copyable; closes
// what it holds.
class OpenedDir {
public:
    OpenedDir() = default;
    ~OpenedDir();
    OpenedDir(OpenedDir&& other) noexcept;
    OpenedDir& operator=(OpenedDir&& other) noexcept;
    OpenedDir(const OpenedDir&) = delete;
    OpenedDir& operator=(const OpenedDir&) = delete;

    // A descriptor of the directory (O_PATH: for lookups and *at calls; list it
    // through DirListing::openAt), -1 when nothing is held.
    int fd = -1;
    // The name of its entry in the directory that holds it ("" for a drive's root).
    std::string name;
    dev_t dev = 0;  // the directory's device and inode when it was opened
    ino_t ino = 0;
    char letter = 0;       // its drive
    bool root = false;     // the drive's root
    std::string driveDir;  // the drive's host directory without trailing "/" ("" for "/")
    std::string below;     // the directory below the drive's root: "" or "/a/b" (host separators)

    // The host path ("/" for the host root).
    std::string hostText() const;
    // Below the drive's root as DosQueryCurrentDir answers it: "" or "a\b".
    std::string os2Below() const;
    void reset();
};

// Answers whether `name` matches the wildcard component `pattern`; used for a
// directory component that does not exist as typed (nor ignoring case).
using NameTest = std::function<bool(const char* pattern, const char* name)>;

// Resolves the directory an OS/2 path names (drive optional, either separator).
// `followLast`: a link as the last component leads to its directory (as changing
// into it would); otherwise it is no directory (ERROR_PATH_NOT_FOUND, ENOTDIR),
// unless a separator follows it. NO_ERROR or an OS/2 error code with errno set:
// ERROR_INVALID_DRIVE, ERROR_NOT_READY (no such drive, or no current directory),
// ERROR_PATH_NOT_FOUND (ENOENT, ENOTDIR, EXDEV for a link out of the drive, EACCES).
APIRET openDirectory(const char* os2Path, OpenedDir& out, bool followLast);

// Splits a path/filespec as typed into the directory it is taken from, opened,
// and the name pattern: an existing directory named by the whole spec (not a link
// as its last component, unless a separator follows) gives itself and "*";
// otherwise the directory part is resolved (its components not found as typed or
// ignoring case are matched as wildcards by `wild`, when given, in listing order,
// the first whose remaining components resolve winning) and the last component
// is the pattern. NO_ERROR or an error code as openDirectory answers.
APIRET openSpec(const char* os2Spec, OpenedDir& dir, std::string& pattern, const NameTest* wild);

// Removes the directory `dir` names as DosDeleteDir does (a non-empty directory,
// a drive's root and any current directory are refused), by its entry name in
// the directory that holds it now (its "..", reached from the directory itself),
// and only when that entry is still the directory that was opened (same device
// and inode): otherwise it is left, ERROR_PATH_NOT_FOUND with errno ENOENT.
// NO_ERROR or an OS/2 error code, errno set.
APIRET removeOpenedDir(const OpenedDir& dir);

}  // namespace host
