// Text as the terminal shows it: the cells a text takes and their columns.
//
// Texts are bytes without an encoding (names as they are stored). When the
// terminal's locale is UTF-8, a valid UTF-8 character that the locale can print
// shows as itself, in one column or two (wide characters); a character of no
// width (a combining accent) joins the cell before it. Control characters (C0,
// DEL, C1), characters that cannot be printed and every byte of an invalid or
// cut-short sequence show as "?". In any other locale every byte but printable
// ASCII shows as "?", one byte a column.
#include <atomic>
#include <cwchar>

#include "core.h"

namespace pmwin {

namespace {

std::atomic<bool> gUtf8{false};

bool printableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// The character at `at`: its length in bytes, the character and its columns
// (0: joins the one before; -1: cannot be shown, one byte that shows as "?").
size_t decode(const std::string& text, size_t at, wchar_t& ch, int& width) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80 || !gUtf8.load(std::memory_order_relaxed)) {
        ch = byte;
        width = printableAscii(byte) ? 1 : -1;
        return 1;
    }
    std::mbstate_t st{};
    size_t n = mbrtowc(&ch, text.data() + at, text.size() - at, &st);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
        width = -1;
        return 1;
    }
    width = wcwidth(ch);
    return n;
}

}  // namespace

void setUtf8Text(bool on) { gUtf8.store(on, std::memory_order_relaxed); }

bool utf8Text() { return gUtf8.load(std::memory_order_relaxed); }

std::vector<TextCell> textCells(const std::string& text) {
    std::vector<TextCell> cells;
    for (size_t at = 0; at < text.size();) {
        wchar_t ch;
        int width;
        size_t n = decode(text, at, ch, width);
        if (width == 0 && !cells.empty() && cells.back().shown) {
            if (cells.back().chars.size() < kCellChars) cells.back().chars += ch;
            cells.back().len += n;
        } else if (width <= 0) {
            cells.push_back({L"?", 1, at, n, false});
        } else {
            cells.push_back({std::wstring(1, ch), width, at, n, true});
        }
        at += n;
    }
    return cells;
}

int textWidth(const std::string& text) {
    int cols = 0;
    bool joinable = false;
    for (size_t at = 0; at < text.size();) {
        wchar_t ch;
        int width;
        at += decode(text, at, ch, width);
        if (width == 0 && joinable) continue;
        joinable = width > 0;
        cols += width > 0 ? width : 1;
    }
    return cols;
}

std::string shownText(const std::string& text) {
    std::string out;
    for (const TextCell& c : textCells(text)) out += c.shown ? text.substr(c.at, c.len) : "?";
    return out;
}

std::string fitFromStart(const std::string& text, int width) {
    if (width <= 0) return "";
    if (textWidth(text) <= width) return text;
    std::vector<TextCell> cells = textCells(text);
    int room = width > 3 ? width - 3 : width;
    size_t from = cells.size();
    for (int used = 0; from > 0 && used + cells[from - 1].width <= room; --from) used += cells[from - 1].width;
    std::string tail = from < cells.size() ? text.substr(cells[from].at) : "";
    return width > 3 ? "..." + tail : tail;
}

}  // namespace pmwin

BOOL pmQueryUtf8Text() { return pmwin::utf8Text() ? TRUE : FALSE; }
