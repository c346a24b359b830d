/*
 * Appends command text unchanged while a stack of quoting contexts, advanced one character at a
 * time, tracks how the shell will parse it. The text calls move that state forward and each word
 * call reads it to choose the form of its reference, so both must be made in the order the pieces
 * stand in the command. The state carries over between calls, so a quote opened in one text still
 * governs the values after it. The prefix is fixed at construction, so variablePrefix has to run
 * before that.
 */
#include "shellword.h"

#include <cstring>

namespace {

// Characters that end an unquoted word.
bool endsWord(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' ||
        c == '<' || c == '>';
}

}  // namespace

// No branch pops this bottom context, so stack.back() is valid throughout.
ShellLine::ShellLine(std::string p) : prefix(std::move(p)) { stack.push_back({plain}); }

void ShellLine::text(const std::string& s) {
    out.line += s;
    out.shown += s;
    for (char c : s) feed(c);
}

// With prefix "QL_", text "ls " and then the value "a b" give the line ls "${QL_1}", the
// environment entry QL_1=a b and the shown text ls a b. The reference bypasses feed, so its own
// quotes and "$" leave the context stack untouched.
void ShellLine::word(const std::string& value) {
    std::string name = prefix + std::to_string(out.environment.size() + 1);
    out.environment.push_back(name + '=' + value);
    std::string ref = reference(name);
    // An unpaired backslash would take the reference's first character away.
    if (escaped && !comment) out.line += '\\';
    escaped = false;
    out.line += ref;
    out.shown += value;
    if (readingDelimiter) delimiterText += ref;
    if (stack.back().kind == heredoc)
        bodyLine += ref;
    else
        word_ += ref;
    dollar = false;
    // The value counts as word characters, so a "#" right after it opens no comment.
    wordStart = false;
    less = 0;
}

std::string ShellLine::reference(const std::string& name) const {
    switch (comment ? plain : stack.back().kind) {
    case single: return "'\"${" + name + "}\"'";
    case dquote:
    case heredoc: return "${" + name + "}";
    default: return "\"${" + name + "}\"";
    }
}

void ShellLine::feed(char c) {
    if (readingDelimiter) delimiterText += c;
    bool justOpened = opened;
    opened = false;
    // This refers into the stack, so it must not be used after a push or pop.
    Context& top = stack.back();
    if (top.kind == heredoc) {
        feedHeredoc(c);
        return;
    }
    if (escaped) {
        escaped = false;
        dollar = false;
        wordStart = false;
        less = 0;
        // Inside "`...`" the shell reads \" as " when it parses the command.
        if (c == '"') {
            if (top.kind == back && stack.size() >= 2 && stack[stack.size() - 2].kind == dquote)
                stack.push_back({dquote, 1});
            else if (top.kind == dquote && top.parens == 1)
                stack.pop_back();
        }
        word_ += '\\';
        word_ += c;
        return;
    }
    bool wasDollar = dollar;
    dollar = false;
    switch (top.kind) {
    case single:
        if (c == '\'') stack.pop_back();
        return;
    case dquote:
        if (c == '"')
            stack.pop_back();
        else
            feedExpanding(c, wasDollar);
        return;
    case plain:
    case subst:
    case back:
    case heredoc: break;
    }
    if (comment) {
        if (c == '\n') {
            comment = false;
            wordStart = true;
            newline();
        }
        return;
    }
    bool start = wordStart;
    bool ends = endsWord(c);
    // The depth test keeps a space inside a nested $(...) from ending the delimiter. The ending
    // character was already appended above, hence the pop_back.
    if (readingDelimiter && ends && stack.size() == delimiterDepth) {
        delimiterText.pop_back();
        endDelimiter();
    }
    if (ends)
        endWord();
    else
        word_ += c;
    wordStart = ends;
    // Here-documents: "<<" or "<<-" and then the delimiter word.
    if (c == '<') {
        ++less;
        // A third "<" makes the count 3 and cancels the wait, so "<<<" starts no here-document.
        awaitDelimiter = less == 2 && !(top.kind == subst && top.arithmetic);
        stripTabs = false;
        return;
    }
    bool afterLess = less == 2;
    less = 0;
    if (afterLess && c == '-') {
        stripTabs = true;
        return;
    }
    if (awaitDelimiter && !readingDelimiter && c != ' ' && c != '\t') {
        awaitDelimiter = false;
        if (!ends) {
            readingDelimiter = true;
            delimiterDepth = stack.size();
            delimiterText.assign(1, c);
        }
    }
    switch (c) {
    case '\\': escaped = true; break;
    case '\'': stack.push_back({single}); break;
    case '"': stack.push_back({dquote}); break;
    case '`':
        if (top.kind == back)
            stack.pop_back();
        else
            pushCommand(back);
        break;
    case '$': dollar = true; break;
    case '(':
        if (wasDollar) {
            pushCommand(subst);
        } else if (top.kind == subst) {
            // In $((1<<2)) the second "(" directly follows "$(", which marks the context
            // arithmetic and sets parens to 1; the first ")" lowers it to 0 and the second pops
            // the context.
            top.arithmetic = top.arithmetic || justOpened;
            ++top.parens;
        }
        break;
    case ')':
        // Inside case ... esac a ")" ends a pattern, not the substitution.
        if (top.kind == subst) {
            if (top.parens > 0)
                --top.parens;
            else if (top.cases == 0)
                stack.pop_back();
        }
        break;
    case '#':
        if (start) comment = true;
        break;
    case '\n': newline(); break;
    default: break;
    }
}

void ShellLine::pushCommand(Kind kind) {
    stack.push_back({kind});
    word_.clear();
    wordStart = true;
    opened = kind == subst;
}

// Quoted text never reaches word_ beyond its opening quote, so 'case' in quotes is not counted.
void ShellLine::endWord() {
    Context& top = stack.back();
    if (top.kind == subst) {
        if (word_ == "case")
            ++top.cases;
        else if (word_ == "esac" && top.cases > 0)
            --top.cases;
    }
    word_.clear();
}

// For <<-'EOF' the text read is 'EOF' with its quotes, which gives the delimiter EOF with quoted
// and stripTabs both set.
void ShellLine::endDelimiter() {
    Pending p;
    p.quoted = delimiterText.find_first_of("'\"\\") != std::string::npos;
    for (char c : delimiterText)
        if (c != '\'' && c != '"' && c != '\\') p.delimiter += c;
    p.stripTabs = stripTabs;
    pending.push_back(std::move(p));
    readingDelimiter = false;
}

void ShellLine::newline() {
    if (readingDelimiter) {
        delimiterText.pop_back();
        endDelimiter();
    }
    awaitDelimiter = false;
    less = 0;
    if (pending.empty()) return;
    // Bodies follow in the order of their operators: after cat <<A <<B the body of A is read
    // first. One heredoc context serves them all and is popped after the last.
    bodies.swap(pending);
    pending.clear();
    bodyLine.clear();
    stack.push_back({heredoc});
}

void ShellLine::feedHeredoc(char c) {
    const Pending& body = bodies.front();
    if (c == '\n') {
        size_t from = 0;
        if (body.stripTabs)
            while (from < bodyLine.size() && bodyLine[from] == '\t') ++from;
        // The whole rest of the line must match. A value's reference is part of bodyLine, so a
        // value equal to the delimiter does not end the body.
        bool last = bodyLine.compare(from, std::string::npos, body.delimiter) == 0;
        bodyLine.clear();
        escaped = false;
        dollar = false;
        if (last) {
            bodies.erase(bodies.begin());
            if (bodies.empty()) stack.pop_back();
        }
        return;
    }
    bodyLine += c;
    // A body whose delimiter was quoted is taken as it stands.
    if (body.quoted) return;
    if (escaped) {
        escaped = false;
        dollar = false;
        return;
    }
    bool wasDollar = dollar;
    dollar = false;
    feedExpanding(c, wasDollar);
}

void ShellLine::feedExpanding(char c, bool wasDollar) {
    if (c == '\\')
        escaped = true;
    else if (c == '`')
        pushCommand(back);
    else if (c == '$')
        dollar = true;
    else if (c == '(' && wasDollar)
        pushCommand(subst);
}

std::string variablePrefix(char* const* environment, const std::vector<std::string>& texts) {
    std::string p = "QL_";
    for (;;) {
        bool clash = false;
        // The search covers whole entries, names and values alike. An entry QL_1=x rules out
        // "QL_", and "QL__" is tried next; the loop ends at the latest when the prefix is longer
        // than every string searched.
        for (char* const* e = environment; e && *e && !clash; ++e) clash = std::strstr(*e, p.c_str()) != nullptr;
        for (const std::string& t : texts) clash = clash || t.find(p) != std::string::npos;
        if (!clash) return p;
        p += '_';
    }
}
