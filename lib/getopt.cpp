// Option parser.
//
// Grammar of an option word, as getOpt reads it. S is any current switch
// character (SWITCHCHAR, by default "/" or "-"); the name part ends at the first
// of the fixed delimiters "+", "-", ":" and "/", whatever SWITCHCHAR holds.
//
//   word     = S option { more }
//   option   = name [ ":" text | sign ]
//   more     = S option           after a name that ended at "/", that "/" is the S;
//                                 after a sign, the next byte must be an S
//   name     = { byte other than "+" "-" ":" "/" }   at most 127 bytes; matched as a
//                                 case-insensitive prefix of exactly one table name
//   sign     = "+" | "-"          the argument is the sign itself
//   text     = the rest of the word, "/" included; the argument
//
// Arguments of the three option kinds:
//   argNone      no ":" and no sign may follow the name
//   argOptional  ":text" or a sign; a bare "name" leaves the argument ""
//   argRequired  ":text" or a sign, or, at the end of its word, the next word when
//                that word exists and does not begin with S
// A word ending in ":" (empty text) takes the next word as the argument, whatever
// it looks like. The options end at the first word that does not begin with S; a
// word whose rest after a sign does not begin with S is the first operand as a whole.
// Apart from this grammar, whole words of their own (while "-" is a switch
// character for the first two): "--" ends the options, the next word being the
// first operand whatever it looks like; "--" followed by a prefix of "help" or
// "version" is a request; and a switch character followed by "h" alone asks for
// help where no option name begins with h.

#include "getopt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output.h"

// Built before main like every static String of the library; its empty value
// points at String's constant-initialised empty text, so no order problem arises.
String optArg;
int optErr = 0;
int optEndedByDashes = 0;
std::string (*optWordNote)(const char* word) = nullptr;

namespace {

// Where the next call resumes inside the current word; null between words.
const char* scanPos = nullptr;

// The name part of the option word being parsed: at most 127 bytes and the zero.
constexpr int nameSize = 128;
char nameBuf[nameSize];

const char* const delimiters = "+-:/";

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Writes the message (and for a word that is no option, the tool's note on it)
// and the option list, and ends the program with exit code 3.
[[noreturn]] void optionError(const OptionDef* table, const char* fmt, const char* what,
                              const char* word = nullptr) {
    std::fprintf(stderr, fmt, what);
    if (word && optWordNote) {
        std::string note = optWordNote(word);
        if (!note.empty()) std::fprintf(stderr, "%s\n", shownName(note, 2).c_str());
    }
    listOptions(table);
    std::exit(3);
}

// True when the name of a row of `table` begins with `letter` (upper case), in either case.
bool nameBeginsWith(const OptionDef* table, char letter) {
    for (const OptionDef* row = table; row->name; ++row)
        if (upper(row->name[0]) == letter) return true;
    return false;
}

// helpRequest or versionRequest for the text after "--" of a whole word, else 0.
int longRequest(const char* name) {
    static const struct {
        const char* name;
        int request;
    } requests[] = {{"HELP", helpRequest}, {"VERSION", versionRequest}};
    if (!*name) return 0;
    for (const auto& r : requests) {
        size_t k = 0;
        while (name[k] && upper(name[k]) == r.name[k]) ++k;
        if (!name[k]) return r.request;
    }
    return 0;
}

// The row of `table` that `word` selects (see findOption); an error message shows
// `typed`, and a note on `whole`, the word it came from (null: none).
int findRow(const String& word, const OptionDef* table, const char* typed, const char* whole = nullptr) {
    String key = toUpper(word);
    int n = key.length();
    int found = -1;
    for (int i = 0; table[i].name; ++i) {
        const char* name = table[i].name;
        int k = 0;
        while (k < n && name[k] && upper(name[k]) == key[k + 1]) ++k;
        if (k < n) continue;  // the word is not a prefix of this name
        if (found >= 0 && optErr) optionError(table, "ambiguous option %s\n", typed, whole);
        found = i;  // with reporting off the last matching row wins
    }
    if (found < 0 && optErr) optionError(table, "invalid option %s\n", typed, whole);
    return found;
}

// The options are over, or an error was met with reporting off: the next call
// starts afresh at argv[*argIndex].
int stop() {
    scanPos = nullptr;
    return -1;
}

// A whole word that asks for something of its own before the grammar applies:
// "--" ends the options (the next word is the first operand, whatever it looks
// like), "--NAME" is a help or version request, and a switch character with "h"
// alone is a help request when no option name begins with h. 0 when the word is
// none of these; otherwise what getOpt returns, *argIndex advanced past it.
int wholeWordRequest(int* argIndex, char** argv, const OptionDef* table) {
    const char* word = argv[*argIndex];
    int request = 0;
    if (word[0] == '-' && word[1] == '-') {
        if (!word[2]) {
            ++*argIndex;
            optEndedByDashes = 1;
            return stop();
        }
        request = longRequest(word + 2);
    } else if (upper(word[1]) == 'H' && !word[2] && !nameBeginsWith(table, 'H')) {
        request = helpRequest;
    }
    if (request) {
        ++*argIndex;
        scanPos = nullptr;
    }
    return request;
}

// The argument of `opt` when its name ends its word or is followed by "/" (the
// next option of the same word): a required argument is the next word.
int argumentAtEnd(const OptionDef& opt, int* argIndex, char** argv, const OptionDef* table, const char* delim) {
    if (!*delim) ++*argIndex;
    scanPos = delim;
    if (opt.argType == argRequired) {
        const char* next = argv[*argIndex];
        if (!next || isSwitchChar(next[0])) {
            if (optErr) optionError(table, "option %s requires an argument\n", opt.name);
            return stop();
        }
        optArg = next;
        ++*argIndex;
    }
    return opt.id;
}

// The argument after a ":": the rest of the word, or the next word when the
// rest is empty.
int argumentAfterColon(const OptionDef& opt, int* argIndex, char** argv, const OptionDef* table,
                       const char* delim) {
    if (opt.argType == argNone) {
        if (optErr) optionError(table, "option %s cannot take an argument\n", opt.name);
        return stop();
    }
    optArg = delim + 1;
    scanPos = nullptr;
    ++*argIndex;
    if (optArg.length() == 0) {
        const char* next = argv[*argIndex];
        if (!next) {
            if (optErr) optionError(table, "missing argument for option %s\n", opt.name);
            return stop();
        }
        optArg = next;
        ++*argIndex;
    }
    return opt.id;
}

// A sign after the name is the argument itself; the scan goes on after it.
int signArgument(const OptionDef& opt, int* argIndex, const OptionDef* table, const char* delim) {
    if (opt.argType == argNone) {
        if (optErr) optionError(table, "option %s cannot take an argument\n", opt.name);
        return stop();
    }
    optArg = *delim == '+' ? "+" : "-";
    scanPos = delim + 1;
    if (!*scanPos) ++*argIndex;
    return opt.id;
}

}  // namespace

const char* switchChars() {
    const char* env = std::getenv("SWITCHCHAR");
    return env ? env : "/-";
}

int isSwitchChar(char c) { return c != 0 && std::strchr(switchChars(), c) != nullptr; }

std::string optionList(const OptionDef* table) {
    // " %c%-30s%s\n"; with SWITCHCHAR set but empty there is no switch character to show.
    const char sw = switchChars()[0];
    std::string text = "options are:\n";
    for (const OptionDef* row = table; row->name; ++row) {
        text += ' ';
        if (sw) text += sw;
        const std::string synopsis = row->synopsis ? row->synopsis : "";
        text += synopsis;
        if (synopsis.size() < 30) text.append(30 - synopsis.size(), ' ');
        text += row->help ? row->help : "";
        text += '\n';
    }
    return text;
}

void listOptions(const OptionDef* table) { std::fputs(optionList(table).c_str(), stderr); }

int findOption(String word, const OptionDef* table) { return findRow(word, table, word.text()); }

int getOpt(int* argIndex, char** argv, const OptionDef* table) {
    if (!scanPos || !*scanPos) scanPos = argv[*argIndex];
    if (!scanPos || !isSwitchChar(*scanPos)) return stop();

    optArg = "";
    optEndedByDashes = 0;
    const char* word = argv[*argIndex];
    if (scanPos == word) {
        if (int request = wholeWordRequest(argIndex, argv, table)) return request;
    }
    const char* name = scanPos + 1;
    size_t nameLen = std::strcspn(name, delimiters);
    const char* delim = name + nameLen;

    if (nameLen >= size_t(nameSize)) {
        // Longer than the name buffer holds: it selects no row of any table.
        if (optErr) optionError(table, "invalid option %s\n", String(name)(1, int(nameLen)).text(), word);
        return stop();
    }
    std::memcpy(nameBuf, name, nameLen);
    nameBuf[nameLen] = 0;
    // An empty name abbreviates every name; a message then shows the rest of the
    // word from the switch character, so that it never names nothing.
    int row = findRow(String(nameBuf), table, nameLen ? nameBuf : scanPos, word);
    if (row < 0) return stop();
    const OptionDef& opt = table[row];

    switch (*delim) {
    case 0:
    case '/': return argumentAtEnd(opt, argIndex, argv, table, delim);
    case ':': return argumentAfterColon(opt, argIndex, argv, table, delim);
    default: return signArgument(opt, argIndex, table, delim);  // '+' or '-'
    }
}
