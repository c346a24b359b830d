// The answers of a walk do not depend on how many descriptors the process may
// open nor on how many threads it runs: ql's text search and its name walk, tl
// and the wcnt32 worker, each run with 1, 2, 3, 8 and 64 threads at descriptor
// limits from 10 (the least at which the helpers get a descriptor of their
// own) up, give byte for byte what one thread gives with no limit. A walk that
// lets its workers take the descriptors it needs itself loses files, a subtree
// or a directory's size here, without a word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

using namespace testsupport;

namespace {

// Two shapes: `wide`, 8 directories of 13 of 14 files each (1,456 files to
// search), and `deep`, five levels of three sub-directories with four files in
// every directory.
class Limits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp = new TempDir;
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 13; ++b)
                for (int c = 0; c < 14; ++c)
                    writeFile(*tmp /
                                  ("C/wide/d" + std::to_string(a) + "/e" + std::to_string(b) + "/f" +
                                   std::to_string(c) + ".txt"),
                              "hello XYZZY\n");
        deep(*tmp / "C/deep", 5);
        // Directories large enough for their entries' status calls to be shared
        // out between workers.
        for (int d = 0; d < 3; ++d)
            for (int f = 0; f < 1500; ++f)
                writeFile(*tmp / ("C/large/d" + std::to_string(d) + "/f" + std::to_string(f)),
                          std::string(size_t(f % 97), 'x'));
    }
    static void TearDownTestSuite() {
        delete tmp;
        tmp = nullptr;
    }
    static void deep(const std::string& dir, int depth) {
        for (int c = 0; c < 4; ++c)
            writeFile(dir + "/f" + std::to_string(c) + ".txt", std::string(size_t(17 + c), 'x') + " XYZZY\n");
        if (depth > 0)
            for (int b = 0; b < 3; ++b) deep(dir + "/s" + std::to_string(b), depth - 1);
    }
    static TempDir* tmp;

    // What a run gives: its status, standard output and standard error. The
    // probe's titles depend on time and are left out.
    static std::string answer(const std::vector<std::string>& argv, const std::string& threads, int maxFiles) {
        RunOptions options;
        options.env = toolEnv(*tmp / "C", {"OS2UTILS_THREADS=" + threads});
        options.maxFiles = maxFiles;
        return runOutcome(argv, options);
    }

    // The run of every limit and thread count against one thread without a limit.
    static void expectSameEverywhere(const std::vector<std::string>& argv) {
        std::string want = answer(argv, "1", 0);
        ASSERT_NE(want.find("status 0\n"), std::string::npos) << want;
        for (int maxFiles : {10, 12, 16, 20, 24})
            for (const char* threads : {"1", "2", "3", "8", "64"}) {
                SCOPED_TRACE(std::string("OS2UTILS_THREADS=") + threads + ", " + std::to_string(maxFiles) +
                             " descriptors");
                EXPECT_EQ(answer(argv, threads, maxFiles), want);
            }
    }
};

TempDir* Limits::tmp = nullptr;

TEST_F(Limits, TextSearchFindsEveryFile) {
    for (const char* tree : {"wide", "deep"}) {
        SCOPED_TRACE(tree);
        expectSameEverywhere({binary("ql"), std::string("C:\\") + tree + "\\*.txt", "/grep:XYZZY", "/quiet"});
    }
}

TEST_F(Limits, NameWalkListsEverySubtree) {
    for (const char* tree : {"wide", "deep"}) {
        SCOPED_TRACE(tree);
        expectSameEverywhere({binary("ql"), std::string("C:\\") + tree + "\\*", "/quiet"});
        expectSameEverywhere({binary("ql"), std::string("C:\\") + tree + "\\*", "/size:+20", "/quiet"});
    }
}

TEST_F(Limits, TlCountsEveryFile) {
    for (const char* tree : {"wide", "deep"}) {
        SCOPED_TRACE(tree);
        expectSameEverywhere({binary("tl"), "/s", std::string("C:\\") + tree});
    }
}

// The probe takes its start as the tools do, on a drive: C:\wide is the tree.
TEST_F(Limits, Wcnt32WorkerSumsEveryDirectory) {
    for (const auto& [tree, total] : {std::pair{"wide", "total 17472\n"}, std::pair{"deep", "total 37128\n"}}) {
        SCOPED_TRACE(tree);
        std::vector<std::string> argv = {probe("wcnt32_walk_probe"), std::string("C:\\") + tree, "99"};
        EXPECT_NE(answer(argv, "1", 0).find(total), std::string::npos);
        expectSameEverywhere(argv);
    }
}

// The status calls of a large listing shared out between the workers are all
// done before the walk takes the listing: every size is counted.
TEST_F(Limits, LargeListingsShareTheirStatusCalls) {
    for (const char* threads : {"2", "3", "8", "64"}) {
        SCOPED_TRACE(std::string("OS2UTILS_THREADS=") + threads);
        for (const std::vector<std::string>& argv :
             {std::vector<std::string>{binary("tl"), "/s", "C:\\large"},
              std::vector<std::string>{binary("ql"), "C:\\large\\*", "/size:+90", "/quiet"},
              std::vector<std::string>{probe("wcnt32_walk_probe"), "C:\\large", "99"}})
            EXPECT_EQ(answer(argv, threads, 0), answer(argv, "1", 0)) << argv[0];
    }
}

}  // namespace
