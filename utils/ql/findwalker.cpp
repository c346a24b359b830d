#include "findwalker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "criteria.h"
#include "entrynames.h"
#include "findsettings.h"
#include "formats.h"
#include "host.h"
#include "hostdir.h"
#include "output.h"
#include "textahead.h"
#include "textsearch.h"

namespace {

// Whether a format names a size, date or time macro (its text holds the word).
bool asksForStatus(const std::vector<String>& formats) {
    for (const String& f : formats) {
        String upper = toUpper(f);
        if (upper.find("SIZE") || upper.find("DATE") || upper.find("TIME")) return true;
    }
    return false;
}

}  // namespace

FindWalker::FindWalker() : DirWalker(nullptr) {
    const FindSettings& s = findSettings;
    // Listings read ahead carry the status of every entry when most entries will
    // be asked for it; a command run on an entry may change the tree below it, so
    // with /execute each directory is listed only when the walk gets to it.
    readAheadStatus(s.sizeOp != -1 || s.dateOp != -1 || asksForStatus(printFormats));
    allowReadAhead(execFormats.empty());
    // The text search tests files on the walk's workers unless a command run
    // on an entry could change what a later file holds; /dirsonly tests no
    // file. The listings read ahead and the files searched share the same
    // workers (host::Executor): OS2UTILS_THREADS counts every one of them.
    int threads = host::ReadAhead::threadsFromEnvironment();
    // A directory read ahead has its files searched by the worker that read
    // it, in one go.
    if (threads > 1 && s.grepMode != 0 && execFormats.empty() && !s.dirsOnly) {
        ahead = std::make_unique<TextAhead>(threads, 256);
        testFilesAhead(ahead->filesAhead());
    }
}

FindWalker::~FindWalker() = default;

int FindWalker::walk(const char* spec, int depth) {
    int result = run(spec, depth);
    if (ahead) ahead->finish();
    return result;
}

// One entry's way, each stage taking what it needs from the entry (and its
// names) and none calling back: the selection by name, kind, size and date
// (criteria.h), the text search (textsearch.h, or on the pool textahead.h,
// which prints a match in its turn), then the actions, printing and running
// commands (formats.h).
int FindWalker::visit(DirEntry& entry) {
    if (!selected(entry)) return 1;
    const FindSettings& s = findSettings;
    if (s.grepMode != 0) {
        if (entry.isDirectory()) return 1;
        if (ahead) {
            // Tested on the pool; printed, if it matches, in its turn.
            static std::string fullName, printed;
            names.fullNameOf(entry, fullName);
            if (s.printMode != 0) printedText(names, entry, printed);
            ahead->search(entry, fullName, s.printMode != 0, printed);
            return 1;
        }
        if (!grepFile(entry)) return 1;
    }
    printEntry(names, entry);
    executeEntry(names, entry);
    return 1;
}

void FindWalker::enterDirectory(String& path) {
    if (!findSettings.quiet) {
        // Made here and written in one piece.
        static std::string line, shown;
        shown.clear();
        appendShownPath(shown, std::string_view(path.text(), size_t(path.length())), names.hostPathsShown());
        progressLine(shown, line);
        if (ahead)
            ahead->writeError(line);
        else
            writeError(line.data(), line.size());
    }
    names.newDirectory();
    if (ahead) ahead->enter();
}

void FindWalker::listingFailed(String& path, unsigned long, int hostError) {
    if (findSettings.quiet) return;
    // Over the progress line, as a result line is.
    std::string line = eraseText();
    line += shownName(shownPath(path.text()), 2);
    line += ": ";
    line += std::strerror(hostError);
    line += '\n';
    if (ahead)
        ahead->writeError(line);
    else
        writeError(line.data(), line.size());
}

int FindWalker::leaveDirectory(String&) {
    names.newDirectory();
    if (ahead) ahead->leave();
    return 1;
}

int searchArgument(FindWalker& walker, const String& operand, int treeDepth, int allDrives) {
    if (!allDrives) return walker.walk(operand.text(), treeDepth);
    String dir, pattern;
    if (!splitSpec(operand, dir, pattern)) return 1;
    String spec = joinPath(dir, pattern);
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        spec[1] = letter;
        if (!walker.walk(spec.text(), treeDepth)) return 0;
    }
    return 1;
}
