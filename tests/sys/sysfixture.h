// Shared by the host-layer tests: a fixture that restores the working directory
// and the environment variables a test changes, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

namespace systest {

// Canonical form of an existing path (the temporary folder may sit below a link).
inline std::string real(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string out = r ? r : path;
    free(r);
    return out;
}

inline std::string cwd() {
    char* c = getcwd(nullptr, 0);
    std::string out = c ? c : "";
    free(c);
    return out;
}

// Restores the working directory and every variable set through setEnv/unsetEnv.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        startDir = cwd();
        root = real(tmp.path());
    }
    void TearDown() override {
        if (chdir(startDir.c_str()) != 0) ADD_FAILURE() << "cannot return to " << startDir;
        for (auto& [name, value] : saved) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void remember(const std::string& name) {
        if (saved.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved[name] = {v != nullptr, v ? v : ""};
    }
    void setEnv(const std::string& name, const std::string& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unsetEnv(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
    void mkdirs(const std::string& rel) { ASSERT_TRUE(testsupport::makeDirs(path(rel))) << rel; }
    void file(const std::string& rel, const std::string& content = "") {
        ASSERT_TRUE(testsupport::writeFile(path(rel), content)) << rel;
    }

    testsupport::TempDir tmp;
    std::string root;  // canonical path of tmp
    std::string startDir;
    std::map<std::string, std::pair<bool, std::string>> saved;
};

}  // namespace systest
