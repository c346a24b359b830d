// Probe for the diagnostics test: runs one scenario of checks and Tracer scopes,
// named by its first argument, in the current directory.
#include <cstdio>
#include <cstring>
#include <string>

#include "conditio.h"
#include "host.h"
#include "tracer.h"

namespace {

// The second FailIf ends the program while outer and inner are still in scope. The tracer gone has
// left its block by then, so the expected dump is "inner @ 2", then "outer @ 1".
void nested() {
    Tracer outer("outer", 1);
    { Tracer gone("gone", 9); }
    {
        Tracer inner("inner", 2);
        FailIf(0, "0", "probe.cpp", 41);
        FailIf(1, "x > y", "probe.cpp", 42);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string s = argc > 1 ? argv[1] : "";
    if (s == "pass") {
        std::printf("%d\n", Ensure(1, "1", "probe.cpp", 10));
        FailIf(0, "0", "probe.cpp", 11);
        trace("after %d checks", 2);
    } else if (s == "nested") {
        nested();
    } else if (s == "fail") {
        { Tracer ended("ended", 3); }
        Fail("not reached", "probe.cpp", 7);
    } else if (s == "ensure") {
        Tracer top("main", -1);
        Ensure(1, "p", "probe.cpp", 2);
        Ensure(0, "p != 0", "probe.cpp", 3);
    } else if (s == "long") {
        std::string name(200, 'n');
        // The name has 200 characters; the dump is expected to keep 127 of them and to show no
        // line number.
        Tracer t(name.c_str(), 123456789L);
        Fail("deep", "probe.cpp", 5);
    } else if (s == "trace") {
        trace("x=%d %s", 5, "y");
    } else if (s == "box") {
        std::printf("%d\n", int(host::heapCheck()));
        host::messageBox("", "Heap empty");
        host::messageBox("Title", "text");
    } else {
        // Differs from the 1 of a failed check, so a mistyped scenario name is not taken for one.
        return 2;
    }
    return 0;
}
