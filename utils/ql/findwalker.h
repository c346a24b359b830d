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
    // Writes "PATH: reason" (after the erase sequence) to standard error unless
    // /quiet, in walk order with the other messages.
    void listingFailed(String& path, unsigned long rc, int hostError) override;

    // The entry's fullName() into `out`, built from the directory's own part (worked
    // out once per directory through fullName()) and the entry's name. Returns the
    // separator character (read once per directory as well).
    char fullNameOf(const DirEntry& entry, std::string& out);
    // The entry's full name as ql writes it (shownPath of fullName()), into `out`,
    // the directory's part worked out once per directory as well. Returns the
    // separator character of that form ("/" for a host path). With host paths,
    // `drive` (when not null) receives the drive's host directory without a
    // trailing "/" ("" for the host root).
    char shownNameOf(const DirEntry& entry, std::string& out, std::string* drive = nullptr);
    // Whether the names are written as host paths (OS2UTILS_HOSTPATHS=1, read
    // when the walker is made).
    bool hostPathsShown() const { return hostPaths; }

    // DirWalker::run, and then everything the text search held back written.
    int walk(const char* spec, int depth);
    // The text search on a pool of threads (see textahead.h): with OS2UTILS_THREADS
    // above 1 and without /execute; null when each file is tested as the walk
    // gets to it.
    TextAhead* textAhead() { return ahead.get(); }

private:
    std::unique_ptr<TextAhead> ahead;

    // Works out the parts below for the directory of `entry`; false when the
    // entry's name holds a separator (then they cannot be used).
    bool knowPrefix(const DirEntry& entry);

    bool hostPaths = false;
    // fullName() of an entry of the directory being listed, without its name.
    bool prefixKnown = false;
    std::string prefix;
    char separator = 0;       // the separator character while in this directory
    std::string shownPrefix;  // shownPath of prefix
    std::string driveDir;     // with host paths: the drive's host directory
};

// Searches one operand: the walker's run of it to `treeDepth` levels, or with
// `allDrives` the same directory and pattern on the drives C to Z in turn, until
// a drive's run fails. 0 when a run answered 0, else 1.
int searchArgument(FindWalker& walker, const String& operand, int treeDepth, int allDrives);
