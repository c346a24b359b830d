// ql: finds directory entries. The command line is one or more path/filespec
// operands, then options; every operand's tree is walked and each entry whose
// name matches its pattern and passes the criteria is printed and/or used to
// build and run commands. Results go to standard output; progress, messages and
// the help screens to standard error.
#include <cstdio>
#include <cstdlib>

#include "criteria.h"
#include "findsettings.h"
#include "dir.h"
#include "findwalker.h"
#include "formats.h"
#include "getopt.h"
#include "operands.h"
#include "output.h"
#include "usage.h"
#include "textsearch.h"

namespace {

enum OptionId {
    optPrint = 0,
    optHelp = 1,
    optTree = 2,
    optAll = 3,
    optExecute = 4,
    optGrep = 5,
    optIgrep = 6,
    optFilesOnly = 7,
    optDirsOnly = 8,
    optSize = 9,
    optDate = 10,
    optMacros = 11,
    optQuiet = 12,
};

const OptionDef optionTable[] = {
    {argNone, optHelp, "?", "?", "display this screen"},
    {argOptional, optPrint, "print", "print [format]", "print the file name or optional format string"},
    {argRequired, optTree, "tree", "tree n", "search tree to n levels deep only"},
    {argNone, optAll, "all", "all", "search all drives"},
    {argRequired, optExecute, "execute", "execute command", "execute the specifed command"},
    {argRequired, optGrep, "grep", "grep [!]regular-expression", "scan text files for a matching pattern"},
    {argRequired, optIgrep, "igrep", "igrep [!]regular-expression", "case insensitive grep"},
    {argNone, optFilesOnly, "filesonly", "filesonly", "matches on files only"},
    {argNone, optDirsOnly, "dirsonly", "dirsonly", "matches on directories only"},
    {argRequired, optSize, "size", "size expression", "matches if expression true"},
    {argRequired, optDate, "date", "date expression", "matches if date expression true"},
    {argNone, optQuiet, "quiet", "quiet", "supress messages"},
    {argNone, optMacros, "macros", "macro", "list builtin macros"},
    {0, 0, nullptr, nullptr, nullptr},
};

// The title, the usage screen (the usage line, the option list and the line on
// the forms of a format after the title), made when they are shown.
ToolUsage usage() {
    return ToolUsage(
        titleText(),
        "usage is: ql {path/filespec} {options}\n" + optionList(optionTable) + formatFormsLine() + "\n", 1);
}

// Acts on one option returned by getOpt.
void applyOption(int id) {
    FindSettings& s = findSettings;
    switch (id) {
    case optPrint:
        s.printMode = 2;
        addPrintFormat(optArg);
        break;
    case optHelp: usage().refuse();
    case helpRequest: usage().help();
    case versionRequest: usage().version();
    case optTree:
        s.treeDepth = leadingInt(optArg.text());
        if (uint32_t(s.treeDepth) == 0) {
            writeError("tree depth must be greater than 0\n");
            std::exit(1);
        }
        break;
    case optAll: s.allDrives = 1; break;
    case optExecute:
        if (s.printMode != 2) s.printMode = 0;
        addExecFormat(optArg);
        break;
    case optGrep: setupTextSearch(optArg, 0); break;
    case optIgrep: setupTextSearch(optArg, 1); break;
    case optFilesOnly:
        s.filesOnly = 1;
        s.dirsOnly = 0;
        break;
    case optDirsOnly:
        s.filesOnly = 0;
        s.dirsOnly = 1;
        break;
    case optSize: setSizeTest(optArg); break;
    case optDate: setDateTest(optArg); break;
    case optMacros: listMacros();
    case optQuiet: s.quiet = 1; break;
    default: break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    startOutput("ql");

    // The operands: the words before the first one that starts with a switch character.
    int firstOption = 1;
    while (firstOption < argc && !isSwitchChar(argv[firstOption][0])) ++firstOption;
    findSettings.printMode = 1;
    findSettings.quiet = 0;
    if (argc < 2) usage().refuse();

    optErr = 1;
    optWordNote = pathWordNote;
    int argIndex = firstOption;
    for (int id; (id = getOpt(&argIndex, argv, optionTable)) != -1;) applyOption(id);
    const bool dashes = optEndedByDashes != 0;
    writeError(misplacedWordNote(argc, argv, firstOption, argIndex, dashes).c_str());
    const std::vector<const char*> operands = operandWords(argc, argv, firstOption, argIndex, dashes);

    // While the working directory lies on no drive, relative operands name nothing.
    for (size_t i = 0; i < operands.size() && !findSettings.quiet; ++i) {
        if (relativeToUnknownDir(operands[i])) {
            printError("%s: no current directory: the working directory lies on no drive\n",
                       shownName(operands[i], 2).c_str());
            break;
        }
    }
    for (const char* operand : operands) {
        FindWalker walker;
        searchArgument(walker, operand, findSettings.treeDepth, findSettings.allDrives);
    }
    if (!findSettings.quiet) eraseProgress();
    return 0;
}
