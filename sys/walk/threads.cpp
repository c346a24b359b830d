#include "threads.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

// The processors the quota of one cgroup directory allows (its cpu.max:
// "QUOTA PERIOD", or "max PERIOD" for none); 0 when it sets none.
int quotaOf(const std::string& dir) {
    std::ifstream f(dir + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(f >> quota >> period) || quota == "max" || period <= 0) return 0;
    char* end = nullptr;
    long long q = std::strtoll(quota.c_str(), &end, 10);
    if (*end != '\0' || q <= 0) return 0;
    return int(std::max(1LL, (q + period - 1) / period));
}

// The least quota of the process's cgroup and the groups above it (cgroup v2:
// the line "0::PATH" of /proc/self/cgroup); 0 when none sets one.
int cgroupProcessors() {
    std::ifstream f("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(f, line))
        if (line.rfind("0::", 0) == 0) {
            path = line.substr(3);
            break;
        }
    if (path.empty() || path[0] != '/') return 0;
    int least = 0;
    for (;;) {
        int q = quotaOf("/sys/fs/cgroup" + (path == "/" ? std::string() : path));
        if (q > 0) least = least == 0 ? q : std::min(least, q);
        if (path == "/") break;
        size_t cut = path.find_last_of('/');
        path = cut == 0 ? "/" : path.substr(0, cut);
    }
    return least;
}

int countProcessors() {
    int n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n < 1) n = int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    int quota = cgroupProcessors();
    if (quota > 0) n = std::min(n, quota);
    return std::max(1, n);
}

}  // namespace

namespace host {

int processorsAvailable() {
    static const int n = countProcessors();
    return n;
}

int workerThreads() {
    const char* v = std::getenv("OS2UTILS_THREADS");
    if (v && *v) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n >= 1) return int(std::min(n, 64L));
    }
    return std::min(processorsAvailable(), 16);
}

void nameThread(unsigned long thread, const char* name) {
    char shortName[16];
    std::snprintf(shortName, sizeof shortName, "%s", name);
    pthread_setname_np(pthread_t(thread), shortName);
}

}  // namespace host
