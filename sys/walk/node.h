// Where a listing is: every open listing has a node that names it, either by the
// host path it was opened by (a start directory, which keeps the descriptor it
// was opened from when there was one) or by its entry name in the
// node of the listing it was opened from, with the device and inode it had when
// it was listed. Nodes are shared by the listings below them, so a chain of them
// costs one name per level, however deep. The nodes also tell the walk's order
// (enteredBefore()), which the read-ahead queues its work in.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace walkint {

struct State;

// Where a listed directory is: see the head of this file.
struct Node {
    std::shared_ptr<Node> parent;  // null: `name` is the host path it was opened by
    const Node* jump = nullptr;    // an ancestor further up, for ancestorAt(); null at the top
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    int depth = 0;            // below the start directory
    int index = 0;            // its entry's place in the parent's listing
    uint64_t serial = 0;      // tells start directories apart
    State* holder = nullptr;  // the open listing of it, if any (registry lock)
    int pin = -1;             // a start directory opened from a descriptor: that one (not owned)

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Lets go of the chain above in a loop, not in a call per level: the last
    // listing of a deep walk may hold the only share of 100,000 nodes.
    ~Node() {
        static thread_local bool unwinding = false;
        static thread_local std::vector<std::shared_ptr<Node>> later;
        if (!parent) return;
        later.push_back(std::move(parent));
        if (unwinding) return;
        unwinding = true;
        while (!later.empty()) {
            std::shared_ptr<Node> up = std::move(later.back());
            later.pop_back();
            up.reset();  // a node freed here hands its parent to `later`
        }
        unwinding = false;
    }
};

// A node for the directory `st` describes, entry `index` of `parent`'s listing
// (null: a start directory, named by its host path `name`). The jump pointers
// are those of a skew-binary list, so that ancestorAt() takes O(log depth) steps.
std::shared_ptr<Node> makeNode(std::shared_ptr<Node> parent, const std::string& name, int index,
                               const struct stat& st);

// The ancestor of `n` (or `n` itself) at `depth`, which is at most n's.
const Node* ancestorAt(const Node* n, int depth);

// For two different nodes at the same depth: true when the walk reaches `a`
// first (a pre-order walk taking each listing in its order).
bool reachedBefore(const Node* a, const Node* b);

// true when the walk enters entry `i` of `p`'s listing before entry `j` of `q`'s.
bool enteredBefore(const Node* p, int i, const Node* q, int j);

}  // namespace walkint
