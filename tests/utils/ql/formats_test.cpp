// ql's /print formats: every macro, widths, escapes and environment macros,
// lists of formats, host paths and the zero byte.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "ql.h"
#include "testsupport.h"

using namespace testsupport;
using namespace qltest;

namespace {

// ---------------------------------------------------------------------------
// Formats

class QlFormats : public Ql {
protected:
    void SetUp() override {
        Ql::SetUp();
        writeFile(c + "/dir/FOO.TAR.GZ", std::string(1234, 'z'));
        writeFile(c + "/dir/README", "");
        writeFile(c + "/dir/.profile", "12");
        writeFile(c + "/ROOT.TXT", "1");
        for (auto n : {"/dir/FOO.TAR.GZ", "/dir/README", "/dir/.profile", "/ROOT.TXT"})
            setTime(c + n, 1994, 3, 25, 22, 4, 10);
    }
    std::string print(const std::string& operand, const std::string& format,
                      const std::vector<std::string>& env = {}) {
        RunResult r = ql({operand, "/print:" + format, "/quiet"}, env);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        return r.out;
    }
};

TEST_F(QlFormats, EveryMacroOnDifferentNames) {
    const std::string all = "{basename}|{fullname}|{dir}|{drive}|{filename}|{ext}|{size}|{date}|{time}|{path}\\n";
    struct Case {
        std::string operand;
        std::vector<std::string> env;
        std::string out;
    } cases[] = {
        {"C:\\dir\\FOO.TAR.GZ",
         {},
         "C:\\dir\\FOO.TAR|C:\\dir\\FOO.TAR.GZ|\\dir\\|C:|FOO.TAR|.GZ|1234|25-03-1994|22:04|C:\\dir\n"},
        {"C:\\dir\\README", {}, "C:\\dir\\README|C:\\dir\\README|\\dir\\|C:|README||0|25-03-1994|22:04|C:\\dir\n"},
        {"C:\\dir\\.profile", {}, "C:\\dir\\|C:\\dir\\.profile|\\dir\\|C:||.profile|2|25-03-1994|22:04|C:\\dir\n"},
        {"C:\\ROOT.TXT", {}, "C:\\ROOT|C:\\ROOT.TXT|\\|C:|ROOT|.TXT|1|25-03-1994|22:04|C:\n"},
        {"C:\\dir\\FOO.TAR.GZ",
         {"PATHSEP=/"},
         "C:/dir/FOO.TAR|C:/dir/FOO.TAR.GZ|/dir/|C:|FOO.TAR|.GZ|1234|25-03-1994|22:04|C:/dir\n"},
        {"C:\\dir\\FOO.TAR.GZ",
         {"DATEFMT=0", "TIMEFMT=0"},
         "C:\\dir\\FOO.TAR|C:\\dir\\FOO.TAR.GZ|\\dir\\|C:|FOO.TAR|.GZ|1234|03-25-1994|10:04pm|C:\\dir\n"},
        {"C:\\dir\\FOO.TAR.GZ",
         {"DATEFMT=2", "TZ=UTC-3"},
         "C:\\dir\\FOO.TAR|C:\\dir\\FOO.TAR.GZ|\\dir\\|C:|FOO.TAR|.GZ|1234|1994-03-26|01:04|C:\\dir\n"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.out, print(k.operand, all, k.env)) << k.operand;
}

TEST_F(QlFormats, WidthsEscapesAndEnvironmentMacros) {
    const std::string foo = "C:\\dir\\FOO.TAR.GZ";
    std::string longValue(5000, 'x');
    std::vector<std::string> env = {"SIZE=big", "LONG=" + longValue, ":size=colon"};
    struct Case {
        std::string format;
        std::string out;
    } cases[] = {
        {"{10:size}", "      1234"},
        {"{-10:size}", "1234      "},
        {"{2:size}", "1234"},
        {"{0:size}", "1234"},
        {"{10x:size}", "      1234"},
        {"{--6:size}|", "1234  |"},
        {"{-:size}|", "1234|"},
        {"{+10:size}|", "|"},
        {"{:size}|", "colon|"},
        {"{SIZE}|{size}", "big|1234"},
        {"{PATH}|{path}", "/usr/bin:/bin|C:\\dir"},
        {"[{5:nosuch}]", "[     ]"},
        {"{3000:size}", std::string(2996, ' ') + "1234"},
        {"{LONG}", longValue},
        {"{-5010:LONG}|", longValue + std::string(10, ' ') + "|"},
        {"{4:LONG}", longValue},
        {"a{size", "a1234"},
        {"a{10:size", "a      1234"},
        {"x{", "x"},
        {"{7size} {date}", "       "},
        {"\\{size}", "\\{size}"},
        {"\\\\", "\\"},
        {"\\q", "\\q"},
        {"a\\tb\\n", "a\tb\n"},
        {"x\\", "x\\"},
        {"\\\\{size}", "\\1234"},
        {"{size}}", "1234}"},
        {"{{size}", ""},
    };
    for (const Case& k : cases) EXPECT_EQ(k.out, print(foo, k.format, env)) << k.format;
}

TEST_F(QlFormats, PrintFormatLists) {
    // No line feed: the matches run together.
    EXPECT_EQ("C:\\dir\\.profileC:\\dir\\FOO.TAR.GZC:\\dir\\README", print("C:\\dir\\*", "{fullname}"));
    // Two formats, both written for every match, in order.
    RunResult r = ql({"C:\\dir\\*", "/print:<{filename}>", "/print:[{ext}]\\n", "/quiet"});
    EXPECT_EQ("<>[.profile]\n<FOO.TAR>[.GZ]\n<README>[]\n", r.out);
    // An empty /print argument adds no format: the full names are printed.
    r = ql({"C:\\dir\\R*", "/print:", "", "/quiet"});
    EXPECT_EQ("C:\\dir\\README\n", r.out);
    // /print before and after /execute: both print and execute.
    for (auto order : {0, 1}) {
        std::vector<std::string> args = {"C:\\dir\\R*", "/quiet"};
        if (order == 0) {
            args.push_back("/print");
            args.push_back("/execute:echo run {filename}");
        } else {
            args.push_back("/execute:echo run {filename}");
            args.push_back("/print");
        }
        r = ql(args);
        EXPECT_EQ("C:\\dir\\README\nrun README\n", r.out);
    }
    // /execute alone prints no names.
    r = ql({"C:\\dir\\R*", "/quiet", "/e:echo run {filename}"});
    EXPECT_EQ("run README\n", r.out);
}

TEST_F(QlFormats, EraseSequenceOncePerPrintedEntry) {
    RunResult r = ql({"C:\\dir\\F*", "/print:a", "/print:b\\n"});
    EXPECT_EQ("ab\n", r.out);
    EXPECT_EQ(progress("C:\\dir") + erase + erase, r.err);
}

// With OS2UTILS_HOSTPATHS=1 every path comes out in the host's form, the drive
// mapped: the results, the name macros of /print (as /execute gives them), the
// progress lines and the messages. Any other value, or none, changes nothing.
TEST_F(QlFormats, HostPathsWhereverAPathIsWritten) {
    const std::string all = "{basename}|{fullname}|{dir}|{drive}|{filename}|{ext}|{path}\\n";
    const std::vector<std::string> host = {"OS2UTILS_HOSTPATHS=1"};
    EXPECT_EQ(c + "/dir/FOO.TAR|" + c + "/dir/FOO.TAR.GZ|/dir/|" + c + "|FOO.TAR|.GZ|" + c + "/dir\n",
              print("C:\\dir\\FOO.TAR.GZ", all, host));
    EXPECT_EQ(c + "/ROOT|" + c + "/ROOT.TXT|/|" + c + "|ROOT|.TXT|" + c + "\n", print("C:\\ROOT.TXT", all, host));
    EXPECT_EQ(c + "/dir/|" + c + "/dir/.profile|/dir/|" + c + "||.profile|" + c + "/dir\n",
              print("C:\\dir\\.profile", all, {"OS2UTILS_HOSTPATHS=1", "PATHSEP=/"}));
    // The default listing and its progress lines, a relative operand too.
    RunResult r = ql({"*.GZ"}, host);
    EXPECT_EQ(c + "/dir/FOO.TAR.GZ\n", r.out);
    EXPECT_EQ(progress(c + "/") + progress(c + "/dir") + erase + erase, r.err);
    r = ql({"*.GZ"}, host, c + "/dir");
    EXPECT_EQ(c + "/dir/FOO.TAR.GZ\n", r.out);
    // A second drive maps to its own directory; the host root is "/" alone.
    const std::string d = tmp / "d";
    writeFile(d + "/x/y.txt", "y");
    r = ql({"D:\\x\\*", "/quiet", "/print:{fullname}|{drive}|{dir}|{path}\\n"},
           {"OS2UTILS_HOSTPATHS=1", "DRIVES=C=" + c + ";D=" + d});
    EXPECT_EQ(d + "/x/y.txt|" + d + "|/x/|" + d + "/x\n", r.out);
    r = ql({"C:" + c + "\\dir\\R*", "/quiet", "/print:{fullname}|{drive}|{dir}\\n"},
           {"OS2UTILS_HOSTPATHS=1", "DRIVES=C=/"});
    EXPECT_EQ(c + "/dir/README||" + c + "/dir/\n", r.out);
    // Only "1" turns it on.
    for (const char* value : {"OS2UTILS_HOSTPATHS=0", "OS2UTILS_HOSTPATHS=", "OS2UTILS_HOSTPATHS=yes",
                              "OS2UTILS_HOSTPATHS=1 ", "OS2UTILS_HOSTPATHS=11"}) {
        r = ql({"*.GZ", "/quiet"}, {value});
        EXPECT_EQ("C:\\dir\\FOO.TAR.GZ\n", r.out) << value;
    }
}

// "\0" in a /print format is a zero byte, a record end for xargs -0; elsewhere
// a backslash and a digit stay as they are.
TEST_F(QlFormats, ZeroByteEscape) {
    EXPECT_EQ(std::string("C:\\dir\\.profile\0C:\\dir\\FOO.TAR.GZ\0C:\\dir\\README\0", 48),
              print("C:\\dir\\*", "{fullname}\\0"));
    // "\\0" is a backslash and a 0; "\1" stays both characters.
    EXPECT_EQ(std::string("a\0b\\1\\0", 7), print("C:\\ROOT.TXT", "a\\0b\\1\\\\0"));
    EXPECT_EQ(std::string("1\0", 2), print("C:\\ROOT.TXT", "{size}\\0"));
    // An /execute format keeps both characters: the command's printf reads them.
    RunResult r = ql({"C:\\ROOT.TXT", "/quiet", "/execute:printf '%s\\0' {filename}"});
    EXPECT_EQ(std::string("ROOT\0", 5), r.out);
}

}  // namespace
