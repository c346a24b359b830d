// tl: counts the files that match path/filespec operands and adds up their sizes,
// in one directory or in a whole tree. One line per operand on standard output,
// then a total line; the usage screen and option errors go to standard error.
// A directory that cannot be listed is named there too (unless /quiet), and its
// count being incomplete makes the exit status 1.
//
// Counts and byte totals are 64-bit: a tree of more than 2 GiB, or a single file
// of more than 4 GiB, is counted exactly and printed in the same ten columns
// (wider numbers simply push the line to the right).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cstring.h"
#include "dir.h"
#include "getopt.h"
#include "os2.h"
#include "output.h"
#include "usage.h"

namespace {

enum OptionId { optSubdirs = 0, optQuiet = 1, optHelp = 2 };

// The option table, in the order of the option list.
const OptionDef optionTable[] = {
    {argNone, optHelp, "?", "?", "display this screen"},
    {argNone, optSubdirs, "subdirs", "subdirs", "scan sub-directories"},
    {argNone, optQuiet, "quiet", "quiet", "supress messages"},
    {0, 0, nullptr, nullptr, nullptr},
};

// What the options asked for; both 0 at program start.
struct SizeSettings {
    int32_t quiet;    // no message for a directory that cannot be listed
    int32_t subdirs;  // walk the whole tree instead of the directory itself
};
SizeSettings settings;

// Set when a count leaves something out (a directory that could not be listed,
// an operand taken from a current directory that is unknown): tl then ends with
// status 1.
bool incomplete = false;

// Counts the non-directory entries it visits and adds up their sizes.
class SizeWalker : public DirWalker {
public:
    // Every entry's size is asked for: the listings read ahead carry them.
    SizeWalker() : DirWalker(nullptr) { readAheadStatus(1); }
    ~SizeWalker() override = default;

    // Counts a file (anything but a directory, "." and ".." included); always 1.
    // The size comes from the entry's status, read now; a file that another
    // process has replaced by a directory since the listing is a directory by
    // then, and neither it nor its directory size is counted.
    int visit(DirEntry& entry) override {
        if (!entry.isDirectory()) {
            long long size = entry.size();
            if (entry.attributes() & FILE_DIRECTORY) return 1;
            files += 1;
            bytes += size;
        }
        return 1;
    }

    // A directory that cannot be listed counts for nothing: said unless /quiet,
    // and the exit status tells it in any case.
    void listingFailed(String& path, unsigned long, int hostError) override {
        incomplete = true;
        if (!settings.quiet)
            std::fprintf(stderr, "%s: %s\n", shownName(shownPath(path.text()), 2).c_str(),
                         std::strerror(hostError));
    }

    int64_t files = 0;
    int64_t bytes = 0;
};

// The title and the usage screen, made when they are shown (the option list
// follows SWITCHCHAR).
ToolUsage usage() {
    return ToolUsage(toolTitle("TL-File Size", "$Revision: 9.2 $"),
                     "\nusage is: tl {[options]} {path/filespec}\n" + optionList(optionTable) + "\n", 3);
}

// One result line: the file count and byte count in ten columns, then the path.
void printResult(int64_t files, int64_t bytes, const String& path) {
    std::string shown = shownName(shownPath(path.text()), 1);
    if (settings.subdirs)
        printOutput("%10" PRId64 " %10" PRId64 " %s /s\n", files, bytes, shown.c_str());
    else
        printOutput("%10" PRId64 " %10" PRId64 " %s\n", files, bytes, shown.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int word = 1;
    startOutput("tl");

    optErr = 1;
    optWordNote = pathWordNote;
    for (int id; (id = getOpt(&word, argv, optionTable)) != -1;) {
        switch (id) {
        case optSubdirs: settings.subdirs = 1; break;
        case optQuiet: settings.quiet = 1; break;
        case optHelp: usage().refuse();
        case helpRequest: usage().help();
        case versionRequest: usage().version();
        }
    }
    const int depth = settings.subdirs ? -1 : 1;

    // While the working directory lies on no drive, relative operands (and tl
    // alone) name nothing.
    if (word == argc && relativeToUnknownDir(String())) {
        std::fputs("no current directory: the working directory lies on no drive\n", stderr);
        incomplete = true;
    }
    for (int w = word; w < argc; ++w) {
        if (relativeToUnknownDir(argv[w])) {
            std::fprintf(stderr, "%s: no current directory: the working directory lies on no drive\n",
                         shownName(argv[w], 2).c_str());
            incomplete = true;
            break;
        }
    }

    if (word == argc) {
        // The working directory itself is the subject; its name is for the reader.
        String here = currentDir(0);
        SizeWalker walker;
        if (here.length()) walker.run("", depth);
        printResult(walker.files, walker.bytes, here);
        return incomplete ? 1 : 0;
    }

    int64_t totalFiles = 0;
    int64_t totalBytes = 0;
    for (; word < argc; ++word) {
        SizeWalker walker;
        // The operand is resolved once, by the walk. One that cannot be used still
        // gets its line, with zeros, under the path text worked out from it, which
        // is never walked: it may name what the operand does not ('C:\*.c' for
        // '*.c' while C has no current directory).
        walker.run(argv[word], depth);
        String spec = joinPath(walker.path(), walker.pattern());
        totalFiles += walker.files;
        totalBytes += walker.bytes;
        printResult(walker.files, walker.bytes, spec);
    }
    printOutput("\nTotal %" PRId64 " files occupying %" PRId64 " bytes\n", totalFiles, totalBytes);
    return incomplete ? 1 : 0;
}
