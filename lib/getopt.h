// Option parser: reads a tool's options one at a time from its argument vector,
// matching abbreviated names against the tool's table, and prints the option list
// that forms the body of every usage screen.
#pragma once

#include <cstdint>
#include <string>

#include "cstring.h"

// Values of OptionDef::argType.
constexpr int32_t argNone = 0;      // the option takes no argument
constexpr int32_t argOptional = 1;  // an argument may follow (":text", "+" or "-")
constexpr int32_t argRequired = 2;  // an argument is required (":text" or the next word)

// One row of a tool's option table. A table is a constant array ended by a row
// whose `name` is null (all fields zero); rows keep the order the tool declares.
struct OptionDef {
    int32_t argType;       // argNone, argOptional or argRequired
    int32_t id;            // what getOpt returns for this option
    const char* name;      // the name typed words are matched against
    const char* synopsis;  // the option column of the list ("tree n")
    const char* help;      // the description after the synopsis
};

// What getOpt returns for the word "--help" and for "--version" (or a prefix of
// the name after "--", in any letter case), the conventions of the Linux command
// line beside every tool's own options. Only a whole word counts, and only while
// "-" is a switch character. A switch character followed by "h" or "H" alone is
// a help request too, in a table where no option name begins with h.
constexpr int helpRequest = -2;
constexpr int versionRequest = -3;

// The argument of the option most recently returned by getOpt: "" when it had none.
extern String optArg;
// Error reporting: 0 at program start. When nonzero, every option error writes its
// message and the option list on standard error and ends the program with exit code 3.
extern int optErr;
// 1 when the options ended at a whole word "--" (while "-" is a switch
// character): getOpt returned -1 with *argIndex past it, so the words from
// there on are operands whatever they look like. 0 otherwise; set by each call.
extern int optEndedByDashes;
// With optErr set, called for a word that is an unknown or ambiguous option,
// with the whole word as typed: a line it returns (without a line end) is
// written after the message, before the option list. Null (the default), or an
// empty answer: nothing more.
extern std::string (*optWordNote)(const char* word);

// Returns the id of the next option in argv (or helpRequest, versionRequest), or
// -1 when the options are over (the word at argv[*argIndex] is then the first
// operand; *argIndex is not advanced past it, except past a "--" that ended
// the options). The caller sets *argIndex to 1
// before the first call. Several options in one word ("/s/q") are returned by
// successive calls. With optErr set an option error ends the program; with optErr
// 0 it returns -1 (an ambiguous name then selects the last matching row). argv is
// the program's null-terminated argument vector.
int getOpt(int* argIndex, char** argv, const OptionDef* table);

// Writes "options are:" and one line per row of `table` to standard error.
void listOptions(const OptionDef* table);
// The text that listOptions writes.
std::string optionList(const OptionDef* table);

// The current switch characters: the value of SWITCHCHAR when that variable exists
// (even empty), else "/-". Looked up anew on every call; valid until the environment changes.
const char* switchChars();

// Nonzero when `c` is one of the current switch characters; 0 for the zero byte.
int isSwitchChar(char c);

// The index of the row of `table` whose name `word` abbreviates (ignoring a-z case),
// or -1 when none does. A word that abbreviates two or more names ends the program
// with "ambiguous option" when optErr is set, else selects the last of them; an
// unknown word ends the program with "invalid option" when optErr is set.
int findOption(String word, const OptionDef* table);
