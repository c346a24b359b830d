/*
 * Keeps a tool's title and usage text from construction on, so that each way of ending prints its
 * text and exits without returning to the caller.
 */
#include "usage.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "cstring.h"
#include "output.h"

ToolUsage::ToolUsage(std::string title, std::string rest, int status)
    : title_(std::move(title)), rest_(std::move(rest)), status_(status) {}

void ToolUsage::refuse() const {
    // The temporary string lives until fputs returns, so its c_str() stays valid.
    std::fputs(screen().c_str(), stderr);
    std::exit(status_);
}

void ToolUsage::help() const {
    writeOutput(screen());
    std::exit(0);
}

void ToolUsage::version() const {
    writeOutput(title_);
    std::exit(0);
}

std::string toolTitle(const char* name, const char* revisionKeyword) {
    // Converting name first makes each + join strings; two C texts cannot be added.
    return std::string(name) + ", Version " + revisionText(revisionKeyword) +
        " for OS/2, (C) Copyright the os2utils authors,\n"
        "free to use, copy and change; no warranty of any kind.\n";
}
