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

FindWalker::FindWalker() : DirWalker(nullptr), hostPaths(::hostPathsShown() != 0) {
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
        // Made here and written in one piece.
        static std::string line, shown;
        shown.clear();
        appendShownPath(shown, std::string_view(path.text(), size_t(path.length())), hostPaths);
        progressLine(shown, line);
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
    prefixKnown = false;
    if (ahead) ahead->leave();
    return 1;
}

bool FindWalker::knowPrefix(const DirEntry& entry) {
    const String& name = entry.name();
    size_t n = size_t(name.length());
    // A listed name holds neither separator, so fullName() is the directory's part
    // followed by the name as it stands.
    if (std::memchr(name.text(), '\\', n) || std::memchr(name.text(), '/', n)) return false;
    if (prefixKnown) return true;
    String full = entry.fullName();
    size_t f = size_t(full.length());
    if (f < n || std::memcmp(full.text() + f - n, name.text(), n) != 0) return false;
    prefix.assign(full.text(), f - n);
    separator = pathSep()[0];
    shownPrefix.clear();
    appendShownPath(shownPrefix, prefix, hostPaths);
    driveDir.clear();
    if (hostPaths && prefix.size() >= 2 && prefix[1] == ':') {
        driveDir = host::driveRoot(prefix[0]);
        while (!driveDir.empty() && driveDir.back() == '/') driveDir.pop_back();
    }
    prefixKnown = true;
    return true;
}

char FindWalker::fullNameOf(const DirEntry& entry, std::string& out) {
    if (knowPrefix(entry)) {
        out.assign(prefix);
        out.append(entry.name().text(), size_t(entry.name().length()));
        return separator;
    }
    String full = entry.fullName();
    out.assign(full.text(), size_t(full.length()));
    return pathSep()[0];
}

char FindWalker::shownNameOf(const DirEntry& entry, std::string& out, std::string* drive) {
    if (knowPrefix(entry)) {
        out.assign(shownPrefix);
        out.append(entry.name().text(), size_t(entry.name().length()));
        if (drive) *drive = driveDir;
        return hostPaths ? '/' : separator;
    }
    String full = entry.fullName();
    out.clear();
    appendShownPath(out, std::string_view(full.text(), size_t(full.length())), hostPaths);
    if (!hostPaths) return pathSep()[0];
    if (drive) {
        *drive = full.length() >= 2 && full[2] == ':' ? host::driveRoot(full[1]) : std::string();
        while (!drive->empty() && drive->back() == '/') drive->pop_back();
    }
    return '/';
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
