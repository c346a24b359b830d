// dx: deletes the files that match path/filespec operands, in one directory or
// in a whole tree; on request read-only files too, and the directories it has
// walked once they are empty (bottom-up, each right after its last entry).
//
// Every deleted file and removed directory is named on standard output (unless
// /quiet); every failure is reported on standard error as "name: reason".
//
// What it never does: it deletes and removes only through the host layer, which
// refuses a read-only file, a directory given as a file, a non-empty directory,
// a drive's root and any current directory, and removes a link as the link
// itself. The walk lists each directory once; an entry that another process
// changes after that listing is never acted on as what it was: a file that has
// become a directory is neither deleted nor has its attributes changed, and a
// file that has gone is reported as gone, never replaced by another file that
// the host's case-blind name lookup would find under the same name.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cstring.h"
#include "dir.h"
#include "getopt.h"
#include "os2.h"

namespace {

// The option table, in the order of the option list.
const OptionDef optionTable[] = {
    {0, 4, "?", "?", "display this screen"},
    {0, 0, "subdirs", "subdirs", "scan sub-directories"},
    {0, 2, "force", "force", "delete read-only files"},
    {0, 1, "remove", "remove", "remove empty sub-directories"},
    {0, 3, "quiet", "quiet", "supress messages"},
    {0, 0, nullptr, nullptr, nullptr},
};

// What the options asked for; all 0 at program start.
struct RemoveSettings {
    int32_t quiet;    // name nothing on standard output
    int32_t subdirs;  // walk the whole tree
    int32_t force;    // clear the attributes of read-only files before deleting them
    int32_t remove;   // remove each walked directory once it is done
};
RemoveSettings settings;

// errno for an OS/2 code, for the failures the host layer answers without a host
// error of its own.
int errnoFor(APIRET rc) {
    switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY: return ENODEV;
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_PATH_BUSY:
    case ERROR_SHARING_VIOLATION: return EBUSY;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return EINVAL;
    }
}

// Writes "name: reason" for a failed call on standard error, in the host's words.
void reportFailure(const String& name, APIRET rc) {
    if (errno == 0) errno = errnoFor(rc);
    std::perror(name.text());
}

// Reports `name` as not deleted for the reason `err`; 1, so that the walk goes on.
int refuse(const String& name, int err) {
    errno = err;
    std::perror(name.text());
    return 1;
}

// Clears every attribute bit of the file `path`. 0 on success (also when it had
// none to clear), nonzero when its status cannot be read or written, or when the
// path is a directory now: a listed file that another process replaced by a
// directory keeps its attributes.
int clearAttributes(const char* path) {
    FILESTATUS3 status;
    if (DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status) != NO_ERROR) return 1;
    if (status.attrFile & FILE_DIRECTORY) return 1;
    // Only the read-only bit can change on this host; a file without it has
    // nothing to clear, and writing it back would reach through a link.
    if (!(status.attrFile & FILE_READONLY)) return 0;
    status.attrFile = FILE_NORMAL;
    return DosSetPathInfo(path, FIL_STANDARD, &status, sizeof status, 0) != NO_ERROR;
}

// Deletes the matching files it visits and, with /remove, the directories it leaves.
class RemoveWalker : public DirWalker {
public:
    RemoveWalker() : DirWalker(nullptr) {}
    ~RemoveWalker() override = default;

    // Deletes a matching file (directories, "." and ".." are left alone); always 1.
    int visit(DirEntry& entry) override {
        if (entry.isDirectory()) return 1;
        String name = entry.fullName();
        // The entry's status is read now, by its exact name in the directory that
        // was listed: it says what the name is at this moment. A name that has
        // gone is not handed to the case-blind lookup of a path, which would find
        // another file; a file that has become a directory is left alone.
        // (A status that cannot be read has a date of 0, which no file has.)
        errno = 0;
        unsigned long attributes = entry.attributes();
        if (entry.packedDate() == 0) return refuse(name, errno ? errno : ENOENT);
        if (attributes & FILE_DIRECTORY) return refuse(name, EISDIR);
        if (settings.force && (attributes & FILE_READONLY)) clearAttributes(name.text());
        errno = 0;
        APIRET rc = DosDelete(name.text());
        if (rc == NO_ERROR) {
            if (!settings.quiet) std::printf("%s\n", name.text());
        } else {
            reportFailure(name, rc);
        }
        return 1;
    }

    // With /remove, removes the directory just walked; always 1.
    int leaveDirectory(String& path) override {
        if (!settings.remove) return 1;
        errno = 0;
        APIRET rc = DosDeleteDir(path.text());
        if (rc == NO_ERROR) {
            if (!settings.quiet) std::printf("%s\n", path.text());
        } else {
            reportFailure(path, rc);
        }
        return 1;
    }
};

// Writes the usage screen on standard error and ends the program with exit code 3.
[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "DX-Remove Files, Version %s for OS/2, (C) Copyright the os2utils authors,\n"
                 "free to use, copy and change; no warranty of any kind.\n",
                 revisionText("$Revision: 9.1 $"));
    std::fprintf(stderr, "\nusage is: dx {[options]} {path/filespec}\n");
    listOptions(optionTable);
    std::fprintf(stderr, "\n");
    std::exit(3);
}

}  // namespace

int main(int argc, char** argv) {
    int word = 1;
    static char outBuffer[4096];
    std::setvbuf(stdout, outBuffer, _IOLBF, sizeof outBuffer);
    if (argc < 2) usage();

    optErr = 1;
    for (int id; (id = getOpt(&word, argv, optionTable)) != -1;) {
        switch (id) {
        case 0: settings.subdirs = 1; break;
        case 1: settings.remove = 1; break;
        case 2: settings.force = 1; break;
        case 3: settings.quiet = 1; break;
        case 4: usage();
        }
    }
    const int depth = settings.subdirs ? -1 : 1;

    for (; word < argc; ++word) {
        RemoveWalker walker;
        walker.run(argv[word], depth);
    }
    return 0;
}
