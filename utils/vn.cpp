// vn: lists the entries of its own environment (NAME=value) whose text matches one
// of the patterns on the command line, or the whole environment without patterns.
// A pattern becomes a case-insensitive regular expression: each "*" turns into ".*"
// and ".*=.*" is appended, so "b*" lists the entries with a B before a later "=".
// Everything goes to standard output; the exit code is 0 unless it cannot be written.
#include "cstring.h"
#include "output.h"
#include "regexp.h"

namespace {

const char* const revisionKeyword = "$Revision: 9.2 $";

void showTitle() {
    printOutput("VN-Display Environment, Version %s for OS/2, written for the os2utils suite;\n",
                revisionText(revisionKeyword));
    writeOutput("free to use, copy and change.\n");
}

void showUsage() {
    showTitle();
    writeOutput("usage is: vn pattern...\n");
    writeOutput("     e.g: vn b*\n");
}

// An entry on a line of its own; on a terminal its control bytes show as "?".
void writeEntry(const char* entry) { writeNameLine(entry); }

// The expression for one argument: every "*" becomes ".*", then ".*=.*" follows.
String expressionFor(const char* argument) {
    static const char tail[] = ".*=.*";
    int length = 0;
    for (const char* p = argument; *p; ++p) length += *p == '*' ? 2 : 1;
    String expression(length + int(sizeof tail) - 1);
    int at = 1;
    for (const char* p = argument; *p; ++p) {
        if (*p == '*') expression[at++] = '.';
        expression[at++] = *p;
    }
    for (const char* p = tail; *p; ++p) expression[at++] = *p;
    return expression;
}

// Writes every entry that the argument's expression matches, in stored order.
void listMatching(const char* argument, char** environment) {
    String expression = expressionFor(argument);
    RegExp pattern(expression.text(), 1);
    for (char** entry = environment; *entry; ++entry)
        if (pattern.match(*entry)) writeEntry(*entry);
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    startOutput("vn");

    // "?", "--help" or "--version" alone; with other words they are patterns too.
    const String only = argc == 2 ? String(argv[1]) : String();
    if (only == "?" || only == "--help") {
        showUsage();
    } else if (only == "--version") {
        showTitle();
    } else if (argc < 2) {
        for (char** entry = envp; *entry; ++entry) writeEntry(*entry);
    } else {
        for (int i = 1; i < argc; ++i) listMatching(argv[i], envp);
    }
    return 0;
}
