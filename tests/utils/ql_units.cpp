// Unit tests of ql's own modules, compiled from its sources: the commands of
// /execute (checked by the shell itself), the required literal of the
// text search, and the piece scanner (checked against fopen + fgets with a
// 512-byte buffer on random files, reads of every size across block boundaries).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "findsettings.h"
#include "formats.h"
#include "regexp.h"
#include "shellword.h"
#include "testsupport.h"
#include "textsearch.h"

using namespace testsupport;

namespace {

// What the shell writes for `command`, its values in the environment.
std::string shellOutput(const ShellCommand& command) {
    RunOptions o;
    o.env = {"PATH=/usr/bin:/bin", "HOME=/nonexistent"};
    // The values travel only as NAME=value entries beside the line. The line refers to them by
    // name, so without these entries its variables would expand to nothing.
    o.env.insert(o.env.end(), command.environment.begin(), command.environment.end());
    o.timeoutSeconds = 20;
    RunResult r = run({"/bin/sh", "-c", command.line}, o);
    // Just the standard output is returned. A line the shell rejects as a syntax error shows up as
    // missing output, not as a failure here.
    return r.out;
}

// Each value holds something a shell could act on in at least one place: blanks, quotes,
// substitutions, a glob, a comment sign, or a word such as E (the here-document delimiter used
// below), esac, or QL_1, which looks like a generated variable name. None ends with a newline,
// because $(...) strips trailing newlines and the comparison of outputs would then fail for
// correct quoting.
const std::vector<std::string> hostileValues = {
    "plain",
    "a b",
    "it's",
    "q\"d",
    "$(echo PWN)",
    "`echo PWN`",
    "a\\b",
    "\\",
    "'",
    "\"",
    "$HOME",
    "x;echo PWN",
    "new\nline",
    "",
    "!",
    "*",
    "~",
    "${x:-PWN}",
    "a\\'b",
    "'\"'\"",
    "#c",
    "-n",
    "a\\$b",
    "\\`",
    "tab\there",
    "&&echo PWN",
    ")",
    "$(",
    "(",
    "E",
    "  two  blanks  ",
    "esac",
    "QL_1",
};

// Each context is crossed with each hostile value, and the real shell judges the result: the
// output must be the value, unchanged, between the texts the context adds.
TEST(ShellLine, ValuesStayOneLiteralWordInEveryQuotingContext) {
    struct Context {
        const char* before;      // shell text before the value
        const char* after;       // and after it
        const char* wrapBefore;  // what the output shows around the value
        const char* wrapAfter;
    } contexts[] = {
        {"", "", "", ""},
        {"\"", "\"", "", ""},
        {"'", "'", "", ""},
        {"x", "y", "x", "y"},
        {"\"a", "\"'b'", "a", "b"},
        {"'a'\"", "b\"", "a", "b"},
        {"\"$(printf '%s' ", ")\"", "", ""},
        {"\"$(printf '%s' \"", "\")\"", "", ""},
        {"\"$(printf '%s' '", "')\"", "", ""},
        {"\"$( (printf '%s' ", ") )\"", "", ""},
        {"\"`printf '%s' ", "`\"", "", ""},
        {"\\", "", "\\", ""},
        {"\"\\", "\"", "\\", ""},
        // A here-document, also with "<<-", inside a command substitution.
        {"\"$(cat <<E\n<", ">\nE\n)\"", "<", ">"},
        {"\"$(cat <<-E; cat <<F\n\t<", ">\n\tE\n(x)\nF\n)\"", "<", ">\n(x)"},
        {"\"$(cat <<E\n$(printf '%s' ", ")\nE\n)\"", "", ""},
        // "<<" in arithmetic is a shift.
        {"\"$(echo $((1<<2))\nprintf '%s' ", "x)\"", "4\n", "x"},
        // A case pattern ends with ")" inside $(...).
        {"\"$(case a in a) printf '%s' ", ";; esac)\"", "", ""},
        {"\"$(case a in (a) printf '%s' \"", "\";; esac)\"", "", ""},
        // \" inside `...` inside "...".
        {"\"`printf '%s' \\\"", "\\\"`\"", "", ""},
        {"\"`printf '<%s>' \\\"", "\\\"x`\"", "<", "x>"},
    };
    for (const Context& k : contexts) {
        for (const std::string& v : hostileValues) {
            ShellLine line("QL_");
            // printf repeats its format for each argument, so the brackets expose a split value:
            // "a b" left unquoted would print "[a][b]" instead of "[a b]".
            line.text("printf '[%s]' ");
            line.text(k.before);
            line.word(v);
            line.text(k.after);
            std::string expected = "[";
            expected.append(k.wrapBefore).append(v).append(k.wrapAfter).append("]");
            const ShellCommand& command = line.command();
            EXPECT_EQ(expected, shellOutput(command))
                << "context " << k.before << "|" << k.after << " value " << v << " line " << command.line;
            // The text the shell parses is the same whatever the value.
            ShellLine other("QL_");
            // A second line is built with the harmless value "x". If both lines are equal, nothing
            // of the hostile value has leaked into the text that the shell parses.
            other.text("printf '[%s]' ");
            other.text(k.before);
            other.word("x");
            other.text(k.after);
            EXPECT_EQ(other.command().line, command.line) << v;
            // The shown form is the plain joining of the pieces with no quoting added: for context
            // x...y and value "a b" it ends in "xa by".
            EXPECT_EQ("printf '[%s]' " + std::string(k.before) + v + k.after, command.shown);
        }
    }
}

TEST(ShellLine, ValuesInACommentStayInTheComment) {
    // Written raw, a value with a newline would end the comment, and one with a backquote would
    // end the substitution of the second form.
    for (const char* form : {"printf '[%s]' ok # ", "printf '[%s]' \"`printf ok # "}) {
        for (const std::string& v : hostileValues) {
            ShellLine line("QL_");
            line.text(form);
            line.word(v);
            // Index 14 is the first character after "printf '[%s]' ": "o" in the first form, a
            // double quote in the second. The second still has its backquote and quote to close,
            // and the newline ends the comment before them.
            line.text(form[14] == '"' ? "\n`\"" : " more");
            EXPECT_EQ("[ok]", shellOutput(line.command())) << form << v;
        }
    }
    // A "#" inside a word starts no comment.
    ShellLine line("QL_");
    line.text("printf '[%s]' a#");
    // The value still has to be quoted here: a bare "b c" would print "[a#b][c]".
    line.word("b c");
    EXPECT_EQ("[a#b c]", shellOutput(line.command()));
}

// Places the command line cannot prove are refused, and forms it once
// guessed wrong are placed; either way a value never runs.
TEST(ShellLine, AValueNeverRuns) {
    struct Form {
        const char* before;
        const char* after;
        // The result expected from word(): true where the value is put into the line, false where
        // the place is refused.
        bool placed;
    } forms[] = {
        {"cat <<'E'\n", "\nE\n", false},  // nothing expands there
        {"printf '[%s]' $(( 1 ", " ))", false},
        {"printf '[%s]' \"`printf '%s' \"", "\"`\"", false},  // a bare " inside "`...`"
        {"printf '[%s]' \"$(echo case) ", "\"", true},        // "case" as a plain word
        {"printf '[%s]' \"$(echo \\\") ", ")\"", true},
    };
    for (const Form& f : forms) {
        // Run, each would write RAN (a text that none of them holds).
        for (const std::string& v : {std::string("$(printf %s%s R AN)"), std::string("`printf %s%s R AN`"),
                                     std::string("x;printf %s%s R AN"), std::string("x\nprintf %s%s R AN")}) {
            ShellLine line("QL_");
            line.text(f.before);
            EXPECT_EQ(f.placed, line.word(v)) << f.before << v;
            // The rest of the text is added and the command is run even after a refusal, so what a
            // refused place leaves in the line is checked as well.
            line.text(f.after);
            RunOptions o;
            o.env = line.command().environment;
            o.timeoutSeconds = 20;
            RunResult r = run({"/bin/sh", "-c", line.command().line}, o);
            // An error message that quotes the value contains "R AN", not "RAN", so searching both
            // streams finds only text that was really produced by running it.
            EXPECT_EQ((r.out + r.err).find("RAN"), std::string::npos) << f.before << v << "\n" << r.out << r.err;
            if (f.placed) {
                // A placed value must also come out literally. Otherwise a command that merely
                // failed would pass the check above.
                EXPECT_NE(r.out.find(v), std::string::npos) << f.before << v << "\n" << r.out;
            }
        }
    }
}

TEST(ShellLine, VariablePrefixClashesWithNothing) {
    char a[] = "HOME=/x", b[] = "QL_1=mine", c[] = "X=QL__";
    char* env[] = {a, b, c, nullptr};
    char* clean[] = {a, nullptr};
    EXPECT_EQ("QL_", variablePrefix(clean, {"echo {fullname}"}));
    // The prefix grows by an underscore until it occurs nowhere. QL_ is taken by the name QL_1,
    // and QL__ occurs in the value of X, which counts too, so QL___ is left. In the next call the
    // clashes come from the command texts instead.
    EXPECT_EQ("QL___", variablePrefix(env, {"echo {fullname}"}));
    EXPECT_EQ("QL____", variablePrefix(clean, {"echo $QL_1 $QL__1", "$QL___x"}));
}

// A macro source with fixed values, for the expansion itself.
class FixedSource : public MacroSource {
public:
    // Appends to out without clearing it. The index must be 0 to 9; from the cases below, 0 is
    // {basename}, 1 {fullname}, 3 {drive}, 4 {filename}, 5 {ext}, 6 {size}, 7 {date} and 8 {time}.
    // The names contain a blank so that missing quoting would show.
    void value(int index, std::string& out) override {
        static const char* values[] = {"/d/a b", "/d/a b.c", "/d/",        "",      "a b",
                                       ".c",     "7",        "01-02-1994", "10:20", "/d"};
        out += values[index];
    }
};

TEST(ExpandWith, NameMacrosBecomeVariablesOnlyInCommands) {
    // A macro read from the environment is inserted as it stands, blank included: the second case
    // expects a bare "x y" in the line and no variable for it.
    setenv("QL_UNIT_WORDS", "x y", 1);
    FixedSource source;
    // Outside a command the same macros expand to plain text, with neither variables nor quotes.
    EXPECT_EQ("cp /d/a b.c /d/a b.bak", expandWith(String("cp {fullname} {basename}.bak"), source));
    struct Case {
        const char* format;
        const char* line;
        std::vector<std::string> environment;
        const char* shown;
    } cases[] = {
        {"cp {fullname} {basename}.bak",
         "cp \"${V1}\" \"${V2}\".bak",
         {"V1=/d/a b.c", "V2=/d/a b"},
         "cp /d/a b.c /d/a b.bak"},
        {"echo \"{filename}{ext}\" {size} {QL_UNIT_WORDS}",
         "echo \"${V1}${V2}\" 7 x y",
         {"V1=a b", "V2=.c"},
         "echo \"a b.c\" 7 x y"},
        {"echo '{-6:filename}'|", "echo ''\"${V1}\"''|", {"V1=a b   "}, "echo 'a b   '|"},
        {"echo {drive}", "echo \"${V1}\"", {"V1="}, "echo "},
        {"echo \\\\{filename}", "echo \\\\\"${V1}\"", {"V1=a b"}, "echo \\a b"},
        {"{date} {time}\\n", "01-02-1994 10:20\n", {}, "01-02-1994 10:20\n"},
    };
    for (const Case& k : cases) {
        // Variables are numbered in order of use, and an empty value gets one too. Inside single
        // quotes the quote is closed around the variable, since nothing expands there. A width
        // applies to the value itself: {-6:filename} stores "a b" padded to six characters. A
        // doubled backslash stays doubled in the line, where the shell reads it as one, and is
        // single in the shown text.
        ShellCommand command = commandWith(String(k.format), source, "V");
        EXPECT_EQ(k.line, command.line) << k.format;
        EXPECT_EQ(k.environment, command.environment) << k.format;
        EXPECT_EQ(k.shown, command.shown) << k.format;
    }
}

TEST(NameMacro, PrintAndHostForms) {
    setenv("PATHSEP", "\\", 1);
    auto all = [](const NameParts& p) {
        std::string s;
        // Indexes 6 to 8 (size, date and time in the table above) are left out, as they do not
        // come from the name. The bar after each result makes empty ones visible.
        for (int i : {0, 1, 2, 3, 4, 5, 9}) {
            nameMacro(i, p, s);
            s += '|';
        }
        return s;
    };
    NameParts print;
    print.full = "C:\\DOS\\FOO.TXT";
    // The split is the index of the first character of the file name: in C:\DOS\FOO.TXT the F is
    // at 7.
    print.split = 7;
    EXPECT_EQ("C:\\DOS\\FOO|C:\\DOS\\FOO.TXT|\\DOS\\|C:|FOO|.TXT|C:\\DOS|", all(print));
    NameParts host;
    host.full = "/mnt/e/dos/.profile";
    // Index 11 is the dot of .profile. A name that starts with its only dot is all extension, so
    // the file name part comes out empty.
    host.split = 11;
    host.separator = '/';
    host.host = true;
    host.driveRoot = "/mnt/e";
    EXPECT_EQ("/mnt/e/dos/|/mnt/e/dos/.profile|/dos/|/mnt/e||.profile|/mnt/e/dos|", all(host));
    // A file directly in the root: index 9 drops the trailing separator elsewhere (C:\DOS), but
    // here it must stay "/" and not become empty.
    host.full = "/README";
    host.split = 1;
    host.driveRoot = "";
    EXPECT_EQ("/README|/README|/||README||/|", all(host));
}

// What fopen + fgets with a 512-byte buffer and the matcher answer for a file.
ScanResult referenceScan(const std::string& path, const char* pattern, int ignoreCase) {
    RegExp re(pattern, ignoreCase);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return scanNoMatch;
    char line[512];
    size_t n = std::fread(line, 1, 512, f);
    // Only the n bytes read are tested; the rest of the buffer is uninitialized when the file is
    // shorter than 512 bytes.
    if (std::memchr(line, 0, n)) {
        std::fclose(f);
        return scanBinary;
    }
    std::rewind(f);
    ScanResult result = scanNoMatch;
    // fgets returns at most 511 characters, so a line of 600 is matched as pieces of 511 and 89. A
    // marker starting at column 510 is cut in two and must not be found. A zero byte hides the
    // rest of its piece from the matcher.
    while (std::fgets(line, sizeof line, f)) {
        if (re.match(line)) {
            result = scanMatch;
            break;
        }
    }
    std::fclose(f);
    return result;
}

// Random text: short and long lines, the marker XYZ (and xyz) in places near the
// 511-byte piece boundaries, carriage returns, and zero bytes (mostly after 512).
std::string randomText(std::mt19937& rng, size_t target) {
    std::string s;
    std::uniform_int_distribution<int> pick(0, 99);
    while (s.size() < target) {
        int k = pick(rng);
        if (k < 40) {
            s += std::string(size_t(pick(rng) % 60), 'a' + char(pick(rng) % 26)) + "\n";
        } else if (k < 55) {
            // Lengths run from 400 to 2380, and about half of these runs get no newline, so the
            // next step continues the same line across further pieces.
            size_t len = 400 + size_t(pick(rng)) * 20;
            s += std::string(len, 'q');
            if (pick(rng) < 50) s += "\n";
        } else if (k < 75) {
            // The marker at a distance from the current line start near a boundary.
            size_t lineStart = s.rfind('\n');
            lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
            size_t col = s.size() - lineStart;
            // The next multiple of 511 above the current column: column 600 gives 1022.
            size_t boundary = (col / 511 + 1) * 511;
            int shift = pick(rng) % 7 - 3;
            // The column where the marker should start, from 6 before the boundary up to the
            // boundary itself. At 3 before, it ends exactly on the boundary; at 2 or 1 before, it
            // is cut in two.
            size_t want = size_t(int(boundary) + shift - 3);
            if (want > col) s += std::string(want - col, 'b');
            s += pick(rng) < 80 ? "XYZ" : "xYz";
        } else if (k < 80) {
            s += "\r\n";
        } else if (k < 83) {
            // A zero byte within the first 512 makes the whole file binary and leaves nothing to
            // search, so it is kept rare there.
            if (s.size() > 512 || pick(rng) < 5) s += '\0';
        } else {
            // A marker broken by a newline, which a search that ran on across line ends would
            // wrongly report.
            s += "XY\nZ line ";
        }
    }
    return s;
}

TEST(ScanFile, AgreesWithFgetsPiecesOnRandomFiles) {
    TempDir tmp;
    // The fixed seed gives the same files on each run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    std::vector<std::string> files;
    for (int i = 0; i < 160; ++i) {
        // The first 120 files are under 5000 bytes, the next 30 lie within 3000 bytes of 262144,
        // and the last ten are a little over three times that size.
        size_t size = i < 120 ? size_t(rng() % 5000) : 262144 - 3000 + size_t(rng() % 6000);
        if (i >= 150) size = 3 * 262144 + size_t(rng() % 2000);
        std::string path = tmp.path() + "/f";
        path += std::to_string(i);
        writeFile(path, randomText(rng, size));
        files.push_back(path);
    }
    // Lines that run over a block of the reader: one marker at each offset around 256 KiB.
    for (int shift = -6; shift <= 6; ++shift) {
        std::string path = tmp.path() + "/b";
        path += std::to_string(shift + 6);
        // The line is cut into pieces at 262143 (513 times 511), one byte before the block ends.
        // For shifts -3 and -2 the marker is therefore split between pieces, and plain XYZ must
        // not match; for -2 and -1 it also lies across the block edge.
        writeFile(path, std::string(size_t(262144 + shift), 'm') + "XYZ" + std::string(700, 'n') + "\n");
        files.push_back(path);
    }
    const std::pair<const char*, int> patterns[] = {
        {"XYZ", 0},   {"[X]YZ", 0},       {"X.Z", 0},   {"^XYZ", 0},      {"XYZ$", 0},
        {"xyz", 1},   {"XyZ", 1},         {"a*XYZ", 0}, {"[X][Y][Z]", 0}, {"Z\\n", 0},
        {"Y\\nZ", 0}, {"m\\{254\\}Z", 0}, {"XYZb", 0},  {"\\(XY\\)Z", 0},
    };
    for (auto [pattern, ignoreCase] : patterns) {
        // scanFile takes no pattern: it uses the one set up here, so this call has to come before
        // the scans.
        setupTextSearch(String(pattern), ignoreCase);
        for (size_t i = 0; i < files.size(); ++i) {
            int fd = ::open(files[i].c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            struct stat st;
            fstat(fd, &st);
            // Files with an odd index are scanned with their real size and the others with -1, so
            // both ways of calling are held to the same reference.
            ScanResult got = scanFile(fd, i % 2 ? st.st_size : -1);
            ::close(fd);
            EXPECT_EQ(referenceScan(files[i], pattern, ignoreCase), got) << pattern << " " << files[i];
        }
    }
}

TEST(ScanFile, BinaryTestLooksAtTheFirst512BytesOnly) {
    TempDir tmp;
    setupTextSearch(String("abc"), 0);
    // With 511 bytes before it, the zero is the 512th byte and still counts; after 512 it does
    // not. In that case "abc" follows the zero within the same piece and stays hidden, while a
    // newline between them starts a new piece where it is found.
    struct Case {
        // A std::string, because the contents include zero bytes that would end a C string.
        std::string content;
        ScanResult result;
    } cases[] = {
        {"", scanNoMatch},
        {std::string(1, '\0'), scanBinary},
        {std::string(511, 'x') + std::string(1, '\0'), scanBinary},
        {std::string(512, 'x') + std::string(1, '\0') + "abc", scanNoMatch},
        {std::string(512, 'x') + std::string(1, '\0') + "\nabc", scanMatch},
        {std::string(100000, '\0'), scanBinary},
    };
    for (const Case& k : cases) {
        std::string path = tmp / "f";
        writeFile(path, k.content);
        int fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_EQ(k.result, scanFile(fd, -1)) << k.content.size();
        ::close(fd);
        // isBinaryFile gets the whole content, not just its start, so it has to apply the 512-byte
        // limit itself and accept a length of 0.
        EXPECT_EQ(k.result == scanBinary, isBinaryFile(k.content.data(), k.content.size()) != 0);
    }
}

}  // namespace
