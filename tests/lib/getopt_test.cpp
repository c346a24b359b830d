// Option parser: command lines parsed in this process (ids, optArg, the word
// counter after each call), and option errors run in the probe program (exact
// standard error and exit code 3).
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "getopt_table.h"
#include "testsupport.h"

using testsupport::probe;
using testsupport::run;

namespace {

// Sets SWITCHCHAR for one case (nullptr: unset) and puts back "unset" afterwards.
class SwitchChar {
public:
    explicit SwitchChar(const char* value) {
        if (value)
            setenv("SWITCHCHAR", value, 1);
        else
            unsetenv("SWITCHCHAR");
    }
    ~SwitchChar() { unsetenv("SWITCHCHAR"); }
};

// What one getOpt call answered: the id, optArg (nullptr: not checked, as after
// -1, where it keeps its last value) and the counter after the call.
struct Step {
    int id;
    const char* arg;
    int next;
};

struct ParseCase {
    std::vector<const char*> words;  // the words after the program name
    const char* switchChar;          // SWITCHCHAR for the case; nullptr: unset
    std::vector<Step> steps;         // every call up to and including the -1
};

std::string describe(const ParseCase& c) {
    std::string s = "SWITCHCHAR=" + std::string(c.switchChar ? c.switchChar : "(unset)") + " words:";
    for (const char* w : c.words) s += std::string(" '") + w + "'";
    return s;
}

// Makes as many getOpt calls as the case lists and compares each one.
void parseAndCompare(const ParseCase& c, const OptionDef* table) {
    SwitchChar sw(c.switchChar);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("tool"));
    for (const char* w : c.words) argv.push_back(const_cast<char*>(w));
    argv.push_back(nullptr);
    int index = 1;
    for (size_t k = 0; k < c.steps.size(); ++k) {
        int id = getOpt(&index, argv.data(), table);
        const Step& want = c.steps[k];
        EXPECT_EQ(id, want.id) << describe(c) << " call " << k + 1;
        if (want.arg) {
            EXPECT_STREQ(optArg.text(), want.arg) << describe(c) << " call " << k + 1;
        }
        EXPECT_EQ(index, want.next) << describe(c) << " call " << k + 1;
        if (id != want.id) break;
    }
}

const ParseCase parseCases[] = {
    // Abbreviations, any letter case, either default switch character.
    {{"/s"}, nullptr, {{1, "", 2}, {-1, nullptr, 2}}},
    {{"/SUB"}, nullptr, {{1, "", 2}, {-1, nullptr, 2}}},
    {{"-Subdirs"}, nullptr, {{1, "", 2}, {-1, nullptr, 2}}},
    {{"/quIET"}, nullptr, {{2, "", 2}, {-1, nullptr, 2}}},
    {{"/da"}, nullptr, {{12, "", 2}, {-1, nullptr, 2}}},
    {{"/di"}, nullptr, {{11, "", 2}, {-1, nullptr, 2}}},
    {{"/DIRSONLY"}, nullptr, {{11, "", 2}, {-1, nullptr, 2}}},
    {{"/allf"}, nullptr, {{7, "", 2}, {-1, nullptr, 2}}},
    {{"/?"}, nullptr, {{5, "", 2}, {-1, nullptr, 2}}},
    // Several options in one word: the counter moves once, after the last.
    {{"/s/q"}, nullptr, {{1, "", 1}, {2, "", 2}, {-1, nullptr, 2}}},
    {{"-s/q/da"}, nullptr, {{1, "", 1}, {2, "", 1}, {12, "", 2}, {-1, nullptr, 2}}},
    {{"/s", "-q"}, nullptr, {{1, "", 2}, {2, "", 3}, {-1, nullptr, 3}}},
    // Required argument: next word, ":" attached, ":" then the next word whatever it is.
    {{"/tree", "3"}, nullptr, {{3, "3", 3}, {-1, nullptr, 3}}},
    {{"/tree:3"}, nullptr, {{3, "3", 2}, {-1, nullptr, 2}}},
    {{"/tree:", "3"}, nullptr, {{3, "3", 3}, {-1, nullptr, 3}}},
    {{"/tree:", "/s"}, nullptr, {{3, "/s", 3}, {-1, nullptr, 3}}},
    {{"/t:/s/q"}, nullptr, {{3, "/s/q", 2}, {-1, nullptr, 2}}},
    {{"/tree", "3", "4"}, nullptr, {{3, "3", 3}, {-1, nullptr, 3}}},
    {{"/tree", "3", "/q", "x"}, nullptr, {{3, "3", 3}, {2, "", 4}, {-1, nullptr, 4}}},
    {{"/tree+"}, nullptr, {{3, "+", 2}, {-1, nullptr, 2}}},
    {{"/q/tree", "2"}, nullptr, {{2, "", 1}, {3, "2", 3}, {-1, nullptr, 3}}},
    // Optional argument: only from its own word, or the next word after ":".
    {{"/print"}, nullptr, {{4, "", 2}, {-1, nullptr, 2}}},
    {{"/print:{name}"}, nullptr, {{4, "{name}", 2}, {-1, nullptr, 2}}},
    {{"/print+"}, nullptr, {{4, "+", 2}, {-1, nullptr, 2}}},
    {{"/print-"}, nullptr, {{4, "-", 2}, {-1, nullptr, 2}}},
    {{"/print", "x"}, nullptr, {{4, "", 2}, {-1, nullptr, 2}}},
    {{"/print", "/q"}, nullptr, {{4, "", 2}, {2, "", 3}, {-1, nullptr, 3}}},
    {{"/print:", "/q"}, nullptr, {{4, "/q", 3}, {-1, nullptr, 3}}},
    {{"/p:a:b+c"}, nullptr, {{4, "a:b+c", 2}, {-1, nullptr, 2}}},
    // After a sign the word goes on with another option, or is the first operand.
    {{"/print+/s"}, nullptr, {{4, "+", 1}, {1, "", 2}, {-1, nullptr, 2}}},
    {{"/print-x"}, nullptr, {{4, "-", 1}, {-1, nullptr, 1}}},
    {{"/tree-/q"}, nullptr, {{3, "-", 1}, {2, "", 2}, {-1, nullptr, 2}}},
    // Operands end the options; later option words are operands too.
    {{"file", "/s"}, nullptr, {{-1, nullptr, 1}}},
    {{"/s", "file", "/q"}, nullptr, {{1, "", 2}, {-1, nullptr, 2}}},
    {{""}, nullptr, {{-1, nullptr, 1}}},
    {{}, nullptr, {{-1, nullptr, 1}}},
    // SWITCHCHAR replaces the switch characters, and is read on every call.
    {{"/s"}, "-", {{-1, nullptr, 1}}},
    {{"-s"}, "-", {{1, "", 2}, {-1, nullptr, 2}}},
    {{"-s/q"}, "-", {{1, "", 1}, {-1, nullptr, 1}}},
    {{"-s", "-q", "/s"}, "-", {{1, "", 2}, {2, "", 3}, {-1, nullptr, 3}}},
    {{"-print:a/b"}, "-", {{4, "a/b", 2}, {-1, nullptr, 2}}},
    {{"/s"}, "", {{-1, nullptr, 1}}},
    {{"-s"}, "", {{-1, nullptr, 1}}},
    // The delimiters stay "+-:/" whatever the switch characters are.
    {{"xs/q"}, "x", {{1, "", 1}, {-1, nullptr, 1}}},
    {{"xs/q"}, "x/", {{1, "", 1}, {2, "", 2}, {-1, nullptr, 2}}},
    {{"xtree", "-q"}, "x", {{3, "-q", 3}, {-1, nullptr, 3}}},
    // "--help" and "--version": whole words, any prefix of the name, any letter case,
    // while "-" is a switch character.
    {{"--help"}, nullptr, {{helpRequest, "", 2}, {-1, nullptr, 2}}},
    {{"--version"}, nullptr, {{versionRequest, "", 2}, {-1, nullptr, 2}}},
    {{"--He"}, nullptr, {{helpRequest, "", 2}, {-1, nullptr, 2}}},
    {{"--v", "x"}, nullptr, {{versionRequest, "", 2}, {-1, nullptr, 2}}},
    {{"/s", "--help", "/q"}, nullptr, {{1, "", 2}, {helpRequest, "", 3}, {2, "", 4}, {-1, nullptr, 4}}},
    {{"--help"}, "-", {{helpRequest, "", 2}, {-1, nullptr, 2}}},
    {{"--help"}, "/", {{-1, nullptr, 1}}},
    {{"x", "--help"}, nullptr, {{-1, nullptr, 1}}},
    // "--" ends the options: the counter moves past it, and the next word is the
    // first operand whatever it looks like. With "/" alone it is an operand itself.
    {{"--"}, nullptr, {{-1, nullptr, 2}}},
    {{"/s", "--", "/q"}, nullptr, {{1, "", 2}, {-1, nullptr, 3}}},
    {{"--", "--help"}, "-", {{-1, nullptr, 2}}},
    {{"--"}, "/", {{-1, nullptr, 1}}},
    {{"/tree:", "--"}, nullptr, {{3, "--", 3}, {-1, nullptr, 3}}},
    // A switch character and "h" alone, where no name begins with h, asks for help.
    {{"-h"}, nullptr, {{helpRequest, "", 2}, {-1, nullptr, 2}}},
    {{"/H", "/q"}, nullptr, {{helpRequest, "", 2}, {2, "", 3}, {-1, nullptr, 3}}},
    {{"-h"}, "/", {{-1, nullptr, 1}}},
};

TEST(GetOpt, CommandLines) {
    // Reporting on, as in the tools: a wrongly reported error ends this test
    // program with exit code 3 and the message on standard error.
    optErr = 1;
    for (const ParseCase& c : parseCases) parseAndCompare(c, probeOptions);
}

// With reporting off, every option error answers -1 without printing; the word
// stays at the counter unless it was already passed. An ambiguous word selects
// the last matching row.
TEST(GetOpt, ErrorsWithReportingOff) {
    const ParseCase cases[] = {
        {{"/x", "/s"}, nullptr, {{-1, nullptr, 1}, {-1, nullptr, 1}}},
        {{"/d"}, nullptr, {{11, "", 2}, {-1, nullptr, 2}}},
        {{"/"}, nullptr, {{5, "", 2}, {-1, nullptr, 2}}},
        {{"/all"}, nullptr, {{7, "", 2}, {-1, nullptr, 2}}},
        {{"/subdirs:x"}, nullptr, {{-1, nullptr, 1}}},
        {{"/subdirs+"}, nullptr, {{-1, nullptr, 1}}},
        {{"/tree/s"}, nullptr, {{-1, nullptr, 1}}},
        {{"/tree"}, nullptr, {{-1, nullptr, 2}}},
        {{"/tree", "/s"}, nullptr, {{-1, nullptr, 2}}},
        {{"/tree:"}, nullptr, {{-1, nullptr, 2}}},
        {{"--help"}, nullptr, {{helpRequest, "", 2}, {-1, nullptr, 2}}},
        // After a -1 in the middle of a word the next call starts again at the counter's word.
        {{"/s/x", "/q"}, nullptr, {{1, "", 1}, {-1, nullptr, 1}, {1, "", 1}, {-1, nullptr, 1}}},
    };
    optErr = 0;
    for (const ParseCase& c : cases) parseAndCompare(c, probeOptions);
    optErr = 1;
}

TEST(GetOpt, FindOption) {
    struct Case {
        const char* word;
        int row;
    } cases[] = {
        {"s", 0}, {"SUBDIRS", 0}, {"subdirsx", -1}, {"q", 1}, {"tr", 2}, {"dA", 4}, {"dir", 5},
        {"d", 5}, {"all", 7},     {"allfiles", 7},  {"", 8},  {"?", 8},  {"x", -1}, {"5", -1},
    };
    optErr = 0;
    for (const Case& c : cases) EXPECT_EQ(findOption(c.word, probeOptions), c.row) << c.word;
    optErr = 1;
    const OptionDef one[] = {{argNone, 9, "only", "only", ""}, {0, 0, nullptr, nullptr, nullptr}};
    EXPECT_EQ(findOption("", one), 0);
    EXPECT_EQ(findOption("ONL", one), 0);
}

// A name part is copied into a 128-byte buffer: up to 127 bytes it is matched
// as usual, a longer one selects no row even when the table holds that name.
// optEndedByDashes tells a "--" that ended the options from the end of the
// options at an operand.
TEST(GetOpt, EndedByDashes) {
    const struct {
        std::vector<const char*> words;
        int dashes;
    } ends[] = {{{"--", "x"}, 1}, {{"/s", "x"}, 0}, {{"/s"}, 0}, {{"/tree:", "--", "x"}, 0}};
    for (const auto& e : ends) {
        std::vector<char*> argv{const_cast<char*>("tool")};
        for (const char* w : e.words) argv.push_back(const_cast<char*>(w));
        argv.push_back(nullptr);
        int index = 1;
        while (getOpt(&index, argv.data(), probeOptions) != -1) {
        }
        EXPECT_EQ(optEndedByDashes, e.dashes) << e.words[0];
    }
}

// A table with a name that begins with h keeps "/h" for that option.
TEST(GetOpt, LetterHOfATableThatHasIt) {
    const OptionDef withH[] = {
        {argNone, 1, "hidden", "hidden", ""},
        {argNone, 2, "quiet", "quiet", ""},
        {0, 0, nullptr, nullptr, nullptr},
    };
    parseAndCompare({{"/h"}, nullptr, {{1, "", 2}, {-1, nullptr, 2}}}, withH);
    parseAndCompare({{"-H"}, nullptr, {{1, "", 2}, {-1, nullptr, 2}}}, withH);
    parseAndCompare({{"--help"}, nullptr, {{helpRequest, "", 2}, {-1, nullptr, 2}}}, withH);
}

TEST(GetOpt, LongNames) {
    std::string n127(127, 'k');
    std::string n128(128, 'k');
    std::string n5000(5000, 'k');
    const OptionDef table[] = {
        {argNone, 1, n127.c_str(), "k", ""},
        {argOptional, 2, n5000.c_str(), "kk", ""},
        {0, 0, nullptr, nullptr, nullptr},
    };
    std::string w127 = "/" + n127, w128 = "/" + n128 + ":x", w5000 = "/" + n5000 + "+";
    optErr = 0;
    // 127 bytes abbreviate both names.
    parseAndCompare({{w127.c_str()}, nullptr, {{2, "", 2}, {-1, nullptr, 2}}}, table);
    parseAndCompare({{w128.c_str()}, nullptr, {{-1, nullptr, 1}}}, table);
    parseAndCompare({{w5000.c_str()}, nullptr, {{-1, nullptr, 1}}}, table);
    optErr = 1;
}

TEST(GetOpt, SwitchChars) {
    struct Case {
        const char* env;
        const char* chars;
        const char* yes;
        const char* no;
    } cases[] = {
        {nullptr, "/-", "/-", "+:x"},
        {"-", "-", "-", "/"},
        {"", "", "", "/-"},
        {"+/", "+/", "+/", "-"},
    };
    for (const Case& c : cases) {
        SwitchChar sw(c.env);
        EXPECT_STREQ(switchChars(), c.chars);
        for (const char* p = c.yes; *p; ++p) EXPECT_NE(isSwitchChar(*p), 0) << *p;
        for (const char* p = c.no; *p; ++p) EXPECT_EQ(isSwitchChar(*p), 0) << *p;
        EXPECT_EQ(isSwitchChar('\0'), 0);
    }
}

// The option list of the probe table with "/" shown; other switch characters
// replace the "/" after the leading blank.
const std::string defaultList =
    "options are:\n"
    " /subdirs                       include sub-directories\n"
    " /quiet                         supress messages\n"
    " /tree n                        walk n levels down\n"
    " /print [format]                print each match\n"
    " /date                          by date\n"
    " /dirsonly                      directories only\n"
    " /all                           all drives\n"
    " /allfiles                      hidden files too\n"
    " /?                             this screen\n";

std::string listWith(const std::string& sw) {
    std::string s = defaultList;
    for (size_t p = 0; (p = s.find("\n /", p)) != std::string::npos; p += 2 + sw.size()) s.replace(p + 2, 1, sw);
    return s;
}

std::vector<std::string> probeEnv(const char* switchChar) {
    std::vector<std::string> env = testsupport::pinnedEnv();
    if (switchChar) env.push_back(std::string("SWITCHCHAR=") + switchChar);
    return env;
}

TEST(GetOpt, OptionList) {
    EXPECT_NE(defaultList.find(" /quiet" + std::string(25, ' ') + "supress messages\n"), std::string::npos);
    struct Case {
        const char* env;
        std::string expected;
    } cases[] = {
        {nullptr, defaultList}, {"-/", listWith("-")}, {"", listWith("")},  // no switch character to show
    };
    for (const Case& c : cases) {
        testsupport::RunOptions opts;
        opts.env = probeEnv(c.env);
        auto r = run({probe("getopt_probe"), "=list"}, opts);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.expected) << (c.env ? c.env : "(unset)");
    }
}

struct ErrorCase {
    std::vector<std::string> words;
    const char* switchChar;
    std::string message;  // the first line on standard error; the option list follows
    std::string out;      // what the probe printed for the options before the error
};

TEST(GetOpt, OptionErrors) {
    const std::string k300(300, 'k');
    const std::string k127(127, 'k');
    const ErrorCase cases[] = {
        {{"/x"}, nullptr, "invalid option x\n", ""},
        {{"-5"}, nullptr, "invalid option 5\n", ""},
        {{"/Xyz"}, nullptr, "invalid option Xyz\n", ""},
        {{"/subdirsx"}, nullptr, "invalid option subdirsx\n", ""},
        {{"/" + k127}, nullptr, "invalid option " + k127 + "\n", ""},
        {{"/" + k300 + ":v"}, nullptr, "invalid option " + k300 + "\n", ""},
        // An empty name: the message shows the word from its switch character.
        {{"/"}, nullptr, "ambiguous option /\n", ""},
        {{"/:"}, nullptr, "ambiguous option /:\n", ""},
        {{"--helpme"}, nullptr, "ambiguous option --helpme\n", ""},
        {{"-/s"}, "-", "ambiguous option -/s\n", ""},
        {{"/s//q"}, nullptr, "ambiguous option //q\n", "id=1 arg=[] next=1\n"},
        {{"/s/--help"}, nullptr, "ambiguous option /--help\n", "id=1 arg=[] next=1\n"},
        {{"/d"}, nullptr, "ambiguous option d\n", ""},
        {{"-D"}, nullptr, "ambiguous option D\n", ""},
        {{"/ALL"}, nullptr, "ambiguous option ALL\n", ""},
        {{"/subdirs-"}, nullptr, "option subdirs cannot take an argument\n", ""},
        {{"/sub:x"}, nullptr, "option subdirs cannot take an argument\n", ""},
        {{"/S+"}, nullptr, "option subdirs cannot take an argument\n", ""},
        {{"/tree"}, nullptr, "option tree requires an argument\n", ""},
        {{"/tr", "/s"}, nullptr, "option tree requires an argument\n", ""},
        {{"/tree", "-5"}, nullptr, "option tree requires an argument\n", ""},
        {{"/tree/s", "3"}, nullptr, "option tree requires an argument\n", ""},
        {{"/tree:"}, nullptr, "missing argument for option tree\n", ""},
        {{"/p:"}, nullptr, "missing argument for option print\n", ""},
        // Options before the error have been returned already.
        {{"/s", "/xyz"}, nullptr, "invalid option xyz\n", "id=1 arg=[] next=2\n"},
        {{"/s/x"}, nullptr, "invalid option x\n", "id=1 arg=[] next=1\n"},
        {{"/print+/d"}, nullptr, "ambiguous option d\n", "id=4 arg=[+] next=1\n"},
        {{"-x"}, "-", "invalid option x\n", ""},
        {{"-tree", "-s"}, "-", "option tree requires an argument\n", ""},
        // "h" is help only as a whole word.
        {{"/hx"}, nullptr, "invalid option hx\n", ""},
        {{"/h:x"}, nullptr, "invalid option h\n", ""},
        {{"/s/h"}, nullptr, "invalid option h\n", "id=1 arg=[] next=1\n"},
        // "--" ends the options only as a whole word.
        {{"---"}, nullptr, "ambiguous option ---\n", ""},
        {{"/s/--"}, nullptr, "ambiguous option /--\n", "id=1 arg=[] next=1\n"},
    };
    for (const ErrorCase& c : cases) {
        std::vector<std::string> argv = {probe("getopt_probe")};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        testsupport::RunOptions opts;
        opts.env = probeEnv(c.switchChar);
        auto r = run(argv, opts);
        std::string where = c.words[0].substr(0, 20);
        EXPECT_EQ(r.status, 3) << where;
        EXPECT_EQ(r.out, c.out) << where;
        EXPECT_EQ(r.err, c.message + listWith(c.switchChar ? c.switchChar : "/")) << where;
    }
}

// The probe as a tool uses it: options, then operands in order.
TEST(GetOpt, OperandsAfterOptions) {
    testsupport::RunOptions opts;
    opts.env = probeEnv(nullptr);
    auto r = run({probe("getopt_probe"), "/s/tree", "2", "a", "/q", "b"}, opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "id=1 arg=[] next=1\n"
              "id=3 arg=[2] next=3\n"
              "end next=3\n"
              "operand [a]\n"
              "operand [/q]\n"
              "operand [b]\n");
}

}  // namespace
