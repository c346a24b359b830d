// wcnt32's list model: the dialog's own record of the current walk's lines and
// how they show in its list box (see wcnt32list.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pmwin.h"

namespace wcnt32 {

// The order the lines show in.
enum class Order {
    Walk,   // as the worker posted them
    Size,   // the largest total first, lines of the same total in walk order
    Files,  // the most files first, lines of the same number in walk order
};

// The lines of the walk in the list box ID_DULIST of a dialog.
class LineList {
public:
    // Empties the record and the list box; `start` is the start directory of
    // the lines to come (its line has no parent among them).
    void clear(HWND hDlg);
    void setStart(const std::string& start) { startKey = keyOf(start); }
    // Adds a line as the worker posted it ("%10lld PATH"), with the number of
    // files below it, at its place in the shown order. The lines of its
    // sub-directories came before it: with bars shown they are drawn again.
    void add(HWND hDlg, const char* text, uint64_t files);
    // Shows every line again in the current order and columns, the same line
    // selected and the same first line at the top where it stays.
    void showAgain(HWND hDlg);
    // The path of the line shown at `at`; null when there is none.
    const std::string* pathAt(LONG at) const;

    Order order = Order::Walk;  // the s and C keys
    bool human = false;         // the h key: K, M, G with one decimal, else bytes
    bool files = false;         // the c key: the number of files below each line
    bool bars = false;          // the g key: a bar of the share of the parent's total
    bool utf8 = false;          // bars of block characters, else of "#"

private:
    static constexpr size_t kNone = SIZE_MAX;
    struct Line {
        uint64_t total = 0;
        uint64_t files = 0;
        std::string path;
        size_t parent = kNone;  // the line of its parent directory, once it came
        bool top = false;       // the start directory's line: a full bar
    };
    // A path without its trailing separators: the same for "D:\" and "D:", and
    // for a directory and what its sub-directories' paths begin with.
    static std::string keyOf(const std::string& path);
    static std::string parentKeyOf(const std::string& path);
    // True when line a shows before line b in the current order (a, b: places
    // in walk order).
    bool before(size_t a, size_t b) const;
    // Where line `line` shows in the list box.
    size_t placeOf(size_t line) const;
    std::string text(size_t line) const;
    std::string bar(size_t line) const;
    void insertItem(HWND hDlg, size_t at, size_t line) const;

    std::vector<Line> lines;    // in walk order
    std::vector<size_t> shown;  // the lines in the list box's order (places in walk order)
    // The lines still waiting for their parent's line, by the parent's key.
    std::unordered_map<std::string, std::vector<size_t>> waiting;
    std::string startKey;
};

// A total as the list shows it: bytes, or with the largest unit that keeps the
// number below 1024 and one decimal (bytes below 1 K stay bytes).
std::string sizeText(uint64_t total, bool human);

}  // namespace wcnt32
