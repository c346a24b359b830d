#include "shellword.h"

ShellLine::ShellLine() { stack.push_back({plain, 0}); }

void ShellLine::text(const std::string& s) {
    for (char c : s)
        feed(c);
}

void ShellLine::text(char c) { feed(c); }

void ShellLine::feed(char c) {
    out += c;
    Context& top = stack.back();
    if (escaped) {
        escaped = false;
        dollar = false;
        wordStart = false;
        return;
    }
    bool wasDollar = dollar;
    dollar = false;
    switch (top.kind) {
    case single:
        if (c == '\'')
            stack.pop_back();
        return;
    case dquote:
        if (c == '\\')
            escaped = true;
        else if (c == '"')
            stack.pop_back();
        else if (c == '`')
            stack.push_back({back, 0});
        else if (c == '$')
            dollar = true;
        else if (c == '(' && wasDollar)
            stack.push_back({subst, 0});
        return;
    case plain:
    case subst:
    case back:
        break;
    }
    if (comment) {
        if (c == '\n') {
            comment = false;
            wordStart = true;
        }
        return;
    }
    bool start = wordStart;
    wordStart = c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' ||
                c == '(' || c == ')' || c == '<' || c == '>';
    switch (c) {
    case '\\':
        escaped = true;
        break;
    case '\'':
        stack.push_back({single, 0});
        break;
    case '"':
        stack.push_back({dquote, 0});
        break;
    case '`':
        if (top.kind == back)
            stack.pop_back();
        else
            stack.push_back({back, 0});
        break;
    case '$':
        dollar = true;
        break;
    case '(':
        if (wasDollar)
            stack.push_back({subst, 0});
        else if (top.kind == subst)
            ++top.parens;
        break;
    case ')':
        if (top.kind == subst) {
            if (top.parens == 0)
                stack.pop_back();
            else
                --top.parens;
        }
        break;
    case '#':
        if (start)
            comment = true;
        break;
    default:
        break;
    }
}

// The single-quote form of a value: each ' closes the quotes, is escaped, and reopens.
static std::string singleQuoted(const std::string& value) {
    std::string r;
    for (char c : value) {
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r;
}

std::string ShellLine::quoted(const std::string& value) const {
    std::string r;
    if (comment) {
        r = value;
        for (char& c : r)
            if (c == '\n')
                c = '?';
        return r;
    }
    switch (stack.back().kind) {
    case single:
        r = singleQuoted(value);
        break;
    case dquote:
        for (char c : value) {
            if (c == '$' || c == '`' || c == '"' || c == '\\')
                r += '\\';
            r += c;
        }
        break;
    default:
        r = '\'';
        r += singleQuoted(value);
        r += '\'';
        break;
    }
    // Each enclosing `...` removes one level of backslashes before \, ` and $.
    for (size_t i = stack.size(); i-- > 1;) {
        if (stack[i].kind != back)
            continue;
        std::string e;
        for (char c : r) {
            if (c == '\\' || c == '`' || c == '$')
                e += '\\';
            e += c;
        }
        r.swap(e);
    }
    return r;
}

void ShellLine::word(const std::string& value) {
    std::string q = quoted(value);
    if (escaped && !comment) {
        out += '\\';
        escaped = false;
    }
    out += q;
    dollar = false;
    wordStart = false;
}
