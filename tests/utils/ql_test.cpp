// End-to-end runs of build/bin/ql on small trees made in a temporary directory,
// with a pinned environment (drive C mapped to the tree, backslash separator,
// day-month-year dates, 24-hour clock, UTC), checking standard output, standard
// error and the exit status exactly.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport.h"
#include "tmux.h"

using namespace testsupport;

namespace {

// Blanks out one progress line: 79 spaces cover its 79 columns and the carriage return puts the
// cursor back at the start, with no line feed, so the next text lands on the same screen line.
const std::string erase = std::string(79, ' ') + "\r";

// Builds the line ql writes on entering a directory. "searching " takes 10 columns and the path is
// padded to 69, which makes the 79 that erase covers; "C:\" for example gets 66 blanks.
std::string progress(const std::string& path) {
    std::string p = path;
    // The comparison also guards the subtraction: sizes are unsigned, so 69 minus a longer path
    // would wrap to a huge count. Longer paths stay whole.
    if (p.size() < 69) p.append(69 - p.size(), ' ');
    return "searching " + p + "\r";
}

// "%-79s\n" of an echoed command line.
std::string echoed(const std::string& line) {
    // The padding to 79 columns lets the echoed command cover a progress line still on the screen,
    // so the tests expect no erase sequence in front of it. Unlike a progress line it ends in a
    // line feed and stays visible.
    std::string p = line;
    if (p.size() < 79) p.append(79 - p.size(), ' ');
    return p + "\n";
}

// Heads both the usage screen and the macro listing, and is the whole output of --version. The
// texts are compared byte for byte, so any edit here must go together with one in ql.
const std::string title =
    "QL-File Find, Version 9.4 for OS/2, copyright the os2utils developers;\n"
    "you may use, copy and change it freely; it comes with no warranty.\n";

// Rebuilds the option table with the given switch character before each name, since ql shows
// whichever character SWITCHCHAR sets. The order of the rows is part of what is compared.
std::string optionList(char sw = '/') {
    static const char* rows[][2] = {
        {"?", "display this screen"},
        {"print [format]", "print the file name or optional format string"},
        {"tree n", "search tree to n levels deep only"},
        {"all", "search all drives"},
        {"execute command", "execute the specifed command"},
        {"grep [!]regular-expression", "scan text files for a matching pattern"},
        {"igrep [!]regular-expression", "case insensitive grep"},
        {"filesonly", "matches on files only"},
        {"dirsonly", "matches on directories only"},
        {"size expression", "matches if expression true"},
        {"date expression", "matches if date expression true"},
        {"quiet", "supress messages"},
        {"macro", "list builtin macros"},
    };
    std::string s = "options are:\n";
    for (auto& r : rows) {
        char line[128];
        // Each description starts in column 33: a blank, the switch character and the name padded
        // to 30. The longest name, "igrep [!]regular-expression", has 27 characters, so the
        // columns stay aligned; a name over 30 would push its description right.
        std::snprintf(line, sizeof line, " %c%-30s%s\n", sw, r[0], r[1]);
        s += line;
    }
    return s;
}

// The line after the option list on the forms of a format, with switch character `sw`.
std::string formsLine(char sw = '/') {
    return std::string("a format goes in its option's word: ") + sw + "print:FORMAT, " + sw + "execute:COMMAND\n";
}

const std::string usageScreen = title + "usage is: ql {path/filespec} {options}\n" + optionList() + formsLine() +
    "\n";

// Common fixture. GoogleTest builds a new object for each test, so every test starts with its own
// temporary directory and an empty drive C, and files made by one test cannot show up in the
// listing of another.
class Ql : public ::testing::Test {
protected:
    TempDir tmp;
    std::string c;  // host directory of drive C

    void SetUp() override {
        c = tmp / "c";
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // with a missing drive.
        ASSERT_TRUE(makeDirs(c));
    }

    // The caller's settings come after the default. The order matters, because tests pass
    // DATEFMT=0 or DATEFMT=2 here and expect it to replace the day-month-year default.
    std::vector<std::string> environment(const std::vector<std::string>& extra) const {
        std::vector<std::string> changes = {"DATEFMT=1"};
        changes.insert(changes.end(), extra.begin(), extra.end());
        return toolEnv(c, changes);
    }

    // Runs ql with the given words and collects its output and status. An empty cwd means the root
    // of drive C, so relative operands start there unless a test says otherwise; the time limit
    // turns a hanging run into a failure.
    RunResult ql(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                 const std::string& cwd = "") const {
        std::vector<std::string> argv = {binary("ql")};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        o.env = environment(extraEnv);
        o.cwd = cwd.empty() ? c : cwd;
        o.timeoutSeconds = 20;
        return run(argv, o);
    }

    // The usual small tree of drive C.
    void makeTree() {
        // Expected listings follow from these names: order ignores case, so the root reads a.txt,
        // B.TXT, emptydir, notes.doc, sub. The upper-case B.TXT also matches *.txt, which shows
        // that matching ignores case too.
        writeFile(c + "/a.txt", "hello\n");
        writeFile(c + "/B.TXT", "upper\n");
        writeFile(c + "/notes.doc", "doc\n");
        writeFile(c + "/sub/c.txt", "c\n");
        writeFile(c + "/sub/deep/d.txt", "d\n");
        makeDirs(c + "/emptydir");
    }
};

// ---------------------------------------------------------------------------
// Program entry, usage, options

TEST_F(Ql, UsageScreenWithoutWordsAndForHelp) {
    // Asked for in these ways, the usage screen goes to standard error with status 1, while --help
    // writes the same text to standard output with status 0. The third row shows that an operand
    // before the option does not start a search.
    for (auto args : std::vector<std::vector<std::string>>{{}, {"/?"}, {"*.txt", "-?"}}) {
        RunResult r = ql(args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(usageScreen, r.err);
    }
}

TEST_F(Ql, UsageFollowsSwitchCharacter) {
    makeTree();
    RunResult r = ql({"-?"}, {"SWITCHCHAR=-"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(title + "usage is: ql {path/filespec} {options}\n" + optionList('-') + formsLine('-') + "\n", r.err);
    // With "-" alone, "/quiet" is no option word: it is a second operand.
    r = ql({"\\*.txt", "/quiet", "-quiet"}, {"SWITCHCHAR=-"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("C:\\a.txt\nC:\\B.TXT\nC:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST_F(Ql, MacroListing) {
    const std::string listing = title +
        "built in macros:\n"
        "basename  the full filename minus the extension\n"
        "fullname  the full filename\n"
        "dir       the directory only, excluding the drive letter\n"
        "drive     the drive specifier, e.g. C:\n"
        "filename  the filename only, i.e. no extension\n"
        "ext       the file extension\n"
        "size      the files size in bytes\n"
        "date      the files date\n"
        "time      the files time\n"
        "path      the files path, e.g. C:\\DOS, C: (NOTE: no trailing \\)\n"
        "\n"
        "Macros can be used in print & exec strings. A field width specification is\n"
        "allowed immediately after the opening brace. A + or - can be prepended to the\n"
        "size to indicate left or right justification. If a macro is not found in the\n"
        "builtin list then the environment is searched for a match. The environment\n"
        "search is case sensitive.\n"
        "\n"
        "e.g. /print:\"{10:size} {date} {time} {fullname}\\n\"\n"
        "\n";
    // The rows cover an abbreviation (m begins no other option), two options joined in one word,
    // and upper case. The operand x is not searched for.
    for (auto args : std::vector<std::vector<std::string>>{{"/macros"}, {"x", "/m"}, {"/quiet/MAC"}}) {
        RunResult r = ql(args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(listing, r.err);
    }
}

TEST_F(Ql, FailuresEndBeforeAnySearch) {
    makeTree();
    const std::string operators = "^operator expected\noperators are:\n!=\n-=\n+=\n=\n-\n+\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"\\*", "/tree:0"}, "tree depth must be greater than 0\n", 1},
        {{"\\*", "/tree:x"}, "tree depth must be greater than 0\n", 1},
        {{"\\*", "/tree", " 0"}, "tree depth must be greater than 0\n", 1},
        {{"\\*", "/size:1000"}, "1000\n" + operators, 1},
        {{"\\*", "/size:k+1"}, "K+1\n" + operators, 1},
        {{"\\*", "/date:abc"}, "ABC\n" + operators, 1},
        {{"\\*", "/date:=32.1.1994"}, "invalid date 32.1.1994\ndate format is 9[9].9[9].9999 (eg. 2.4.1994)\n", 1},
        {{"\\*", "/date:+2.4.94"}, "invalid date 2.4.94\ndate format is 9[9].9[9].9999 (eg. 2.4.1994)\n", 1},
        {{"\\*", "/date:=2xd Jan 1994"},
         "invalid date 2XD JAN 1994\ndate format is 9[9].9[9].9999 (eg. 2.4.1994)\n",
         1},
        {{"\\*", "/date:=jan 5 1994x"},
         "invalid date JAN 5 1994X\ndate format is 9[9].9[9].9999 (eg. 2.4.1994)\n",
         1},
        // An expression that does not compile would match nothing anywhere.
        {{"\\*", "/grep:\\("}, "invalid regular expression \\(\n", 1},
        {{"\\*", "/grep:a\\{2,1\\}"}, "invalid regular expression a\\{2,1\\}\n", 1},
        {{"\\*", "/igrep:!x\\)"}, "invalid regular expression !x\\)\n", 1},
        {{"\\*", "/grep:!"}, "invalid regular expression !\n", 1},
        {{"\\*", "/grep:ok", "/grep:[a"}, "invalid regular expression [a\n", 1},
        // A count after a group, a star or another count.
        {{"\\*", "/grep:\\(ab\\)\\{2\\}"}, "invalid regular expression \\(ab\\)\\{2\\}\n", 1},
        {{"\\*", "/grep:a*\\{2\\}"}, "invalid regular expression a*\\{2\\}\n", 1},
        {{"\\*", "/grep:a\\{1\\}\\{2\\}"}, "invalid regular expression a\\{1\\}\\{2\\}\n", 1},
        {{"\\*", "/d"}, "ambiguous option d\n" + optionList(), 3},
        {{"\\*", "/x"}, "invalid option x\n" + optionList(), 3},
        {{"\\*", "/quiet", "/Nope"}, "invalid option Nope\n" + optionList(), 3},
        {{"\\*", "/tree"}, "option tree requires an argument\n" + optionList(), 3},
        {{"\\*", "/tree", "/quiet"}, "option tree requires an argument\n" + optionList(), 3},
        {{"\\*", "/tree:"}, "missing argument for option tree\n" + optionList(), 3},
        {{"\\*", "/all:x"}, "option all cannot take an argument\n" + optionList(), 3},
        {{"\\*", "/quiet+"}, "option quiet cannot take an argument\n" + optionList(), 3},
    };
    for (const Case& k : cases) {
        RunResult r = ql(k.args);
        EXPECT_EQ(k.status, r.status) << k.args[1];
        EXPECT_EQ("", r.out) << k.args[1];
        EXPECT_EQ(k.err, r.err) << k.args[1];
    }
    // The line on how a date is written follows the country's order, and its
    // example is a date of that order.
    const struct {
        const char* order;
        std::string line;
        const char* example;
    } orders[] = {
        {"DATEFMT=0", "date format is 9[9].9[9].9999 (eg. 2.4.1994)\n", "/date:=2.4.1994"},
        {"DATEFMT=1", "date format is 9[9].9[9].9999 (eg. 2.4.1994)\n", "/date:=2.4.1994"},
        {"DATEFMT=2", "date format is 9999.9[9].9[9] (eg. 1994.4.2)\n", "/date:=1994.4.2"},
    };
    for (const auto& o : orders) {
        RunResult r = ql({"\\*", "/date:=31.31.1994"}, {o.order});
        EXPECT_EQ("invalid date 31.31.1994\n" + o.line, r.err) << o.order;
        EXPECT_EQ(1, r.status) << o.order;
        r = ql({"\\*", o.example, "/quiet"}, {o.order});
        EXPECT_EQ("", r.err) << o.order;
        EXPECT_EQ(0, r.status) << o.order;
    }
}

TEST_F(Ql, NothingToSearchWritesOnlyTheEraseSequence) {
    makeTree();
    // No operand, a missing directory and an unmapped drive are not errors. No directory is
    // entered, so there is no progress line, yet the closing erase sequence is still written once.
    for (auto args : std::vector<std::vector<std::string>>{{"/all"}, {"nothere\\*.txt"}, {"Q:\\*"}}) {
        RunResult r = ql(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(erase, r.err);
    }
}

TEST_F(Ql, DefaultListingWithProgressAndEraseSequences) {
    makeTree();
    RunResult r = ql({"\\*.txt"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("C:\\a.txt\nC:\\B.TXT\nC:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\n", r.out);
    // One progress line for each directory entered, one erase before each printed name and one at
    // the end. The root gives two erases for a.txt and B.TXT, emptydir none, sub and sub\deep one
    // each, and the last erase closes the run.
    EXPECT_EQ(progress("C:\\") + erase + erase + progress("C:\\emptydir") + progress("C:\\sub") + erase +
                  progress("C:\\sub\\deep") + erase + erase,
              r.err);
}

TEST_F(Ql, ProgressPathsLongerThanTheColumnAreNotShortened) {
    // With "C:\" in front the path has 83 characters, more than the 69 columns of the path field.
    std::string deep = std::string(80, 'q');
    writeFile(c + "/" + deep + "/f.txt", "x");
    RunResult r = ql({"\\*.txt"});
    EXPECT_EQ("C:\\" + deep + "\\f.txt\n", r.out);
    // The long line is spelled out instead of built by progress(), so this check does not lean on
    // the helper's own handling of long paths. It is 93 columns wide: 10 for "searching " and 83
    // for the path.
    EXPECT_EQ(progress("C:\\") + "searching C:\\" + deep + "\r" + erase + erase, r.err);
}

TEST_F(Ql, QuietLeavesStandardErrorEmpty) {
    makeTree();
    RunResult r = ql({"\\*.txt", "/quiet"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("C:\\a.txt\nC:\\B.TXT\nC:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST_F(Ql, OperandsComeFirstAndWordsAfterTheOptionsAreIgnored) {
    makeTree();
    // Operands are searched in the order given, so notes.doc comes after all the text files
    // although it sorts before sub. The words behind /quiet would list it a second time if they
    // counted.
    RunResult r = ql({"\\*.txt", "\\*.doc", "/quiet", "/print", "C:\\*.doc"});
    EXPECT_EQ("C:\\a.txt\nC:\\B.TXT\nC:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\nC:\\notes.doc\n", r.out);
    r = ql({"\\*.txt", "/print", "C:\\*.doc", "/quiet"});
    // The word after /print is not taken as its format either, unlike the 2 after /tree in
    // TreeDepth: as a format it would print the text C:\*.doc for each match instead of the full
    // names.
    EXPECT_EQ("C:\\a.txt\nC:\\B.TXT\nC:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\n", r.out);
    EXPECT_EQ(0, r.status);
}

// A word that looks meant for the options but is taken as an operand is named
// on standard error, once (also with /quiet, as it is about the command line);
// a plain word after the options is ignored silently as before.
TEST_F(Ql, WordsTakenAsOperandsAreNamed) {
    makeTree();
    const std::string txt = "C:\\a.txt\nC:\\B.TXT\nC:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\n";
    const std::string forms = formsLine();
    const struct {
        std::vector<std::string> args;
        std::string err;
        std::string out;
        std::vector<std::string> env = {};
    } cases[] = {
        {{"\\*.txt", "/quiet", "/print", "{filename}\\n"},
         "{filename}\\n: taken as an operand: the options end here, and ql ignores it and every word after it\n" +
             forms,
         txt},
        {{"\\*.txt", "/quiet", "x", "/print:{name}", "-all"},
         "/print:{name}: taken as an operand: the options end at x, and ql ignores every word from there on\n" +
             forms,
         txt},
        {{"\\*.txt", "/quiet", "x", "-filesonly"},
         "-filesonly: taken as an operand: the options end at x, and ql ignores every word from there on\n",
         txt},
        {{"\\*.txt", "/quiet", "/size+1000", "/dirsonly"},
         "/size+1000: taken as an operand: the options end here, and ql ignores it and every word after it\n",
         txt},  // read as /size:+ (larger than 0 bytes), /dirsonly ignored
        {{"\\*.txt", "{fullname}", "/quiet"},
         "{fullname}: taken as an operand, a name to search for\n" + forms,
         txt},
        {{"\\*.txt", "-quiet", "-print", "{x}"},
         "{x}: taken as an operand: the options end here, and ql ignores it and every word after it\n" +
             formsLine('-'),
         txt,
         {"SWITCHCHAR=-"}},
        // Plain words, the first operand, and operands after "--" are as asked.
        {{"\\*.txt", "/quiet", "x", "y"}, "", txt},
        {{"{a}.txt", "/quiet"}, "", ""},
        {{"\\*.txt", "/quiet", "--", "{a}", "-b"}, "", txt},
    };
    for (const auto& k : cases) {
        std::string words;
        for (const std::string& w : k.args) words += " " + w;
        RunResult r = ql(k.args, k.env);
        EXPECT_EQ(k.err, r.err) << words;
        EXPECT_EQ(k.out, r.out) << words;
        EXPECT_EQ(0, r.status) << words;
    }
    // The issue's own line: -quiet is lost with the format, so progress follows the note.
    RunResult r = ql({"*.txt", "-print", "{filename}\\n", "-quiet"});
    const std::string note =
        "{filename}\\n: taken as an operand: the options end here, and ql ignores it and every word after it\n" +
        forms;
    EXPECT_EQ(note, r.err.substr(0, note.size()));
    EXPECT_EQ(r.err.find("taken as an operand", note.size()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(progress("C:\\")), std::string::npos);
}

// "--" ends the options: every word after it is an operand, whatever it looks like.
TEST_F(Ql, DoubleDashEndsTheOptions) {
    makeTree();
    writeFile(c + "/-x", "");
    writeFile(c + "/quiet", "");
    RunResult r = ql({"--", "-x", "/quiet"});
    EXPECT_EQ("C:\\-x\nC:\\quiet\n", r.out);
    EXPECT_EQ(0, r.status);
    r = ql({"\\*.doc", "/quiet", "--", "-x"});
    EXPECT_EQ("C:\\notes.doc\nC:\\-x\n", r.out);
    EXPECT_EQ("", r.err);
    // With "/" alone "--" is an operand itself (naming nothing here).
    r = ql({"--", "/quiet"}, {"SWITCHCHAR=/"});
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
}

// A host path typed where the options begin: the option error, and a line on
// how to write it, when it names something on a drive.
TEST_F(Ql, HostPathAsAnOptionGetsANote) {
    makeTree();
    const std::string first = c.substr(1, c.find('/', 1) - 1);
    RunResult r = ql({c + "/sub"});
    EXPECT_EQ(
        "invalid option " + first + "\n" + c + "/sub is a path, not an option: write 'C:\\sub'\n" + optionList(),
        r.err);
    EXPECT_EQ(3, r.status);
    // Drive C the host root: SWITCHCHAR=- would let the word stand.
    std::string hostForm = "C:" + c + "/sub";
    for (char& ch : hostForm)
        if (ch == '/') ch = '\\';
    r = ql({c + "/sub/*.txt"}, {"DRIVES="});
    EXPECT_EQ("invalid option " + first + "\n" + c + "/sub/*.txt is a path, not an option: write '" + hostForm +
                  "\\*.txt' or set SWITCHCHAR=-\n" + optionList(),
              r.err);
    // Nothing there, or nothing on a drive: the option error alone.
    r = ql({c + "/nothere"});
    EXPECT_EQ("invalid option " + first + "\n" + optionList(), r.err);
    r = ql({tmp.path()});
    EXPECT_EQ("invalid option " + first + "\n" + optionList(), r.err);
}

TEST_F(Ql, OperandForms) {
    makeTree();
    struct Case {
        std::vector<std::string> args;
        std::string cwd;
        std::string out;
    } cases[] = {
        // An existing directory: all of its entries (never the dot entries).
        {{"C:\\sub"}, "", "C:\\sub\\c.txt\nC:\\sub\\deep\nC:\\sub\\deep\\d.txt\n"},
        // Relative to the current directory of the drive; case ignored.
        {{"*.TXT"}, "sub", "C:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\n"},
        {{"..\\b*"}, "sub", "C:\\B.TXT\n"},
        {{"\\SUB\\DEEP\\*"}, "", "C:\\sub\\deep\\d.txt\n"},
        {{"\\s*\\*.txt"}, "", "C:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\n"},
        {{"\\nothere"}, "", ""},
        // An empty operand is the current directory.
        {{""}, "sub", "C:\\sub\\c.txt\nC:\\sub\\deep\nC:\\sub\\deep\\d.txt\n"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = k.args;
        args.push_back("/quiet");
        RunResult r = ql(args, {}, k.cwd.empty() ? c : c + "/" + k.cwd);
        EXPECT_EQ(k.out, r.out) << k.args[0];
        EXPECT_EQ("", r.err) << k.args[0];
        EXPECT_EQ(0, r.status);
    }
}

TEST_F(Ql, TreeDepth) {
    makeTree();
    // Level 1 lists emptydir and sub as entries without entering them; each further level adds the
    // entries one directory deeper. The listings can be built by appending because sub sorts last
    // in the root and deep last in sub.
    const std::string level1 = "C:\\a.txt\nC:\\B.TXT\nC:\\emptydir\nC:\\notes.doc\nC:\\sub\n";
    const std::string level2 = level1 + "C:\\sub\\c.txt\nC:\\sub\\deep\n";
    const std::string all = level2 + "C:\\sub\\deep\\d.txt\n";
    // A negative depth means no limit, while 0 is refused in FailuresEndBeforeAnySearch. Blanks
    // before the number and text after it are ignored, and a number too large for 32 bits still
    // reaches the whole tree.
    struct Case {
        std::string option;
        std::string out;
    } cases[] = {
        {"/tree:1", level1},  {"/tree:2", level2},  {"/tree:3", all},           {"/tree:-1", all},
        {"/tree: 2", level2}, {"/tree:2x", level2}, {"/tree:99999999999", all},
    };
    for (const Case& k : cases) {
        RunResult r = ql({"C:\\", k.option, "/quiet"});
        EXPECT_EQ(0, r.status) << k.option;
        EXPECT_EQ(k.out, r.out) << k.option;
    }
    // The later /tree wins; a depth given as the next word.
    RunResult r = ql({"C:\\", "/tree:1", "/tree", "2", "/quiet"});
    EXPECT_EQ(level2, r.out);
    // Depth 1 enters no sub-directory: one progress line.
    r = ql({"C:\\*.doc", "/tree:1"});
    EXPECT_EQ("C:\\notes.doc\n", r.out);
    // The first erase belongs to the one match, the second to the end of the run.
    EXPECT_EQ(progress("C:\\") + erase + erase, r.err);
}

TEST_F(Ql, FilesOnlyAndDirsOnlyCancelEachOther) {
    makeTree();
    // The last of the two options wins; if both applied, nothing could match. In /di/f two options
    // share a word, and di is the shortest form of dirsonly that is not ambiguous, since d also
    // begins date.
    struct Case {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{"/filesonly"}, "C:\\a.txt\nC:\\B.TXT\nC:\\notes.doc\nC:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\n"},
        {{"/dirsonly"}, "C:\\emptydir\nC:\\sub\nC:\\sub\\deep\n"},
        {{"/filesonly", "/dirsonly"}, "C:\\emptydir\nC:\\sub\nC:\\sub\\deep\n"},
        {{"/dirsonly", "/filesonly"},
         "C:\\a.txt\nC:\\B.TXT\nC:\\notes.doc\nC:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\n"},
        {{"/di/f"}, "C:\\a.txt\nC:\\B.TXT\nC:\\notes.doc\nC:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\n"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = {"C:\\"};
        args.insert(args.end(), k.options.begin(), k.options.end());
        args.push_back("/quiet");
        RunResult r = ql(args);
        EXPECT_EQ(k.out, r.out) << k.options[0];
    }
    // Dot entries never match, even with /dirsonly and "*".
    RunResult r = ql({"C:\\sub\\*", "/dirsonly", "/quiet"});
    EXPECT_EQ("C:\\sub\\deep\n", r.out);
}

TEST_F(Ql, AllDrivesStopsAtTheFirstDriveThatFails) {
    // F gets matching files at both places searched below, so a scan that went on past a failing
    // drive would show up in the output.
    std::string d = tmp / "d", f = tmp / "f";
    writeFile(c + "/x.bak", "1");
    writeFile(c + "/data/1.bak", "1");
    writeFile(d + "/y.bak", "1");
    writeFile(d + "/data2/2.bak", "1");
    writeFile(f + "/z.bak", "1");
    writeFile(f + "/data/3.bak", "1");
    // Drive letters are mapped by letter=directory pairs separated by semicolons. E is left out to
    // make the gap.
    std::vector<std::string> env = {"DRIVES=C=" + c + ";D=" + d + ";F=" + f};
    // E is not mapped: F is never tried.
    RunResult r = ql({"\\*.bak", "/all", "/tree:1", "/quiet"}, env);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("C:\\x.bak\nD:\\y.bak\n", r.out);
    EXPECT_EQ("", r.err);
    // D has no \data: the scan of letters ends there.
    r = ql({"\\data\\*.bak", "/all"}, env);
    EXPECT_EQ("C:\\data\\1.bak\n", r.out);
    // The root of D exists and holds y.bak, but a missing \data is enough to end the scan: D gets
    // no progress line and no message, and the two erases are those of the one match and of the
    // end.
    EXPECT_EQ(progress("C:\\data") + erase + erase, r.err);
    // A relative operand is resolved once, on the current drive.
    r = ql({"*.bak", "/all", "/quiet"}, env, c + "/data");
    // The working directory c/data makes *.bak mean C:\data\*.bak. It is not tried again as
    // D:\*.bak, so y.bak is missing here.
    EXPECT_EQ("C:\\data\\1.bak\n", r.out);
    // Without /all only the drive named.
    r = ql({"D:\\*.bak", "/quiet"}, env);
    // A directory's contents are listed at the point where its name falls in the order, so
    // data2\2.bak comes before y.bak.
    EXPECT_EQ("D:\\data2\\2.bak\nD:\\y.bak\n", r.out);
}

// ---------------------------------------------------------------------------
// Formats

class QlFormats : public Ql {
protected:
    // Four shapes of name for the macros: two dots, no dot, a leading dot, and a file directly in
    // the root. The base SetUp has to run first, because it creates drive C and sets c.
    void SetUp() override {
        Ql::SetUp();
        writeFile(c + "/dir/FOO.TAR.GZ", std::string(1234, 'z'));
        writeFile(c + "/dir/README", "");
        writeFile(c + "/dir/.profile", "12");
        writeFile(c + "/ROOT.TXT", "1");
        // A fixed time makes {date} and {time} predictable. The hour is late enough for a time
        // zone east of UTC to move the file to the next day.
        for (auto n : {"/dir/FOO.TAR.GZ", "/dir/README", "/dir/.profile", "/ROOT.TXT"})
            setTime(c + n, 1994, 3, 25, 22, 4, 10);
    }
    // Passes the format as typed; ql itself expands macros and escapes such as \n. The checks are
    // non-fatal, so the output is returned and compared even when the status is wrong.
    std::string print(const std::string& operand, const std::string& format,
                      const std::vector<std::string>& env = {}) {
        RunResult r = ql({operand, "/print:" + format, "/quiet"}, env);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        return r.out;
    }
};

TEST_F(QlFormats, EveryMacroOnDifferentNames) {
    // The doubled backslash in the source reaches ql as \n, which ql turns into the line feed that
    // ends each expected text.
    const std::string all = "{basename}|{fullname}|{dir}|{drive}|{filename}|{ext}|{size}|{date}|{time}|{path}\\n";
    struct Case {
        std::string operand;
        std::vector<std::string> env;
        std::string out;
    } cases[] = {
        {"C:\\dir\\FOO.TAR.GZ",
         {},
         "C:\\dir\\FOO.TAR|C:\\dir\\FOO.TAR.GZ|\\dir\\|C:|FOO.TAR|.GZ|1234|25-03-1994|22:04|C:\\dir\n"},
        {"C:\\dir\\README", {}, "C:\\dir\\README|C:\\dir\\README|\\dir\\|C:|README||0|25-03-1994|22:04|C:\\dir\n"},
        {"C:\\dir\\.profile", {}, "C:\\dir\\|C:\\dir\\.profile|\\dir\\|C:||.profile|2|25-03-1994|22:04|C:\\dir\n"},
        {"C:\\ROOT.TXT", {}, "C:\\ROOT|C:\\ROOT.TXT|\\|C:|ROOT|.TXT|1|25-03-1994|22:04|C:\n"},
        {"C:\\dir\\FOO.TAR.GZ",
         {"PATHSEP=/"},
         "C:/dir/FOO.TAR|C:/dir/FOO.TAR.GZ|/dir/|C:|FOO.TAR|.GZ|1234|25-03-1994|22:04|C:/dir\n"},
        {"C:\\dir\\FOO.TAR.GZ",
         {"DATEFMT=0", "TIMEFMT=0"},
         "C:\\dir\\FOO.TAR|C:\\dir\\FOO.TAR.GZ|\\dir\\|C:|FOO.TAR|.GZ|1234|03-25-1994|10:04pm|C:\\dir\n"},
        {"C:\\dir\\FOO.TAR.GZ",
         {"DATEFMT=2", "TZ=UTC-3"},
         "C:\\dir\\FOO.TAR|C:\\dir\\FOO.TAR.GZ|\\dir\\|C:|FOO.TAR|.GZ|1234|1994-03-26|01:04|C:\\dir\n"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.out, print(k.operand, all, k.env)) << k.operand;
}

TEST_F(QlFormats, WidthsEscapesAndEnvironmentMacros) {
    const std::string foo = "C:\\dir\\FOO.TAR.GZ";
    // Longer than any width below except 5010, to show that a long value comes out whole.
    std::string longValue(5000, 'x');
    // SIZE and size differ only in case: the first is found in the environment, the second is the
    // built-in macro. The variable named ":size" shows that a colon without a width before it
    // belongs to the name.
    std::vector<std::string> env = {"SIZE=big", "LONG=" + longValue, ":size=colon"};
    // A width is a minimum and never cuts: {2:size} still gives 1234, while {3000:size} gives 2996
    // blanks and the four digits. An unknown name is empty but keeps its width. A macro left open
    // runs to the end of the format. A backslash before a brace leaves both as typed, but two
    // backslashes make one and the macro after them is expanded.
    struct Case {
        std::string format;
        std::string out;
    } cases[] = {
        {"{10:size}", "      1234"},
        {"{-10:size}", "1234      "},
        {"{2:size}", "1234"},
        {"{0:size}", "1234"},
        {"{10x:size}", "      1234"},
        {"{--6:size}|", "1234  |"},
        {"{-:size}|", "1234|"},
        {"{+10:size}|", "|"},
        {"{:size}|", "colon|"},
        {"{SIZE}|{size}", "big|1234"},
        {"{PATH}|{path}", "/usr/bin:/bin|C:\\dir"},
        {"[{5:nosuch}]", "[     ]"},
        {"{3000:size}", std::string(2996, ' ') + "1234"},
        {"{LONG}", longValue},
        {"{-5010:LONG}|", longValue + std::string(10, ' ') + "|"},
        {"{4:LONG}", longValue},
        {"a{size", "a1234"},
        {"a{10:size", "a      1234"},
        {"x{", "x"},
        {"{7size} {date}", "       "},
        {"\\{size}", "\\{size}"},
        {"\\\\", "\\"},
        {"\\q", "\\q"},
        {"a\\tb\\n", "a\tb\n"},
        {"x\\", "x\\"},
        {"\\\\{size}", "\\1234"},
        {"{size}}", "1234}"},
        {"{{size}", ""},
    };
    for (const Case& k : cases) EXPECT_EQ(k.out, print(foo, k.format, env)) << k.format;
}

TEST_F(QlFormats, PrintFormatLists) {
    // No line feed: the matches run together.
    EXPECT_EQ("C:\\dir\\.profileC:\\dir\\FOO.TAR.GZC:\\dir\\README", print("C:\\dir\\*", "{fullname}"));
    // Two formats, both written for every match, in order.
    RunResult r = ql({"C:\\dir\\*", "/print:<{filename}>", "/print:[{ext}]\\n", "/quiet"});
    // README has no extension, so its second format gives empty brackets. The first format has no
    // line feed, which puts both outputs of an entry on one line.
    EXPECT_EQ("<>[.profile]\n<FOO.TAR>[.GZ]\n<README>[]\n", r.out);
    // An empty /print argument adds no format: the full names are printed.
    r = ql({"C:\\dir\\R*", "/print:", "", "/quiet"});
    EXPECT_EQ("C:\\dir\\README\n", r.out);
    // /print before and after /execute: both print and execute.
    for (auto order : {0, 1}) {
        // The two passes differ only in the order of /print and /execute, and both expect the same
        // output.
        std::vector<std::string> args = {"C:\\dir\\R*", "/quiet"};
        if (order == 0) {
            args.push_back("/print");
            args.push_back("/execute:echo run {filename}");
        } else {
            args.push_back("/execute:echo run {filename}");
            args.push_back("/print");
        }
        r = ql(args);
        // The printed name comes before the command's output in both orders. Both go to the same
        // standard output, so ql has to hand over its own buffered text before it starts the
        // command.
        EXPECT_EQ("C:\\dir\\README\nrun README\n", r.out);
    }
    // /execute alone prints no names.
    r = ql({"C:\\dir\\R*", "/quiet", "/e:echo run {filename}"});
    EXPECT_EQ("run README\n", r.out);
}

TEST_F(QlFormats, EraseSequenceOncePerPrintedEntry) {
    RunResult r = ql({"C:\\dir\\F*", "/print:a", "/print:b\\n"});
    EXPECT_EQ("ab\n", r.out);
    // Two formats are printed for the one match but only one erase precedes them; the second erase
    // ends the run. An erase per format would make three.
    EXPECT_EQ(progress("C:\\dir") + erase + erase, r.err);
}

// With OS2UTILS_HOSTPATHS=1 every path comes out in the host's form, the drive
// mapped: the results, the name macros of /print (as /execute gives them), the
// progress lines and the messages. Any other value, or none, changes nothing.
TEST_F(QlFormats, HostPathsWhereverAPathIsWritten) {
    const std::string all = "{basename}|{fullname}|{dir}|{drive}|{filename}|{ext}|{path}\\n";
    const std::vector<std::string> host = {"OS2UTILS_HOSTPATHS=1"};
    EXPECT_EQ(c + "/dir/FOO.TAR|" + c + "/dir/FOO.TAR.GZ|/dir/|" + c + "|FOO.TAR|.GZ|" + c + "/dir\n",
              print("C:\\dir\\FOO.TAR.GZ", all, host));
    EXPECT_EQ(c + "/ROOT|" + c + "/ROOT.TXT|/|" + c + "|ROOT|.TXT|" + c + "\n", print("C:\\ROOT.TXT", all, host));
    EXPECT_EQ(c + "/dir/|" + c + "/dir/.profile|/dir/|" + c + "||.profile|" + c + "/dir\n",
              print("C:\\dir\\.profile", all, {"OS2UTILS_HOSTPATHS=1", "PATHSEP=/"}));
    // The default listing and its progress lines, a relative operand too.
    RunResult r = ql({"*.GZ"}, host);
    EXPECT_EQ(c + "/dir/FOO.TAR.GZ\n", r.out);
    EXPECT_EQ(progress(c + "/") + progress(c + "/dir") + erase + erase, r.err);
    r = ql({"*.GZ"}, host, c + "/dir");
    EXPECT_EQ(c + "/dir/FOO.TAR.GZ\n", r.out);
    // A second drive maps to its own directory; the host root is "/" alone.
    const std::string d = tmp / "d";
    writeFile(d + "/x/y.txt", "y");
    r = ql({"D:\\x\\*", "/quiet", "/print:{fullname}|{drive}|{dir}|{path}\\n"},
           {"OS2UTILS_HOSTPATHS=1", "DRIVES=C=" + c + ";D=" + d});
    EXPECT_EQ(d + "/x/y.txt|" + d + "|/x/|" + d + "/x\n", r.out);
    r = ql({"C:" + c + "\\dir\\R*", "/quiet", "/print:{fullname}|{drive}|{dir}\\n"},
           {"OS2UTILS_HOSTPATHS=1", "DRIVES=C=/"});
    EXPECT_EQ(c + "/dir/README||" + c + "/dir/\n", r.out);
    // Only "1" turns it on.
    for (const char* value : {"OS2UTILS_HOSTPATHS=0", "OS2UTILS_HOSTPATHS=", "OS2UTILS_HOSTPATHS=yes",
                              "OS2UTILS_HOSTPATHS=1 ", "OS2UTILS_HOSTPATHS=11"}) {
        r = ql({"*.GZ", "/quiet"}, {value});
        EXPECT_EQ("C:\\dir\\FOO.TAR.GZ\n", r.out) << value;
    }
}

// "\0" in a /print format is a zero byte, a record end for xargs -0; elsewhere
// a backslash and a digit stay as they are.
TEST_F(QlFormats, ZeroByteEscape) {
    EXPECT_EQ(std::string("C:\\dir\\.profile\0C:\\dir\\FOO.TAR.GZ\0C:\\dir\\README\0", 48),
              print("C:\\dir\\*", "{fullname}\\0"));
    // "\\0" is a backslash and a 0; "\1" stays both characters.
    EXPECT_EQ(std::string("a\0b\\1\\0", 7), print("C:\\ROOT.TXT", "a\\0b\\1\\\\0"));
    EXPECT_EQ(std::string("1\0", 2), print("C:\\ROOT.TXT", "{size}\\0"));
    // An /execute format keeps both characters: the command's printf reads them.
    RunResult r = ql({"C:\\ROOT.TXT", "/quiet", "/execute:printf '%s\\0' {filename}"});
    EXPECT_EQ(std::string("ROOT\0", 5), r.out);
}

// ---------------------------------------------------------------------------
// Size and date tests

TEST_F(Ql, SizeExpressions) {
    writeFile(c + "/sz/s0", "");
    writeFile(c + "/sz/s999", std::string(999, 'a'));
    writeFile(c + "/sz/s1000", std::string(1000, 'a'));
    writeFile(c + "/sz/s1001", std::string(1001, 'a'));
    struct Case {
        std::string expr;
        std::string out;
        std::string err = "";  // sizes have no units: what follows the number is said once
    } cases[] = {
        {"+1000", "s1001 "},
        {"+=1000", "s1000 s1001 "},
        {"-1000", "s0 s999 "},
        {"-=1000", "s0 s1000 s999 "},
        {"=1000", "s1000 "},
        {"!=1000", "s0 s1001 s999 "},
        {"+ 1000", "s1001 "},
        {"+\t1000", "s1001 "},
        {"+1000 ", "s1001 "},
        {"+1k", "s1000 s1001 s999 ", "size +1k: a size has no units: taken as +1 (bytes)\n"},
        {"+1M", "s1000 s1001 s999 ", "size +1M: a size has no units: taken as +1 (bytes)\n"},
        {"-=2.5", "s0 ", "size -=2.5: a size has no units: taken as -=2 (bytes)\n"},
        {"+k", "s1000 s1001 s999 ", "size +k: a size has no units: taken as +0 (bytes)\n"},
        {"--5", ""},
        {"--5b", "", "size --5b: a size has no units: taken as --5 (bytes)\n"},
        {"=0", "s0 "},
        {"-=0", "s0 "},
        {"=", "s0 "},
        {"+99999999999", ""},
        {"-99999999999999999999", "s0 s1000 s1001 s999 "},
        {"--99999999999999999999", ""},
        {"!=-1", "s0 s1000 s1001 s999 "},
    };
    for (const Case& k : cases) {
        RunResult r = ql({"C:\\sz\\*", "/filesonly", "/size:" + k.expr, "/print:{filename} ", "/quiet"});
        EXPECT_EQ(0, r.status) << k.expr;
        EXPECT_EQ(k.out, r.out) << k.expr;
        EXPECT_EQ(k.err, r.err) << k.expr;
    }
    // The later /size replaces the earlier one.
    RunResult r = ql({"C:\\sz\\*", "/size:+0", "/size:=999", "/print:{filename} ", "/quiet"});
    EXPECT_EQ("s999 ", r.out);
}

TEST_F(Ql, DateExpressions) {
    writeFile(c + "/dt/d1", "1");
    writeFile(c + "/dt/d2", "2");
    writeFile(c + "/dt/d3", "3");
    // d1 and d2 lie two seconds apart on either side of midnight, so the expected results hold
    // only if whole calendar days are compared and the time of day is ignored.
    setTime(c + "/dt/d1", 1994, 1, 1, 23, 59, 58);
    setTime(c + "/dt/d2", 1994, 1, 2, 0, 0, 0);
    setTime(c + "/dt/d3", 1994, 1, 3, 12, 0, 0);
    // The numeric forms follow the order set by DATEFMT: 2.1.1994, 1.2.1994 and 1994.1.2 all mean
    // 2 January. Under TZ=UTC+1, POSIX notation for one hour west, d2 moves to 23:00 on 1 January
    // and drops out of +=2.1.1994, while d3 only moves to 11:00 and stays.
    struct Case {
        std::string expr;
        std::vector<std::string> env;
        std::string out;
    } cases[] = {
        {"=2.1.1994", {}, "d2 "},
        {"+=2.1.1994", {}, "d2 d3 "},
        {"+2.1.1994", {}, "d3 "},
        {"-2.1.1994", {}, "d1 "},
        {"-=2.1.1994", {}, "d1 d2 "},
        {"!=2.1.1994", {}, "d1 d3 "},
        {"= 2.1.1994", {}, "d2 "},
        {"=2-1-1994", {}, "d2 "},
        {"=jan 2 1994", {}, "d2 "},
        {"=1.2.1994", {"DATEFMT=0"}, "d2 "},
        {"=1994.1.2", {"DATEFMT=2"}, "d2 "},
        // The ordinal forms, whatever the letter case and in every date order.
        {"=2nd Jan 1994", {"DATEFMT=0"}, "d2 "},
        {"=2nd Jan 1994", {"DATEFMT=1"}, "d2 "},
        {"=2nd Jan 1994", {"DATEFMT=2"}, "d2 "},
        {"+=Jan 2ND 1994", {"DATEFMT=0"}, "d2 d3 "},
        {"+=Jan 2ND 1994", {"DATEFMT=1"}, "d2 d3 "},
        {"+=Jan 2ND 1994", {"DATEFMT=2"}, "d2 d3 "},
        // One hour west of UTC, d2 was written on 1 January.
        {"+=2.1.1994", {"TZ=UTC+1"}, "d3 "},
    };
    for (const Case& k : cases) {
        // The expression is one word of the argument list, blanks included, so "2nd Jan 1994"
        // needs no quoting.
        RunResult r = ql({"C:\\dt\\*", "/filesonly", "/date:" + k.expr, "/print:{filename} ", "/quiet"}, k.env);
        EXPECT_EQ(0, r.status) << k.expr;
        EXPECT_EQ(k.out, r.out) << k.expr;
        EXPECT_EQ("", r.err) << k.expr;
    }
    // A file written after 2058 has the null date: no date text, and earlier than
    // every date (the range of Date ends with 2058).
    writeFile(c + "/dt/d9", "9");
    setTime(c + "/dt/d9", 2100, 6, 1, 12, 0, 0);
    RunResult r = ql({"C:\\dt\\*", "/filesonly", "/date:-2.1.1994", "/print:{filename}[{date}] ", "/quiet"});
    EXPECT_EQ("d1[01-01-1994] d9[] ", r.out);
    r = ql({"C:\\dt\\*", "/filesonly", "/print:{date}|{time} ", "/quiet"}, {"TIMEFMT=0"});
    // The last entry is d9: its date is empty but its time is still printed. On the 12-hour clock
    // midnight is 12:00am and noon 12:00pm.
    EXPECT_EQ("01-01-1994|11:59pm 02-01-1994|12:00am 03-01-1994|12:00pm |12:00pm ", r.out);
}

// ---------------------------------------------------------------------------
// Text search

class QlGrep : public Ql {
protected:
    // Each file stands for one trait the search must handle: upper case, a carriage return before
    // the line feed, a last line without line feed, no content, and zero bytes early or late in
    // the file.
    void SetUp() override {
        Ql::SetUp();
        g = c + "/g";
        writeFile(g + "/t1.txt", "hello\nabc here\n");
        writeFile(g + "/t2.txt", "ABC upper\n");
        writeFile(g + "/t3.txt", "nothing\r\n");
        writeFile(g + "/t4.txt", "x\nlast abc");
        writeFile(g + "/empty.txt", "");
        // The explicit length is needed because the text holds a zero byte; without it the string
        // would end after "ab". A zero this early makes ql treat the file as binary.
        writeFile(g + "/bin.dat", std::string("ab\0cabc\n", 8));
        std::string filler;
        while (filler.size() < 600) filler += "filler line\n";
        // The filler puts the zero byte past the first 512 bytes, so the file still counts as
        // text. The abc after the zero on the same line is not found; in late2.txt the abc stands
        // on the next line and is.
        writeFile(g + "/late1.txt", filler + std::string("z\0abc\n", 6));
        writeFile(g + "/late2.txt", filler + std::string("z\0\nabc\n", 7));
        // A directory whose name holds the pattern: it must not be listed by a search for text,
        // yet it is entered and so adds a progress line in the runs without /quiet.
        makeDirs(g + "/abc.dir");
    }
    std::string g;
    // Searches g with the given options and returns the matching names, each followed by a blank.
    // With /quiet standard error must be empty, even though bin.dat is skipped as binary.
    std::string found(const std::vector<std::string>& options, const std::vector<std::string>& env = {}) {
        std::vector<std::string> args = {"C:\\g\\*"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("/print:{filename}{ext} ");
        args.push_back("/quiet");
        RunResult r = ql(args, env);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        return r.out;
    }
};

TEST_F(QlGrep, PatternsNegationAndCase) {
    struct Case {
        std::string option;
        std::string out;
    } cases[] = {
        {"/grep:abc", "late2.txt t1.txt t4.txt "},
        {"/igrep:abc", "late2.txt t1.txt t2.txt t4.txt "},
        {"/igrep:aBc", "late2.txt t1.txt t2.txt t4.txt "},
        {"/grep:ABC", "t2.txt "},
        {"/grep:!abc", "empty.txt late1.txt t2.txt t3.txt "},
        {"/igrep:!abc", "empty.txt late1.txt t3.txt "},
        {"/grep:abc$", "t4.txt "},
        {"/grep:^abc", "late2.txt t1.txt "},
        {"/grep:~abc", "late2.txt t1.txt "},
        {"/grep:g\r$", ""},
        {"/grep:g\r", "t3.txt "},
        {"/grep:e\\{2\\}", ""},
        {"/grep:l\\{2\\}", "late1.txt late2.txt t1.txt "},
        {"/grep:a.c", "late2.txt t1.txt t4.txt "},
        {"/grep:[a]bc", "late2.txt t1.txt t4.txt "},
        {"/grep:\\(ab\\)c", "late2.txt t1.txt t4.txt "},
        // An expression that does not compile is refused: FailuresEndBeforeAnySearch.
        // An empty file has no line: even an expression that matches the empty text
        // finds nothing in it.
        {"/grep:x*", "late1.txt late2.txt t1.txt t2.txt t3.txt t4.txt "},
        {"/grep:!x*", "empty.txt "},
    };
    for (const Case& k : cases) EXPECT_EQ(k.out, found({k.option})) << k.option;
    // The later search replaces the earlier one, negation included.
    EXPECT_EQ("late2.txt t1.txt t4.txt ", found({"/grep:!abc", "/grep:abc"}));
    EXPECT_EQ("t2.txt ", found({"/grep:abc", "/grep:ABC"}));
}

TEST_F(QlGrep, DirectoriesNeverMatchATextSearch) {
    // abc.dir has no line with zzz, so a plain "no match found" would select it under negation.
    EXPECT_EQ("", found({"/grep:!zzz", "/dirsonly"}));
    EXPECT_EQ("", found({"/grep:abc", "/dirsonly"}));
}

TEST_F(QlGrep, LiteralExclamationMark) {
    writeFile(g + "/bang.txt", "wow !bang\n");
    EXPECT_EQ("bang.txt ", found({"/grep:\\!bang"}));
    // The last /grep is in force, and its backslash makes the exclamation mark part of the
    // pattern. Had one of the two before it stayed in force, the files without the text would be
    // listed instead.
    EXPECT_EQ("bang.txt ", found({"/grep:!!bang", "/grep:!bang", "/grep:\\!b"}));
}

TEST_F(QlGrep, MessagesForBinaryFiles) {
    RunResult r = ql({"C:\\g\\*", "/grep:abc", "/print:{filename}{ext}\\n"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("late2.txt\nt1.txt\nt4.txt\n", r.out);
    // abc.dir sorts before bin.dat, so its progress line comes first. The message follows without
    // an erase of its own; of the four erases, three belong to the matches and one to the end.
    EXPECT_EQ(progress("C:\\g") + progress("C:\\g\\abc.dir") + "C:\\g\\bin.dat: binary file ignored\n" + erase +
                  erase + erase + erase,
              r.err);
    // Negated: the binary file is still reported and still no match.
    r = ql({"C:\\g\\b*", "/grep:!abc"});
    EXPECT_EQ("", r.out);
    // bin.dat is the one name that fits b*, and it is not selected, so just the closing erase
    // remains.
    EXPECT_EQ(progress("C:\\g") + progress("C:\\g\\abc.dir") + "C:\\g\\bin.dat: binary file ignored\n" + erase,
              r.err);
}

// A line on which the expression needs more work than the matcher allows is taken
// as not matching, and ql says so once per run on standard error (not with /quiet).
// The messages name the file in the form the results take.
TEST_F(QlGrep, MessagesNameHostPaths) {
    for (const char* threads : {"OS2UTILS_THREADS=1", "OS2UTILS_THREADS=4"}) {
        RunResult r = ql({"C:\\g\\bin.dat", "/grep:abc"}, {"OS2UTILS_HOSTPATHS=1", threads});
        EXPECT_EQ("", r.out);
        EXPECT_EQ(progress(g) + progress(g + "/abc.dir") + g + "/bin.dat: binary file ignored\n" + erase, r.err)
            << threads;
    }
}

// A line on which the expression needs more work than the matcher allows is taken
// as not matching, and ql says so once per run on standard error (not with /quiet).
TEST_F(QlGrep, ExpressionTooComplexForALineIsSaidOnce) {
    std::string line;
    // A fixed seed gives the same text on every run and every machine, since unsigned arithmetic
    // wraps in a defined way. The letters are a, b and c in no simple pattern, and with the x
    // added the 511 bytes fit one piece of a line.
    unsigned seed = 7;
    for (int i = 0; i < 510; ++i) {
        seed = seed * 1103515245u + 12345u;
        line += char('a' + (seed >> 16) % 3);
    }
    writeFile(g + "/hard1.txt", "easy\n" + line + "x\n");
    writeFile(g + "/hard2.txt", line + "x\n");
    writeFile(g + "/match.txt", "abax\n" + line + "x\n");
    // The two groups can split the text in a great many ways and each split has to be compared
    // again through \1 and \2, so the work grows steeply with the length of the line.
    const std::string costly = "/grep:\\(.*\\)\\(.*\\)\\1\\2x";
    RunResult r = ql({"C:\\g\\*.txt", costly, "/print:{filename}{ext}\\n"});
    EXPECT_EQ(0, r.status);
    // match.txt is selected by its short first line, whatever the second one costs. t4.txt from
    // the fixture is selected by its line "x", where both groups are empty.
    EXPECT_EQ("match.txt\nt4.txt\n", r.out);
    const std::string said =
        "C:\\g\\hard1.txt: expression too complex for a line, taken as no match (not reported again)\n";
    // hard2.txt has the same costly line but adds no second message. The three erases belong to
    // match.txt, t4.txt and the end of the run.
    EXPECT_EQ(progress("C:\\g") + progress("C:\\g\\abc.dir") + said + erase + erase + erase, r.err);
    r = ql({"C:\\g\\hard*.txt", costly, "/print:{filename}{ext}\\n", "/quiet"});
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    // Negated, such a file is selected, as for any file without a matching line.
    EXPECT_NE(std::string::npos, found({"/grep:!\\(.*\\)\\(.*\\)\\1\\2x"}).find(" hard1.txt hard2.txt "));
}

TEST_F(QlGrep, FilesOfOnlyZeroBytesAndHugeLines) {
    writeFile(g + "/nul.bin", std::string(100000, '\0'));
    // A zero byte just inside and just outside the first 512 bytes.
    writeFile(g + "/edge511.txt", std::string(511, 'a') + std::string(1, '\0') + "abc\n");
    // Here the zero is byte 513, one past the part that is checked; in edge511.txt it is byte 512,
    // the last one checked. The abc needs its own line because text behind a zero byte on the same
    // line is not seen.
    writeFile(g + "/edge512.txt", std::string(512, 'a') + std::string(1, '\0') + "\nabc\n");
    // 3145728 bytes are 6156 pieces of 511 and 12 bytes more, so the abc added behind them lies
    // whole inside the last piece and can be found.
    std::string huge(3 * 1024 * 1024, 'm');
    writeFile(g + "/huge.txt", huge + "abc");
    RunResult r = ql({"C:\\g\\*", "/grep:abc", "/print:{filename}{ext} "});
    EXPECT_EQ("edge512.txt huge.txt late2.txt t1.txt t4.txt ", r.out);
    EXPECT_NE(std::string::npos, r.err.find("C:\\g\\nul.bin: binary file ignored\n"));
    EXPECT_NE(std::string::npos, r.err.find("C:\\g\\edge511.txt: binary file ignored\n"));
    EXPECT_EQ(std::string::npos, r.err.find("edge512"));
}

// Pieces of at most 511 bytes, as fgets with a 512-byte buffer reads them: a match
// across a piece boundary is not found. Every kind of expression (with a required
// literal, with one only after a set, without any, case-folded) answers the same.
TEST_F(Ql, ExpressionCornersOfTheManualPage) {
    // The stars, counts and sets whose reading ql.1 spells out, each on a line
    // it must find and on one it must not.
    struct Case {
        const char* expression;
        const char* found;
        const char* missed;
    } cases[] = {
        {"**", "x**y", "a*b"},                               // at the start, both stars are text
        {"\\{*", "a{*b", "a{b"},                             // a leading \{ is a "{", the star after it text
        {"\\{2\\}", "a{2}b", "a2b"},                         // and so is the \} after it
        {"xa\\{2\\}*", "xaa", "xa"},                         // a star after a count is ignored
        {"xa**", "x", "y"},                                  // a second star adds nothing
        {"[z-a]", "z", "m"},                                 // a reversed range is its two ends
        {"[z-a]", "a", "-"},         {"[a-c-e]", "d", "f"},  // a range goes on
        {"[a-c-e]", "e", "-"},
    };
    for (const Case& k : cases) {
        std::string e = c + "/e";
        std::filesystem::remove_all(e);
        writeFile(e + "/found.txt", std::string(k.found) + "\n");
        writeFile(e + "/missed.txt", std::string(k.missed) + "\n");
        RunResult r = ql({"C:\\e\\*", std::string("/grep:") + k.expression, "/print:{filename} ", "/quiet"});
        EXPECT_EQ(0, r.status) << k.expression;
        EXPECT_EQ("", r.err) << k.expression;
        EXPECT_EQ("found ", r.out) << k.expression << " on " << k.found << " and " << k.missed;
    }
}

// Pieces of at most 511 bytes, as fgets with a 512-byte buffer reads them: a match
// across a piece boundary is not found. Every kind of expression (with a required
// literal, with one only after a set, without any, case-folded) answers the same.
TEST_F(Ql, TextSearchSeesLinesInPiecesOf511Bytes) {
    std::string k = c + "/k";
    // Lengths chosen around 511: 508 letters and XYZ fill a piece exactly, while after 509 letters
    // the piece ends with XY and Z starts the next one.
    std::string a508(508, 'a'), a509(509, 'a'), a511(511, 'a');
    writeFile(k + "/k1.txt", a508 + "XYZ\n");                                // in the first piece
    writeFile(k + "/k2.txt", a509 + "XYZ\n");                                // across 511
    writeFile(k + "/k3.txt", a511 + "XYZ\n");                                // the second piece
    writeFile(k + "/k4.txt", std::string(1020, 'a') + "XYZ");                // across 1022
    writeFile(k + "/k5.txt", "short\n" + a508 + "XYZ\n");                    // pieces restart per line
    writeFile(k + "/k6.txt", "short\n" + a509 + "XYZ");                      // across, second line
    writeFile(k + "/k7.txt", std::string(511 * 6000 + 509, 'a') + "XYZ\n");  // deep, across
    writeFile(k + "/k8.txt", std::string(511 * 6000 + 7, 'a') + "XYZ\n");    // deep, inside
    writeFile(k + "/k9.txt", a511 + "\n" + "XYZ\n");                         // "\n" is a piece of its own
    // Equivalent ways to ask for the same text. Any shortcut ql takes for one kind of expression
    // has to respect the piece boundaries just as the others do.
    for (std::string option : {"/grep:XYZ", "/grep:[X]YZ", "/grep:[X][Y][Z]", "/igrep:xyz", "/igrep:x[y]z",
                               "/grep:X\\{1\\}YZ", "/grep:a*XYZ"}) {
        RunResult r = ql({"C:\\k\\*", option, "/print:{filename} ", "/quiet"});
        EXPECT_EQ("k1 k3 k5 k8 k9 ", r.out) << option;
        // Points behind the colon, where the exclamation mark goes: for /grep:XYZ it is 6, which
        // gives /grep:!XYZ. The negated run must list exactly the files the plain run left out.
        size_t colon = option.find(':') + 1;
        std::string negated(option, 0, colon);
        negated += '!';
        negated.append(option, colon, std::string::npos);
        r = ql({"C:\\k\\*", negated, "/print:{filename} ", "/quiet"});
        EXPECT_EQ("k2 k4 k6 k7 ", r.out) << option;
    }
    // A piece of 511 bytes ends without its line feed: "$" after it can match.
    writeFile(k + "/e1.txt", std::string(510, 'b') + "Q\n");
    // 509 letters, Q and the line feed make 511 bytes, so the line feed is in the same piece as Q
    // and stands between it and the end. In e1.txt the piece is full right after Q.
    writeFile(k + "/e2.txt", std::string(509, 'b') + "Q\n");
    RunResult r = ql({"C:\\k\\e*", "/grep:Q$", "/print:{filename} ", "/quiet"});
    EXPECT_EQ("e1 ", r.out);
}

TEST_F(Ql, TextSearchNeverOpensPipesOrFollowsLinks) {
    std::string p = c + "/p";
    writeFile(p + "/real.txt", "abc\n");
    // Opening a pipe for reading waits until someone writes to it, so a search that opened this
    // one would hang until the time limit.
    ASSERT_EQ(0, mkfifo((p + "/fifo.txt").c_str(), 0644));
    ASSERT_EQ(0, symlink("real.txt", (p + "/link.txt").c_str()));
    // Reading /dev/zero never reaches an end. link.txt, in contrast, leads to a file with a match,
    // so following it would add a name to the output.
    ASSERT_EQ(0, symlink("/dev/zero", (p + "/zero.txt").c_str()));
    for (std::string option : {"/grep:abc", "/grep:!zzz"}) {
        RunResult r = ql({"C:\\p\\*", option, "/print:{filename}{ext} "});
        EXPECT_EQ(0, r.status) << option;
        EXPECT_EQ("real.txt ", r.out) << option;
        // Entries that are not regular files are passed over without a message: the two erases are
        // those of real.txt and of the end.
        EXPECT_EQ(progress("C:\\p") + erase + erase, r.err) << option;
    }
    // Without a text search they are listed like any entry.
    RunResult r = ql({"C:\\p\\*", "/print:{filename}{ext} ", "/quiet"});
    EXPECT_EQ("fifo.txt link.txt real.txt zero.txt ", r.out);
}

TEST_F(Ql, UnreadableFilesAndTheOrderOfTests) {
    std::string u = c + "/u";
    writeFile(u + "/open.txt", "abc\n");
    writeFile(u + "/secret.txt", "abc secret\n");
    ASSERT_EQ(0, chmod((u + "/secret.txt").c_str(), 0));
    std::vector<std::string> prefix;
    // Root may read a file whatever its mode, so as root the test would prove nothing. ql is then
    // started through a prefix that changes to the user nobody, and without such a prefix the test
    // is skipped.
    if (geteuid() == 0) {
        prefix = nobodyPrefix();
        if (prefix.empty()) GTEST_SKIP() << "running as root without setpriv: cannot make a file unreadable";
        // Let nobody reach the tree and run ql as nobody.
        for (std::string d = c; d.size() > 1; d = std::filesystem::path(d).parent_path().string()) {
            struct stat st;
            // Others need both read and search permission on each directory from drive C upward.
            // Directories that have them are left alone, and the walk stops at /tmp, or at the
            // root if /tmp is not on the way.
            if (stat(d.c_str(), &st) == 0 && (st.st_mode & 0005) != 0005)
                chmod(d.c_str(), (st.st_mode & 07777) | 0755);
            if (d == "/tmp") break;
        }
        // The walk starts at c and goes up, so u and the readable file below it get their modes
        // here.
        chmod((u + "/open.txt").c_str(), 0644);
        chmod(u.c_str(), 0755);
    }
    // Like the fixture's ql(), but with the prefix in front of the program. The prefix is empty
    // when the test does not run as root.
    auto qlAs = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = prefix;
        argv.push_back(binary("ql"));
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        o.env = environment({});
        o.cwd = c;
        return run(argv, o);
    };
    RunResult r = qlAs({"C:\\u\\*", "/grep:abc"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("C:\\u\\open.txt\n", r.out);
    // The system's error text is reported with the OS/2 form of the path. The first erase belongs
    // to open.txt, which sorts first, the last one to the end of the run.
    EXPECT_EQ(progress("C:\\u") + erase + "open(\"C:\\u\\secret.txt\"): Permission denied\n" + erase, r.err);
    // Under negation an unreadable file is no match either.
    r = qlAs({"C:\\u\\*", "/grep:!zzz"});
    EXPECT_EQ("C:\\u\\open.txt\n", r.out);
    // /quiet: skipped silently.
    r = qlAs({"C:\\u\\*", "/grep:abc", "/quiet"});
    EXPECT_EQ("C:\\u\\open.txt\n", r.out);
    EXPECT_EQ("", r.err);
    // A file that fails the size test is never opened (no message).
    r = qlAs({"C:\\u\\*", "/size:-5", "/grep:!abc"});
    EXPECT_EQ("", r.out);
    // open.txt has 4 bytes and passes the size test, but it holds abc and so fails the negated
    // search. secret.txt has 11 bytes and is dropped before it would be opened, hence no error
    // text.
    EXPECT_EQ(progress("C:\\u") + erase, r.err);
}

// A user's regular expression that a plain backtracker would take years over
// comes back, with the right answers, in bounded time.
TEST(PathologicalPattern, TextSearchComesBack) {
    TempDir tmp;
    // An odd run of letters is no two equal halves: no line of odd.txt matches
    // the first pattern; even.txt has one line that does. 509 letters and the x
    // make one piece of a line for the search. The lines of b.txt hold a "b",
    // but not at their end.
    std::string odd, bs;
    for (int i = 0; i < 5; ++i) {
        odd += std::string(509, 'a') + "x\n";
        bs += "b" + std::string(509, 'a') + "\n";
    }
    ASSERT_TRUE(writeFile(tmp / "C/odd.txt", odd));
    ASSERT_TRUE(writeFile(tmp / "C/even.txt", odd + std::string(200, 'a') + "x\n"));
    ASSERT_TRUE(writeFile(tmp / "C/b.txt", bs));
    ASSERT_TRUE(writeFile(tmp / "C/long.txt", std::string(100000, 'a') + "\n"));
    struct Case {
        std::string pattern;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"^\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3x", "C:\\even.txt\n"},
        {"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b$", ""},
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\1*\\2*\\3*b$", ""},
        {"\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4b$", ""},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.env = toolEnv(tmp / "C");
        options.cwd = tmp / "C";
        options.timeoutSeconds = 120;
        RunResult r = run({binary("ql"), "C:\\*.txt", "/grep:" + c.pattern, "/quiet"}, options);
        EXPECT_EQ(r.status, 0) << c.pattern << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.pattern;
    }
}

// ---------------------------------------------------------------------------
// /execute

TEST_F(Ql, ExecuteHandsHostileNamesOverAsOneLiteralWord) {
    std::string x = c + "/x";
    // Each name would change the command if it were pasted in as text: blanks split words, quotes
    // and backquotes open new contexts, a semicolon or && starts another command. {size}.txt shows
    // that a macro inside a value is not expanded again.
    const std::vector<std::string> names = {"a b.txt",
                                            "it's.txt",
                                            "q\"uote.txt",
                                            "semi;touch PWNED1.txt",
                                            "$(touch PWNED2).txt",
                                            "`touch PWNED3`.txt",
                                            "new\nline.txt",
                                            "-n.txt",
                                            "{size}.txt",
                                            "amp&&touch PWNED4.txt",
                                            "back\\'q.txt"};
    std::vector<std::string> present;
    for (const std::string& n : names) {
        // A name holding a backslash is never listed (it cannot be written in an OS/2 path).
        writeFile(x + "/" + n, "1");
        if (n.find('\\') == std::string::npos) present.push_back(n);
    }
    // Repeats ql's listing order: by lower-case name first, then by the exact bytes when those are
    // equal. The cast matters because tolower is undefined for negative char values.
    std::sort(present.begin(), present.end(), [](const std::string& a, const std::string& b) {
        std::string fa = a, fb = b;
        for (char& ch : fa) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        for (char& ch : fb) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return fa != fb ? fa < fb : a < b;
    });
    // The formats put the name into different shell contexts: bare, in either kind of quotes,
    // inside a longer word, in nested command substitutions, in a here-document and after a
    // comment sign. The name must come out unchanged in all of them, with before and after around
    // it.
    struct Case {
        std::string format;
        std::string before, after;  // around each name in the output
    } cases[] = {
        {"printf '<%s>\\n' {fullname}", "<", ">"},
        {"printf '<%s>\\n' \"{fullname}\"", "<", ">"},
        {"printf '<%s>\\n' '{fullname}'", "<", ">"},
        {"printf '<%s>\\n' x{fullname}y", "<x", "y>"},
        {"printf '<%s>\\n' \"x{fullname}\"'y'", "<x", "y>"},
        {"printf '<%s>\\n' \"$(printf '%s' {fullname})\"", "<", ">"},
        {"printf '<%s>\\n' \"$(printf '%s' \"{fullname}\")\"", "<", ">"},
        {"printf '<%s>\\n' \"`printf '%s' {fullname}`\"", "<", ">"},
        {"printf '<%s>\\n' \\\\{fullname}", "<\\", ">"},
        {"printf '<%s>\\n' \"\\\\{fullname}\"", "<\\", ">"},
        {"printf '<%s>\\n' {fullname} # {fullname}", "<", ">"},
        {"cat <<E\\n<{fullname}>\\nE", "<", ">"},
        {"printf '<%s>\\n' \"$(case a in a) printf '%s' {fullname};; esac)\"", "<", ">"},
        {"printf '<%s>\\n' \"`printf '%s' \\\"{fullname}\\\"`\"", "<", ">"},
        {"printf '<%s>\\n' \"`printf '%s' {fullname} # {fullname}\\n`\"", "<", ">"},
    };
    for (const Case& k : cases) {
        RunResult r = ql({"C:\\x\\*.txt", "/quiet", "/execute:" + k.format});
        std::string expected;
        // The command gets the host path, so the expected text is built from x and not from C:\x.
        for (const std::string& n : present) expected += k.before + x + "/" + n + k.after + "\n";
        EXPECT_EQ(expected, r.out) << k.format;
        // A name read as shell text could also end in a syntax error; an empty standard error
        // rules that out.
        EXPECT_EQ("", r.err) << k.format;
        EXPECT_EQ(0, r.status);
        // The commands run in c, where a stray touch would leave its file; x is checked as well.
        for (auto p : {"PWNED1.txt", "PWNED2", "PWNED3", "PWNED4.txt"}) {
            EXPECT_FALSE(std::filesystem::exists(c + "/" + p)) << k.format << " ran " << p;
            EXPECT_FALSE(std::filesystem::exists(x + "/" + p)) << k.format << " ran " << p;
        }
    }
}

// Forms in which a guess of the shell's quoting once put a name outside quotes:
// each is placed exactly (dash and bash print the name whole) or refused
// before the search with a message naming the macro and the construct.
TEST_F(Ql, ExecuteFormsOnceMisquotedArePlacedOrRefused) {
    std::string p = c + "/p";
    writeFile(p + "/src/a * b.c", "1");
    writeFile(p + "/Makefile", "");
    writeFile(p + "/README", "");
    std::string full = p + "/src/a * b.c";
    struct Case {
        std::string format;
        std::string out;      // the output, or "" for a refused format
        std::string message;  // in the refusal
    } cases[] = {
        {"printf '<%s>\\n' \"$(echo case) {filename}\"", "<case a * b>\n", ""},
        {"printf '<%s>\\n' $(echo x)#y \"{fullname}\"", "<x#y>\n<" + full + ">\n", ""},
        {"printf '<%s>\\n' \"$((1))\"#y \"{fullname}\"", "<1#y>\n<" + full + ">\n", ""},
        {"printf '<%s>\\n' `echo #`\"{fullname}\"", "<" + full + ">\n", ""},
        {"printf '<%s>\\n' \"`printf %s \\\\{fullname}`\"", "<\\" + full + ">\n", ""},
        {"printf '<%s>\\n' \"$(case a in a) echo x;; esac) {filename}\"", "<x a * b>\n", ""},
        {"printf '<%s>\\n' $'\\'' \"{fullname}\"", "", "{fullname} after $'...'"},
        {"((x=1<<2))\\nprintf '<%s>\\n' {fullname}", "", "{fullname} after ((...))"},
        {"cat <<'E'\\n{path}\\nE", "", "{path} in a here-document whose delimiter is quoted"},
        {"echo $(( {size} + {ext} ))", "", "{ext} inside $((...))"},
    };
    for (const char* shell : {"/bin/sh", "/bin/bash"}) {
        if (access(shell, X_OK) != 0) {
            std::printf("skipping %s: not installed\n", shell);
            continue;
        }
        for (const Case& k : cases) {
            RunResult r = ql({"C:\\p\\src\\*.c", "/quiet", "/execute:" + k.format},
                             {std::string("COMSPEC=") + shell}, p);
            if (k.message.empty()) {
                EXPECT_EQ(k.out, r.out) << shell << " " << k.format;
                EXPECT_EQ("", r.err) << k.format;
                EXPECT_EQ(0, r.status) << k.format;
                continue;
            }
            EXPECT_EQ("", r.out) << k.format;
            EXPECT_EQ(1, r.status) << k.format;
            EXPECT_NE(std::string::npos, r.err.find("cannot place " + k.message)) << k.format << "\n" << r.err;
        }
    }
    // Refused before anything is searched, also without /quiet.
    RunResult r = ql({"C:\\p\\src\\*.c", "/execute:echo $'x' {fullname}"}, {}, p);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(
        "/execute:echo $'x' {fullname}: cannot place {fullname} after $'...'\n"
        "a name may only follow the shell forms listed under RUNNING COMMANDS in ql(1)\n",
        r.err);
    // Formats without name macros run as they stand.
    r = ql({"C:\\p\\src\\*.c", "/quiet", "/execute:printf '%s|' $'a' {size}; ((x=2)); echo $x"},
           {"COMSPEC=/bin/bash"}, p);
    EXPECT_EQ("a|1|2\n", r.out);
    EXPECT_EQ(0, r.status);
}

// Every macro of a name hands a hostile name (in the directory, the drive's
// directory and the file) over as one word.
TEST_F(Ql, ExecuteHandsEveryNameMacroOverAsOneWord) {
    std::string root = tmp / "r $(touch PWNED5) *";
    std::string dir = "d $(touch PWNED6) `touch PWNED7` * ;x";
    const std::vector<std::string> names = {"a b.t x", "it's.$(touch PWNED8)", "q\"u.`touch PWNED9`", "-n",
                                            "new\nline.e"};
    for (const std::string& n : names) writeFile(root + "/" + dir + "/" + n, "1");
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        std::string fa = a, fb = b;
        for (char& ch : fa) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        for (char& ch : fb) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return fa != fb ? fa < fb : a < b;
    });
    const char* macros[] = {"basename", "fullname", "dir", "drive", "filename", "ext", "path"};
    for (int m = 0; m < 7; ++m) {
        for (const std::string& form : {std::string("{M}"), std::string("\"{M}\""), std::string("'{M}'"),
                                        std::string("\"$(printf %s {M})\"")}) {
            std::string format = form;
            format.replace(format.find("{M}") + 1, 1, macros[m]);
            std::string expected;
            for (const std::string& n : sorted) {
                std::string host = root + "/" + dir + "/" + n;
                size_t dot = n.rfind('.');
                std::string base = dot == std::string::npos ? n : n.substr(0, dot);
                std::string values[] = {root + "/" + dir + "/" + base,
                                        host,
                                        "/" + dir + "/",
                                        root,
                                        base,
                                        dot == std::string::npos ? "" : n.substr(dot),
                                        root + "/" + dir};
                expected += "<" + values[m] + ">\n";
            }
            RunResult r = ql({"C:\\" + dir + "\\*", "/quiet", "/execute:printf '<%s>\\n' " + format},
                             {"DRIVES=C=" + root}, root);
            EXPECT_EQ(expected, r.out) << format;
            EXPECT_EQ("", r.err) << format;
            for (int i = 5; i <= 9; ++i) {
                std::string pwned = "PWNED" + std::to_string(i);
                EXPECT_FALSE(std::filesystem::exists(root + "/" + pwned)) << format << " ran " << pwned;
                EXPECT_FALSE(std::filesystem::exists(root + "/" + dir + "/" + pwned))
                    << format << " ran " << pwned;
            }
        }
    }
}

// Shell syntax that a tracker of quoting contexts may get wrong: whatever it
// guesses, a name is never read as shell text.
TEST_F(Ql, ExecuteNeverRunsANameInAnyShellSyntax) {
    std::string t = c + "/t";
    const std::vector<std::string> names = {"$(touch PWNED1)", "x;touch PWNED2", "a`;touch PWNED3;`"};
    for (const std::string& n : names) writeFile(t + "/" + n, "1");
    std::string each;  // every host name, one a line, in listing order
    // names[2] comes before names[1] because a sorts before x, and $ sorts before both.
    for (const std::string& n : {names[0], names[2], names[1]}) each += t + "/" + n + "\n";
    // Here out is the whole output and not the text around one name. In the row with the comment,
    // echo gets nothing from the substitution and writes one empty line for each of the three
    // files.
    struct Case {
        std::string format;
        std::string out;
    } cases[] = {
        {"cat <<E >/dev/null\\n{fullname}\\nE", ""},
        {"cat <<E\\n{fullname}\\nE", each},
        {"echo \"$(case a in a) echo {fullname};; esac)\"", each},
        {"echo \"`echo \\\"{fullname}\\\"`\"", each},
        {"echo `true # {fullname}\\n`", "\n\n\n"},
        {"printf '%s\\n' '{fullname}'", each},
    };
    for (const Case& k : cases) {
        RunResult r = ql({"C:\\t\\*", "/quiet", "/execute:" + k.format}, {}, t);
        EXPECT_EQ(k.out, r.out) << k.format;
        EXPECT_EQ("", r.err) << k.format;
        for (auto p : {"PWNED1", "PWNED2", "PWNED3"}) {
            EXPECT_FALSE(std::filesystem::exists(t + "/" + p)) << k.format << " ran " << p;
            // Removing the file keeps one failing format from making the later ones fail too.
            std::filesystem::remove(t + "/" + p);
        }
    }
}

TEST_F(Ql, ExecuteEchoesTheCommandWithTheValuesInPlace) {
    writeFile(c + "/y/a b.txt", "12345");
    RunResult r = ql({"C:\\y\\*", "/execute:echo {filename} '{ext}' {size}"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("a b .txt 5\n", r.out);
    // The echo shows the command with the values filled in and the user's quotes kept. Its padding
    // covers the progress line, so the one erase is that of the end.
    EXPECT_EQ(progress("C:\\y") + echoed("echo a b '.txt' 5") + erase, r.err);
    // Print output keeps the OS/2 form; the command gets the host form.
    r = ql({"C:\\y\\*", "/print", "/execute:echo {fullname}"});
    EXPECT_EQ("C:\\y\\a b.txt\n" + c + "/y/a b.txt\n", r.out);
    // The erase before the echoed command belongs to the printed name, the last one to the end of
    // the run.
    EXPECT_EQ(progress("C:\\y") + erase + echoed("echo " + c + "/y/a b.txt") + erase, r.err);
    // Several formats run in order; a failing command changes nothing.
    r = ql({"C:\\y\\*", "/quiet", "/execute:exit 3", "/execute:echo second"});
    // Each format runs in a shell of its own, so exit 3 does not keep the second command from
    // running.
    EXPECT_EQ("second\n", r.out);
    EXPECT_EQ(0, r.status);
    // Environment macros expand unchanged: they are the user's own shell text.
    r = ql({"C:\\y\\*", "/quiet", "/execute:printf '<%s>' {WORDS}; echo"}, {"WORDS=one two"});
    // {WORDS} splits into two words, and printf uses its format once for each. A name macro with
    // the same value would arrive as one word.
    EXPECT_EQ("<one><two>\n", r.out);
    // Another command processor gets the reference, its value in the environment.
    writeFile(c + "/shell.sh", "#!/bin/sh\nprintf 'shell got [%s] [%s] [%s]\\n' \"$1\" \"$2\" \"$QL_1\"\n");
    chmod((c + "/shell.sh").c_str(), 0755);
    r = ql({"C:\\y\\*", "/quiet", "/execute:run {filename}"}, {"COMSPEC=" + c + "/shell.sh"});
    // The script shows what a command processor receives: -c, the command text with "${QL_1}"
    // where {filename} stood, and the value a b in that variable. The value is never part of the
    // command text.
    EXPECT_EQ("shell got [-c] [run \"${QL_1}\"] [a b]\n", r.out);
}

// A command that cannot be started runs nothing: that is said once per run (it
// would recur for every entry), after the echo of the first such command, and
// never with /quiet; the search goes on and the exit status stays 0.
TEST_F(Ql, ExecuteSaysOnceThatACommandCannotBeStarted) {
    writeFile(c + "/y/a.txt", "1");
    writeFile(c + "/y/b.txt", "2");
    const std::string notRun = ": the command was not run (not reported again)\n";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> env;
        std::string out, err;
    } cases[] = {
        {"no such command processor",
         {"/execute:echo {filename}"},
         {"COMSPEC=" + c + "/missing-shell"},
         "",
         progress("C:\\y") + echoed("echo a") + c + "/missing-shell: No such file or directory" + notRun +
             echoed("echo b") + erase},
        {"quiet", {"/execute:echo {filename}", "/quiet"}, {"COMSPEC=" + c + "/missing-shell"}, "", ""},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = {"C:\\y\\*"};
        args.insert(args.end(), k.options.begin(), k.options.end());
        RunResult r = ql(args, k.env);
        EXPECT_EQ(0, r.status) << k.what;
        EXPECT_EQ(k.out, r.out) << k.what;
        EXPECT_EQ(k.err, r.err) << k.what;
    }
    // A value longer than the system takes for one argument or variable: that
    // command is not run, the others are.
    RunResult r = ql({"C:\\y\\*", "/execute:echo {200000:filename} | wc -c", "/execute:echo {ext}"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(".txt\n.txt\n", r.out);
    const std::string said = "\n/bin/sh: Argument list too long" + notRun + echoed("echo .txt");
    size_t at = r.err.find(said);
    EXPECT_NE(std::string::npos, at) << r.err.substr(0, 200);
    EXPECT_EQ(std::string::npos, r.err.find(notRun, at + said.size()));
    r = ql({"C:\\y\\*", "/quiet", "/execute:echo {200000:filename} | wc -c", "/execute:echo {ext}"});
    EXPECT_EQ(".txt\n.txt\n", r.out);
    EXPECT_EQ("", r.err);
}

// The variables that carry the values are ql's own: they take no name that the
// user's environment or formats hold, and only the command sees them.
TEST_F(Ql, ExecuteVariablesClashWithNothingOfTheUsers) {
    writeFile(c + "/y/f.txt", "1");
    // The user's QL_1 is set, and QL__1 is mentioned but unset. Both have to keep their meaning in
    // print formats and in commands, so ql has to choose another name for its own variables.
    RunResult r = ql({"C:\\y\\*", "/quiet", "/print:[{QL_1}|{QL__1}]\\n",
                      "/execute:printf '<%s>' \"$QL_1\" {filename} {fullname} \"$QL__1\"; echo",
                      "/execute:printf '<%s>' {ext}; env | grep -c '^QL___' ; echo {QL_1}"},
                     {"QL_1=mine"});
    // "$QL__1" comes out empty, so ql did not put a value into it. The count of 1 shows that the
    // second command sees the variable for its {ext} and not also the two the first command
    // needed.
    EXPECT_EQ("[mine|]\n<mine><f><" + c + "/y/f.txt><>\n<.txt>1\nmine\n", r.out);
}

TEST_F(Ql, ExecuteHostFormsOfTheNameMacros) {
    writeFile(c + "/hx/FOO.TAR.GZ", "1");
    writeFile(c + "/R.TXT", "1");
    const std::string format =
        "/execute:printf '%s|' {basename} {fullname} {dir} {drive} {filename} {ext} {path}; echo";
    RunResult r = ql({"C:\\hx\\*", "/quiet", format});
    // On the host side {drive} is the directory mapped to C and {dir} the path below it, so
    // {drive}{dir}{filename}{ext} gives {fullname} again. This also holds for R.TXT, where {dir}
    // is a single slash.
    EXPECT_EQ(c + "/hx/FOO.TAR|" + c + "/hx/FOO.TAR.GZ|/hx/|" + c + "|FOO.TAR|.GZ|" + c + "/hx|\n", r.out);
    r = ql({"C:\\R.TXT", "/quiet", format});
    EXPECT_EQ(c + "/R|" + c + "/R.TXT|/|" + c + "|R|.TXT|" + c + "|\n", r.out);
    // Drive C as the host root: the drive is empty, the directory the whole path.
    std::string os2 = "C:" + c + "\\hx\\*";
    for (char& ch : os2)
        if (ch == '/') ch = '\\';
    r = ql({os2, "/quiet", format}, {"DRIVES="});
    EXPECT_EQ(c + "/hx/FOO.TAR|" + c + "/hx/FOO.TAR.GZ|" + c + "/hx/||FOO.TAR|.GZ|" + c + "/hx|\n", r.out);
}

// ---------------------------------------------------------------------------
// Standard output that cannot be written

class QlOutput : public Ql {
protected:
    RunResult qlWith(RunOptions o, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv = {}) const {
        std::vector<std::string> argv = {binary("ql")};
        argv.insert(argv.end(), args.begin(), args.end());
        o.env = environment(extraEnv);
        o.cwd = c;
        o.timeoutSeconds = 20;
        return run(argv, o);
    }
};

TEST_F(QlOutput, WriteErrorIsNotSuccess) {
    // A line of its own fails at once; a format without a line feed stays in the
    // buffer and fails when it is handed over, before a command runs or at the end.
    makeTree();
    // The macro {name} is not built in and no such variable is expected, so the second row prints
    // bare line feeds; even those have to fail.
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"full names", {"*", "/quiet"}},
        {"a format with a line feed", {"*", "/quiet", "/print:{name}\\n"}},
        {"a format without one", {"\\*.txt", "/quiet", "/print:{fullname}"}},
        {"before a command", {"a.txt", "/quiet", "/print:{fullname}", "/execute:touch ran"}},
    };
    RunOptions o;
    // Writes to /dev/full are refused as on a full disk, which gives a predictable error text.
    o.outputFile = "/dev/full";
    for (const auto& t : cases) {
        RunResult r = qlWith(o, t.args);
        EXPECT_EQ("ql: write error: No space left on device\n", r.err) << t.what;
        EXPECT_EQ(4, r.status) << t.what;
    }
    // The name printed for a.txt is still in the buffer when touch is due. Handing it over fails,
    // and ql must stop there instead of running the command.
    EXPECT_FALSE(std::filesystem::exists(c + "/ran")) << "a command ran after the failed write";
}

TEST_F(QlOutput, ControlBytesOfNamesOnATerminal) {
    // On a terminal the names' control bytes show as "?", in the results and in
    // the progress lines; the format's own text stays as written. A pipe gets
    // every byte.
    writeFile(c + "/t\x1b]0;OWNED\x07.txt", "x\n");
    // The escape sequence sits in a directory name, so it turns up in the progress line and in the
    // path of each file below it, not just in a listed name.
    writeFile(c + "/sub\x1b[2J/a.txt", "x\n");
    const std::string print = "/print:{filename}\\t{ext}|{fullname}\\n";
    const struct {
        std::vector<std::string> args;
        std::string raw;
    } cases[] = {
        {{"*", "/quiet"}, "C:\\sub\x1b[2J\nC:\\sub\x1b[2J\\a.txt\nC:\\t\x1b]0;OWNED\x07.txt\n"},
        {{"*.txt", "/quiet", print},
         "a\t.txt|C:\\sub\x1b[2J\\a.txt\nt\x1b]0;OWNED\x07\t.txt|C:\\t\x1b]0;OWNED\x07.txt\n"},
    };
    for (const auto& t : cases) {
        RunOptions terminal;
        terminal.outputOnTerminal = true;
        RunResult r = qlWith(terminal, t.args);
        std::string shown = t.raw;
        // Replaces the two control characters used in the names. The tab from the print format is
        // left alone, which checks that only the values are changed.
        for (char& ch : shown)
            if (ch == '\x1b' || ch == '\x07') ch = '?';
        EXPECT_EQ(shown, r.out) << t.args[0];
        EXPECT_EQ(0, r.status);
        RunResult p = qlWith(RunOptions(), t.args);
        EXPECT_EQ(t.raw, p.out) << t.args[0];
    }
    RunOptions both;
    both.outputOnTerminal = true;
    both.errorOnTerminal = true;
    RunResult r = qlWith(both, {"*.txt"});
    // Each control byte becomes one question mark, so the length and the padding stay as
    // progress() computes them.
    EXPECT_NE(std::string::npos, r.err.find(progress("C:\\sub?[2J"))) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find('\x1b'));
    r = qlWith(RunOptions(), {"*.txt"});
    EXPECT_NE(std::string::npos, r.err.find(progress("C:\\sub\x1b[2J"))) << r.err;
    // The echo of a command shows the name so too; the command gets every byte.
    r = qlWith(both, {"t*", "/execute:printf %s {filename} | od -An -tx1"});
    EXPECT_NE(std::string::npos, r.err.find("printf %s t?]0;OWNED? ")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find('\x1b'));
    // od prints the bytes in hexadecimal: 74 is t, 1b the escape byte and 07 the bell. Eleven
    // bytes fit on one line of od, so the text can be searched for as a whole.
    EXPECT_NE(std::string::npos, r.out.find("74 1b 5d 30 3b 4f 57 4e 45 44 07")) << r.out;
}

// On a terminal the progress line fits the terminal's width less one column,
// so it never wraps: a long path loses its start to "...", the line is padded
// to that width and the erase sequence blanks all of it.
TEST_F(QlOutput, ProgressLineFitsTheTerminal) {
    const std::string deep = std::string(30, 'q') + "\\" + std::string(20, 'r');
    writeFile(c + "/" + std::string(30, 'q') + "/" + std::string(20, 'r') + "/f.txt", "x");
    writeFile(c + "/\xe6\x97\xa5\xe6\x9c\xac/g.txt", "x");  // two wide characters
    const auto padded = [](std::string text, size_t columns) {
        if (text.size() < columns) text.append(columns - text.size(), ' ');
        return text + "\r";
    };
    const std::string wipe = std::string(39, ' ') + "\r";
    RunOptions terminal;
    terminal.errorOnTerminal = true;
    terminal.terminalColumns = 40;
    RunResult r = qlWith(terminal, {"\\*.txt"});
    EXPECT_EQ("C:\\" + deep + "\\f.txt\nC:\\\xe6\x97\xa5\xe6\x9c\xac\\g.txt\n", r.out);
    // "searching " and "..." leave 26 columns of the path; in the C locale each
    // byte counts as a column, which is never fewer than the terminal shows.
    EXPECT_EQ(padded("searching C:\\", 39) + padded("searching ..." + std::string(26, 'q'), 39) +
                  padded("searching ...qqqqq\\" + std::string(20, 'r'), 39) + wipe +
                  padded("searching C:\\\xe6\x97\xa5\xe6\x9c\xac", 39) + wipe + wipe,
              r.err);
    // In a UTF-8 locale a wide character takes two columns (six bytes, four columns).
    RunResult u = qlWith(terminal, {"\\*.txt"}, {"LC_ALL=C.UTF-8"});
    EXPECT_NE(std::string::npos, u.err.find(padded("searching C:\\\xe6\x97\xa5\xe6\x9c\xac", 41))) << u.err;
    // Without a width the documented line; in a pipe as well, however wide.
    terminal.terminalColumns = 0;
    r = qlWith(terminal, {"\\*.txt"});
    EXPECT_EQ(progress("C:\\") + progress("C:\\" + std::string(30, 'q')) + progress("C:\\" + deep) + erase +
                  progress("C:\\\xe6\x97\xa5\xe6\x9c\xac") + erase + erase,
              r.err);
    r = qlWith(RunOptions(), {"\\*.txt"});
    EXPECT_EQ(progress("C:\\") + progress("C:\\" + std::string(30, 'q')) + progress("C:\\" + deep) + erase +
                  progress("C:\\\xe6\x97\xa5\xe6\x9c\xac") + erase + erase,
              r.err);
}

// In a real terminal 40 columns wide (tmux): while the walk runs the progress
// line holds one row, the start of its path cut; when ql is done the screen
// holds the results alone, no stale progress rows above them.
TEST_F(QlOutput, ProgressLineInARealTerminal) {
    if (access(pmtest::kTmux, X_OK) != 0) GTEST_SKIP() << "needs tmux";
    const std::string a(30, 'a'), b(30, 'b');
    writeFile(c + "/" + a + "/" + b + "/f.txt", "x");
    std::string command = "cd " + pmtest::quote(c) + " && env -i";
    for (const std::string& e : environment({"OS2UTILS_PAUSE=listed:3"})) {
        command += ' ';
        command += pmtest::quote(e);
    }
    command += ' ';
    command += pmtest::quote(binary("ql"));
    command += " '\\*.txt'; echo done; sleep 60";
    pmtest::Tmux term(tmp, command, 40, 10);
    ASSERT_TRUE(term.started);
    // ql stops itself once the third directory is listed, its line written.
    const std::string cut = "searching ..." + b.substr(4);
    ASSERT_EQ(cut.size(), 39u);
    ASSERT_TRUE(term.waitFor([&](const std::vector<std::string>& rows) { return pmtest::has(rows, cut); }))
        << term.text();
    std::vector<std::string> rows = term.screen();
    EXPECT_EQ(rows[0], cut) << term.text();
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], "") << term.text();
    // Let it go on: the shell of the pane has ql as its child.
    std::string panePid = term.tmux({"list-panes", "-t", "w", "-F", "#{pane_pid}"}).out;
    panePid = panePid.substr(0, panePid.find('\n'));
    std::string children = readFile("/proc/" + panePid + "/task/" + panePid + "/children");
    ASSERT_FALSE(children.empty()) << "no child of the pane's shell";
    ASSERT_EQ(kill(std::stoi(children), SIGCONT), 0);
    ASSERT_TRUE(term.waitFor([](const std::vector<std::string>& r) { return pmtest::has(r, "done"); }))
        << term.text();
    rows = term.screen();
    // The result wraps over two rows as any long line does; nothing else stayed.
    const std::string result = "C:\\" + a + "\\" + b + "\\f.txt";
    EXPECT_EQ(rows[0] + rows[1], result) << term.text();
    EXPECT_EQ(rows[2], "done") << term.text();  // written over the erased line
    EXPECT_EQ(term.text().find("searching"), std::string::npos) << term.text();
}

// ---------------------------------------------------------------------------
// --help and --version

TEST_F(Ql, HelpAndVersionOnStandardOutput) {
    makeTree();
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string out;
    } cases[] = {
        {{"--help"}, {}, usageScreen},
        {{"*.txt", "/quiet", "--help"}, {}, usageScreen},
        {{"--version"}, {}, title},
        {{"--help"},
         {"SWITCHCHAR=-"},
         title + "usage is: ql {path/filespec} {options}\n" + optionList('-') + formsLine('-') + "\n"},
        // No option name begins with h: "-h" and "/h" (either case) ask for help too.
        {{"-h"}, {}, usageScreen},
        {{"*.txt", "/H"}, {}, usageScreen},
        {{"-h"},
         {"SWITCHCHAR=-"},
         title + "usage is: ql {path/filespec} {options}\n" + optionList('-') + formsLine('-') + "\n"},
    };
    for (const auto& t : cases) {
        RunResult r = ql(t.args, t.env);
        EXPECT_EQ(t.out, r.out) << t.args[0];
        EXPECT_EQ("", r.err) << t.args[0];
        EXPECT_EQ(0, r.status) << t.args[0];
    }
    // With "/" alone "--help" is an operand, which names nothing here.
    RunResult r = ql({"--help", "/quiet"}, {"SWITCHCHAR=/"});
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, r.status);
    // An empty name is shown as typed.
    r = ql({"*", "-"});
    EXPECT_EQ("ambiguous option -\n" + optionList(), r.err);
    EXPECT_EQ(3, r.status);
}

}  // namespace

TEST_F(Ql, WorkingDirectoryOnNoDrive) {
    // The working directory lies outside drive C (mapped away from "/"): relative
    // operands find nothing (never C's root) and ql says so once, before any
    // search; absolute ones search as always; /quiet silences the message.
    makeTree();
    // A sibling of drive C in the temporary directory, so no mapped drive contains it.
    std::string outside = tmp / "outside";
    writeFile(outside + "/here.txt", "here\n");
    const std::string message = "*.txt: no current directory: the working directory lies on no drive\n";
    RunResult r = ql({"*.txt", "C:sub", "/tree:1"}, {}, outside);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    // C:sub is relative as well, since no separator follows the colon, but it brings no second
    // message. No directory is entered, so one erase remains.
    EXPECT_EQ(message + erase, r.err);
    RunResult all = ql({"*.txt", "/all", "/tree:1"}, {}, outside);
    EXPECT_EQ("", all.out);
    // With /all the message is not repeated for further drives.
    EXPECT_EQ(message + erase, all.err);
    RunResult mixed = ql({"*.txt", "C:\\*.txt", "/tree:1", "/quiet"}, {}, outside);
    EXPECT_EQ("C:\\a.txt\nC:\\B.TXT\n", mixed.out);
    EXPECT_EQ("", mixed.err);
}

TEST_F(Ql, LinkNamedAsTheOperandIsListedAsItself) {
    // l leads to sub: named as the operand it is the entry l of C:\; only a
    // separator after it lists what it leads to.
    makeTree();
    ASSERT_EQ(0, symlink("sub", (c + "/l").c_str()));
    RunResult link = ql({"C:\\l", "/quiet"});
    // Compare C:\sub in OperandForms, where a real directory named this way lists its contents.
    EXPECT_EQ("C:\\l\n", link.out);
    RunResult tree = ql({"\\L", "/quiet", "/print:{fullname} {size}\\n"});
    // The size is that of the link itself, the length of its text "sub". The operand's upper case
    // L finds the entry, and the name is printed as stored.
    EXPECT_EQ("C:\\l 3\n", tree.out);
    RunResult through = ql({"C:\\l\\", "/quiet", "/tree:1", "/filesonly"});
    // Past the separator the link is resolved, so the name printed lies under C:\sub. /filesonly
    // leaves out the directory deep.
    EXPECT_EQ("C:\\sub\\c.txt\n", through.out);
}

// ---------------------------------------------------------------------------
// The text search on a pool of threads (OS2UTILS_THREADS): the files ahead of
// the walk are tested early, but every line, message and status is the one the
// single-threaded run gives.

class QlThreads : public Ql {
protected:
    std::vector<std::string> prefix;  // runs ql as nobody when root
    // True when ql runs without root's rights, so that the files of mode 0 really cannot be
    // opened. The checks for error messages about them depend on it.
    bool asNobody = false;

    void SetUp() override {
        Ql::SetUp();
        std::string t = c + "/t";
        std::string filler;
        while (filler.size() < 600) filler += "filler line\n";
        std::string hard;
        unsigned seed = 7;
        for (int i = 0; i < 510; ++i) {
            seed = seed * 1103515245u + 12345u;
            hard += char('a' + (seed >> 16) % 3);
        }
        // Many files per directory, so that tests ahead overlap, of every kind,
        // with sub-directories (one named like a candidate) among them.
        for (int i = 0; i < 300; ++i) {
            std::string n = std::to_string(i);
            std::string f = t + "/f" + n + ".txt";
            switch (i % 10) {
            case 0: writeFile(f, "a needle here\n"); break;
            case 1: writeFile(f, filler + "needle in a later piece\n"); break;
            case 2: writeFile(f, std::string(511, 'a') + "NEEDLE across\n"); break;
            case 3: writeFile(f, std::string("bin\0needle\n", 11)); break;
            case 4: writeFile(f, std::string(300 * 1024, 'n') + "\nneedle past the first block\n"); break;
            case 5: writeFile(f, "easy\n" + hard + "x\n" + (i % 20 == 5 ? "abax\n" : "")); break;
            case 6: writeFile(f, ""); break;
            case 7: writeFile(f, "no match at all\n"); break;
            case 8:
                writeFile(f, "needle\n");
                chmod(f.c_str(), 0);
                break;
            case 9: writeFile(t + "/d" + n + "/inner.txt", "needle below\n"); break;
            }
        }
        makeDirs(t + "/dir.txt");
        writeFile(t + "/dir.txt/needle.txt", "needle\n");
        mkfifo((t + "/fifo.txt").c_str(), 0644);
        EXPECT_EQ(symlink("f0.txt", (t + "/link.txt").c_str()), 0);
        EXPECT_EQ(symlink("fifo.txt", (t + "/linkfifo.txt").c_str()), 0);
        EXPECT_EQ(symlink("/dev/zero", (t + "/zero.txt").c_str()), 0);
        for (int i = 0; i < 40; ++i)
            writeFile(t + "/deep/d" + std::to_string(i % 4) + "/g" + std::to_string(i) + ".txt",
                      i % 3 ? "needle\n" : "nothing\n");
        if (geteuid() == 0) {
            prefix = nobodyPrefix();
            if (prefix.empty()) return;
            // Let nobody reach the tree.
            for (std::string d = c; d.size() > 1; d = std::filesystem::path(d).parent_path().string()) {
                struct stat st;
                if (stat(d.c_str(), &st) == 0 && (st.st_mode & 0005) != 0005)
                    chmod(d.c_str(), (st.st_mode & 07777) | 0755);
                if (d == "/tmp") break;
            }
        }
        asNobody = geteuid() != 0 || !prefix.empty();
    }

    // Runs ql with the given number of threads and, when needed, as nobody. Settings in o such as
    // the output file or a descriptor limit are kept.
    RunResult qlWith(const std::string& threads, const std::vector<std::string>& args, RunOptions o = {}) {
        std::vector<std::string> argv = prefix;
        argv.push_back(binary("ql"));
        argv.insert(argv.end(), args.begin(), args.end());
        o.env = environment({"OS2UTILS_THREADS=" + threads});
        o.cwd = c;
        o.timeoutSeconds = 60;
        return run(argv, o);
    }
};

TEST_F(QlThreads, OneThreadAndEightSearchTheSameText) {
    const std::string costly = "/grep:\\(.*\\)\\(.*\\)\\1\\2x";
    // Rows 0 and 4 are run again by index further down, so new rows belong at the end.
    const std::vector<std::vector<std::string>> runs = {
        {"C:\\t\\*.txt", "/grep:needle"},
        {"C:\\t\\*.txt", "/igrep:NEEDLE"},
        {"C:\\t\\*.txt", "/grep:!needle"},
        {"C:\\t\\*.txt", "/igrep:!needle", "/quiet"},
        {"C:\\t\\*.txt", costly},
        {"C:\\t\\*.txt", "/grep:n*e*e*d*l*e", "/print:{fullname} {size}\\n"},
        {"C:\\t\\*", "/grep:needle", "/size:+100", "/filesonly"},
        {"C:\\t\\*.txt", "/grep:needle", "/tree:2"},
        {"C:\\t\\f1*.txt", "/grep:needle", "/all"},
        {"C:\\t\\*.txt", "/grep:needle", "/execute:echo {name}"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args[2] : ""));
        // The run with one thread supplies the expected result; nothing is compared with a fixed
        // text here.
        RunResult one = qlWith("1", args);
        RunResult eight = qlWith("8", args);
        EXPECT_EQ(one.status, eight.status);
        EXPECT_EQ(one.out, eight.out);
        EXPECT_EQ(one.err, eight.err);
        // Two empty outputs would agree without proving anything.
        EXPECT_NE(one.out, "");
    }
    // The runs saw what they were meant to: binary files, unreadable files, the
    // expression too complex for a line, matches past the first piece and block.
    RunResult r = qlWith("8", runs[0]);
    EXPECT_NE(std::string::npos, r.err.find("C:\\t\\f3.txt: binary file ignored\n"));
    if (asNobody) {
        EXPECT_NE(std::string::npos, r.err.find("open(\"C:\\t\\f8.txt\"): Permission denied\n"));
    }
    // f1 has its match behind 600 bytes of filler, f4 behind a line of 300 KiB, and the last two
    // lie in sub-directories, one of them named like a text file.
    for (const char* name :
         {"C:\\t\\f1.txt\n", "C:\\t\\f4.txt\n", "C:\\t\\d9\\inner.txt\n", "C:\\t\\dir.txt\\needle.txt\n"})
        EXPECT_NE(std::string::npos, r.out.find(name)) << name;
    // A search of the names containing link or fifo would show that a link was followed or a pipe
    // read: link.txt leads to f0.txt, which has a match.
    EXPECT_EQ(std::string::npos, r.out.find("link")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("fifo")) << r.out;
    r = qlWith("8", runs[4]);
    EXPECT_NE(std::string::npos, r.err.find(".txt: expression too complex for a line"));
    // f5 is listed for its short last line abax, so a costly line does not end the search of its
    // file.
    EXPECT_NE(std::string::npos, r.out.find("C:\\t\\f5.txt\n"));
}

// A directory swapped for a link to another after it was listed: its files are
// searched in the directory that was listed, never through the link, whoever
// opens them.
TEST_F(QlThreads, FilesAreSearchedInTheDirectoryListed) {
    for (const char* threads : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("OS2UTILS_THREADS=") + threads);
        std::string s = c + "/swap" + threads, outside = c + "/outside" + threads;
        for (int i = 0; i < 20; ++i) {
            std::string n = "/f" + std::to_string(i) + ".txt";
            writeFile(s + "/a" + n, "plain\n");
            writeFile(outside + n, "needle\n");
        }
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(),
                    {binary("ql"), std::string("C:\\swap") + threads + "\\*.txt", "/grep:needle", "/quiet"});
        RunOptions o;
        // Stopped right after C:\swapN\a is listed, before a file of it is searched.
        o.env = environment({std::string("OS2UTILS_THREADS=") + threads, "OS2UTILS_PAUSE=listed:2"});
        int stops = 0;
        o.onStop = [&] {
            ++stops;
            std::filesystem::rename(s + "/a", s + "/a.moved");
            EXPECT_EQ(symlink(outside.c_str(), (s + "/a").c_str()), 0);
        };
        RunResult r = run(argv, o);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

// On one terminal, as in a shell, the progress lines of standard error and
// the matches of standard output come in the same order at every thread
// count: each match after the erase of the progress line before it.
TEST_F(QlThreads, MatchesFollowTheProgressEraseOnOneTerminal) {
    RunOptions o;
    o.outputOnTerminal = true;
    o.errorOnOutput = true;
    std::vector<std::string> args = {"C:\\t\\*.txt", "/grep:needle"};
    RunResult one = qlWith("1", args, o);
    EXPECT_NE(one.out.find(erase + "C:\\t\\f0.txt\n"), std::string::npos) << one.out;
    for (const char* threads : {"2", "8"}) {
        RunResult r = qlWith(threads, args, o);
        EXPECT_EQ(r.status, one.status);
        EXPECT_EQ(r.out, one.out) << "OS2UTILS_THREADS=" << threads;
    }
}

// The matcher gives up on a line of one file only: the message names that file
// at every thread count, however the files' tests overlap.
TEST_F(QlThreads, TooComplexNamesTheFileThatWasTooComplex) {
    std::string hard;
    unsigned seed = 7;
    for (int i = 0; i < 510; ++i) {
        seed = seed * 1103515245u + 12345u;
        hard += char('a' + (seed >> 16) % 3);
    }
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/cx/p%03d.txt", i);
        writeFile(c + name, i == 50 ? "easy\n" + hard + "x\n" : "easy\n");
    }
    std::vector<std::string> args = {"C:\\cx\\*.txt", "/grep:\\(.*\\)\\(.*\\)\\1\\2x"};
    RunResult one = qlWith("1", args);
    EXPECT_NE(one.err.find("C:\\cx\\p050.txt: expression too complex"), std::string::npos) << one.err;
    for (const char* threads : {"2", "8"}) {
        RunResult r = qlWith(threads, args);
        EXPECT_EQ(r.err, one.err) << "OS2UTILS_THREADS=" << threads;
    }
}

// A command run for an entry may change the tree the walk has not reached yet:
// what it makes there is found, at every thread count.
TEST_F(QlThreads, ExecuteSeesWhatACommandMadeAhead) {
    makeDirs(c + "/made/b/c");
    for (int i = 0; i < 30; ++i) makeDirs(c + "/made/b/c" + std::to_string(i) + "/d");
    std::string made = c + "/made/b/c/new.txt";
    std::vector<std::string> args = {"C:\\made\\*", "/quiet",
                                     "/execute:test {filename} != a || : >" + made + "; echo {filename}"};
    makeDirs(c + "/made/a");
    std::string want;
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string("OS2UTILS_THREADS=") + threads);
        std::filesystem::remove(made);
        RunResult r = ql(args, {std::string("OS2UTILS_THREADS=") + threads});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("\nnew\n"), std::string::npos) << r.out;
        if (want.empty()) want = r.out;
        EXPECT_EQ(r.out, want);
    }
}

// Few descriptors, several operands, output that cannot be written: still the
// bytes and the status of one thread.
TEST_F(QlThreads, OneThreadAndEightAgreeAtTheEdges) {
    // maxFiles is handed to run as the descriptor limit. With eight threads more files can be open
    // at once than with one, so a tight limit must not turn into messages or missing matches.
    struct Case {
        std::vector<std::string> args;
        int maxFiles;
        std::string outputFile;
    };
    const std::vector<Case> cases = {
        {{"C:\\t\\*.txt", "/grep:needle"}, 40, ""},
        {{"C:\\t\\*.txt", "/igrep:!needle"}, 48, ""},
        {{"C:\\t\\d1*", "C:\\t\\f2*.txt", "C:\\t\\deep", "/grep:needle"}, 0, ""},
        {{"C:\\t\\*.txt", "/grep:needle", "/quiet"}, 0, "/dev/full"},
        {{"C:\\t\\*.txt", "/grep:!needle", "/print:{fullname}"}, 0, "/dev/full"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0] + " " + k.args[1] + " " + std::to_string(k.maxFiles) + " " + k.outputFile);
        RunOptions o;
        o.maxFiles = k.maxFiles;
        o.outputFile = k.outputFile;
        RunResult one = qlWith("1", k.args, o);
        RunResult eight = qlWith("8", k.args, o);
        EXPECT_EQ(one.status, eight.status);
        EXPECT_EQ(one.out, eight.out);
        EXPECT_EQ(one.err, eight.err);
        if (k.outputFile.empty()) {
            EXPECT_NE(one.out, "");
        } else {
            // Nothing can be written to /dev/full, so instead of the output the status is checked:
            // 4, as for any write error. The error text has already been compared with that of one
            // thread.
            EXPECT_EQ(4, eight.status);
        }
    }
}
