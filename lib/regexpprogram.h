// The byte program of a compiled RegExp, which its compiler (regexpcompile.cpp)
// writes and its matcher (regexp.cpp) runs; no other module includes it.
//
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
// After compiling, the object learns from its program the literal that every match
// contains and whether the empty text matches; callers use them to skip texts.
#pragma once

namespace bytecode {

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
constexpr int MOD_STAR = 1;   // zero or more
constexpr int MOD_RANGE = 3;  // min to max; two count bytes follow the operands
constexpr int MOD_MASK = 3;
constexpr int workSize = 2000;   // compile work buffer
constexpr int itemLimit = 1999;  // a new item may start only below this many bytes
constexpr int maxGroups = 9;
constexpr int openUpper = 255;    // max byte meaning "no upper bound"
constexpr int openExtra = 20000;  // repetitions beyond min allowed by an open bound
// Operand bytes of a repeatable item (without the count bytes of MOD_RANGE).
inline int operandBytes(int base) {
    switch (base) {
    case OP_CHAR:
    case OP_BACKREF: return 1;
    case OP_SET:
    case OP_NSET: return 16;
    case OP_SET8: return 32;
    default:  // OP_ANY
        return 0;
    }
}

// Length in bytes of the instruction at `pc`.
inline int instructionBytes(const unsigned char* prog, int pc) {
    int op = prog[pc];
    switch (op) {
    case OP_OPEN:
    case OP_CLOSE: return 2;
    case OP_EOL:
    case OP_END: return 1;
    default: return 1 + operandBytes(op & ~MOD_MASK) + ((op & MOD_MASK) == MOD_RANGE ? 2 : 0);
    }
}

// A repeated item: any instruction but the group marks and the end anchor that
// carries a modifier.
inline bool isRepeated(int op) { return op != OP_OPEN && op != OP_CLOSE && op != OP_EOL && (op & MOD_MASK) != 0; }

inline bool hasBit(const unsigned char* map, unsigned c) { return (map[c >> 3] >> (c & 7)) & 1; }
inline void putBit(unsigned char* map, unsigned c) {
    map[c >> 3] = (unsigned char)(map[c >> 3] | (1u << (c & 7)));
}

// Does byte `c` satisfy the single-byte item `base` whose operands start at `opnd`?
// The terminating zero satisfies none of them.
inline bool takes(int base, const unsigned char* opnd, unsigned c) {
    switch (base) {
    case OP_CHAR: return c == opnd[0];
    case OP_ANY: return c != 0;
    case OP_SET: return c < 0x80 && hasBit(opnd, c);
    case OP_NSET: return !(c < 0x80 && hasBit(opnd, c));
    default:  // OP_SET8
        return hasBit(opnd, c);
    }
}

}  // namespace bytecode
