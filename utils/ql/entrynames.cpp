/*
 * Builds the full names of a walk's entries by joining a directory part, worked out once, to each
 * entry's own name. The first request after newDirectory() fills the cached parts and later ones
 * only append to them, so a caller that changes directory without that call gets names with the
 * old directory's prefix. When an entry's name does not fit this scheme, the methods fall back to
 * its fullName().
 */
#include "entrynames.h"

#include <cstring>
#include <string>

#include "host.h"

EntryNames::EntryNames() : hostPaths(::hostPathsShown() != 0) {}

std::string driveDirectory(char letter) {
    std::string dir = host::driveRoot(letter);
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir;
}

// The separator test comes before the cache test, so such a name never borrows a prefix learnt
// from another entry.
bool EntryNames::knowPrefix(const DirEntry& entry) {
    const String& name = entry.name();
    size_t n = size_t(name.length());
    // A listed name holds neither separator, so fullName() is the directory's part
    // followed by the name as it stands.
    if (std::memchr(name.text(), '\\', n) || std::memchr(name.text(), '/', n)) return false;
    if (prefixKnown) return true;
    String full = entry.fullName();
    size_t f = size_t(full.length());
    // The prefix is whatever precedes the name, so fullName() must really end with it; otherwise
    // nothing is cached and the next entry tries again.
    if (f < n || std::memcmp(full.text() + f - n, name.text(), n) != 0) return false;
    prefix.assign(full.text(), f - n);
    separator = pathSep()[0];
    shownPrefix.clear();
    appendShownPath(shownPrefix, prefix, hostPaths);
    driveDir.clear();
    if (hostPaths && prefix.size() >= 2 && prefix[1] == ':') {
        driveDir = driveDirectory(prefix[0]);
    }
    prefixKnown = true;
    return true;
}

char EntryNames::fullNameOf(const DirEntry& entry, std::string& out) {
    if (knowPrefix(entry)) {
        out.assign(prefix);
        out.append(entry.name().text(), size_t(entry.name().length()));
        return separator;
    }
    String full = entry.fullName();
    out.assign(full.text(), size_t(full.length()));
    return pathSep()[0];
}

char EntryNames::shownNameOf(const DirEntry& entry, std::string& out, std::string* drive) {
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
    // String counts from 1, so the colon of "C:\a" is at index 2 here, but at index 1 in the
    // std::string prefix.
    if (drive) {
        *drive = full.length() >= 2 && full[2] == ':' ? driveDirectory(full[1]) : std::string();
    }
    return '/';
}

void EntryNames::printParts(const DirEntry& entry, NameParts& parts) {
    parts.separator = shownNameOf(entry, parts.full, &parts.driveRoot);
    parts.host = hostPaths;
    // For "C:\a\b.txt" the last separator is at 4, so split is 5 and the name starts there;
    // without a separator split is 0.
    size_t last = parts.full.rfind(parts.separator);
    parts.split = last == std::string::npos ? 0 : last + 1;
}

void EntryNames::hostParts(const DirEntry& entry, NameParts& parts) {
    std::string& full = parts.full;
    if (!entry.hostDirectory(full)) {
        printParts(entry, parts);
        return;
    }
    if (full.empty() || full.back() != '/') full += '/';
    parts.split = full.size();
    full += entry.name().text();
    parts.separator = '/';
    parts.host = true;
    // The drive's host directory, when the entry lies below it.
    String os2 = entry.fullName();
    std::string root = os2.length() >= 2 && os2[2] == ':' ? driveDirectory(os2[1]) : "";
    // The slash test keeps a root "/mnt/c" from matching "/mnt/cd/x". An empty root matches any
    // absolute path.
    if (full.compare(0, root.size(), root) == 0 && full.size() > root.size() && full[root.size()] == '/')
        parts.driveRoot = root;
}
