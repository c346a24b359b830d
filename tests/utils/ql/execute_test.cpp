// ql's /execute: names handed over as one literal word in every shell syntax,
// the echoed command, commands that cannot be started, host forms.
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
// /execute

TEST_F(Ql, ExecuteHandsHostileNamesOverAsOneLiteralWord) {
    std::string x = c + "/x";
    const std::vector<std::string> names = {"a b.txt",
                                            "it's.txt",
                                            "q\"uote.txt",
                                            "semi;touch PWNED1.txt",
                                            "$(touch PWNED2).txt",
                                            "`touch PWNED3`.txt",
                                            "new\nline.txt",
                                            "-n.txt",
                                            "{size}.txt",
                                            "amp&&touch PWNED4.txt",
                                            "back\\'q.txt"};
    std::vector<std::string> present;
    for (const std::string& n : names) {
        // A name holding a backslash is never listed (it cannot be written in an OS/2 path).
        writeFile(x + "/" + n, "1");
        if (n.find('\\') == std::string::npos) present.push_back(n);
    }
    std::sort(present.begin(), present.end(), [](const std::string& a, const std::string& b) {
        std::string fa = a, fb = b;
        for (char& ch : fa) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        for (char& ch : fb) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return fa != fb ? fa < fb : a < b;
    });
    struct Case {
        std::string format;
        std::string before, after;  // around each name in the output
    } cases[] = {
        {"printf '<%s>\\n' {fullname}", "<", ">"},
        {"printf '<%s>\\n' \"{fullname}\"", "<", ">"},
        {"printf '<%s>\\n' '{fullname}'", "<", ">"},
        {"printf '<%s>\\n' x{fullname}y", "<x", "y>"},
        {"printf '<%s>\\n' \"x{fullname}\"'y'", "<x", "y>"},
        {"printf '<%s>\\n' \"$(printf '%s' {fullname})\"", "<", ">"},
        {"printf '<%s>\\n' \"$(printf '%s' \"{fullname}\")\"", "<", ">"},
        {"printf '<%s>\\n' \"`printf '%s' {fullname}`\"", "<", ">"},
        {"printf '<%s>\\n' \\\\{fullname}", "<\\", ">"},
        {"printf '<%s>\\n' \"\\\\{fullname}\"", "<\\", ">"},
        {"printf '<%s>\\n' {fullname} # {fullname}", "<", ">"},
        {"cat <<E\\n<{fullname}>\\nE", "<", ">"},
        {"printf '<%s>\\n' \"$(case a in a) printf '%s' {fullname};; esac)\"", "<", ">"},
        {"printf '<%s>\\n' \"`printf '%s' \\\"{fullname}\\\"`\"", "<", ">"},
        {"printf '<%s>\\n' \"`printf '%s' {fullname} # {fullname}\\n`\"", "<", ">"},
    };
    for (const Case& k : cases) {
        RunResult r = ql({"C:\\x\\*.txt", "/quiet", "/execute:" + k.format});
        std::string expected;
        for (const std::string& n : present) expected += k.before + x + "/" + n + k.after + "\n";
        EXPECT_EQ(expected, r.out) << k.format;
        EXPECT_EQ("", r.err) << k.format;
        EXPECT_EQ(0, r.status);
        for (auto p : {"PWNED1.txt", "PWNED2", "PWNED3", "PWNED4.txt"}) {
            EXPECT_FALSE(std::filesystem::exists(c + "/" + p)) << k.format << " ran " << p;
            EXPECT_FALSE(std::filesystem::exists(x + "/" + p)) << k.format << " ran " << p;
        }
    }
}

// Forms in which a guess of the shell's quoting once put a name outside quotes:
// each is placed exactly (dash and bash print the name whole) or refused
// before the search with a message naming the macro and the construct.
TEST_F(Ql, ExecuteFormsOnceMisquotedArePlacedOrRefused) {
    std::string p = c + "/p";
    writeFile(p + "/src/a * b.c", "1");
    writeFile(p + "/Makefile", "");
    writeFile(p + "/README", "");
    std::string full = p + "/src/a * b.c";
    struct Case {
        std::string format;
        std::string out;      // the output, or "" for a refused format
        std::string message;  // in the refusal
    } cases[] = {
        {"printf '<%s>\\n' \"$(echo case) {filename}\"", "<case a * b>\n", ""},
        {"printf '<%s>\\n' $(echo x)#y \"{fullname}\"", "<x#y>\n<" + full + ">\n", ""},
        {"printf '<%s>\\n' \"$((1))\"#y \"{fullname}\"", "<1#y>\n<" + full + ">\n", ""},
        {"printf '<%s>\\n' `echo #`\"{fullname}\"", "<" + full + ">\n", ""},
        {"printf '<%s>\\n' \"`printf %s \\\\{fullname}`\"", "<\\" + full + ">\n", ""},
        {"printf '<%s>\\n' \"$(case a in a) echo x;; esac) {filename}\"", "<x a * b>\n", ""},
        {"printf '<%s>\\n' $'\\'' \"{fullname}\"", "", "{fullname} after $'...'"},
        {"((x=1<<2))\\nprintf '<%s>\\n' {fullname}", "", "{fullname} after ((...))"},
        {"cat <<'E'\\n{path}\\nE", "", "{path} in a here-document whose delimiter is quoted"},
        {"echo $(( {size} + {ext} ))", "", "{ext} inside $((...))"},
    };
    for (const char* shell : {"/bin/sh", "/bin/bash"}) {
        if (access(shell, X_OK) != 0) {
            std::printf("skipping %s: not installed\n", shell);
            continue;
        }
        for (const Case& k : cases) {
            RunResult r = ql({"C:\\p\\src\\*.c", "/quiet", "/execute:" + k.format},
                             {std::string("COMSPEC=") + shell}, p);
            if (k.message.empty()) {
                EXPECT_EQ(k.out, r.out) << shell << " " << k.format;
                EXPECT_EQ("", r.err) << k.format;
                EXPECT_EQ(0, r.status) << k.format;
                continue;
            }
            EXPECT_EQ("", r.out) << k.format;
            EXPECT_EQ(1, r.status) << k.format;
            EXPECT_NE(std::string::npos, r.err.find("cannot place " + k.message)) << k.format << "\n" << r.err;
        }
    }
    // Refused before anything is searched, also without /quiet.
    RunResult r = ql({"C:\\p\\src\\*.c", "/execute:echo $'x' {fullname}"}, {}, p);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(
        "/execute:echo $'x' {fullname}: cannot place {fullname} after $'...'\n"
        "a name may only follow the shell forms listed under RUNNING COMMANDS in ql(1)\n",
        r.err);
    // Formats without name macros run as they stand.
    r = ql({"C:\\p\\src\\*.c", "/quiet", "/execute:printf '%s|' $'a' {size}; ((x=2)); echo $x"},
           {"COMSPEC=/bin/bash"}, p);
    EXPECT_EQ("a|1|2\n", r.out);
    EXPECT_EQ(0, r.status);
}

// Every macro of a name hands a hostile name (in the directory, the drive's
// directory and the file) over as one word.
TEST_F(Ql, ExecuteHandsEveryNameMacroOverAsOneWord) {
    std::string root = tmp / "r $(touch PWNED5) *";
    std::string dir = "d $(touch PWNED6) `touch PWNED7` * ;x";
    const std::vector<std::string> names = {"a b.t x", "it's.$(touch PWNED8)", "q\"u.`touch PWNED9`", "-n",
                                            "new\nline.e"};
    for (const std::string& n : names) writeFile(root + "/" + dir + "/" + n, "1");
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        std::string fa = a, fb = b;
        for (char& ch : fa) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        for (char& ch : fb) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return fa != fb ? fa < fb : a < b;
    });
    const char* macros[] = {"basename", "fullname", "dir", "drive", "filename", "ext", "path"};
    for (int m = 0; m < 7; ++m) {
        for (const std::string& form : {std::string("{M}"), std::string("\"{M}\""), std::string("'{M}'"),
                                        std::string("\"$(printf %s {M})\"")}) {
            std::string format = form;
            format.replace(format.find("{M}") + 1, 1, macros[m]);
            std::string expected;
            for (const std::string& n : sorted) {
                std::string host = root + "/" + dir + "/" + n;
                size_t dot = n.rfind('.');
                std::string base = dot == std::string::npos ? n : n.substr(0, dot);
                std::string values[] = {root + "/" + dir + "/" + base,
                                        host,
                                        "/" + dir + "/",
                                        root,
                                        base,
                                        dot == std::string::npos ? "" : n.substr(dot),
                                        root + "/" + dir};
                expected += "<" + values[m] + ">\n";
            }
            RunResult r = ql({"C:\\" + dir + "\\*", "/quiet", "/execute:printf '<%s>\\n' " + format},
                             {"DRIVES=C=" + root}, root);
            EXPECT_EQ(expected, r.out) << format;
            EXPECT_EQ("", r.err) << format;
            for (int i = 5; i <= 9; ++i) {
                std::string pwned = "PWNED" + std::to_string(i);
                EXPECT_FALSE(std::filesystem::exists(root + "/" + pwned)) << format << " ran " << pwned;
                EXPECT_FALSE(std::filesystem::exists(root + "/" + dir + "/" + pwned))
                    << format << " ran " << pwned;
            }
        }
    }
}

// Shell syntax that a tracker of quoting contexts may get wrong: whatever it
// guesses, a name is never read as shell text.
TEST_F(Ql, ExecuteNeverRunsANameInAnyShellSyntax) {
    std::string t = c + "/t";
    const std::vector<std::string> names = {"$(touch PWNED1)", "x;touch PWNED2", "a`;touch PWNED3;`"};
    for (const std::string& n : names) writeFile(t + "/" + n, "1");
    std::string each;  // every host name, one a line, in listing order
    for (const std::string& n : {names[0], names[2], names[1]}) each += t + "/" + n + "\n";
    struct Case {
        std::string format;
        std::string out;
    } cases[] = {
        {"cat <<E >/dev/null\\n{fullname}\\nE", ""},
        {"cat <<E\\n{fullname}\\nE", each},
        {"echo \"$(case a in a) echo {fullname};; esac)\"", each},
        {"echo \"`echo \\\"{fullname}\\\"`\"", each},
        {"echo `true # {fullname}\\n`", "\n\n\n"},
        {"printf '%s\\n' '{fullname}'", each},
    };
    for (const Case& k : cases) {
        RunResult r = ql({"C:\\t\\*", "/quiet", "/execute:" + k.format}, {}, t);
        EXPECT_EQ(k.out, r.out) << k.format;
        EXPECT_EQ("", r.err) << k.format;
        for (auto p : {"PWNED1", "PWNED2", "PWNED3"}) {
            EXPECT_FALSE(std::filesystem::exists(t + "/" + p)) << k.format << " ran " << p;
            std::filesystem::remove(t + "/" + p);
        }
    }
}

TEST_F(Ql, ExecuteEchoesTheCommandWithTheValuesInPlace) {
    writeFile(c + "/y/a b.txt", "12345");
    RunResult r = ql({"C:\\y\\*", "/execute:echo {filename} '{ext}' {size}"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("a b .txt 5\n", r.out);
    EXPECT_EQ(progress("C:\\y") + echoed("echo a b '.txt' 5") + erase, r.err);
    // Print output keeps the OS/2 form; the command gets the host form.
    r = ql({"C:\\y\\*", "/print", "/execute:echo {fullname}"});
    EXPECT_EQ("C:\\y\\a b.txt\n" + c + "/y/a b.txt\n", r.out);
    EXPECT_EQ(progress("C:\\y") + erase + echoed("echo " + c + "/y/a b.txt") + erase, r.err);
    // Several formats run in order; a failing command changes nothing.
    r = ql({"C:\\y\\*", "/quiet", "/execute:exit 3", "/execute:echo second"});
    EXPECT_EQ("second\n", r.out);
    EXPECT_EQ(0, r.status);
    // Environment macros expand unchanged: they are the user's own shell text.
    r = ql({"C:\\y\\*", "/quiet", "/execute:printf '<%s>' {WORDS}; echo"}, {"WORDS=one two"});
    EXPECT_EQ("<one><two>\n", r.out);
    // Another command processor gets the reference, its value in the environment.
    writeFile(c + "/shell.sh", "#!/bin/sh\nprintf 'shell got [%s] [%s] [%s]\\n' \"$1\" \"$2\" \"$QL_1\"\n");
    chmod((c + "/shell.sh").c_str(), 0755);
    r = ql({"C:\\y\\*", "/quiet", "/execute:run {filename}"}, {"COMSPEC=" + c + "/shell.sh"});
    EXPECT_EQ("shell got [-c] [run \"${QL_1}\"] [a b]\n", r.out);
}

// A command that cannot be started runs nothing: that is said once per run (it
// would recur for every entry), after the echo of the first such command, and
// never with /quiet; the search goes on and the exit status stays 0.
TEST_F(Ql, ExecuteSaysOnceThatACommandCannotBeStarted) {
    writeFile(c + "/y/a.txt", "1");
    writeFile(c + "/y/b.txt", "2");
    const std::string notRun = ": the command was not run (not reported again)\n";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> env;
        std::string out, err;
    } cases[] = {
        {"no such command processor",
         {"/execute:echo {filename}"},
         {"COMSPEC=" + c + "/missing-shell"},
         "",
         progress("C:\\y") + echoed("echo a") + c + "/missing-shell: No such file or directory" + notRun +
             echoed("echo b") + erase},
        {"quiet", {"/execute:echo {filename}", "/quiet"}, {"COMSPEC=" + c + "/missing-shell"}, "", ""},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = {"C:\\y\\*"};
        args.insert(args.end(), k.options.begin(), k.options.end());
        RunResult r = ql(args, k.env);
        EXPECT_EQ(0, r.status) << k.what;
        EXPECT_EQ(k.out, r.out) << k.what;
        EXPECT_EQ(k.err, r.err) << k.what;
    }
    // A value longer than the system takes for one argument or variable: that
    // command is not run, the others are.
    RunResult r = ql({"C:\\y\\*", "/execute:echo {200000:filename} | wc -c", "/execute:echo {ext}"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(".txt\n.txt\n", r.out);
    const std::string said = "\n/bin/sh: Argument list too long" + notRun + echoed("echo .txt");
    size_t at = r.err.find(said);
    EXPECT_NE(std::string::npos, at) << r.err.substr(0, 200);
    EXPECT_EQ(std::string::npos, r.err.find(notRun, at + said.size()));
    r = ql({"C:\\y\\*", "/quiet", "/execute:echo {200000:filename} | wc -c", "/execute:echo {ext}"});
    EXPECT_EQ(".txt\n.txt\n", r.out);
    EXPECT_EQ("", r.err);
}

// The variables that carry the values are ql's own: they take no name that the
// user's environment or formats hold, and only the command sees them.
TEST_F(Ql, ExecuteVariablesClashWithNothingOfTheUsers) {
    writeFile(c + "/y/f.txt", "1");
    RunResult r = ql({"C:\\y\\*", "/quiet", "/print:[{QL_1}|{QL__1}]\\n",
                      "/execute:printf '<%s>' \"$QL_1\" {filename} {fullname} \"$QL__1\"; echo",
                      "/execute:printf '<%s>' {ext}; env | grep -c '^QL___' ; echo {QL_1}"},
                     {"QL_1=mine"});
    EXPECT_EQ("[mine|]\n<mine><f><" + c + "/y/f.txt><>\n<.txt>1\nmine\n", r.out);
}

TEST_F(Ql, ExecuteHostFormsOfTheNameMacros) {
    writeFile(c + "/hx/FOO.TAR.GZ", "1");
    writeFile(c + "/R.TXT", "1");
    const std::string format =
        "/execute:printf '%s|' {basename} {fullname} {dir} {drive} {filename} {ext} {path}; echo";
    RunResult r = ql({"C:\\hx\\*", "/quiet", format});
    EXPECT_EQ(c + "/hx/FOO.TAR|" + c + "/hx/FOO.TAR.GZ|/hx/|" + c + "|FOO.TAR|.GZ|" + c + "/hx|\n", r.out);
    r = ql({"C:\\R.TXT", "/quiet", format});
    EXPECT_EQ(c + "/R|" + c + "/R.TXT|/|" + c + "|R|.TXT|" + c + "|\n", r.out);
    // Drive C as the host root: the drive is empty, the directory the whole path.
    std::string os2 = "C:" + c + "\\hx\\*";
    for (char& ch : os2)
        if (ch == '/') ch = '\\';
    r = ql({os2, "/quiet", format}, {"DRIVES="});
    EXPECT_EQ(c + "/hx/FOO.TAR|" + c + "/hx/FOO.TAR.GZ|" + c + "/hx/||FOO.TAR|.GZ|" + c + "/hx|\n", r.out);
}

}  // namespace
