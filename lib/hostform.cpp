// The one place where a path the library holds becomes the text a tool shows.
//
// shownPath maps by the text alone: a path the walk holds is canonical (drive,
// colon, separator, components as they stand on disk, no "." or ".."), so the
// host path it names is the drive's host directory followed by the components,
// each separator written as "/". No system call is made per path beyond the
// drive table's lookup, so a tool that writes a million names pays for none.
#include <cstdlib>
#include <string>

#include "dir.h"
#include "host.h"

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
