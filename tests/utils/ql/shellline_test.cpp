// The commands of /execute, built by ql's own modules (shellword.h, formats.h)
// and checked by the shell itself: values stay one literal word in every
// quoting context, and name macros become variables only in commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats.h"
#include "shellword.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// What the shell writes for `command`, its values in the environment.
std::string shellOutput(const ShellCommand& command) {
    RunOptions o;
    o.env = {"PATH=/usr/bin:/bin", "HOME=/nonexistent"};
    o.env.insert(o.env.end(), command.environment.begin(), command.environment.end());
    o.timeoutSeconds = 20;
    RunResult r = run({"/bin/sh", "-c", command.line}, o);
    return r.out;
}

const std::vector<std::string> hostileValues = {
    "plain",
    "a b",
    "it's",
    "q\"d",
    "$(echo PWN)",
    "`echo PWN`",
    "a\\b",
    "\\",
    "'",
    "\"",
    "$HOME",
    "x;echo PWN",
    "new\nline",
    "",
    "!",
    "*",
    "~",
    "${x:-PWN}",
    "a\\'b",
    "'\"'\"",
    "#c",
    "-n",
    "a\\$b",
    "\\`",
    "tab\there",
    "&&echo PWN",
    ")",
    "$(",
    "(",
    "E",
    "  two  blanks  ",
    "esac",
    "QL_1",
};

TEST(ShellLine, ValuesStayOneLiteralWordInEveryQuotingContext) {
    struct Context {
        const char* before;      // shell text before the value
        const char* after;       // and after it
        const char* wrapBefore;  // what the output shows around the value
        const char* wrapAfter;
    } contexts[] = {
        {"", "", "", ""},
        {"\"", "\"", "", ""},
        {"'", "'", "", ""},
        {"x", "y", "x", "y"},
        {"\"a", "\"'b'", "a", "b"},
        {"'a'\"", "b\"", "a", "b"},
        {"\"$(printf '%s' ", ")\"", "", ""},
        {"\"$(printf '%s' \"", "\")\"", "", ""},
        {"\"$(printf '%s' '", "')\"", "", ""},
        {"\"$( (printf '%s' ", ") )\"", "", ""},
        {"\"`printf '%s' ", "`\"", "", ""},
        {"\\", "", "\\", ""},
        {"\"\\", "\"", "\\", ""},
        // A here-document, also with "<<-", inside a command substitution.
        {"\"$(cat <<E\n<", ">\nE\n)\"", "<", ">"},
        {"\"$(cat <<-E; cat <<F\n\t<", ">\n\tE\n(x)\nF\n)\"", "<", ">\n(x)"},
        {"\"$(cat <<E\n$(printf '%s' ", ")\nE\n)\"", "", ""},
        // "<<" in arithmetic is a shift.
        {"\"$(echo $((1<<2))\nprintf '%s' ", "x)\"", "4\n", "x"},
        // A case pattern ends with ")" inside $(...).
        {"\"$(case a in a) printf '%s' ", ";; esac)\"", "", ""},
        {"\"$(case a in (a) printf '%s' \"", "\";; esac)\"", "", ""},
        // \" inside `...` inside "...".
        {"\"`printf '%s' \\\"", "\\\"`\"", "", ""},
        {"\"`printf '<%s>' \\\"", "\\\"x`\"", "<", "x>"},
    };
    for (const Context& k : contexts) {
        for (const std::string& v : hostileValues) {
            ShellLine line("QL_");
            line.text("printf '[%s]' ");
            line.text(k.before);
            line.word(v);
            line.text(k.after);
            std::string expected = "[";
            expected.append(k.wrapBefore).append(v).append(k.wrapAfter).append("]");
            const ShellCommand& command = line.command();
            EXPECT_EQ(expected, shellOutput(command))
                << "context " << k.before << "|" << k.after << " value " << v << " line " << command.line;
            // The text the shell parses is the same whatever the value.
            ShellLine other("QL_");
            other.text("printf '[%s]' ");
            other.text(k.before);
            other.word("x");
            other.text(k.after);
            EXPECT_EQ(other.command().line, command.line) << v;
            EXPECT_EQ("printf '[%s]' " + std::string(k.before) + v + k.after, command.shown);
        }
    }
}

TEST(ShellLine, ValuesInACommentStayInTheComment) {
    for (const char* form : {"printf '[%s]' ok # ", "printf '[%s]' \"`printf ok # "}) {
        for (const std::string& v : hostileValues) {
            ShellLine line("QL_");
            line.text(form);
            line.word(v);
            line.text(form[14] == '"' ? "\n`\"" : " more");
            EXPECT_EQ("[ok]", shellOutput(line.command())) << form << v;
        }
    }
    // A "#" inside a word starts no comment.
    ShellLine line("QL_");
    line.text("printf '[%s]' a#");
    line.word("b c");
    EXPECT_EQ("[a#b c]", shellOutput(line.command()));
}

// Places the command line cannot prove are refused, and forms it once
// guessed wrong are placed; either way a value never runs.
TEST(ShellLine, AValueNeverRuns) {
    struct Form {
        const char* before;
        const char* after;
        bool placed;
    } forms[] = {
        {"cat <<'E'\n", "\nE\n", false},  // nothing expands there
        {"printf '[%s]' $(( 1 ", " ))", false},
        {"printf '[%s]' \"`printf '%s' \"", "\"`\"", false},  // a bare " inside "`...`"
        {"printf '[%s]' \"$(echo case) ", "\"", true},        // "case" as a plain word
        {"printf '[%s]' \"$(echo \\\") ", ")\"", true},
    };
    for (const Form& f : forms) {
        // Run, each would write RAN (a text that none of them holds).
        for (const std::string& v : {std::string("$(printf %s%s R AN)"), std::string("`printf %s%s R AN`"),
                                     std::string("x;printf %s%s R AN"), std::string("x\nprintf %s%s R AN")}) {
            ShellLine line("QL_");
            line.text(f.before);
            EXPECT_EQ(f.placed, line.word(v)) << f.before << v;
            line.text(f.after);
            RunOptions o;
            o.env = line.command().environment;
            o.timeoutSeconds = 20;
            RunResult r = run({"/bin/sh", "-c", line.command().line}, o);
            EXPECT_EQ((r.out + r.err).find("RAN"), std::string::npos) << f.before << v << "\n" << r.out << r.err;
            if (f.placed) {
                EXPECT_NE(r.out.find(v), std::string::npos) << f.before << v << "\n" << r.out;
            }
        }
    }
}

TEST(ShellLine, VariablePrefixClashesWithNothing) {
    char a[] = "HOME=/x", b[] = "QL_1=mine", c[] = "X=QL__";
    char* env[] = {a, b, c, nullptr};
    char* clean[] = {a, nullptr};
    EXPECT_EQ("QL_", variablePrefix(clean, {"echo {fullname}"}));
    EXPECT_EQ("QL___", variablePrefix(env, {"echo {fullname}"}));
    EXPECT_EQ("QL____", variablePrefix(clean, {"echo $QL_1 $QL__1", "$QL___x"}));
}

// A macro source with fixed values, for the expansion itself.
class FixedSource : public MacroSource {
public:
    void value(int index, std::string& out) override {
        static const char* values[] = {"/d/a b", "/d/a b.c", "/d/",        "",      "a b",
                                       ".c",     "7",        "01-02-1994", "10:20", "/d"};
        out += values[index];
    }
};

TEST(ExpandWith, NameMacrosBecomeVariablesOnlyInCommands) {
    setenv("QL_UNIT_WORDS", "x y", 1);
    FixedSource source;
    EXPECT_EQ("cp /d/a b.c /d/a b.bak", expandWith(String("cp {fullname} {basename}.bak"), source));
    struct Case {
        const char* format;
        const char* line;
        std::vector<std::string> environment;
        const char* shown;
    } cases[] = {
        {"cp {fullname} {basename}.bak",
         "cp \"${V1}\" \"${V2}\".bak",
         {"V1=/d/a b.c", "V2=/d/a b"},
         "cp /d/a b.c /d/a b.bak"},
        {"echo \"{filename}{ext}\" {size} {QL_UNIT_WORDS}",
         "echo \"${V1}${V2}\" 7 x y",
         {"V1=a b", "V2=.c"},
         "echo \"a b.c\" 7 x y"},
        {"echo '{-6:filename}'|", "echo ''\"${V1}\"''|", {"V1=a b   "}, "echo 'a b   '|"},
        {"echo {drive}", "echo \"${V1}\"", {"V1="}, "echo "},
        {"echo \\\\{filename}", "echo \\\\\"${V1}\"", {"V1=a b"}, "echo \\a b"},
        {"{date} {time}\\n", "01-02-1994 10:20\n", {}, "01-02-1994 10:20\n"},
    };
    for (const Case& k : cases) {
        ShellCommand command = commandWith(String(k.format), source, "V");
        EXPECT_EQ(k.line, command.line) << k.format;
        EXPECT_EQ(k.environment, command.environment) << k.format;
        EXPECT_EQ(k.shown, command.shown) << k.format;
    }
}

}  // namespace
