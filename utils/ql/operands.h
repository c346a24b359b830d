// The words of ql's command line that are not options: the operands it searches
// and the note on a word that was meant as an option or a format but is taken
// as an operand.
//
// The operands are the words before the first one that begins with a switch
// character and, when the options end at a word "--", every word after it. The
// options end otherwise at the first word that begins with no switch character;
// that word and every word after it are ignored.
#pragma once

#include <string>
#include <vector>

// The operands: argv[1 .. firstOption) and, with `endedByDashes`, argv[optionsEnd
// .. argc).
std::vector<const char*> operandWords(int argc, char** argv, int firstOption, int optionsEnd, bool endedByDashes);

// The note, one or two lines each ending in a line feed, on the first word that
// is taken as an operand although it looks meant for the options: a searched
// operand after the first that holds a macro ("{...}"), or an ignored word after
// the options that begins with a switch character or holds a macro; a second
// line says where a format goes when the word holds a macro. Empty when no word
// is such (words after "--" are operands as asked).
std::string misplacedWordNote(int argc, char** argv, int firstOption, int optionsEnd, bool endedByDashes);

// The usage screen's line on the working forms of a format:
// "a format goes in its option's word: /print:FORMAT, /execute:COMMAND", with
// the first switch character, and a line feed.
std::string formatFormsLine();
