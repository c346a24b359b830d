// The control classes: push button, static text, list box and spin button; their
// messages, keys and mouse, and the dialog's focus and mnemonics.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "core.h"

namespace pmwin {

namespace {

// The value comes in as long long so that a sum outside the range of LONG is limited before it is
// narrowed. The clamp needs lower <= upper, which SPBM_SETLIMITS keeps by swapping the two.
LONG clampValue(const Window* w, long long v) {
    return static_cast<LONG>(std::clamp<long long>(v, w->lower, w->upper));
}

// A window without a parent tells nobody. The first parameter holds the control's id and the
// notification code, the second its handle.
void notify(Window* w, USHORT code) {
    if (w->parent)
        WinSendMsg(w->parent->hwnd, WM_CONTROL, MPFROM2SHORT(w->id, code), MPFROMLONG(static_cast<LONG>(w->hwnd)));
}

void bell() {
    State& s = state();
    // The terminal may be touched by its own thread only, so a call from another thread makes no
    // sound.
    if (onTerminalThread()) s.term->bell();
}

// The typed text of a spin button as a value: false when it is empty, not all
// digits, too long or outside the limits.
bool parseSpin(const Window* w, const std::string& text, LONG& out) {
    // At most ten characters are read, so v cannot overflow a long long. Leading zeros count
    // towards the ten. With limits 1 to 20, "007" gives 7 and "21" is refused; out is written only
    // on success.
    if (text.empty() || text.size() > 10) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < w->lower || v > w->upper) return false;
    out = static_cast<LONG>(v);
    return true;
}

// Typed text is committed first, so the step starts from what the user sees. With limits 0 to 20,
// value 5 and "12" typed, a step of 1 first commits 12 and then gives 13, with a notice for each
// change. At a limit the value stays and no notice goes out.
void spinBy(Window* w, long long delta) {
    commitSpin(w);
    LONG v = clampValue(w, static_cast<long long>(w->value) + delta);
    if (v != w->value) {
        w->value = v;
        notify(w, SPBN_CHANGE);
    }
    invalidate();
}

// Adds a digit to the typed text, or starts new text that replaces the shown value. Only the upper
// limit is checked here: with limits 10 to 99, "1" must be accepted on the way to "12". After "99"
// another 9 would make 999, so the bell sounds and the text stays as it was.
void typeDigit(Window* w, char c) {
    std::string e = w->editing ? w->edit + c : std::string(1, c);
    // Leading zeros are left out of the length and limit test only; the text itself keeps them.
    size_t nz = e.find_first_not_of('0');
    std::string digits = nz == std::string::npos ? "0" : e.substr(nz);
    long long v = 0;
    bool tooBig = digits.size() > 10;
    if (!tooBig) {
        for (char d : digits) v = v * 10 + (d - '0');
        tooBig = v > w->upper;
    }
    if (tooBig) {
        bell();
        return;
    }
    w->edit = e;
    w->editing = true;
    notify(w, SPBN_CHANGE);
    invalidate();
}

// The first backspace turns the current value into editable text, so 12 becomes "1". The text may
// become empty and stay in editing; parseSpin refuses empty text, so a commit then returns to the
// old value.
void backspace(Window* w) {
    if (!w->editing) {
        w->edit = std::to_string(w->value);
        w->editing = true;
    }
    if (!w->edit.empty()) w->edit.pop_back();
    invalidate();
}

// Selects item `at` (clamped to the items) and scrolls it into view.
void selectItem(Window* w, long long at) {
    if (w->items.empty()) return;
    long last = static_cast<long>(w->items.size()) - 1;
    w->selected = static_cast<long>(std::clamp<long long>(at, 0, last));
    // Scrolls only as far as needed. With 5 rows and top 0, selecting item 7 sets top to 3, which
    // puts it in the last row.
    size_t rows = listRows(w), sel = static_cast<size_t>(w->selected);
    if (sel < w->top)
        w->top = sel;
    else if (sel >= w->top + rows)
        w->top = sel - rows + 1;
    // A scroll by nothing still limits top to its range and marks the screen for drawing.
    scrollList(w, 0, 0);
}

// The widest item, in columns, after items were removed or changed.
void measureList(Window* w) {
    // Every item is measured again, because the one removed or changed may have been the widest.
    // The cost grows with the length of the list.
    w->widest = 0;
    for (const auto& i : w->items) w->widest = std::max(w->widest, static_cast<size_t>(textWidth(i)));
}

// The item mp1 names; -1 when there is no such item.
long itemOf(const Window* w, MPARAM mp1) {
    // The low word is read as signed, so 0xFFFF becomes -1 and names no item.
    SHORT at = static_cast<SHORT>(SHORT1FROMMP(mp1));
    return at >= 0 && static_cast<size_t>(at) < w->items.size() ? at : -1;
}

// LM_INSERTITEM: at a position, at the end (LIT_END) or sorted among the items.
MRESULT listInsert(Window* w, MPARAM mp1, MPARAM mp2) {
    auto* text = static_cast<const char*>(PVOIDFROMMP(mp2));
    if (!text) return MRFROMLONG(LIT_ERROR);
    SHORT at = static_cast<SHORT>(SHORT1FROMMP(mp1));
    size_t pos;
    // A position past the end appends: 7 in a list of 3 items becomes 3.
    if (at == LIT_END || (at >= 0 && static_cast<size_t>(at) >= w->items.size())) {
        pos = w->items.size();
    } else if (at == -2 || at == -3) {  // LIT_SORTASCENDING, LIT_SORTDESCENDING
        // The binary search relies on the items already being in the requested order. An equal
        // text goes after those present: "b" into a, b, b, c lands at position 3.
        auto it = at == -2
            ? std::upper_bound(w->items.begin(), w->items.end(), std::string(text))
            : std::upper_bound(w->items.begin(), w->items.end(), std::string(text), std::greater<std::string>());
        pos = static_cast<size_t>(it - w->items.begin());
    } else if (at >= 0) {
        pos = static_cast<size_t>(at);
    } else {
        return MRFROMLONG(LIT_ERROR);
    }
    w->items.insert(w->items.begin() + static_cast<std::ptrdiff_t>(pos), text);
    // The selection follows its item, not its index: with item 2 selected, an insert at 2 makes it
    // 3. With no selection (-1) the test fails, as pos is at least 0.
    if (w->selected >= static_cast<long>(pos)) ++w->selected;
    w->widest = std::max(w->widest, static_cast<size_t>(textWidth(w->items[pos])));
    // An insert can only raise the limits of top and hscroll, so neither has to be clamped again.
    invalidate();
    return MRFROMLONG(static_cast<LONG>(pos));
}

// LM_DELETEALL, LM_DELETEITEM and LM_SETITEMTEXT: the items change.
MRESULT listChange(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == LM_DELETEALL) {
        w->items.clear();
        w->items.shrink_to_fit();
        // The positions and the selection are reset with the items, since they would otherwise
        // refer to text that is gone.
        w->top = w->hscroll = w->widest = 0;
        w->selected = -1;
        invalidate();
        return MRFROMLONG(TRUE);
    }
    long at = itemOf(w, mp1);
    if (msg == LM_SETITEMTEXT) {
        auto* text = static_cast<const char*>(PVOIDFROMMP(mp2));
        if (at < 0 || !text) return MRFROMLONG(FALSE);
        w->items[static_cast<size_t>(at)] = text;
        measureList(w);
        scrollList(w, 0, 0);
        return MRFROMLONG(TRUE);
    }
    if (at < 0) return MRFROMLONG(LIT_ERROR);
    w->items.erase(w->items.begin() + at);
    // Deleting the selected item leaves no selection. Deleting an earlier one moves the index
    // down: with 4 selected, removing item 1 makes it 3.
    if (w->selected == at)
        w->selected = -1;
    else if (w->selected > at)
        --w->selected;
    measureList(w);
    // A shorter or narrower list may leave top or hscroll past its new limit; this brings them
    // back.
    scrollList(w, 0, 0);
    return MRFROMLONG(static_cast<LONG>(w->items.size()));
}

// LM_QUERYITEMCOUNT, LM_QUERYITEMTEXTLENGTH and LM_QUERYITEMTEXT.
MRESULT listQuery(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == LM_QUERYITEMCOUNT)
        return MRFROMLONG(static_cast<LONG>(std::min<size_t>(w->items.size(), 0x7FFFFFFF)));
    long at = itemOf(w, mp1);
    if (msg == LM_QUERYITEMTEXTLENGTH)
        return MRFROMLONG(at < 0 ? LIT_ERROR : static_cast<LONG>(w->items[static_cast<size_t>(at)].size()));
    USHORT cch = SHORT2FROMMP(mp1);
    auto* buf = static_cast<char*>(PVOIDFROMMP(mp2));
    // Refusing a size of 0 also keeps cch - 1 below from wrapping round.
    if (at < 0 || !buf || cch == 0) return 0;
    const std::string& item = w->items[static_cast<size_t>(at)];
    // The size includes the NUL: with cch 5, "abcdefg" is stored as "abcd" and 4 is returned.
    size_t n = std::min<size_t>(item.size(), cch - 1u);
    memcpy(buf, item.data(), n);
    buf[n] = '\0';
    return MRFROMLONG(static_cast<LONG>(n));
}

// LM_SELECTITEM, LM_QUERYSELECTION, LM_QUERYTOPINDEX and LM_SETTOPINDEX.
MRESULT listPlace(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    SHORT at = static_cast<SHORT>(SHORT1FROMMP(mp1));
    switch (msg) {
    case LM_SELECTITEM:
        if (at == LIT_NONE || !LONGFROMMP(mp2)) {
            // Deselecting an item that is not the selected one leaves the selection alone, and
            // still returns TRUE.
            if (at == LIT_NONE || at == w->selected) w->selected = -1;
            invalidate();
            return MRFROMLONG(TRUE);
        }
        if (at < 0 || static_cast<size_t>(at) >= w->items.size()) return MRFROMLONG(FALSE);
        selectItem(w, at);
        return MRFROMLONG(TRUE);
    case LM_QUERYSELECTION: return MRFROMLONG(w->selected < 0 ? LIT_NONE : static_cast<LONG>(w->selected));
    case LM_QUERYTOPINDEX: return MRFROMLONG(w->items.empty() ? LIT_NONE : static_cast<LONG>(w->top));
    default:  // LM_SETTOPINDEX
        if (at < 0) return MRFROMLONG(FALSE);
        // Any index from 0 up is taken and then limited by scrollList: with 10 items in 4 rows,
        // asking for 9 gives top 6.
        w->top = static_cast<size_t>(at);
        scrollList(w, 0, 0);
        return MRFROMLONG(TRUE);
    }
}

MRESULT listBoxProc(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case LM_INSERTITEM: return listInsert(w, mp1, mp2);
    case LM_DELETEALL:
    case LM_DELETEITEM:
    case LM_SETITEMTEXT: return listChange(w, msg, mp1, mp2);
    case LM_QUERYITEMCOUNT:
    case LM_QUERYITEMTEXTLENGTH:
    case LM_QUERYITEMTEXT: return listQuery(w, msg, mp1, mp2);
    case LM_SELECTITEM:
    case LM_QUERYSELECTION:
    case LM_QUERYTOPINDEX:
    case LM_SETTOPINDEX: return listPlace(w, msg, mp1, mp2);
    }
    return 0;
}

MRESULT spinProc(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case SPBM_SETLIMITS:
        w->upper = LONGFROMMP(mp1);
        w->lower = LONGFROMMP(mp2);
        if (w->lower > w->upper) std::swap(w->lower, w->upper);
        // Typed text is kept when the limits change; parseSpin judges it by the new limits when it
        // is next read.
        w->value = clampValue(w, w->value);
        invalidate();
        return MRFROMLONG(TRUE);
    case SPBM_QUERYLIMITS:
        if (auto* p = static_cast<LONG*>(PVOIDFROMMP(mp1))) *p = w->upper;
        if (auto* p = static_cast<LONG*>(PVOIDFROMMP(mp2))) *p = w->lower;
        return MRFROMLONG(TRUE);
    case SPBM_SETCURRENTVALUE: {
        LONG v = LONGFROMMP(mp1);
        // A value outside the limits is refused, not clamped, and typed text then stays in place.
        if (v < w->lower || v > w->upper) return MRFROMLONG(FALSE);
        w->value = v;
        w->editing = false;
        w->edit.clear();
        invalidate();
        return MRFROMLONG(TRUE);
    }
    case SPBM_SPINUP: spinBy(w, LONGFROMMP(mp1)); return MRFROMLONG(TRUE);
    // Widened before the sign changes, because the lowest LONG has no positive counterpart in its
    // own type.
    case SPBM_SPINDOWN: spinBy(w, -static_cast<long long>(LONGFROMMP(mp1))); return MRFROMLONG(TRUE);
    case SPBM_QUERYVALUE: {
        // A value is stored (a LONG: the buffer size in the low word is 0); with
        // typed text the value it stands for, else the last valid value.
        USHORT cch = SHORT1FROMMP(mp2), how = SHORT2FROMMP(mp2);
        LONG v = w->value;
        bool valid = true;
        if (w->editing) valid = parseSpin(w, w->edit, v);
        if (!valid) v = w->value;
        if (cch == 0) {
            if (auto* p = static_cast<LONG*>(PVOIDFROMMP(mp1))) *p = v;
        } else if (auto* buf = static_cast<char*>(PVOIDFROMMP(mp1))) {
            std::string t = std::to_string(v);
            size_t n = std::min<size_t>(t.size(), cch - 1u);
            memcpy(buf, t.data(), n);
            buf[n] = '\0';
        }
        // Valid typed text becomes the value unless the caller asked for no update. Refused text
        // stays for further editing, except with SPBQ_ALWAYSUPDATE, which drops it and restores
        // the last value. With value 5, limits 0 to 20 and "99" typed, the caller gets 5 and FALSE
        // in either case.
        if (w->editing && how != SPBQ_DONOTUPDATE && (valid || how == SPBQ_ALWAYSUPDATE)) {
            w->value = v;
            w->editing = false;
            w->edit.clear();
            invalidate();
        }
        return MRFROMLONG(valid ? TRUE : FALSE);
    }
    }
    return 0;
}

}  // namespace

// Kind and style must be set before this call, since they decide whether "~" is a mark. "Save ~as"
// on a button gives the label "Save as" and mnemonicAt 5. Only the first mark counts, and a "~" at
// the very end is dropped. The screen is not marked for drawing here.
void setText(Window* w, const char* text) {
    w->text = text;
    w->label.clear();
    w->mnemonicAt = -1;
    bool marks = w->kind == Kind::Button || (w->kind == Kind::Static && (w->style & DT_MNEMONIC));
    for (size_t i = 0; text[i]; ++i) {
        if (marks && text[i] == '~' && text[i + 1]) {
            if (w->mnemonicAt < 0) w->mnemonicAt = static_cast<int>(w->label.size());
            w->label += text[++i];
            continue;
        }
        if (marks && text[i] == '~') continue;
        w->label += text[i];
    }
}

MRESULT controlProc(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (w->kind) {
    case Kind::ListBox: return listBoxProc(w, msg, mp1, mp2);
    case Kind::Spin: return spinProc(w, msg, mp1, mp2);
    default: return 0;
    }
}

// Ends editing: text that parseSpin accepts becomes the value, other text is dropped and the old
// value stands. Does nothing for other kinds, so moveFocus can call it for whatever had the focus.
void commitSpin(Window* w) {
    if (w->kind != Kind::Spin || !w->editing) return;
    LONG v;
    if (parseSpin(w, w->edit, v) && v != w->value) {
        w->value = v;
        // The value is stored before the notice goes out. Editing is still set at that point, but
        // a query from the parent reads the same number from the typed text.
        notify(w, SPBN_CHANGE);
    }
    w->editing = false;
    w->edit.clear();
    invalidate();
}

void pressButton(Window* w) {
    if (!w->parent || (w->style & WS_DISABLED)) return;
    // Moving the focus first commits a number still being typed in a spin button, so the command's
    // handler finds it as the value.
    moveFocus(w->parent, w);
    WinSendMsg(w->parent->hwnd, WM_COMMAND, MPFROMSHORT(w->id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

// The horizontal scroll bar takes the last row. At least 1 is returned, so a page is never zero
// lines even before layout.
size_t listRows(const Window* w) {
    int rows = w->cell.rows - ((w->style & LS_HORZSCROLL) ? 1 : 0);
    return static_cast<size_t>(std::max(rows, 1));
}

// The last column belongs to the vertical scroll bar.
size_t listCols(const Window* w) { return static_cast<size_t>(std::max(w->cell.cols - 1, 1)); }

// Moves by lines and columns and stops at the ends. The sums are signed, because an unsigned top
// would wrap when scrolled above 0. With 100 items in 10 rows top ends at 90, so 88 plus a page of
// 10 gives 90. Callers that change the items pass 0, 0 to have the old position checked.
void scrollList(Window* w, long lines, long cols) {
    size_t rows = listRows(w), width = listCols(w);
    size_t maxTop = w->items.size() > rows ? w->items.size() - rows : 0;
    size_t maxLeft = w->widest > width ? w->widest - width : 0;
    long long top = static_cast<long long>(w->top) + lines;
    long long left = static_cast<long long>(w->hscroll) + cols;
    w->top = static_cast<size_t>(std::clamp<long long>(top, 0, static_cast<long long>(maxTop)));
    w->hscroll = static_cast<size_t>(std::clamp<long long>(left, 0, static_cast<long long>(maxLeft)));
    invalidate();
}

// Returns true when the control used the key. Releases are ignored, so a press acts once.
bool controlKey(Window* w, USHORT fs, USHORT ch, USHORT vk) {
    if (fs & KC_KEYUP) return false;
    switch (w->kind) {
    case Kind::Button:
        if (vk == VK_NEWLINE || vk == VK_ENTER || vk == VK_SPACE) {
            pressButton(w);
            return true;
        }
        return false;
    case Kind::Spin:
        if (vk == VK_UP) {
            spinBy(w, 1);
            return true;
        }
        if (vk == VK_DOWN) {
            spinBy(w, -1);
            return true;
        }
        if (vk == VK_BACKSPACE) {
            backspace(w);
            return true;
        }
        if ((fs & KC_CHAR) && ch >= '0' && ch <= '9' && !(w->style & SPBS_READONLY)) {
            typeDigit(w, static_cast<char>(ch));
            return true;
        }
        if ((fs & KC_CHAR) && (w->style & SPBS_NUMERICONLY) && ch >= ' ' && ch < 127 && !std::isalnum(ch)) {
            bell();  // numeric only: signs and punctuation are refused (letters stay mnemonics)
            return true;
        }
        return false;
    case Kind::ListBox: {
        long page = static_cast<long>(listRows(w));
        // With a selection the vertical keys move it and the view follows; left and right are not
        // handled here and go on to the scrolling below. Without one, all these keys only scroll.
        if (w->selected >= 0) {
            long long at = w->selected, n = static_cast<long long>(w->items.size());
            switch (vk) {
            case VK_UP: selectItem(w, at - 1); return true;
            case VK_DOWN: selectItem(w, at + 1); return true;
            case VK_PAGEUP: selectItem(w, at - page); return true;
            case VK_PAGEDOWN: selectItem(w, at + page); return true;
            case VK_HOME: selectItem(w, 0); return true;
            case VK_END: selectItem(w, n - 1); return true;
            }
        }
        switch (vk) {
        case VK_UP: scrollList(w, -1, 0); return true;
        case VK_DOWN: scrollList(w, 1, 0); return true;
        case VK_PAGEUP: scrollList(w, -page, 0); return true;
        case VK_PAGEDOWN: scrollList(w, page, 0); return true;
        case VK_HOME: scrollList(w, -static_cast<long>(w->items.size()), 0); return true;
        case VK_END: scrollList(w, static_cast<long>(w->items.size()), 0); return true;
        case VK_LEFT: scrollList(w, 0, -1); return true;
        case VK_RIGHT: scrollList(w, 0, 1); return true;
        }
        return false;
    }
    default: return false;
    }
}

bool controlMouse(Window* w, int col, int row, ULONG event) {
    switch (w->kind) {
    case Kind::Button:
        if (event == PMM_CLICK) {
            pressButton(w);
            return true;
        }
        return false;
    case Kind::Spin: {
        // The last two columns are the arrows, up and then down: a spin button at column 10 with 8
        // columns has them at 16 and 17. A click elsewhere only takes the focus.
        int last = w->cell.col + w->cell.cols - 1;
        if (event == PMM_WHEELUP || event == PMM_WHEELDOWN) {
            moveFocus(w->parent, w);
            spinBy(w, event == PMM_WHEELUP ? 1 : -1);
            return true;
        }
        if (event != PMM_CLICK) return false;
        moveFocus(w->parent, w);
        if (col == last - 1)
            spinBy(w, 1);
        else if (col == last)
            spinBy(w, -1);
        return true;
    }
    case Kind::ListBox: {
        if (event == PMM_WHEELUP || event == PMM_WHEELDOWN) {
            // The wheel scrolls three lines and leaves both focus and selection as they are.
            scrollList(w, event == PMM_WHEELUP ? -3 : 3, 0);
            return true;
        }
        if (event != PMM_CLICK) return false;
        moveFocus(w->parent, w);
        long page = static_cast<long>(listRows(w));
        int vbar = w->cell.col + w->cell.cols - 1;
        // Without a horizontal bar hbar is -1, which no row on the screen equals. The corner where
        // the bars meet does nothing beyond taking the focus.
        int hbar = (w->style & LS_HORZSCROLL) ? w->cell.row + w->cell.rows - 1 : -1;
        if (col == vbar && row != hbar) {
            // The end cells scroll one line. Between them the half of the bar that was clicked
            // decides the direction: with 10 rows, offset 3 goes a page up and offset 7 a page
            // down.
            int rows = static_cast<int>(listRows(w));
            if (row == w->cell.row)
                scrollList(w, -1, 0);
            else if (row == w->cell.row + rows - 1)
                scrollList(w, 1, 0);
            else
                scrollList(w, row - w->cell.row < rows / 2 ? -page : page, 0);
        } else if (row == hbar) {
            long width = static_cast<long>(listCols(w));
            if (col == w->cell.col)
                scrollList(w, 0, -1);
            else if (col == vbar - 1)
                scrollList(w, 0, 1);
            else if (col < vbar)
                scrollList(w, 0, col - w->cell.col < (vbar - w->cell.col) / 2 ? -width : width);
        } else if (size_t at = w->top + static_cast<size_t>(row - w->cell.row); at < w->items.size()) {
            selectItem(w, static_cast<long long>(at));
        }
        return true;
    }
    default: return false;
    }
}

Window* firstChild(Window* dlg, Kind kind) {
    for (Window* c : dlg->children)
        if (c->kind == kind) return c;
    return nullptr;
}

bool canFocus(const Window* w) {
    return w->parent && w->kind != Kind::Static && w->kind != Kind::Frame && (w->style & WS_VISIBLE) &&
        !(w->style & WS_DISABLED);
}

// A click on the control that already has the focus returns here, so its typed number stays in
// editing. Otherwise the old control is committed while it still holds the focus.
void moveFocus(Window* dlg, Window* to) {
    if (!dlg || dlg->focus == to) return;
    if (dlg->focus) commitSpin(dlg->focus);
    dlg->focus = to;
    invalidate();
}

void tabFocus(Window* dlg, bool backwards) {
    auto& c = dlg->children;
    if (c.empty()) return;
    long n = static_cast<long>(c.size());
    long at = -1;
    for (long i = 0; i < n; ++i)
        if (c[i] == dlg->focus) at = i;
    // With nothing focused, the start is chosen so that the first step lands on the first child
    // going forwards, or on the last going backwards.
    if (at < 0) at = backwards ? 0 : n - 1;
    for (long step = 1; step <= n; ++step) {
        // Adding n before the second remainder keeps the index from going negative: with 4
        // children, one step back from 0 gives -1, then 3. The last step returns to the start, so
        // the focus stays when no other child qualifies.
        long i = ((at + (backwards ? -step : step)) % n + n) % n;
        if ((c[i]->style & WS_TABSTOP) && canFocus(c[i])) {
            moveFocus(dlg, c[i]);
            return;
        }
    }
}

// Ignores case and stops at the first child marked with the letter. If that is a button that
// cannot take the focus, or a label with no usable control after it, the result is false and later
// children with the same letter are not tried.
bool mnemonic(Window* dlg, char key) {
    char k = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
    auto& c = dlg->children;
    for (size_t i = 0; i < c.size(); ++i) {
        Window* w = c[i];
        if (w->mnemonicAt < 0 ||
            std::tolower(static_cast<unsigned char>(w->label[static_cast<size_t>(w->mnemonicAt)])) != k)
            continue;
        if (w->kind == Kind::Button) {
            if (!canFocus(w)) return false;
            pressButton(w);
            return true;
        }
        for (size_t j = i + 1; j < c.size(); ++j)  // a label's mnemonic focuses the control after it
            if (canFocus(c[j])) {
                moveFocus(dlg, c[j]);
                return true;
            }
        return false;
    }
    return false;
}

}  // namespace pmwin
