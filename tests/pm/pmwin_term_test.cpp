// The window layer in a real terminal (tmux): the message box, the dialog's
// frame with its system menu and minimise button, posts arriving while a
// message box is up, and drawing throttled to about 30 frames a second.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "testsupport.h"
#include "tmux.h"

using namespace pmtest;

namespace {

class LayerTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        result = tmp / "result";
    }
    std::string command() const {
        return std::string(kEnv) + " " + quote(testsupport::probe("pmwin_probe")) + " " + quote(result);
    }
    std::string results() const { return testsupport::readFile(result); }
    TempDir tmp;
    std::string result;
};

TEST_F(LayerTerminal, MessageBoxThenDialog) {
    Tmux t(tmp, command());
    ASSERT_TRUE(t.started);
    // The box is centred, with its caption on the top edge, the text and OK.
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "Probe caption") && has(s, "[ OK ]"); })) << t.text();
    auto s = t.screen();
    int textRow = rowOf(s, "Probe text"), okRow = rowOf(s, "[ OK ]");
    EXPECT_EQ(rowOf(s, "Probe caption") + 1, textRow);
    EXPECT_EQ(textRow + 2, okRow);
    size_t ok = s[okRow].find("[ OK ]");
    EXPECT_NEAR(static_cast<double>(ok), 37.0, 1.0) << s[okRow];  // centred in 80 columns
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "Probe dialog"); })) << t.text();
    EXPECT_NE(results().find("box=1\n"), std::string::npos);

    // The button posts five lines from another thread and shows a box: the lines
    // are handled behind the box.
    t.keys({"M-p"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "Inner box") && has(s, "posted 4"); })) << t.text();
    t.keys({"o"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return !has(s, "Inner box"); })) << t.text();

    // Minimise (the system menu, "n"): one title row at the bottom; Enter restores.
    t.keys({"M-Space"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return has(s, "Restore") && has(s, "Close"); })) << t.text();
    t.keys({"n"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return rowOf(s, "Probe dialog") == 23 && !has(s, "posted"); }))
        << t.text();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor([](auto& s) { return rowOf(s, "Probe dialog") == 0 && has(s, "posted 0"); }))
        << t.text();

    t.keys({"Escape"});
    EXPECT_EQ(t.exitCode(), 0);
    std::string r = results();
    EXPECT_NE(r.find("inner=1\n"), std::string::npos) << r;
    EXPECT_NE(r.find("syscommand=8002\n"), std::string::npos) << r;  // SC_MINIMIZE
    EXPECT_NE(r.find("dialog=2 "), std::string::npos) << r;          // DID_CANCEL
}

}  // namespace
