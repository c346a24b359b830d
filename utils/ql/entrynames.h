// EntryNames: the names of a walk's entries as ql writes them (in OS/2 form,
// or with OS2UTILS_HOSTPATHS=1 in host form) and as the text search names a
// file, the directory's part of each worked out once per directory. The walker
// says when a new directory starts; the stages that need an entry's name (the
// text search, the printers) ask this, never the walker.
#pragma once

#include <cstddef>
#include <string>

#include "dir.h"

// The values of the name macros for a full name split at its last `separator`:
// the print forms, or with `driveRoot` ("" for none, else the drive's host
// directory without a trailing "/") the host forms.
struct NameParts {
    std::string full;  // the full name
    size_t split = 0;  // length of the directory part (up to and including the separator)
    char separator = '\\';
    bool host = false;
    std::string driveRoot;  // host forms: the drive's directory ("" for the host root)
};

class EntryNames {
public:
    // Reads OS2UTILS_HOSTPATHS (hostPathsShown()) once.
    EntryNames();

    // The entries asked for from now on lie in another directory.
    void newDirectory() { prefixKnown = false; }

    // The entry's fullName() into `out`. Returns the separator character.
    char fullNameOf(const DirEntry& entry, std::string& out);
    // The entry's full name as ql writes it (shownPath of fullName()) into
    // `out`. Returns the separator character of that form ("/" for a host
    // path). With host paths, `drive` (when not null) receives the drive's host
    // directory without a trailing "/" ("" for the host root).
    char shownNameOf(const DirEntry& entry, std::string& out, std::string* drive = nullptr);
    // Whether the names are written as host paths.
    bool hostPathsShown() const { return hostPaths; }

    // The entry's name split for the name macros of /print: the form ql
    // writes it in (shownNameOf).
    void printParts(const DirEntry& entry, NameParts& parts);
    // The same for /execute: the host form of the name, below the host
    // directory of its listing; the print parts when that has no host path.
    void hostParts(const DirEntry& entry, NameParts& parts);

private:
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

// The host directory of drive `letter` without a trailing "/" ("" for the host
// root).
std::string driveDirectory(char letter);
