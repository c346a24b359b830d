// dx: deletes the files that match path/filespec operands, in one directory or
// in a whole tree; on request read-only files too, and the directories it has
// walked once they are empty (bottom-up, each right after its last entry).
//
// Every deleted file and removed directory is named on standard output (unless
// /quiet); every failure (a deletion, a removal, a directory that cannot be
// listed) is reported on standard error as "name: reason" and makes the exit
// status 1. A name that cannot be written ends dx (status 4) before anything
// further is deleted. An empty operand is refused (status 3).
//
// What it never does: it deletes files through the host layer's listing engine,
// relative to the directory it listed them in and by their exact names, and
// removes directories through the host layer. So a
// read-only file is refused (without /force), a directory is never deleted as a
// file, a link goes as the link itself, a non-empty directory, a drive's root
// and any current directory are never removed, and a folder above a file that
// another process renames or swaps for a link during the walk cannot lead that
// file's deletion elsewhere, also in a tree deeper than the descriptors the
// process may hold. A read-only file is deleted with /force without its mode
// being changed. Each directory is listed once; an entry changed after that is
// never acted on as what it was: a file that has become a directory keeps its
// contents, and a file that has gone is reported as gone (another file that a
// case-blind lookup of the same name would find is not touched).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cstring.h"
#include "dir.h"
#include "getopt.h"
#include "host.h"
#include "output.h"
#include "os2.h"
#include "usage.h"

namespace {

enum OptionId { optSubdirs = 0, optRemove = 1, optForce = 2, optQuiet = 3, optHelp = 4 };

// The option table, in the order of the option list.
const OptionDef optionTable[] = {
    {argNone, optHelp, "?", "?", "display this screen"},
    {argNone, optSubdirs, "subdirs", "subdirs", "scan sub-directories"},
    {argNone, optForce, "force", "force", "delete read-only files"},
    {argNone, optRemove, "remove", "remove", "remove empty sub-directories"},
    {argNone, optQuiet, "quiet", "quiet", "supress messages"},
    {0, 0, nullptr, nullptr, nullptr},
};

// What the options asked for; all 0 at program start.
struct RemoveSettings {
    int32_t quiet;    // name nothing on standard output
    int32_t subdirs;  // walk the whole tree
    int32_t force;    // delete read-only files too (their mode is left as it is)
    int32_t remove;   // remove each walked directory once it is done
};
RemoveSettings settings;

// Set by every failure reported: dx then ends with status 1.
bool anyFailed = false;

// Writes "name: reason" for a failure on standard error, `err` the host's error.
void reportError(const String& name, int err) {
    anyFailed = true;
    std::fprintf(stderr, "%s: %s\n", shownName(shownPath(name.text()), 2).c_str(), std::strerror(err));
}

// The same for a failed call, in the host's words.
void reportFailure(const String& name, APIRET rc) { reportError(name, errno ? errno : host::errnoFor(rc)); }

// Names a deleted file or removed directory on standard output. It has reached
// the system when this returns: a name that cannot be written ends the program
// before anything else is deleted.
void record(const String& name) {
    writeNameLine(shownPath(name.text()));
    flushOutput();
}

// Deletes the matching files it visits and, with /remove, the directories it leaves.
class RemoveWalker : public DirWalker {
public:
    RemoveWalker() : DirWalker(nullptr) {}
    ~RemoveWalker() override = default;

    // Deletes a matching file (directories, "." and ".." are left alone); always 1.
    int visit(DirEntry& entry) override {
        if (entry.isDirectory()) return 1;
        // With /force a read-only file is deleted as it is: its mode belongs to the
        // inode, which a link elsewhere may share, so it is never changed.
        errno = 0;
        APIRET rc = APIRET(entry.deleteFile(settings.force));
        if (rc == NO_ERROR) {
            if (!settings.quiet) record(entry.fullName());
        } else {
            int err = errno;
            String name = entry.fullName();
            errno = err;
            reportFailure(name, rc);
        }
        return 1;
    }

    // With /remove, removes the directory just walked (relative to its parent's
    // listing, as files are deleted relative to theirs); always 1.
    int leaveDirectory(String& path) override {
        if (!settings.remove) return 1;
        errno = 0;
        APIRET rc = removeLeftDirectory();
        if (rc == NO_ERROR) {
            if (!settings.quiet) record(path);
        } else {
            reportFailure(path, rc);
        }
        return 1;
    }

    // A directory that cannot be listed: nothing in it is deleted, and it says so.
    void listingFailed(String& path, unsigned long, int hostError) override { reportError(path, hostError); }
};

// The title and the usage screen, made when they are shown (the option list
// follows SWITCHCHAR).
ToolUsage usage() {
    return ToolUsage(toolTitle("DX-Remove Files", "$Revision: 9.1 $"),
                     "\nusage is: dx {[options]} {path/filespec}\n" + optionList(optionTable) + "\n", 3);
}

}  // namespace

int main(int argc, char** argv) {
    int word = 1;
    startOutput("dx");
    if (argc < 2) usage().refuse();

    optErr = 1;
    optWordNote = pathWordNote;
    for (int id; (id = getOpt(&word, argv, optionTable)) != -1;) {
        switch (id) {
        case optSubdirs: settings.subdirs = 1; break;
        case optRemove: settings.remove = 1; break;
        case optForce: settings.force = 1; break;
        case optQuiet: settings.quiet = 1; break;
        case optHelp: usage().refuse();
        case helpRequest: usage().help();
        case versionRequest: usage().version();
        }
    }
    const int depth = settings.subdirs ? -1 : 1;

    // An empty operand (an unset shell variable) would be the working directory
    // itself: refused before anything is deleted.
    for (int w = word; w < argc; ++w) {
        if (argv[w][0] == '\0') {
            std::fputs("dx: empty path/filespec: nothing is deleted\n", stderr);
            return 3;
        }
    }

    // While the working directory lies on no drive, relative operands name nothing.
    for (int w = word; w < argc; ++w) {
        if (relativeToUnknownDir(argv[w])) {
            std::fprintf(stderr, "%s: No current directory: the working directory lies on no drive\n",
                         shownName(argv[w], 2).c_str());
            anyFailed = true;
            break;
        }
    }
    for (; word < argc; ++word) {
        RemoveWalker walker;
        walker.run(argv[word], depth);
    }
    return anyFailed ? 1 : 0;
}
