#include "findwalker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "criteria.h"
#include "findsettings.h"
#include "host.h"
#include "hostdir.h"
#include "output.h"
#include "textahead.h"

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
    // The text search tests files on a pool of threads unless a command run on
    // an entry could change what a later file holds; /dirsonly tests no file.
    // It takes half the threads and the listings are read ahead on the others:
    // OS2UTILS_THREADS counts every worker, and more threads than processors
    // only take turns.
    int threads = host::ReadAhead::threadsFromEnvironment();
    if (threads > 1 && s.grepMode != 0 && execFormats.empty() && !s.dirsOnly) {
        int searchers = std::max(1, threads / 2);
        ahead = std::make_unique<TextAhead>(searchers, 256);
        readAheadWorkers(threads - searchers);
    }
}

FindWalker::~FindWalker() = default;

int FindWalker::walk(const char* spec, int depth) {
    int result = run(spec, depth);
    if (ahead) ahead->finish();
    return result;
}

int FindWalker::visit(DirEntry& entry) {
    matchEntry(*this, entry);
    return 1;
}

void FindWalker::enterDirectory(String& path) {
    if (!findSettings.quiet) {
        // "searching %-69s\r", made here and written in one piece.
        static std::string line;
        line.assign("searching ");
        appendName(line, path.text(), isTerminal(2));  // on a terminal controls show as "?"
        if (line.size() < 79) line.append(79 - line.size(), ' ');
        line += '\r';
        if (ahead)
            ahead->writeError(line);
        else
            writeError(line.data(), line.size());
    }
    prefixKnown = false;
    if (ahead) ahead->enter();
}

void FindWalker::listingFailed(String& path, unsigned long, int hostError) {
    if (findSettings.quiet) return;
    // Over the progress line, as a result line is.
    std::string line(79, ' ');
    line += '\r';
    line += shownName(path.text(), 2);
    line += ": ";
    line += std::strerror(hostError);
    line += '\n';
    if (ahead)
        ahead->writeError(line);
    else
        writeError(line.data(), line.size());
}

int FindWalker::leaveDirectory(String&) {
    prefixKnown = false;
    if (ahead) ahead->leave();
    return 1;
}

char FindWalker::fullNameOf(const DirEntry& entry, std::string& out) {
    const String& name = entry.name();
    size_t n = size_t(name.length());
    // A listed name holds neither separator, so fullName() is the directory's part
    // followed by the name as it stands.
    if (!std::memchr(name.text(), '\\', n) && !std::memchr(name.text(), '/', n)) {
        if (!prefixKnown) {
            String full = entry.fullName();
            size_t f = size_t(full.length());
            if (f >= n && std::memcmp(full.text() + f - n, name.text(), n) == 0) {
                prefix.assign(full.text(), f - n);
                separator = pathSep()[0];
                prefixKnown = true;
            }
        }
        if (prefixKnown) {
            out.assign(prefix);
            out.append(name.text(), n);
            return separator;
        }
    }
    String full = entry.fullName();
    out.assign(full.text(), size_t(full.length()));
    return pathSep()[0];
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
