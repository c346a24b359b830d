// The small tree of the disk-usage tests, with sizes known by construction:
// f1 (100 bytes), .hidden (7), A/a1 (1000), A/sub/s1 (5), an empty b, c/ro
// (20, read-only), an empty Zed, and two links, lnk -> f1 and c/up -> .. (2 bytes
// each, never followed). Listing order ignores case: A, b, c, Zed. The totals:
// A/sub 5, A 1005, b 0, c 22, Zed 0, the root 1136.
#pragma once

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

inline void makeSmallTree(const std::string& root) {
    testsupport::writeFile(root + "/f1", std::string(100, 'x'));
    testsupport::writeFile(root + "/.hidden", std::string(7, 'h'));
    testsupport::writeFile(root + "/A/a1", std::string(1000, 'a'));
    testsupport::writeFile(root + "/A/sub/s1", std::string(5, 's'));
    testsupport::makeDirs(root + "/b");
    testsupport::writeFile(root + "/c/ro", std::string(20, 'r'));
    chmod((root + "/c/ro").c_str(), 0444);
    testsupport::makeDirs(root + "/Zed");
    EXPECT_EQ(symlink("f1", (root + "/lnk").c_str()), 0);
    EXPECT_EQ(symlink("..", (root + "/c/up").c_str()), 0);
}
