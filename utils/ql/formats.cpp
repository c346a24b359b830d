#include "formats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clocktime.h"
#include "date.h"
#include "dir.h"
#include "findsettings.h"
#include "findwalker.h"
#include "host.h"
#include "shellword.h"

const MacroDef macroTable[] = {
    {"basename", "the full filename minus the extension"},
    {"fullname", "the full filename"},
    {"dir", "the directory only, excluding the drive letter"},
    {"drive", "the drive specifier, e.g. C:"},
    {"filename", "the filename only, i.e. no extension"},
    {"ext", "the file extension"},
    {"size", "the files size in bytes"},
    {"date", "the files date"},
    {"time", "the files time"},
    {"path", "the files path, e.g. C:\\DOS, C: (NOTE: no trailing \\)"},
    {nullptr, nullptr},
};

namespace {

enum MacroIndex { mBasename, mFullname, mDir, mDrive, mFilename, mExt, mSize, mDate, mTime, mPath };

bool isNameMacro(int index) { return index >= 0 && (index <= mExt || index == mPath); }

int macroIndex(const std::string& name) {
    for (int i = 0; macroTable[i].name; ++i)
        if (name == macroTable[i].name)
            return i;
    return -1;
}

// Widths beyond this many columns are taken as this many.
constexpr int maxWidth = 1 << 20;

// The values that come from the entry's status, the same in both forms.
void statusMacro(int index, DirEntry& entry, std::string& out) {
    switch (index) {
    case mSize: {
        char number[32];
        std::snprintf(number, sizeof number, "%lld", entry.size());
        out += number;
        break;
    }
    case mDate:
        out += entry.date().asString().text();
        break;
    case mTime:
        out += entry.time().asString().text();
        break;
    default:
        break;
    }
}

// The print forms: the entry's OS/2 full name split at its last separator.
class PrintMacros : public MacroSource {
public:
    explicit PrintMacros(DirEntry& e) : entry(e) {}
    void value(int index, std::string& out) override {
        if (!isNameMacro(index)) {
            statusMacro(index, entry, out);
            return;
        }
        if (!known) {
            known = true;
            String full = entry.fullName();
            parts.full = full.text();
            parts.separator = pathSep()[0];
            parts.split = size_t(full.rindex(parts.separator));
        }
        nameMacro(index, parts, out);
    }

private:
    DirEntry& entry;
    NameParts parts;
    bool known = false;
};

// The host forms: the host directory of the walker's directory and the entry name.
class HostMacros : public MacroSource {
public:
    HostMacros(FindWalker& w, DirEntry& e) : walker(w), entry(e), print(e) {}
    void value(int index, std::string& out) override {
        if (!isNameMacro(index)) {
            statusMacro(index, entry, out);
            return;
        }
        if (!known) {
            known = true;
            mapped = walker.hostDirectory(parts.full);
            if (mapped) {
                std::string& full = parts.full;
                if (full.empty() || full.back() != '/')
                    full += '/';
                parts.split = full.size();
                full += entry.name().text();
                parts.separator = '/';
                parts.host = true;
                // The drive's host directory, when the entry lies below it.
                String os2 = entry.fullName();
                std::string root = os2.length() >= 2 && os2[2] == ':' ? host::driveRoot(os2[1]) : "";
                while (!root.empty() && root.back() == '/')
                    root.pop_back();
                if (full.compare(0, root.size(), root) == 0 && full.size() > root.size() &&
                    full[root.size()] == '/')
                    parts.driveRoot = root;
            }
        }
        if (mapped)
            nameMacro(index, parts, out);
        else
            print.value(index, out);
    }

private:
    FindWalker& walker;
    DirEntry& entry;
    PrintMacros print;  // the OS/2 forms, should the directory have no host path
    NameParts parts;
    bool known = false;
    bool mapped = false;
};

}  // namespace

void nameMacro(int index, const NameParts& parts, std::string& out) {
    const std::string& full = parts.full;
    size_t split = std::min(parts.split, full.size());
    std::string dirPart = full.substr(0, split);
    std::string namePart = full.substr(split);
    size_t dot = namePart.rfind('.');
    switch (index) {
    case mBasename:
        if (dot == std::string::npos)
            out += full;
        else if (parts.host)
            out += dirPart + namePart.substr(0, dot);
        else
            out += joinPath(String(dirPart.c_str()), String(namePart.substr(0, dot).c_str())).text();
        break;
    case mFullname:
        out += full;
        break;
    case mDir:
        if (parts.host)
            out += dirPart.substr(parts.driveRoot.size());
        else if (dirPart.size() > 2)
            out += dirPart.substr(2);
        break;
    case mDrive:
        out += parts.host ? parts.driveRoot : dirPart.substr(0, 2);
        break;
    case mFilename:
        out += dot == std::string::npos ? namePart : namePart.substr(0, dot);
        break;
    case mExt:
        if (dot != std::string::npos)
            out += namePart.substr(dot);
        break;
    case mPath:
        if (parts.host) {
            std::string path = dirPart;
            if (!path.empty())
                path.pop_back();
            out += path.empty() ? "/" : path;
        } else if (!dirPart.empty()) {
            out.append(dirPart, 0, dirPart.size() - 1);
        }
        break;
    default:
        break;
    }
}

std::string expandWith(const String& format, MacroSource& source, bool shell) {
    std::string out;
    ShellLine line;
    auto emit = [&](const std::string& s) {
        if (shell)
            line.text(s);
        else
            out += s;
    };
    const char* f = format.text();
    size_t n = size_t(format.length());
    size_t i = 0;
    while (i < n) {
        char c = f[i];
        if (c == '\\') {
            if (i + 1 == n) {
                emit("\\");
                ++i;
                continue;
            }
            char d = f[i + 1];
            i += 2;
            if (d == '\\')
                emit("\\");
            else if (d == 'n')
                emit("\n");
            else if (d == 't')
                emit("\t");
            else
                emit(std::string{'\\', d});
            continue;
        }
        if (c != '{') {
            if (shell)
                line.text(c);
            else
                out += c;
            ++i;
            continue;
        }
        // A macro: {name}, {W:name} or {-W:name}.
        size_t j = i + 1;
        bool hasWidth = false, left = false;
        int width = 0;
        if (j < n && (f[j] == '-' || (f[j] >= '0' && f[j] <= '9'))) {
            hasWidth = true;
            if (f[j] == '-') {
                left = true;
                ++j;
            }
            const void* colon = std::memchr(f + j, ':', n - j);
            size_t k = colon ? size_t(static_cast<const char*>(colon) - f) : n;
            width = leadingInt(std::string(f + j, k - j).c_str());
            j = colon ? k + 1 : n;
        }
        const void* close = j < n ? std::memchr(f + j, '}', n - j) : nullptr;
        size_t k = close ? size_t(static_cast<const char*>(close) - f) : n;
        std::string name(f + j, k - j);
        i = close ? k + 1 : n;

        std::string value;
        int index = macroIndex(name);
        if (index >= 0) {
            source.value(index, value);
        } else if (const char* env = std::getenv(name.c_str())) {
            value = env;
        }
        if (hasWidth) {
            // As "%*s" and "%-*s": a negative width justifies to the left.
            if (width < 0) {
                left = true;
                width = width < -maxWidth ? maxWidth : -width;
            }
            if (width > maxWidth)
                width = maxWidth;
            if (value.size() < size_t(width)) {
                size_t pad = size_t(width) - value.size();
                if (left)
                    value.append(pad, ' ');
                else
                    value.insert(0, pad, ' ');
            }
        }
        if (shell && isNameMacro(index))
            line.word(value);
        else
            emit(value);
    }
    return shell ? line.line() : out;
}

void addPrintFormat(const String& format) {
    if (format.length() > 0)
        printFormats.push_back(format);
}

void addExecFormat(const String& format) {
    if (format.length() > 0)
        execFormats.push_back(format);
}

String expandFormat(DirEntry& entry, const String& format) {
    PrintMacros source(entry);
    return String(expandWith(format, source, false).c_str());
}

String macroValue(DirEntry& entry, const String& name) {
    std::string value;
    int index = macroIndex(name.text());
    if (index >= 0) {
        PrintMacros source(entry);
        source.value(index, value);
    } else if (const char* env = std::getenv(name.text())) {
        value = env;
    }
    return String(value.c_str());
}

String expandCommand(FindWalker& walker, DirEntry& entry, const String& format) {
    HostMacros source(walker, entry);
    return String(expandWith(format, source, true).c_str());
}

void printEntry(FindWalker&, DirEntry& entry) {
    if (findSettings.printMode == 0)
        return;
    if (!findSettings.quiet)
        eraseProgress();
    if (printFormats.empty()) {
        String full = entry.fullName();
        std::fwrite(full.text(), 1, size_t(full.length()), stdout);
        std::putc('\n', stdout);
        return;
    }
    PrintMacros source(entry);
    for (const String& format : printFormats) {
        std::string text = expandWith(format, source, false);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

void executeEntry(FindWalker& walker, DirEntry& entry) {
    if (execFormats.empty())
        return;
    HostMacros source(walker, entry);
    for (const String& format : execFormats) {
        std::string command = expandWith(format, source, true);
        if (!findSettings.quiet)
            std::fprintf(stderr, "%-79s\n", command.c_str());
        // What was printed for this entry comes before the command's own output.
        std::fflush(stdout);
        host::runCommand(command.c_str());
    }
}

void listMacros() {
    writeTitle();
    std::fputs("built in macros:\n", stderr);
    for (int i = 0; macroTable[i].name; ++i)
        std::fprintf(stderr, "%-9s %s\n", macroTable[i].name, macroTable[i].help);
    std::fputs("\n", stderr);
    std::fputs("Macros can be used in print & exec strings. A field width specification is\n"
               "allowed immediately after the opening brace. A + or - can be prepended to the\n"
               "size to indicate left or right justification. If a macro is not found in the\n"
               "builtin list then the environment is searched for a match. The environment\n"
               "search is case sensitive.\n",
               stderr);
    std::fputs("\n", stderr);
    std::fputs("e.g. /print:\"{10:size} {date} {time} {fullname}\\n\"\n", stderr);
    std::fputs("\n", stderr);
    std::exit(1);
}
