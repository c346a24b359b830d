// wcnt32's walker on the walk's cursor, watched from the pause point each
// listing passes: the descriptors it holds on the way down a chain, and a
// sub-directory swapped for a link after its parent was listed.

#include "wcnt32test.h"

using namespace wcnt32test;

namespace {

// Called at every pause point of the walk (on its thread) while a test sets it.
std::function<void(const char*)> atPause;
void callAtPause(const char* where) {
    if (atPause) atPause(where);
}

class Wcnt32Descent : public Wcnt32 {
protected:
    void SetUp() override {
        Wcnt32::SetUp();
        host::setPauseHook(callAtPause);
    }
    void TearDown() override {
        host::setPauseHook(nullptr);
        atPause = nullptr;
        Wcnt32::TearDown();
    }
};

// A directory's listing is given up as soon as its last sub-directory is
// open, so that a chain holds a few descriptors at any depth, not one per
// level.
TEST_F(Wcnt32Descent, AChainHoldsAFewDescriptorsAtAnyDepth) {
    TempDir tmp;
    std::string root = tmp / "chain", at = root;
    const int levels = 60;
    for (int i = 0; i < levels; ++i) {
        at += "/d";
        ASSERT_TRUE(testsupport::writeFile(at + "/f", "x"));
    }
    int base = testsupport::openDescriptors();
    std::atomic<int> most{0}, passes{0};
    atPause = [&](const char* where) {
        if (std::strcmp(where, "listed") != 0) return;
        ++passes;
        most = std::max(most.load(), testsupport::openDescriptors() - base);
    };
    EXPECT_EQ(walk(root, 2), levels);
    EXPECT_EQ(passes.load(), levels + 1);
    // The start's own descriptor, the listing being read and the one above it
    // (and, with read-ahead, what the workers hold a moment).
    EXPECT_LE(most.load(), 8) << "of " << levels + 1 << " levels";
    EXPECT_EQ(got.lines, (std::vector<std::string>{line(levels, root + "/d"), line(levels, root)}));
}

// A sub-directory swapped for a link to elsewhere once its parent is listed,
// before the walk opens it (and before anything below is read ahead): the
// link is not entered and what it leads to is not counted.
TEST_F(Wcnt32Descent, ASubdirectorySwappedForALinkIsNotEntered) {
    TempDir tmp;
    std::string root = tmp / "tree", elsewhere = tmp / "elsewhere";
    ASSERT_TRUE(testsupport::writeFile(root + "/a/f", "1"));
    ASSERT_TRUE(testsupport::writeFile(root + "/b/f", "1234567890"));
    ASSERT_TRUE(testsupport::writeFile(elsewhere + "/big", std::string(1000, 'e')));
    bool swapped = false;
    atPause = [&](const char* where) {
        if (std::strcmp(where, "listed") != 0 || swapped) return;
        swapped = true;
        ASSERT_EQ(rename((root + "/b").c_str(), (tmp / "b.moved").c_str()), 0);
        ASSERT_EQ(symlink(elsewhere.c_str(), (root + "/b").c_str()), 0);
    };
    EXPECT_EQ(walk(root, 2), 1);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(got.lines, (std::vector<std::string>{line(1, root + "/a"), line(0, root + "/b"), line(1, root)}));
}

}  // namespace
