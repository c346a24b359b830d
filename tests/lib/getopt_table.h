// The option table shared by the option parser test and its probe program.
#pragma once

#include "getopt.h"

// "date"/"dirsonly" share a first letter; "all" is a prefix of "allfiles"; the ids
// 12 and 11 run against the row order.
inline const OptionDef probeOptions[] = {
    {argNone, 1, "subdirs", "subdirs", "include sub-directories"},
    {argNone, 2, "quiet", "quiet", "supress messages"},
    {argRequired, 3, "tree", "tree n", "walk n levels down"},
    {argOptional, 4, "print", "print [format]", "print each match"},
    {argNone, 12, "date", "date", "by date"},
    {argNone, 11, "dirsonly", "dirsonly", "directories only"},
    {argNone, 6, "all", "all", "all drives"},
    {argNone, 7, "allfiles", "allfiles", "hidden files too"},
    {argNone, 5, "?", "?", "this screen"},
    {0, 0, nullptr, nullptr, nullptr},
};
