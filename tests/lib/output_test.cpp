// How names are shown: unchanged for a pipe or a file; on a terminal with every
// byte or character that a terminal may take for a control as "?". The checked
// writes themselves are tested end to end, on the tools (tests/utils).
#include <gtest/gtest.h>

#include <string>

#include "output.h"

namespace {

TEST(AppendName, ControlsOnATerminal) {
    const struct {
        const char* what;
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain text", "notes.txt", "notes.txt"},
        {"an escape sequence", "a\x1b]0;OWNED\x07z", "a?]0;OWNED?z"},
        {"line feed, carriage return, tab", "a\nb\rc\td", "a?b?c?d"},
        {"a zero byte and DEL", std::string("a\0b\x7f", 4), "a?b?"},
        {"UTF-8 stays", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        {"U+00A0, the first character after the C1 controls", "\xc2\xa0", "\xc2\xa0"},
        {"a C1 control in UTF-8 is one",
         "a\xc2\x9b"
         "31mb\xc2\x80",
         "a?31mb?"},
        {"a lone C1 byte",
         "a\x9b"
         "31m",
         "a?31m"},
        {"lone Latin-1 letters stay", "\xe9t\xe9", "\xe9t\xe9"},
        {"a sequence cut short", "\xe6\x97", "\xe6?"},
        {"an over-long form", "\xc0\x80", "\xc0?"},
        {"a surrogate", "\xed\xa0\x80", "\xed\xa0?"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xf4???"},
        {"a sequence at the very end", "x\xc3", "x\xc3"},
    };
    // Appended after what the text holds already.
    const auto append = [](const std::string& name, bool terminal) {
        std::string out(1, '[');
        appendName(out, name, terminal);
        return out;
    };
    for (const auto& c : cases) {
        EXPECT_EQ(append(c.name, true), '[' + c.shown) << c.what;
        EXPECT_EQ(append(c.name, false), '[' + c.name) << c.what << " (not a terminal)";
    }
}

}  // namespace
