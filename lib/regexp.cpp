// Regular expressions: the backtracking matcher of RegExp, and the object that
// holds a compiled program. The byte program is described in regexpprogram.h,
// the syntax and its compiler in regexpcompile.cpp.
//
// Design
// ------
// match() tries the program at the start of the text (anchored) or at every position
// up to and including the terminating zero. When the program starts (group marks
// aside) with a plain literal, positions whose byte differs are skipped with memchr;
// when it starts with an item that takes a byte, a set say, positions whose byte
// it does not take are skipped; otherwise a text without the required literal is
// answered at once. The interpreter runs
// plain items in a loop; a repeated item takes the longest run it can and then
// tries the rest of the program, by a recursive call, after the longest run, one
// byte less, and so on down to its minimum. The recursion depth is therefore bounded
// by the number of repeated items in the program (at most 999), never by the text.
//
// Bounding the work. A plain backtracker is exponential on patterns such as
// "a*a*a*a*a*a*a*a*c" over a long line of 'a's. Whether the rest of the program (the
// continuation of a repeated item) matches from text position q depends only on q
// and on the groups that its back-references read and that were opened before it:
// the start of a group still open, the text of a group already closed. So the
// matcher remembers, per continuation and per such group state, the positions from
// which the continuation already failed, and evaluates each (continuation, group
// state, position) at most once per match() call; all answers stay exact. Group
// texts are compared by content (equal texts share one class, found by a rolling
// hash and checked byte for byte), so "\(a*\)" tried at many starts shares its
// failures. The failed positions of one row are kept as a union-find array over the
// positions ("largest position at or below q not known to fail"), so a repeated
// item skips a whole run of failed positions in nearly constant time; each item
// also caches the run of matching bytes it scanned last, so scanning is not
// repeated. A repeated item also tries no position from which the continuation
// cannot fit in the rest of the text: it needs its plain items' bytes plus, for
// each back-reference, the text of a closed group or at least the part of an open
// group already read. This bookkeeping is set up only when one match() call passes
// a threshold of instructions, so ordinary short matches allocate nothing. At that
// point the matcher also checks once that the text holds, in order, the literals
// that every match consumes (there is no alternation and groups are never repeated,
// so each plain literal of the program is needed) and answers "no match" at once
// when it does not; this too is exact.
//
// Once set up, a repeated item also tests where its continuation must meet its
// literals before running it. Up to the continuation's first item that takes a
// varying number of bytes, the position of each literal (and of a "$") is a
// linear function of the start q: back-references take the text of their group,
// known already or growing with q when the group closes in that stretch. So for
// "\(.*\)\(.*\)\(.*\)\(.*\)\4\3\2\1c" the last ".*" tries only the starts that put
// the "c" on a "c" of the text, and an exhaustive search of a short line takes
// the number of ways to split it among the groups, not that times the line.
//
// Every instruction executed, every position tried, every literal tested, every
// few bytes scanned or compared and every lookup in the memo's hash tables count
// against a work budget per match() call, weighted so that a unit takes about the
// same time whatever the work (a hash lookup costs some twenty instructions). The
// budget keeps one call near 25 ms and below 50 ms on a machine of today.
// Back-references can still need more than that (several groups of varying
// length over a line of hundreds of bytes that does not match: the memo rows
// then multiply with the group texts), as can a memo that would exceed 2 MiB:
// when the budget runs out, match() answers "no match" and says that it gave up.
// That is the only case in which an answer can differ from a full search.
//
// Threads. Matching state (group positions, counters, memo) lives in a per-call
// Matcher and the object is never written during match(), except the relaxed atomic
// flag behind gaveUp(); one object may be matched from several threads at once.
#include "regexp.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "regexpprogram.h"

namespace {

using namespace bytecode;

// The matcher's limits.
constexpr long long memoThreshold = 1024;       // instructions before the memo is set up
constexpr long long workBudget = 12000000;      // instructions allowed for one text
constexpr size_t memoBudget = size_t(2) << 20;  // bytes for the memo rows
constexpr int classLimit = 1 << 14;             // distinct group texts remembered
constexpr long long hashLookup = 20;            // instructions one lookup of a hashed memo table costs

// A memo row's key: the item's ordinal, then per group its continuation reads the
// start (group still open) or the class of its text (group closed); -1 pads.
using RowKey = std::array<int32_t, 1 + maxGroups>;
struct RowKeyHash {
    size_t operator()(const RowKey& k) const {
        uint64_t h = 0x9E3779B97F4A7C15u;
        for (int32_t v : k) h = (h ^ uint32_t(v)) * 0xFF51AFD7ED558CCDu;
        return size_t(h ^ (h >> 29));
    }
};

// The state of one match() call.
struct Matcher {
    const unsigned char* prog;
    int size;
    const unsigned char* t;  // the text (upper-cased copy when ignoring case)
    int n;                   // its length; t[n] is the terminating zero
    int groupStart[maxGroups];
    int groupEnd[maxGroups];

    long long steps = 0;
    long long nextCheck;  // the memo is set up here, then the budget ends here
    bool prepared = false;
    bool aborted = false;     // the search stopped: impossible or exhausted
    bool impossible = false;  // the text lacks literals that every match needs
    bool exhausted = false;   // the work budget ran out

    // A byte that the continuation of a repeated item must meet at a position
    // fixed by where it starts: for a start q, the text at a * q + b holds
    // `byte`, or (byte -1) a * q + b is the end of the text.
    struct Probe {
        long long a, b;
        int byte;
    };
    // A position a * q + b of the continuation, b given as a constant plus
    // multiples of the lengths and starts of groups set before it.
    struct Linear {
        long long a = 0, b = 0;
        int length[maxGroups] = {};
        int start[maxGroups] = {};
        void add(const Linear& o, int sign) {
            a += sign * o.a;
            b += sign * o.b;
            for (int g = 0; g < maxGroups; ++g) {
                length[g] += sign * o.length[g];
                start[g] += sign * o.start[g];
            }
        }
    };
    // A probe as prepare() learns it: a * q + b, b being `constant` plus, for
    // each of `terms` groups, multiples of its length and its start.
    struct Plan {
        long long a = 0, constant = 0;
        int byte = 0;
        int terms = 0;
        unsigned char group[maxGroups] = {};
        int length[maxGroups] = {};
        int start[maxGroups] = {};
        Plan(const Linear& at, int b) : a(at.a), constant(at.b), byte(b) {
            for (int g = 0; g < maxGroups; ++g) {
                if (!at.length[g] && !at.start[g]) continue;
                group[terms] = (unsigned char)g;
                length[terms] = at.length[g];
                start[terms] = at.start[g];
                ++terms;
            }
        }
    };
    // What the memo knows of a repeated item, set up by prepare().
    struct Item {
        int next = 0;                          // program offset of its continuation
        int minRest = 0;                       // bytes the continuation consumes, back-references aside
        int row = -1;                          // memo row when `reads` is 0 (-2: none to be had)
        int reads = 0;                         // groups opened before `next` that the continuation reads
        unsigned char group[maxGroups] = {};   // ... those groups
        unsigned char closed[maxGroups] = {};  // 1 when closed before `next`
        unsigned char uses[maxGroups] = {};    // back-references (without star) to it
        int runFrom = -1;                      // the run of matching bytes last scanned: its start
        int runTo = -1;                        // and the first position after it
        std::vector<Plan> plans;               // see planProbes()
        std::vector<Probe> probes;             // see learnProbes(), for the call in progress
    };
    // What prepare() sets up: the memo and what it knows of the program.
    struct Memo {
        std::vector<int> itemAt;  // program offset -> ordinal of the repeated item there
        std::vector<Item> items;

        // Memo rows, n + 2 entries each: union-find over the positions -1..n.
        std::vector<std::unique_ptr<int32_t[]>> rows;
        size_t rowsAllowed = 0;
        std::unordered_map<RowKey, int, RowKeyHash> keyedRows;
        // Classes of group texts: hash of (text, length) -> (class, where such a text is).
        std::vector<uint64_t> prefix, power;
        struct Member {
            int id, start, length;
        };
        std::unordered_map<uint64_t, Member> classes;
        int classCount = 0;
    };
    std::unique_ptr<Memo> memo;  // null until prepared

    Matcher(const unsigned char* program, int programSize, const unsigned char* text, int length)
        : prog(program), size(programSize), t(text), n(length), nextCheck(memoThreshold) {
        for (int g = 0; g < maxGroups; ++g) groupStart[g] = groupEnd[g] = -1;
    }

    // Counts `work` steps; false when the search has to stop (the call then fails).
    bool tick(long long work) {
        steps += work;
        return steps <= nextCheck || checkpoint();
    }
    // Counts `work` steps of a run that failed.
    bool fail(long long work) {
        steps += work;
        return false;
    }

    bool checkpoint() {
        if (!prepared) {
            prepare();
            nextCheck = workBudget;
            if (!impossible && steps <= nextCheck) return true;
        }
        exhausted = !impossible;
        aborted = true;
        return false;
    }

    int32_t* row(int r) { return memo->rows[size_t(r)].get(); }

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
    bool failed(int r, int q) { return row(r)[q + 1] != q + 1; }
    void markFailed(int r, int q) {
        int32_t* a = row(r);
        if (a[q + 1] == q + 1) a[q + 1] = q;
    }

    // The program's layout as prepare() reads it: the offset of each
    // instruction (OP_END included), where each group opens and closes.
    struct Layout {
        std::vector<int> starts;
        int openAt[maxGroups];
        int closeAt[maxGroups];
    };
    void prepare();
    void findLiterals();
    void numberItems(Layout& layout);
    void learnContinuations(const Layout& layout);
    bool run(int pc, int p);
    bool repeat(int pc, int p);
    bool repeatBackref(int pc, int p);
    int runEnd(int pc, int base, int p, int most);
    int newRow();
    int rowFor(Item& item, int ordinal);
    int classOf(int start, int end);
    int lastStart(const Item& item) const;
    void planProbes(Item& item);
    void learnProbes(Item& item);
    // Once prepared: the item at `pc`, its last start, its probes (learnProbes)
    // and its memo row (see lastStart, rowFor). An item with probes looks its
    // row up only once a start passes them (`rowPending`): where none does, the
    // lookup would be work for nothing. False when the search has to stop.
    bool learnItem(int pc, Item*& item, int& last, int& r, bool& rowPending) {
        int k = memo->itemAt[size_t(pc)];
        item = &memo->items[size_t(k)];
        last = lastStart(*item);
        rowPending = !item->plans.empty();
        if (rowPending)
            learnProbes(*item);
        else
            r = rowFor(*item, k);
        return !aborted;
    }
    // The row of `item` once a start q passed its probes; false when the search
    // has to stop. `skip` says that the row knows q to fail.
    bool pendingRow(Item& item, int q, int& r, bool& rowPending, bool& skip) {
        rowPending = false;
        r = rowFor(item, int(&item - memo->items.data()));
        skip = r >= 0 && failed(r, q);
        return !aborted;
    }
    // Whether the continuation of `item` can start at q as far as its probes
    // tell; each probe tested counts as a step.
    bool probesPass(const Item& item, int q) {
        for (const Probe& pr : item.probes) {
            ++steps;
            long long at = pr.a * q + pr.b;
            if (pr.byte < 0 ? at != n : (at < 0 || at >= n || t[at] != pr.byte)) return false;
        }
        return true;
    }
    bool find(bool anchored, const char* literal, size_t length);

    // Runs the continuation at `next` from `q`, remembering a failure in row `r`.
    bool attempt(int next, int q, int r) {
        bool ok = run(next, q);
        if (!ok && !aborted && r >= 0) markFailed(r, q);
        return ok;
    }
};

// Sets up the memo: numbers the repeated items and learns, for each continuation,
// the bytes it needs and the groups it reads that were opened before it. Also finds
// texts that lack the program's literals.
void Matcher::prepare() {
    prepared = true;
    memo = std::make_unique<Memo>();
    memo->itemAt.assign(size_t(size), -1);
    findLiterals();
    Layout layout;
    numberItems(layout);
    learnContinuations(layout);
    memo->rowsAllowed = memoBudget / sizeof(int32_t) / (size_t(n) + 2);
    for (Item& it : memo->items) planProbes(it);
}

// No alternation, and groups are never repeated: every run of plain literals
// (group marks do not break it; a counted literal adds its minimum and, when it
// may take more, ends the run) is consumed by every match, in program order and
// without overlap. If the text lacks them in that order, nothing can match.
void Matcher::findLiterals() {
    std::string literals;
    int scan = 0;  // where the next run is looked for
    auto findRun = [&] {
        if (literals.empty() || impossible) return;
        void* hit = scan <= n ? memmem(t + scan, size_t(n - scan), literals.data(), literals.size()) : nullptr;
        if (hit)
            scan = int(static_cast<const unsigned char*>(hit) - t) + int(literals.size());
        else
            impossible = true;
        literals.clear();
    };
    for (int pc = 0;; pc += instructionBytes(prog, pc)) {
        int op = prog[pc];
        if (op == OP_CHAR) {
            literals += char(prog[pc + 1]);
        } else if (op == (OP_CHAR | MOD_RANGE)) {
            literals.append(size_t(prog[pc + 2]), char(prog[pc + 1]));
            if (prog[pc + 3] != prog[pc + 2]) findRun();
        } else if (op != OP_OPEN && op != OP_CLOSE) {
            findRun();
        }
        if (op == OP_END) break;
    }
}

// Forwards: where each instruction starts and each group opens and closes, and
// an Item, with its continuation, for each repeated item.
void Matcher::numberItems(Layout& layout) {
    for (int g = 0; g < maxGroups; ++g) layout.openAt[g] = layout.closeAt[g] = -1;
    for (int pc = 0;; pc += instructionBytes(prog, pc)) {
        layout.starts.push_back(pc);
        int op = prog[pc];
        if (op == OP_END) break;
        if (op == OP_OPEN)
            layout.openAt[prog[pc + 1]] = pc;
        else if (op == OP_CLOSE)
            layout.closeAt[prog[pc + 1]] = pc;
        if (isRepeated(op)) {
            memo->itemAt[size_t(pc)] = int(memo->items.size());
            memo->items.emplace_back();
            memo->items.back().next = pc + instructionBytes(prog, pc);
        }
    }
}

// Backwards: what the rest of the program from each instruction needs and reads.
void Matcher::learnContinuations(const Layout& layout) {
    int rest = 0;
    int uses[maxGroups] = {};
    unsigned reads = 0;
    for (size_t i = layout.starts.size(); i-- > 0;) {
        int pc = layout.starts[i];
        int op = prog[pc];
        int k = memo->itemAt[size_t(pc)];
        if (k >= 0) {  // the rest computed so far is this item's continuation
            Item& it = memo->items[size_t(k)];
            it.minRest = rest;
            for (int g = 0; g < maxGroups; ++g) {
                if (!(reads & (1u << g)) || layout.openAt[g] < 0 || layout.openAt[g] >= it.next) continue;
                it.group[it.reads] = (unsigned char)g;
                it.closed[it.reads] = layout.closeAt[g] < it.next;
                it.uses[it.reads] = (unsigned char)(uses[g] < 255 ? uses[g] : 255);
                ++it.reads;
            }
        }
        int base = op & ~MOD_MASK;
        int mod = op & MOD_MASK;
        if (op == OP_OPEN || op == OP_CLOSE || op == OP_EOL || op == OP_END) continue;
        if (base == OP_BACKREF) {
            reads |= 1u << prog[pc + 1];
            if (mod == 0) ++uses[prog[pc + 1]];
        } else if (mod == 0) {
            rest += 1;
        } else if (mod == MOD_RANGE) {
            rest += prog[pc + instructionBytes(prog, pc) - 2];
        }
    }
}

// A new memo row with no position known to fail, or -1 when the memo is full.
int Matcher::newRow() {
    if (memo->rows.size() >= memo->rowsAllowed) return -1;
    size_t width = size_t(n) + 2;
    if (!tick(16 + (long long)(width >> 3))) return -1;
    memo->rows.emplace_back(new int32_t[width]);
    int32_t* a = memo->rows.back().get();
    for (size_t i = 0; i < width; ++i) a[i] = int32_t(i);
    return int(memo->rows.size()) - 1;
}

// The class of the group text [start, end): equal texts, equal classes. -1 when too
// many texts are known already.
int Matcher::classOf(int start, int end) {
    int length = end - start;
    if (length <= 0) return 0;  // the empty text
    if (memo->prefix.empty()) {
        if (!tick(1 + (n >> 3))) return -1;
        memo->prefix.resize(size_t(n) + 1);
        memo->power.resize(size_t(n) + 1);
        memo->prefix[0] = 0;
        memo->power[0] = 1;
        for (int i = 0; i < n; ++i) {
            memo->prefix[size_t(i) + 1] = memo->prefix[size_t(i)] * 0x100000001B3u + t[i] + 1;
            memo->power[size_t(i) + 1] = memo->power[size_t(i)] * 0x100000001B3u;
        }
    }
    if (!tick(hashLookup)) return -1;
    uint64_t h = memo->prefix[size_t(end)] - memo->prefix[size_t(start)] * memo->power[size_t(length)];
    uint64_t key = h * 0x9E3779B97F4A7C15u + uint64_t(length);
    auto found = memo->classes.find(key);
    if (found == memo->classes.end()) {
        if (memo->classCount >= classLimit) return -1;
        memo->classes.emplace(key, Memo::Member{++memo->classCount, start, length});
        return memo->classCount;
    }
    const Memo::Member& m = found->second;
    if (!tick(1 + (length >> 4))) return -1;
    if (m.length == length && std::memcmp(t + m.start, t + start, size_t(length)) == 0) return m.id;
    return -1;  // another text with the same hash: no class, so no memo for it
}

// The memo row of `item` (ordinal `ordinal`) for the current group state, -1 when
// there is none.
int Matcher::rowFor(Item& item, int ordinal) {
    if (item.reads == 0) {
        if (item.row == -1) {
            int r = newRow();
            item.row = r >= 0 ? r : -2;
        }
        return item.row >= 0 ? item.row : -1;
    }
    RowKey key;
    key.fill(-1);
    key[0] = ordinal;
    for (int j = 0; j < item.reads; ++j) {
        int g = item.group[j];
        int v = item.closed[j] ? classOf(groupStart[g], groupEnd[g]) : groupStart[g];
        if (v < 0) return -1;
        key[size_t(j) + 1] = v;
    }
    if (!tick(hashLookup)) return -1;
    auto found = memo->keyedRows.find(key);
    if (found != memo->keyedRows.end()) return found->second;
    int r = newRow();
    if (r >= 0) memo->keyedRows.emplace(key, r);
    return r;
}

// The bytes that the continuation of an item must meet wherever it starts. Up to
// its first item that can take a varying number of bytes, every item takes a
// number of bytes fixed by the start q: a back-reference takes its group's text,
// of a length fixed already (closed before the continuation) or growing with q
// (closed in it). So every position in that stretch is a * q + b, b made of
// constants and of the lengths and starts of the groups set before the
// continuation, and each literal there (and a "$") is a test of the text at one
// place, made before the continuation is run: exact, since nothing in the
// stretch has a choice. prepare() learns the forms once (planProbes), each call
// of the item the values of b (learnProbes).
void Matcher::planProbes(Item& item) {
    Linear pos;
    pos.a = 1;
    Linear opened[maxGroups], ended[maxGroups];
    bool openedHere[maxGroups] = {}, endedHere[maxGroups] = {};
    for (int pc = item.next; item.plans.size() < 8; pc += instructionBytes(prog, pc)) {
        int op = prog[pc];
        int base = op & ~MOD_MASK;
        int mod = op & MOD_MASK;
        if (op == OP_OPEN) {
            opened[prog[pc + 1]] = pos;
            openedHere[prog[pc + 1]] = true;
        } else if (op == OP_CLOSE) {
            ended[prog[pc + 1]] = pos;
            endedHere[prog[pc + 1]] = true;
        } else if (op == OP_EOL) {
            item.plans.push_back({pos, -1});
        } else if (op == OP_END) {
            break;
        } else if (base == OP_BACKREF) {
            if (mod != 0) break;
            int g = prog[pc + 1];
            if (endedHere[g]) {  // closed in the stretch: its end moves with q
                pos.add(ended[g], 1);
                if (openedHere[g])
                    pos.add(opened[g], -1);
                else
                    pos.start[g] -= 1;
            } else {  // closed before the continuation
                pos.length[g] += 1;
            }
        } else if (mod == 0) {
            if (base == OP_CHAR) item.plans.push_back({pos, prog[pc + 1]});
            pos.b += 1;
        } else if (mod == MOD_RANGE &&
                   prog[pc + instructionBytes(prog, pc) - 2] == prog[pc + instructionBytes(prog, pc) - 1]) {
            int count = prog[pc + instructionBytes(prog, pc) - 1];
            if (base == OP_CHAR && count > 0) item.plans.push_back({pos, prog[pc + 1]});
            pos.b += count;
        } else {
            break;  // a varying number of bytes
        }
    }
}

void Matcher::learnProbes(Item& item) {
    item.probes.clear();
    long long work = 0;
    for (const Plan& plan : item.plans) {
        long long b = plan.constant;
        for (int j = 0; j < plan.terms; ++j) {
            int g = plan.group[j];
            b += (long long)plan.length[j] * (groupEnd[g] - groupStart[g]) +
                (long long)plan.start[j] * groupStart[g];
        }
        item.probes.push_back({plan.a, b, plan.byte});
        work += 1 + plan.terms;
    }
    tick(work);
}

// The last position from which the continuation of `item` can still fit in the text,
// given the groups read so far; -1 when it fits nowhere. With q the position, the
// continuation needs minRest bytes, the text of each closed group per reference, and
// at least q - start of each open group per reference: n - q >= that.
int Matcher::lastStart(const Item& item) const {
    long long need = item.minRest;
    long long slope = 0;
    for (int j = 0; j < item.reads; ++j) {
        int g = item.group[j];
        int uses = item.uses[j];
        if (item.closed[j]) {
            need += (long long)uses * (groupEnd[g] - groupStart[g]);
        } else {
            need -= (long long)uses * groupStart[g];
            slope += uses;
        }
    }
    long long room = n - need;
    return room < 0 ? -1 : int(room / (1 + slope));
}

// First position at or after p that item `pc` does not take, scanning at most `most`
// bytes unless the item's run cache is in use.
int Matcher::runEnd(int pc, int base, int p, int most) {
    if (base == OP_ANY) return n;  // every byte before the terminating zero
    const unsigned char* opnd = prog + pc + 1;
    if (prepared) {
        Item& it = memo->items[size_t(memo->itemAt[size_t(pc)])];
        if (it.runFrom >= 0 && p >= it.runFrom && p <= it.runTo) return it.runTo;
        int q = p;
        while (q < n && takes(base, opnd, t[q])) {
            if (q == it.runFrom) {
                q = it.runTo;
                break;
            }
            ++q;
        }
        it.runFrom = p;
        it.runTo = q;
        return q;
    }
    int stop = most >= n - p ? n : p + most;
    int q = p;
    while (q < stop && takes(base, opnd, t[q])) ++q;
    return q;
}

// A repeated single-byte item at `pc`, tried at p: longest run first, then shorter.
bool Matcher::repeat(int pc, int p) {
    int op = prog[pc];
    int base = op & ~MOD_MASK;
    if (base == OP_BACKREF) return repeatBackref(pc, p);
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
    if (!tick(1 + ((end - p) >> 5))) return false;
    int avail = end - p;
    if (avail < least) return false;
    int hi = p + (avail < most ? avail : most);
    int lo = p + least;
    if (prog[next] == OP_END) return true;
    int literal = prog[next] == OP_CHAR ? prog[next + 1] : -1;
    bool known = false;  // the memo row and the last start are known (once prepared)
    bool rowPending = false;
    Item* item = nullptr;
    int r = -1;
    int last = INT_MAX;
    for (int q = hi; q >= lo; --q) {
        if (!tick(1)) return false;
        if (!known && prepared && !(known = learnItem(pc, item, last, r, rowPending))) return false;
        if (q > last) {
            q = last;
            if (q < lo) break;
        }
        if (r >= 0) {
            q = live(r, q);
            if (q < lo) break;
        }
        if (literal >= 0 && t[q] != literal) {
            // On to the last position below q where the literal that follows is.
            const void* hit = q > lo ? memrchr(t + lo, literal, size_t(q - lo)) : nullptr;
            if (!hit) break;
            int at = int(static_cast<const unsigned char*>(hit) - t);
            if (!tick((q - at) >> 5)) return false;
            q = at + 1;
            continue;
        }
        if (item && !probesPass(*item, q)) {
            if (r >= 0) markFailed(r, q);
            continue;
        }
        bool skip = false;
        if (rowPending && !pendingRow(*item, q, r, rowPending, skip)) return false;
        if (skip) continue;
        if (attempt(next, q, r)) return true;
        if (aborted) return false;
    }
    return false;
}

// A starred back-reference: as many whole copies of the group's text as possible,
// then fewer, down to none. An empty group text is tried once.
bool Matcher::repeatBackref(int pc, int p) {
    int g = prog[pc + 1];
    int next = pc + 2;
    if (groupStart[g] < 0 || groupEnd[g] < groupStart[g]) return false;
    int len = groupEnd[g] - groupStart[g];
    int copies = 0;
    int q = p;
    if (len > 0) {
        while (n - q >= len && std::memcmp(t + q, t + groupStart[g], size_t(len)) == 0) {
            q += len;
            ++copies;
        }
    }
    if (!tick(1 + ((q - p) >> 5))) return false;
    bool known = false;
    bool rowPending = false;
    Item* item = nullptr;
    int r = -1;
    int last = INT_MAX;
    for (int c = copies; c >= 0; --c) {
        if (!tick(1)) return false;
        if (!known && prepared && !(known = learnItem(pc, item, last, r, rowPending))) return false;
        int at = p + c * len;
        if (at > last || (r >= 0 && failed(r, at))) continue;
        if (item && !probesPass(*item, at)) {
            if (r >= 0) markFailed(r, at);
            continue;
        }
        bool skip = false;
        if (rowPending && !pendingRow(*item, at, r, rowPending, skip)) return false;
        if (skip) continue;
        if (attempt(next, at, r)) return true;
        if (aborted) return false;
    }
    return false;
}

// Runs the program from instruction `pc` at text position p. The plain
// instructions executed are counted when the run ends or reaches a repeated item
// (at most one program's worth, so the budget is checked often enough).
bool Matcher::run(int pc, int p) {
    long long done = 0;
    for (;;) {
        ++done;
        const unsigned char* in = prog + pc;
        switch (in[0]) {
        case OP_END: steps += done; return true;
        case OP_OPEN:
            groupStart[in[1]] = p;
            pc += 2;
            break;
        case OP_CLOSE:
            groupEnd[in[1]] = p;
            pc += 2;
            break;
        case OP_CHAR:
            if (t[p] != in[1]) return fail(done);
            ++p;
            pc += 2;
            break;
        case OP_ANY: {  // a run of k dots: any k bytes before the end
            int k = 1;
            while (in[k] == OP_ANY) ++k;
            done += k >> 3;
            if (n - p < k) return fail(done);
            p += k;
            pc += k;
            break;
        }
        case OP_SET:
        case OP_NSET:
        case OP_SET8:
            if (p >= n || !takes(in[0], in + 1, t[p])) return fail(done);
            ++p;
            pc += in[0] == OP_SET8 ? 33 : 17;
            break;
        case OP_EOL:
            if (p != n) return fail(done);
            ++pc;
            break;
        case OP_BACKREF: {
            int g = in[1];
            if (groupStart[g] < 0 || groupEnd[g] < groupStart[g]) return fail(done);
            int len = groupEnd[g] - groupStart[g];
            done += 3 + (len >> 4);
            if (n - p < len || std::memcmp(t + p, t + groupStart[g], size_t(len)) != 0) return fail(done);
            p += len;
            pc += 2;
            break;
        }
        default: return tick(done) && repeat(pc, p);
        }
    }
}

// Tries the program at the start of the text (anchored) or at each position where a
// match can start. `literal` (of `length` bytes) is in every match.
bool Matcher::find(bool anchored, const char* literal, size_t length) {
    if (anchored) return run(0, 0);
    int lead = 0;  // the first instruction that consumes text, after group marks
    while (prog[lead] == OP_OPEN || prog[lead] == OP_CLOSE) lead += 2;
    int op = prog[lead];
    if (op == OP_CHAR) {  // a match starts with that byte
        for (int p = 0; p < n; ++p) {
            const void* hit = std::memchr(t + p, prog[lead + 1], size_t(n - p));
            if (!hit) return false;
            p = int(static_cast<const unsigned char*>(hit) - t);
            if (!tick(1) || run(0, p)) return !aborted;
            if (aborted) return false;
        }
        return false;
    }
    // Tried at every position: first make sure the text holds the literal.
    if (length > 0 && !memmem(t, size_t(n), literal, length)) return false;
    // A match starts with a byte of the first item when that item takes one at
    // least (a set, or a counted item of minimum 1): other positions are skipped.
    int base = op & ~MOD_MASK;
    const unsigned char* operands = prog + lead + 1;
    bool singleByte = base == OP_CHAR || base == OP_ANY || base == OP_SET || base == OP_NSET || base == OP_SET8;
    bool needsByte = singleByte &&
        ((op & MOD_MASK) == 0 || ((op & MOD_MASK) == MOD_RANGE && operands[operandBytes(base)] > 0));
    for (int p = 0; p <= n; ++p) {
        if (needsByte) {
            int from = p;
            while (p < n && !takes(base, operands, t[p])) ++p;
            if (p == n || !tick((p - from) >> 3)) return false;
        }
        if (!tick(1) || run(0, p)) return !aborted;
        if (aborted) return false;
    }
    return false;
}

}  // namespace

RegExp::RegExp() : program(nullptr), anchored(0), ignoreCase(0), size(0), backrefs(0), emptyMatch(0), ranOut(0) {}

RegExp::RegExp(const char* pattern, int ignoreCaseFlag)
    : program(nullptr), anchored(0), ignoreCase(ignoreCaseFlag), size(0), backrefs(0), emptyMatch(0), ranOut(0) {
    if (!pattern) return;
    if (ignoreCase)
        compile(toUpper(String(pattern)).text());
    else
        compile(pattern);
    learn();
}

RegExp::RegExp(const RegExp& other)
    : program(nullptr), anchored(other.anchored), ignoreCase(other.ignoreCase), size(0), backrefs(other.backrefs),
      emptyMatch(0), ranOut(0) {
    copyProgram(other);
}

RegExp& RegExp::operator=(const RegExp& other) {
    if (this == &other) return *this;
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
    literal = String();
    emptyMatch = 0;
    if (pattern) compile(pattern);
    learn();
    return *this;
}

RegExp::~RegExp() { delete[] program; }

void RegExp::copyProgram(const RegExp& other) {
    size = other.size;
    literal = other.literal;
    emptyMatch = other.emptyMatch;
    if (other.program) {
        program = new unsigned char[size_t(size)];
        std::memcpy(program, other.program, size_t(size));
    }
}

int RegExp::match(const char* text) const { return match(text, nullptr); }

int RegExp::match(const char* text, int* unsure) const {
    if (unsure) *unsure = 0;
    if (!program || !text) return 0;
    size_t length = std::strlen(text);
    if (length > size_t(INT_MAX) - 2) return 0;  // beyond what positions can address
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
    Matcher m(program, size, t, n);
    bool found = m.find(anchored != 0, literal.text(), size_t(literal.length()));
    if (m.exhausted) {
        ranOut.store(1, std::memory_order_relaxed);
        if (unsure) *unsure = 1;
    }
    return found ? 1 : 0;
}

int String::matches(const RegExp& re) const { return re.match(text()); }
