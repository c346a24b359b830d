// The pause points of tests: see host.h.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host.h"

namespace {

std::atomic<void (*)(const char*)> pauseHook{nullptr};

}  // namespace

namespace host {

void setPauseHook(void (*hook)(const char* where)) { pauseHook.store(hook); }

void pausePoint(const char* where) {
    if (auto hook = pauseHook.load()) {
        hook(where);
        return;
    }
    // OS2UTILS_PAUSE=WHERE or WHERE:N (the N-th pass, from 1), read once.
    static const char* setting = std::getenv("OS2UTILS_PAUSE");
    static std::atomic<long> passes{0};
    if (!setting || !*setting) return;
    size_t n = std::strlen(where);
    if (std::strncmp(setting, where, n) != 0) return;
    long wanted = 1;
    if (setting[n] == ':')
        wanted = std::atol(setting + n + 1);
    else if (setting[n] != '\0')
        return;
    if (passes.fetch_add(1) + 1 == wanted) raise(SIGSTOP);
}

}  // namespace host
