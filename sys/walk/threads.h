// How many worker threads the walks run, and what every thread of the walks is
// called.
#pragma once

namespace host {

// The processors this process may run on: those of its affinity mask
// (sched_getaffinity), fewer when its cgroup's CPU quota (cpu.max, of its own
// group or of a group above it) allows less than that many processors' time.
// At least 1.
int processorsAvailable();

// The worker threads of a walk, all its work together (read-ahead, the text
// search): OS2UTILS_THREADS when it holds a whole number from 1 up (at most
// 64), else processorsAvailable() up to 16. 1: no worker, the walk does
// everything on its own thread.
int workerThreads();

// Names a thread for ps, top and the debuggers (at most 15 bytes are kept):
// its starter does it, so that the name is there before the thread runs.
void nameThread(unsigned long thread, const char* name);

}  // namespace host
