/*
 * Follows a shell command line character by character and puts a variable reference, in the form
 * the current place calls for, wherever a value belongs. Text and references both pass through
 * feedRaw, so the model reads the same characters as the shell. Frames on the stack hold what is
 * open, while the flags escaped, dollar and dollarParen belong to whichever frame is on top. The
 * first construct the model cannot read is kept in lost; from then on characters are ignored and
 * word() refuses. finish() has to come after the last text, since text added later can spoil a
 * value placed before it.
 */
#include "shellword.h"

#include <cstring>

// The model is a stack of frames, the innermost last: command lists (the line
// itself, each $(...) and the command inside `...`), quotes, ${...}, $((...)),
// `...` and here-document bodies. Characters enter at the top frame, except
// that an open `...` frame sees them first and hands on what the shell reads
// inside it (its backslash pairs taken as one character). Frames are changed by
// index, as pushing may move them.

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Braces and "!" are not here: the shell reads them as words, which count as reserved only where a
// command starts.
bool isOperator(char c) {
    return c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }
// strchr also finds the terminating zero of its string, so without the second test a zero byte
// would pass for a parameter.
bool isSpecialParam(char c) { return std::strchr("@*#?-$!", c) != nullptr && c != 0; }

bool isName(const std::string& s) {
    if (s.empty() || !isNameStart(s[0])) return false;
    for (char c : s)
        if (!isNameChar(c)) return false;
    return true;
}

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

bool oneOf(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

// Words that are reserved, or keywords of bash alone, where a command starts.
bool isReserved(const std::string& w) {
    return oneOf(w, {"case", "esac", "in", "if", "then", "else", "elif", "fi",       "while",  "until",  "do",
                     "done", "for",  "{",  "}",  "!",    "[[",   "]]",   "function", "select", "coproc", "time"});
}

}  // namespace

// This bottom list has subst false, so closeParen does not pop it and stack.back() stays valid.
ShellLine::ShellLine(std::string p) : prefix(std::move(p)) { push(list); }

void ShellLine::push(Kind kind) {
    Frame f;
    f.kind = kind;
    stack.push_back(std::move(f));
}

// Keeps the first construct only, as nothing after it is read. In "$a ${b:-c}" with a value placed
// before ${b, the open dquote frame has holdsValue set, so that value is reported through spoiled
// as well.
void ShellLine::lose(const std::string& construct) {
    if (!lost.empty()) return;
    lost = construct;
    // bash scans "..." and `...` to their ends before it reads them, so what
    // comes later in them can change the reading of a value placed before.
    for (const Frame& f : stack)
        if ((f.kind == dquote || f.kind == back) && f.holdsValue) spoiled = "in the same quotes as " + construct;
}

// A second backquote gets here only as \`, which backChar hands on as a plain `; an unescaped one
// closes the open frame instead.
void ShellLine::openBack(bool inDquote) {
    if (backAt >= 0) return lose("`...` inside `...`");
    for (const Frame& f : stack)
        if (f.kind == list && f.subst && f.hadHeredoc) return lose("`...` after a here-document inside $(...)");
    // Taken before the push, so it is the index of the `...` frame itself; the command list inside
    // stands at backAt + 1, which closeBack relies on.
    backAt = int(stack.size());
    push(back);
    stack.back().inDquote = inDquote;
    push(list);
}

void ShellLine::text(const std::string& s) {
    out.line += s;
    out.shown += s;
    for (char c : s) feedRaw(c);
}

// Takes characters as they stand in the line. With `...` open they go through backChar first, at
// whatever depth the top frame is, because the backslash pairs of `...` are resolved before
// anything inside it is read.
void ShellLine::feedRaw(char c) {
    if (!lost.empty()) return;
    if (backAt >= 0)
        backChar(stack[size_t(backAt)], c);
    else
        feedInner(c);
}

void ShellLine::feedInner(char c) {
    if (!lost.empty()) return;
    // "$(" was read, and this character decides. A second "(" opens arithmetic and is used up; any
    // other, such as the l of $(ls, opens a command list and is then read below as its first
    // character.
    if (dollarParen) {
        dollarParen = false;
        if (c == '(') return push(arith);
        push(list);
        stack.back().subst = true;
    }
    // A line feed inside an expansion of a here-document body, or while a body
    // waits for its line, is read differently by different shells.
    if (c == '\n') {
        // The top frame is left out: a body, or a list whose here-documents are waiting, may
        // itself take a line feed. In cat <<E "a the list lies below the open quote with a pending
        // body, so a line feed there is refused.
        for (size_t i = 0; i + 1 < stack.size(); ++i)
            if (stack[i].kind == body || !stack[i].pending.empty())
                return lose("a line feed inside an expansion or quotes on a line that starts a here-document");
    }
    Frame& f = stack.back();
    switch (f.kind) {
    case list: return listChar(f, c);
    case single:
        if (c == '\'') stack.pop_back();
        return;
    case dquote: return quoteChar(f, c);
    case param: return paramChar(f, c);
    case arith: return arithChar(f, c);
    case body: return bodyChar(f, c);
    case back: return;  // never on top: its command list is
    }
}

// --- `...` -------------------------------------------------------------------

void ShellLine::backChar(Frame& f, char c) {
    // bash reads "`...`" as text in double quotes first, taking each unescaped
    // $( and ${ as the start of an expansion wherever it stands.
    if (f.inDquote) {
        // Only name characters may follow, so even ${#name}, which paramChar accepts elsewhere, is
        // refused here.
        if (f.rawBrace && c != '}' && !isNameChar(c)) return lose("${ inside \"`...`\" other than ${name}");
        if (f.rawBrace && c == '}') f.rawBrace = false;
        if (f.rawDollar && c == '(') return lose("$( inside \"`...`\"");
        if (f.rawDollar && c == '{') f.rawBrace = true;
        // Has to run before pendingBackslash is cleared below: in \$( the backslash is still
        // waiting when the $ comes, so the "(" after it does not count as an unescaped expansion.
        f.rawDollar = c == '$' && !f.pendingBackslash;
    }
    // The backslash is dropped before a character it can escape here, so \$ hands on $ alone.
    // Before any other both go on: \n becomes a backslash and an n, which the command inside then
    // pairs by its own rules.
    if (f.pendingBackslash) {
        f.pendingBackslash = false;
        if (c == '\\' || c == '`' || c == '$' || (f.inDquote && c == '"')) return feedInner(c);
        if (c == '\n') return lose("a backslash before a line feed in `...`");
        feedInner('\\');
        return feedInner(c);
    }
    if (c == '\\') {
        f.pendingBackslash = true;
    } else if (c == '`') {
        closeBack();
    } else if (f.inDquote && c == '"') {
        lose("a \" inside \"`...`\" not written as \\\"");
    } else {
        feedInner(c);
    }
}

void ShellLine::closeBack() {
    Frame& inner = stack.back();
    // The top frame must be the command list directly above the `...` frame. With a quote still
    // open inside, as in `echo "a`, the stack is one frame higher and the model is left.
    if (stack.size() != size_t(backAt) + 2 || inner.kind != list)
        return lose("`...` closed inside quotes or an expansion");
    // A comment starts only with no word open and no operator waiting, so there is nothing to end
    // in that case.
    if (!inner.comment) {
        endWord(inner);
        if (!lost.empty()) return;
        if (!inner.op.empty()) finishOperator(inner);
    }
    if (!lost.empty()) return;
    // Whatever still waits for more text would be cut off by the backquote: a backslash, a
    // subshell or case, a here-document body, or the word of a redirection or of case.
    if (escaped || !inner.nest.empty() || !inner.pending.empty() || inner.pos == atRedirect ||
        inner.pos == atDelimiter || inner.pos == atCaseWord || inner.pos == atCaseIn)
        return lose("an unfinished command inside `...`");
    // A "$" right before the closing backquote stands for itself; left set, the flag would be
    // applied to the next character of the frame below.
    escaped = dollar = dollarParen = false;
    stack.pop_back();
    stack.pop_back();
    backAt = -1;
}

// --- command lists -----------------------------------------------------------

void ShellLine::listChar(Frame& f, char c) {
    // bash misreads what follows a here-document inside $(...) on its later lines.
    if (f.subst && f.hadHeredoc && c != ')' && !isBlank(c) && c != '\n')
        return lose("more text after a here-document inside $(...)");
    if (f.comment) {
        // bash reads some of these in a comment inside `...` as the start of a quote or expansion.
        if (backAt >= 0 && std::strchr("$'\"\\{}()", c))
            return lose("a comment inside `...` that holds quotes, $, backslashes, braces or parentheses");
        if (c != '\n') return;
        // The line feed is not part of the comment: it also ends the command, and may start the
        // waiting here-document bodies.
        f.comment = false;
        return newlineToken(f);
    }
    // Comes before the escaped and dollar steps, since a delimiter has quoting of its own: in
    // <<\EOF the E after the backslash must be collected, not skipped.
    if (f.pos == atDelimiter && f.op.empty()) return delimiterChar(f, c);
    if (escaped) {
        escaped = false;
        if (c == '\n') return lose("a backslash before a line feed");
        return;  // the character stands for itself, a quoted part of the word
    }
    // When the "$" turns out to stand for itself, the character still has to be read: in "a$ b"
    // outside quotes the blank ends the word.
    if (dollar) {
        dollar = false;
        if (dollarChar(c, true)) return;
    }
    // The character either lengthens the operator, which then stays open, or finishes it and is
    // read again at the new position. In >a the a finishes ">", the position becomes atRedirect,
    // and tokenChar starts the file name with that same a; in <<E the E goes to delimiterChar.
    if (!f.op.empty()) {
        operatorChar(f, c);
        if (!f.op.empty() || !lost.empty()) return;
        if (f.pos == atDelimiter) return delimiterChar(f, c);
    }
    tokenChar(f, c);
}

// A character after "$" in a command list, "..." or a here-document body;
// false when the "$" stands for itself and the character is read as usual.
bool ShellLine::dollarChar(char c, bool inList) {
    // No frame yet, as the next character tells $( from $((; feedInner or word() pushes the right
    // one.
    if (c == '(') {
        dollarParen = true;
    } else if (c == '{') {
        push(param);
    } else if (c == '[') {
        lose("$[...]");
    } else if (inList && c == '\'') {
        lose("$'...'");
    } else if (inList && c == '"') {
        lose("$\"...\"");
    } else if (!isNameChar(c) && !isSpecialParam(c)) {
        return false;
    }
    // The character is used up, so the second $ of $$ does not start another expansion. $name
    // needs no frame: the rest of the name is read as ordinary characters.
    return true;
}

void ShellLine::tokenChar(Frame& f, char c) {
    if (isBlank(c) || c == '\n' || isOperator(c)) {
        // Digits right before < or > name a file descriptor.
        if ((c == '<' || c == '>') && f.inWord && !f.quoted && allDigits(f.plain)) f.inWord = false;
        // In 2>f inWord was just cleared, so the 2 is not taken for a command name. In a2>f the
        // word ends here as usual.
        endWord(f);
        if (!lost.empty()) return;
        if (c == '\n') return newlineToken(f);
        // Handled at once rather than kept in op, because it can be the end of $(...) and pop this
        // frame; f must not be used afterwards.
        if (c == ')') return closeParen(f);
        if (isOperator(c)) f.op = c;
        return;
    }
    // Inside a word, as in a#b, the # is an ordinary character.
    if (c == '#' && !f.inWord) {
        f.comment = true;
        return;
    }
    startWord(f);
    if (!lost.empty()) return;
    if (f.braceWord) return lose("{ at the start of a word (a brace expansion in bash)");
    if (c == '\\' || c == '\'' || c == '"' || c == '`' || c == '$') {
        // Set before a frame is pushed, as f may no longer be valid after that. It also keeps
        // words such as \if or "if" from counting as reserved.
        f.quoted = true;
        if (c == '\\') {
            escaped = true;
        } else if (c == '$') {
            dollar = true;
        } else if (c == '`') {
            openBack(false);
        } else {
            push(c == '\'' ? single : dquote);
        }
        return;
    }
    if (c == '{' && f.plain.empty() && !f.quoted) f.braceWord = true;
    // Stops at the first quoting, which is enough for the tests made on it: a="b c" leaves a=,
    // still seen as an assignment.
    if (!f.quoted) f.plain += c;
}

void ShellLine::operatorChar(Frame& f, char c) {
    std::string longer = f.op + c;
    if (oneOf(longer, {"<<<", "&>", "|&", ";&", "<(", ">("}) || (f.op == ";;" && c == '&'))
        return lose(c == '(' ? longer + "...)" : longer);
    // Only for adjacent parentheses. In ( (a) ) the blank finishes the first "(", so the second
    // starts a new operator and two subshells are read.
    if (f.op == "(" && c == '(') return lose("((...))");
    // Takes the longest operator: "<<" is kept open because "<<-" may follow, and op is settled
    // only by a character that does not fit.
    if (oneOf(longer, {"&&", "||", ";;", "<<", ">>", "<&", ">&", "<>", ">|", "<<-"})) {
        f.op = longer;
        return;
    }
    finishOperator(f);
}

void ShellLine::finishOperator(Frame& f) {
    std::string op;
    // Emptying f.op tells listChar that the operator is finished and the current character is
    // still to be read.
    op.swap(f.op);
    bool inItems = !f.nest.empty() && f.nest.back() == 'c';
    bool atEnd = f.pos == atCommand || f.pos == atPrefix || f.pos == atArgs || f.pos == atCompound;
    if (op == "(") return openParen(f);
    // Between case patterns "|" separates alternatives; elsewhere it is a pipe and a new command
    // starts after it.
    if (op == "|" && f.pos == atPatternEnd) {
        f.pos = atPattern;
        return;
    }
    if (op[0] == '<' || op[0] == '>') return redirection(f, op == "<<" || op == "<<-", op == "<<-");
    if (!atEnd) return lose("the operator " + op + " inside a case pattern list");
    if (op == ";;") {
        if (!inItems) return lose(";; outside case");
        f.pos = atPatternStart;
        return;
    }
    f.pos = atCommand;  // ; & | && ||
}

void ShellLine::redirection(Frame& f, bool heredoc, bool stripTabs) {
    if (f.pos != atCommand && f.pos != atPrefix && f.pos != atArgs && f.pos != atCompound)
        return lose("a redirection inside a case pattern list");
    // In >f ls the position after f is atPrefix, so ls is still the command name but a reserved
    // word no longer counts. In ls >f it goes back to atArgs.
    f.saved = f.pos == atCommand ? atPrefix : f.pos;
    f.pos = heredoc ? atDelimiter : atRedirect;
    if (heredoc) {
        // One line may hold several here-documents, as in cat <<A <<B, so what was gathered for
        // the one before is cleared.
        f.delim.clear();
        f.delimQuote = 0;
        f.delimQuoted = f.delimDone = false;
        f.stripTabs = stripTabs;
    }
}

void ShellLine::openParen(Frame& f) {
    if (f.pos == atCommand) {
        f.nest += '(';
    } else if (f.pos == atPatternStart) {
        // After the optional "(" a pattern must follow, so esac no longer ends the case and
        // caseWordEnd refuses it.
        f.pos = atPattern;
    } else {
        // Function definitions end up here too: in f() the word f has moved the position to
        // atArgs.
        lose("( after a word");
    }
}

void ShellLine::closeParen(Frame& f) {
    if (!f.op.empty()) finishOperator(f);
    if (!lost.empty()) return;
    // The pattern meaning is tried first, then a subshell, then the end of $(...). In $(case x in
    // a) ls;; esac) the first ")" ends the pattern, and the last closes the substitution because
    // esac has emptied nest.
    if (f.pos == atPatternEnd) {
        f.pos = atCommand;
        return;
    }
    if (f.pos != atCommand && f.pos != atArgs && f.pos != atCompound && f.pos != atPrefix)
        return lose(") inside a case pattern list");
    if (!f.nest.empty() && f.nest.back() == '(') {
        f.nest.pop_back();
        f.pos = atCompound;
        return;
    }
    if (!f.nest.empty() || !f.subst) return lose(") that closes nothing");
    if (!f.pending.empty()) return lose("a here-document that starts inside $(...) on its first line");
    stack.pop_back();  // the end of $( ... ): the word it stands in goes on
}

void ShellLine::startWord(Frame& f) {
    if (f.inWord) return;
    if (f.pos == atPatternEnd || f.pos == atCompound)
        return lose(f.pos == atCompound ? "a word after a compound command" : "two words in a case pattern");
    f.inWord = true;
    f.quoted = f.braceWord = false;
    f.plain.clear();
}

void ShellLine::endWord(Frame& f) {
    if (!f.inWord) return;
    f.inWord = false;
    if (f.braceWord && f.plain != "{") return lose("{ at the start of a word (a brace expansion in bash)");
    // A reference from word() placed outside quotes starts with a double quote, so a value that
    // reads "if" or "done" is not mistaken for a reserved word.
    bool reserved = !f.quoted && isReserved(f.plain);
    switch (f.pos) {
    case atCommand: return commandWord(f);
    case atPrefix:
        if (reserved) return lose("the reserved word " + f.plain + " after an assignment or a redirection");
        if (f.plain.find('=') != std::string::npos && isName(f.plain.substr(0, f.plain.find('=')))) return;
        f.pos = atArgs;
        return;
    case atArgs: return;
    case atRedirect: f.pos = f.saved; return;
    case atCaseWord: f.pos = atCaseIn; return;
    default: return caseWordEnd(f);
    }
}

void ShellLine::commandWord(Frame& f) {
    bool reserved = !f.quoted && isReserved(f.plain);
    const std::string& w = f.plain;
    size_t eq = w.find('=');
    if (!reserved) {
        // With a=1 cmd the position stays before the command name; "=x" has an empty name and is
        // itself the command.
        f.pos = eq != std::string::npos && isName(w.substr(0, eq)) ? atPrefix : atArgs;
    } else if (w == "case") {
        f.nest += 'c';
        f.pos = atCaseWord;
    } else if (w == "esac") {
        if (f.nest.empty() || f.nest.back() != 'c') return lose("esac outside case");
        f.nest.pop_back();
        f.pos = atCompound;
    } else if (oneOf(w, {"[[", "]]", "function", "select", "coproc", "time"})) {
        lose("the keyword " + w);
    } else if (oneOf(w, {"fi", "done", "}"})) {
        f.pos = atCompound;
    } else if (oneOf(w, {"for", "in"})) {
        // The name and words of a loop are read like arguments up to ";" or a line feed, after
        // which do stands where a command may start. "in" arrives here when a line feed separates
        // it from "for x".
        f.pos = atArgs;
    }  // if then else elif while until do { !: a command may follow
}

// The end of a word in the parts of case ... esac after the case word.
void ShellLine::caseWordEnd(Frame& f) {
    // Says only that the word is unquoted; the word itself is compared below.
    bool reserved = !f.quoted;
    switch (f.pos) {
    case atCaseIn:
        if (!reserved || f.plain != "in") return lose("case without in");
        f.pos = atPatternStart;
        return;
    case atPatternStart:
        if (reserved && f.plain == "esac") {
            // The innermost entry is a "c" here: atPatternStart is reached only from atCaseIn and
            // from ;; directly inside a case.
            f.nest.pop_back();
            f.pos = atCompound;
            return;
        }
        f.pos = atPatternEnd;
        return;
    case atPattern:
        if (reserved && f.plain == "esac") return lose("esac as a case pattern");
        f.pos = atPatternEnd;
        return;
    default: lose("a word where the shell expects an operator"); return;
    }
}

void ShellLine::newlineToken(Frame& f) {
    if (!f.op.empty()) finishOperator(f);
    if (!lost.empty()) return;
    switch (f.pos) {
    case atCommand:
    case atPrefix:
    case atArgs:
    case atCompound: f.pos = atCommand; break;
    case atCaseIn:
    case atPatternStart: break;
    default: return lose("a line feed inside a command that needs a word");
    }
    if (f.pending.empty()) return;
    std::vector<Heredoc> bodies;
    // Moved out before the push, which may invalidate f. Several bodies are read in the order of
    // their operators.
    bodies.swap(f.pending);
    f.hadHeredoc = true;
    push(body);
    stack.back().bodies = std::move(bodies);
}

// The word after << or <<-: plain characters, in one pair of quotes or after a
// backslash; then the body is taken as it stands (quoted) or expanded.
void ShellLine::delimiterChar(Frame& f, char c) {
    bool plainChar = isNameChar(c) || c == '.' || c == '-';
    if (f.delimQuote) {
        if (c == f.delimQuote)
            f.delimQuote = 0, f.delimDone = true;
        else if (plainChar)
            f.delim += c;
        else
            lose("a here-document delimiter other than a plain word");
        return;
    }
    if (escaped) {
        escaped = false;
        if (!plainChar) return lose("a here-document delimiter other than a plain word");
        f.delim += c;
        return;
    }
    if (isBlank(c) && f.delim.empty() && !f.delimQuoted) return;
    if (isBlank(c) || c == '\n' || isOperator(c)) {
        // Also reached by <<'', whose quotes hold nothing.
        if (f.delim.empty()) return lose("a here-document without a delimiter");
        f.pending.push_back({f.delim, f.delimQuoted, f.stripTabs});
        // Must come before tokenChar: if c is a line feed, newlineToken refuses the position
        // atDelimiter, and otherwise it starts the body just added to pending.
        f.pos = f.saved;
        return tokenChar(f, c);
    }
    // Quoting is accepted only at the very start and around the whole word, so E"O"F and 'E'F both
    // leave the model.
    bool first = f.delim.empty() && !f.delimQuoted;
    if ((c == '\'' || c == '"' || c == '\\') && first) {
        f.delimQuoted = true;
        if (c == '\\')
            escaped = true;
        else
            f.delimQuote = c;
    } else if (plainChar && !f.delimDone) {
        f.delim += c;
    } else {
        lose("a here-document delimiter other than a plain word");
    }
}

// --- quotes, ${...} and $((...)) ---------------------------------------------

void ShellLine::quoteChar(Frame& f, char c) {
    (void)f;
    // Any escaped character is skipped alike, as all that matters here is that \" does not close
    // the quotes and \$ and \` open nothing.
    if (escaped) {
        escaped = false;
        if (c == '\n') lose("a backslash before a line feed");
        return;
    }
    // In "a$" the "$" stands for itself, and the quote after it still has to close the frame
    // below.
    if (dollar) {
        dollar = false;
        if (dollarChar(c, false)) return;
    }
    if (c == '\\') {
        escaped = true;
    } else if (c == '$') {
        dollar = true;
    } else if (c == '"') {
        stack.pop_back();
    } else if (c == '`') {
        openBack(true);
    }
}

void ShellLine::paramChar(Frame& f, char c) {
    if (c != '}') {
        // "#" first may be the parameter itself or ask for a length; ${#}, ${##} and ${#a} all
        // pass, and the check at "}" settles which it is.
        bool length = f.name.empty() && c == '#';
        if (!length && !isNameChar(c) && !(isSpecialParam(c) && (f.name.empty() || f.name == "#")))
            return lose("${...} with an operator");
        f.name += c;
        return;
    }
    if (f.name.empty()) return lose("${}");
    std::string n = f.name[0] == '#' && f.name.size() > 1 ? f.name.substr(1) : f.name;
    // Sorts out mixtures the character test let through: ${1a} is neither a name nor all digits,
    // and ${?a} is longer than one special character.
    bool ok = isName(n) || allDigits(n) || (n.size() == 1 && isSpecialParam(n[0]));
    if (!ok) return lose("${...} with an operator");
    stack.pop_back();
}

void ShellLine::arithChar(Frame& f, char c) {
    // The two closing parentheses must be adjacent. In $(((1+2)*3)) the inner pair takes depth to
    // 1 and back to 0, the next ")" sets closing and the last one pops the frame.
    if (f.closing) {
        if (c != ')') return lose("$((...)) not closed by ))");
        stack.pop_back();
        return;
    }
    if (dollar) {
        dollar = false;
        if (!isNameChar(c) && !isSpecialParam(c)) return lose("$ inside $((...)) before other than a name");
        return;
    }
    if (c == '(') {
        ++f.depth;
    } else if (c == ')') {
        if (f.depth > 0)
            --f.depth;
        else
            f.closing = true;
    } else if (c == '$') {
        dollar = true;
    } else if (!isNameChar(c) && !isBlank(c) && !std::strchr("+-*/%<>=!&|^~?:,.#", c)) {
        lose("quotes, backslashes, line feeds or substitutions inside $((...))");
    }
}

// --- here-document bodies ----------------------------------------------------

void ShellLine::bodyChar(Frame& f, char c) {
    if (c == '\n') {
        if (escaped) return lose("a backslash before a line feed in a here-document");
        dollar = false;
        return bodyLineEnd(f);
    }
    // Characters inside an expansion go to its own frame and are missing here, but the "$" before
    // it is kept. No accepted delimiter holds a "$", so a line with an expansion or a placed value
    // cannot end the body.
    f.line += c;
    if (f.bodies.front().quoted) return;
    if (escaped) {
        escaped = false;
        return;
    }
    if (dollar) {
        dollar = false;
        if (dollarChar(c, false)) return;
    }
    if (c == '\\')
        escaped = true;
    else if (c == '$')
        dollar = true;
    else if (c == '`')
        lose("`...` in a here-document");
}

void ShellLine::bodyLineEnd(Frame& f) {
    const Heredoc& h = f.bodies.front();
    size_t from = 0;
    if (h.stripTabs)
        while (from < f.line.size() && f.line[from] == '\t') ++from;
    // from may equal the size of a line of tabs alone; compare allows that and finds an empty
    // text, which differs from the delimiter, as that is not empty.
    bool last = f.line.compare(from, std::string::npos, h.delimiter) == 0;
    f.line.clear();
    if (!last) return;
    // h refers to the erased element and must not be used from here on. The next body, if any,
    // moves to the front; after the last one the command list goes on.
    f.bodies.erase(f.bodies.begin());
    if (f.bodies.empty()) stack.pop_back();
}

// --- values ------------------------------------------------------------------

// Why a value cannot stand where the text has got to ("" when it can).
std::string ShellLine::placeProblem() const {
    if (!lost.empty()) return "after " + lost;
    const Frame& f = stack.back();
    if (dollar) return "right after $";
    switch (f.kind) {
    case arith: return "inside $((...))";
    case param: return "inside ${...}";
    case body:
        if (f.bodies.front().quoted) return "in a here-document whose delimiter is quoted";
        return "";
    case list:
        if (f.comment) return "";
        if (f.pos == atDelimiter || f.op == "<<" || f.op == "<<-") return "as a here-document delimiter";
        // With an operator waiting, as in "} >", the value is its word and the place is fine.
        if (!f.inWord && f.op.empty() && (f.pos == atPatternEnd || f.pos == atCompound))
            return "where the shell expects an operator";
        return "";
    default: return "";
    }
}

std::string ShellLine::reference(const std::string& name) const {
    const Frame& f = stack.back();
    if (f.kind == list && f.comment) return name;  // the comment ignores it
    std::string ref = escaped ? "\\" : "";
    switch (f.kind) {
    case single: return "'\"${" + name + "}\"'";
    case dquote:
    case body: return ref + "${" + name + "}";
    // The double quotes keep the expanded value from being split or matched against file names. In
    // "..." they would end the quotes, and in a here-document body they would appear in the text.
    default: return ref + "\"${" + name + "}\"";
    }
}

bool ShellLine::word(const std::string& value) {
    refused.clear();
    if (lost.empty() && dollarParen) {  // "$(" and the value: the value starts the command
        dollarParen = false;
        push(list);
        stack.back().subst = true;
    }
    // A backslash waiting inside `...` is paired first, so that the command
    // inside reads one backslash, which the reference then pairs again.
    if (lost.empty() && backAt >= 0 && stack[size_t(backAt)].pendingBackslash) {
        out.line += '\\';
        feedRaw('\\');
    }
    refused = placeProblem();
    if (!refused.empty()) return false;
    std::string name = prefix + std::to_string(out.environment.size() + 1);
    std::string ref = reference(name);
    // Undoes in advance what backChar will take away, so the command inside reads ref unchanged. A
    // literal backslash waiting before the value ends up as four in the line, two for the command
    // inside and one in the word.
    if (backAt >= 0) {
        std::string raw;
        for (char c : ref) {
            if (c == '\\' || (c == '"' && stack[size_t(backAt)].inDquote)) raw += '\\';
            raw += c;
        }
        ref.swap(raw);
    }
    out.environment.push_back(name + '=' + value);
    // Every open frame is marked, not just the top one, since a value in an inner command also
    // lies within the quotes around it.
    for (Frame& f : stack) f.holdsValue = true;
    out.line += ref;
    out.shown += value;
    // The reference is read like text, so the model knows that a word is open and quoted when more
    // text follows.
    for (char c : ref) feedRaw(c);
    // Some places fail only now: after "{" at the start of a word, the first character of the
    // reference leaves the model.
    if (!lost.empty()) {
        refused = "after " + lost;
        return false;
    }
    return true;
}

const std::string& ShellLine::finish() {
    // A refusal by the last word() comes first; otherwise spoiled is copied, so that refusal()
    // gives the same answer.
    if (refused.empty()) refused = spoiled;
    return refused;
}

// Looks for the prefix anywhere in an entry or text, not just in names. The loop ends because each
// round adds a "_", and a prefix longer than every string cannot occur in any. A null environment
// counts as empty.
std::string variablePrefix(char* const* environment, const std::vector<std::string>& texts) {
    std::string p = "QL_";
    for (;;) {
        bool clash = false;
        for (char* const* e = environment; e && *e && !clash; ++e) clash = std::strstr(*e, p.c_str()) != nullptr;
        for (const std::string& t : texts) clash = clash || t.find(p) != std::string::npos;
        if (!clash) return p;
        p += '_';
    }
}
