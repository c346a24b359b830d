// FindWalker: the tree walker of ql. It runs the match criteria and actions on
// every entry the walk hands to visit() and writes the progress line for every
// directory it enters. The actions reach each entry through the entry itself
// (its file opened relative to its listing, its host path), never by a path of
// their own.
#pragma once

#include <memory>
#include <string>

#include "dir.h"

class TextAhead;
struct FileTest;

class FindWalker : public DirWalker {
public:
    FindWalker();
    ~FindWalker() override;

    // Runs matchEntry on the entry; always 1, so the walk never ends early.
    int visit(DirEntry& entry) override;
    // Writes "searching PATH" (padded to 69 columns, then a carriage return) to
    // standard error unless /quiet.
    void enterDirectory(String& path) override;
    // 1 as the walker's default.
    int leaveDirectory(String& path) override;

    // The entry's fullName() into `out`, built from the directory's own part (worked
    // out once per directory through fullName()) and the entry's name. Returns the
    // separator character (read once per directory as well).
    char fullNameOf(const DirEntry& entry, std::string& out);

    // DirWalker::run, with the text search's tests of the files ahead of the walk
    // taken up by a pool of threads (OS2UTILS_THREADS above 1, no /execute).
    int walk(const char* spec, int depth);
    // The answer of the text search for the entry when it was tested ahead of the
    // walk (see textahead.h); false when it is to be tested now.
    bool testedAhead(DirEntry& entry, FileTest& test);

private:
    std::unique_ptr<TextAhead> ahead;  // null: every file is tested when the walk is there
    NameMatcher aheadNames;            // the pattern of the walk run by walk()

    // fullName() of an entry of the directory being listed, without its name.
    bool prefixKnown = false;
    std::string prefix;
    char separator = 0;  // the separator character while in this directory
};

// Searches one operand: the walker's run of it to `treeDepth` levels, or with
// `allDrives` the same directory and pattern on the drives C to Z in turn, until
// a drive's run fails. 0 when a run answered 0, else 1.
int searchArgument(FindWalker& walker, const String& operand, int treeDepth, int allDrives);
