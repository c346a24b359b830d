// The name macros of ql's formats (formats.h) in their print and host forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "formats.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

TEST(NameMacro, PrintAndHostForms) {
    setenv("PATHSEP", "\\", 1);
    auto all = [](const NameParts& p) {
        std::string s;
        for (int i : {0, 1, 2, 3, 4, 5, 9}) {
            // Each call must append to s, as the joined fields are compared as one string.
            nameMacro(i, p, s);
            s += '|';
        }
        return s;
    };
    NameParts print;
    print.full = "C:\\DOS\\FOO.TXT";
    // Index where the name starts: "C:\DOS\" is 7 characters, so FOO.TXT begins at 7.
    print.split = 7;
    EXPECT_EQ("C:\\DOS\\FOO|C:\\DOS\\FOO.TXT|\\DOS\\|C:|FOO|.TXT|C:\\DOS|", all(print));
    NameParts host;
    host.full = "/mnt/e/dos/.profile";
    host.split = 11;
    host.separator = '/';
    host.host = true;
    host.driveRoot = "/mnt/e";
    // The only dot leads the name, so the filename is empty and .profile is all extension.
    EXPECT_EQ("/mnt/e/dos/|/mnt/e/dos/.profile|/dos/|/mnt/e||.profile|/mnt/e/dos|", all(host));
    host.full = "/README";
    host.split = 1;
    host.driveRoot = "";
    // At the root the path keeps its separator.
    EXPECT_EQ("/README|/README|/||README||/|", all(host));
}

}  // namespace
