// The piece scanner of ql's text search (textsearch.h), checked against fopen
// + fgets with a 512-byte buffer on random files, reads of every size across
// block boundaries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "regexp.h"
#include "testsupport.h"
#include "textsearch.h"

using namespace testsupport;

namespace {

// What fopen + fgets with a 512-byte buffer and the matcher answer for a file.
ScanResult referenceScan(const std::string& path, const char* pattern, int ignoreCase) {
    RegExp re(pattern, ignoreCase);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return scanNoMatch;
    char line[512];
    size_t n = std::fread(line, 1, 512, f);
    if (std::memchr(line, 0, n)) {
        std::fclose(f);
        return scanBinary;
    }
    std::rewind(f);
    ScanResult result = scanNoMatch;
    while (std::fgets(line, sizeof line, f)) {
        if (re.match(line)) {
            result = scanMatch;
            break;
        }
    }
    std::fclose(f);
    return result;
}

// Random text: short and long lines, the marker XYZ (and xyz) in places near the
// 511-byte piece boundaries, carriage returns, and zero bytes (mostly after 512).
std::string randomText(std::mt19937& rng, size_t target) {
    std::string s;
    std::uniform_int_distribution<int> pick(0, 99);
    while (s.size() < target) {
        int k = pick(rng);
        if (k < 40) {
            s += std::string(size_t(pick(rng) % 60), 'a' + char(pick(rng) % 26)) + "\n";
        } else if (k < 55) {
            size_t len = 400 + size_t(pick(rng)) * 20;
            s += std::string(len, 'q');
            if (pick(rng) < 50) s += "\n";
        } else if (k < 75) {
            // The marker at a distance from the current line start near a boundary.
            size_t lineStart = s.rfind('\n');
            lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
            size_t col = s.size() - lineStart;
            size_t boundary = (col / 511 + 1) * 511;
            int shift = pick(rng) % 7 - 3;
            size_t want = size_t(int(boundary) + shift - 3);
            if (want > col) s += std::string(want - col, 'b');
            s += pick(rng) < 80 ? "XYZ" : "xYz";
        } else if (k < 80) {
            s += "\r\n";
        } else if (k < 83) {
            if (s.size() > 512 || pick(rng) < 5) s += '\0';
        } else {
            s += "XY\nZ line ";
        }
    }
    return s;
}

TEST(ScanFile, AgreesWithFgetsPiecesOnRandomFiles) {
    TempDir tmp;
    std::mt19937 rng(20240611);
    std::vector<std::string> files;
    for (int i = 0; i < 160; ++i) {
        size_t size = i < 120 ? size_t(rng() % 5000) : 262144 - 3000 + size_t(rng() % 6000);
        if (i >= 150) size = 3 * 262144 + size_t(rng() % 2000);
        std::string path = tmp.path() + "/f";
        path += std::to_string(i);
        writeFile(path, randomText(rng, size));
        files.push_back(path);
    }
    // Lines that run over a block of the reader: one marker at each offset around 256 KiB.
    for (int shift = -6; shift <= 6; ++shift) {
        std::string path = tmp.path() + "/b";
        path += std::to_string(shift + 6);
        writeFile(path, std::string(size_t(262144 + shift), 'm') + "XYZ" + std::string(700, 'n') + "\n");
        files.push_back(path);
    }
    const std::pair<const char*, int> patterns[] = {
        {"XYZ", 0},   {"[X]YZ", 0},       {"X.Z", 0},   {"^XYZ", 0},      {"XYZ$", 0},
        {"xyz", 1},   {"XyZ", 1},         {"a*XYZ", 0}, {"[X][Y][Z]", 0}, {"Z\\n", 0},
        {"Y\\nZ", 0}, {"m\\{254\\}Z", 0}, {"XYZb", 0},  {"\\(XY\\)Z", 0},
    };
    for (auto [pattern, ignoreCase] : patterns) {
        setupTextSearch(String(pattern), ignoreCase);
        for (size_t i = 0; i < files.size(); ++i) {
            int fd = ::open(files[i].c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            struct stat st;
            fstat(fd, &st);
            ScanResult got = scanFile(fd, i % 2 ? st.st_size : -1);
            ::close(fd);
            EXPECT_EQ(referenceScan(files[i], pattern, ignoreCase), got) << pattern << " " << files[i];
        }
    }
}

TEST(ScanFile, BinaryTestLooksAtTheFirst512BytesOnly) {
    TempDir tmp;
    setupTextSearch(String("abc"), 0);
    struct Case {
        std::string content;
        ScanResult result;
    } cases[] = {
        {"", scanNoMatch},
        {std::string(1, '\0'), scanBinary},
        {std::string(511, 'x') + std::string(1, '\0'), scanBinary},
        {std::string(512, 'x') + std::string(1, '\0') + "abc", scanNoMatch},
        {std::string(512, 'x') + std::string(1, '\0') + "\nabc", scanMatch},
        {std::string(100000, '\0'), scanBinary},
    };
    for (const Case& k : cases) {
        std::string path = tmp / "f";
        writeFile(path, k.content);
        int fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_EQ(k.result, scanFile(fd, -1)) << k.content.size();
        ::close(fd);
        EXPECT_EQ(k.result == scanBinary, isBinaryFile(k.content.data(), k.content.size()) != 0);
    }
}

}  // namespace
