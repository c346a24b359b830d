#include "operands.h"

std::vector<const char*> operandWords(int argc, char** argv, int firstOption, int optionsEnd, bool endedByDashes) {
    std::vector<const char*> words(argv + 1, argv + firstOption);
    if (endedByDashes) words.insert(words.end(), argv + optionsEnd, argv + argc);
    return words;
}
