// wcnt32's list model: the dialog's own record of the current walk's lines and
// how they show in its list box (see wcnt32list.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pmwin.h"

namespace wcnt32 {

// The order the lines show in.
enum class Order {
    Walk,  // as the worker posted them
    Size,  // the largest total first, lines of the same total in walk order
};

// The lines of the walk in the list box ID_DULIST of a dialog.
class LineList {
public:
    // Empties the record and the list box.
    void clear(HWND hDlg);
    // Adds a line as the worker posted it ("%10lld PATH") at its place in the
    // shown order.
    void add(HWND hDlg, const char* text);
    // Shows every line again in the current order and units, the same line
    // selected and the same first line at the top where it stays.
    void showAgain(HWND hDlg);
    // The path of the line shown at `at`; null when there is none.
    const std::string* pathAt(LONG at) const;

    Order order = Order::Walk;  // the s key: by size, else walk order
    bool human = false;         // the h key: K, M, G with one decimal, else bytes

private:
    struct Line {
        uint64_t total = 0;
        std::string path;
    };
    // True when line a shows before line b in the current order (a, b: places
    // in walk order).
    bool before(size_t a, size_t b) const;
    std::string text(size_t line) const;
    void insertItem(HWND hDlg, size_t at, size_t line) const;

    std::vector<Line> lines;    // in walk order
    std::vector<size_t> shown;  // the lines in the list box's order (places in walk order)
};

// A total as the list shows it: bytes, or with the largest unit that keeps the
// number below 1024 and one decimal (bytes below 1 K stay bytes).
std::string sizeText(uint64_t total, bool human);

}  // namespace wcnt32
