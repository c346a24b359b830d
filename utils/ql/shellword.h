// ShellLine builds a command for the POSIX shell that /execute runs, from text
// the user wrote (taken as shell text) and values that must each stay one literal
// word whatever bytes they hold (file names from the entry).
//
// No value is ever part of the text the shell parses. Each value goes into a
// variable of its own, handed to the shell in its environment, and the text holds
// only a fixed reference to that variable, in the form the quoting context needs:
//   outside quotes, in $(...) and `...`    "${V}"
//   in "..." and in a here-document body   ${V}
//   in '...'                               '"${V}"'
// The context is followed as the shell would read it (quotes, backslashes, $(...)
// with case patterns, $((...)), `...` with \" inside "`...`", comments,
// here-documents). A context it gets wrong can
// at worst quote a value wrongly (split it into words, or show the reference
// itself): the value is never read as shell syntax. A value right after an
// unpaired backslash gets one backslash first, so that the backslash stands for
// itself. A command that parses its argument again as shell text (sh -c, eval)
// does read the value as syntax: that is the caller's to avoid.
#pragma once

#include <string>
#include <vector>

// A command for the command processor.
struct ShellCommand {
    std::string line;                      // the text the shell parses
    std::vector<std::string> environment;  // "NAME=value", one entry per value
    std::string shown;                     // the line with the values in place, for people
};

class ShellLine {
public:
    // The variables are named `prefix` followed by 1, 2, ...
    explicit ShellLine(std::string prefix);
    // Appends text the user wrote, following its quoting.
    void text(const std::string& s);
    // Appends a reference to `value`, a literal word (or part of one) where the text stands.
    void word(const std::string& value);
    const ShellCommand& command() const { return out; }

private:
    enum Kind { plain, single, dquote, subst, back, heredoc };
    struct Context {
        Kind kind;
        int parens = 0;           // subst: open "(" inside $( ... ); dquote: 1 when opened by \" in "`...`"
        int cases = 0;            // subst: open case ... esac
        bool arithmetic = false;  // subst: $(( ... )), where "<<" is a shift
    };
    struct Pending {  // a here-document whose body starts at the next line
        std::string delimiter;
        bool quoted = false;
        bool stripTabs = false;
    };
    void feed(char c);
    void feedHeredoc(char c);
    // What works alike in "..." and in a here-document body: \, `, $ and $(.
    void feedExpanding(char c, bool wasDollar);
    void pushCommand(Kind kind);  // $( or ` starts a command
    void endWord();
    void endDelimiter();
    void newline();
    std::string reference(const std::string& name) const;

    std::string prefix;
    std::vector<Context> stack;
    ShellCommand out;
    bool escaped = false;           // the last character was an unpaired backslash
    bool dollar = false;            // the last character was an unquoted or double-quoted $
    bool wordStart = true;          // a "#" here would start a comment
    bool comment = false;           // inside a comment (up to the line feed)
    std::string word_;              // the unquoted word being read (for case and esac)
    bool opened = false;            // the last character opened a $(
    int less = 0;                   // "<" characters just read
    bool awaitDelimiter = false;    // after "<<" or "<<-": the delimiter word comes next
    bool stripTabs = false;         // after "<<-"
    bool readingDelimiter = false;  // reading the delimiter word
    size_t delimiterDepth = 0;      // the depth of the stack where that word began
    std::string delimiterText;      // the word as written
    std::vector<Pending> pending;   // here-documents whose bodies start at the next line
    std::vector<Pending> bodies;    // the bodies being read, the current one first
    std::string bodyLine;           // the current line of a body
};

// A prefix for the variables of ShellLine that no entry of `environment` ("NAME=value",
// ended by a null pointer) and none of `texts` holds, so that the variables clash
// with nothing of the user's.
std::string variablePrefix(char* const* environment, const std::vector<std::string>& texts);
