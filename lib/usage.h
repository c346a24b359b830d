// What a tool with an option table shows about itself: its title lines and its
// usage screen (the title, then the usage lines and the option list). "?" and
// a command line the tool cannot run show the screen on standard error and end
// the tool with its usage status; --help shows the screen on standard output,
// --version the title, both ending it with status 0.
#pragma once

#include <string>

class ToolUsage {
public:
    // `rest` is the screen after the title; `status` the exit status after
    // the screen on standard error.
    ToolUsage(std::string title, std::string rest, int status);

    const std::string& title() const { return title_; }
    std::string screen() const { return title_ + rest_; }

    // The screen on standard error, then the exit with the usage status.
    [[noreturn]] void refuse() const;
    // --help: the screen on standard output, then the exit with status 0.
    [[noreturn]] void help() const;
    // --version: the title on standard output, then the exit with status 0.
    [[noreturn]] void version() const;

private:
    std::string title_;
    std::string rest_;
    int status_;
};

// The title lines of tl and dx: "NAME, Version N.N for OS/2, (C) Copyright
// the os2utils authors," and the notice of rights, N.N from the revision
// keyword ("$Revision: 9.1 $").
std::string toolTitle(const char* name, const char* revisionKeyword);
