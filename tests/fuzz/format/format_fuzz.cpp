// libFuzzer harness for ql's print formats. The input's first byte picks one of
// three fixed entries (C:\DOS\FOO.TAR.GZ, C:\README in the root, C:\DOS\.profile;
// size 1234, written 2 April 1994 at 22:04:10, year-month-day and 24-hour
// country); the rest, up to a zero byte, is the format. expandFormat must give
// exactly what an expansion written here from the format rules gives:
//   \\ one backslash, \n a line feed, \t a tab, \0 a zero byte, \c both
//   characters, a backslash at the end itself; {name} a built-in macro (exact
//   case) or else the environment variable of that name ("" if none);
//   {W:name} and {-W:name} with a width read as atoi reads it, "-" or a
//   negative width justifying to the left, the value never shortened; a "{"
//   without "}" takes the rest as the name.
// A format whose expansion would pass 256 KiB is not expanded at all: the run
// would spend its time filling blanks. The
// same format then goes through the command expansion with values full of
// quotes, dollars, backquotes, backslashes and line feeds: the text the shell
// would parse must be the same as with plain values (no value is ever part of
// it), and the echoed form must be the expansion with those values by the
// escapes of a command, where \0 stays two characters. A format that places a
// name where the command line cannot (commandRefusal) never runs: /execute
// refuses it, so it is checked as a print format only. With the size, date and
// time as hostile shell text a command may still stop at a name (commandWith
// says why); the echo is compared for complete commands only.
// Built and run by tests/fuzz/run.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "dir.h"
#include "formats.h"

namespace {

struct Fixed {
    const char* dir;   // the owner's directory
    const char* name;  // the entry name
    // basename, fullname, dir, drive, filename, ext, path
    const char* values[7];
};

const Fixed fixedEntries[3] = {
    {"C:\\DOS",
     "FOO.TAR.GZ",
     {"C:\\DOS\\FOO.TAR", "C:\\DOS\\FOO.TAR.GZ", "\\DOS\\", "C:", "FOO.TAR", ".GZ", "C:\\DOS"}},
    {"C:\\", "README", {"C:\\README", "C:\\README", "\\", "C:", "README", "", "C:"}},
    {"C:\\DOS", ".profile", {"C:\\DOS\\", "C:\\DOS\\.profile", "\\DOS\\", "C:", "", ".profile", "C:\\DOS"}},
};

Directory* owners[3];
DirEntry* entries[3];

// The built-in value of `name` for entry `e`, or nullptr when it is no built-in.
const char* builtIn(int e, const std::string& name) {
    static const char* const names[] = {"basename", "fullname", "dir", "drive", "filename", "ext", "path"};
    for (int i = 0; i < 7; ++i)
        if (name == names[i]) return fixedEntries[e].values[i];
    if (name == "size") return "1234";
    if (name == "date") return "1994-04-02";
    if (name == "time") return "22:04";
    return nullptr;
}

// atoi of the width text, saturated at the ends of int.
long long widthOf(const std::string& text) {
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return v;
}

constexpr size_t longest = 256u << 10;

// The expansion of `f` for entry `e`; false when it would be longer than `longest`.
bool reference(int e, const std::string& f, std::string& out) {
    size_t n = f.size(), i = 0;
    while (i < n) {
        char c = f[i];
        if (c == '\\') {
            if (i + 1 == n) {
                out += '\\';
                break;
            }
            char d = f[i + 1];
            i += 2;
            if (d == '\\')
                out += '\\';
            else if (d == 'n')
                out += '\n';
            else if (d == 't')
                out += '\t';
            else if (d == '0')
                out += '\0';
            else
                out += {'\\', d};
            continue;
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool width = false, left = false;
        long long w = 0;
        if (j < n && (f[j] == '-' || (f[j] >= '0' && f[j] <= '9'))) {
            width = true;
            if (f[j] == '-') {
                left = true;
                ++j;
            }
            size_t colon = f.find(':', j);
            size_t end = colon == std::string::npos ? n : colon;
            w = widthOf(f.substr(j, end - j));
            j = colon == std::string::npos ? n : colon + 1;
        }
        size_t close = f.find('}', j);
        size_t end = close == std::string::npos ? n : close;
        std::string name = f.substr(j, end - j);
        i = close == std::string::npos ? n : close + 1;
        const char* v = builtIn(e, name);
        if (!v) v = std::getenv(name.c_str());
        std::string value = v ? v : "";
        if (width) {
            if (w < 0) {
                left = true;
                w = -w;
            }
            if (w > long(longest)) return false;
            if (value.size() < size_t(w)) value.insert(left ? value.size() : 0, size_t(w) - value.size(), ' ');
        }
        out += value;
        if (out.size() > longest) return false;
    }
    return true;
}

// Values for the command expansion: the names try every kind of shell quoting,
// or (`plain`) are all "x". The size, date and time stay shell text, the same in
// both and of the form ql gives them (digits, "-" and ":"): the line's shell
// structure, and so whether /execute accepts the format, never depends on a
// name.
class HostileValues : public MacroSource {
public:
    explicit HostileValues(bool p) : plain(p) {}
    void value(int index, std::string& out) override {
        static const char* const values[] = {
            "/t/a b'c\"d", "/t/$(x)`y`\\", "\n#;&|<>", "-rf", "'", "\"", "1234", "1994-04-02", "22:04", "",
        };
        out += plain && index != 6 && index != 7 && index != 8 ? "x" : values[index % 10];
    }

private:
    bool plain;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Drive C is a scratch directory with DOS below it; dates and times in a
    // fixed country; one environment variable with a known value.
    char root[] = "/tmp/format_fuzz.XXXXXX";
    if (!mkdtemp(root)) std::abort();
    std::string dos = std::string(root) + "/DOS";
    if (mkdir(dos.c_str(), 0755) != 0 || chdir(root) != 0) std::abort();
    setenv("DRIVES", (std::string("C=") + root).c_str(), 1);
    unsetenv("PATHSEP");
    setenv("DATEFMT", "2", 1);
    setenv("TIMEFMT", "1", 1);
    setenv("FUZZVALUE", "{size}\\n", 1);
    const unsigned short date = ((1994 - 1980) << 9) | (4 << 5) | 2;
    const unsigned short time = (22 << 11) | (4 << 5) | 5;
    for (int e = 0; e < 3; ++e) {
        owners[e] = new Directory(fixedEntries[e].dir);
        if (std::strcmp(owners[e]->path().text(), fixedEntries[e].dir) != 0) std::abort();
        entries[e] = new DirEntry(owners[e], String(fixedEntries[e].name), date, time, 1234, 0);
    }
    // The scratch directories are not needed once the owners know their paths.
    rmdir(dos.c_str());
    rmdir(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int e = data[0] % 3;
    std::string format;
    for (size_t i = 1; i < size && data[i] != 0; ++i) format += char(data[i]);

    String f(format.c_str());
    std::string expected;
    if (!reference(e, format, expected)) return 0;
    String got = expandFormat(*entries[e], f);
    // No value holds a zero byte, so the String holds the expansion up to the
    // first "\0" of the format.
    if (expected.substr(0, expected.find('\0')) != std::string(got.text(), size_t(got.length()))) std::abort();
    if (!commandRefusal(f).empty()) return 0;
    HostileValues hostile(false), plain(true);
    std::string refusal;
    ShellCommand command = commandWith(f, hostile, "QL_", &refusal);
    if (command.line != commandWith(f, plain, "QL_").line) std::abort();
    // A command that places a name where the shell model cannot is refused and
    // left incomplete; a complete one echoes the expansion.
    if (refusal.empty() && command.shown != expandWith(f, hostile, false)) std::abort();
    return 0;
}
