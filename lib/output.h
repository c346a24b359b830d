// What the tools write on standard output: every write checked, so that a result
// that cannot be written (a full disk, a closed descriptor) ends the tool with a
// message and a status of its own instead of passing for success; and names shown
// so that a terminal never takes a byte of them for a control sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The exit status of a tool whose standard output could not be written.
constexpr int exitWriteError = 4;

// Sets standard output up for the tool called `tool` ("dx"): line-buffered in
// 4096 bytes, and checked once more when the program ends (the last flush and the
// close). Call once, at the start of main; `tool` must stay valid.
void startOutput(const char* tool);

// Write on standard output. The first write that fails writes
// "TOOL: write error: REASON" (REASON the system's text) on standard error and
// ends the program with exitWriteError; these calls return only on success.
void writeOutput(std::string_view text);
void printOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands everything written so far to the system (a write after which nothing may
// be done unless it reached its reader, such as the name of a deleted file).
void flushOutput();

// Whether descriptor `fd` is a terminal (asked once per descriptor of the three
// standard streams).
bool isTerminal(int fd);

// Appends `name` to `out` as it is written on a stream: unchanged for a pipe or a
// file; for a terminal (`terminal` set), with every control byte as "?": the
// bytes 0x00-0x1F and 0x7F, a byte 0x80-0x9F outside a UTF-8 sequence, and the
// UTF-8 form of the controls U+0080-U+009F (one "?" each). Valid UTF-8 otherwise
// stays as it is.
void appendName(std::string& out, std::string_view name, bool terminal);
// `name` as appendName shows it on descriptor `fd`.
std::string shownName(std::string_view name, int fd);
// Writes `name` (shown for standard output) and a line feed on standard output.
void writeNameLine(std::string_view name);

// The width of the terminal on descriptor `fd` in columns, as the terminal
// says it now; 0 when `fd` is no terminal or gives no width.
int terminalColumns(int fd);
// Where the longest tail of `text` (as appendName shows it on a terminal) that
// takes at most `columns` columns starts: a byte offset at a character's start
// (text.size() when not even one character fits). In a UTF-8 locale (LC_ALL,
// LC_CTYPE, LANG) a character takes the columns wcwidth gives it (a wide one
// two); in any other locale, and for a byte that starts no valid sequence, each
// byte takes one, which never counts fewer columns than a terminal shows.
size_t tailWithin(std::string_view text, size_t columns);
// The columns `text` takes, counted as tailWithin counts them.
size_t textColumns(std::string_view text);
