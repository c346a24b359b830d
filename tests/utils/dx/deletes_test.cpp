// dx deletes what its operand matches and nothing else: patterns and sets, the
// working directory, links, names with a backslash or a colon, large and
// read-only files, folders swapped for links, separators and drives.
#include "dxtest.h"

using namespace dxtest;

namespace {

struct Case {
    const char* what;
    std::vector<std::string> args;
    bool fromRoot;                 // run in C:\ instead of C:\WORK
    std::vector<std::string> out;  // standard output, one name a line
    std::string err;
    std::vector<std::string> gone;  // what is no longer in the drive afterwards
};

TEST_F(DxTree, DeletesWhatMatchesAndNothingElse) {
    const Case cases[] = {
        {"pattern in the working directory, case ignored",
         {"*.bak"},
         false,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK"},
         kReadOnly,
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK"}},
        {"quiet deletes the same, silently",
         {"/q", "*.bak"},
         false,
         {},
         kReadOnly,
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK"}},
        {"force deletes the read-only file too",
         {"/f", "*.bak"},
         false,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\ro.bak"},
         "",
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/ro.bak ro"}},
        {"the whole tree",
         {"/s", "*.bak"},
         false,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\sub\\c.bak",
          "C:\\WORK\\sub\\deep\\d.bak"},
         kReadOnly,
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/sub/c.bak", "WORK/sub/deep/d.bak"}},
        {"one name", {"sub\\deep\\E.C"}, false, {"C:\\WORK\\sub\\deep\\e.c"}, "", {"WORK/sub/deep/e.c"}},
        {"a directory operand: every file in it, no directory",
         {"C:\\WORK"},
         true,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\keep.c", "C:\\WORK\\pipe",
          "C:\\WORK\\x.obj"},
         kReadOnly,
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/keep.c", "WORK/pipe", "WORK/x.obj"}},
        {"a pattern that matches files and directories: only the files go",
         {"/s", "*e*"},
         false,
         {"C:\\WORK\\keep.c", "C:\\WORK\\pipe", "C:\\WORK\\sub\\deep\\e.c"},
         "",
         {"WORK/keep.c", "WORK/pipe", "WORK/sub/deep/e.c"}},
        {"remove: the whole tree bottom-up, one line per removal",
         {"/r", "/s", "/f", "C:\\WORK\\*"},
         true,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\empty", "C:\\WORK\\keep.c",
          "C:\\WORK\\pipe", "C:\\WORK\\ro.bak", "C:\\WORK\\sub\\c.bak", "C:\\WORK\\sub\\deep\\d.bak",
          "C:\\WORK\\sub\\deep\\e.c", "C:\\WORK\\sub\\deep", "C:\\WORK\\sub", "C:\\WORK\\x.obj", "C:\\WORK"},
         "",
         {"WORK/", "WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/empty/", "WORK/keep.c", "WORK/pipe",
          "WORK/ro.bak ro", "WORK/sub/", "WORK/sub/c.bak", "WORK/sub/deep/", "WORK/sub/deep/d.bak",
          "WORK/sub/deep/e.c", "WORK/x.obj"}},
        {"remove: a directory still holding a file is reported and kept",
         {"/r", "/s", "C:\\WORK\\*"},
         true,
         {"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\empty", "C:\\WORK\\keep.c",
          "C:\\WORK\\pipe", "C:\\WORK\\sub\\c.bak", "C:\\WORK\\sub\\deep\\d.bak", "C:\\WORK\\sub\\deep\\e.c",
          "C:\\WORK\\sub\\deep", "C:\\WORK\\sub", "C:\\WORK\\x.obj"},
         kReadOnly + "C:\\WORK: Directory not empty\n",
         {"WORK/.h.bak", "WORK/a.bak", "WORK/b.BAK", "WORK/empty/", "WORK/keep.c", "WORK/pipe", "WORK/sub/",
          "WORK/sub/c.bak", "WORK/sub/deep/", "WORK/sub/deep/d.bak", "WORK/sub/deep/e.c", "WORK/x.obj"}},
        {"remove without a match still removes walked empty directories",
         {"/r", "/s", "/q", "empty\\*.bak"},
         false,
         {},
         "",
         {"WORK/empty/"}},
        {"remove refuses the drive root", {"/r", "\\nomatch"}, false, {}, "C:\\: Device or resource busy\n", {}},
        // Options end at the first operand: '/s' after it names the file C:\s.
        {"an option after an operand is an operand", {"/q", "x.obj", "/s"}, false, {}, "", {"WORK/x.obj", "s"}},
        {"several operands in order",
         {"x.obj", "keep.c"},
         false,
         {"C:\\WORK\\x.obj", "C:\\WORK\\keep.c"},
         "",
         {"WORK/x.obj", "WORK/keep.c"}},
        // Operands that cannot be used delete nothing and say nothing.
        {"missing directory", {"/r", "nothere\\*.bak"}, false, {}, "", {}},
        {"unmapped drive", {"/r", "/s", "Q:*.bak"}, false, {}, "", {}},
        {"dot dot of a missing directory", {"/r", "nope\\.."}, false, {}, "", {}},
        {"options only", {"/q"}, false, {}, "", {}},
        {"options only, all of them", {"/s/r/f/q"}, false, {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshTree();
        Tree before = snapshot(drive);
        Tree outsideBefore = snapshot(outside);
        RunResult r = dx(c.args, c.fromRoot ? drive : work);
        EXPECT_EQ(r.out, lines(c.out));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);  // every message is a failure
        EXPECT_EQ(snapshot(drive), without(before, c.gone));
        EXPECT_EQ(snapshot(outside), outsideBefore);
    }
}

TEST_F(DxTree, WorkingDirectoryIsNeverRemoved) {
    // The working directory is C:\WORK\empty: its removal is refused after its
    // files are gone, and the walk goes on.
    std::string here = work + "/empty";
    file(here + "/z.obj");
    RunResult r = dx({"/r", "*.obj"}, here);
    EXPECT_EQ(r.out, "C:\\WORK\\empty\\z.obj\n");
    EXPECT_EQ(r.err, "C:\\WORK\\empty: Device or resource busy\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::is_directory(here));
    // Nor the directory that holds it: the rest of the tree goes around them.
    RunResult tree = dx({"/r", "/s", "/f", "/q", "C:\\WORK\\*"}, here);
    EXPECT_EQ(tree.err, "C:\\WORK\\empty: Device or resource busy\nC:\\WORK: Directory not empty\n");
    EXPECT_EQ(snapshot(drive), (Tree{"s", "WORK/", "WORK/empty/"}));
}

TEST_F(DxTree, LinksAreRemovedAsLinks) {
    // A link to an outside directory, one to an outside read-only file, and one to
    // an outside file whose name matches: each link goes, nothing outside changes.
    ASSERT_EQ(::symlink(outside.c_str(), (work + "/sub/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/ro.bak").c_str(), (work + "/l.bak").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/inner").c_str(), (work + "/dir.bak").c_str()), 0);
    Tree outsideBefore = snapshot(outside);
    RunResult force = dx({"/f", "*.bak"}, work);
    EXPECT_EQ(force.out,
              lines({"C:\\WORK\\.h.bak", "C:\\WORK\\a.bak", "C:\\WORK\\b.BAK", "C:\\WORK\\dir.bak",
                     "C:\\WORK\\l.bak", "C:\\WORK\\ro.bak"}));
    EXPECT_EQ(force.err, "");
    EXPECT_EQ(snapshot(outside), outsideBefore);

    RunResult tree = dx({"/s", "/r", "/f", "/q", "C:\\WORK\\*"}, drive);
    EXPECT_EQ(tree.err, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_EQ(snapshot(drive), Tree{"s"});
}

TEST_F(DxTree, NamesWithABackslashAreLeftAlone) {
    // Such a name cannot be written as a path here; it must not be taken for
    // C:\WORK\sub\c.bak, nor deleted itself.
    file(work + "/sub\\c.bak");
    file(work + "/..\\s");
    Tree before = snapshot(drive);
    RunResult r = dx({"/q", "*"}, work);
    EXPECT_EQ(r.err, kReadOnly);
    Tree after = snapshot(drive);
    EXPECT_TRUE(after.count("WORK/sub\\c.bak"));
    EXPECT_TRUE(after.count("WORK/..\\s"));
    EXPECT_TRUE(after.count("WORK/sub/c.bak"));
    EXPECT_TRUE(after.count("s"));
}

TEST_F(DxTree, LargeDirectoryDeletedWhole) {
    std::string big = work + "/big";
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.tmp", i);
        file(big + "/" + name, "");
        expected.push_back("C:\\WORK\\big\\" + std::string(name));
    }
    expected.push_back("C:\\WORK\\big");
    RunResult r = dx({"/r", "big"}, work);
    EXPECT_EQ(r.out, lines(expected));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(big));
}

TEST_F(DxTree, ForceDeletesAReadOnlyFileWithoutChangingItsMode) {
    // ro.bak in C:\WORK is another name of a read-only file of the sentinel tree
    // (the mode belongs to both): /force deletes the name, the file stays read-only.
    ASSERT_EQ(::unlink((work + "/ro.bak").c_str()), 0);
    ASSERT_EQ(::link((sentinel + "/ro.bak").c_str(), (work + "/ro.bak").c_str()), 0);
    RunResult r = dx({"/f", "/q", "ro.bak"}, work);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(work + "/ro.bak"));
    struct stat st;
    ASSERT_EQ(::stat((sentinel + "/ro.bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(DxTree, FolderSwappedForALinkWhileDescriptorsRanShort) {
    // C:\WORK\t\a holds a chain of 50 directories (listed first) and 300 files; the
    // outside folder holds files of the same names. With 20 descriptors dx gives up
    // those of the upper levels in the chain; at its bottom (a pause point) a becomes
    // a link to the outside folder. Back in a, no file may be deleted through the
    // link: the folder is no longer the one listed, and its entries are left.
    std::string a = work + "/t/a";
    std::string chain = a;
    for (int i = 0; i < 50; ++i) chain += "/d";
    ASSERT_TRUE(makeDirs(chain));
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bak", i);
        names.push_back(name);
        file(a + "/" + name);
        file(outside + "/" + name, "outside");
    }
    Tree outsideBefore = snapshot(outside);
    std::vector<std::string> argv{binary("dx"), "/s", "/q", "C:\\WORK\\t\\*.bak"};
    RunOptions options;
    options.env = env();
    // Listed: t, a, then the 50 levels of the chain.
    options.env.push_back("OS2UTILS_PAUSE=listed:52");
    options.cwd = work;
    options.maxFiles = 20;
    int stops = 0;
    options.onStop = [&] {
        ++stops;
        fs::rename(a, a + ".moved");
        ASSERT_EQ(::symlink(outside.c_str(), a.c_str()), 0);
    };
    RunResult r = run(argv, options);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(snapshot(outside), outsideBefore) << "files outside the tree were deleted";
    for (const std::string& n : names) {
        EXPECT_TRUE(fs::exists(a + ".moved/" + n)) << n;
        EXPECT_NE(r.err.find("C:\\WORK\\t\\a\\" + n + ": No such file or directory\n"), std::string::npos) << n;
    }
}

TEST_F(DxTree, SetsCompareInCapitals) {
    // Name and pattern are both in capitals when compared: [^0-z] is [^0-Z], so
    // a first character between Z and a ("_", "[", "`") is outside the set.
    std::string sets = drive + "/sets";
    for (const char* name : {"_x", "[q", "`x", "ax", "Zx", "0x"}) file(sets + "/" + name);
    RunResult r = dx({"/q", "C:\\sets\\[^0-z]*"}, drive);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshot(sets), (Tree{"0x", "Zx", "ax"}));
}

TEST_F(DxTree, NamesWithAColonAreDeleted) {
    // "*" matches names holding a colon, so a tree of them is emptied and removed
    // whole instead of ending in "Directory not empty".
    file(work + "/info/libc6:amd64.list");
    file(work + "/info/a:b/c:d.bak");
    file(work + "/info/keep.c");
    RunResult bak = dx({"/s", "info\\*.bak"}, work);
    EXPECT_EQ(bak.out, "C:\\WORK\\info\\a:b\\c:d.bak\n");
    EXPECT_EQ(bak.err, "");
    RunResult r = dx({"/s", "/r", "C:\\WORK\\info\\*"}, work);
    EXPECT_EQ(r.out,
              lines({"C:\\WORK\\info\\a:b", "C:\\WORK\\info\\keep.c", "C:\\WORK\\info\\libc6:amd64.list",
                     "C:\\WORK\\info"}));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(work + "/info"));
}

TEST_F(DxTree, LinkNamedAsTheOperandIsTheLink) {
    // C:\WORK\m\l leads to C:\WORK\sub. Named as the operand it is the entry l of
    // C:\WORK\m: dx /s /r deletes the link and removes the emptied m, and never
    // deletes sub's files nor removes sub. A separator after it asks for sub.
    auto isLink = [](const std::string& p) { return fs::is_symlink(fs::symlink_status(p)); };
    ASSERT_TRUE(makeDirs(work + "/m"));
    ASSERT_EQ(::symlink("../sub", (work + "/m/l").c_str()), 0);
    Tree sub = snapshot(work + "/sub");
    RunResult r = dx({"/s", "/r", "C:\\WORK\\m\\l"}, drive);
    EXPECT_EQ(r.out, lines({"C:\\WORK\\m\\l", "C:\\WORK\\m"}));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(work + "/m")));
    EXPECT_EQ(snapshot(work + "/sub"), sub);

    ASSERT_EQ(::symlink("sub", (work + "/l").c_str()), 0);
    RunResult plain = dx({"L"}, work);
    EXPECT_EQ(plain.out, "C:\\WORK\\l\n");
    EXPECT_EQ(plain.err, "");
    EXPECT_FALSE(isLink(work + "/l"));
    EXPECT_EQ(snapshot(work + "/sub"), sub);

    ASSERT_EQ(::symlink("sub", (work + "/l").c_str()), 0);
    RunResult through = dx({"l\\"}, work);
    EXPECT_EQ(through.out, "C:\\WORK\\sub\\c.bak\n");
    EXPECT_EQ(through.err, "");
    EXPECT_TRUE(isLink(work + "/l"));
    EXPECT_EQ(snapshot(work + "/sub"), without(sub, {"c.bak"}));
}

TEST_F(DxTree, WorkingDirectoryOnNoDrive) {
    // cd outside; DRIVES=C=... dx '*.bak' must not delete C:\root.bak: the
    // working directory lies on no drive, so C has no current directory and
    // relative operands name nothing (said once); absolute operands still work.
    file(drive + "/root.bak");
    Tree before = snapshot(drive);
    Tree outsideBefore = snapshot(outside);
    RunResult r = dx({"/s", "*.bak", "C:*.bak", "o.bak", "C:\\WORK\\a.bak", "\\WORK\\x.obj"}, outside);
    EXPECT_EQ(r.out, lines({"C:\\WORK\\a.bak", "C:\\WORK\\x.obj"}));
    EXPECT_EQ(r.err, "*.bak: No current directory: the working directory lies on no drive\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(drive), without(before, {"WORK/a.bak", "WORK/x.obj"}));
    EXPECT_EQ(snapshot(outside), outsideBefore);
    // /remove walks nothing for a relative operand, so nothing is removed.
    RunResult remove = dx({"/r", "/s", "/q", "*"}, outside + "/inner");
    EXPECT_EQ(remove.err, "*: No current directory: the working directory lies on no drive\n");
    EXPECT_EQ(remove.status, 1);
    EXPECT_EQ(snapshot(outside), outsideBefore);
}

TEST_F(DxTree, JunkSeparatorSettingsNeverMoveTheTarget) {
    // Only "/" and "\" are separators; any other PATHSEP counts as unset, so
    // '*.obj' still names the working directory, never the drive's root.
    for (const char* junk : {"/dev/null", "", "x", "//", "\\/"}) {
        SCOPED_TRACE(std::string("PATHSEP='") + junk + "'");
        fs::remove_all(drive);
        SetUp();
        file(drive + "/root.obj");
        Tree before = snapshot(drive);
        std::vector<std::string> argv{binary("dx"), "/s", "sub\\*.bak", "*.obj"};
        RunOptions options;
        options.env = env();
        options.env[1] = std::string("PATHSEP=") + junk;
        options.cwd = work;
        RunResult r = run(argv, options);
        EXPECT_EQ(r.out, lines({"C:\\WORK\\sub\\c.bak", "C:\\WORK\\sub\\deep\\d.bak", "C:\\WORK\\x.obj"}));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(snapshot(drive), without(before, {"WORK/sub/c.bak", "WORK/sub/deep/d.bak", "WORK/x.obj"}));
    }
}

}  // namespace
