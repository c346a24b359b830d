// Regular expressions: a compiler to a byte program and a backtracking matcher.
//
// Design
// ------
// A pattern is compiled once, in the constructor, into a byte program: a sequence of
// instructions, each an operation code followed by its operands, ending with OP_END.
// The codes of the items that can be repeated (a literal, ".", a set, a
// back-reference) are multiples of four; repetition lives in their two low bits
// (MOD_STAR "zero or more", MOD_RANGE "min to max", the latter followed by the two
// count bytes). Groups are OP_OPEN / OP_CLOSE with the group number; "$" at the end
// is OP_EOL. Sets are bitmaps: 16 bytes for 7-bit sets (OP_SET, or OP_NSET when
// negated), 32 bytes once a member is 0x80 or above (OP_SET8, complemented when
// negated). The bit of the zero byte is arranged so that the terminating zero never
// matches a set. The compiler writes into a 2000-byte work buffer and starts a new
// item only while fewer than 1999 bytes are written, so a program is at most 1999
// bytes; the result is kept in a block of its exact size. Programs contain zero
// bytes (group numbers, bitmaps), so they are copied by size, never as C text.
//
// match() tries the program at the start of the text (anchored) or at every position
// up to and including the terminating zero. When the program starts with a plain
// literal, positions whose byte differs are skipped with memchr. The interpreter runs
// plain items in a loop; a repeated item takes the longest run it can and then
// tries the rest of the program, by a recursive call, after the longest run, one
// byte less, and so on down to its minimum. The recursion depth is therefore bounded
// by the number of repeated items in the program (at most 999), never by the text.
//
// Bounding the work. A plain backtracker is exponential on patterns such as
// "a*a*a*a*a*a*a*a*c" over a long line of 'a's. Whether the rest of the program
// matches from instruction i at text position p depends only on (i, p), unless a
// later back-reference refers to a group opened before i. So for every repeated item
// whose continuation is free of such back-references, the matcher remembers the
// positions from which the continuation already failed; each (continuation, position)
// pair is then evaluated at most once per match() call, which makes the work
// polynomial and keeps every answer exact. The failed positions of one continuation
// are kept as a union-find array over the positions ("largest position at or below q
// not known to fail"), so a repeated item skips a whole run of failed positions in
// nearly constant time; each item also caches the run of matching bytes it scanned
// last, so scanning is not repeated. This bookkeeping, rows x (text length + 2)
// integers, is allocated only when one match() call passes 1024 steps, so ordinary
// short matches allocate nothing. At that point the matcher also checks once that
// the text holds, in order, the literals that every match consumes (there is no
// alternation and groups are never repeated, so each plain literal of the program is
// needed) and answers "no match" at once when it does not; this too is exact.
// Where back-references rule the memo out for some continuation (or the text is so
// long that the memo would exceed 32 MiB), the search from then on counts its steps
// and gives up after 2,000,000 of them (some 25 ms), answering "no match". That is
// the only case in which an answer can differ from a full search.
//
// Matching state (group positions, counters) lives in a per-call Matcher, so match()
// is const and re-entrant; its behaviour is that of one module-wide state.
#include "regexp.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Operation codes of the byte program.
constexpr int OP_OPEN = 2;      // group number: record the start of the group
constexpr int OP_CHAR = 4;      // one byte c: the byte must be c
constexpr int OP_ANY = 8;       // any byte but the terminating zero
constexpr int OP_SET = 12;      // 16-byte bitmap: a byte below 0x80 whose bit is set
constexpr int OP_SET8 = 16;     // 32-byte bitmap: a byte whose bit is set
constexpr int OP_EOL = 20;      // the position of the terminating zero
constexpr int OP_END = 22;      // success
constexpr int OP_CLOSE = 24;    // group number: record the end of the group
constexpr int OP_BACKREF = 36;  // group number: the text the group matched
constexpr int OP_NSET = 40;     // 16-byte bitmap: not a byte below 0x80 whose bit is set

// Repetition, added to the code of the item it applies to.
constexpr int MOD_STAR = 1;     // zero or more
constexpr int MOD_RANGE = 3;    // min to max; two count bytes follow the operands
constexpr int MOD_MASK = 3;

constexpr int workSize = 2000;      // compile work buffer
constexpr int itemLimit = 1999;     // a new item may start only below this many bytes
constexpr int maxGroups = 9;
constexpr int openUpper = 255;      // max byte meaning "no upper bound"
constexpr int openExtra = 20000;    // repetitions beyond min allowed by an open bound
constexpr long long memoThreshold = 1024;   // steps before the memo is set up
constexpr long long stepCap = 2000000;      // steps allowed where the memo cannot apply
constexpr size_t memoBudget = size_t(32) << 20;  // bytes for the memo

// Operand bytes of a repeatable item (without the count bytes of MOD_RANGE).
int operandBytes(int base) {
    switch (base) {
    case OP_CHAR:
    case OP_BACKREF:
        return 1;
    case OP_SET:
    case OP_NSET:
        return 16;
    case OP_SET8:
        return 32;
    default:  // OP_ANY
        return 0;
    }
}

// Length in bytes of the instruction at `pc`.
int instructionBytes(const unsigned char* prog, int pc) {
    int op = prog[pc];
    switch (op) {
    case OP_OPEN:
    case OP_CLOSE:
        return 2;
    case OP_EOL:
    case OP_END:
        return 1;
    default:
        return 1 + operandBytes(op & ~MOD_MASK) + ((op & MOD_MASK) == MOD_RANGE ? 2 : 0);
    }
}

inline bool hasBit(const unsigned char* map, unsigned c) { return (map[c >> 3] >> (c & 7)) & 1; }
inline void putBit(unsigned char* map, unsigned c) { map[c >> 3] = (unsigned char)(map[c >> 3] | (1u << (c & 7))); }

// Does byte `c` satisfy the single-byte item `base` whose operands start at `opnd`?
// The terminating zero satisfies none of them.
inline bool takes(int base, const unsigned char* opnd, unsigned c) {
    switch (base) {
    case OP_CHAR:
        return c == opnd[0];
    case OP_ANY:
        return c != 0;
    case OP_SET:
        return c < 0x80 && hasBit(opnd, c);
    case OP_NSET:
        return !(c < 0x80 && hasBit(opnd, c));
    default:  // OP_SET8
        return hasBit(opnd, c);
    }
}

// The state of one match() call.
struct Matcher {
    const unsigned char* prog;
    int size;
    const unsigned char* t;  // the text (upper-cased copy when ignoring case)
    int n;                   // its length; t[n] is the terminating zero
    int hasBackrefs;
    int groupStart[maxGroups];
    int groupEnd[maxGroups];

    long long steps = 0;
    long long nextCheck = memoThreshold;
    bool prepared = false;
    bool aborted = false;
    bool impossible = false;  // the text lacks literals that every match needs

    std::vector<int> itemAt;   // program offset of a repeated item -> its ordinal
    std::vector<int> rowOf;    // ordinal -> memo row of its continuation, -1 if none
    std::vector<int> runFrom;  // ordinal -> start of the run of matching bytes last scanned
    std::vector<int> runTo;    //            and the first position after it
    std::vector<int32_t> memo; // per row n + 2 entries: union-find over positions -1..n

    Matcher(const unsigned char* program, int programSize, const unsigned char* text, int length, int backrefs)
        : prog(program), size(programSize), t(text), n(length), hasBackrefs(backrefs) {
        for (int g = 0; g < maxGroups; ++g)
            groupStart[g] = groupEnd[g] = -1;
    }

    // Counts `work` steps; false when the step cap is reached (the call then fails).
    bool tick(long long work) {
        steps += work;
        return steps <= nextCheck || checkpoint();
    }

    bool checkpoint() {
        if (!prepared) {
            prepare();
            if (!impossible && steps <= nextCheck)
                return true;
        }
        aborted = true;
        return false;
    }

    int rowFor(int pc) const { return prepared ? rowOf[itemAt[pc]] : -1; }

    int32_t* row(int r) { return memo.data() + size_t(r) * size_t(n + 2); }

    // Largest position <= q from which the continuation of row r is not known to fail;
    // -1 when there is none.
    int live(int r, int q) {
        int32_t* a = row(r);
        int i = q + 1;
        while (a[i] != i) {
            a[i] = a[a[i]];
            i = a[i];
        }
        return i - 1;
    }
    bool failed(int r, int q) {
        int32_t* a = row(r);
        return a[q + 1] != q + 1;
    }
    void markFailed(int r, int q) {
        int32_t* a = row(r);
        if (a[q + 1] == q + 1)
            a[q + 1] = q;
    }

    void prepare();
    bool run(int pc, int p);
    bool repeat(int pc, int p);
    bool repeatBackref(int pc, int p);
    int runEnd(int pc, int base, int p, int most);

    // Runs the continuation at `next` from `q`, remembering a failure in row `r`.
    bool attempt(int next, int q, int r) {
        bool ok = run(next, q);
        if (!ok && !aborted && r >= 0)
            markFailed(r, q);
        return ok;
    }
};

// Sets up the memo: numbers the repeated items, decides which continuations may be
// memoised (no later back-reference to a group opened before them), and allocates
// the union-find rows when they fit the budget. Without a full memo, the step cap
// applies from here on. Also finds texts that lack the program's literals.
void Matcher::prepare() {
    prepared = true;
    itemAt.assign(size_t(size), -1);
    std::vector<int> continuation;
    int openAt[maxGroups];
    for (int& o : openAt)
        o = -1;
    struct Ref { int pc, group; };
    std::vector<Ref> refs;
    int scan = 0;  // where the next literal that every match needs is looked for
    for (int pc = 0; prog[pc] != OP_END; pc += instructionBytes(prog, pc)) {
        int op = prog[pc];
        // No alternation, and groups are never repeated: every plain literal (and
        // the minimum of a counted literal) is consumed by every match, in program
        // order. If the text lacks them in that order, nothing can match.
        int needed = op == OP_CHAR ? 1 : op == (OP_CHAR | MOD_RANGE) ? prog[pc + 2] : 0;
        for (int i = 0; i < needed && !impossible; ++i) {
            const void* hit = scan < n ? std::memchr(t + scan, prog[pc + 1], size_t(n - scan)) : nullptr;
            if (hit)
                scan = int(static_cast<const unsigned char*>(hit) - t) + 1;
            else
                impossible = true;
        }
        if (op == OP_OPEN) {
            openAt[prog[pc + 1]] = pc;
        } else if (hasBackrefs && (op & ~MOD_MASK) == OP_BACKREF) {
            refs.push_back({pc, prog[pc + 1]});
        }
        if (op != OP_OPEN && op != OP_CLOSE && op != OP_EOL && (op & MOD_MASK)) {
            itemAt[size_t(pc)] = int(continuation.size());
            continuation.push_back(pc + instructionBytes(prog, pc));
        }
    }
    size_t items = continuation.size();
    rowOf.assign(items, -1);
    runFrom.assign(items, -1);
    runTo.assign(items, -1);
    bool anyLive = false;
    int rows = 0;
    for (size_t k = 0; k < items; ++k) {
        int c = continuation[k];
        bool blocked = false;
        for (const Ref& r : refs)
            if (r.pc >= c && openAt[r.group] < c)
                blocked = true;
        if (blocked)
            anyLive = true;
        else
            rowOf[k] = rows++;
    }
    size_t width = size_t(n) + 2;
    bool fits = rows > 0 && width <= memoBudget / sizeof(int32_t) / size_t(rows);
    if (fits) {
        memo.resize(size_t(rows) * width);
        for (int r = 0; r < rows; ++r) {
            int32_t* a = row(r);
            for (size_t i = 0; i < width; ++i)
                a[i] = int32_t(i);
        }
    } else {
        for (int& r : rowOf)
            r = -1;
    }
    bool complete = !anyLive && (fits || rows == 0);
    nextCheck = complete ? LLONG_MAX : stepCap;
}

// First position at or after p that item `pc` does not take, scanning at most `most`
// bytes unless the item's run cache is in use.
int Matcher::runEnd(int pc, int base, int p, int most) {
    if (base == OP_ANY)
        return n;  // every byte before the terminating zero
    const unsigned char* opnd = prog + pc + 1;
    if (prepared) {
        int k = itemAt[size_t(pc)];
        int& from = runFrom[size_t(k)];
        int& to = runTo[size_t(k)];
        if (from >= 0 && p >= from && p <= to)
            return to;
        int q = p;
        while (q < n && takes(base, opnd, t[q])) {
            if (q == from) {
                q = to;
                break;
            }
            ++q;
        }
        from = p;
        to = q;
        return q;
    }
    int stop = most >= n - p ? n : p + most;
    int q = p;
    while (q < stop && takes(base, opnd, t[q]))
        ++q;
    return q;
}

// A repeated single-byte item at `pc`, tried at p: longest run first, then shorter.
bool Matcher::repeat(int pc, int p) {
    int op = prog[pc];
    int base = op & ~MOD_MASK;
    if (base == OP_BACKREF)
        return repeatBackref(pc, p);
    bool ranged = (op & MOD_MASK) == MOD_RANGE;
    int next = pc + 1 + operandBytes(base) + (ranged ? 2 : 0);
    int least = 0;
    int most = INT_MAX;
    if (ranged) {
        least = prog[next - 2];
        int upper = prog[next - 1];
        most = upper == openUpper ? least + openExtra : upper;
    }
    int end = runEnd(pc, base, p, most);
    if (!tick(1 + ((end - p) >> 5)))
        return false;
    int avail = end - p;
    if (avail < least)
        return false;
    int hi = p + (avail < most ? avail : most);
    int lo = p + least;
    if (prog[next] == OP_END)
        return true;
    int literal = prog[next] == OP_CHAR ? prog[next + 1] : -1;
    for (int q = hi; q >= lo; --q) {
        if (!tick(1))
            return false;
        int r = rowFor(pc);
        if (r >= 0) {
            q = live(r, q);
            if (q < lo)
                break;
        }
        if (literal >= 0 && t[q] != literal) {
            if (r >= 0)
                markFailed(r, q);
            continue;
        }
        if (attempt(next, q, r))
            return true;
        if (aborted)
            return false;
    }
    return false;
}

// A starred back-reference: as many whole copies of the group's text as possible,
// then fewer, down to none. An empty group text is tried once.
bool Matcher::repeatBackref(int pc, int p) {
    int g = prog[pc + 1];
    int next = pc + 2;
    if (groupStart[g] < 0 || groupEnd[g] < groupStart[g])
        return false;
    int len = groupEnd[g] - groupStart[g];
    if (len == 0)
        return tick(1) && attempt(next, p, rowFor(pc));
    int copies = 0;
    int q = p;
    while (n - q >= len && std::memcmp(t + q, t + groupStart[g], size_t(len)) == 0) {
        q += len;
        ++copies;
    }
    if (!tick(1 + ((q - p) >> 5)))
        return false;
    for (int c = copies; c >= 0; --c) {
        if (!tick(1))
            return false;
        int r = rowFor(pc);
        int at = p + c * len;
        if (r >= 0 && failed(r, at))
            continue;
        if (attempt(next, at, r))
            return true;
        if (aborted)
            return false;
    }
    return false;
}

// Runs the program from instruction `pc` at text position p.
bool Matcher::run(int pc, int p) {
    for (;;) {
        const unsigned char* in = prog + pc;
        switch (in[0]) {
        case OP_END:
            return true;
        case OP_OPEN:
            groupStart[in[1]] = p;
            pc += 2;
            break;
        case OP_CLOSE:
            groupEnd[in[1]] = p;
            pc += 2;
            break;
        case OP_CHAR:
            if (t[p] != in[1])
                return false;
            ++p;
            pc += 2;
            break;
        case OP_ANY:
            if (p >= n)
                return false;
            ++p;
            ++pc;
            break;
        case OP_SET:
        case OP_NSET:
        case OP_SET8:
            if (p >= n || !takes(in[0], in + 1, t[p]))
                return false;
            ++p;
            pc += in[0] == OP_SET8 ? 33 : 17;
            break;
        case OP_EOL:
            if (p != n)
                return false;
            ++pc;
            break;
        case OP_BACKREF: {
            int g = in[1];
            if (groupStart[g] < 0 || groupEnd[g] < groupStart[g])
                return false;
            int len = groupEnd[g] - groupStart[g];
            if (n - p < len || std::memcmp(t + p, t + groupStart[g], size_t(len)) != 0)
                return false;
            p += len;
            pc += 2;
            break;
        }
        default:
            return repeat(pc, p);
        }
    }
}

}  // namespace

RegExp::RegExp() : program(nullptr), anchored(0), ignoreCase(0), size(0), backrefs(0) {}

RegExp::RegExp(const char* pattern, int ignoreCaseFlag)
    : program(nullptr), anchored(0), ignoreCase(ignoreCaseFlag), size(0), backrefs(0) {
    if (!pattern)
        return;
    if (ignoreCase)
        compile(toUpper(String(pattern)).text());
    else
        compile(pattern);
}

RegExp::RegExp(const RegExp& other)
    : program(nullptr), anchored(other.anchored), ignoreCase(other.ignoreCase), size(0), backrefs(other.backrefs) {
    copyProgram(other);
}

RegExp& RegExp::operator=(const RegExp& other) {
    if (this == &other)
        return *this;
    delete[] program;
    program = nullptr;
    anchored = other.anchored;
    ignoreCase = other.ignoreCase;
    backrefs = other.backrefs;
    copyProgram(other);
    return *this;
}

RegExp& RegExp::operator=(const char* pattern) {
    delete[] program;
    program = nullptr;
    size = 0;
    anchored = 0;
    backrefs = 0;
    ignoreCase = 0;
    if (pattern)
        compile(pattern);
    return *this;
}

RegExp::~RegExp() { delete[] program; }

void RegExp::copyProgram(const RegExp& other) {
    size = other.size;
    if (other.program) {
        program = new unsigned char[size_t(size)];
        std::memcpy(program, other.program, size_t(size));
    }
}

// Syntax accepted by compile(), read left to right; the pattern ends at its zero
// byte or at a newline (anything behind a newline is ignored).
//
//   pattern  := [ "^" | "~" ] { item [ repeat ] } [ "$" ] end
//   item     := "."                      any byte but the terminating zero
//             | "[" set "]"              see below
//             | "\(" | "\)"             group open / close, groups numbered 1-9 by "\("
//             | "\" digit1-9            text of that group, which must be closed already
//             | "\n"                     the newline byte
//             | "\" other                that byte literally ("\.", "\*", "\{" with
//                                        nothing before it, "\0", "\\", ...)
//             | other byte               itself ("^", "~", "$" when not special, "+", "?")
//   repeat   := "*"                      zero or more; a second "*" adds nothing
//             | "\{" m "\}" | "\{" m ",\}" | "\{" m "," n "\}"   0 <= m <= n <= 254
//   A "*" with nothing before it, or right after "\(" or "\)", is a literal "*";
//   "\{" with nothing before it is a literal "{". A count after a group, a
//   back-reference or an item that already carries a count or a star is rejected.
//   set      := [ "^" | "~" ] member { member } where a leading "]" is a member;
//               a "-" between two members makes an inclusive byte range (its end may
//               start the next range); a "-" first or last is a member; a range whose
//               end is below its start holds its two ends only; a backslash is itself.
//
// Failure leaves `program` null (the object matches nothing).
void RegExp::compile(const char* patternText) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(patternText);
    if (*s == 0 || *s == '\n')
        return;
    unsigned char work[workSize];
    int w = 0;
    int opened = 0;
    int openStack[maxGroups];
    int depth = 0;
    unsigned closedGroups = 0;
    int hasRefs = 0;
    int isAnchored = 0;
    if (*s == '^' || *s == '~') {
        isAnchored = 1;
        ++s;
    }
    int last = -1;  // offset of the last item, -1 when there is none
    for (;;) {
        if (w >= itemLimit)
            return;  // too long
        unsigned c = *s;
        if (c != '*' && !(c == '\\' && s[1] == '{'))
            last = w;
        if (c == 0 || c == '\n') {
            work[w++] = OP_END;
            if (depth > 0)
                return;  // a group is still open
            break;
        }
        switch (c) {
        case '.':
            work[w++] = OP_ANY;
            ++s;
            break;
        case '$':
            if (s[1] == 0 || s[1] == '\n') {
                work[w++] = OP_EOL;
            } else {
                work[w++] = OP_CHAR;
                work[w++] = '$';
            }
            ++s;
            break;
        case '*':
            if (last < 0 || work[last] == OP_OPEN || work[last] == OP_CLOSE) {
                work[w++] = OP_CHAR;
                work[w++] = '*';
            } else if ((work[last] & MOD_MASK) == 0) {
                work[last] = (unsigned char)(work[last] | MOD_STAR);
            }
            ++s;
            break;
        case '[': {
            if (w + 17 > itemLimit)
                return;  // too long
            ++s;
            bool negated = false;
            if (*s == '^' || *s == '~') {
                negated = true;
                ++s;
            }
            unsigned char map[32] = {};
            bool eightBit = false;
            bool first = true;
            for (;;) {
                unsigned lo = *s;
                if (lo == 0 || lo == '\n')
                    return;  // set not closed
                if (lo == ']' && !first)
                    break;
                first = false;
                ++s;
                putBit(map, lo);
                if (lo >= 0x80)
                    eightBit = true;
                while (*s == '-' && s[1] != ']') {
                    unsigned hi = s[1];
                    if (hi == 0 || hi == '\n')
                        return;  // set not closed before the end of the pattern
                    if (hi >= 0x80)
                        eightBit = true;
                    if (hi < lo) {
                        putBit(map, hi);
                    } else {
                        for (unsigned b = lo; b <= hi; ++b)
                            putBit(map, b);
                    }
                    s += 2;
                    lo = hi;
                }
            }
            ++s;  // the closing "]"
            if (eightBit) {
                if (w + 33 > itemLimit)
                    return;  // too long
                if (negated) {
                    for (unsigned char& b : map)
                        b = (unsigned char)~b;
                    map[0] = (unsigned char)(map[0] & ~1u);
                }
                work[w++] = OP_SET8;
                std::memcpy(work + w, map, 32);
                w += 32;
            } else {
                if (negated)
                    map[0] = (unsigned char)(map[0] | 1u);
                work[w++] = negated ? OP_NSET : OP_SET;
                std::memcpy(work + w, map, 16);
                w += 16;
            }
            break;
        }
        case '\\': {
            unsigned d = s[1];
            if (d == 0 || d == '\n')
                return;  // backslash at the end
            s += 2;
            if (d == '(') {
                if (opened == maxGroups)
                    return;  // a tenth group
                openStack[depth++] = opened;
                work[w++] = OP_OPEN;
                work[w++] = (unsigned char)opened++;
            } else if (d == ')') {
                if (depth == 0)
                    return;  // no open group
                int g = openStack[--depth];
                closedGroups |= 1u << g;
                work[w++] = OP_CLOSE;
                work[w++] = (unsigned char)g;
            } else if (d >= '1' && d <= '9') {
                int g = int(d - '1');
                if (!(closedGroups & (1u << g)))
                    return;  // group not closed yet
                work[w++] = OP_BACKREF;
                work[w++] = (unsigned char)g;
                hasRefs = 1;
            } else if (d == '{') {
                if (last < 0) {
                    work[w++] = OP_CHAR;
                    work[w++] = '{';
                    break;
                }
                unsigned item = work[last];
                if (item == OP_OPEN || item == OP_CLOSE || (item & ~MOD_MASK) == OP_BACKREF ||
                    (item & MOD_MASK) != 0)
                    return;  // a count only applies to a plain single-byte item
                // Reads one number: digits ended by "," or "\", below 255.
                auto number = [&s](int& value) {
                    value = 0;
                    int digits = 0;
                    while (*s >= '0' && *s <= '9') {
                        if (value < 1000)
                            value = value * 10 + (*s - '0');
                        ++digits;
                        ++s;
                    }
                    return digits > 0 && (*s == ',' || *s == '\\') && value < openUpper;
                };
                int least = 0;
                int most = 0;
                if (!number(least))
                    return;
                if (*s == ',') {
                    ++s;
                    if (*s == ',')
                        return;  // a second ","
                    if (*s == '\\') {
                        most = openUpper;
                    } else {
                        if (!number(most) || *s == ',')
                            return;  // bad number, or more than two numbers
                        if (least > most)
                            return;
                    }
                } else {
                    most = least;
                }
                ++s;  // the "\" before "}"
                if (*s != '}')
                    return;  // missing "}"
                ++s;
                work[last] = (unsigned char)(item | MOD_RANGE);
                work[w++] = (unsigned char)least;
                work[w++] = (unsigned char)most;
            } else {
                work[w++] = OP_CHAR;
                work[w++] = (unsigned char)(d == 'n' ? '\n' : d);
            }
            break;
        }
        default:
            work[w++] = OP_CHAR;
            work[w++] = (unsigned char)c;
            ++s;
            break;
        }
    }
    program = new unsigned char[size_t(w)];
    std::memcpy(program, work, size_t(w));
    size = w;
    anchored = isAnchored;
    backrefs = hasRefs;
}

int RegExp::match(const char* text) const {
    if (!program || !text)
        return 0;
    size_t length = std::strlen(text);
    if (length > size_t(INT_MAX) - 2)
        return 0;  // beyond what positions can address
    int n = int(length);
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    unsigned char local[1024];
    std::unique_ptr<unsigned char[]> heap;
    if (ignoreCase) {
        unsigned char* upper = local;
        if (length + 1 > sizeof local) {
            heap.reset(new unsigned char[length + 1]);
            upper = heap.get();
        }
        for (size_t i = 0; i <= length; ++i) {
            unsigned char c = t[i];
            upper[i] = (c >= 'a' && c <= 'z') ? (unsigned char)(c - 'a' + 'A') : c;
        }
        t = upper;
    }
    Matcher m(program, size, t, n, backrefs);
    if (anchored)
        return m.run(0, 0) ? 1 : 0;
    if (program[0] == OP_CHAR) {
        int first = program[1];
        int p = 0;
        while (p < n) {
            const void* hit = std::memchr(t + p, first, size_t(n - p));
            if (!hit)
                return 0;
            p = int(static_cast<const unsigned char*>(hit) - t);
            if (!m.tick(1))
                return 0;
            if (m.run(0, p))
                return 1;
            if (m.aborted)
                return 0;
            ++p;
        }
        return 0;
    }
    for (int p = 0; p <= n; ++p) {
        if (!m.tick(1))
            return 0;
        if (m.run(0, p))
            return 1;
        if (m.aborted)
            return 0;
    }
    return 0;
}

int String::matches(const RegExp& re) const { return re.match(text()); }
