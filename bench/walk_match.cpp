// walk_match SPEC: the tree walk of ql, tl and dx with a visit that only counts
// the entries whose names match the operand's wildcard pattern (a name search such
// as 'X:\usr\*.h'). Prints "MATCHES" on standard error.
#include <cstdio>

#include "dir.h"

namespace {

class CountWalker : public DirWalker {
public:
    CountWalker() : DirWalker(nullptr) {}
    long matches = 0;
    int visit(DirEntry&) override {
        ++matches;
        return 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: walk_match SPEC\n");
        return 2;
    }
    CountWalker walker;
    int ok = walker.run(argv[1], -1);
    std::fprintf(stderr, "%ld\n", walker.matches);
    return ok ? 0 : 1;
}
