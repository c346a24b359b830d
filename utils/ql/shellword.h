// ShellLine builds a command line for the POSIX shell that /execute runs, from
// text the user wrote (taken as shell text) and values that must each stay one
// literal word whatever bytes they hold (file names from the entry).
//
// It follows the user's quoting as the shell would read it: outside quotes, in
// '...', in "...", in $(...) and in `...`, with backslash escapes and comments.
// A value is written in the form that is literal where it lands:
//   outside quotes    'value' with every ' written as '\''
//   in '...'          value with every ' written as '\''
//   in "..."          value with a backslash before each of $ ` " and a backslash
//   in `...`          the form for the quotes inside, with \ and ` escaped once
//                     more for each enclosing `...`
//   in a comment      value with line feeds replaced by "?" (the comment goes on)
// A value right after an unpaired backslash gets one backslash first, so that the
// backslash stands for itself and cannot take away the value's quoting.
#pragma once

#include <string>
#include <vector>

class ShellLine {
public:
    ShellLine();
    // Appends text the user wrote, following its quoting.
    void text(const std::string& s);
    void text(char c);
    // Appends `value` as one literal word (or part of one) where the text stands.
    void word(const std::string& value);
    // The command line built so far.
    const std::string& line() const { return out; }

private:
    enum Kind { plain, single, dquote, subst, back };
    struct Context {
        Kind kind;
        int parens;  // open "(" inside $( ... )
    };
    void feed(char c);
    std::string quoted(const std::string& value) const;

    std::vector<Context> stack;
    std::string out;
    bool escaped = false;    // the last character was an unpaired backslash
    bool dollar = false;     // the last character was an unquoted or double-quoted $
    bool wordStart = true;   // a "#" here would start a comment
    bool comment = false;    // inside a comment (up to the line feed)
};
