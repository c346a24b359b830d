// The RegExp compiler: a pattern into the byte program of regexpprogram.h, and
// what the object learns from the program once it is written.
#include <cstring>
#include <string>

#include "regexp.h"
#include "regexpprogram.h"

namespace {

using namespace bytecode;

// One compile() call: the pattern still to read and the program written so far.
// Each step reads one piece of the pattern and writes its instructions; it
// answers false when the pattern is invalid there.
class Compiler {
public:
    explicit Compiler(const unsigned char* pattern) : s(pattern) {}

    // Reads the whole pattern (after its anchor) into the work buffer.
    bool program();
    const unsigned char* code() const { return work; }
    int size() const { return w; }
    bool hasBackReferences() const { return hasRefs; }

private:
    void put(unsigned b) { work[w++] = (unsigned char)b; }
    void literal(unsigned c) {
        put(OP_CHAR);
        put(c);
    }
    bool item(unsigned c);
    void star();
    bool set();
    bool setMembers(unsigned char* map, bool& eightBit);
    bool putSet(unsigned char* map, bool negated, bool eightBit);
    bool escape();
    bool openGroup();
    bool closeGroup();
    bool backReference(int g);
    bool count();
    bool number(int& value);

    const unsigned char* s;  // the rest of the pattern
    unsigned char work[workSize];
    int w = 0;       // bytes written
    int last = -1;   // offset of the last item, -1 when there is none
    int opened = 0;  // groups opened so far
    int openStack[maxGroups];
    int depth = 0;  // groups open now
    unsigned closedGroups = 0;
    bool hasRefs = false;
};

bool Compiler::program() {
    for (;;) {
        if (w >= itemLimit) return false;  // too long
        unsigned c = *s;
        if (c != '*' && !(c == '\\' && s[1] == '{')) last = w;
        if (c == 0 || c == '\n') {
            put(OP_END);
            return depth == 0;  // else a group is still open
        }
        if (!item(c)) return false;
    }
}

// The item or repeat that starts with `c`.
bool Compiler::item(unsigned c) {
    switch (c) {
    case '.':
        put(OP_ANY);
        ++s;
        return true;
    case '$':
        if (s[1] == 0 || s[1] == '\n')
            put(OP_EOL);
        else
            literal('$');
        ++s;
        return true;
    case '*':
        star();
        ++s;
        return true;
    case '[': return set();
    case '\\': return escape();
    default:
        literal(c);
        ++s;
        return true;
    }
}

// "*": a literal with nothing before it or after a group mark; a second star
// adds nothing, nor does one after a count.
void Compiler::star() {
    if (last < 0 || work[last] == OP_OPEN || work[last] == OP_CLOSE)
        literal('*');
    else if ((work[last] & MOD_MASK) == 0)
        work[last] = (unsigned char)(work[last] | MOD_STAR);
}

// "[" set "]".
bool Compiler::set() {
    if (w + 17 > itemLimit) return false;  // too long
    ++s;
    bool negated = false;
    if (*s == '^' || *s == '~') {
        negated = true;
        ++s;
    }
    unsigned char map[32] = {};
    bool eightBit = false;
    if (!setMembers(map, eightBit)) return false;
    ++s;  // the closing "]"
    return putSet(map, negated, eightBit);
}

// The members and ranges of a set up to its closing "]", into `map`; false
// when the pattern ends first.
bool Compiler::setMembers(unsigned char* map, bool& eightBit) {
    bool first = true;
    for (;;) {
        unsigned lo = *s;
        if (lo == 0 || lo == '\n') return false;  // set not closed
        if (lo == ']' && !first) return true;
        first = false;
        ++s;
        putBit(map, lo);
        if (lo >= 0x80) eightBit = true;
        while (*s == '-' && s[1] != ']') {
            unsigned hi = s[1];
            if (hi == 0 || hi == '\n') return false;  // set not closed before the end of the pattern
            if (hi >= 0x80) eightBit = true;
            if (hi < lo) {
                putBit(map, hi);
            } else {
                for (unsigned b = lo; b <= hi; ++b) putBit(map, b);
            }
            s += 2;
            lo = hi;
        }
    }
}

// The set's instruction: a 16-byte map for 7-bit members, else 32 bytes,
// complemented when negated; the zero byte's bit never matches.
bool Compiler::putSet(unsigned char* map, bool negated, bool eightBit) {
    if (eightBit) {
        if (w + 33 > itemLimit) return false;  // too long
        if (negated) {
            for (int i = 0; i < 32; ++i) map[i] = (unsigned char)~map[i];
            map[0] = (unsigned char)(map[0] & ~1u);
        }
        put(OP_SET8);
        std::memcpy(work + w, map, 32);
        w += 32;
    } else {
        if (negated) map[0] = (unsigned char)(map[0] | 1u);
        put(negated ? OP_NSET : OP_SET);
        std::memcpy(work + w, map, 16);
        w += 16;
    }
    return true;
}

// "\" and the byte after it.
bool Compiler::escape() {
    unsigned d = s[1];
    if (d == 0 || d == '\n') return false;  // backslash at the end
    s += 2;
    if (d == '(') return openGroup();
    if (d == ')') return closeGroup();
    if (d >= '1' && d <= '9') return backReference(int(d - '1'));
    if (d == '{') return count();
    literal(d == 'n' ? '\n' : d);
    return true;
}

bool Compiler::openGroup() {
    if (opened == maxGroups) return false;  // a tenth group
    openStack[depth++] = opened;
    put(OP_OPEN);
    put(unsigned(opened++));
    return true;
}

bool Compiler::closeGroup() {
    if (depth == 0) return false;  // no open group
    int g = openStack[--depth];
    closedGroups |= 1u << g;
    put(OP_CLOSE);
    put(unsigned(g));
    return true;
}

// "\1" to "\9": group g + 1, which must be closed already.
bool Compiler::backReference(int g) {
    if (!(closedGroups & (1u << g))) return false;  // group not closed yet
    put(OP_BACKREF);
    put(unsigned(g));
    hasRefs = true;
    return true;
}

// "\{m\}", "\{m,\}" or "\{m,n\}" after the last item (the "\{" read); "{"
// itself with nothing before it.
bool Compiler::count() {
    if (last < 0) {
        literal('{');
        return true;
    }
    unsigned item = work[last];
    if (item == OP_OPEN || item == OP_CLOSE || (item & ~MOD_MASK) == OP_BACKREF || (item & MOD_MASK) != 0)
        return false;  // a count only applies to a plain single-byte item
    int least = 0;
    int most = 0;
    if (!number(least)) return false;
    if (*s == ',') {
        ++s;
        if (*s == ',') return false;  // a second ","
        if (*s == '\\') {
            most = openUpper;
        } else {
            if (!number(most) || *s == ',') return false;  // bad number, or more than two numbers
            if (least > most) return false;
        }
    } else {
        most = least;
    }
    ++s;                          // the "\" before "}"
    if (*s != '}') return false;  // missing "}"
    ++s;
    work[last] = (unsigned char)(item | MOD_RANGE);
    put(unsigned(least));
    put(unsigned(most));
    return true;
}

// One number of a count: digits ended by "," or "\", below 255.
bool Compiler::number(int& value) {
    value = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
        if (value < 1000) value = value * 10 + (*s - '0');
        ++digits;
        ++s;
    }
    return digits > 0 && (*s == ',' || *s == '\\') && value < openUpper;
}

}  // namespace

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
    if (*s == 0 || *s == '\n') return;
    int isAnchored = 0;
    if (*s == '^' || *s == '~') {
        isAnchored = 1;
        ++s;
    }
    Compiler compiler(s);
    if (!compiler.program()) return;
    int w = compiler.size();
    program = new unsigned char[size_t(w)];
    std::memcpy(program, compiler.code(), size_t(w));
    size = w;
    anchored = isAnchored;
    backrefs = compiler.hasBackReferences() ? 1 : 0;
}

// The required literal is the longest run of plain literals in the program, group
// marks not breaking it (no alternation, groups never repeated: each is consumed by
// every match, in order). A counted literal adds its minimum of copies; when its
// count may be larger the run ends there, and a new one starts with the minimum.
void RegExp::learn() {
    literal = String();
    emptyMatch = 0;
    if (!program) return;
    std::string run, best;
    auto endRun = [&] {
        if (run.size() > best.size()) best = run;
        run.clear();
    };
    for (int pc = 0; program[pc] != OP_END; pc += instructionBytes(program, pc)) {
        int op = program[pc];
        if (op == OP_OPEN || op == OP_CLOSE) continue;
        if (op == OP_CHAR) {
            run += char(program[pc + 1]);
        } else if (op == (OP_CHAR | MOD_RANGE)) {
            int least = program[pc + 2];
            run.append(size_t(least), char(program[pc + 1]));
            if (program[pc + 3] != least) {
                endRun();
                run.assign(size_t(least), char(program[pc + 1]));
            }
        } else {
            endRun();
        }
    }
    endRun();
    literal = String(best.c_str());
    emptyMatch = match("");
}
