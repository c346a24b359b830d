// The text search on the walk's workers (host::Executor, sys/walk/executor.h):
// the walk hands the test of each file it reaches to the workers and goes on,
// and what it has to write (the progress lines, a match's output, the messages
// of a test) is kept in walk order and written once everything before it is
// known. So the workers open, read and match the files while the walk lists
// the directories, and the output is that of a walk testing each file when it
// gets there, on a tree nobody changes meanwhile: the same bytes, in the same
// order, with the same status.
//
// Nothing is said on a worker: a test answers a FileTest, and the walk's thread
// writes what it calls for when it gets to it. A worker opens a file relative to
// a descriptor of its own of the directory (the listing's "." entry opened
// through the listing, so never through a link), never follows a link and never
// blocks on a pipe, as the walk's own open. A directory without a "." entry (a
// drive's root), or one met when descriptors run short, has its files tested by
// the walk itself. At most `window` tests are held back at a time; the walk
// waits for the oldest (or takes it over if no worker has started it) when
// there are more. The walk's decisions never depend on the answers (a visit
// always goes on), which is what lets it run ahead of them.
//
// All operations are for the walking thread only.
#pragma once

#include <memory>
#include <string>

#include "textsearch.h"

class DirEntry;
namespace host {
class EntryWork;
}

class TextAhead {
public:
    // At most `threads` workers at a time, from the first test handed out.
    TextAhead(int threads, int window);
    // Writes what is still held back first.
    ~TextAhead();
    TextAhead(const TextAhead&) = delete;
    TextAhead& operator=(const TextAhead&) = delete;

    // The walk enters a directory (before it is listed) and leaves it.
    void enter();
    void leave();

    // Text for standard error, written now or, while tests are held back, after
    // them.
    void writeError(const std::string& text);
    // The text search of `entry`, a file of the directory the walk is in, whose
    // full name is `fullName`. When it matches, `printed` (unless `printing` is
    // false) is written on standard output, after the erase sequence unless
    // /quiet, as for a printed entry.
    void search(DirEntry& entry, const std::string& fullName, bool printing, const std::string& printed);
    // Writes everything held back, waiting for the tests still running.
    void finish();
    // The search of a directory's files by the worker that read it ahead
    // (DirWalker::testFilesAhead): search() then takes the answer from the
    // entry's listing.
    host::EntryWork* filesAhead();

private:
    struct Pool;
    std::unique_ptr<Pool> pool;
};
