// The words of ql's command line that it searches.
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

// The usage screen's line on the working forms of a format:
// "a format goes in its option's word: /print:FORMAT, /execute:COMMAND", with
// the first switch character, and a line feed.
std::string formatFormsLine();
