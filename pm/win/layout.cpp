// Layout: dialog units to character cells.
//
// A cell is 4 units wide and 8 units high; the template's origin is its lower
// left corner. The frame takes the whole screen when maximised, its template size
// at its template place when restored (shifted and clipped to stay on the
// screen), and one title-bar row at the bottom left when minimised. Inside the
// frame the title bar takes the top row and a border the outer columns and the
// bottom row; the template's items are placed in what is left. An item that spans
// more than half of the template's width keeps its distance to the right edge
// (it grows and shrinks with the frame); the same for the height and the bottom
// edge. Every other item keeps its place counted from the top left. Buttons, spin
// buttons and static texts less than two cells high take one row, the row of
// their vertical centre.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "core.h"

namespace pmwin {

const char* const sysMenuItems[4] = {"~Restore", "Mi~nimize", "Ma~ximize", "~Close"};
const USHORT sysMenuCommands[4] = {SC_RESTORE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE};

namespace {

int round(double v) { return static_cast<int>(std::lround(v)); }

Rect frameRect(const Window* d, int cols, int rows) {
    Rect f;
    switch (d->frameState) {
    case PMFS_MINIMIZED: f = {0, rows - 1, std::min(cols, 40), 1}; break;
    case PMFS_RESTORED:
        f.cols = std::min(cols, round(d->cx / 4.0) + 2);
        f.rows = std::min(rows, round(d->cy / 8.0) + 2);
        f.col = std::clamp(round(d->x / 4.0), 0, cols - f.cols);
        f.row = std::clamp(rows - round(d->y / 8.0) - f.rows, 0, rows - f.rows);
        break;
    default: f = {0, 0, cols, rows}; break;
    }
    return f;
}

}  // namespace

void layoutDialog(Window* d, int cols, int rows) {
    Rect f = frameRect(d, std::max(cols, 1), std::max(rows, 1));
    d->cell = f;
    Rect client{f.col + 1, f.row + 1, f.cols - 2, f.rows - 2};
    const double tw = d->cx / 4.0, th = d->cy / 8.0;
    for (Window* c : d->children) {
        if (d->frameState == PMFS_MINIMIZED || client.empty() || !(c->style & WS_VISIBLE)) {
            c->cell = {};
            continue;
        }
        double l = c->x / 4.0, r = (c->x + c->cx) / 4.0;
        double t = th - (c->y + c->cy) / 8.0, b = th - c->y / 8.0;
        if (c->cx * 2 > d->cx) r = client.cols - (tw - r);
        if (c->cy * 2 > d->cy) b = client.rows - (th - b);
        int col = round(l), width = round(r) - col;
        int row, height;
        if (c->kind != Kind::ListBox && c->cy < 16) {
            row = static_cast<int>(std::floor((t + b) / 2));
            height = 1;
        } else {
            row = round(t);
            height = round(b) - row;
        }
        col = std::max(col, 0);
        row = std::max(row, 0);
        width = std::min(width, client.cols - col);
        height = std::min(height, client.rows - row);
        if (width <= 0 || height <= 0) {
            c->cell = {};
            continue;
        }
        c->cell = {client.col + col, client.row + row, width, height};
    }
    for (Window* c : d->children)
        if (c->kind == Kind::ListBox) scrollList(c, 0, 0);  // keep the view inside the items
}

void layoutBox(MsgBox* b, int cols, int rows) {
    std::vector<std::string> lines;
    std::istringstream in(b->text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.empty()) lines.emplace_back();
    size_t widest = static_cast<size_t>(textWidth(b->caption)) + 4;
    for (auto& l : lines) widest = std::max(widest, static_cast<size_t>(textWidth(l)) + 4);
    int width = std::min(cols, static_cast<int>(std::max<size_t>(widest, 12)));
    int height = std::min(rows, static_cast<int>(lines.size()) + 4);
    b->cell = {std::max(0, (cols - width) / 2), std::max(0, (rows - height) / 2), width, height};
    b->ok = {b->cell.col + (width - 6) / 2, b->cell.row + height - 2, 6, 1};
}

Rect sysMenuButton(const Window* d) {
    if (!(d->frameFlags & FCF_SYSMENU) || d->cell.cols < 3) return {};
    return {d->cell.col, d->cell.row, 3, 1};
}

Rect maxButton(const Window* d) {
    if (!(d->frameFlags & FCF_MAXBUTTON) || d->frameState == PMFS_MINIMIZED || d->cell.cols < 12) return {};
    return {d->cell.col + d->cell.cols - 3, d->cell.row, 3, 1};
}

Rect minButton(const Window* d) {
    if (!(d->frameFlags & FCF_MINBUTTON) || d->frameState == PMFS_MINIMIZED || d->cell.cols < 12) return {};
    int right = (d->frameFlags & FCF_MAXBUTTON) ? 6 : 3;
    return {d->cell.col + d->cell.cols - right, d->cell.row, 3, 1};
}

Rect sysMenuRect(const Window* d) {
    int row = d->cell.row + 1;
    if (d->frameState == PMFS_MINIMIZED) row = d->cell.row - 6;  // opens upwards from the bottom row
    return {d->cell.col, std::max(row, 0), 14, 6};
}

}  // namespace pmwin
