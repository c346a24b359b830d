// ql's entry: the usage screen, the options and the operands, the depth of the
// tree, all drives, --help and --version, the working directory and links
// named as operands.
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

#include "ql.h"
#include "testsupport.h"

using namespace testsupport;
using namespace qltest;

namespace {

// ---------------------------------------------------------------------------
// Program entry, usage, options

TEST_F(Ql, UsageScreenWithoutWordsAndForHelp) {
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
    EXPECT_EQ(progress("C:\\") + erase + erase + progress("C:\\emptydir") + progress("C:\\sub") + erase +
                  progress("C:\\sub\\deep") + erase + erase,
              r.err);
}

TEST_F(Ql, ProgressPathsLongerThanTheColumnAreNotShortened) {
    std::string deep = std::string(80, 'q');
    writeFile(c + "/" + deep + "/f.txt", "x");
    RunResult r = ql({"\\*.txt"});
    EXPECT_EQ("C:\\" + deep + "\\f.txt\n", r.out);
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
    RunResult r = ql({"\\*.txt", "\\*.doc", "/quiet", "/print", "C:\\*.doc"});
    EXPECT_EQ("C:\\a.txt\nC:\\B.TXT\nC:\\sub\\c.txt\nC:\\sub\\deep\\d.txt\nC:\\notes.doc\n", r.out);
    r = ql({"\\*.txt", "/print", "C:\\*.doc", "/quiet"});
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
    const std::string level1 = "C:\\a.txt\nC:\\B.TXT\nC:\\emptydir\nC:\\notes.doc\nC:\\sub\n";
    const std::string level2 = level1 + "C:\\sub\\c.txt\nC:\\sub\\deep\n";
    const std::string all = level2 + "C:\\sub\\deep\\d.txt\n";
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
    EXPECT_EQ(progress("C:\\") + erase + erase, r.err);
}

TEST_F(Ql, FilesOnlyAndDirsOnlyCancelEachOther) {
    makeTree();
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
    std::string d = tmp / "d", f = tmp / "f";
    writeFile(c + "/x.bak", "1");
    writeFile(c + "/data/1.bak", "1");
    writeFile(d + "/y.bak", "1");
    writeFile(d + "/data2/2.bak", "1");
    writeFile(f + "/z.bak", "1");
    writeFile(f + "/data/3.bak", "1");
    std::vector<std::string> env = {"DRIVES=C=" + c + ";D=" + d + ";F=" + f};
    // E is not mapped: F is never tried.
    RunResult r = ql({"\\*.bak", "/all", "/tree:1", "/quiet"}, env);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("C:\\x.bak\nD:\\y.bak\n", r.out);
    EXPECT_EQ("", r.err);
    // D has no \data: the scan of letters ends there.
    r = ql({"\\data\\*.bak", "/all"}, env);
    EXPECT_EQ("C:\\data\\1.bak\n", r.out);
    EXPECT_EQ(progress("C:\\data") + erase + erase, r.err);
    // A relative operand is resolved once, on the current drive.
    r = ql({"*.bak", "/all", "/quiet"}, env, c + "/data");
    EXPECT_EQ("C:\\data\\1.bak\n", r.out);
    // Without /all only the drive named.
    r = ql({"D:\\*.bak", "/quiet"}, env);
    EXPECT_EQ("D:\\data2\\2.bak\nD:\\y.bak\n", r.out);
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

TEST_F(Ql, WorkingDirectoryOnNoDrive) {
    // The working directory lies outside drive C (mapped away from "/"): relative
    // operands find nothing (never C's root) and ql says so once, before any
    // search; absolute ones search as always; /quiet silences the message.
    makeTree();
    std::string outside = tmp / "outside";
    writeFile(outside + "/here.txt", "here\n");
    const std::string message = "*.txt: no current directory: the working directory lies on no drive\n";
    RunResult r = ql({"*.txt", "C:sub", "/tree:1"}, {}, outside);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(message + erase, r.err);
    RunResult all = ql({"*.txt", "/all", "/tree:1"}, {}, outside);
    EXPECT_EQ("", all.out);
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
    EXPECT_EQ("C:\\l\n", link.out);
    RunResult tree = ql({"\\L", "/quiet", "/print:{fullname} {size}\\n"});
    EXPECT_EQ("C:\\l 3\n", tree.out);
    RunResult through = ql({"C:\\l\\", "/quiet", "/tree:1", "/filesonly"});
    EXPECT_EQ("C:\\sub\\c.txt\n", through.out);
}

}  // namespace
