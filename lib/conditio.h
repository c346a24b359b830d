// Condition checks: stop the program with a message in "trace.log" when an internal
// assumption fails. Each check runs the heap check first. A failed check writes the
// Tracer stack to "Call Stack" and ends the program with exit code 1; it never returns.
#pragma once

// Checks the heap. A healthy heap adds "Heap OK" to the trace log and returns; an
// empty or corrupt one is reported (trace log, message, "Call Stack") and ends the
// program with exit code 1.
void heapCheck();

// Ends the program when `condition` is nonzero, with the message
// "FILE(LINE): FailIf(CONDITIONTEXT) failed". Returns only when `condition` is zero.
void FailIf(int condition, const char* conditionText, const char* file, long line);

// Ends the program unconditionally, with the message "FILE(LINE): Fail(TEXT)".
[[noreturn]] void Fail(const char* text, const char* file, long line);

// Ends the program when `condition` is zero, with the message
// "FILE(LINE): Ensure(CONDITIONTEXT) failed". Returns 0 otherwise.
int Ensure(int condition, const char* conditionText, const char* file, long line);
