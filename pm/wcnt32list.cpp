// wcnt32's list model.
//
// The dialog keeps its own record of the current walk's lines (total and path,
// in walk order) and the order they show in, so that the s key can sort them by
// size and back and the h key show them in K, M, G and back without a new walk;
// the default display is the lines exactly as the worker posts them. A line
// that arrives while the lines are sorted takes its place among them: after
// the lines of the same total, as a stable sort would put it.
#include "wcnt32list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "wcnt32.h"

namespace wcnt32 {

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

bool LineList::before(size_t a, size_t b) const {
    if (order == Order::Size && lines[a].total != lines[b].total) return lines[a].total > lines[b].total;
    return a < b;
}

std::string LineList::text(size_t line) const {
    const Line& l = lines[line];
    char number[40];
    snprintf(number, sizeof number, "%10s ", sizeText(l.total, human).c_str());
    return number + l.path;
}

void LineList::insertItem(HWND hDlg, size_t at, size_t line) const {
    std::string t = text(line);
    SHORT item = at + 1 == shown.size() || at > 0x7FFF ? LIT_END : static_cast<SHORT>(at);
    WinSendDlgItemMsg(hDlg, ID_DULIST, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(item)), MPFROMP(t.c_str()));
}

void LineList::clear(HWND hDlg) {
    lines.clear();
    shown.clear();
    WinSendDlgItemMsg(hDlg, ID_DULIST, LM_DELETEALL, MPVOID, MPVOID);
}

void LineList::add(HWND hDlg, const char* posted) {
    Line l;
    char* end = nullptr;
    l.total = strtoull(posted, &end, 10);
    l.path = end && *end == ' ' ? end + 1 : posted;
    size_t line = lines.size();
    lines.push_back(std::move(l));
    auto at = std::upper_bound(shown.begin(), shown.end(), line, [&](size_t a, size_t b) { return before(a, b); });
    size_t pos = static_cast<size_t>(at - shown.begin());
    shown.insert(at, line);
    insertItem(hDlg, pos, line);
}

void LineList::showAgain(HWND hDlg) {
    auto list = [&](ULONG m, MPARAM a, MPARAM b) {
        return LONGFROMMR(WinSendDlgItemMsg(hDlg, ID_DULIST, m, a, b));
    };
    LONG sel = list(LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID);
    LONG top = list(LM_QUERYTOPINDEX, MPVOID, MPVOID);
    size_t selLine = sel >= 0 && static_cast<size_t>(sel) < shown.size() ? shown[static_cast<size_t>(sel)]
                                                                         : SIZE_MAX;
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
