#include "operands.h"

#include "getopt.h"

std::vector<const char*> operandWords(int argc, char** argv, int firstOption, int optionsEnd, bool endedByDashes) {
    std::vector<const char*> words(argv + 1, argv + firstOption);
    if (endedByDashes) words.insert(words.end(), argv + optionsEnd, argv + argc);
    return words;
}

std::string formatFormsLine() {
    std::string sw;
    if (char c = switchChars()[0]) sw = c;
    return "a format goes in its option's word: " + sw + "print:FORMAT, " + sw + "execute:COMMAND\n";
}
