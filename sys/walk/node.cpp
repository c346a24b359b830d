#include "node.h"

#include <atomic>
#include <cstdint>

namespace walkint {

namespace {

std::atomic<uint64_t> nodeSerial{0};

}  // namespace

// A node for the directory `st` describes, entry `index` of `parent`'s listing
// (null: a start directory, named by its host path `name`). The jump pointers
// are those of a skew-binary list, so that ancestorAt() takes O(log depth) steps.
std::shared_ptr<Node> makeNode(std::shared_ptr<Node> parent, const std::string& name, int index,
                               const struct stat& st) {
    auto node = std::make_shared<Node>();
    if (parent) {
        const Node* p = parent.get();
        node->depth = p->depth + 1;
        const Node* j = p->jump;
        node->jump = j && j->jump && p->depth - j->depth == j->depth - j->jump->depth ? j->jump : p;
    }
    node->parent = std::move(parent);
    node->name = name;
    node->index = index;
    node->dev = st.st_dev;
    node->ino = st.st_ino;
    node->serial = nodeSerial.fetch_add(1, std::memory_order_relaxed);
    return node;
}

// The ancestor of `n` (or `n` itself) at `depth`, which is at most n's.
const Node* ancestorAt(const Node* n, int depth) {
    while (n->depth > depth) n = n->jump->depth >= depth ? n->jump : n->parent.get();
    return n;
}

// For two different nodes at the same depth: true when the walk reaches `a`
// first (a pre-order walk taking each listing in its order).
bool reachedBefore(const Node* a, const Node* b) {
    while (a->parent != b->parent) {
        if (a->jump != b->jump) {
            a = a->jump;
            b = b->jump;
        } else {
            a = a->parent.get();
            b = b->parent.get();
        }
    }
    return a->index != b->index ? a->index < b->index : a->serial < b->serial;
}

// true when the walk enters entry `i` of `p`'s listing before entry `j` of `q`'s.
bool enteredBefore(const Node* p, int i, const Node* q, int j) {
    if (p == q) return i < j;
    if (p->depth > q->depth) {
        const Node* a = ancestorAt(p, q->depth + 1);
        return a->parent.get() == q ? a->index < j : reachedBefore(a->parent.get(), q);
    }
    if (q->depth > p->depth) {
        const Node* b = ancestorAt(q, p->depth + 1);
        return b->parent.get() == p ? i <= b->index : reachedBefore(p, b->parent.get());
    }
    return reachedBefore(p, q);
}

}  // namespace walkint
