// FindWalker: the tree walker of ql. It runs the match criteria and actions on
// every entry the walk hands to visit(), writes the progress line for every
// directory it enters, and keeps, per level of the current descent, what the
// actions need of the directory being listed on the host: a descriptor to open
// its files relative to (the text search) and its host path (/execute). Both are
// made only when first asked for.
#pragma once

#include <string>
#include <vector>

#include "dir.h"

class FindWalker : public DirWalker {
public:
    FindWalker();
    ~FindWalker() override;

    // Runs matchEntry on the entry; always 1, so the walk never ends early.
    int visit(DirEntry& entry) override;
    // Writes "searching PATH" (padded to 69 columns, then a carriage return) to
    // standard error unless /quiet, and opens a level.
    void enterDirectory(String& path) override;
    // Closes the level; 1 as the walker's default.
    int leaveDirectory(String& path) override;

    // A descriptor of the directory being listed (opened relative to its parent's
    // where it can be), -1 when it cannot be opened. Owned by the walker.
    int directoryFd();
    // The host path of the directory being listed; false when it cannot be mapped.
    bool hostDirectory(std::string& out);
    // The entry's fullName() into `out`, built from the directory's own part (worked
    // out once per directory through fullName()) and the entry's name. Returns the
    // separator character (read once per directory as well).
    char fullNameOf(const DirEntry& entry, std::string& out);

private:
    struct Level {
        String path;
        int fd = -1;
        bool fdTried = false;
        bool hostTried = false;
        bool hostKnown = false;
        std::string host;
        bool prefixKnown = false;
        std::string prefix;  // fullName() of an entry without its name
        char separator = 0;  // the separator character while in this directory
    };
    int levelFd(size_t index);
    std::vector<Level> levels;
};

// Searches one operand: the walker's run of it to `treeDepth` levels, or with
// `allDrives` the same directory and pattern on the drives C to Z in turn, until
// a drive's run fails. 0 when a run answered 0, else 1.
int searchArgument(FindWalker& walker, const String& operand, int treeDepth, int allDrives);
