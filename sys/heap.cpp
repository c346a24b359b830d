// The heap check and the message box of the host layer.

#include <cstdio>

#include "host.h"

namespace host {

// The host C library has no heap consistency check. The C runtime and the C++
// library allocate before main, so "nothing allocated yet" cannot be told
// reliably either (a sanitizer or a preloaded allocator would read as empty),
// and a wrong "empty" or "corrupt" would stop a healthy program: the answer is OK.
HeapState heapCheck() { return HEAP_OK; }

void messageBox(const char* title, const char* text) {
    if (title && *title)
        std::fprintf(stderr, "%s: %s\n", title, text);
    else
        std::fprintf(stderr, "%s\n", text);
}

}  // namespace host
