// The settings record shared by every part of ql: filled while the options are
// read, fixed during the search. Also the title and the two progress writes on
// standard error that several parts need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cstring.h"
#include "date.h"
#include "regexp.h"

struct FindSettings {
    int32_t treeDepth = -1;  // directory levels to search; -1 (any value but 0): no limit
    int printMode = 1;       // 0 print nothing, 1 print by default, 2 printing asked by /print
    int quiet = 0;           // 1 after /quiet: no progress, no command echo, no per-file messages
    int allDrives = 0;       // 1 after /all
    int filesOnly = 0;       // 1 after /filesonly (clears dirsOnly)
    int dirsOnly = 0;        // 1 after /dirsonly (clears filesOnly)
    int dateOp = -1;         // index into operatorTable; -1: no date test
    int sizeOp = -1;         // index into operatorTable; -1: no size test
    Date dateValue;          // right-hand side of the date test
    int64_t sizeValue = 0;   // right-hand side of the size test (a byte count)
    RegExp grepPattern;      // pattern of the text search
    int grepMode = 0;        // 0 no text search, 1 a line must match, 2 no line may match
};

// The one settings record of the program.
extern FindSettings findSettings;
// Arguments of /print and /execute, in command-line order (empty ones are not kept).
extern std::vector<String> printFormats;
extern std::vector<String> execFormats;

// The two title lines (program name, version, notice of rights).
std::string titleText();
// Writes the title to standard error.
void writeTitle();
// The progress line for the directory `path` (as shown: shownPath, not yet
// shownName) into `line`: "searching PATH" padded to 79 columns and a carriage
// return. When standard error is a terminal, the line fits the terminal's
// width less one column instead (the start of a long path given as "..."), so
// that it never wraps, and is padded to that width.
void progressLine(std::string_view path, std::string& line);
// The erase sequence: 79 blanks and a carriage return, or on a terminal as many
// blanks as the last progress line took.
std::string eraseText();
// Writes the erase sequence to standard error.
void eraseProgress();
// Every message of ql reaches standard error here: `length` bytes in one write
// where the system allows, so that the order of everything written is kept.
// While the text search runs on the walk's workers, the walk's messages go
// through TextAhead::writeError instead, which keeps them in walk order and
// hands them here.
void writeError(const char* text, size_t length);
void writeError(std::string_view text);
// The text of `format` and its arguments (as printf has them), by writeError.
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The number at the start of `text` as the C library's atoi reads it: leading white
// space, an optional sign, decimal digits up to the first other character; 0 without
// digits. Values beyond the range of the result saturate at its ends.
int64_t leadingNumber(const char* text);
int32_t leadingInt(const char* text);
