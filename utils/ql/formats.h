// The print and execute formats of ql. A format is text with escapes and
// macros in braces:
//   \\  one backslash      \n  line feed      \t  tab
//   \0  a zero byte, in a /print format (a record end for xargs -0); in an
//       /execute format both characters stay, for the command to read
//   \c  (any other c) both characters as they are, so "\{" opens no macro; a
//       backslash at the very end stands for itself
//   {name}          the value of a built-in macro (macroTable) or, failing that,
//                   of the environment variable of exactly that name ("" if none)
//   {W:name}        the value right-justified in W columns (never shortened)
//   {-W:name}       the value left-justified in W columns
// A width field starts only with "-" or a digit; its text runs to the next ":" (or
// to the end of the format) and is read as atoi reads it. A "{" without a "}"
// takes the rest of the format as the name.
//
// In /execute formats the macros of the entry's name (basename, fullname, dir,
// drive, filename, ext, path) give the host's form of the name, each handed to
// the command processor in a variable of its own and referred to in the command
// text, so that it stays one literal shell word (see shellword.h); /print gives
// the forms ql writes paths in: the OS/2 forms, or with OS2UTILS_HOSTPATHS=1
// the host forms as well.
#pragma once

#include <string>

#include "cstring.h"
#include "entrynames.h"
#include "shellword.h"

class DirEntry;

// One built-in macro: its name and the help text of the /macros listing.
struct MacroDef {
    const char* name;
    const char* help;
};
// The built-in macros in table order, ended by a null row; the position selects
// how the value is computed.
extern const MacroDef macroTable[];

// /print with `format`: appended to printFormats unless empty.
void addPrintFormat(const String& format);
// /execute with `format`: appended to execFormats unless empty. A format that
// places a name macro where the command line's model of the shell cannot place
// it exactly (commandRefusal) is refused with a message and exit status 1.
void addExecFormat(const String& format);
// Why `format` cannot be run as a command: the first name macro that cannot be
// placed and the shell construct in the way; "" when every one can.
std::string commandRefusal(const String& format);

// The action for a match: unless printing is off, the erase sequence (unless
// /quiet) and then the full name and a line feed, or every print format expanded.
void printEntry(EntryNames& names, DirEntry& entry);
// What printEntry writes on standard output for the entry, into `text`.
void printedText(EntryNames& names, DirEntry& entry, std::string& text);
// The action for a match: each execute format expanded into a command, echoed to
// standard error with the values in place (unless /quiet) and run through the
// command processor with the values in its environment; ql waits for each
// command; its outcome is ignored.
void executeEntry(EntryNames& names, DirEntry& entry);

// The print form of `format` for the entry.
String expandFormat(DirEntry& entry, const String& format);
// The value of the macro `name` for the entry, in print form.
String macroValue(DirEntry& entry, const String& name);

// Writes the title and the macro listing to standard error and ends the program
// with exit status 1.
[[noreturn]] void listMacros();

// --- The expansion itself, open to the tests -------------------------------

// Where an expansion takes the values of the built-in macros from.
class MacroSource {
public:
    virtual ~MacroSource() = default;
    // Appends the value of built-in macro number `index` (its row in macroTable).
    virtual void value(int index, std::string& out) = 0;
};

// Appends the value of name macro `index` (basename, fullname, dir, drive,
// filename, ext or path) for `parts`.
void nameMacro(int index, const NameParts& parts, std::string& out);

// Expands `format` with `source`, as /print does; with `print` false by the
// escapes of an /execute format ("\0" stays two characters), as its echo shows it.
std::string expandWith(const String& format, MacroSource& source, bool print = true);
// Expands `format` with `source` into a command: the name macros become
// references to variables named `prefix` and a number, everything else is shell text.
// When a name cannot be placed, the command stops before it and `refusal` (if
// given) says why; else `refusal` is made empty.
ShellCommand commandWith(const String& format, MacroSource& source, const std::string& prefix,
                         std::string* refusal = nullptr);
