// A tmux server of a test's own for the terminal tests: the screen read with
// capture-pane, keys sent with send-keys.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"

namespace pmtest {

using testsupport::TempDir;

inline const char* const kTmux = "/usr/bin/tmux";

// Single-quotes a word for /bin/sh.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// The pinned environment of every run.
inline const char* const kEnv = "TZ=UTC LC_ALL=C PATHSEP='\\' SWITCHCHAR=/ DATEFMT=0 TIMEFMT=1";

// A tmux server of its own (its socket in a temporary directory) running one
// command in an 80x24 window.
class Tmux {
public:
    Tmux(const TempDir& tmp, const std::string& command, int cols = 80, int rows = 24)
        : sock(tmp / "tmux.sock"), home(tmp.path()) {
        std::string script = command + "; echo $? > " + quote(tmp / "exit");
        exitFile = tmp / "exit";
        auto r = tmux(
            {"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s", "w", script});
        started = r.status == 0;
    }
    ~Tmux() { tmux({"kill-server"}); }

    testsupport::RunResult tmux(std::vector<std::string> args) const {
        std::vector<std::string> argv = {kTmux, "-f", "/dev/null", "-S", sock};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::RunOptions o;
        o.env = {"PATH=/usr/bin:/bin", "HOME=" + home, "SHELL=/bin/sh", "TERM=xterm"};
        o.timeoutSeconds = 30;
        return testsupport::run(argv, o);
    }
    std::vector<std::string> screen() const {
        std::vector<std::string> rows;
        std::istringstream in(tmux({"capture-pane", "-p", "-t", "w"}).out);
        for (std::string l; std::getline(in, l);) rows.push_back(l);
        return rows;
    }
    std::string text() const {
        std::string all;
        for (auto& r : screen()) all += r + "\n";
        return all;
    }
    void keys(const std::vector<std::string>& k) const {
        std::vector<std::string> args = {"send-keys", "-t", "w"};
        args.insert(args.end(), k.begin(), k.end());
        tmux(args);
    }
    // Waits until the screen satisfies `cond` (10 s at most).
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& cond) const {
        for (int i = 0; i < 400; ++i) {
            if (cond(screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    // The program's exit code once it has ended; -1 when it runs on after 10 s.
    int exitCode() const {
        for (int i = 0; i < 400; ++i) {
            std::string e = testsupport::readFile(exitFile);
            if (!e.empty()) return std::stoi(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return -1;
    }

    std::string sock, home, exitFile;
    bool started = false;
};

inline bool has(const std::vector<std::string>& rows, const std::string& s) {
    for (auto& r : rows)
        if (r.find(s) != std::string::npos) return true;
    return false;
}

// The row holding `s`, -1 when none.
inline int rowOf(const std::vector<std::string>& rows, const std::string& s) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(s) != std::string::npos) return static_cast<int>(i);
    return -1;
}

}  // namespace pmtest
