// ShellLine builds a command for the POSIX shell that /execute runs, from text
// the user wrote (taken as shell text) and values that must each stay one literal
// word whatever bytes they hold (file names from the entry).
//
// No value is ever part of the text the shell parses. Each value goes into a
// variable of its own, handed to the shell in its environment, and the text holds
// only a fixed reference to that variable, in the form the place needs:
//   in a word outside quotes (also in $(...) and `...`)   "${V}"
//   in "..." and in a here-document body                   ${V}
//   in '...'                                               '"${V}"'
//   inside "`...`"                                         \"${V}\" (read as "${V}")
//   right after an unpaired backslash                      one more backslash first,
//                                                          so that it stands for itself
//   in a comment                                           V (the comment ignores it)
//
// The text is read by a model of the part of the shell language in which a
// POSIX shell, dash and bash all agree, and a value is placed only where that
// model knows its place. The model reads:
//   words of plain characters, \c, '...', "..." (with \$ \` \" \\ inside);
//   $name, $1, $#, $?, $$, $!, $@, $*, $-, $0, ${name}, ${#name};
//   $(...) holding any modelled text, $((...)) holding no quotes, backslashes,
//   backquotes, $( or ${ and closed by "))";
//   `...` (not nested, its \\ \` \$ and, inside "...", \" read as one character);
//   comments from a "#" that starts a word up to the line feed (or the closing
//   backquote); the operators ; & | && || ;; ( ) and line feeds;
//   redirections < > >> >| <> <& >& with a file descriptor number before them;
//   here-documents <<WORD and <<-WORD, WORD plain or in one pair of quotes or
//   after a backslash, with bodies whose expansions end on their line;
//   case WORD in [(]PATTERN[|PATTERN]...) LIST ;; ... esac, subshells ( LIST ),
//   and the reserved words that start or end a list (if then else elif fi while
//   until do done { } !) where a command may start.
// Anything else (among them $'...', $"...", $[...], ${name:-...} and other
// parameter operators, ((...)), [[, <<<, &>, |&, ;&, <(...), nested `...`, a
// backslash before a line feed, a reserved word after an assignment or a
// redirection, an unpaired " inside "`...`") leaves the model: no value may be
// placed after it. Nor may a value stand inside $((...)), in a here-document
// whose delimiter is quoted (nothing expands there), as a here-document
// delimiter or right after a $; word() refuses those places.
//
// A command that parses its argument again as shell text (sh -c, eval) does
// read the value as syntax: that is the caller's to avoid.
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
    // Appends text the user wrote, following the model.
    void text(const std::string& s);
    // Appends a reference to `value`, a literal word (or part of one) where the
    // text stands. Returns false, appending nothing, when the place is outside
    // the model; refusal() then names the construct.
    bool word(const std::string& value);
    // Called after the last text: "" when every value stands where it was
    // placed, else why not (the value's quotes hold a construct outside the model).
    const std::string& finish();
    // Why the last word() (or finish()) was refused ("" if none was).
    const std::string& refusal() const { return refused; }
    const ShellCommand& command() const { return out; }

private:
    enum Kind { list, single, dquote, param, arith, back, body };
    // Where in the grammar a list frame stands, for the next word or operator.
    enum Pos {
        atCommand,       // a command may start: reserved words count
        atPrefix,        // after an assignment or a redirection, before the command name
        atArgs,          // after the command name
        atRedirect,      // the word after a redirection operator
        atDelimiter,     // the word after << or <<-
        atCaseWord,      // the word after "case"
        atCaseIn,        // "in" after the case word
        atPatternStart,  // the first pattern of an item, or "esac"
        atPattern,       // a pattern after "(" or "|"
        atPatternEnd,    // after a pattern: "|" or ")"
        atCompound,      // after a compound command ends: an operator or a redirection
    };
    struct Heredoc {
        std::string delimiter;
        bool quoted = false;
        bool stripTabs = false;
    };
    struct Frame {
        Kind kind;
        bool subst = false;       // list: the body of $( ... )
        bool hadHeredoc = false;  // list: a here-document body was read in it
        bool holdsValue = false;  // a value was placed while the frame was open
        // list
        Pos pos = atCommand;
        Pos saved = atCommand;         // the position a redirection returns to
        std::string nest;              // open "(" subshells and "c" cases, innermost last
        bool inWord = false;           // a word is being read
        bool quoted = false;           // it holds quoting or an expansion
        bool braceWord = false;        // it started with "{"
        std::string plain;             // its plain characters up to its first quoting
        std::string op;                // operator characters read so far
        bool comment = false;          // inside a comment
        std::string delim;             // the here-document delimiter being read
        char delimQuote = 0;           // the quote open in it
        bool delimQuoted = false;      // it was quoted
        bool delimDone = false;        // its quotes were closed
        bool stripTabs = false;        // after "<<-"
        std::vector<Heredoc> pending;  // here-documents whose bodies start at the next line
        // arith
        int depth = 0;         // open "(" inside $(( ... ))
        bool closing = false;  // one ")" of "))" read
        // param
        std::string name;
        // back
        bool inDquote = false;          // the `...` stands inside "..."
        bool pendingBackslash = false;  // a backslash whose meaning the next character gives
        bool rawDollar = false;         // inside "...": the last character was an unescaped $
        bool rawBrace = false;          // inside "...": in ${ ... }
        // body
        std::vector<Heredoc> bodies;  // the bodies being read, the current one first
        std::string line;             // the current line of the body
    };

    void lose(const std::string& construct);
    void feedRaw(char c);
    void feedInner(char c);
    void backChar(Frame& f, char c);
    void openBack(bool inDquote);
    void closeBack();
    void listChar(Frame& f, char c);
    bool dollarChar(char c, bool inList);
    void tokenChar(Frame& f, char c);
    void operatorChar(Frame& f, char c);
    void finishOperator(Frame& f);
    void redirection(Frame& f, bool heredoc, bool stripTabs);
    void openParen(Frame& f);
    void closeParen(Frame& f);
    void startWord(Frame& f);
    void endWord(Frame& f);
    void commandWord(Frame& f);
    void caseWordEnd(Frame& f);
    void newlineToken(Frame& f);
    void delimiterChar(Frame& f, char c);
    void quoteChar(Frame& f, char c);
    void paramChar(Frame& f, char c);
    void arithChar(Frame& f, char c);
    void bodyChar(Frame& f, char c);
    void bodyLineEnd(Frame& f);
    void push(Kind kind);
    std::string placeProblem() const;
    std::string reference(const std::string& name) const;

    std::string prefix;
    std::vector<Frame> stack;
    ShellCommand out;
    std::string lost;  // the construct outside the model, once one was read
    std::string refused;
    std::string spoiled;       // why values placed earlier no longer stand, if they don't
    bool escaped = false;      // the top frame read an unpaired backslash
    bool dollar = false;       // the top frame read a "$" whose meaning the next character gives
    bool dollarParen = false;  // it read "$(": "(" next makes it "$(("
    int backAt = -1;           // the index of the `...` frame, -1 when none is open
};

// A prefix for the variables of ShellLine that no entry of `environment` ("NAME=value",
// ended by a null pointer) and none of `texts` holds, so that the variables clash
// with nothing of the user's.
std::string variablePrefix(char* const* environment, const std::vector<std::string>& texts);
