// Content tests ahead of the walk: while the walk is at one candidate file of a
// text search, a small pool of threads already opens, reads and matches the next
// candidates of the same listing (and, once it has none left, of the listings
// above it), and the walk takes each answer when it gets to that entry, in walk
// order. Nothing is said on a worker: the answer is a FileTest, and what it
// calls for is written by the walk when it takes it, so the output is that of a
// walk testing each file when it gets there, on a tree nobody changes meanwhile.
//
// A worker opens a file relative to a descriptor of its directory of its own
// (the listing's "." entry opened through the listing, so never through a link),
// never follows a link and never blocks on a pipe, as the walk's own open. A
// directory without a "." entry (a drive's root) gets no tests ahead. At most
// `window` tests are ahead at a time, on the 16 deepest directories of the
// descent only; the tests of a directory the walk leaves are dropped.
//
// All operations are for the walking thread only.
#pragma once

#include <functional>
#include <memory>

#include "textsearch.h"

class DirEntry;
namespace host {
class DirListing;
}

class TextAhead {
public:
    // Whether entry i of an open listing is one the walk will test (its name
    // matches, it is a regular file, the cheaper tests pass); called on the
    // walking thread only.
    using Candidate = std::function<bool(host::DirListing& listing, int index)>;

    // `threads` workers, started when the first test is handed out.
    TextAhead(int threads, int window, Candidate candidate);
    ~TextAhead();
    TextAhead(const TextAhead&) = delete;
    TextAhead& operator=(const TextAhead&) = delete;

    // The walk enters a directory (before it is listed) and leaves it.
    void enter();
    void leave();

    // The walk is at `entry`, a candidate of the directory it is in: hands out the
    // tests of the candidates after it, and true with the entry's answer in `test`
    // when it was tested ahead (waiting for it when a worker is at it, testing it
    // here when none has started it); false when the walk must test it itself.
    bool take(DirEntry& entry, FileTest& test);

private:
    struct Pool;
    std::unique_ptr<Pool> pool;
};
