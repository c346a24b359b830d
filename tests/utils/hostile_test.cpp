// Hostile trees: ql, tl and dx run over a tree built to trip them up
// (tests/support/hostiletree.h), and every answer is compared with an
// independent walk of the same tree done with plain system calls.
//
// The cases run as root, and the ones about permissions again as nobody
// (through setpriv; skipped with a message when that is not possible), with
// the independent walk then done by a child process that is nobody as well.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hostiletree.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

TEST_F(HostileTree, FinderListsEveryEntryOnceAndNothingElse) {
    Expected want = expect(tree, "C:\\tree");
    Watch watch;
    watchOutside(watch);
    RunResult r = tool("ql", {"C:\\tree", "/quiet"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_SAME_TEXT(r.out, want.all);
    expectOutsideUntouched(watch);
    // A few landmarks, so the independent walk cannot be wrong in the same way.
    for (const char* part : {"\\names\\new\nline.bak\n", "\\names\\-rf\n", "\\links\\root\n", "\\deep\\d\\d\\d\\d",
                             "\\big\\e099999\n", "\\text\\sparse.bin\n",
                             "\\names\\a\xe2\x88\x95"
                             "b\n",
                             "\\names\\c:olon\\in.bak\n", "\\names\\c:olon\n", "\\names\\a:b.bak\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    for (const char* absent : {"slash.bak", "outside\\x.bak", "with\\bs", "victim", "\\links\\root\\",
                               "\\links\\loop\\", "\\links\\up\\", "\\links\\out-abs\\"})
        EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
}

TEST_F(HostileTree, SizerCountsEveryFileAndByte) {
    Expected want = expect(tree, "C:\\tree");
    EXPECT_GE(want.bytes, 5LL << 30);
    EXPECT_GT(want.files, 100000);
    Watch watch;
    watchOutside(watch);
    RunResult r = tool("tl", {"/s", "C:\\tree"});
    EXPECT_EQ(r.status, 0) << r.err;
    char line[256];
    std::snprintf(line, sizeof line, "%10lld %10lld C:\\tree\\* /s\n\nTotal %lld files occupying %lld bytes\n",
                  want.files, want.bytes, want.files, want.bytes);
    EXPECT_EQ(r.out, line);
    expectOutsideUntouched(watch);
}

TEST_F(HostileTree, TextSearchReadsTextFilesAndNeverOpensAPipe) {
    Expected want = expect(tree, "C:\\tree");
    Watch watch;
    watchOutside(watch);
    Watch pipes;
    // Opening a FIFO for reading would block until some writer came; the search
    // must not open it at all (nor the socket).
    pipes.add(tree + "/names", IN_OPEN);
    RunResult r = tool("ql", {"C:\\tree", "/grep:needle", "/quiet"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_SAME_TEXT(r.out, want.grep);
    for (const std::string& event : pipes.events())
        for (const char* special : {"/fifo ", "/fifo.bak ", "/sock.bak "})
            EXPECT_EQ(event.find(special), std::string::npos) << event;
    expectOutsideUntouched(watch);
    EXPECT_NE(r.out.find("C:\\tree\\perm\\secret.txt\n"), std::string::npos);  // root reads it
    EXPECT_EQ(r.out.find("bin.dat"), std::string::npos);
    EXPECT_EQ(r.out.find("sparse.bin"), std::string::npos);
}

// Read ahead on eight threads or listed one directory at a time, every tool
// writes the same bytes: the walk takes the listings in the same order and the
// hooks run on the walk's own thread.
TEST_F(HostileTree, OneThreadAndEightWriteTheSameBytes) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"ql", {"C:\\tree"}},
        {"ql", {"C:\\tree\\*.bak", "/filesonly"}},
        {"ql", {"C:\\tree", "/dirsonly", "/quiet"}},
        {"ql", {"C:\\tree", "/size:>100", "/quiet"}},
        {"ql", {"C:\\tree", "/date:>=1.1.2000", "/quiet"}},
        {"ql", {"C:\\tree", "/grep:needle"}},
        {"ql", {"C:\\tree", "/igrep:!NEEDLE", "/quiet"}},
        {"ql", {"C:\\tree", "/tree:3", "/quiet", "/print:{10:size} {date} {time} {fullname}\n"}},
        {"ql", {"C:\\tree\\names", "/quiet", "/execute:printf '%s\\0' {fullname}"}},
        {"tl", {"/s", "C:\\tree"}},
        {"tl", {"C:\\tree\\names\\*.bak"}},
    };
    for (const auto& [name, args] : runs) {
        SCOPED_TRACE(name + " " + args[0] + (args.size() > 1 ? " " + args[1] : ""));
        RunResult one = tool(name, args, false, "1");
        RunResult eight = tool(name, args, false, "8");
        EXPECT_EQ(one.status, eight.status);
        EXPECT_SAME_TEXT(eight.out, one.out);
        EXPECT_SAME_TEXT(eight.err, one.err);
    }
}

// dx on eight threads deletes, removes, refuses and says exactly what it does on
// one: on two fresh copies of the tree (names of one length, as the tree's long
// paths are measured from its top), the same lines and the same entries left.
TEST_F(HostileTree, RemoverOnOneThreadAndEightDoesTheSame) {
    int fd = open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    buildTree(fd, "t1", outside, false);
    buildTree(fd, "t8", outside, false);
    close(fd);
    Watch watch;
    watchOutside(watch);
    // Each entry left with its type and size; the times differ between the copies.
    auto shapeOf = [](const std::string& host) {
        std::map<std::string, std::string> shape;
        for (const auto& [path, what] : inventory(host)) shape[path] = what.substr(0, what.rfind(' '));
        return shape;
    };
    auto asOne = [](std::string text) {
        for (size_t at = 0; (at = text.find("C:\\t8", at)) != std::string::npos; at += 5) text[at + 4] = '1';
        return text;
    };
    const std::vector<std::vector<std::string>> runs = {
        {"/s", "*.bak"},
        {"/s", "/r", "/f", "*"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args.back());
        std::vector<std::string> oneArgs(args.begin(), args.end() - 1), eightArgs = oneArgs;
        oneArgs.push_back("C:\\t1\\" + args.back());
        eightArgs.push_back("C:\\t8\\" + args.back());
        RunResult one = tool("dx", oneArgs, false, "1");
        RunResult eight = tool("dx", eightArgs, false, "8");
        EXPECT_EQ(one.status, eight.status);
        EXPECT_NE(one.out, "");
        EXPECT_SAME_TEXT(asOne(eight.out), one.out);
        EXPECT_SAME_TEXT(asOne(eight.err), one.err);
        EXPECT_EQ(shapeOf(drive + "/t8"), shapeOf(drive + "/t1"));
    }
    expectOutsideUntouched(watch);
}

// The host form of every name reaches the command as one literal word, in
// shell syntax of every kind.
TEST_F(HostileTree, ExecuteHandsEveryNameOverAsOneWord) {
    Expected want = expect(tree + "/names", "C:\\tree\\names");
    Watch watch;
    watchOutside(watch);
    for (const char* format : {
             "printf '%s\\0' {fullname}",
             "printf '%s\\0' \"$(cat <<E\\n{fullname}\\nE\\n)\"",
             "printf '%s\\0' \"$(case a in a) printf '%s' {fullname};; esac)\"",
             "printf '%s\\0' \"`printf '%s' \\\"{fullname}\\\"`\"",
             "printf '%s\\0' \"`printf '%s' {fullname} # {fullname}\\n`\"",
         }) {
        RunResult r = tool("ql", {"C:\\tree\\names", "/tree:1", "/quiet", std::string("/execute:") + format});
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
        EXPECT_SAME_TEXT(r.out, want.hostNames);
        EXPECT_FALSE(access((drive + "/pwned").c_str(), F_OK) == 0) << format << ": a name ran as a command";
    }
    // Every macro of the name, each from the same host paths.
    const char* macros[] = {"basename", "fullname", "dir", "drive", "filename", "ext", "path"};
    for (int m = 0; m < 7; ++m) {
        std::string expected;
        for (size_t at = 0, end; (end = want.hostNames.find('\0', at)) != std::string::npos; at = end + 1) {
            std::string host = want.hostNames.substr(at, end - at);
            size_t slash = host.rfind('/');
            std::string dir = host.substr(0, slash), name = host.substr(slash + 1);
            size_t dot = name.rfind('.');
            std::string base = dot == std::string::npos ? name : name.substr(0, dot);
            std::string values[] = {dir + "/" + base,
                                    host,
                                    dir.substr(drive.size()) + "/",
                                    drive,
                                    base,
                                    dot == std::string::npos ? "" : name.substr(dot),
                                    dir};
            expected += values[m] + std::string(1, '\0');
        }
        for (const char* form : {"printf '%s\\0' {%s}", "printf '%s\\0' \"{%s}\"", "printf '%s\\0' '{%s}'"}) {
            std::string format = form;
            format.replace(format.find("{%s}") + 1, 2, macros[m]);
            RunResult r = tool("ql", {"C:\\tree\\names", "/tree:1", "/quiet", "/execute:" + format});
            EXPECT_EQ(r.status, 0) << format << r.err.substr(0, 2000);
            EXPECT_SAME_TEXT(r.out, expected);
            EXPECT_FALSE(access((drive + "/pwned").c_str(), F_OK) == 0) << format << ": a name ran as a command";
        }
    }
    expectOutsideUntouched(watch);
}

// With OS2UTILS_HOSTPATHS=1 every name reaches the tools of the host: ql lists
// the whole tree in host form, records ended by "\0" pass through xargs -0 to
// stat, which finds every entry as itself, and tl names the host path. Without
// it the OS/2 forms pass through xargs -0 byte for byte.
TEST_F(HostileTree, HostPathsAndZeroBytesFeedXargs) {
    auto replaceAll = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
        return text;
    };
    auto shell = [&](const std::string& script, const std::vector<std::string>& env) {
        RunOptions options;
        options.env = toolEnv(drive, env);
        options.cwd = drive;
        options.timeoutSeconds = 300;
        return run({"/bin/sh", "-c", script, "sh", binary("ql")}, options);
    };
    const std::vector<std::string> hostPaths = {"OS2UTILS_HOSTPATHS=1"};
    Expected want = expect(tree, "C:\\tree");
    // No listed name holds a backslash: every one left is a separator.
    const std::string hostAll = replaceAll(replaceAll(want.all, "C:\\tree\\", tree + "/"), "\\", "/");
    RunResult r = shell("\"$1\" 'C:\\tree' /quiet", hostPaths);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_SAME_TEXT(r.out, hostAll);

    Expected names = expect(tree + "/names", "C:\\tree\\names");
    ASSERT_NE(names.hostNames, "");
    const std::string list = "\"$1\" 'C:\\tree\\names' /tree:1 /quiet '/print:{fullname}\\0' | xargs -0 ";
    r = shell(list + "stat --printf '%n\\0' --", hostPaths);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err, "");
    EXPECT_SAME_TEXT(r.out, names.hostNames);
    r = shell(list + "printf '%s\\0'", {});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_SAME_TEXT(r.out, replaceAll(names.hostNames, tree + "/names/", "C:\\tree\\names\\"));

    r = tool("tl", {"/s", "C:\\tree"}, false, "", hostPaths);
    char line[4200];
    std::snprintf(line, sizeof line, "%10lld %10lld %s/* /s\n\nTotal %lld files occupying %lld bytes\n",
                  want.files, want.bytes, tree.c_str(), want.files, want.bytes);
    EXPECT_EQ(r.out, line);
}

// As nobody: directories that cannot be listed or searched contribute what
// can be seen of them, unreadable files are reported and skipped.
TEST_F(HostileTree, PermissionsAsNobody) {
    if (!canBecomeNobody())
        GTEST_SKIP() << "needs root, setpriv and the user nobody to drop privileges "
                        "(as root nothing is unreadable)";
    Expected want = expect(tree + "/perm", "C:\\tree\\perm", true);
    ASSERT_NE(want.all, "");
    struct Run {
        std::string tool;
        std::vector<std::string> args;
        std::string Expected::*text;  // expected standard output, or null for tl
    };
    const std::vector<Run> runs = {
        {"ql", {"C:\\tree\\perm", "/quiet"}, &Expected::all},
        {"ql", {"C:\\tree\\perm", "/grep:needle", "/quiet"}, &Expected::grep},
        {"tl", {"/s", "C:\\tree\\perm"}, nullptr},
    };
    const std::string unlisted =
        "C:\\tree\\perm\\locked: Permission denied\nC:\\tree\\perm\\nolist: Permission denied\n"
        "C:\\tree\\perm\\nosearch\\s: Permission denied\n";
    for (const Run& run : runs) {
        RunResult r = tool(run.tool, run.args, true);
        // tl names each directory it cannot list, and its count is incomplete.
        EXPECT_EQ(r.status, run.text ? 0 : 1) << run.tool << ": " << r.err;
        if (!run.text) {
            EXPECT_EQ(r.err, unlisted);
        }
        if (run.text) {
            EXPECT_SAME_TEXT(r.out, want.*run.text);
        } else {
            char line[256];
            std::snprintf(line, sizeof line,
                          "%10lld %10lld C:\\tree\\perm\\* /s\n\nTotal %lld files occupying %lld bytes\n",
                          want.files, want.bytes, want.files, want.bytes);
            EXPECT_EQ(r.out, line);
        }
    }
    // What nobody can and cannot see, so that the expectation itself is checked.
    EXPECT_NE(want.all.find("C:\\tree\\perm\\locked\n"), std::string::npos);
    EXPECT_EQ(want.all.find("inner.bak"), std::string::npos);
    EXPECT_EQ(want.all.find("hidden.bak"), std::string::npos);
    EXPECT_NE(want.all.find("C:\\tree\\perm\\nosearch\\f1.bak\n"), std::string::npos);
    EXPECT_EQ(want.grep, "C:\\tree\\perm\\open.txt\n");
    // Without /quiet the unreadable file is named.
    RunResult loud = tool("ql", {"C:\\tree\\perm", "/grep:needle"}, true);
    EXPECT_NE(loud.err.find("secret.txt"), std::string::npos) << loud.err;
}

// dx on the copy: first the .bak files only, then everything; nothing outside
// the copy is touched, nothing below a name holding a backslash either.
TEST_F(HostileTree, RemoverDeletesExactlyWhatItsOperandMatches) {
    Watch watch;
    watchOutside(watch);
    Watch original;
    original.add(tree, IN_DELETE | IN_DELETE_SELF | IN_MODIFY | IN_ATTRIB | IN_MOVE);

    auto before = inventory(copy);
    Expected want = expect(copy, "C:\\copy");
    ASSERT_NE(want.bak, "");
    RunResult r = tool("dx", {"/s", "C:\\copy\\*.bak"});
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);  // the read-only file
    EXPECT_SAME_TEXT(r.out, want.bak);
    EXPECT_NE(r.err.find(want.readOnlyBak + "Permission denied\n"), std::string::npos) << r.err;
    // On disk: exactly the matching, writable files are gone.
    auto after = inventory(copy);
    long gone = 0;
    for (const auto& [path, what] : before) {
        if (after.count(path)) continue;
        ++gone;
        std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_TRUE(!S_ISDIR(std::stoul(what)) && path.find('\\') == std::string::npos && matchesBak(name))
            << "deleted: " << path;
    }
    EXPECT_EQ(after.size() + size_t(gone), before.size());
    EXPECT_EQ(gone, want.bakFiles);
    for (const char* kept : {"/names/ro.bak", "/names/..\\..\\outside/x.bak", "/names/dir\\with\\bs/z.bak",
                             "/names/Sub", "/names/-rf"})
        EXPECT_TRUE(after.count(kept)) << kept;
    EXPECT_FALSE(after.count("/names/c:olon/in.bak"));
    EXPECT_FALSE(after.count("/names/a:b.bak"));

    // Everything that can be deleted, and every directory that empties.
    want = expect(copy, "C:\\copy");
    r = tool("dx", {"/s", "/r", "/f", "C:\\copy\\*"});
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);  // the directories not emptied
    EXPECT_SAME_TEXT(r.out, want.removeAll);
    std::set<std::string> left;
    for (const auto& [path, what] : inventory(copy)) left.insert(path);
    const std::set<std::string> unmatchedOrBelowBackslashes = {
        "/names",
        "/names/..\\..\\outside",
        "/names/..\\..\\outside/x.bak",
        "/names/..\\..\\outside/sub",
        "/names/..\\..\\outside/sub/y.bak",
        "/names/back\\slash.bak",
        "/names/dir\\with\\bs",
        "/names/dir\\with\\bs/z.bak",
    };
    EXPECT_EQ(left, unmatchedOrBelowBackslashes);
    expectOutsideUntouched(watch);
    for (const std::string& event : original.events()) ADD_FAILURE() << "the original tree changed: " << event;
}

}  // namespace
