// sys_walk [-s] DIR: walks the host directory DIR (DIR's OS/2 form on drive C,
// the host root) through the host layer's listing engine, holding one listing
// per depth and opening each sub-directory relative to its parent's listing.
// -s asks for every entry's status (size, date, time, attributes) as well.
// Prints "dirs=N entries=N bytes=N" (entries below DIR, "." and ".." not
// counted) on standard error, as the floor programs do.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "hostdir.h"

namespace {

bool withStatus = false;
long dirs = 0, entries = 0;
unsigned long long bytes = 0;
std::vector<std::unique_ptr<host::DirListing>> levels;

host::DirListing& level(size_t depth) {
    while (levels.size() <= depth) levels.push_back(std::make_unique<host::DirListing>());
    return *levels[depth];
}

void walk(size_t depth, std::string& os2) {
    host::DirListing& l = level(depth);
    size_t len = os2.size();
    for (int i = 0; i < l.count(); ++i) {
        const char* name = l.name(i);
        if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
        ++entries;
        bool dir;
        if (withStatus) {
            const host::EntryStatus& st = l.status(i);
            bytes += st.size;
            dir = (st.attributes & FILE_DIRECTORY) != 0;
        } else {
            dir = l.isDirectory(i);
        }
        if (!dir) continue;
        ++dirs;
        if (len > 3) os2 += '\\';
        os2 += name;
        if (level(depth + 1).openChild(l, name, os2.c_str()) == NO_ERROR) walk(depth + 1, os2);
        os2.resize(len);
    }
    l.close();
}

}  // namespace

int main(int argc, char** argv) {
    int c;
    while ((c = getopt(argc, argv, "s")) != -1) {
        if (c == 's')
            withStatus = true;
        else
            return 2;
    }
    if (optind != argc - 1 || argv[optind][0] != '/') {
        std::fprintf(stderr, "usage: sys_walk [-s] /HOST/DIR\n");
        return 2;
    }
    std::string os2 = "C:";
    os2 += argv[optind];
    for (char& ch : os2)
        if (ch == '/') ch = '\\';
    while (os2.size() > 3 && os2.back() == '\\') os2.pop_back();
    APIRET rc = level(0).open(os2.c_str());
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "%s: cannot list (error %u)\n", argv[optind], unsigned(rc));
        return 1;
    }
    walk(0, os2);
    std::fprintf(stderr, "dirs=%ld entries=%ld bytes=%llu\n", dirs, entries, bytes);
    return 0;
}
