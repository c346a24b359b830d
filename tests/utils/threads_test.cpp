// The threads of a walk: OS2UTILS_THREADS counts every worker whatever the
// work (the read-ahead and the text search together), the default is the
// processors the process may run on, and every worker has a name. Each case
// stops the tool at a pause point in the middle of its walk and looks at its
// threads in /proc.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "testsupport.h"

using namespace testsupport;

namespace {

// ThreadSanitizer's run time starts a thread of its own beside the first
// thread a program starts.
#ifdef __SANITIZE_THREAD__
constexpr int kRuntimeThreads = 1;
#else
constexpr int kRuntimeThreads = 0;
#endif

// The names of the threads of the stopped child of this process.
std::vector<std::string> threadsOfStoppedChild() {
    std::vector<std::string> names;
    DIR* proc = opendir("/proc");
    while (struct dirent* e = proc ? readdir(proc) : nullptr) {
        std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
        if (ppid != getpid() || state != 'T') continue;
        DIR* tasks = opendir(("/proc/" + pid + "/task").c_str());
        while (struct dirent* t = tasks ? readdir(tasks) : nullptr) {
            if (t->d_name[0] == '.') continue;
            std::ifstream comm("/proc/" + pid + "/task/" + t->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        if (tasks) closedir(tasks);
    }
    if (proc) closedir(proc);
    return names;
}

class Threads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp = new TempDir;
        // 40 directories of 30 files: enough for every worker to start.
        for (int d = 0; d < 40; ++d)
            for (int f = 0; f < 30; ++f)
                writeFile(*tmp / ("C/t/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt"), "XYZZY\n");
    }
    static void TearDownTestSuite() {
        delete tmp;
        tmp = nullptr;
    }
    static TempDir* tmp;

    // The threads of `argv` (prefixed with `prefix`) stopped at its 30th
    // directory, by name, with OS2UTILS_THREADS set to `threads` ("": unset).
    static std::map<std::string, int> threadsOf(const std::vector<std::string>& prefix,
                                                const std::vector<std::string>& args, const std::string& threads) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = toolEnv(*tmp / "C", {"OS2UTILS_PAUSE=listed:30"});
        if (!threads.empty()) options.env.push_back("OS2UTILS_THREADS=" + threads);
        std::map<std::string, int> seen;
        int stops = 0;
        options.onStop = [&] {
            ++stops;
            for (const std::string& n : threadsOfStoppedChild()) ++seen[n];
        };
        RunResult r = run(argv, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(stops, 1);
        return seen;
    }
};

TempDir* Threads::tmp = nullptr;

// The walk's own thread and, beside it, at most the workers asked for, all
// of them the walk's ("walk-N"), whatever their work: the listings read ahead
// and the files searched share them.
TEST_F(Threads, TheCountIsEveryWorkerTogether) {
    std::vector<std::vector<std::string>> cases = {
        {binary("ql"), "C:\\t\\*.txt", "/grep:XYZZY", "/quiet"},
        {binary("ql"), "C:\\t\\*", "/quiet"},
        {binary("tl"), "/s", "C:\\t"},
    };
    for (const auto& args : cases) {
        std::string main = args[0].substr(args[0].rfind('/') + 1);
        for (int threads : {2, 3, 4, 8}) {
            SCOPED_TRACE(args[0] + " " + args[1] + " with " + std::to_string(threads) + " threads");
            std::map<std::string, int> seen = threadsOf({}, args, std::to_string(threads));
            int workers = 0;
            for (const auto& [name, count] : seen) {
                if (name == main) {
                    EXPECT_EQ(count, 1 + kRuntimeThreads) << "unnamed threads";
                    continue;
                }
                EXPECT_EQ(name.rfind("walk-", 0), 0u) << name;
                workers += count;
            }
            EXPECT_GE(workers, 1);
            EXPECT_LE(workers, threads);
        }
    }
}

// Unset, the count is that of the processors the process may run on.
TEST_F(Threads, TheDefaultIsTheProcessorsTheProcessMayUse) {
    if (access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/taskset";
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one processor";
    std::vector<std::string> args{binary("ql"), "C:\\t\\*.txt", "/grep:XYZZY", "/quiet"};
    std::map<std::string, int> seen = threadsOf({"/usr/bin/taskset", "-c", "0-1"}, args, "");
    int workers = -1 - kRuntimeThreads;  // the walk's own thread is no worker
    for (const auto& [name, count] : seen) workers += count;
    // Fewer still under a CPU quota of the test's cgroup.
    EXPECT_LE(workers, 2);
}

}  // namespace
