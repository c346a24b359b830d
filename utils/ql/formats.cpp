#include "formats.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "clocktime.h"
#include "date.h"
#include "dir.h"
#include "entrynames.h"
#include "findsettings.h"
#include "host.h"
#include "output.h"

// The rows must stay in the order of MacroIndex, because a row's position is the index the
// switches test. The null row ends the loops over the table.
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

// Separates the values cut from a name from size, date and time (6 to 8). Names get control bytes
// masked on a terminal and go to a shell line through word(); the others do not. -1, an
// environment name, is not a name macro.
bool isNameMacro(int index) { return index >= 0 && (index <= mExt || index == mPath); }

// The comparison is exact and respects case, so "Size" is not the built-in macro and is looked up
// in the environment instead.
int macroIndex(const std::string& name) {
    for (int i = 0; macroTable[i].name; ++i)
        if (name == macroTable[i].name) return i;
    return -1;
}

// Widths beyond this many columns are taken as this many.
constexpr int maxWidth = 1 << 20;

// A format read once: literal text (the escapes already applied) and macros.
struct Piece {
    enum Kind { literal, builtin, environment } kind = literal;
    std::string text;      // the literal text, or the environment variable's name
    int index = -1;        // the built-in macro
    bool justify = false;  // a width field was given
    bool left = false;
    int width = 0;  // columns, 0..maxWidth
};
using CompiledFormat = std::vector<Piece>;

// The text an escape stands for: the byte after the backslash `d`; `print`
// for a /print format, where "\0" is a zero byte.
void appendEscape(std::string& out, char d, bool print) {
    if (d == '\\')
        out += '\\';
    else if (d == 'n')
        out += '\n';
    else if (d == 't')
        out += '\t';
    else if (d == '0' && print)
        out += '\0';
    else
        out += {'\\', d};
}

// The macro whose "{" is at f[i] in the format of `n` bytes: {name}, {W:name}
// or {-W:name}. `i` ends past its "}" (or at the end of the format).
Piece macroPiece(const char* f, size_t n, size_t& i) {
    Piece piece;
    size_t j = i + 1;
    if (j < n && (f[j] == '-' || (f[j] >= '0' && f[j] <= '9'))) {
        piece.justify = true;
        if (f[j] == '-') {
            piece.left = true;
            ++j;
        }
        const void* colon = std::memchr(f + j, ':', n - j);
        size_t k = colon ? size_t(static_cast<const char*>(colon) - f) : n;
        int width = leadingInt(std::string(f + j, k - j).c_str());
        // As "%*s" and "%-*s": a negative width justifies to the left.
        if (width < 0) {
            piece.left = true;
            width = width < -maxWidth ? maxWidth : -width;
        }
        piece.width = width > maxWidth ? maxWidth : width;
        j = colon ? k + 1 : n;
    }
    const void* close = j < n ? std::memchr(f + j, '}', n - j) : nullptr;
    size_t k = close ? size_t(static_cast<const char*>(close) - f) : n;
    piece.text.assign(f + j, k - j);
    i = close ? k + 1 : n;
    piece.index = macroIndex(piece.text);
    piece.kind = piece.index >= 0 ? Piece::builtin : Piece::environment;
    return piece;
}

// The pieces of a format (the grammar is in formats.h); `print` for a /print
// format, where "\0" is a zero byte.
CompiledFormat compile(const String& format, bool print) {
    CompiledFormat pieces;
    auto literalText = [&]() -> std::string& {
        if (pieces.empty() || pieces.back().kind != Piece::literal) pieces.emplace_back();
        return pieces.back().text;
    };
    const char* f = format.text();
    size_t n = size_t(format.length());
    size_t i = 0;
    while (i < n) {
        char c = f[i];
        if (c == '\\') {
            if (i + 1 == n) {
                literalText() += '\\';
                ++i;
            } else {
                appendEscape(literalText(), f[i + 1], print);
                i += 2;
            }
        } else if (c == '{') {
            pieces.push_back(macroPiece(f, n, i));
        } else {
            literalText() += c;
            ++i;
        }
    }
    return pieces;
}

// Expands compiled pieces into `out` (appending), or with `shell` into that
// command. Returns "" or, when the command refuses a value, why: the macro and
// the place, and the command is then incomplete.
std::string expand(const CompiledFormat& pieces, MacroSource& source, ShellLine* shell, std::string& out) {
    std::string value;
    for (const Piece& p : pieces) {
        if (p.kind == Piece::literal) {
            if (shell)
                shell->text(p.text);
            else
                out += p.text;
            continue;
        }
        value.clear();
        if (p.kind == Piece::builtin) {
            source.value(p.index, value);
            // A name printed on a terminal shows its control bytes as "?".
            if (!shell && isNameMacro(p.index) && isTerminal(1)) value = shownName(value, 1);
        } else if (const char* env = std::getenv(p.text.c_str())) {
            value = env;
        }
        if (p.justify && value.size() < size_t(p.width)) {
            size_t pad = size_t(p.width) - value.size();
            if (p.left)
                value.append(pad, ' ');
            else
                value.insert(0, pad, ' ');
        }
        if (!shell)
            out += value;
        else if (!isNameMacro(p.index))
            shell->text(value);
        else if (!shell->word(value))
            return "{" + p.text + "} " + shell->refusal();
    }
    if (shell && !shell->finish().empty()) return "a name macro " + shell->refusal();
    return "";
}

// Values of the right kind for every macro, to try a command format before the search.
class SampleMacros : public MacroSource {
public:
    void value(int index, std::string& out) override {
        out += isNameMacro(index) ? "x" : index == mDate ? "01-01-1980" : index == mTime ? "00:00" : "0";
    }
};

// The compiled forms of printFormats and execFormats, in the same order. An empty compiledPrint
// selects the default output, the full name on a line.
std::vector<CompiledFormat> compiledPrint;
std::vector<CompiledFormat> compiledExec;

// The short texts of dates and times, worked out once per packed value: the
// country's order and clock stay the same for the whole run. A date text has 10
// characters and a time text at most 7; a longer one is not kept.
template <size_t N>
struct ShortText {
    unsigned char length = 255;  // 255: not worked out yet
    char text[N];
};

template <size_t N>
void appendKept(ShortText<N>& slot, const String& text, std::string& out) {
    // The text has no terminating null, so `length` is needed to read it back. With N = 11, ten
    // characters fit; a longer text is still written, but its slot stays at 255 and is worked out
    // again next time.
    if (size_t(text.length()) < N) {
        std::memcpy(slot.text, text.text(), size_t(text.length()));
        slot.length = static_cast<unsigned char>(text.length());
    }
    out.append(text.text(), size_t(text.length()));
}

void appendDate(DirEntry& entry, std::string& out) {
    // By years since 1980 (a block of 512 slots for month and day, made when first
    // needed: at most 128 blocks of 6 KiB).
    static std::unique_ptr<ShortText<11>[]> years[128];
    // The upper 7 bits are the year and the lower 9 the month and day. 2 April 1994 packs to 14 *
    // 512 + 4 * 32 + 2 = 7298, which is block 14, slot 130.
    unsigned packed = entry.packedDate();
    std::unique_ptr<ShortText<11>[]>& block = years[packed >> 9];
    // The member initializer sets `length` to 255 in the new slots, so they start out as not
    // worked out.
    if (!block) block.reset(new ShortText<11>[512]);
    ShortText<11>& slot = block[packed & 511];
    if (slot.length == 255)
        appendKept(slot, entry.date().asString(), out);
    else
        out.append(slot.text, slot.length);
}

void appendTime(DirEntry& entry, std::string& out) {
    // 2048 is 32 hour values times 64 minute values, the range of a 16-bit time without its 5 low
    // bits. 14:35 lands in slot 14 * 64 + 35 = 931.
    static ShortText<11> minutes[2048];  // by hours and minutes; the seconds are not shown
    ShortText<11>& slot = minutes[entry.packedTime() >> 5];
    if (slot.length == 255)
        appendKept(slot, entry.time().asString(), out);
    else
        out.append(slot.text, slot.length);
}

// The values that come from the entry's status, the same in both forms.
void statusMacro(int index, DirEntry& entry, std::string& out) {
    switch (index) {
    case mSize: {
        char digits[24];
        long long size = entry.size();
        // Negating as an unsigned number keeps the smallest long long from overflowing.
        unsigned long long v = size < 0 ? 0ULL - static_cast<unsigned long long>(size)
                                        : static_cast<unsigned long long>(size);
        // Digits are filled in from the end, and the do loop runs at least once so that 0 gives
        // "0". A 64-bit number needs at most 20 characters with its sign.
        char* p = digits + sizeof digits;
        do *--p = char('0' + v % 10);
        while (v /= 10);
        if (size < 0) *--p = '-';
        out.append(p, size_t(digits + sizeof digits - p));
        break;
    }
    case mDate: appendDate(entry, out); break;
    case mTime: appendTime(entry, out); break;
    default: break;
    }
}

// The macros of one entry: its status, and its name split into the parts of
// the print forms (/print) or of the host forms (/execute).
class EntryMacros : public MacroSource {
public:
    EntryMacros(EntryNames& n, DirEntry& e, bool hostForms) : names(n), entry(e), host(hostForms) {}
    void value(int index, std::string& out) override {
        if (!isNameMacro(index)) {
            statusMacro(index, entry, out);
            return;
        }
        if (!known) {
            known = true;
            if (host)
                names.hostParts(entry, parts);
            else
                names.printParts(entry, parts);
        }
        nameMacro(index, parts, out);
    }

private:
    EntryNames& names;
    DirEntry& entry;
    bool host;
    NameParts parts;
    bool known = false;
};

}  // namespace

// Appends the requested part of a name to `out`. Both forms share the split, but the drive is the
// first two characters of an OS/2 name and the `driveRoot` prefix of a host name.
void nameMacro(int index, const NameParts& parts, std::string& out) {
    std::string_view full = parts.full;
    size_t split = std::min(parts.split, full.size());
    std::string_view dirPart = full.substr(0, split);
    std::string_view namePart = full.substr(split);
    // Looking for the dot in the last component alone keeps "C:\A.B\FILE" without an extension. A
    // name such as ".profile" is all extension and has an empty filename.
    size_t dot = namePart.rfind('.');
    switch (index) {
    case mBasename:
        if (dot == std::string_view::npos) {
            out += full;
        } else if (parts.host) {
            out += dirPart;
            out += namePart.substr(0, dot);
        } else {
            String dir(std::string(dirPart).c_str());
            String name(std::string(namePart.substr(0, dot)).c_str());
            out += joinPath(dir, name).text();
        }
        break;
    case mFullname: out += full; break;
    // The trailing separator stays: "C:\DOS\A.TXT" gives "\DOS\".
    case mDir:
        if (parts.host)
            out += dirPart.substr(std::min(parts.driveRoot.size(), dirPart.size()));
        else if (dirPart.size() > 2)
            out += dirPart.substr(2);
        break;
    case mDrive:
        if (parts.host)
            out += parts.driveRoot;
        else
            out += dirPart.substr(0, 2);
        break;
    case mFilename: out += dot == std::string_view::npos ? namePart : namePart.substr(0, dot); break;
    // The dot belongs to the extension, so {filename}{ext} puts the name back together.
    case mExt:
        if (dot != std::string_view::npos) out += namePart.substr(dot);
        break;
    case mPath:
        if (parts.host) {
            // Drops the trailing separator. The check for an empty part keeps size() - 1 from
            // wrapping, and a host root, left empty by the cut, is written as "/".
            std::string_view path = dirPart.substr(0, dirPart.empty() ? 0 : dirPart.size() - 1);
            if (path.empty())
                out += '/';
            else
                out += path;
        } else if (!dirPart.empty()) {
            out += dirPart.substr(0, dirPart.size() - 1);
        }
        break;
    default: break;
    }
}

std::string expandWith(const String& format, MacroSource& source, bool print) {
    std::string out;
    expand(compile(format, print), source, nullptr, out);
    return out;
}

ShellCommand commandWith(const String& format, MacroSource& source, const std::string& prefix,
                         std::string* refusal) {
    std::string unused;
    ShellLine line(prefix);
    std::string why = expand(compile(format, false), source, &line, unused);
    if (refusal) *refusal = why;
    return line.command();
}

void addPrintFormat(const String& format) {
    if (format.length() > 0) {
        printFormats.push_back(format);
        compiledPrint.push_back(compile(format, true));
    }
}

std::string commandRefusal(const String& format) {
    SampleMacros source;
    ShellLine line("V");
    std::string unused;
    return expand(compile(format, false), source, &line, unused);
}

void addExecFormat(const String& format) {
    std::string why = commandRefusal(format);
    if (!why.empty()) {
        printError("/execute:%s: cannot place %s\n", format.text(), why.c_str());
        writeError("a name may only follow the shell forms listed under RUNNING COMMANDS in ql(1)\n");
        std::exit(1);
    }
    if (format.length() > 0) {
        execFormats.push_back(format);
        compiledExec.push_back(compile(format, false));
    }
}

String expandFormat(DirEntry& entry, const String& format) {
    EntryNames names;
    EntryMacros source(names, entry, false);
    return String(expandWith(format, source).c_str());
}

String macroValue(DirEntry& entry, const String& name) {
    std::string value;
    int index = macroIndex(name.text());
    if (index >= 0) {
        EntryNames names;
        EntryMacros source(names, entry, false);
        source.value(index, value);
    } else if (const char* env = std::getenv(name.text())) {
        value = env;
    }
    return String(value.c_str());
}

void printEntry(EntryNames& names, DirEntry& entry) {
    if (findSettings.printMode == 0) return;
    if (!findSettings.quiet) eraseProgress();
    // One buffer for every line, so that printing allocates nothing per entry.
    static std::string text;
    printedText(names, entry, text);
    writeOutput(text);
}

void printedText(EntryNames& names, DirEntry& entry, std::string& text) {
    text.clear();
    if (compiledPrint.empty()) {
        names.shownNameOf(entry, text);
        if (isTerminal(1)) text = shownName(text, 1);
        text += '\n';
    } else {
        EntryMacros source(names, entry, false);
        for (const CompiledFormat& format : compiledPrint) expand(format, source, nullptr, text);
    }
}

void executeEntry(EntryNames& names, DirEntry& entry) {
    if (compiledExec.empty()) return;
    // The values' variables are named alike for the whole run, with a prefix that
    // neither the environment nor a format holds.
    static const std::string prefix = [] {
        std::vector<std::string> texts;
        for (const String& f : execFormats) texts.emplace_back(f.text(), size_t(f.length()));
        return variablePrefix(environ, texts);
    }();
    EntryMacros source(names, entry, true);
    std::string unused;
    for (const CompiledFormat& format : compiledExec) {
        ShellLine line(prefix);
        std::string why = expand(format, source, &line, unused);
        if (!why.empty()) {  // values of the entry that the check before the search could not see
            printError("cannot place %s: command not run\n", why.c_str());
            continue;
        }
        const ShellCommand& command = line.command();
        if (!findSettings.quiet)
            printError("%-79s\n", shownName(command.shown, 2).c_str());  // "?" for controls on a terminal
        // What was printed for this entry comes before the command's own output.
        flushOutput();
        if (host::runCommand(command.line.c_str(), command.environment) < 0) {
            // Not started at all (no such shell, a line or value longer than the
            // system takes): said once per run, as it is likely to recur.
            int err = errno;
            static bool told = false;
            if (!findSettings.quiet && !told)
                printError("%s: %s: the command was not run (not reported again)\n",
                           shownName(host::commandProcessor(), 2).c_str(), std::strerror(err));
            told = true;
        }
    }
}

void listMacros() {
    writeTitle();
    writeError("built in macros:\n");
    for (int i = 0; macroTable[i].name; ++i) printError("%-9s %s\n", macroTable[i].name, macroTable[i].help);
    writeError("\n");
    writeError(
        "Macros can be used in print & exec strings. A field width specification is\n"
        "allowed immediately after the opening brace. A + or - can be prepended to the\n"
        "size to indicate left or right justification. If a macro is not found in the\n"
        "builtin list then the environment is searched for a match. The environment\n"
        "search is case sensitive.\n");
    writeError("\n");
    writeError("e.g. /print:\"{10:size} {date} {time} {fullname}\\n\"\n");
    writeError("\n");
    std::exit(1);
}
