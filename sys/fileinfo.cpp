// Path information at level 1 and removal of files and directories, with the
// refusals OS/2 makes: a read-only file is not deleted, nor a directory by the
// file call; a directory that is a drive's root, the working directory or any
// drive's current directory is not removed. Links are never followed: their
// status is their own and deleting one removes the link.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"
#include "os2.h"

namespace {

APIRET invalid(APIRET rc) {
    errno = EINVAL;
    return rc;
}

// The error for a path whose status failed: a missing directory on the way is
// "path not found", a missing last component "file not found". errno is kept.
APIRET missing(const sysint::Resolved& r) {
    int err = errno;
    APIRET rc = sysint::fromErrno(err, ERROR_FILE_NOT_FOUND);
    if (err == ENOENT && !r.isRoot()) {
        sysint::Resolved parent = r;
        parent.rel.erase(parent.rel.rfind('/'));
        struct stat st;
        if (lstat(parent.host().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) rc = ERROR_PATH_NOT_FOUND;
    }
    errno = err;
    return rc;
}

// The last component as stored ("" for a drive's root).
const char* lastName(const sysint::Resolved& r) { return r.isRoot() ? "" : r.rel.c_str() + r.rel.rfind('/') + 1; }

// Resolves and reads a path's own status.
APIRET statPath(PCSZ path, sysint::Resolved& r, struct stat& st) {
    if (APIRET rc = sysint::resolve(path, r, sysint::Resolve::Folded)) return rc;
    if (lstat(r.host().c_str(), &st) != 0) return missing(r);
    return NO_ERROR;
}

}  // namespace

APIRET DosQueryPathInfo(PCSZ path, ULONG infoLevel, PVOID buf, ULONG cbBuf) {
    if (!path || !buf) return invalid(ERROR_INVALID_PARAMETER);
    if (infoLevel != FIL_STANDARD) return invalid(ERROR_INVALID_LEVEL);
    if (cbBuf < sizeof(FILESTATUS3)) {
        errno = ERANGE;
        return ERROR_BUFFER_OVERFLOW;
    }
    sysint::Resolved r;
    struct stat st;
    if (APIRET rc = statPath(path, r, st)) return rc;
    sysint::syncTimeZone();
    host::EntryStatus es;
    sysint::fillStatus(st, lastName(r), es);
    FILESTATUS3 out;
    std::memset(&out, 0, sizeof out);
    out.fdateLastWrite.day = es.fdate & 31;
    out.fdateLastWrite.month = (es.fdate >> 5) & 15;
    out.fdateLastWrite.year = (es.fdate >> 9) & 127;
    out.ftimeLastWrite.twosecs = es.ftime & 31;
    out.ftimeLastWrite.minutes = (es.ftime >> 5) & 63;
    out.ftimeLastWrite.hours = (es.ftime >> 11) & 31;
    out.cbFile = es.size;
    out.cbFileAlloc = es.allocated;
    out.attrFile = es.attributes;
    std::memcpy(buf, &out, sizeof out);
    return NO_ERROR;
}

APIRET DosSetPathInfo(PCSZ path, ULONG infoLevel, PVOID buf, ULONG cbBuf, ULONG options) {
    (void)options;
    if (!path || !buf) return invalid(ERROR_INVALID_PARAMETER);
    if (infoLevel != FIL_STANDARD) return invalid(ERROR_INVALID_LEVEL);
    if (cbBuf < sizeof(FILESTATUS3)) {
        errno = ERANGE;
        return ERROR_BUFFER_OVERFLOW;
    }
    FILESTATUS3 in;
    std::memcpy(&in, buf, sizeof in);
    sysint::Resolved r;
    struct stat st;
    if (APIRET rc = statPath(path, r, st)) return rc;
    mode_t want = 0;
    if (APIRET rc = sysint::attributeMode(st, in.attrFile, want)) return rc;
    if (want != (st.st_mode & 07777) && chmod(r.host().c_str(), want) != 0) return sysint::fromErrno(errno);
    return NO_ERROR;
}

APIRET DosDelete(PCSZ path) {
    if (!path) return invalid(ERROR_INVALID_PARAMETER);
    sysint::Resolved r;
    struct stat st;
    if (APIRET rc = statPath(path, r, st)) return rc;
    if (APIRET refused = sysint::deletionRefusal(st, false)) return refused;
    if (unlink(r.host().c_str()) != 0) return missing(r);
    return NO_ERROR;
}

APIRET DosDeleteDir(PCSZ path) {
    if (!path) return invalid(ERROR_INVALID_PARAMETER);
    sysint::Resolved r;
    struct stat st;
    if (APIRET rc = statPath(path, r, st)) {
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_PATH_NOT_FOUND;
        return rc;
    }
    if (APIRET refused = sysint::removalRefusal(st)) return refused;
    if (r.isRoot()) {
        errno = EBUSY;
        return ERROR_ACCESS_DENIED;
    }
    if (rmdir(r.host().c_str()) != 0) return sysint::fromErrno(errno, ERROR_PATH_NOT_FOUND);
    return NO_ERROR;
}
