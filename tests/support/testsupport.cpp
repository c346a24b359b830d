/*
 * Gives tests throw-away directories and files, fixed environments, and a way to start a program
 * and collect what it writes and how it ends. The environment builders and the path helpers
 * produce the words and settings that run takes; run forks, rewires the child's descriptors and
 * then moves input and output through one poll loop until the streams have ended. runOutcome
 * flattens such a result into one text, and checksumListing does the same for a directory tree, so
 * that a test can compare two states as strings. Setup failures show up as return values, failed
 * assertions or, for the temporary directory, an abort.
 */
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    // An unset and an empty TMPDIR both fall back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qltest.XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated buffer
    // instead of the string's constant text.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable and listable again so that removal cannot fail on modes.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a directory only on the next increment, so the mode set here already
        // applies when it descends. is_directory follows links; without the link test, chmod would
        // change a directory that a link points to, possibly outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ec);
}

bool makeDirs(const std::string& path) {
    std::error_code ec;
    // The function's own result is false for a directory that already exists, so success is judged
    // by the error code: an existing directory counts as made.
    fs::create_directories(path, ec);
    return !ec;
}

bool writeFile(const std::string& path, const std::string& content) {
    auto parent = fs::path(path).parent_path();
    // A bare file name such as "a.txt" has an empty parent, for which there is nothing to create.
    if (!parent.empty()) makeDirs(parent.string());
    std::ofstream f(path, std::ios::binary);
    f << content;
    return bool(f);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string binary(const std::string& name) {
    // Commas around both the list and the name make only whole names match: in ",ql,tl," the name
    // "l" is not found, though the letter occurs. A wrong name fails the test without stopping it,
    // and the path is still returned.
    std::string tools = std::string(",") + TOOL_NAMES + ",";
    if (tools.find("," + name + ",") == std::string::npos)
        ADD_FAILURE() << "binary(\"" << name << "\"): not a tool (" << TOOL_NAMES
                      << "); a test's own program is probe(\"" << name << "\")";
    return std::string(BIN_DIR) + "/" + name;
}

std::string probe(const std::string& name) { return std::string(PROBE_DIR) + "/" + name; }

namespace {

// `env` with each entry of `changes` replacing the entry of its name, or added.
std::vector<std::string> withChanges(std::vector<std::string> env, const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
        // The key keeps its equals sign, so a change to "PATH=" cannot hit the "PATHSEP=" entry.
        // Each change has to be of the form NAME=value; of two changes with one name, the later
        // one wins.
        std::string key = change.substr(0, change.find('=') + 1);
        auto same = std::find_if(env.begin(), env.end(),
                                 [&key](const std::string& e) { return e.compare(0, key.size(), key) == 0; });
        if (same != env.end())
            *same = change;
        else
            env.push_back(change);
    }
    return env;
}

}  // namespace

std::vector<std::string> pinnedEnv(const std::vector<std::string>& changes) {
    return withChanges({"TZ=UTC", "LC_ALL=C"}, changes);
}

std::string runOutcome(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult r = run(argv, options);
    std::string out;
    std::istringstream lines(r.out);
    // getline drops the line feed and one is put back on every line, so outputs that differ only
    // in a missing last line feed give the same text.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("title ", 0) != 0) out += line + "\n";
    return "status " + std::to_string(r.status) + "\n" + out + "stderr:\n" + r.err;
}

int openDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the one reading /proc/self/fd
}

std::vector<std::string> toolEnv(const std::string& driveC, const std::vector<std::string>& changes) {
    std::vector<std::string> env = pinnedEnv({
        "DRIVES=C=" + driveC,
        "PATHSEP=\\",
        "SWITCHCHAR=/-",
        "DATEFMT=2",
        "TIMEFMT=1",
        "PATH=/usr/bin:/bin",
        "COMSPEC=/bin/sh",
    });
    // Applied last, so the caller's entries win over the pinned ones as well as over the tool
    // settings above.
    return withChanges(std::move(env), changes);
}

void setTime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
    // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2. timegm
    // reads the fields as UTC whatever TZ says, where mktime would use the local zone.
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    time_t t = timegm(&tm);
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW)) << path;
}

std::vector<std::string> nobodyPrefix() {
    const char* setpriv = "/usr/bin/setpriv";
    if (access(setpriv, X_OK) != 0) return {};
    return {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

bool becomeNobody() {
    if (geteuid() != 0) return true;
    // The user ID goes last: once it is dropped, the process may no longer change its groups.
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// Where one output of a child goes: a pipe, or with `terminal` a pseudo-terminal in
// raw mode; fds[0] is the end the test reads, fds[1] the child's.
static bool outputChannel(int fds[2], bool terminal, int columns) {
    if (!terminal) return pipe2(fds, O_CLOEXEC) == 0;
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    // A width of 0 passes no size at all, so the 24 rows are then not set either.
    if (openpty(&fds[0], &fds[1], nullptr, nullptr, columns > 0 ? &size : nullptr) != 0) return false;
    struct termios mode;
    if (tcgetattr(fds[1], &mode) == 0) {
        cfmakeraw(&mode);
        tcsetattr(fds[1], TCSANOW, &mode);
    }
    // openpty leaves both descriptors inheritable, unlike pipe2 with O_CLOEXEC, so the flag is set
    // by hand.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

std::string checksumListing(const std::string& root) {
    std::string out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it); it.increment(ec)) {
        struct stat st;
        // Taken before any chmod below, so the listing shows the mode the entry had, not the one
        // made readable for reading its contents.
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string content;
        if (S_ISREG(st.st_mode)) {
            ::chmod(it->path().c_str(), st.st_mode | S_IRUSR);
            content = readFile(it->path());
            ::chmod(it->path().c_str(), st.st_mode & 07777);
        } else if (S_ISLNK(st.st_mode)) {
            content = fs::read_symlink(it->path(), ec).string();
        }
        uint64_t sum = 1469598103934665603ull;  // FNV-1a
        for (unsigned char c : content) sum = (sum ^ c) * 1099511628211ull;
        char line[160];
        std::snprintf(line, sizeof line, " %o %lu %lld %016llx\n", unsigned(st.st_mode),
                      static_cast<unsigned long>(st.st_nlink), static_cast<long long>(st.st_size),
                      static_cast<unsigned long long>(sum));
        // Cutting off the root leaves paths such as "/sub/file", so copies of a tree in different
        // places can be compared.
        out += it->path().string().substr(root.size()) + line;
    }
    return out;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) || !outputChannel(outPipe, options.outputOnTerminal, options.terminalColumns) ||
        !outputChannel(errPipe, options.errorOnTerminal, options.terminalColumns))
        return result;
    // These pointers refer to the strings in argv and options, which have to stay unchanged until
    // the child has called exec.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    if (!options.inherit) {
        for (auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the copy, so descriptors 0 to 2 survive exec while the
        // original pipe ends vanish with it.
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(options.errorOnOutput ? outPipe[1] : errPipe[1], 2);
        if (!options.outputFile.empty()) {
            // Opened before the change of directory below, so a relative name counts from the
            // test's own working directory.
            int fd = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
        }
        if (options.outputReaderGone) {
            int gone[2];
            if (pipe(gone) != 0 || dup2(gone[1], 1) < 0) _exit(126);
            close(gone[0]);
            close(gone[1]);
        }
        // The signals as a shell hands them on: this process ignores SIGPIPE
        // (below), which a child would otherwise inherit.
        signal(SIGPIPE, SIG_DFL);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.cwdFd >= 0 && fchdir(options.cwdFd) != 0) _exit(126);
        if (options.maxFiles > 0) {
            struct rlimit rl = {rlim_t(options.maxFiles), rlim_t(options.maxFiles)};
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(126);
        }
        if (options.inherit) {
            for (auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
            execv(args[0], args.data());
        } else {
            execve(args[0], args.data(), envp.data());
        }
        _exit(127);
    }
    // The parent must give up the child's ends: while it held a write end itself, reading that
    // output would never reach its end.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Feed the input and drain both outputs without blocking on either.
    size_t written = 0;
    int inFd = inPipe[1];
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    // A child that exits without reading its input then makes write fail, which closes the pipe
    // below, instead of killing the test. The setting stays in force after the return.
    signal(SIGPIPE, SIG_IGN);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool killed = false;
    int open = 2;
    char buf[65536];
    int status = 0;
    bool ended = false;
    while (open > 0 || inFd >= 0) {
        if (options.onStop && !ended) {
            int st = 0;
            // WUNTRACED reports a stopped child as well as an ended one. An ended child is reaped
            // here, so its status is kept and the final waitpid is skipped.
            if (waitpid(pid, &st, WNOHANG | WUNTRACED) == pid) {
                if (WIFSTOPPED(st)) {
                    options.onStop();
                    kill(pid, SIGCONT);
                } else {
                    status = st;
                    ended = true;
                }
            }
        }
        struct pollfd p[3];
        int n = 0;
        if (outPipe[0] >= 0) p[n++] = {outPipe[0], POLLIN, 0};
        if (errPipe[0] >= 0) p[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) p[n++] = {inFd, POLLOUT, 0};
        // The timeout bounds how long a stop or an expired time limit goes unnoticed while the
        // streams are quiet; with onStop it is shorter so that a stopped child is soon continued.
        int r = poll(p, n, options.onStop ? 10 : 200);
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (!killed && now.tv_sec - start.tv_sec >= options.timeoutSeconds) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (r <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (!p[i].revents) continue;
            if (p[i].fd == inFd) {
                ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += size_t(w);
                if (w < 0 || written == options.input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            // A pipe ends with 0, but a pseudo-terminal whose child side is closed gives an error
            // (EIO), so both count as the end of that stream.
            ssize_t got = read(p[i].fd, buf, sizeof buf);
            if (got > 0) {
                (p[i].fd == outPipe[0] ? result.out : result.err).append(buf, size_t(got));
            } else {
                close(p[i].fd);
                if (p[i].fd == outPipe[0])
                    outPipe[0] = -1;
                else
                    errPipe[0] = -1;
                --open;
            }
        }
    }
    if (!ended) waitpid(pid, &status, 0);
    // A child killed at the time limit by SIGKILL, signal 9, gives 137.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

}  // namespace testsupport
