// sys_walk [-s|-f] DIR: walks the host directory DIR (DIR's OS/2 form on drive C,
// the host root) through the host layer's listing engine, holding one listing
// per depth and opening each sub-directory relative to its parent's listing.
// -s asks for every entry's status (size, date, time, attributes) as well.
// -f walks through DosFindFirst/DosFindNext instead, one search per directory
// by its full path with every attribute (0x37) and a 64 KiB record buffer, as an
// OS/2 program walks (wcnt32's walker does the same): the path starts with DIR
// as typed, without a drive, and each search is closed before its
// sub-directories are entered.
// Prints "dirs=N entries=N bytes=N" (entries below DIR, "." and ".." not
// counted) on standard error, as the floor programs do.
#include <cstddef>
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

// The walk through the find calls: sizes of the files, names of the sub-directories.
void findWalk(std::string& os2, std::vector<uint64_t>& buf) {
    size_t len = os2.size();
    bool atRoot = os2.back() == '/' || os2.back() == '\\';
    os2 += atRoot ? "*.*" : "\\*.*";
    std::string subdirs;  // each name ended by a NUL
    HDIR h = HDIR_CREATE;
    ULONG count = 1000;
    const ULONG size = ULONG(buf.size() * sizeof(uint64_t));
    APIRET rc = DosFindFirst(os2.c_str(), &h, 0x37, buf.data(), size, &count, FIL_STANDARD);
    os2.resize(len);
    bool open = rc == NO_ERROR;
    while (rc == NO_ERROR) {
        const char* p = reinterpret_cast<const char*>(buf.data());
        for (ULONG i = 0; i < count; ++i) {
            FILEFINDBUF3 rec;
            std::memcpy(&rec, p, offsetof(FILEFINDBUF3, achName));
            const char* name = p + offsetof(FILEFINDBUF3, achName);
            if (!(name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])))) {
                ++entries;
                bytes += rec.cbFile;
                if (rec.attrFile & FILE_DIRECTORY) subdirs.append(name).push_back('\0');
            }
            p += rec.oNextEntryOffset;
        }
        count = 1000;
        rc = DosFindNext(h, buf.data(), size, &count);
    }
    if (open) DosFindClose(h);
    for (size_t at = 0; at < subdirs.size();) {
        const char* name = subdirs.c_str() + at;
        size_t n = std::strlen(name);
        ++dirs;
        if (!atRoot) os2 += '\\';
        os2.append(name, n);
        findWalk(os2, buf);
        os2.resize(len);
        at += n + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int c;
    bool find = false;
    while ((c = getopt(argc, argv, "sf")) != -1) {
        if (c == 's')
            withStatus = true;
        else if (c == 'f')
            find = true;
        else
            return 2;
    }
    if (optind != argc - 1 || argv[optind][0] != '/') {
        std::fprintf(stderr, "usage: sys_walk [-s|-f] /HOST/DIR\n");
        return 2;
    }
    std::string os2 = "C:";
    os2 += argv[optind];
    for (char& ch : os2)
        if (ch == '/') ch = '\\';
    while (os2.size() > 3 && os2.back() == '\\') os2.pop_back();
    if (find) {
        std::vector<uint64_t> buf(64 * 1024 / sizeof(uint64_t));
        std::string typed = argv[optind];
        while (typed.size() > 1 && typed.back() == '/') typed.pop_back();
        findWalk(typed, buf);
        std::fprintf(stderr, "dirs=%ld entries=%ld bytes=%llu\n", dirs, entries, bytes);
        return 0;
    }
    APIRET rc = level(0).open(os2.c_str());
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "%s: cannot list (error %u)\n", argv[optind], unsigned(rc));
        return 1;
    }
    walk(0, os2);
    std::fprintf(stderr, "dirs=%ld entries=%ld bytes=%llu\n", dirs, entries, bytes);
    return 0;
}
