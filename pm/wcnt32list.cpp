// wcnt32's list model.
//
// The dialog keeps its own record of the current walk's lines (total, number
// of files and path, in walk order) and the order they show in, so that the
// keys can sort them (s by size, C by files) and back, show the sizes in K, M, G
// (h), add the number of files below each line (c) or a bar of its share of
// its parent's total (g), all without a new walk; the default display is the
// lines exactly as the worker posts them. A line that arrives while the lines
// are sorted takes its place among them: after the lines of the same value, as
// a stable sort would put it.
//
// Bars. A directory's line comes after the lines of its sub-directories, so a
// line's parent total is not known when the line arrives: it waits, under its
// parent's path, and when the parent's line comes the waiting lines get their
// parent (and, with bars shown, are drawn again in their place). The start
// directory's line has no parent among the lines and shows a full bar. A bar
// is ten columns between brackets: block characters in eighths of a column on
// a UTF-8 terminal, "#" for each tenth elsewhere.
#include "wcnt32list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "wcnt32.h"

namespace wcnt32 {

namespace {

constexpr int kBarColumns = 10;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The number of files as the c column shows it, right-aligned in eight columns.
std::string filesText(uint64_t files) {
    char buf[32];
    snprintf(buf, sizeof buf, "%8llu ", static_cast<unsigned long long>(files));
    return buf;
}

}  // namespace

std::string sizeText(uint64_t total, bool human) {
    char buf[32];
    if (!human || total < 1024) {
        snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(total));
        return buf;
    }
    static const char units[] = "KMGTPE";
    double v = static_cast<double>(total);
    int unit = -1;
    do {
        v /= 1024;
        ++unit;
    } while (v >= 1023.95 && unit < 5);
    snprintf(buf, sizeof buf, "%.1f%c", v, units[unit]);
    return buf;
}

std::string LineList::keyOf(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1])) --end;
    return path.substr(0, end);
}

std::string LineList::parentKeyOf(const std::string& path) {
    std::string key = keyOf(path);
    size_t at = key.find_last_of("\\/");
    return at == std::string::npos ? std::string() : keyOf(key.substr(0, at));
}

bool LineList::before(size_t a, size_t b) const {
    if (order == Order::Size && lines[a].total != lines[b].total) return lines[a].total > lines[b].total;
    if (order == Order::Files && lines[a].files != lines[b].files) return lines[a].files > lines[b].files;
    return a < b;
}

size_t LineList::placeOf(size_t line) const {
    if (order == Order::Walk) return line;
    auto at = std::lower_bound(shown.begin(), shown.end(), line, [&](size_t a, size_t b) { return before(a, b); });
    return static_cast<size_t>(at - shown.begin());
}

std::string LineList::bar(size_t line) const {
    const Line& l = lines[line];
    // The share in eighths of a column; a line still waiting for its parent
    // shows an empty bar.
    long eighths = 0;
    if (l.top) {
        eighths = kBarColumns * 8;
    } else if (l.parent != kNone && lines[l.parent].total > 0) {
        double share = static_cast<double>(l.total) / static_cast<double>(lines[l.parent].total);
        eighths = std::clamp(static_cast<long>(share * kBarColumns * 8 + 0.5), 0L,
                             static_cast<long>(kBarColumns) * 8);
    }
    static const char* const parts[] = {"", "\u258f", "\u258e", "\u258d", "\u258c", "\u258b", "\u258a", "\u2589"};
    std::string b = "[";
    int used = 0;
    if (utf8) {
        for (; used < eighths / 8; ++used) b += "\u2588";
        if (eighths % 8) {
            b += parts[eighths % 8];
            ++used;
        }
    } else {
        for (; used < (eighths + 4) / 8; ++used) b += '#';
    }
    b.append(static_cast<size_t>(kBarColumns - used), ' ');
    return b + "] ";
}

std::string LineList::text(size_t line) const {
    const Line& l = lines[line];
    char number[40];
    snprintf(number, sizeof number, "%10s ", sizeText(l.total, human).c_str());
    std::string t = number;
    if (files) t += filesText(l.files);
    if (bars) t += bar(line);
    return t + l.path;
}

void LineList::insertItem(HWND hDlg, size_t at, size_t line) const {
    std::string t = text(line);
    SHORT item = at + 1 == shown.size() || at > 0x7FFF ? LIT_END : static_cast<SHORT>(at);
    WinSendDlgItemMsg(hDlg, ID_DULIST, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(item)), MPFROMP(t.c_str()));
}

void LineList::clear(HWND hDlg) {
    lines.clear();
    shown.clear();
    waiting.clear();
    WinSendDlgItemMsg(hDlg, ID_DULIST, LM_DELETEALL, MPVOID, MPVOID);
}

void LineList::add(HWND hDlg, const char* posted, uint64_t fileCount) {
    Line l;
    char* end = nullptr;
    l.total = strtoull(posted, &end, 10);
    l.files = fileCount;
    l.path = end && *end == ' ' ? end + 1 : posted;
    std::string key = keyOf(l.path);
    l.top = key == startKey;
    size_t line = lines.size();
    if (!l.top) waiting[parentKeyOf(l.path)].push_back(line);
    lines.push_back(std::move(l));
    auto at = std::upper_bound(shown.begin(), shown.end(), line, [&](size_t a, size_t b) { return before(a, b); });
    size_t pos = static_cast<size_t>(at - shown.begin());
    shown.insert(at, line);
    insertItem(hDlg, pos, line);
    // The lines of its sub-directories have their parent now.
    auto children = waiting.find(key);
    if (children == waiting.end()) return;
    for (size_t child : children->second) {
        lines[child].parent = line;
        size_t place = placeOf(child);
        if (!bars || place > 0x7FFF) continue;
        std::string t = text(child);
        WinSendDlgItemMsg(hDlg, ID_DULIST, LM_SETITEMTEXT, MPFROMSHORT(static_cast<USHORT>(place)),
                          MPFROMP(t.c_str()));
    }
    waiting.erase(children);
}

void LineList::showAgain(HWND hDlg) {
    auto list = [&](ULONG m, MPARAM a, MPARAM b) {
        return LONGFROMMR(WinSendDlgItemMsg(hDlg, ID_DULIST, m, a, b));
    };
    LONG sel = list(LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID);
    LONG top = list(LM_QUERYTOPINDEX, MPVOID, MPVOID);
    size_t selLine = sel >= 0 && static_cast<size_t>(sel) < shown.size() ? shown[static_cast<size_t>(sel)] : kNone;
    std::stable_sort(shown.begin(), shown.end(), [&](size_t a, size_t b) { return before(a, b); });
    list(LM_DELETEALL, MPVOID, MPVOID);
    for (size_t i = 0; i < shown.size(); ++i) {
        std::string t = text(shown[i]);
        list(LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(t.c_str()));
    }
    if (top > 0) list(LM_SETTOPINDEX, MPFROMSHORT(static_cast<USHORT>(top)), MPVOID);
    for (size_t i = 0; i < shown.size() && i <= 0x7FFF; ++i)
        if (shown[i] == selLine) list(LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(i)), MPFROMLONG(TRUE));
}

const std::string* LineList::pathAt(LONG at) const {
    if (at < 0 || static_cast<size_t>(at) >= shown.size()) return nullptr;
    return &lines[shown[static_cast<size_t>(at)]].path;
}

}  // namespace wcnt32
