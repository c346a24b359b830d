/*
 * Splits the command line by the two indexes option parsing leaves, firstOption and optionsEnd,
 * into searched and ignored words. The same bounds drive the note, so both must come from one
 * finished parse.
 */
#include "operands.h"

#include <cstring>

#include "getopt.h"
#include "output.h"

namespace {

// True when `word` holds a macro: a "{" with a "}" after it.
bool holdsMacro(const char* word) {
    const char* open = std::strchr(word, '{');
    return open && std::strchr(open + 1, '}');
}

// Descriptor 2, since main writes the note to standard error.
std::string shown(const char* word) { return shownName(word, 2); }

}  // namespace

std::vector<const char*> operandWords(int argc, char** argv, int firstOption, int optionsEnd, bool endedByDashes) {
    // Needs firstOption of at least 1; at 1 the range is empty. The pointers remain argv's own.
    std::vector<const char*> words(argv + 1, argv + firstOption);
    if (endedByDashes) words.insert(words.end(), argv + optionsEnd, argv + argc);
    return words;
}

std::string formatFormsLine() {
    std::string sw;
    // With an empty switch set, the forms appear without a prefix.
    if (char c = switchChars()[0]) sw = c;
    return "a format goes in its option's word: " + sw + "print:FORMAT, " + sw + "execute:COMMAND\n";
}

std::string misplacedWordNote(int argc, char** argv, int firstOption, int optionsEnd, bool endedByDashes) {
    const char* word = nullptr;
    std::string note;
    for (int i = 2; i < firstOption && !word; ++i) {
        if (holdsMacro(argv[i])) {
            word = argv[i];
            note = shown(word) + ": taken as an operand, a name to search for\n";
        }
    }
    // Runs only if no searched operand was noted. For "ql a /quiet b {size}", optionsEnd is 3: "b"
    // is passed over and "{size}" reported, naming "b" as the end.
    for (int i = optionsEnd; i < argc && !word && !endedByDashes; ++i) {
        if (!isSwitchChar(argv[i][0]) && !holdsMacro(argv[i])) continue;
        word = argv[i];
        if (i == optionsEnd)
            note = shown(word) +
                ": taken as an operand: the options end here, and ql ignores it and every word after it\n";
        else
            note = shown(word) + ": taken as an operand: the options end at " + shown(argv[optionsEnd]) +
                ", and ql ignores every word from there on\n";
    }
    if (word && holdsMacro(word)) note += formatFormsLine();
    return note;
}
