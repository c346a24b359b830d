#include "findwalker.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "criteria.h"
#include "findsettings.h"
#include "host.h"
#include "output.h"

FindWalker::FindWalker() : DirWalker(nullptr) {}

FindWalker::~FindWalker() {
    for (Level& level : levels)
        if (level.fd >= 0)
            ::close(level.fd);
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
        if (line.size() < 79)
            line.append(79 - line.size(), ' ');
        line += '\r';
        writeError(line.data(), line.size());
    }
    levels.emplace_back();
    levels.back().path = path;
}

int FindWalker::leaveDirectory(String&) {
    if (!levels.empty()) {
        if (levels.back().fd >= 0)
            ::close(levels.back().fd);
        levels.pop_back();
    }
    return 1;
}

// The entry name that leads from the directory `parent` to its sub-directory
// `child` (the walker builds the child's path by joining the two), or "".
static std::string childName(const String& parent, const String& child) {
    int plen = parent.length();
    if (plen == 0 || child.length() <= plen || std::memcmp(parent.text(), child.text(), size_t(plen)) != 0)
        return {};
    const char* rest = child.text() + plen;
    if (parent[plen] != pathSep()[0]) {
        if (*rest != pathSep()[0])
            return {};
        ++rest;
    }
    if (!*rest || std::strchr(rest, pathSep()[0]) || std::strchr(rest, '/'))
        return {};
    return rest;
}

int FindWalker::levelFd(size_t index) {
    Level& level = levels[index];
    if (level.fdTried)
        return level.fd;
    level.fdTried = true;
    if (index > 0) {
        int parent = levelFd(index - 1);
        std::string name = childName(levels[index - 1].path, level.path);
        if (parent >= 0 && !name.empty()) {
            level.fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (level.fd >= 0)
                return level.fd;
        }
    }
    std::string host;
    if (host::hostPath(level.path.text(), host))
        level.fd = ::open(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return level.fd;
}

int FindWalker::directoryFd() {
    return levels.empty() ? -1 : levelFd(levels.size() - 1);
}

bool FindWalker::hostDirectory(std::string& out) {
    if (levels.empty())
        return false;
    Level& level = levels.back();
    if (!level.hostTried) {
        level.hostTried = true;
        level.hostKnown = host::hostPath(level.path.text(), level.host);
    }
    if (level.hostKnown)
        out = level.host;
    return level.hostKnown;
}

char FindWalker::fullNameOf(const DirEntry& entry, std::string& out) {
    const String& name = entry.name();
    size_t n = size_t(name.length());
    // A listed name holds neither separator, so fullName() is the directory's part
    // followed by the name as it stands.
    if (!levels.empty() && !std::memchr(name.text(), '\\', n) && !std::memchr(name.text(), '/', n)) {
        Level& level = levels.back();
        if (!level.prefixKnown) {
            String full = entry.fullName();
            size_t f = size_t(full.length());
            if (f >= n && std::memcmp(full.text() + f - n, name.text(), n) == 0) {
                level.prefix.assign(full.text(), f - n);
                level.separator = pathSep()[0];
                level.prefixKnown = true;
            }
        }
        if (level.prefixKnown) {
            out.assign(level.prefix);
            out.append(name.text(), n);
            return level.separator;
        }
    }
    String full = entry.fullName();
    out.assign(full.text(), size_t(full.length()));
    return pathSep()[0];
}

int searchArgument(FindWalker& walker, const String& operand, int treeDepth, int allDrives) {
    if (!allDrives)
        return walker.run(operand.text(), treeDepth);
    String dir, pattern;
    if (!splitSpec(operand, dir, pattern))
        return 1;
    String spec = joinPath(dir, pattern);
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        spec[1] = letter;
        if (!walker.run(spec.text(), treeDepth))
            return 0;
    }
    return 1;
}
