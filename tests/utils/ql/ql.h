// The fixture of ql's end-to-end tests: runs of build/bin/ql on small trees
// made in a temporary directory, with a pinned environment (drive C mapped to
// the tree, backslash separator, day-month-year dates, 24-hour clock, UTC),
// checking standard output, standard error and the exit status exactly; and
// the texts the program writes whatever it is asked (usage screen, progress
// line, erase sequence).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testsupport.h"

namespace qltest {

using namespace testsupport;

inline const std::string erase = std::string(79, ' ') + "\r";

inline std::string progress(const std::string& path) {
    std::string p = path;
    if (p.size() < 69) p.append(69 - p.size(), ' ');
    return "searching " + p + "\r";
}

// "%-79s\n" of an echoed command line.
inline std::string echoed(const std::string& line) {
    std::string p = line;
    if (p.size() < 79) p.append(79 - p.size(), ' ');
    return p + "\n";
}

inline const std::string title =
    "QL-File Find, Version 9.4 for OS/2, copyright the os2utils developers;\n"
    "you may use, copy and change it freely; it comes with no warranty.\n";

inline std::string optionList(char sw = '/') {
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
        std::snprintf(line, sizeof line, " %c%-30s%s\n", sw, r[0], r[1]);
        s += line;
    }
    return s;
}

// The line after the option list on the forms of a format, with switch character `sw`.
inline std::string formsLine(char sw = '/') {
    return std::string("a format goes in its option's word: ") + sw + "print:FORMAT, " + sw + "execute:COMMAND\n";
}

inline const std::string usageScreen = title + "usage is: ql {path/filespec} {options}\n" + optionList() +
    formsLine() + "\n";

class Ql : public ::testing::Test {
protected:
    TempDir tmp;
    std::string c;  // host directory of drive C

    void SetUp() override {
        c = tmp / "c";
        ASSERT_TRUE(makeDirs(c));
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra) const {
        std::vector<std::string> changes = {"DATEFMT=1"};
        changes.insert(changes.end(), extra.begin(), extra.end());
        return toolEnv(c, changes);
    }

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
        writeFile(c + "/a.txt", "hello\n");
        writeFile(c + "/B.TXT", "upper\n");
        writeFile(c + "/notes.doc", "doc\n");
        writeFile(c + "/sub/c.txt", "c\n");
        writeFile(c + "/sub/deep/d.txt", "d\n");
        makeDirs(c + "/emptydir");
    }
};

}  // namespace qltest
