// The one place where a path the library holds becomes the text a tool shows,
// and its reverse for a note on an option word that is a host path.
//
// shownPath maps by the text alone: a path the walk holds is canonical (drive,
// colon, separator, components as they stand on disk, no "." or ".."), so the
// host path it names is the drive's host directory followed by the components,
// each separator written as "/". No system call is made per path beyond the
// drive table's lookup, so a tool that writes a million names pays for none.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "dir.h"
#include "host.h"
#include "os2.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The host directory of drive `letter` without a trailing "/" ("" for the host
// root); false for a letter that is not mapped.
bool driveDirectory(char letter, std::string& out) {
    out = host::driveRoot(letter);
    if (out.empty()) return false;
    while (!out.empty() && out.back() == '/') out.pop_back();
    return true;
}

// Single-quotes `word` for a POSIX shell.
std::string shellQuoted(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// The OS/2 form of the absolute host path `hostPath` on the drive whose host
// directory holds it most closely: letter, ":\", the rest with "\" between its
// components. false when no drive holds it.
bool os2FormOf(const std::string& hostPath, std::string& out, char& letter) {
    size_t best = 0;
    letter = 0;
    for (char l = 'A'; l <= 'Z'; ++l) {
        std::string root;
        if (!driveDirectory(l, root)) continue;
        struct stat st;
        if (stat(root.empty() ? "/" : root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        bool holds = hostPath.compare(0, root.size(), root) == 0 &&
            (hostPath.size() == root.size() || hostPath[root.size()] == '/');
        if (holds && (!letter || root.size() + 1 > best)) {
            best = root.size() + 1;
            letter = l;
        }
    }
    if (!letter) return false;
    out.assign(1, letter);
    out += ":\\";
    std::string root;
    driveDirectory(letter, root);
    bool separate = false;
    for (size_t i = root.size(); i < hostPath.size(); ++i) {
        if (hostPath[i] == '/') {
            separate = true;
            continue;
        }
        if (separate && out.back() != '\\') out += '\\';
        separate = false;
        out += hostPath[i];
    }
    return true;
}

// True when `word` names an existing host entry, or holds a wildcard in its last
// component below an existing directory.
bool namesHostEntry(const char* word) {
    struct stat st;
    if (lstat(word, &st) == 0) return true;
    const char* last = std::strrchr(word, '/');
    if (!last || !std::strpbrk(last + 1, "*?[")) return false;
    std::string dir(word, size_t(last - word));
    return stat(dir.empty() ? "/" : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int hostPathsShown() {
    const char* v = std::getenv("OS2UTILS_HOSTPATHS");
    return v && v[0] == '1' && v[1] == '\0';
}

void appendShownPath(std::string& out, std::string_view path, int host) {
    if (!host || path.size() < 2 || path[1] != ':') {
        out += path;
        return;
    }
    std::string root;
    if (!driveDirectory(path[0], root)) {
        out += path;
        return;
    }
    out += root;
    std::string_view rest = path.substr(2);
    if (rest.empty() || !isSeparator(rest[0])) out += '/';
    for (char c : rest) out += isSeparator(c) ? '/' : c;
}

std::string shownPath(std::string_view path) {
    std::string out;
    appendShownPath(out, path, hostPathsShown());
    return out;
}

std::string pathWordNote(const char* word) {
    if (!word || word[0] != '/' || !namesHostEntry(word)) return std::string();
    std::string hostPath = word;
    while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
    std::string os2;
    char letter = 0;
    if (!os2FormOf(hostPath, os2, letter)) return std::string();
    std::string note = word;
    note += " is a path, not an option: write " + shellQuoted(os2);
    // With "-" alone as the switch character the word itself names the path,
    // when the current drive is the host root.
    std::string currentRoot;
    if (driveDirectory(currentDrive(), currentRoot) && currentRoot.empty()) note += " or set SWITCHCHAR=-";
    return note;
}
