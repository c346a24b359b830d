// Trace log and the Tracer stack.

#include "tracer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The most recent Tracer entry, null when there is none.
Tracer* traceTop = nullptr;

// The trace log: null until first use. It is never closed here; the C library
// flushes and closes it when the program ends.
FILE* traceLog = nullptr;
// Set once creating the log failed, so the reason is told once, not on every line.
bool traceLogFailed = false;

void tellWhy(const char* fileName) { std::fprintf(stderr, "%s: %s\n", fileName, std::strerror(errno)); }

}  // namespace

Tracer::Tracer(const char* name, long number) : label(nullptr), next(traceTop) {
    char work[128];
    std::snprintf(work, sizeof work, "%s @ %ld", name, number);
    size_t n = std::strlen(work);
    label = new char[n + 1];
    std::memcpy(label, work, n + 1);
    traceTop = this;
}

Tracer::~Tracer() {
    // Normally this entry is the top one. Should entries end out of order, only
    // this one leaves the stack, so no other entry is lost or left dangling.
    for (Tracer** link = &traceTop; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
    delete[] label;
}

int traceLogOpen() { return traceLog != nullptr; }

void trace(const char* fmt, ...) {
    if (!traceLog) {
        if (traceLogFailed) return;
        traceLog = std::fopen("trace.log", "wt");
        if (!traceLog) {
            traceLogFailed = true;
            tellWhy("trace.log");
            return;
        }
        std::time_t now = std::time(nullptr);
        std::fprintf(traceLog, "Started %s", std::ctime(&now));  // ctime ends with "\n"
    }
    va_list args;
    va_start(args, fmt);
    std::vfprintf(traceLog, fmt, args);
    va_end(args);
    std::fputc('\n', traceLog);
}

void dumpCallStack() {
    if (!traceTop) return;
    FILE* f = std::fopen("Call Stack", "wt");
    if (!f) {
        tellWhy("Call Stack");
        return;
    }
    std::fputs("*** Call Stack Dump ***\n", f);
    for (const Tracer* t = traceTop; t; t = t->next) std::fprintf(f, "%s\n", t->label);
    if (std::fclose(f) != 0) tellWhy("Call Stack");
}
