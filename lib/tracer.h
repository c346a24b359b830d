// Trace log and call-stack record of the diagnostics layer. The trace log is the
// file "trace.log" in the current directory, created on first use and kept open
// until the program ends. Tracer entries form a stack that a failed check writes
// to the file "Call Stack".
#pragma once

// One entry of the call-stack record, normally an automatic object:
//     Tracer here("readIndex", 42);
// Its label is "NAME @ NUMBER" (at most 127 characters). Single-threaded.
class Tracer {
public:
    // Links a new entry labelled "name @ number" on top of the stack. `name` is not null.
    Tracer(const char* name, long number);
    // Unlinks the entry (entries normally go in reverse order of creation) and frees its label.
    virtual ~Tracer();
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

private:
    friend void dumpCallStack();
    char* label;
    Tracer* next;
};

// Appends one printf-formatted line to the trace log. When "trace.log" cannot be
// created, says why on standard error once and writes nothing.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// 1 when the trace log is open for writing, 0 before first use or when it could not be created.
int traceLogOpen();

// Writes "*** Call Stack Dump ***" and the labels of all Tracer entries, most recent
// first, to the file "Call Stack". Writes nothing when there are no entries; when the
// file cannot be created, says why on standard error.
void dumpCallStack();
