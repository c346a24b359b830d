// A small walk for the module's tests, run under strace to count the host's
// status calls: dir_probe names|sizes SPEC DEPTH walks SPEC and prints the
// number of entries visited (and, for sizes, their total size).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dir.h"

namespace {

class ProbeWalker : public DirWalker {
public:
    explicit ProbeWalker(bool sizes) : DirWalker(nullptr), askSizes(sizes) {}
    long visits = 0;
    long long bytes = 0;
    int visit(DirEntry& entry) override {
        ++visits;
        if (askSizes) bytes += entry.size();
        return 1;
    }

private:
    bool askSizes;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "names") != 0 && std::strcmp(argv[1], "sizes") != 0)) {
        std::fprintf(stderr, "usage: dir_probe names|sizes SPEC DEPTH\n");
        return 2;
    }
    ProbeWalker walker(std::strcmp(argv[1], "sizes") == 0);
    int result = walker.run(argv[2], std::atoi(argv[3]));
    std::printf("%ld %lld\n", walker.visits, walker.bytes);
    return result ? 0 : 1;
}
