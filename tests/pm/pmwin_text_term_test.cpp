// Names as the terminal shows them, in a real terminal (tmux) with the dialog
// program: on a UTF-8 locale a valid UTF-8 name shows as its characters (wide
// ones taking two columns, also when the list scrolls sideways), while control
// characters and invalid bytes show as "?" in the list, the title bar and the
// terminal's title; elsewhere every byte but printable ASCII shows as "?".
// And the focused control stands out without colour.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"
#include "tmux.h"

using namespace pmtest;

namespace {

const char* const kUtf8 = "C.UTF-8";

std::string line(long long total, const std::string& path) {
    char buf[32];
    snprintf(buf, sizeof buf, "%10lld ", total);
    std::string s = buf;
    return s + path;
}

// Columns a UTF-8 text takes on the screen.
int columns(const std::string& s) {
    std::mbstate_t st{};
    const char* p = s.c_str();
    std::wstring w(s.size() + 1, L'\0');
    size_t n = mbsrtowcs(w.data(), &p, w.size(), &st);
    if (n == static_cast<size_t>(-1)) return -1;
    w.resize(n);
    return wcswidth(w.c_str(), w.size());
}

// `n` different wide characters (U+4E00 on), each in UTF-8.
std::vector<std::string> wideCharacters(int n) {
    std::vector<std::string> wide;
    for (int i = 0; i < n; ++i) {
        char buf[8];
        std::mbstate_t st{};
        size_t len = wcrtomb(buf, static_cast<wchar_t>(0x4E00 + i), &st);
        wide.emplace_back(buf, len);
    }
    return wide;
}

// wide[from] to wide[to] as one text.
std::string chars(const std::vector<std::string>& wide, int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += wide[i];
    return s;
}

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        setlocale(LC_CTYPE, kUtf8);  // for columns()
        root = tmp / "tree";
        testsupport::makeDirs(root);
    }
    void TearDown() override { setlocale(LC_CTYPE, "C"); }
    // wcnt32 on `start` in the locale `locale`, drive D mapped to the tree.
    std::string command(const std::string& locale, const std::string& start) const {
        return "TZ=UTC LC_ALL=" + locale + " DRIVES=" + quote("C=/;D=" + root) + " " +
            quote(testsupport::binary("wcnt32")) + " " + quote(start);
    }
    std::string paneTitle(const Tmux& t) const {
        // (-u: the title as the terminal holds it, in UTF-8, not with "_" for each byte beyond ASCII)
        return t.tmux({"-u", "display-message", "-p", "-t", "w", "#{pane_title}"}).out;
    }
    TempDir tmp;
    std::string root;
};

struct NameCase {
    const char* name;            // the directory's name as stored
    const char* shown;           // how the list shows it on a UTF-8 terminal
    const char* shownElsewhere;  // how it shows in the C locale
};

const NameCase kNames[] = {
    {"caf\xc3\xa9", "caf\xc3\xa9", "caf??"},
    {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "?????????"},  // wide
    {"a\ab", "a?b", "a?b"},    // a control byte
    {"x\xffy", "x?y", "x?y"},  // not UTF-8
    {"c\xc2\x9c"
     "d",
     "c?d", "c??d"},              // a C1 control character, valid UTF-8
    {"t\xe6\x97", "t??", "t??"},  // a sequence cut short
    {"\xc3\xa9\xe6\x97\xa5z", "\xc3\xa9\xe6\x97\xa5z", "?????z"},
    {"ne\xcc\x81", "ne\xcc\x81", "ne??"},  // an accent joins its letter
};

TEST_F(Text, NamesInTheListOnAUtf8TerminalAndElsewhere) {
    for (const auto& c : kNames) testsupport::writeFile(root + "/" + c.name + "/f", "1");
    for (const char* locale : {kUtf8, "C"}) {
        const bool utf8 = locale == kUtf8;
        TempDir run;
        Tmux t(run, command(locale, "D:\\"));
        ASSERT_TRUE(t.started);
        ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(8, "D:\\") + " "); })) << locale << t.text();
        auto s = t.screen();
        for (const auto& c : kNames) {
            std::string want = line(1, std::string("D:\\") + (utf8 ? c.shown : c.shownElsewhere)) + " ";
            int row = rowOf(s, want);
            ASSERT_GE(row, 0) << locale << " " << c.shownElsewhere << "\n" << t.text();
            // The list starts in the fourth column and the right border stays in
            // the last: wide characters take two columns.
            EXPECT_EQ(columns(s[row].substr(0, s[row].find(want))), 3) << s[row];
            EXPECT_EQ(columns(s[row]), 80) << locale << " " << s[row];
        }
        t.keys({"Escape"});
        EXPECT_EQ(t.exitCode(), 0);
    }
}

TEST_F(Text, WideNamesScrollSidewaysByColumns) {
    // Forty different wide characters: a line of 14 + 80 columns in a list of 72.
    std::vector<std::string> wide = wideCharacters(40);
    std::string name = chars(wide, 0, 39);
    auto part = [&](int from, int to) { return chars(wide, from, to); };
    testsupport::writeFile(root + "/" + name + "/f", "12345");
    Tmux t(tmp, command(kUtf8, "D:\\"));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(5, "D:\\") + " "); })) << t.text();
    auto at = [&](const std::vector<std::string>& s, const std::string& text) {
        int row = rowOf(s, text);
        return row < 0 ? -1 : columns(s[row].substr(0, s[row].find(text)));
    };
    EXPECT_EQ(at(t.screen(), line(5, "D:\\" + part(0, 28))), 3) << t.text();
    // Fifteen columns on, the first and the 37th character are cut in half: a
    // blank each, and the 2nd to the 36th in between.
    std::string cut(1, ' ');
    cut += part(1, 35);
    cut += ' ';
    for (int i = 0; i < 15; ++i) t.keys({"Right"});
    ASSERT_TRUE(t.waitFor([&](auto& s) { return at(s, cut) == 3; })) << t.text();
    EXPECT_FALSE(has(t.screen(), wide[0])) << t.text();
    EXPECT_FALSE(has(t.screen(), wide[36])) << t.text();
    // At the end (22 columns; more are ignored) the last 36 characters fill the list.
    for (int i = 0; i < 12; ++i) t.keys({"Right"});
    ASSERT_TRUE(t.waitFor([&](auto& s) { return at(s, part(4, 39)) == 3; })) << t.text();
    EXPECT_FALSE(has(t.screen(), wide[3])) << t.text();
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

// A message box whose edge cuts a wide character blanks it whole, and closing
// the box gives back the screen exactly as it was: no half character, no stray
// border. The widths move the box's edges across every column of the names.
TEST_F(Text, ClosingABoxOverWideCharactersLeavesNoDebris) {
    std::vector<std::string> wide = wideCharacters(40);
    std::string shifted = "x";  // the same characters one column on
    shifted += chars(wide, 0, 39);
    const std::string names[] = {
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac"
        "\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa",  // 日本語ディレクトリ
        chars(wide, 0, 39),
        shifted,
        "a",
        "b",
        "c"};
    for (const auto& n : names) testsupport::writeFile(root + "/" + n + "/f", "1");
    for (int cols = 80; cols < 100; ++cols) {
        TempDir run;
        Tmux t(run, command(kUtf8, "D:\\"), cols, 24);
        ASSERT_TRUE(t.started);
        ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(6, "D:\\") + " "); })) << cols << t.text();
        auto before = t.screen();
        t.keys({"?"});
        ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "[ OK ]"); })) << cols << t.text();
        t.keys({"Enter"});
        ASSERT_TRUE(t.waitFor([](auto& s) { return !has(s, "[ OK ]"); })) << cols << t.text();
        EXPECT_EQ(t.text(), [&] {
            std::string all;
            for (auto& r : before) all += r + "\n";
            return all;
        }()) << cols;
        t.keys({"Escape"});
        EXPECT_EQ(t.exitCode(), 0);
    }
}

// On a UTF-8 terminal the bars of g are block characters in eighths of a
// column: 12.5 % of the parent is one column and a quarter, 87.5 % eight and
// three quarters.
TEST_F(Text, BarsAreBlockCharactersOnAUtf8Terminal) {
    testsupport::writeFile(root + "/a/f", std::string(125, 'a'));
    testsupport::writeFile(root + "/b/f", std::string(875, 'b'));
    Tmux t(tmp, command(kUtf8, "D:\\"));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(1000, "D:\\") + " "); })) << t.text();
    t.keys({"g"});
    const std::string full = "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588";
    ASSERT_TRUE(t.waitFor([&](auto& s) { return has(s, "[" + full + "] D:"); })) << t.text();
    auto s = t.screen();
    EXPECT_EQ(rowOf(s, "       125 [\u2588\u258e        ] D:\\a "), 3) << t.text();
    EXPECT_EQ(rowOf(s, "       875 [\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u258a ] D:\\b "), 4)
        << t.text();
    EXPECT_EQ(rowOf(s, "      1000 [" + full + "] D:\\ "), 5) << t.text();
    EXPECT_EQ(columns(s[3]), 80);  // each block character takes one column
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

// Ctrl+L draws the whole screen again, whatever the terminal shows: here text
// written to the terminal behind the program's back.
TEST_F(Text, CtrlLRepaintsTheWholeScreen) {
    testsupport::writeFile(root + "/d/f", "1");
    Tmux t(tmp, command(kUtf8, "D:\\"));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(1, "D:\\") + " "); })) << t.text();
    std::string before = t.text();
    std::string tty = t.tmux({"display-message", "-p", "-t", "w", "#{pane_tty}"}).out;
    tty.erase(tty.find_last_not_of('\n') + 1);
    testsupport::writeFile(tty, "\033[2J\033[5;20HDEBRIS");
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "DEBRIS"); })) << t.text();
    t.keys({"C-l"});
    ASSERT_TRUE(t.waitFor([&](auto&) { return t.text() == before; })) << t.text();
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

struct TitleCase {
    const char* locale;
    const char* dir;    // below D:\, as stored
    const char* title;  // the terminal's title and the title bar
};

TEST_F(Text, TitlesShowTheSameCharactersAsTheList) {
    const TitleCase cases[] = {
        {kUtf8, "\xe6\x97\xa5\xe6\x9c\xac\\caf\xc3\xa9", "WCNT/2 - D:\\\xe6\x97\xa5\xe6\x9c\xac\\caf\xc3\xa9"},
        {kUtf8,
         "x\aa\xff"
         "b\xc2\x9c"
         "c\x1b"
         "d",
         "WCNT/2 - D:\\x?a?b?c?d"},
        {"C", "caf\xc3\xa9", "WCNT/2 - D:\\caf??"},
        {"C",
         "x\aa\xff"
         "b\xc2\x9c"
         "c\x1b"
         "d",
         "WCNT/2 - D:\\x?a?b??c?d"},
    };
    for (const auto& c : cases) {
        std::string dir = c.dir;
        for (char& ch : dir) ch = ch == '\\' ? '/' : ch;
        testsupport::writeFile(root + "/" + dir + "/f", "1");
        TempDir run;
        Tmux t(run, command(c.locale, std::string("D:\\") + c.dir));
        ASSERT_TRUE(t.started);
        std::string title = c.title;
        ASSERT_TRUE(t.waitFor([&](auto& s) { return !s.empty() && s[0].find(title + " ") != std::string::npos; }))
            << c.locale << " " << c.title << "\n"
            << t.text();
        // The terminal's title follows the drawn screen: wait for it as well.
        t.waitFor([&](auto&) { return paneTitle(t) == title + "\n"; });
        EXPECT_EQ(paneTitle(t), title + "\n") << c.locale;
        t.keys({"Escape"});
        EXPECT_EQ(t.exitCode(), 0);
    }
}

TEST_F(Text, ALongWideTitleIsShortenedByColumns) {
    // 50 wide characters: the title bar's 69 columns hold "..." and the last 33.
    std::vector<std::string> wide = wideCharacters(50);
    std::string name = chars(wide, 0, 49), tail = chars(wide, 17, 49);
    testsupport::writeFile(root + "/" + name + "/f", "1");
    Tmux t(tmp, command(kUtf8, "D:\\" + name));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([&](auto& s) { return has(s, line(1, "D:\\" + wide[0])); })) << t.text();
    ASSERT_TRUE(t.waitFor([&](auto& s) { return s[0].find("[%] ..." + tail + " [v][=]") == 0; })) << t.text();
    EXPECT_EQ(columns(t.screen()[0]), 80);
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

// One row of `capture-pane -e` as cells: the character and the attributes it
// is drawn with beyond colour ("b" bold, "d" dim, "i" italic, "u" underline,
// "k" blink, "r" reverse).
struct Cell {
    std::string ch, attrs;
};

std::vector<Cell> cellsWithoutColour(const std::string& row) {
    std::vector<Cell> cells;
    std::string on;  // sorted letters
    auto set = [&](char c, bool yes) {
        auto at = on.find(c);
        if (yes && at == std::string::npos) on += c;
        if (!yes && at != std::string::npos) on.erase(at, 1);
        std::sort(on.begin(), on.end());
    };
    for (size_t i = 0; i < row.size();) {
        unsigned char c = static_cast<unsigned char>(row[i]);
        if (c == 0x1b && i + 1 < row.size() && row[i + 1] == '[') {
            size_t end = row.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
            if (end == std::string::npos) break;
            if (row[end] == 'm') {
                std::vector<int> ps;
                std::stringstream in(row.substr(i + 2, end - i - 2));
                for (std::string p; std::getline(in, p, ';');) ps.push_back(p.empty() ? 0 : std::stoi(p));
                if (ps.empty()) ps.push_back(0);
                for (size_t k = 0; k < ps.size(); ++k) {
                    switch (ps[k]) {
                    case 0: on.clear(); break;
                    case 1: set('b', true); break;
                    case 2: set('d', true); break;
                    case 3: set('i', true); break;
                    case 4: set('u', true); break;
                    case 5: set('k', true); break;
                    case 7: set('r', true); break;
                    case 22: set('b', false), set('d', false); break;
                    case 23: set('i', false); break;
                    case 24: set('u', false); break;
                    case 25: set('k', false); break;
                    case 27: set('r', false); break;
                    case 38:
                    case 48: k += k + 1 < ps.size() && ps[k + 1] == 2 ? 4 : 2; break;
                    default: break;  // colours
                    }
                }
            }
            i = end + 1;
        } else if (c == 0x1b) {
            i += 2;  // a character-set choice and the like
        } else if (c < 0x20) {
            ++i;
        } else {
            size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            cells.push_back({row.substr(i, n), on});
            i += n;
        }
    }
    return cells;
}

TEST_F(Text, TheFocusShowsWithoutColour) {
    testsupport::writeFile(root + "/d/f", "1");
    Tmux t(tmp, command(kUtf8, "D:\\"));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, line(1, "D:\\") + " "); })) << t.text();
    // Row 2 holds the Refresh button, the label and the spin button (value 2).
    auto look = [&] {
        std::istringstream in(t.tmux({"capture-pane", "-e", "-p", "-t", "w"}).out);
        std::string row;
        for (int i = 0; i < 3; ++i) std::getline(in, row);
        return cellsWithoutColour(row);
    };
    auto attrsAt = [](const std::vector<Cell>& cells, const std::string& text) {
        for (size_t i = 0; i + text.size() <= cells.size(); ++i) {
            std::string here;
            for (size_t k = 0; k < text.size(); ++k) here += cells[i + k].ch;
            if (here == text) return cells[i + 1].attrs;  // (past a mnemonic's underline)
        }
        return std::string("missing");
    };
    struct Step {
        const char* key;
        bool buttonFocused;
    };
    for (const Step& step : {Step{"Tab", false}, Step{"BTab", true}, Step{"Tab", false}}) {
        t.keys({step.key});
        ASSERT_TRUE(t.waitFor([&](auto&) {
            auto cells = look();
            std::string button = attrsAt(cells, "Refresh"), spin = attrsAt(cells, " 2"),
                        label = attrsAt(cells, "Display");
            return button != "missing" && spin != "missing" && (button != label) == step.buttonFocused &&
                (spin != label) == !step.buttonFocused;
        })) << step.key
            << "\n"
            << t.tmux({"capture-pane", "-e", "-p", "-t", "w"}).out;
    }
    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
}

}  // namespace
