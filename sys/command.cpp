// The command processor: $COMSPEC (a POSIX shell; /bin/sh when unset or empty)
// runs a command line as `$COMSPEC -c LINE`, and the caller waits for it. As the
// C library's system() does, the caller ignores interrupt and quit while it
// waits, and the command gets them with their default handling. Entries added to
// the command's environment reach only the command: ours stays as it is.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host.h"

extern char** environ;

namespace {

// Interrupt and quit are ignored while any command runs (counted, for threads).
struct Ignore {
    std::mutex lock;
    int running = 0;
    struct sigaction oldInt, oldQuit;
};

Ignore& ignore() {
    static Ignore* i = new Ignore;
    return *i;
}

// Our environment with the entries of `extra` added (replacing those of the same names).
std::vector<char*> environmentWith(const std::vector<std::string>& extra) {
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const std::string& x : extra) {
            size_t eq = x.find('=');
            if (eq != std::string::npos && std::strncmp(*e, x.c_str(), eq + 1) == 0) replaced = true;
        }
        if (!replaced) env.push_back(*e);
    }
    for (const std::string& x : extra) env.push_back(const_cast<char*>(x.c_str()));
    env.push_back(nullptr);
    return env;
}

// Starts ignoring interrupt and quit for one more command; the handling before
// the first command into `oldInt` and `oldQuit`.
void startIgnoring(struct sigaction& oldInt, struct sigaction& oldQuit) {
    Ignore& ig = ignore();
    std::lock_guard<std::mutex> guard(ig.lock);
    if (ig.running++ == 0) {
        struct sigaction ign = {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGINT, &ign, &ig.oldInt);
        sigaction(SIGQUIT, &ign, &ig.oldQuit);
    }
    oldInt = ig.oldInt;
    oldQuit = ig.oldQuit;
}

// One command fewer: after the last, interrupt and quit are handled as before.
void stopIgnoring() {
    Ignore& ig = ignore();
    std::lock_guard<std::mutex> guard(ig.lock);
    if (--ig.running == 0) {
        sigaction(SIGINT, &ig.oldInt, nullptr);
        sigaction(SIGQUIT, &ig.oldQuit, nullptr);
    }
}

// Starts `shell -c line` with `extra` in its environment, the signal mask
// `mask`, and interrupt and quit at their defaults unless they were ignored
// before (`oldInt`, `oldQuit`); 0 or the error number.
int spawnShell(const char* shell, const char* line, const std::vector<std::string>& extra,
               const struct sigaction& oldInt, const struct sigaction& oldQuit, const sigset_t& mask, pid_t& pid) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (oldInt.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
    if (oldQuit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {const_cast<char*>(shell), const_cast<char*>("-c"), const_cast<char*>(line), nullptr};
    std::vector<char*> env = environmentWith(extra);
    int rc = posix_spawnp(&pid, shell, nullptr, &attr, argv, env.data());
    posix_spawnattr_destroy(&attr);
    return rc;
}

// Waits for `pid`: its exit status, or 128 + the signal that ended it; -1 with
// `err` set when the wait failed.
int waitFor(pid_t pid, int& err) {
    int status;
    pid_t w;
    while ((w = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (w != pid) {
        err = errno;
        return -1;
    }
    err = 0;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

namespace host {

const char* commandProcessor() {
    const char* shell = std::getenv("COMSPEC");
    return shell && *shell ? shell : "/bin/sh";
}

int runCommand(const char* line, const std::vector<std::string>& extra) {
    if (!line) {
        errno = EINVAL;
        return -1;
    }
    const char* shell = commandProcessor();
    struct sigaction oldInt, oldQuit;
    startIgnoring(oldInt, oldQuit);
    sigset_t chld, oldMask;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &chld, &oldMask);
    pid_t pid;
    int err = spawnShell(shell, line, extra, oldInt, oldQuit, oldMask, pid);
    int result = err == 0 ? waitFor(pid, err) : -1;
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    stopIgnoring();
    if (result < 0) errno = err;
    return result;
}

}  // namespace host
