// walk_sizes SPEC: the tree walk with a visit that reads every entry's size and
// last-write date (the work of tl, or of ql's /size and /date filters). Prints
// "ENTRIES BYTES DAYSUM" on standard error.
#include <cstdio>

#include "date.h"
#include "dir.h"

namespace {

class SizeDateWalker : public DirWalker {
public:
    SizeDateWalker() : DirWalker(nullptr) {}
    long entries = 0;
    long long bytes = 0;
    long long days = 0;
    int visit(DirEntry& entry) override {
        ++entries;
        bytes += entry.size();
        days += entry.date().dayNumber();
        return 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: walk_sizes SPEC\n");
        return 2;
    }
    SizeDateWalker walker;
    int ok = walker.run(argv[1], -1);
    std::fprintf(stderr, "%ld %lld %lld\n", walker.entries, walker.bytes, walker.days);
    return ok ? 0 : 1;
}
