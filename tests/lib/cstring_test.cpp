// Tests of String and the free text helpers.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cstring.h"

namespace {

TEST(String, EmptyForms) {
    String def;
    // The cast gives the null pointer the type const char*, so this builds from a C text; a plain
    // 0 would select the int form instead, as String(0) does further down.
    String null(static_cast<const char*>(nullptr));
    String blank("");
    for (const String* s : {&def, &null, &blank}) {
        EXPECT_EQ(s->length(), 0);
        EXPECT_STREQ(s->text(), "");
    }
    // Equality goes by content: the blank form has a block of its own and still has to equal the
    // two forms that share a text.
    EXPECT_EQ(def == blank, 1);
    EXPECT_EQ(null == blank, 1);
    EXPECT_EQ(def == null, 1);
    // The default and the null forms share the one empty text; "" has its own block.
    EXPECT_EQ(def.text(), null.text());
    // On two char pointers EXPECT_NE and EXPECT_EQ compare addresses, while EXPECT_STREQ above
    // compares the characters, so this shows separate storage for equal texts.
    EXPECT_NE(blank.text(), def.text());
}

TEST(String, FilledConstructors) {
    struct Fill {
        String s;
        const char* expected;
    };
    // With one int argument the fill is blanks, so String(2) is two blanks. String(0) matches int
    // exactly and means a count of zero, not a null C text.
    const std::vector<Fill> cases = {
        {String('-', 0), ""},
        {String(0), ""},
        {String('-', 3), "---"},
        {String(2), "  "},
        {String('\xe9', 2), "\xe9\xe9"},
        {String('x', 1), "x"},
    };
    for (const Fill& f : cases) {
        EXPECT_STREQ(f.s.text(), f.expected);
        EXPECT_EQ(f.s.length(), int(std::string(f.expected).size()));
    }
}

TEST(String, CopiesAreDeep) {
    String a("abc");
    String b(a);
    // Positions count from 1, so b[1] is the first byte and "abc" becomes "Xbc". If the copy
    // shared its block with a, the next line would see the write too.
    b[1] = 'X';
    EXPECT_STREQ(a.text(), "abc");
    EXPECT_STREQ(b.text(), "Xbc");
    EXPECT_NE(a.text(), b.text());
    String c;
    c = a;
    c[3] = 'Z';
    EXPECT_STREQ(a.text(), "abc");
    EXPECT_STREQ(c.text(), "abZ");
    // A const object can only use the const form of operator[], which the writes above don't
    // reach.
    const String k("pq");
    EXPECT_EQ(k[1], 'p');
    EXPECT_EQ(k[2], 'q');
    EXPECT_EQ(k[3], '\0');  // position length() + 1 holds the terminating zero
}

TEST(String, Assignment) {
    String s("hello");
    // The reference makes source and target one object, so an assignment that released the old
    // text before reading the source would lose "hello" here.
    String& self = s;
    s = self;
    EXPECT_STREQ(s.text(), "hello");
    EXPECT_EQ(s.length(), 5);

    s = s.text();  // the C text lies inside the String itself
    EXPECT_STREQ(s.text(), "hello");
    // The source starts two bytes into the text being replaced, so the bytes have to be read
    // before that block is freed or overwritten; "hello" becomes "llo".
    s = s.text() + 2;
    EXPECT_STREQ(s.text(), "llo");
    EXPECT_EQ(s.length(), 3);

    // An emptied String has to stay usable, whether it was emptied by "" or by a default String;
    // the assignment of "again" proves that.
    s = "";
    EXPECT_EQ(s.length(), 0);
    EXPECT_STREQ(s.text(), "");
    s = String();
    EXPECT_EQ(s.length(), 0);
    s = "again";
    EXPECT_STREQ(s.text(), "again");

    String t("x");
    // s holds "again" now, so three bytes from position 2 are "gai". The temporary is gone after
    // this statement, and t must still own a valid text.
    t = s(2, 3);  // from a temporary
    EXPECT_STREQ(t.text(), "gai");
}

TEST(String, SubStrings) {
    struct Sub {
        int pos, count;
        const char* expected;
    };
    const String s("abcdef");
    // A start past the end, or a count of zero or less, gives the empty String, and a count that
    // is too long is cut: {5, 10} leaves "ef". In the row {2, INT_MAX} the sum of position and
    // count doesn't fit an int, so the end can't be found by simply adding them.
    const std::vector<Sub> cases = {
        {3, 2, "cd"},
        {1, 6, "abcdef"},
        {1, 1, "a"},
        {5, 10, "ef"},
        {6, 1, "f"},
        {6, 2, "f"},
        {7, 1, ""},
        {8, 1, ""},
        {2, 0, ""},
        {2, -1, ""},
        {1, 100, "abcdef"},
        {100, 5, ""},
        {2, INT_MAX, "bcdef"},  // the count is cut to what lies inside the text
        {1, INT_MAX, "abcdef"},
        {INT_MAX, INT_MAX, ""},
    };
    for (const Sub& c : cases) {
        String r = s(c.pos, c.count);
        EXPECT_STREQ(r.text(), c.expected) << c.pos << "," << c.count;
        EXPECT_EQ(r.length(), int(std::string(c.expected).size())) << c.pos << "," << c.count;
    }
    EXPECT_STREQ(String()(1, 3).text(), "");
    EXPECT_STREQ(s.text(), "abcdef");
}

TEST(String, Searching) {
    struct Search {
        const char* text;
        char c;
        int index, rindex;
    };
    // Since positions count from 1, the answer 0 is free to mean "not found". In "banana" the
    // first 'a' is at 2 and the last at 6.
    const std::vector<Search> chars = {
        {"banana", 'a', 2, 6}, {"banana", 'b', 1, 1}, {"banana", 'x', 0, 0},
        {"", 'a', 0, 0},       {"a", 'a', 1, 1},      {"x\xe9y\xe9", '\xe9', 2, 4},
    };
    for (const Search& c : chars) {
        EXPECT_EQ(String(c.text).index(c.c), c.index) << c.text;
        EXPECT_EQ(String(c.text).rindex(c.c), c.rindex) << c.text;
    }
    struct Find {
        const char* text;
        const char* s;
        int pos;
    };
    // An empty search text is found at position 1, even in an empty String. In "aaab" the try at 1
    // fails on its third byte, and the search must resume at 2, not behind the bytes already
    // compared, to find "aab".
    const std::vector<Find> finds = {
        {"banana", "an", 2},
        {"banana", "nan", 3},
        {"banana", "banana", 1},
        {"banana", "bananas", 0},
        {"banana", "", 1},
        {"", "", 1},
        {"", "a", 0},
        {"aaab", "aab", 2},
        {"abcabd", "abd", 4},
        {"abc", "C", 0},
    };
    for (const Find& f : finds) EXPECT_EQ(String(f.text).find(f.s), f.pos) << f.text << " / " << f.s;
}

// The six comparisons, against a String and against a C text, in unsigned byte order.
TEST(String, ByteOrderComparison) {
    struct Cmp {
        const char* a;
        const char* b;
        int order;
    };  // order: sign of a - b
    // The rows with bytes above 0x7f fail if plain signed chars are compared: "\xe9" would count
    // as -23 and sort before "z" (122). A text that is a prefix of another sorts first, as "ab"
    // before "abc".
    const std::vector<Cmp> cases = {
        {"Z", "a", -1}, {"ab", "abc", -1}, {"abc", "abc", 0},  {"\xe9", "z", 1},    {"", "", 0},
        {"", "a", -1},  {"b", "abc", 1},   {"abc", "abd", -1}, {"\x80", "\x7f", 1}, {"a\xff", "a\x01", 1},
    };
    for (const Cmp& c : cases) {
        String a(c.a);
        String b(c.b);
        // The six expected answers all derive from this one sign, so for a row such as "Z" and "a"
        // (-1) exactly !=, < and <= must answer 1.
        const int o = c.order;
        std::string both = std::string("'") + c.a + "' vs '" + c.b + "'";
        EXPECT_EQ(a == b, o == 0 ? 1 : 0) << both;
        EXPECT_EQ(a != b, o != 0 ? 1 : 0) << both;
        EXPECT_EQ(a < b, o < 0 ? 1 : 0) << both;
        EXPECT_EQ(a > b, o > 0 ? 1 : 0) << both;
        EXPECT_EQ(a <= b, o <= 0 ? 1 : 0) << both;
        EXPECT_EQ(a >= b, o >= 0 ? 1 : 0) << both;
        EXPECT_EQ(a == c.b, o == 0 ? 1 : 0) << both;
        EXPECT_EQ(a != c.b, o != 0 ? 1 : 0) << both;
        EXPECT_EQ(a < c.b, o < 0 ? 1 : 0) << both;
        EXPECT_EQ(a > c.b, o > 0 ? 1 : 0) << both;
        EXPECT_EQ(a <= c.b, o <= 0 ? 1 : 0) << both;
        EXPECT_EQ(a >= c.b, o >= 0 ? 1 : 0) << both;
    }
}

TEST(String, Concatenation) {
    String a("ab");
    String e;
    EXPECT_STREQ((a + String("cd")).text(), "abcd");
    EXPECT_STREQ((a + "cd").text(), "abcd");
    EXPECT_STREQ(("cd" + a).text(), "cdab");
    // A char operand is appended as one byte, not as a number or a count of blanks.
    EXPECT_STREQ((a + 'c').text(), "abc");
    EXPECT_EQ((a + 'c').length(), 3);
    EXPECT_STREQ((e + 'c').text(), "c");
    // Joining with an empty String or an empty C text on either side must leave the content
    // unchanged.
    EXPECT_EQ((a + e) == a, 1);
    EXPECT_EQ((e + a) == a, 1);
    EXPECT_EQ((a + "") == a, 1);
    EXPECT_EQ(("" + a) == a, 1);
    EXPECT_EQ((e + e).length(), 0);
    EXPECT_EQ((a + a).length(), 4);
    EXPECT_STREQ((a + a).text(), "abab");
    EXPECT_STREQ(a.text(), "ab");  // operands unchanged
}

TEST(String, ToUpper) {
    struct Up {
        const char* in;
        const char* out;
    };
    // The characters "`" and "{" lie directly before 'a' and after 'z', so they catch a range test
    // that is off by one. Bytes from 0x80 up stay as they are, whatever letters a code page gives
    // them.
    const std::vector<Up> cases = {
        {"abc", "ABC"},       {"", ""}, {"aZz09", "AZZ09"}, {"`{@[", "`{@["}, {"\xe0\xe9\xff", "\xe0\xe9\xff"},
        {"m\xe9t", "M\xe9T"},
    };
    for (const Up& u : cases) EXPECT_STREQ(toUpper(String(u.in)).text(), u.out) << u.in;
    // The result is a new text; the argument must keep its lower case.
    String s("abc");
    toUpper(s);
    EXPECT_STREQ(s.text(), "abc");
}

TEST(String, StripLeading) {
    struct Strip {
        const char* in;
        const char* out;
    };
    // Only blanks are stripped, and a tab ends the run: " \t x" loses one blank and keeps the tab
    // and the blank behind it.
    const std::vector<Strip> cases = {
        {"   x y ", "x y "}, {"    ", ""}, {"", ""}, {"x", "x"}, {"\tx", "\tx"}, {" \t x", "\t x"},
    };
    for (const Strip& c : cases) EXPECT_STREQ(stripLeading(String(c.in)).text(), c.out) << "'" << c.in << "'";
}

TEST(String, FormatLimits) {
    EXPECT_STREQ(format("%s", "text").text(), "text");
    EXPECT_STREQ(format("%d-%03d %c", 7, 5, 'x').text(), "7-005 x");
    EXPECT_STREQ(format("%10s|", "ab").text(), "        ab|");
    EXPECT_EQ(format("%s", "").length(), 0);

    struct Limit {
        int produced;
        int kept;
    };
    // A result keeps at most 2047 bytes, so 2047 is the last length that survives whole and 2048
    // is the first to lose a byte.
    const std::vector<Limit> cases = {{2046, 2046}, {2047, 2047}, {2048, 2047}, {5000, 2047}};
    for (const Limit& c : cases) {
        std::string text(size_t(c.produced), 'q');
        // The differing last byte shows which end was cut: at 2047 the 'E' must still be there, at
        // 2048 only the 'q' bytes remain.
        text.back() = 'E';
        String r = format("%s", text.c_str());
        EXPECT_EQ(r.length(), c.kept) << c.produced;
        EXPECT_EQ(std::string(r.text()), text.substr(0, size_t(c.kept))) << c.produced;
    }
    // The limit holds for padding made by a field width as well, not just for long arguments.
    EXPECT_EQ(format("%2047d", 1).length(), 2047);
    EXPECT_EQ(format("%3000d", 1).length(), 2047);
}

TEST(String, RevisionText) {
    struct Rev {
        const char* keyword;
        const char* expected;
    };
    // The expected text is the word behind the first blank, ended by a blank, a "$" or the end of
    // the keyword. The name before the colon plays no part, so the "$Id" row gives "x.c".
    const std::vector<Rev> cases = {
        {"$Revision: 9.2 $", "9.2"},         {"$Revision: 9.4 $", "9.4"},
        {"$Revision: 9.4$", "9.4"},                                      // no blank before the closing "$"
        {"$Revision: 10.12.3 $", "10.12.3"}, {"$Revision: 1.1", "1.1"},  // neither blank nor "$": the rest
        {"$Id: x.c 1.7 $", "x.c"},
    };
    for (const Rev& r : cases) EXPECT_STREQ(revisionText(r.keyword), r.expected) << r.keyword;

    // A keyword that does not begin with "$" leaves the shared buffer as it was.
    const char* first = revisionText("$Revision: 3.5 $");
    EXPECT_STREQ(first, "3.5");
    const char* second = revisionText("Revision: 8.8 $");
    // Both calls return the same address, so a caller that wants to keep a revision text must copy
    // it before the next call.
    EXPECT_EQ(second, first);
    EXPECT_STREQ(second, "3.5");

    // A keyword longer than the 128-byte buffer is cut, not overrun.
    std::string longKeyword = std::string("$Revision: ") + std::string(300, '7') + " $";
    // One of the 128 bytes is needed for the terminating zero, which leaves 127 of the 300 sevens.
    EXPECT_EQ(std::string(revisionText(longKeyword.c_str())), std::string(127, '7'));
}

}  // namespace
