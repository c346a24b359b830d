// FindWalker: the tree walker of ql. It hands every entry the walk gives to
// visit() through the stages of a search in turn (selection, text search,
// actions) and writes the progress line for every directory it enters. The actions reach each entry through the
// entry itself (its file opened relative to its listing, its host path), never by a path of their own.
#pragma once

#include <memory>
#include <string>

#include "dir.h"
#include "entrynames.h"

class TextAhead;

class FindWalker : public DirWalker {
public:
    FindWalker();
    ~FindWalker() override;

    // Hands the entry through the selection, the text search and the actions;
    // always 1, so the walk never ends early.
    int visit(DirEntry& entry) override;
    // Writes "searching PATH" (padded to 69 columns, then a carriage return) to
    // standard error unless /quiet.
    void enterDirectory(String& path) override;
    // 1 as the walker's default.
    int leaveDirectory(String& path) override;
    // Writes "PATH: reason" (after the erase sequence) to standard error unless
    // /quiet, in walk order with the other messages.
    void listingFailed(String& path, unsigned long rc, int hostError) override;

    // DirWalker::run, and then everything the text search held back written.
    int walk(const char* spec, int depth);
    // The text search on the walk's workers (see textahead.h): with OS2UTILS_THREADS
    // above 1 and without /execute; null when each file is tested as the walk
    // gets to it.
    TextAhead* textAhead() { return ahead.get(); }

private:
    std::unique_ptr<TextAhead> ahead;

    EntryNames names;  // the names of the entries, as the stages ask for them
};

// Searches one operand: the walker's run of it to `treeDepth` levels, or with
// `allDrives` the same directory and pattern on the drives C to Z in turn, until
// a drive's run fails. 0 when a run answered 0, else 1.
int searchArgument(FindWalker& walker, const String& operand, int treeDepth, int allDrives);
