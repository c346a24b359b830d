// Condition checks and the heap check.

#include "conditio.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host.h"
#include "tracer.h"

namespace {

// Records a failure in the trace log; when there is no log (it could not be
// created, and the reason has been told), the message goes to standard error so
// that a failed check is never silent. Then writes the call stack and ends.
[[noreturn]] void failWith(const char* message) {
    trace("%s", message);
    if (!traceLogOpen()) std::fprintf(stderr, "%s\n", message);
    dumpCallStack();
    std::exit(1);
}

[[noreturn]] void heapFailure(const char* what) {
    trace("!!failure: %s", what);
    // The desktop box has no title; on this host the text goes to standard error.
    host::messageBox("", what);
    dumpCallStack();
    std::exit(1);
}

[[noreturn]] void checkFailed(const char* fmt, const char* file, long line, const char* text) {
    std::string message(size_t(std::snprintf(nullptr, 0, fmt, file, line, text)), '\0');
    std::snprintf(message.data(), message.size() + 1, fmt, file, line, text);
    failWith(message.c_str());
}

}  // namespace

void heapCheck() {
    switch (host::heapCheck()) {
    case host::HEAP_OK: trace("Heap OK"); return;
    case host::HEAP_EMPTY: heapFailure("Heap empty");
    case host::HEAP_BAD: heapFailure("Heap corrupt");
    }
}

void FailIf(int condition, const char* conditionText, const char* file, long line) {
    heapCheck();
    if (condition) checkFailed("%s(%ld): FailIf(%s) failed", file, line, conditionText);
}

void Fail(const char* text, const char* file, long line) {
    heapCheck();
    checkFailed("%s(%ld): Fail(%s)", file, line, text);
}

int Ensure(int condition, const char* conditionText, const char* file, long line) {
    heapCheck();
    if (!condition) checkFailed("%s(%ld): Ensure(%s) failed", file, line, conditionText);
    return 0;
}
