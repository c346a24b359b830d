// Paths and wildcard patterns: the separator, current drives and directories in
// canonical form, joining and normalising, directory tests, and the translation
// of file-name patterns into anchored case-insensitive expressions.
//
// The operations that test or canonicalise a directory (dirExists, fullPath) set
// the current directory of the drive concerned and set it back before they
// return. What they set back is the directory exactly as the system reported it
// (with a backslash after the drive), not its canonical text, so that a separator
// chosen through PATHSEP can never restore a different directory. A drive whose
// current directory is unknown (the working directory lies on no drive) has
// nothing to restore: there the directory is looked up without entering it, so
// that testing an absolute path never moves the working directory.
#include "dir.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"
#include "os2.h"

namespace {

char sepChar() { return pathSep()[0]; }

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The drive letter a path names ("X:..." gives X upper-cased), else the current drive's.
char driveOf(const String& path) {
    if (path.length() >= 2 && path[2] == ':') return upperAscii(path[1]);
    return currentDrive();
}

// The current directory of drive `letter` as the system answers it (below the
// root, without drive and leading separator), however long. false when the drive
// has none.
bool queryCurrentDir(char letter, std::string& out) {
    if (letter < 'A' || letter > 'Z') return false;
    ULONG disk = ULONG(letter - 'A' + 1);
    std::string buf(CCHMAXPATH, '\0');
    for (;;) {
        ULONG len = ULONG(buf.size());
        APIRET rc = DosQueryCurrentDir(disk, reinterpret_cast<PBYTE>(buf.data()), &len);
        if (rc == ERROR_BUFFER_OVERFLOW && len > buf.size()) {
            buf.assign(len, '\0');
            continue;
        }
        if (rc != NO_ERROR) return false;
        out.assign(buf.c_str());
        return true;
    }
}

// The canonical text of a directory of drive `letter` given as the system reports
// current directories: letter + ":" + separator + path.
String canonicalText(char letter, const std::string& raw) {
    std::string text;
    text.reserve(raw.size() + 3);
    text += letter;
    text += ':';
    text += pathSep();
    text += raw;
    return normalizeSeparators(String(text.c_str()));
}

// A ".." component steps back out of the component before it, which must itself
// be an existing directory: 'C:\NOPE\..' names nothing when C:\NOPE does not
// exist. The host layer resolves ".." by the text alone, so every prefix that a
// ".." steps out of is looked up here first (only paths holding ".." pay for it).
bool stepsOutOfExistingDirs(const char* path) {
    auto isSep = [](char c) { return c == '\\' || c == '/' || c == pathSep()[0]; };
    size_t length = std::strlen(path);
    size_t start = (length >= 2 && path[1] == ':') ? 2 : 0;
    size_t pos = start;
    while (pos < length) {
        while (pos < length && isSep(path[pos])) ++pos;
        size_t begin = pos;
        while (pos < length && !isSep(path[pos])) ++pos;
        if (pos - begin != 2 || path[begin] != '.' || path[begin + 1] != '.') continue;
        // The text before this component, without its separators.
        size_t end = begin;
        while (end > start && isSep(path[end - 1])) --end;
        if (end == start) continue;  // ".." of the root or of the current directory
        std::string prefix(path, end);
        FILESTATUS3 status;
        if (DosQueryPathInfo(prefix.c_str(), FIL_STANDARD, &status, sizeof status) != NO_ERROR ||
            !(status.attrFile & FILE_DIRECTORY)) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* pathSep() {
    // Only "/" and "\" are separators. Any other value (empty, several characters,
    // a letter, a name such as '/dev/null') counts as unset: taken as it stands it
    // would split names where no separator is and never find the one that is, so
    // that a junk setting could change which directory a tool acts on.
    const char* sep = std::getenv("PATHSEP");
    return (sep && sep[0] == '/' && sep[1] == '\0') ? "/" : "\\";
}

char currentDrive() {
    ULONG disk = 0, map = 0;
    if (DosQueryCurrentDisk(&disk, &map) != NO_ERROR || disk < 1 || disk > 26) return 'C';
    return char('A' + disk - 1);
}

String currentDir(char drive) {
    char letter = drive ? upperAscii(drive) : currentDrive();
    std::string raw;
    if (!queryCurrentDir(letter, raw)) return String();
    return canonicalText(letter, raw);
}

String normalizeSeparators(const String& path) {
    String result(path);
    char sep = sepChar();
    for (int i = 1; i <= result.length(); ++i) {
        if (result[i] == '\\' || result[i] == '/') result[i] = sep;
    }
    return result;
}

String joinName(const String& dir, const char* name, int length) {
    int dirLen = dir.length();
    bool endsInSep = dirLen > 0 && (dir[dirLen] == '\\' || dir[dirLen] == '/');
    int sepLen = endsInSep ? 0 : 1;
    String result(' ', dirLen + sepLen + length);
    if (result.length() == 0) return result;
    char* out = &result[1];
    std::memcpy(out, dir.text(), size_t(dirLen));
    if (sepLen) out[dirLen] = sepChar();
    std::memcpy(out + dirLen + sepLen, name, size_t(length));
    return result;
}

String joinPath(const String& dir, const String& name) {
    const char* rest = name.text();
    int restLen = name.length();
    // Either slash becomes the separator, so either counts as one here: the result
    // never holds two separators in a row at the join.
    if (restLen > 0 && (rest[0] == '\\' || rest[0] == '/')) {
        ++rest;
        --restLen;
    }
    String result = joinName(dir, rest, restLen);
    char sep = sepChar();
    for (int i = 1; i <= result.length(); ++i) {
        if (result[i] == '\\' || result[i] == '/') result[i] = sep;
    }
    return result;
}

namespace {

// What changeDir hands to the system for `path` (the drive part, and the
// directory part without a trailing separator unless it is the root); "" when a
// ".." in it steps out of something that is no existing directory.
String changeTarget(const String& path) {
    String drivePart, dirPart;
    if (path.length() >= 2 && path[2] == ':') {
        drivePart = path(1, 2);
        dirPart = path(3, path.length());
    } else {
        drivePart = String(currentDrive(), 1) + ":";
        dirPart = path;
    }
    const char* sep = pathSep();
    if (dirPart.length() > 0 && dirPart[dirPart.length()] == sep[0] && dirPart != sep) {
        dirPart = dirPart(1, dirPart.length() - 1);
    }
    String target = drivePart + dirPart;
    if (!stepsOutOfExistingDirs(target.text())) return String();
    return target;
}

// The canonical form of the directory `target` names, found without entering it;
// "" when it is none.
String lookedUpDirectory(char letter, const char* target) {
    std::string below;
    if (!host::directoryForm(target, below)) return String();
    return canonicalText(letter, below);
}

}  // namespace

int changeDir(const String& path) {
    String target = changeTarget(path);
    if (target.length() == 0) return 0;
    return DosSetCurrentDir(target.text()) == NO_ERROR ? 1 : 0;
}

int dirExists(const String& path, String& canonical) {
    // Looked up without entering it: no current directory changes, and none is
    // set back by its name.
    String target = changeTarget(path);
    String found = target.length() ? lookedUpDirectory(driveOf(path), target.text()) : String();
    if (found.length() == 0) return 0;
    canonical = found;
    return 1;
}

int relativeToUnknownDir(const String& spec) {
    int at = 1;
    if (spec.length() >= 2 && spec[2] == ':') {
        if (upperAscii(spec[1]) != currentDrive()) return 0;
        at = 3;
    }
    char c = at <= spec.length() ? spec[at] : '\0';
    if (c == '\\' || c == '/' || c == sepChar()) return 0;
    std::string raw;
    return queryCurrentDir(currentDrive(), raw) ? 0 : 1;
}

String fullPath(const String& path) {
    char letter = driveOf(path);
    String found = lookedUpDirectory(letter, path.text());
    return found.length() ? found : currentDir(letter);
}

// The wildcard grammar, read left to right:
//   *        any run of characters other than "\" and "/"         [^\/]*
//   ?        any one character                                    .
//   . $      the character itself                                 \.  \$
//   ]+A      after a set, one to A of it                          \{1,A\}
//   ]+A-B    after a set, B to A of it                            \{B,A\}
//   ]+       after a set not followed by a digit: exactly one     \{1\}
//   +        anywhere else: a plus sign                           \+
//   other    the character itself, so "[", "]", "-" and "^" build sets
// The expression is anchored at both ends ("^" ... "$") and compiled
// case-insensitively. The numbers are copied as written; the expression
// compiler rejects counts it cannot hold, and such a pattern matches nothing.
String wildcardExpression(const String& pattern) {
    const char* p = pattern.text();
    std::string re;
    re.reserve(size_t(pattern.length()) * 2 + 8);
    re += '^';
    char previous = '\0';
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (*p) {
        char c = *p++;
        switch (c) {
        case '*': re += "[^\\/]*"; break;
        case '?': re += '.'; break;
        case '.':
        case '$':
            re += '\\';
            re += c;
            break;
        case '+':
            if (previous == ']' && isDigit(*p)) {
                const char* a = p;
                while (isDigit(*p)) ++p;
                std::string first = "1", second(a, size_t(p - a));
                if (*p == '-' && isDigit(p[1])) {
                    const char* b = ++p;
                    while (isDigit(*p)) ++p;
                    first.assign(b, size_t(p - b));
                }
                re += "\\{";
                re += first;
                re += ',';
                re += second;
                re += "\\}";
                c = p[-1];
            } else if (previous == ']') {
                re += "\\{1\\}";
            } else {
                re += "\\+";
            }
            break;
        default: re += c; break;
        }
        previous = c;
    }
    re += '$';
    return String(re.c_str());
}

RegExp wildcardToRegex(const String& pattern) {
    // The expression compiler ends a pattern at a newline, so the rest of such a
    // pattern (its closing "$" included) would be dropped and far more names would
    // match than the pattern allows. No expression can name a newline byte in the
    // upper-cased case-insensitive form, so such a pattern matches nothing.
    if (pattern.index('\n')) return RegExp();
    String text = wildcardExpression(pattern);
    return RegExp(text.text(), 1);
}

// Direct matching. A pattern of plain characters and "*" only translates into
// literal characters and runs of "[^\/]*", anchored at both ends, compared with
// a-z folded. Such an expression matches a name exactly when the name holds no
// "\" or "/" (no literal is one of them and no star run takes one) and the
// name is the pattern with each "*" replaced by some run of characters. With the
// pattern cut at its stars into runs of plain characters, that is: the first run
// begins the name, the last run ends it, and the runs between are found in order,
// each at its leftmost place after the one before (leftmost never loses a match).
// Patterns whose expression would be too long to compile are left to the
// expression, which rejects them and matches nothing.
namespace {

bool directForm(const String& pattern) {
    int stars = 0, plain = 0;
    for (const char* p = pattern.text(); *p; ++p) {
        switch (*p) {
        case '*': ++stars; break;
        case '?':
        case '[':
        case ']':
        case '+':
        case '\\':
        case '/':
        case '\n': return false;
        default: ++plain; break;
        }
    }
    // Program bytes: 17 per star run, 2 per character, the end test and the end;
    // well inside what the expression compiler accepts.
    return 17 * stars + 2 * plain + 2 < 1800;
}

inline char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The folded run `run` of `len` characters equals the name's characters at `at`.
inline bool sameRun(const char* at, const char* run, int len) {
    for (int i = 0; i < len; ++i)
        if (foldAscii(at[i]) != run[i]) return false;
    return true;
}

}  // namespace

NameMatcher::NameMatcher(const String& pattern) {
    if (!directForm(pattern)) {
        expression = wildcardToRegex(pattern);
        return;
    }
    direct = 1;
    folded = toUpper(pattern);
    const char* f = folded.text();
    int length = folded.length();
    int begin = 0;
    for (int i = 0; i <= length; ++i) {
        if (i == length || f[i] == '*') {
            parts.push_back(begin);
            parts.push_back(i - begin);
            if (i < length) starred = 1;
            begin = i + 1;
        }
    }
}

int NameMatcher::match(const char* name) const {
    if (!direct) return expression.match(name);
    size_t length = std::strcspn(name, "\\/");
    if (name[length] != '\0') return 0;
    const char* f = folded.text();
    int n = int(length);
    if (!starred) return n == parts[1] && sameRun(name, f, n) ? 1 : 0;
    size_t count = parts.size();
    int firstLen = parts[1];
    int lastStart = parts[count - 2], lastLen = parts[count - 1];
    if (n < firstLen + lastLen) return 0;
    if (!sameRun(name, f, firstLen) || !sameRun(name + n - lastLen, f + lastStart, lastLen)) return 0;
    // The runs between the first and the last, leftmost each, within what is left.
    int at = firstLen, end = n - lastLen;
    for (size_t k = 2; k + 2 < count; k += 2) {
        int runStart = parts[k], runLen = parts[k + 1];
        while (at + runLen <= end && !sameRun(name + at, f + runStart, runLen)) ++at;
        if (at + runLen > end) return 0;
        at += runLen;
    }
    return 1;
}
