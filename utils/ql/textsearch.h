// The text search of ql (/grep, /igrep): a file matches when one of its lines
// matches the expression, or, negated with a leading "!", when none does. Binary
// files (a zero byte among the first 512) and files that cannot be opened never
// match, also under negation.
//
// Lines are seen exactly as the C library's fgets gives them with a 512-byte
// buffer: each piece runs up to and including the next line feed but holds at
// most 511 bytes, so a line of 1200 bytes is tested as pieces of 511, 511 and 178
// bytes, and a match across a piece boundary is not found. The pieces are cut in
// memory from large reads of the file, opened relative to its directory. When
// every match of the expression must contain a run of ordinary characters, only
// the pieces that hold that run are handed to the matcher; the answer is the same.
#pragma once

#include <cstddef>

#include "cstring.h"

class DirEntry;

// Set-up for /grep (ignoreCase 0) and /igrep (ignoreCase 1): a leading "!" negates
// the search and is dropped; the rest is compiled into findSettings.grepPattern.
// An expression that does not compile (or is empty) ends the program with
// "invalid regular expression ARGUMENT" and status 1.
void setupTextSearch(const String& argument, int ignoreCase);

// 1 when any of the first 512 of the `length` bytes at `head` is 0, else 0.
int isBinaryFile(const char* head, size_t length);

// The verdict of the text search on the entry, a file of the walk's directory:
// 1 when it is a match under findSettings.grepMode, else 0. Writes the open failure
// ("open(\"PATH\"): error text") or "PATH: binary file ignored" to standard error
// unless /quiet, and, once per run, "PATH: expression too complex for a line, ..."
// where the matcher gave up on a line. Only regular files are read: a link, pipe,
// device or socket never matches and is never opened for reading. With a pool of
// threads the walk tests files through TextAhead (textahead.h) instead.
int grepFile(DirEntry& entry);

// What testing one file found, before anything is said about it.
struct FileTest {
    enum Kind {
        skipped,     // a link, pipe, device or socket: no match, nothing said
        openFailed,  // could not be opened: `error` is the errno
        binary,      // a zero byte among the first 512
        noMatch,
        match,
        unsure,  // no match, but the matcher gave up on a piece
        again,   // on a worker, out of descriptors: to be tested again
    };
    Kind kind = skipped;
    int error = 0;
};
// The test of the entry as the walk makes it when it gets there: the status says
// whether it is a file to read, and it is opened through its listing.
FileTest testEntry(DirEntry& entry);
// The same test of the entry `name` of the directory open as `dirfd`, a regular
// file as listed, on any thread, reading with `buffer` (textBufferSize bytes,
// page-aligned; null: the main thread's own, and then the open makes room
// among the walk's listings when descriptors run out, as the walk's own open
// does). Out of descriptors on a worker it gives `again`.
FileTest testFileAt(int dirfd, const char* name, char* buffer);
// What the walk says of the test of the entry whose full name is `fullName` (the
// messages above, on standard error now) and the verdict under
// findSettings.grepMode.
int verdictOf(const FileTest& test, const char* fullName);

// The size of the read buffer scanFile works in.
extern const size_t textBufferSize;

// What scanFile found. scanUnsure: no piece matched, but on one at least the
// matcher ran out of its work budget (taken as no match).
enum ScanResult { scanNoMatch = 0, scanMatch = 1, scanBinary = 2, scanUnsure = 3 };
// Reads the open file `fd` to its end (or to the first matching piece) and answers
// whether a piece matched the expression of the text search, or that the file is
// binary. `knownSize` is the file's size when known (it saves the read that finds
// the end), else -1. `buffer`: textBufferSize bytes to read into, or null for the
// main thread's own.
ScanResult scanFile(int fd, long long knownSize, char* buffer = nullptr);
