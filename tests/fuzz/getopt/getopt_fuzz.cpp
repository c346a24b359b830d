// libFuzzer harness for the option parser. The input's first line is the value
// of SWITCHCHAR ("\x01" alone: unset); each further line is one argument word.
// Error reporting is off (optErr 0), so every malformed word answers -1 instead
// of ending the run.
//
// Two checks against a reference written here from the option grammar:
//   findOption  every word (and every word with its first byte dropped, as the
//               name part of an option word) selects the last row whose name it
//               abbreviates, ignoring a-z case, or -1;
//   getOpt      the calls over the whole vector return the same ids with the same
//               arguments and stop at the same word; a whole word "--" and a
//               prefix of "help" or "version" is helpRequest or versionRequest,
//               a whole word "--" ends the options past it, and a switch
//               character with "h" alone (no name here begins with h) is
//               helpRequest.
// Built and run by tests/fuzz/run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "getopt.h"

namespace {

const OptionDef table[] = {
    {argNone, 7, "?", "?", "display this screen"},
    {argNone, 1, "subdirs", "subdirs", "include sub-directories"},
    {argNone, 2, "quiet", "quiet", "supress messages"},
    {argRequired, 3, "tree", "tree n", "walk n levels down"},
    {argOptional, 4, "print", "print [format]", "print each match"},
    {argNone, 5, "all", "all", "all drives"},
    {argNone, 6, "allfiles", "allfiles", "hidden files too"},
    {argRequired, 8, "date", "date expr", "a date test"},
    {argNone, 9, "dirsonly", "dirsonly", "directories only"},
    {0, 0, nullptr, nullptr, nullptr},
};

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// The last row whose name `word` abbreviates, or -1.
int referenceFind(const std::string& word) {
    int found = -1;
    for (int i = 0; table[i].name; ++i) {
        const char* name = table[i].name;
        if (word.size() > std::strlen(name)) continue;
        bool prefix = true;
        for (size_t k = 0; k < word.size() && prefix; ++k) prefix = upper(word[k]) == upper(name[k]);
        if (prefix) found = i;
    }
    return found;
}

// True when `rest` is a prefix (at least one byte) of `name`, ignoring a-z case.
bool abbreviates(const std::string& rest, const char* name) {
    if (rest.empty() || rest.size() > std::strlen(name)) return false;
    for (size_t k = 0; k < rest.size(); ++k)
        if (upper(rest[k]) != upper(name[k])) return false;
    return true;
}

struct Step {
    int id;
    std::string arg;
    bool operator==(const Step&) const = default;
};

// The option grammar with reporting off, over `words` (argv without the
// program name). Returns the steps up to the first -1; `stop` is the index (in
// argv terms) of the first operand.
std::vector<Step> referenceParse(const std::vector<std::string>& words, const std::string* sw, int& stop) {
    auto isSwitch = [sw](char c) {
        const char* set = sw ? sw->c_str() : "/-";
        return c != 0 && std::strchr(set, c) != nullptr;
    };
    std::vector<Step> steps;
    size_t word = 0;  // index into words
    size_t pos = 0;   // position inside words[word] of the next option
    bool inWord = false;
    for (;;) {
        if (!inWord || pos >= words[word].size()) {
            inWord = false;
            pos = 0;
        }
        if (word >= words.size() || !isSwitch(words[word][pos])) break;
        const std::string& w = words[word];
        if (!inWord && w == "--") {
            ++word;
            break;
        }
        if (!inWord && w.size() == 2 && upper(w[1]) == 'H') {
            steps.push_back({helpRequest, ""});
            ++word;
            continue;
        }
        if (!inWord && w.size() > 2 && w[0] == '-' && w[1] == '-') {
            std::string rest = w.substr(2);
            int request = abbreviates(rest, "help") ? helpRequest
                : abbreviates(rest, "version")      ? versionRequest
                                                    : 0;
            if (request) {
                steps.push_back({request, ""});
                ++word;
                continue;
            }
        }
        inWord = true;
        size_t nameStart = pos + 1;
        size_t nameEnd = w.find_first_of("+-:/", nameStart);
        if (nameEnd == std::string::npos) nameEnd = w.size();
        std::string name = w.substr(nameStart, nameEnd - nameStart);
        if (name.size() > 127) break;
        int row = referenceFind(name);
        if (row < 0) break;
        const OptionDef& opt = table[row];
        Step step{opt.id, ""};
        char delim = nameEnd < w.size() ? w[nameEnd] : '\0';
        if (delim == '\0' || delim == '/') {
            if (delim == '\0') {
                ++word;
                inWord = false;
            } else {
                pos = nameEnd;
            }
            if (opt.argType == argRequired) {
                // The word now at the counter: the next word at the end of this
                // one, or this very word after a "/".
                if (word >= words.size() || isSwitch(words[word][0])) break;
                step.arg = words[word];
                ++word;
                inWord = false;
            }
        } else if (delim == ':') {
            if (opt.argType == argNone) break;
            step.arg = w.substr(nameEnd + 1);
            ++word;
            inWord = false;
            if (step.arg.empty()) {
                if (word >= words.size()) break;
                step.arg = words[word];
                ++word;
            }
        } else {
            if (opt.argType == argNone) break;
            step.arg = std::string(1, delim);
            pos = nameEnd + 1;
            if (pos >= w.size()) {
                ++word;
                inWord = false;
            }
        }
        steps.push_back(step);
    }
    stop = int(word) + 1;
    return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else if (data[i])
            lines.back() += char(data[i]);
    }
    const std::string* sw = nullptr;
    if (lines[0] == "\x01") {
        unsetenv("SWITCHCHAR");
    } else {
        setenv("SWITCHCHAR", lines[0].c_str(), 1);
        sw = &lines[0];
    }
    std::vector<std::string> words(lines.begin() + 1, lines.end());

    optErr = 0;
    for (const std::string& w : words) {
        if (findOption(String(w.c_str()), table) != referenceFind(w)) std::abort();
        if (!w.empty() && findOption(String(w.c_str() + 1), table) != referenceFind(w.substr(1))) std::abort();
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("tool"));
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int expectedStop = 0;
    std::vector<Step> expected = referenceParse(words, sw, expectedStop);
    std::vector<Step> got;
    int index = 1;
    for (int id; (id = getOpt(&index, argv.data(), table)) != -1;) {
        // Every call consumes at least one byte, so the options always end.
        if (got.size() > size + 2 || index < 1 || index > int(argv.size()) - 1) std::abort();
        got.push_back({id, optArg.text()});
    }
    if (index != expectedStop || got != expected) std::abort();
    return 0;
}
