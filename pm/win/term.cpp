// The terminal side of the layer, on ncurses: opening and closing the terminal,
// reading keys and the mouse, drawing dialogs and message boxes, the window title.
// Only the thread that opened the terminal calls into this file.
//
// Text goes to the screen cell by cell as text.cpp cuts it (wide characters on
// a UTF-8 terminal, "?" for what cannot be shown). The locale decides: when the
// program has not chosen one, opening the terminal takes the user's LC_CTYPE.
//
// A resize is noticed through our own SIGWINCH handler, which writes to an
// eventfd that the modal loop polls: the signal may reach any thread (the worker
// too), and the descriptor wakes the dialog thread wherever it lands.
#define NCURSES_NOMACROS
// Has to stand before curses.h, which then declares cchar_t and the wide-character calls that
// putCell needs.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "core.h"

namespace pmwin {

namespace {

// A signal handler gets no object passed to it, so the descriptor is kept here; -1 tells the
// handler that there is nothing to write to.
std::atomic<int> gSigFd{-1};
// Set by the handler and cleared by takeResize; the descriptor merely ends the poll, while this
// flag says that a resize is due.
std::atomic<int> gResized{0};
// The action found by Terminal::open, put back when opening fails and by the destructor.
struct sigaction gOldWinch;

// Limited to lock-free work and write, which may be called from a signal handler. The flag is set
// before the write, so whoever is woken by the descriptor finds it set. The descriptor is
// non-blocking, so the handler cannot hang, and errno is restored for the code it interrupted.
extern "C" void onWinch(int) {
    int saved = errno;
    gResized.store(1);
    int fd = gSigFd.load();
    if (fd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(fd, &one, sizeof one);
        (void)n;
    }
    errno = saved;
}

enum Pair : short {
    // Numbering starts at 1 because curses keeps pair 0 for the terminal's default colours.
    P_DIALOG = 1,
    P_TITLE,
    P_FOCUS,
    P_FIELD,
    P_BOX,
    P_BOXTITLE,
    P_MENU,
    P_FIRST_CUSTOM = 16,  // 16 + fg * 8 + bg for presentation colours
};

bool gColors = false;

// Where this frame holds the first column of a wide character, row by row: an
// overlay (a message box, the system menu) whose edge would cut one blanks it
// whole first, so that the screen never holds half of a wide character.
std::vector<std::vector<bool>> gWideAt;

void markWide(int row, int col, bool on) {
    if (row < 0 || col < 0) return;
    if (static_cast<size_t>(row) >= gWideAt.size()) gWideAt.resize(static_cast<size_t>(row) + 1);
    auto& r = gWideAt[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= r.size()) {
        if (!on) return;
        r.resize(static_cast<size_t>(col) + 1);
    }
    r[static_cast<size_t>(col)] = on;
}

bool wideAt(int row, int col) {
    return row >= 0 && col >= 0 && static_cast<size_t>(row) < gWideAt.size() &&
        static_cast<size_t>(col) < gWideAt[static_cast<size_t>(row)].size() &&
        gWideAt[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

// What each part looks like. The focus is in reverse video on every terminal,
// so that it shows without colour too.
chtype attrOf(Pair p) {
    if (gColors) return static_cast<chtype>(COLOR_PAIR(p)) | (p == P_FOCUS ? A_REVERSE : A_NORMAL);
    switch (p) {
    case P_TITLE:
    case P_BOXTITLE: return A_REVERSE;
    case P_FOCUS: return A_REVERSE | A_BOLD;  // (with colours: reverse video as well)
    case P_FIELD: return A_UNDERLINE;
    default: return A_NORMAL;
    }
}

// The nearest of the eight terminal colours to 0xRRGGBB.
short nearestColor(long rgb) {
    // A channel counts as on above 127, and the curses colour numbers are single bits that can be
    // combined. 0xFF8000 has red 255, green 128 and blue 0, which gives red|green, that is yellow;
    // 0x7F7F7F gives black.
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return static_cast<short>((r > 127 ? COLOR_RED : 0) | (g > 127 ? COLOR_GREEN : 0) |
                              (b > 127 ? COLOR_BLUE : 0));
}

// A negative colour means not set. If one of the two is set, the other defaults to black text or a
// white background; if neither is, the fallback pair is used. Red text with no background gives f
// = 1, b = 7 and pair 16 + 8 + 7 = 31.
chtype customAttr(long fg, long bg, Pair fallback) {
    if (!gColors || (fg < 0 && bg < 0)) return attrOf(fallback);
    short f = fg < 0 ? COLOR_BLACK : nearestColor(fg);
    short b = bg < 0 ? COLOR_WHITE : nearestColor(bg);
    short pair = static_cast<short>(P_FIRST_CUSTOM + f * 8 + b);
    // The highest number is 16 + 7 * 8 + 7 = 79, so a terminal with fewer than 80 pairs cannot
    // show every combination and gets the fallback for those out of reach.
    if (pair >= COLOR_PAIRS) return attrOf(fallback);
    // Defined again on each use, which changes nothing on the screen: a pair number stands for one
    // fixed combination of f and b.
    init_pair(pair, f, b);
    return static_cast<chtype>(COLOR_PAIR(pair));
}

void putCh(int row, int col, chtype ch) {
    if (row < 0 || row >= LINES || col < 0 || col >= COLS) return;
    mvwaddch(stdscr, row, col, ch);
    markWide(row, col, false);
}

// Blanks the wide characters that the edges of `r` would cut (one that starts
// in the column before it, or in its last column), both of their columns.
void blankCutWide(int row, int col, int width) {
    for (int at : {col - 1, col + width - 1}) {
        if (!wideAt(row, at)) continue;
        chtype keep = mvwinch(stdscr, row, at) & (A_ATTRIBUTES | A_COLOR);
        markWide(row, at, false);
        putCh(row, at, ' ' | keep);
        putCh(row, at + 1, ' ' | keep);
    }
}

void fill(int row, int col, int width, chtype attr) {
    if (row < 0 || row >= LINES) return;
    blankCutWide(row, col, width);
    for (int i = std::max(col, 0); i < std::min(col + width, COLS); ++i) mvwaddch(stdscr, row, i, ' ' | attr);
}

void putCell(int row, int col, const TextCell& cell, chtype attr) {
    if (row < 0 || row >= LINES || col < 0 || col + cell.width > COLS) return;
    cchar_t cc;
    setcchar(&cc, cell.chars.c_str(), static_cast<attr_t>(attr & ~A_COLOR), static_cast<short>(PAIR_NUMBER(attr)),
             nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
    markWide(row, col, cell.width > 1);
    if (cell.width > 1) markWide(row, col + 1, false);
}

// Writes the text from its column `from` on into at most `width` columns at
// `col`; a wide character cut by either edge (or by the screen's) shows as blanks.
void put(int row, int col, int width, const std::string& text, chtype attr, size_t from = 0) {
    if (row < 0 || row >= LINES || width <= 0) return;
    // The visible part is the half-open range of text columns from first to end. With from 3,
    // width 4 and col 10, text columns 3 to 6 land on screen columns 10 to 13.
    const long first = static_cast<long>(from), end = first + width;
    long x = 0;  // the text's column
    for (const TextCell& c : textCells(text)) {
        long start = x;
        x += c.width;
        if (x <= first) continue;
        if (start >= end) break;
        int at = static_cast<int>(col + start - first);
        // In the same example a wide character on text columns 2 and 3 starts before first, so
        // only its column 3 is visible and screen column 10 gets a blank.
        if (start < first || x > end || at + c.width > COLS) {
            for (long i = std::max(start, first); i < std::min(x, end); ++i)
                putCh(row, static_cast<int>(col + i - first), ' ' | attr);
            continue;
        }
        putCell(row, at, c, attr);
    }
}

// Without top, the sides begin one row lower and the first row is left alone; drawDialog uses this
// because its title bar fills that row.
void border(const Rect& r, chtype attr, bool top) {
    int right = r.col + r.cols - 1, bottom = r.row + r.rows - 1;
    for (int row = r.row + (top ? 0 : 1); row < bottom; ++row) {
        putCh(row, r.col, ACS_VLINE | attr);
        putCh(row, right, ACS_VLINE | attr);
    }
    for (int col = r.col + 1; col < right; ++col) {
        putCh(bottom, col, ACS_HLINE | attr);
        if (top) putCh(r.row, col, ACS_HLINE | attr);
    }
    putCh(bottom, r.col, ACS_LLCORNER | attr);
    putCh(bottom, right, ACS_LRCORNER | attr);
    if (top) {
        putCh(r.row, r.col, ACS_ULCORNER | attr);
        putCh(r.row, right, ACS_URCORNER | attr);
    }
}

void putLabel(int row, int col, const Window* w, chtype attr) {
    put(row, col, textWidth(w->label), w->label, attr);
    // mnemonicAt is a byte offset into the label, negative when there is none.
    if (w->mnemonicAt < 0) return;
    auto at = static_cast<size_t>(w->mnemonicAt);
    // Draws the mnemonic's cell a second time, underlined. Its column is the display width of the
    // text before it, not the byte offset, so wide or multi-byte characters ahead of it do not
    // shift the underline.
    for (const TextCell& c : textCells(w->label))
        if (c.at == at)
            put(row, col + textWidth(w->label.substr(0, at)), c.width, w->label.substr(at, c.len),
                attr | A_UNDERLINE);
}

void drawButton(const Window* w, bool focused) {
    const Rect& r = w->cell;
    chtype a = focused ? attrOf(P_FOCUS) : attrOf(P_DIALOG);
    fill(r.row, r.col, r.cols, a);
    putCh(r.row, r.col, '[' | a);
    putCh(r.row, r.col + r.cols - 1, ']' | a);
    int inner = r.cols - 2;
    // The width is limited to the space between the brackets, so the centring offset cannot be
    // negative. In a button of 10 columns the inner width is 8, and a label of 2 starts 3 columns
    // after the bracket.
    int len = std::min(textWidth(w->label), inner);
    putLabel(r.row, r.col + 1 + (inner - len) / 2, w, a);
}

void drawStatic(const Window* w) {
    const Rect& r = w->cell;
    chtype a = customAttr(w->fg, w->bg, P_DIALOG);
    int len = std::min(textWidth(w->label), r.cols);
    int col = r.col;
    // Right alignment is tested first, so it wins when both style bits are set; with neither, the
    // text starts at the left.
    if (w->style & DT_RIGHT)
        col = r.col + r.cols - len;
    else if (w->style & DT_CENTER)
        col = r.col + (r.cols - len) / 2;
    putLabel(r.row, col, w, a);
}

void drawSpin(const Window* w, bool focused) {
    const Rect& r = w->cell;
    chtype a = focused ? attrOf(P_FOCUS) : attrOf(P_FIELD);
    // The last two columns are kept for the arrows. A cell of fewer than three columns shows no
    // arrows but still gets a field of at least one.
    int field = std::max(r.cols - 2, 1);
    fill(r.row, r.col, field, a);
    // While the user is typing, the unfinished text is shown in place of the stored value.
    std::string text = w->editing ? w->edit : std::to_string(w->value);
    text = fitFromStart(text, field);
    // Right-aligned unless SPBS_JUSTLEFT is set: "42" in a field of 8 starts at offset 6. Counting
    // bytes as columns holds for digits and signs, one byte and one column each.
    int col = (w->style & SPBS_JUSTLEFT) ? r.col : r.col + field - static_cast<int>(text.size());
    put(r.row, col, field, text, a);
    if (r.cols >= 3) {
        putCh(r.row, r.col + r.cols - 2, ACS_UARROW | attrOf(P_DIALOG));
        putCh(r.row, r.col + r.cols - 1, ACS_DARROW | attrOf(P_DIALOG));
    }
}

void drawList(const Window* w, bool focused) {
    const Rect& r = w->cell;
    chtype a = customAttr(w->fg, w->bg, P_DIALOG);
    int rows = static_cast<int>(listRows(w)), cols = static_cast<int>(listCols(w));
    for (int i = 0; i < rows; ++i) {
        fill(r.row + i, r.col, cols, a);
        // Rows past the last item stay as the blank fill, so a short list still covers its whole
        // area.
        size_t idx = w->top + static_cast<size_t>(i);
        if (idx < w->items.size()) {
            // Compared as signed numbers, so a negative selection matches no row.
            chtype on = static_cast<long>(idx) == w->selected ? a | A_REVERSE : a;
            if (on != a) fill(r.row + i, r.col, cols, on);
            put(r.row + i, r.col, cols, w->items[idx], on, w->hscroll);
        }
    }
    // Vertical scroll bar in the last column.
    chtype bar = attrOf(P_DIALOG) | (focused ? A_BOLD : 0);
    int vbar = r.col + r.cols - 1;
    for (int i = 0; i < rows; ++i) putCh(r.row + i, vbar, ACS_CKBOARD | bar);
    // Two arrows and at least one track cell need three rows; a shorter bar stays plain.
    if (rows >= 3) {
        size_t n = w->items.size();
        int track = rows - 2;
        // Maps the range of top, 0 to n - rows, onto the track. With 10 rows and 30 items the
        // track has 8 cells: top 10 gives 10 * 7 / 20 = 3, and top 20 gives 7, the last cell. If
        // everything fits the thumb stays at 0, which also avoids dividing by zero.
        int thumb = n > static_cast<size_t>(rows) && n > 0
            ? static_cast<int>(w->top * static_cast<size_t>(track - 1) / (n - rows))
            : 0;
        putCh(r.row + 1 + std::clamp(thumb, 0, track - 1), vbar, ACS_BLOCK | bar);
        putCh(r.row, vbar, ACS_UARROW | bar);
        putCh(r.row + rows - 1, vbar, ACS_DARROW | bar);
    }
    if (w->style & LS_HORZSCROLL) {
        // The horizontal bar takes the last row of the cell, below the vertical one, and the
        // corner where they meet is blanked. Its thumb is worked out as above, from hscroll and
        // the widest item.
        int hrow = r.row + r.rows - 1;
        for (int i = 0; i < cols; ++i) putCh(hrow, r.col + i, ACS_CKBOARD | bar);
        putCh(hrow, vbar, ' ' | attrOf(P_DIALOG));
        if (cols >= 3) {
            int track = cols - 2;
            int thumb = w->widest > static_cast<size_t>(cols)
                ? static_cast<int>(w->hscroll * static_cast<size_t>(track - 1) / (w->widest - cols))
                : 0;
            putCh(hrow, r.col + 1 + std::clamp(thumb, 0, track - 1), ACS_BLOCK | bar);
            putCh(hrow, r.col, ACS_LARROW | bar);
            putCh(hrow, r.col + cols - 1, ACS_RARROW | bar);
        }
    }
}

void drawMenu(const Window* d) {
    Rect m = sysMenuRect(d);
    chtype a = attrOf(P_MENU);
    for (int i = 0; i < m.rows; ++i) fill(m.row + i, m.col, m.cols, a);
    // Rect is initialised with the column before the row, the reverse of the argument order of the
    // drawing helpers.
    border({m.col, m.row, m.cols, m.rows}, a, true);
    // The four items and the two border rows need a menu rectangle of six rows.
    for (int i = 0; i < 4; ++i) {
        // A throwaway Window, so that the item text can go through setText and be drawn by
        // putLabel with its mnemonic underlined.
        Window label;
        label.kind = Kind::Button;
        setText(&label, sysMenuItems[i]);
        chtype ia = i == d->menuSel ? attrOf(P_FOCUS) : a;
        fill(m.row + 1 + i, m.col + 1, m.cols - 2, ia);
        putLabel(m.row + 1 + i, m.col + 2, &label, ia);
    }
}

void drawTitleBar(const Window* d) {
    const Rect& f = d->cell;
    chtype a = attrOf(P_TITLE);
    fill(f.row, f.col, f.cols, a);
    // These bound the space left for the title and shrink as the buttons are drawn, each leaving a
    // column free beside it.
    int left = f.col, right = f.col + f.cols;
    Rect sys = sysMenuButton(d);
    if (!sys.empty()) {
        std::string glyph = "[-]";
        // The first three characters of the pointer resource's top row replace the default glyph,
        // but only if that row exists and is long enough.
        if (auto* icon = static_cast<const PTRIMAGE*>(pmFindResource(RT_POINTER, 1)))
            if (icon->height > 0 && icon->rows && icon->rows[0] && strlen(icon->rows[0]) >= 3)
                glyph = std::string(icon->rows[0], 3);
        put(sys.row, sys.col, 3, glyph, a);
        left = sys.col + 4;
    }
    Rect mn = minButton(d), mx = maxButton(d);
    if (!mx.empty()) {
        put(mx.row, mx.col, 3, d->frameState == PMFS_MAXIMIZED ? "[=]" : "[^]", a);
        right = mx.col - 1;
    }
    // Handled after the maximise button, so when both are shown it is this one's column that
    // limits the title.
    if (!mn.empty()) {
        put(mn.row, mn.col, 3, "[v]", a);
        right = mn.col - 1;
    }
    std::string title = fitFromStart(d->text, right - left);
    // Centred between the buttons, not across the whole frame: with left 4, right 40 and a title
    // of 10 columns, it starts at 4 + 26 / 2 = 17.
    put(f.row, left + (right - left - textWidth(title)) / 2, right - left, title, a);
}

// Paints from back to front: background, border, children, title bar, and the open menu last so
// that it covers what lies under it. A minimised dialog shows only its title bar and, if open, the
// menu.
void drawDialog(const Window* d) {
    const Rect& f = d->cell;
    if (f.empty()) return;
    if (d->frameState != PMFS_MINIMIZED) {
        for (int row = f.row + 1; row < f.row + f.rows; ++row) fill(row, f.col, f.cols, attrOf(P_DIALOG));
        if (f.rows >= 2) border(f, attrOf(P_DIALOG), false);
        for (const Window* c : d->children) {
            // A control with an empty rectangle is passed over, as the drawing routines count on
            // at least one row and column.
            if (c->cell.empty()) continue;
            bool focused = d->focus == c;
            switch (c->kind) {
            case Kind::Button: drawButton(c, focused); break;
            case Kind::Static: drawStatic(c); break;
            case Kind::Spin: drawSpin(c, focused); break;
            case Kind::ListBox: drawList(c, focused); break;
            default: break;
            }
        }
    }
    drawTitleBar(d);
    if (d->menuOpen) drawMenu(d);
}

void drawBox(const MsgBox* b) {
    const Rect& r = b->cell;
    chtype a = attrOf(P_BOX);
    for (int i = 0; i < r.rows; ++i) fill(r.row + i, r.col, r.cols, a);
    border(r, a, true);
    std::string caption = fitFromStart(b->caption, r.cols - 2);
    put(r.row, r.col + (r.cols - textWidth(caption)) / 2, r.cols - 2, caption, attrOf(P_BOXTITLE));
    int row = r.row + 1;
    size_t start = 0;
    // Text may use the rows between the top border and the last two rows of the box. A box of 6
    // rows has text on rows 1 to 3 from its top; further lines are not drawn, and put cuts long
    // ones.
    while (row < r.row + r.rows - 2) {
        size_t nl = b->text.find('\n', start);
        std::string line = b->text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        put(row++, r.col + 2, r.cols - 4, line, a);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    put(b->ok.row, b->ok.col, 6, "[ OK ]", attrOf(P_FOCUS));
}

// Compares prefixes, so "xterm-256color" matches "xterm". A missing TERM gives false.
bool xtermLike(const char* term) {
    static const char* const names[] = {"xterm", "rxvt",    "screen", "tmux", "alacritty", "foot", "kitty",
                                        "st-",   "konsole", "gnome",  "vte",  "putty",     nullptr};
    if (!term) return false;
    for (int i = 0; names[i]; ++i)
        if (strncmp(term, names[i], strlen(names[i])) == 0) return true;
    return false;
}

// tigetstr returns null for an absent capability and (char*)-1 for a name that is no string
// capability, so both are ruled out before the string is read.
bool validCap(const char* s) { return s && s != reinterpret_cast<const char*>(-1) && *s; }

}  // namespace

// Returns null, with the signal handler and descriptor undone, when there is no usable terminal.
// On success the caller owns the object, and its destructor gives the terminal back.
Terminal* Terminal::open() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
    const char* ctype = setlocale(LC_CTYPE, nullptr);
    if (!ctype || strcmp(ctype, "C") == 0 || strcmp(ctype, "POSIX") == 0) setlocale(LC_CTYPE, "");
    // Asked after the locale is settled, because nl_langinfo reports the character set of the
    // current one.
    setUtf8Text(strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // The descriptor is published and the flag cleared before the handler is installed, so the
    // first signal already finds both ready.
    gSigFd.store(fd);
    gResized.store(0);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onWinch;
    sigemptyset(&sa.sa_mask);
    // Lets many system calls interrupted by a resize carry on in whichever thread took the signal.
    // poll is not among them and returns early.
    sa.sa_flags = SA_RESTART;
    // Has to come before newterm: ncurses installs its own SIGWINCH handler only where it finds
    // the default action.
    sigaction(SIGWINCH, &sa, &gOldWinch);
    SCREEN* sp = newterm(nullptr, stdout, stdin);
    if (!sp) {
        sigaction(SIGWINCH, &gOldWinch, nullptr);
        gSigFd.store(-1);
        ::close(fd);
        return nullptr;
    }
    set_term(sp);
    // In raw mode Ctrl+C and the like arrive as characters instead of raising signals, and
    // readInput turns them into keys with KC_CTRL.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // readInput reads until wgetch returns ERR; without this the call would block once the input
    // ran dry.
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    leaveok(stdscr, TRUE);
    // The milliseconds ncurses waits after an ESC byte for the rest of a key sequence. A lone Esc
    // is noticed quickly, but a sequence arriving more slowly than this falls apart into single
    // keys.
    set_escdelay(25);
    curs_set(0);
    // Every button event is asked for (and the unused ones dropped below): an
    // event outside the mask makes ncurses wait for the next input inside wgetch.
    mousemask(ALL_MOUSE_EVENTS, nullptr);
    // Turns off the waiting that joins a press and a release into a click, so that a press is
    // reported at once.
    mouseinterval(0);
    gColors = has_colors();
    if (gColors) {
        start_color();
        init_pair(P_DIALOG, COLOR_BLACK, COLOR_WHITE);
        init_pair(P_TITLE, COLOR_WHITE, COLOR_BLUE);
        init_pair(P_FOCUS, COLOR_BLACK, COLOR_WHITE);  // in reverse: white on black
        init_pair(P_FIELD, COLOR_BLACK, COLOR_CYAN);
        init_pair(P_BOX, COLOR_BLACK, COLOR_WHITE);
        init_pair(P_BOXTITLE, COLOR_WHITE, COLOR_RED);
        init_pair(P_MENU, COLOR_BLACK, COLOR_CYAN);
    }
    auto* t = new Terminal;
    t->screen = sp;
    t->sigFd = fd;
    return t;
}

// The screen is restored with endwin before delscreen frees it. The old signal action returns and
// gSigFd is reset before the descriptor is closed, because its number may then be reused for
// something else.
Terminal::~Terminal() {
    curs_set(1);
    mousemask(0, nullptr);
    endwin();
    delscreen(static_cast<SCREEN*>(screen));
    sigaction(SIGWINCH, &gOldWinch, nullptr);
    gSigFd.store(-1);
    ::close(sigFd);
}

// Reports at least one column and one row, so layout code need not deal with a size of zero.
void Terminal::size(int& cols, int& rows) const {
    cols = std::max(COLS, 1);
    rows = std::max(LINES, 1);
}

bool Terminal::takeResize(int& cols, int& rows) {
    // Fetches and clears the flag in one step; several signals since the last call count as one
    // resize.
    if (!gResized.exchange(0)) return false;
    // Empties the descriptor, which would otherwise stay readable and end every following poll at
    // once.
    uint64_t v;
    ssize_t n = read(sigFd, &v, sizeof v);
    (void)n;
    struct winsize ws;
    // resize_term, unlike resizeterm, puts no KEY_RESIZE into the input. If the size cannot be
    // read, curses keeps the old one and the screen is still repainted.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(ws.ws_row, ws.ws_col);
    // Makes the next update repaint everything, since what the terminal shows after a resize may
    // no longer match what curses remembers.
    clearok(curscr, TRUE);
    size(cols, rows);
    return true;
}

namespace {

// A mouse event from ncurses: a click or a wheel step goes to the dialog, the
// rest is dropped.
void readMouse(Window* d) {
    MEVENT ev;
    if (getmouse(&ev) != OK) return;
    ULONG event = 0;
    if (ev.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED))
        event = PMM_CLICK;
    else if (ev.bstate & BUTTON4_PRESSED)
        event = PMM_WHEELUP;
    else if (ev.bstate & BUTTON5_PRESSED)
        event = PMM_WHEELDOWN;
    if (event) deliverMouse(d, ev.x, ev.y, event);
}

// The virtual key of an ncurses key code; 0 for none.
USHORT virtualKey(int c) {
    switch (c) {
    case '\t': return VK_TAB;
    case KEY_BTAB: return VK_BACKTAB;
    case '\r':
    case '\n': return VK_NEWLINE;
    case KEY_ENTER: return VK_ENTER;
    case ' ': return VK_SPACE;
    case KEY_UP: return VK_UP;
    case KEY_DOWN: return VK_DOWN;
    case KEY_LEFT: return VK_LEFT;
    case KEY_RIGHT: return VK_RIGHT;
    case KEY_PPAGE: return VK_PAGEUP;
    case KEY_NPAGE: return VK_PAGEDOWN;
    case KEY_HOME: return VK_HOME;
    case KEY_END: return VK_END;
    case KEY_DC: return VK_DELETE;
    case KEY_BACKSPACE:
    case 127:
    case 8: return VK_BACKSPACE;
    case 27: return VK_ESC;
    }
    if (c >= KEY_F(1) && c <= KEY_F(12)) return static_cast<USHORT>(VK_F1 + (c - KEY_F(1)));
    return 0;
}

// The key flags, character and virtual key of ncurses key code `c` (fs may
// already hold KC_ALT); false for a key this layer does not use.
bool translateKey(int c, USHORT& fs, USHORT& ch, USHORT& vk) {
    vk = virtualKey(c);
    if (vk == VK_BACKTAB) fs |= KC_SHIFT;
    if (vk == VK_SPACE) {
        ch = ' ';
        fs |= KC_CHAR;
    } else if (!vk && c > 0 && c < 0x20) {
        fs |= KC_CTRL | KC_CHAR;
        ch = static_cast<USHORT>('a' + c - 1);
    } else if (!vk && c >= 0x20 && c < 0x100) {
        fs |= KC_CHAR;
        ch = static_cast<USHORT>(c);
    } else if (!vk) {
        return false;
    }
    if (vk) fs |= KC_VIRTUALKEY;
    return true;
}

// Esc alone is the Esc key; Esc followed at once by another key is Alt and that
// key. The code of the key to translate, and KC_ALT in fs for the second.
int readEscape(USHORT& fs) {
    int next = wgetch(stdscr);
    if (next == ERR) return 27;
    fs = KC_ALT;
    return next;
}

// Ctrl+L: the whole screen is drawn again from nothing, whatever it holds.
constexpr int kRepaintKey = 'L' - '@';

void repaintAll() {
    clearok(curscr, TRUE);
    invalidate();
}

}  // namespace

void Terminal::readInput() {
    for (;;) {
        int c = wgetch(stdscr);
        if (c == ERR) return;
        Window* d = activeDialog();
        if (c == KEY_MOUSE) {
            readMouse(d);
        } else if (c == kRepaintKey) {
            repaintAll();
        } else {
            USHORT fs = 0, ch = 0, vk = 0;
            if (c == 27) c = readEscape(fs);
            if (!translateKey(c, fs, ch, vk)) continue;  // a key this layer does not use
            deliverKey(d, fs, ch, vk);
        }
        if (d && d->dismissed) return;  // the rest belongs to whatever runs next
    }
}

void Terminal::draw() {
    werase(stdscr);
    gWideAt.clear();
    for (const Window* d : shownDialogs()) drawDialog(d);
    for (const MsgBox* b : shownBoxes()) drawBox(b);
    wnoutrefresh(stdscr);
    doupdate();
}

void Terminal::setTitle(const std::string& title) {
    std::string clean = shownText(title);
    std::string seq;
    const char* tsl = tigetstr(const_cast<char*>("tsl"));
    const char* fsl = tigetstr(const_cast<char*>("fsl"));
    // The terminal's own status-line capabilities are preferred. A tsl containing '%' expects a
    // parameter and is not used, as it is written out as it stands.
    if (tigetflag(const_cast<char*>("hs")) > 0 && validCap(tsl) && validCap(fsl) && !strchr(tsl, '%'))
        seq = std::string(tsl) + clean + fsl;
    else if (xtermLike(getenv("TERM")))
        seq = "\033]2;" + clean + "\007";
    // A terminal with no known way to set a title is left alone, as the sequence could show up as
    // stray text.
    if (seq.empty()) return;
    // The title bypasses curses and goes straight to the descriptor, so pending screen output is
    // pushed out first; otherwise the two could end up in the wrong order.
    doupdate();
    fflush(stdout);
    size_t off = 0;
    while (off < seq.size()) {
        ssize_t n = write(STDOUT_FILENO, seq.data() + off, seq.size() - off);
        // An interrupted write is tried again and a partial one goes on from where it stopped; on
        // other errors the rest of the title is given up.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
}

void Terminal::bell() { beep(); }

}  // namespace pmwin
