// The command lines of /execute against the real shells: formats made from the
// pieces of the shell language that ShellLine models (quotes, escapes, $(...),
// `...`, $((...)), comments, here-documents, case, subshells, redirections,
// ; && || | and line feeds), each run through dash and through bash with
// hostile values, must print every value whole, exactly where the format puts
// it; formats that place a value after or inside anything else must be
// refused. Each generated format knows its own output, so a wrong place shows
// as a difference from that output in either shell.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "shellword.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// Two control characters keep the sides apart: build() cuts a format at each hole, and withValue()
// fills in each value mark of an expected output. The literal pieces below hold neither, so
// neither can turn up by chance.
constexpr char hole = '\x02';   // in a format: a value
constexpr char value = '\x01';  // in an expected output: the value

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int formatCount = 1500;
#else
constexpr int formatCount = 2500;
#endif

// Values that break wherever they are not one quoted word.
const std::vector<std::string> hostileValues = {
    " a  *  b ", "'\"`$(echo PWN)`\\x\\", "-n\nx\ty;echo PWN", "$(echo PWN)${HOME}*?[a]~", "esac)#",
};

// The two strings are grown side by side, and whatever adds shell text must also add what that
// text prints. They need not hold equally many marks: a hole in a comment or in a command sent to
// /dev/null has no mark in the output.
struct Snip {
    std::string text;    // shell text, `hole` where a value goes
    std::string expect;  // its output, `value` where the value shows
};

// A format and what it must give: its output, or a refusal.
struct Case {
    // For a refused case the expected output is never compared, since runAll() skips it; only
    // build() turning the text down counts.
    std::string text;
    std::string expect;
    bool refused = false;
};

// Shell text of the modelled kinds with the output it must print.
class Generator {
public:
    // The seed fixes the sequence of draws, so a failing format comes back on the next run with
    // the same library. One pick() more or less anywhere changes the formats that follow it.
    explicit Generator(unsigned seed) : rng(seed) {}

    Case next() {
        Case k;
        Snip s = list(2);
        k.text = s.text;
        k.expect = s.expect;
        // About one format in six is made refusable. The foreign construct goes first and a bare
        // value last, so at least one value is asked for after it even when the list between them
        // holds none.
        if (pick(6) == 0) {  // something outside the model, then a value
            k.text = outside() + "; " + k.text + (endsLine(k.text) ? "" : "; ") + "printf '<%s>' " + hole;
            k.refused = true;
        }
        return k;
    }

private:
    std::mt19937 rng;
    // These flags steer what the pieces below may contain. backquoted() sets the first two before
    // it makes its contents and clears them after, so inDqBack is true only while inBack is.
    // substList() saves and restores heredocOk.
    bool inBack = false;    // inside `...`, which holds no other `...`
    bool inDqBack = false;  // inside "`...`", where bash takes $( before the command is read
    bool heredocOk = true;  // a here-document may stand anywhere in the list

    // Gives 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    template <size_t N>
    const char* any(const char* const (&items)[N]) {
        return items[pick(int(N))];
    }
    static bool endsLine(const std::string& s) { return !s.empty() && s.back() == '\n'; }
    // Text that ends in a line feed, as after a comment or a here-document, is already separated
    // from what follows. A ";" at the start of the next line would be a syntax error in the shell.
    static std::string sep(const std::string& s) { return endsLine(s) ? "" : "; "; }

    std::string literalFrom(const std::string& chars, int max) {
        std::string s;
        for (int n = 1 + pick(max); n > 0; --n) s += chars[size_t(pick(int(chars.size())))];
        return s;
    }

    Snip list(int depth) { return listOf(depth); }

    // A list inside $(...): bash misreads what follows a here-document there,
    // so a here-document stands only at its end.
    Snip substList(int depth) {
        bool was = heredocOk;
        heredocOk = false;
        Snip s = listOf(depth);
        if (pick(4) == 0) {
            heredocOk = true;
            Snip h = heredoc(depth);
            s.text += (endsLine(s.text) ? "" : "; ") + h.text;
            s.expect += h.expect;
        }
        // The earlier setting comes back, not simply true: a substitution nested in another one
        // must leave here-documents forbidden for the rest of the outer list.
        heredocOk = was;
        return s;
    }

    // Makes one or two commands in a row. Joining them with " && " relies on each command ending
    // with status 0; otherwise the second would not run and the expected output would be too long.
    Snip listOf(int depth) {
        Snip s = command(depth);
        for (int n = pick(2); n > 0; --n) {
            Snip t = command(depth);
            static const char* const joins[] = {"; ", " && ", "\n"};
            std::string join = endsLine(s.text) ? "" : joins[pick(3)];
            s.text += join + t.text;
            s.expect += t.expect;
        }
        return s;
    }

    Snip command(int depth) {
        // At depth 0 only the first three kinds are drawn, and those that hold a list make it with
        // depth - 1, so the recursion ends. The starting depth of 2 thus allows two levels of
        // nested lists.
        int kind = depth > 0 ? pick(12) : pick(3);
        switch (kind) {
        case 0:
        case 1: return printfCommand(depth);
        case 2: {
            Snip w = assigned(depth);
            // Printing "$x" in double quotes shows the assigned text as it is, with no splitting
            // of its own that could hide or add a difference.
            return {"x=" + w.text + "; printf '<%s>' \"$x\"", "<" + w.expect + ">"};
        }
        case 3:
            if (heredocOk) return heredoc(depth);
            return printfCommand(depth);
        case 4: return caseCommand(depth);
        case 5: {
            Snip l = list(depth - 1);
            static const char* const opens[] = {"( ", "{ ", "if true; then ", "for i in 1; do "};
            static const char* const closes[] = {")", "}", "fi", "done"};
            int w = pick(4);
            // The words "}", "fi" and "done" are recognised only where a command may start, so the
            // list before them needs a ";" or a line feed. A ")" ends a subshell anywhere, and a
            // space is enough. The loop runs once, so the output is not repeated.
            return {opens[w] + l.text + (w == 0 ? " " : sep(l.text)) + closes[w], l.expect};
        }
        case 6: {
            Snip c = printfCommand(depth);
            // Each form leaves the standard output of the command as it was and ends with status
            // 0. The place is looked up before the command goes in, so the "%s" inside the
            // command's own printf format is not mistaken for it.
            static const char* const around[] = {"%s | cat",      "true && %s", "false || %s",  "%s 2>/dev/null",
                                                 "%s </dev/null", "2>&1 %s",    "! false && %s"};
            std::string form = any(around);
            form.replace(form.find("%s"), 2, c.text);
            return {form, c.expect};
        }
        case 7: {
            Snip c = printfCommand(depth);
            // The line feed is what ends the comment; without it the next command or a closing ")"
            // would be swallowed. Values inside the comment print nothing, hence the unchanged
            // expectation.
            return {c.text + " #" + commentText() + "\n", c.expect};
        }
        case 8: {
            Snip c = printfCommand(depth);
            return {c.text + " >/dev/null", ""};
        }
        case 9:
            if (inDqBack) return {"printf '<%s>' esac in case", "<esac><in><case>"};
            return {"printf '<%s>' esac in case \"$(printf %s case)\"", "<esac><in><case><case>"};
        default: return printfCommand(depth);
        }
    }

    std::string commentText() {
        std::string s;
        for (int n = 1 + pick(4); n > 0; --n) {
            // Each piece would open or close something if it were read as code. In a comment it
            // must change nothing for the text after the line feed.
            static const char* const bits[] = {" '", " \"", " $(", " )", " esac", " case", " \\", " #", " <<E"};
            if (inBack) {  // the model takes no quotes, $, braces or parentheses there
                s += pick(2) ? " esac" : " <<E case";
                continue;
            }
            s += pick(3) == 0 ? std::string(1, hole) : any(bits);
            // A lone backquote is harmless in a comment only outside `...`, where it would end the
            // substitution. The "continue" above keeps this line from being reached there.
            if (pick(5) == 0) s += " `";
        }
        return s;
    }

    // printf uses its format again for each further argument, so the words a and b print "<a><b>".
    // The angle brackets show the word boundaries: a value " a b " that got split would print
    // "<a><b>" and not "< a b >".
    Snip printfCommand(int depth) {
        Snip s{"printf '<%s>'", ""};
        for (int n = 1 + pick(2); n > 0; --n) {
            Snip w = word(depth);
            s.text += " " + w.text;
            s.expect += "<" + w.expect + ">";
        }
        return s;
    }

    // One word of a command: one to three parts.
    Snip word(int depth) {
        Snip s;
        for (int n = 1 + pick(3); n > 0; --n) {
            Snip p = wordPart(depth, s.text.empty());
            s.text += p.text;
            s.expect += p.expect;
        }
        return s;
    }

    Snip wordPart(int depth, bool first) {
        // The last four parts need depth, as they may nest a list; at depth 0 the draw stops at
        // part 6.
        switch (pick(depth > 0 ? 11 : 7)) {
        case 0: {
            static const char* const plain[] = {"a", "x-y", "%", "=", "@", ".", ",", "+", "a#b", "esac", "in"};
            const char* p = any(plain);
            return {p, p};
        }
        case 1: {
            // The "$" stands last of the 15 characters on purpose of the index: a draw from 14
            // leaves it out inside "`...`". A character added to the set must go before it, and
            // both counts must grow.
            std::string c(1, "; \"'\\#|&()<>*?$"[pick(inDqBack ? 14 : 15)]);
            return {wrap("\\", c, ""), c};
        }
        case 2: {
            // A single quote is missing from the sets because it would end the quoted body. The
            // backquote goes inside `...`, and "$" as well inside "`...`", where it could meet a
            // "(" drawn next.
            std::string body = literalFrom(inDqBack     ? "a\"\\#;()|&<>* "
                                               : inBack ? "a\"\\$#;()|&<>* "
                                                        : "a\"\\$#;()|&<>* `",
                                           5);
            return {wrap("'", body, "'"), body};
        }
        case 3: return doubleQuoted(depth);
        case 4: return {std::string(1, hole), std::string(1, value)};
        case 5:  // a backslash the command line pairs, so that it stands for itself
            return {wrap("\\", std::string(1, hole), ""), wrap("\\", std::string(1, value), "")};
        case 6:
            // A "#" starts a comment only at the start of a word. The first part therefore puts an
            // "x" before it, here from a substitution whose ")" must not count as the end of the
            // word.
            if (first) return {inDqBack ? "x#y" : "$(printf %s x)#y", "x#y"};
            return {"#y", "#y"};
        case 7: {
            if (inDqBack) return {"a", "a"};
            // Within arithmetic "<<" is a shift and not a here-document, and the inner parentheses
            // are no subshell: 1<<2 is 4, 2*3 is 6 and 7%4 is 3.
            static const char* const sums[][2] = {{"$((1<<2))", "4"}, {"$(( (2*3) ))", "6"}, {"$((7%4))", "3"}};
            int i = pick(3);
            return {sums[i][0], sums[i][1]};
        }
        case 8:
            if (inBack) return {"x", "x"};
            // The comment in the second form ends at the closing backquote, without a line feed,
            // because the shell cuts out the text between the backquotes first.
            return {pick(2) ? "`printf %s x`" : "`printf %s x #c`", "x"};
        case 9: {
            if (inDqBack) return {"x", "x"};
            Snip l = substList(depth - 1);
            // The space after "$(" matters: the list may begin with a "( " subshell, and "$(("
            // would be read as arithmetic. The same holds for the other places that write "$( ".
            return {wrap("\"$( ", l.text, ")\""), stripNewlines(l.expect)};
        }
        default: {
            Snip b = backquoted(depth, true);
            return {wrap("\"", b.text, "\""), b.expect};
        }
        }
    }

    // A word after "x=", where nothing is split: also `...` and $(...) unquoted.
    Snip assigned(int depth) {
        // Two times in three, and at depth 0, this is an ordinary word. Otherwise it is one
        // unquoted substitution, which as an argument of printf would be split into words.
        if (depth == 0 || pick(3) > 0) return word(depth);
        if (pick(2)) return backquoted(depth, false);
        if (inDqBack) return word(depth);
        Snip l = substList(depth - 1);
        return {"$( " + l.text + ")", stripNewlines(l.expect)};
    }

    static std::string wrap(const char* before, const std::string& s, const char* after) {
        std::string w(before);
        w.append(s).append(after);
        return w;
    }

    // Does to the expected output what command substitution does to the real one. It sees only the
    // value mark, not the value, so this is exact only while no hostile value ends in a line feed.
    static std::string stripNewlines(std::string s) {
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    Snip doubleQuoted(int depth) {
        // With no parts drawn this is "", an empty argument that printf still prints as "<>".
        Snip s{"\"", ""};
        for (int n = pick(4); n > 0; --n) {
            switch (pick(depth > 0 ? 8 : 6)) {
            case 0: {
                std::string t = literalFrom("a'#;()|&<>* ", 4);
                s.text += t;
                s.expect += t;
                break;
            }
            case 1: {
                // In double quotes a backslash goes away only before certain characters; before an
                // "a" it stays and is printed.
                static const char* const escapes[][2] = {
                    {"\\\"", "\""}, {"\\\\", "\\"}, {"\\$", "$"}, {"\\a", "\\a"}, {"\\`", "`"}};
                int i = pick(5);
                if (inDqBack && i == 2) i = 0;  // bash would take \\$( there as $(
                s.text += escapes[i][0];
                s.expect += escapes[i][1];
                break;
            }
            case 2:
            case 3:
                s.text += hole;
                s.expect += value;
                break;
            case 4:
                s.text += inDqBack ? "3" : "$((1+2))";
                s.expect += "3";
                break;
            case 5:
                // Both spellings must print one backslash and then the value. The other parts
                // leave no backslash open, so a single one here stands directly before the hole.
                s.text += pick(2) ? "\\\\" : "\\";  // paired, or paired by the command line
                s.text += hole;
                s.expect += "\\";
                s.expect += value;
                break;
            case 6: {
                if (inDqBack) break;
                Snip l = substList(depth - 1);
                s.text += "$( " + l.text + ")";
                s.expect += stripNewlines(l.expect);
                break;
            }
            default: {
                Snip b = backquoted(depth, true);
                s.text += b.text;
                s.expect += b.expect;
                break;
            }
            }
        }
        s.text += "\"";
        return s;
    }

    // "`...`" (or `...` inside "..." when `quotedPart`): the command's text with
    // the backslashes, backquotes and, inside "...", double quotes escaped.
    Snip backquoted(int depth, bool inDquote) {
        // Callers pass a depth of at least 1. A second level would need deeper escaping, so a
        // plain "x" replaces it. This return also means both flags are false from here on, which
        // is why clearing them below restores them.
        if (inBack) return {"x", "x"};
        inBack = true;
        inDqBack = inDquote;
        Snip l = list(depth - 1);
        inBack = inDqBack = false;
        std::string raw;
        for (char c : l.text) {
            // The shell takes these backslashes off again before it reads the command. For example
            // \; "$x" becomes \\; \"$x\" inside double quotes, and \\; "$x" outside them.
            if (c == '\\' || c == '`' || (inDquote && c == '"')) raw += '\\';
            raw += c;
        }
        return {"`" + raw + "`", stripNewlines(l.expect)};
    }

    Snip heredoc(int depth) {
        (void)depth;
        static const char* const heads[] = {"<<E", "<<-E", "<<'E'", "<<\"E\"", "<<\\E", "<< E"};
        int h = pick(6);
        // Heads 2 to 4 quote the delimiter, which turns off expansion in the body, so those bodies
        // get no holes. Head 1 is "<<-", where the shell strips leading tabs from the body and
        // from the delimiter line.
        bool quoted = h >= 2 && h <= 4;
        bool tabs = h == 1;
        Snip s{std::string("cat ") + heads[h] + (pick(3) == 0 ? " | cat" : "") + "\n", ""};
        for (int n = pick(3); n > 0; --n) {
            Snip line = quoted ? quotedBodyLine() : bodyLine();
            // The brackets keep a body line from being the delimiter: a drawn "E" becomes "<E>".
            // The tab is left out of the expected output because "<<-" removes it.
            s.text += (tabs ? "\t<" : "<") + line.text + ">\n";
            s.expect += "<" + line.expect + ">\n";
        }
        s.text += tabs ? "\tE\n" : "E\n";
        return s;
    }

    Snip quotedBodyLine() {
        std::string t = literalFrom(inDqBack ? "a'\"\\#;()E " : inBack ? "a'\"$\\#;()E " : "a'\"$\\#;()`E ", 6);
        return {t, t};
    }

    Snip bodyLine() {
        Snip s;
        for (int n = 1 + pick(3); n > 0; --n) {
            switch (pick(7)) {
            case 0: {
                std::string t = literalFrom("a'\"#;()|&<>*E ", 4);
                s.text += t;
                s.expect += t;
                break;
            }
            case 1:
            case 2:
                s.text += hole;
                s.expect += value;
                break;
            case 3: {
                // Unlike in double quotes, a backslash before a double quote stays in a
                // here-document, so \" prints both characters.
                static const char* const escapes[][2] = {
                    {"\\$", "$"}, {"\\\\", "\\"}, {"\\a", "\\a"}, {"\\\"", "\\\""}};
                int i = pick(4);
                if (inDqBack && i == 0) i = 1;
                s.text += escapes[i][0];
                s.expect += escapes[i][1];
                break;
            }
            case 4:
                s.text += inDqBack ? "x" : "$(printf %s x)";
                s.expect += "x";
                break;
            case 5:
                s.text += inDqBack ? "2" : "$((1+1))";
                s.expect += "2";
                break;
            default:
                s.text += pick(2) ? "\\\\" : "\\";
                s.text += hole;
                s.expect += "\\";
                s.expect += value;
                break;
            }
        }
        return s;
    }

    Snip caseCommand(int depth) {
        Snip body = list(depth - 1);
        // Either way only the body may print; a wrong branch prints "no" and shows as a
        // difference. A value as the case word reaches "*)" because no hostile value is j, z or k.
        bool toOther = pick(3) == 0;  // the case word is a value: the "*)" item runs
        static const char* const subjects[] = {"k", "\"k\"", "'k'", "\\k"};
        std::string s = "case ";
        s.append(toOther ? std::string(1, hole) : any(subjects));
        s.append(pick(2) ? " in" : "\nin").append(pick(2) ? " " : "\n");
        // When the word is itself a value, a value as pattern would equal it and match too early,
        // so "z" is used. Otherwise the pattern is a quoted value, which must not match k even if
        // it holds a "*".
        std::string other = toOther ? std::string("z") : std::string("\"") + hole + "\"";
        if (pick(2))
            s.append("(j|").append(other).append(") printf no;; ");
        else
            s.append("j) printf no;;\n");
        s.append(pick(2) ? "(k) " : "k) ").append(toOther ? "printf no" : body.text).append("\n;;");
        s.append(" *) ").append(toOther ? body.text : "printf no").append(pick(2) ? "\n;; " : "\n").append("esac");
        return {s, body.expect};
    }

    // Text outside the model.
    std::string outside() {
        // These need not work in both shells, because a refused format is never run.
        static const char* const forms[] = {
            "printf '<%s>' $'\\''",
            "((x=1<<2))",
            "printf '<%s>' $\"a\"",
            "[[ a ]]",
            "cat <<<x",
            "printf '<%s>' ${x:-y}",
            "printf '<%s>' $[1+1]",
            "printf x |& cat",
            "true &>/dev/null",
            "cat <(printf x)",
            "printf '<%s>' \"`printf \"a\"`\"",
            "printf '<%s>' `printf \\`printf x\\``",
            "printf '<%s>' {a,b}",
            "time true",
            "x=1 case a in a) ;; esac",
            "printf a\\\nb",
            "case a in a) true;& esac",
        };
        return any(forms);
    }
};

// Places where no value may stand, whatever came before.
const Case refusedPlaces[] = {
    {std::string("cat <<'E'\n<") + hole + ">\nE\n", "", true},
    {std::string("cat <<\\E\n") + hole + "\nE\n", "", true},
    {std::string("printf '<%s>' $((1+") + hole + "))", "", true},
    {std::string("cat <<") + hole + "\nx\n", "", true},
    {std::string("printf '<%s>' $") + hole, "", true},
    {std::string("printf '<%s>' \"$") + hole + "\"", "", true},
    // What bash reads otherwise than dash: $( in a comment inside `...`, $( and
    // quotes inside "`...`" (also after the value, in the same quotes), and text
    // after a here-document inside $(...).
    {std::string("printf '<%s>' \"`printf %s a # $( \\\"\n{ x=1; }`\" \"") + hole + "\"", "", true},
    {std::string("printf '<%s>' \"`printf %s '$('`\" ") + hole, "", true},
    {std::string("printf '<%s>' \"`printf %s ") + hole + " '$('`\"", "", true},
    {std::string("printf '<%s>' \"$(cat <<E\nE\nprintf %s x)\" ") + hole, "", true},
};

// The forms that earlier trackers of the shell's quoting got wrong.
const Case knownForms[] = {
    {std::string("printf '<%s>' \"$(echo case) ") + hole + "\"", std::string("<case ") + value + ">"},
    {std::string("printf '<%s>' $(echo x)#y \"") + hole + "\"", std::string("<x#y><") + value + ">"},
    {std::string("printf '<%s>' \"$((1))\"#y \"") + hole + "\"", std::string("<1#y><") + value + ">"},
    {std::string("printf '<%s>' `echo #`\"") + hole + "\"", std::string("<") + value + ">"},
    {std::string("printf '<%s>' \"`printf %s \\") + hole + "`\"", std::string("<\\") + value + ">"},
    {std::string("x=`printf %s \\") + hole + "`; printf '<%s>' \"$x\"", std::string("<\\") + value + ">"},
    {std::string("printf '<%s>' $'\\'' \"") + hole + "\"", "", true},
    {std::string("((x=1<<2))\nprintf '<%s>' ") + hole + "\n", "", true},
    // "esac" closes the case, so the ")" after it ends the substitution.
    {std::string("printf '<%s>' \"$(case a in a) printf x;; esac) ") + hole + "\"",
     std::string("<x ") + value + ">"},
    {std::string("printf '<%s>' \"$(case a in (b) printf y;; a) printf x;; esac)\" ") + hole,
     std::string("<x><") + value + ">"},
    {std::string("printf '<%s>' $(case a in a) printf x;;\nesac\n) ") + hole, std::string("<x><") + value + ">"},
};

// The command line for `text` with its values (all `v`), or refused.
bool build(const std::string& text, const std::string& v, ShellCommand& command, std::string& why) {
    // Feeds the line in turn with the text before a hole, which may be empty, and the value.
    // `command` is set only on success; after a refusal it keeps what it held.
    ShellLine line("V");
    size_t from = 0;
    for (size_t at; (at = text.find(hole, from)) != std::string::npos; from = at + 1) {
        line.text(text.substr(from, at - from));
        if (!line.word(v)) {
            why = line.refusal();
            return false;
        }
    }
    line.text(text.substr(from));
    // Text after the last value can still make the line refused, so a format counts as placed only
    // once finish() has nothing to report.
    if (!line.finish().empty()) {
        why = line.refusal();
        return false;
    }
    command = line.command();
    return true;
}

std::string singleQuoted(const std::string& s) {
    std::string q = "'";
    // A quote cannot be escaped inside '...', so the string is closed, an escaped quote added and
    // the string opened again: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string withValue(const std::string& expect, const std::string& v) {
    std::string s;
    for (char c : expect) s += c == value ? v : std::string(1, c);
    return s;
}

std::string shown(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == hole)
            out += "{V}";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Runs every accepted case through `shell` in one process, each in a subshell
// of its own, and compares what each prints.
void runAll(const std::string& shell, const std::vector<Case>& cases, const std::string& v, const TempDir& dir) {
    std::string script;
    std::vector<size_t> run;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].refused) continue;
        ShellCommand command;
        std::string why;
        if (!build(cases[i].text, v, command, why)) continue;  // reported by the caller
        // The marks \036 and \037 frame a running number before each output. The subshell keeps
        // variables and a syntax error in eval from reaching the next case, and the empty input
        // keeps a command from waiting.
        script += "printf '\\036%d\\037' " + std::to_string(run.size()) + "\n( eval " +
            singleQuoted(command.line) + " ) 2>/dev/null </dev/null\n";
        // Maps the position in the script to the case, as refused cases leave gaps: if case 0 is
        // refused, run[0] is 1.
        run.push_back(i);
    }
    writeFile(dir / "script", script);
    RunOptions o;
    // A fixed HOME makes an expanded ${HOME} or ~ in a value show up as /home/none.
    o.env = {"PATH=/usr/bin:/bin", "HOME=/home/none", "LC_ALL=C"};
    // The variables V1 to V400 hold the same value, which is why one value is enough to fill in an
    // expected output.
    for (int i = 1; i <= 400; ++i) {
        std::string entry = "V";
        entry.append(std::to_string(i)).append("=").append(v);
        o.env.push_back(entry);
    }
    o.cwd = dir.path();
    o.timeoutSeconds = 300;
    RunResult r = testsupport::run({shell, dir / "script"}, o);
    // A failed ASSERT leaves only this function, so check() still goes on with the next value or
    // shell.
    ASSERT_EQ(0, r.status) << shell << ": " << r.err.substr(0, 2000);
    std::vector<std::string> outputs;
    // An output runs from behind \037 to the next \036 or the end: "\0360\037<a>\0361\037<b>"
    // gives "<a>" and "<b>". No value may contain either mark, or the pieces would be cut wrongly.
    for (size_t at = 0; (at = r.out.find('\036', at)) != std::string::npos;) {
        size_t end = r.out.find('\037', at);
        size_t next = r.out.find('\036', end);
        outputs.push_back(r.out.substr(end + 1, next == std::string::npos ? next : next - end - 1));
        at = end;
    }
    ASSERT_EQ(run.size(), outputs.size()) << shell;
    int failures = 0;
    for (size_t j = 0; j < run.size() && failures < 10; ++j) {
        const Case& k = cases[run[j]];
        std::string want = withValue(k.expect, v);
        if (want == outputs[j]) continue;
        ++failures;
        ShellCommand command;
        std::string why;
        // Built again only for the message; a case listed in `run` was already built with this
        // value.
        build(k.text, v, command, why);
        ADD_FAILURE() << shell << " with value " << shown(v) << "\nformat " << shown(k.text) << "\nline   "
                      << shown(command.line) << "\nwant   " << shown(want) << "\ngot    " << shown(outputs[j]);
    }
}

class ShellDifferential : public ::testing::Test {
protected:
    static std::vector<std::string> shells() {
        std::vector<std::string> found;
        for (const char* s : {"/bin/dash", "/bin/bash"})
            if (access(s, X_OK) == 0) found.push_back(s);
        return found;
    }
    TempDir dir;
    void SetUp() override {
        // Files for a value split into words and taken as patterns to match.
        for (const char* f : {"a", "b", "E", "x", "~", "k"}) writeFile(dir / f, "");
    }
    // First checks, with a plain value, that each format is placed or refused as expected, then
    // runs the placed ones with each hostile value in each shell found. With neither shell
    // installed only the first half is tested.
    void check(const std::vector<Case>& cases) {
        for (const Case& k : cases) {
            ShellCommand command;
            std::string why;
            bool placed = build(k.text, "v", command, why);
            EXPECT_EQ(!k.refused, placed)
                << shown(k.text) << (placed ? " was placed: " + shown(command.line) : " refused " + why);
        }
        std::vector<std::string> found = shells();
        for (const char* s : {"/bin/dash", "/bin/bash"})
            if (access(s, X_OK) != 0) std::printf("skipping %s: not installed\n", s);
        for (const std::string& shell : found)
            for (const std::string& v : hostileValues) runAll(shell, cases, v, dir);
    }
};

TEST_F(ShellDifferential, KnownFormsArePlacedExactlyOrRefused) {
    std::vector<Case> cases(std::begin(knownForms), std::end(knownForms));
    cases.insert(cases.end(), std::begin(refusedPlaces), std::end(refusedPlaces));
    check(cases);
}

TEST_F(ShellDifferential, GeneratedFormsArePlacedExactlyOrRefused) {
    Generator g(19);
    std::vector<Case> cases;
    for (int i = 0; i < formatCount; ++i) cases.push_back(g.next());
    int refused = 0;
    for (const Case& k : cases) refused += k.refused;
    std::printf("%d formats, %d of them to be refused\n", formatCount, refused);
    check(cases);
}

// Refusals name the construct in the way.
TEST(ShellLineRefusal, NamesTheConstruct) {
    // Each text stops just where a value would come, and the second string must appear somewhere
    // in the refusal, so the wording around it may change.
    const char* forms[][2] = {
        {"printf %s $'x' ", "after $'...'"},
        {"((x=1))\n", "after ((...))"},
        {"cat <<'E'\n", "in a here-document whose delimiter is quoted"},
        {"echo $((1+", "inside $((...))"},
        {"cat <<", "as a here-document delimiter"},
        {"echo $", "right after $"},
        {"echo \"`echo \"x\" ", "not written as"},
        {"[[ a == ", "after the keyword [["},
    };
    for (auto& f : forms) {
        ShellLine line("V");
        line.text(f[0]);
        EXPECT_FALSE(line.word("v")) << f[0];
        EXPECT_NE(std::string::npos, line.refusal().find(f[1])) << f[0] << ": " << line.refusal();
    }
}

}  // namespace
