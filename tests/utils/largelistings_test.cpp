// Directories of thousands of entries, walked with their entries' status: the
// status calls of such a listing are shared out between the workers, and the
// walk gets the listing only once every worker that took a part is done with
// it. A listing handed over while a worker still fills it in is written after
// it was freed (a crash, or under the sanitizers a use after free or a race);
// then sizes are counted wrong. tl /s, ql /size and the wcnt32 worker walk
// 24 directories of 3,000 files each, with 2 and 8 threads, with no limit and
// with few descriptors (where most workers have nothing of their own to read
// and help with the listing in hand), several rounds each, and give byte for
// byte what one thread gives.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "testsupport.h"

using namespace testsupport;

namespace {

constexpr int kTop = 6;       // C/big/aN
constexpr int kSub = 4;       // C/big/aN/bM
constexpr int kFiles = 3000;  // in each bM, of 0 to 2,999 bytes
constexpr int kRounds = 4;    // runs of each case

class LargeListings : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp = new TempDir;
        // One file of each size, linked into every directory: the sizes differ
        // within a directory, and 72,000 entries cost no more than 3,000 files.
        std::vector<std::string> sources;
        for (int f = 0; f < kFiles; ++f) {
            sources.push_back(*tmp / ("src/f" + std::to_string(f)));
            ASSERT_TRUE(writeFile(sources.back(), std::string(size_t(f), 'x')));
        }
        for (int a = 0; a < kTop; ++a)
            for (int b = 0; b < kSub; ++b) {
                std::string dir = *tmp / ("C/big/a" + std::to_string(a) + "/b" + std::to_string(b));
                ASSERT_TRUE(makeDirs(dir));
                for (int f = 0; f < kFiles; ++f)
                    ASSERT_EQ(link(sources[size_t(f)].c_str(), (dir + "/f" + std::to_string(f)).c_str()), 0)
                        << dir;
            }
    }
    static void TearDownTestSuite() {
        delete tmp;
        tmp = nullptr;
    }
    static TempDir* tmp;

    // Status, standard output and standard error of a run; the probe's titles
    // depend on time and are left out.
    static std::string answer(const std::vector<std::string>& argv, const std::string& threads, int maxFiles) {
        RunOptions options;
        options.env = toolEnv(*tmp / "C", {"OS2UTILS_THREADS=" + threads});
        options.maxFiles = maxFiles;
        return runOutcome(argv, options);
    }

    static void expectSameAsOneThread(const std::vector<std::string>& argv) {
        std::string want = answer(argv, "1", 0);
        ASSERT_NE(want.find("status 0\n"), std::string::npos) << want;
        for (int maxFiles : {0, 24, 32})
            for (const char* threads : {"2", "8"})
                for (int round = 0; round < kRounds; ++round) {
                    SCOPED_TRACE(std::string("OS2UTILS_THREADS=") + threads + ", " +
                                 (maxFiles ? std::to_string(maxFiles) + " descriptors" : "no limit") + ", round " +
                                 std::to_string(round));
                    std::string got = answer(argv, threads, maxFiles);
                    // One failure tells it all: not 24 copies of a large output.
                    ASSERT_EQ(got, want);
                }
    }
};

TempDir* LargeListings::tmp = nullptr;

TEST_F(LargeListings, TlCountsEverySize) {
    std::string want = answer({binary("tl"), "/s", "C:\\big"}, "1", 0);
    // Each directory holds 0 + 1 + ... + 2,999 bytes.
    std::string bytes = std::to_string(int64_t(kTop) * kSub * (kFiles * (kFiles - 1) / 2));
    EXPECT_NE(want.find(bytes), std::string::npos) << want;
    expectSameAsOneThread({binary("tl"), "/s", "C:\\big"});
}

TEST_F(LargeListings, QlSizeTestSeesEverySize) {
    expectSameAsOneThread({binary("ql"), "C:\\big\\*", "/size:+2990", "/quiet"});
}

TEST_F(LargeListings, Wcnt32WorkerSumsEveryDirectory) {
    std::vector<std::string> argv = {probe("wcnt32_walk_probe"), "C:\\big", "99"};
    std::string bytes = std::to_string(int64_t(kTop) * kSub * (kFiles * (kFiles - 1) / 2));
    EXPECT_NE(answer(argv, "1", 0).find("\ntotal " + bytes + "\n"), std::string::npos);
    expectSameAsOneThread(argv);
}

}  // namespace
