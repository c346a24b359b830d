// Threads, the bell, the country settings and the command processor.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host.h"
#include "internal.h"
#include "os2.h"
#include "sysfixture.h"

// glibc's newlocale keeps the search list it splits from LOCPATH (a small block
// per call while LOCPATH is set); only the locale test sets LOCPATH, and that
// block is the C library's, not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

using systest::HostTest;

// A thread body that waits for the test's go-ahead, then records that it ran
// and the size of its stack.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    // Guarded by lock. Once set it stays set, so a thread that arrives after the release passes
    // straight through.
    bool open = false;
    std::atomic<int> ran{0};
    // Stays 0 if the thread could not read its attributes, which fails the size check and does not
    // pass unnoticed.
    std::atomic<size_t> stack{0};
};

void gated(uintptr_t param) {
    Gate& g = *reinterpret_cast<Gate*>(param);
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, so the size is the one it really got and not
    // the one requested. A successful call may allocate memory, hence the destroy.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        g.stack = size;
        pthread_attr_destroy(&attr);
    }
    std::unique_lock<std::mutex> guard(g.lock);
    // The condition is checked before the first sleep and after each wake-up, so neither an early
    // release nor a wake-up without cause does harm.
    g.cv.wait(guard, [&] { return g.open; });
    g.ran++;
}

void release(Gate& g) {
    // Changing the flag under the lock closes the gap between a waiter's check and its sleep, in
    // which the notification could be lost.
    std::lock_guard<std::mutex> guard(g.lock);
    g.open = true;
    g.cv.notify_all();
}

void counting(uintptr_t param) { reinterpret_cast<std::atomic<int>*>(param)->fetch_add(1); }

TEST(Threads, SuspendedThreadRunsOnlyAfterResume) {
    std::atomic<int> count{0};
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, counting, reinterpret_cast<uintptr_t>(&count), CREATE_SUSPENDED, 20480),
              NO_ERROR);
    // Id 1 belongs to the main thread, so created threads start at 2.
    EXPECT_GE(tid, 2u);
    // Gives a thread that was wrongly started time to show itself in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(count.load(), 0);  // still waiting to be resumed
    // The wait call takes a pointer and can write an id through it, so the test passes a copy and
    // keeps tid for the comparisons.
    TID probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    EXPECT_EQ(DosResumeThread(tid), NO_ERROR);
    TID waited = tid;
    EXPECT_EQ(DosWaitThread(&waited, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(waited, tid);
    EXPECT_EQ(count.load(), 1);
    // Collected: the id is unknown from now on.
    EXPECT_EQ(DosWaitThread(&waited, DCWW_WAIT), ERROR_INVALID_THREADID);
    // A successful wait uses up the id for every later call, not just for another wait.
    EXPECT_EQ(DosResumeThread(tid), ERROR_INVALID_THREADID);
}

TEST(Threads, WaitForARunningThreadAndForAny) {
    Gate g;
    TID tid = 0;
    // The closed gate keeps the thread alive, so the next two answers do not depend on timing.
    ASSERT_EQ(DosCreateThread(&tid, gated, reinterpret_cast<uintptr_t>(&g), CREATE_READY, 20480), NO_ERROR);
    EXPECT_EQ(DosResumeThread(tid), ERROR_NOT_FROZEN);
    TID probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    // The release comes from a plain C++ thread a little later, so the wait below normally has to
    // block. That thread is not known to DosWaitThread and cannot be the one it returns.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release(g);
    });
    // An id of 0 asks for any thread, and the call fills in the one that ended.
    TID any = 0;
    EXPECT_EQ(DosWaitThread(&any, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(any, tid);
    EXPECT_EQ(g.ran.load(), 1);
    opener.join();
    any = 0;
    EXPECT_EQ(DosWaitThread(&any, DCWW_WAIT), ERROR_INVALID_THREADID);  // none left
    TID main = 1;
    EXPECT_EQ(DosWaitThread(&main, DCWW_WAIT), ERROR_INVALID_THREADID);
}

TEST(Threads, StackIsAtLeastWhatWasAskedFor) {
    // A small request is raised: asking for 20480 bytes must give at least 262144. A large one,
    // here 64 MiB, must be met in full.
    struct Case {
        ULONG ask;
        size_t atLeast;
    } cases[] = {{20480, 256 * 1024}, {64u << 20, 64u << 20}};
    for (const Case& c : cases) {
        Gate g;
        // Opened before the thread exists, so it records its stack size and ends without waiting.
        release(g);
        TID tid = 0;
        ASSERT_EQ(DosCreateThread(&tid, gated, reinterpret_cast<uintptr_t>(&g), CREATE_READY, c.ask), NO_ERROR);
        ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
        EXPECT_GE(g.stack.load(), c.atLeast) << c.ask;
    }
}

TEST(Threads, BadArguments) {
    TID tid = 0;
    EXPECT_EQ(DosCreateThread(&tid, nullptr, 0, 0, 4096), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateThread(nullptr, counting, 0, 0, 4096), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosWaitThread(nullptr, DCWW_WAIT), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosWaitThread(&tid, 7), ERROR_INVALID_PARAMETER);
}

// Without a terminal, the bell goes to standard error.
TEST(Bell, WithoutTerminalRingsOnStandardError) {
    auto beep = [] {
        // A new session has no controlling terminal, which forces the fallback. The call fails for
        // a process group leader, so it is made in the child process.
        if (setsid() < 0) _exit(2);
        _exit(DosBeep(880, 100) == NO_ERROR ? 0 : 1);
    };
    EXPECT_EXIT(beep(), ::testing::ExitedWithCode(0), "\a");
}

class CountryTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // Clears the settings that could decide the answer, so the environment of whoever runs the
        // tests has no influence.
        for (const char* v : {"DATEFMT", "TIMEFMT", "LC_ALL", "LC_TIME", "LANG", "LOCPATH"}) unsetEnv(v);
    }
};

TEST_F(CountryTest, DigitsFromTheEnvironmentWin) {
    setEnv("LC_ALL", "C");
    // For the date, 0 is month-day-year, 1 day-month-year and 2 year-month-day; for the clock, 0
    // is 12 hours and 1 is 24. The value must be exactly one digit, so "01" and " 0" are refused
    // though a number parser would accept them.
    struct Case {
        const char* datefmt;
        const char* timefmt;
        int order, clock;
    } cases[] = {
        {"0", "0", 0, 0},
        {"1", "1", 1, 1},
        {"2", "0", 2, 0},
        // Anything but one of the digits falls back to the locale (C: month-day-year, 24-hour).
        {"3", "2", 0, 1},
        {"", "", 0, 1},
        {"12", "01", 0, 1},
        {"x", " 0", 0, 1},
        {"-1", "1x", 0, 1},
    };
    for (const Case& c : cases) {
        setEnv("DATEFMT", c.datefmt);
        setEnv("TIMEFMT", c.timefmt);
        EXPECT_EQ(host::countryDateOrder(), c.order) << "'" << c.datefmt << "'";
        EXPECT_EQ(host::countryClock(), c.clock) << "'" << c.timefmt << "'";
    }
}

TEST_F(CountryTest, CAndPosixLocalesGiveMonthDayYearAnd24Hours) {
    // A locale that cannot be loaded gives the same answers as C and not an error.
    for (const char* loc : {"C", "POSIX", "C.UTF-8", "no_such_locale"}) {
        setEnv("LC_ALL", loc);
        EXPECT_EQ(host::countryDateOrder(), 0) << loc;
        EXPECT_EQ(host::countryClock(), 1) << loc;
    }
    unsetEnv("LC_ALL");
    EXPECT_EQ(host::countryDateOrder(), 0);
    EXPECT_EQ(host::countryClock(), 1);
}

// Locales built with localedef into a private folder (skipped where it is missing).
TEST_F(CountryTest, LocaleTimeFormatsDecide) {
    if (access("/usr/bin/localedef", X_OK) != 0) GTEST_SKIP() << "localedef is not installed";
    std::string cmd = "(";
    for (const char* l : {"de_DE", "en_US", "sv_SE", "en_GB", "en_PH", "aa_DJ"})
        cmd += std::string("localedef -i ") + l + " -f ISO-8859-1 '" + path(l) + "' >/dev/null 2>&1 & ";
    cmd += "wait)";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    setEnv("LOCPATH", root);
    struct Case {
        const char* locale;
        int order, clock;
    } cases[] = {
        {"de_DE", 1, 1},  // %d.%m.%Y, %T
        {"en_US", 0, 0},  // %m/%d/%Y, %r
        {"sv_SE", 2, 1},  // %Y-%m-%d, %T
        {"en_GB", 1, 1},  // %d/%m/%y, %T
        {"en_PH", 1, 0},  // %A, %d %B, %Y, %I:%M:%S %p %Z
        {"aa_DJ", 1, 0},  // %d.%m.%Y, %l:%M:%S %p
    };
    std::string before = setlocale(LC_ALL, nullptr);
    for (const Case& c : cases) {
        struct stat st;
        if (stat(path(c.locale).c_str(), &st) != 0) {
            ADD_FAILURE() << "localedef did not build " << c.locale;
            continue;
        }
        // LC_TIME alone decides; LC_ALL overrides it; LANG is the last resort.
        setEnv("LC_TIME", c.locale);
        EXPECT_EQ(host::countryDateOrder(), c.order) << c.locale;
        EXPECT_EQ(host::countryClock(), c.clock) << c.locale;
        unsetEnv("LC_TIME");
        setEnv("LANG", c.locale);
        EXPECT_EQ(host::countryDateOrder(), c.order) << c.locale;
        setEnv("LC_ALL", "C");
        EXPECT_EQ(host::countryDateOrder(), 0) << c.locale;
        unsetEnv("LC_ALL");
        unsetEnv("LANG");
        // The settings still win over the locale.
        setEnv("LC_TIME", c.locale);
        setEnv("DATEFMT", "2");
        setEnv("TIMEFMT", "1");
        EXPECT_EQ(host::countryDateOrder(), 2);
        EXPECT_EQ(host::countryClock(), 1);
        unsetEnv("DATEFMT");
        unsetEnv("TIMEFMT");
        unsetEnv("LC_TIME");
    }
    EXPECT_EQ(before, setlocale(LC_ALL, nullptr));  // the program's own locale is untouched
}

class CommandTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        unsetEnv("COMSPEC");
    }
};

TEST_F(CommandTest, DefaultShellGivesTheExitStatus) {
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        if (empty) setEnv("COMSPEC", empty);
        struct Case {
            std::string line;
            int status;
        } cases[] = {
            {"exit 0", 0},
            {"exit 3", 3},
            {"true && exit 42", 42},
            {"kill -TERM $$", 128 + 15},
            {"printf '%s' \"a;b\" > " + path("out"), 0},
            {"nosuchcommand-xyz 2>/dev/null", 127},
        };
        for (const Case& c : cases) EXPECT_EQ(host::runCommand(c.line.c_str()), c.status) << c.line;
        EXPECT_EQ(testsupport::readFile(path("out")), "a;b");
        EXPECT_STREQ(host::commandProcessor(), "/bin/sh");
    }
}

TEST_F(CommandTest, ComspecNamesTheProcessorAndGetsDashC) {
    file("proc.sh",
         "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$OUT\"\npwd >> \"$OUT\"\nexit 7\n");
    ASSERT_EQ(chmod(path("proc.sh").c_str(), 0755), 0);
    setEnv("COMSPEC", path("proc.sh"));
    setEnv("OUT", path("args"));
    mkdirs("work");
    setEnv("DRIVES", "C=/;D=" + root);
    ASSERT_EQ(chdir(root.c_str()), 0);
    ASSERT_EQ(DosSetCurrentDir("D:\\work"), NO_ERROR);
    EXPECT_EQ(host::runCommand("echo 'one two' \"three\""), 7);
    EXPECT_EQ(testsupport::readFile(path("args")), "[-c][echo 'one two' \"three\"]" + path("work") + "\n");
    EXPECT_EQ(host::commandProcessor(), path("proc.sh"));
    setEnv("COMSPEC", path("missing-shell"));
    errno = 0;
    EXPECT_EQ(host::runCommand("exit 0"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(host::commandProcessor(), path("missing-shell"));
    // A line longer than the system takes for one argument is not started either.
    setEnv("COMSPEC", "/bin/sh");
    errno = 0;
    EXPECT_EQ(host::runCommand(("exit 0 " + std::string(200000, 'x')).c_str()), -1);
    EXPECT_EQ(errno, E2BIG);
}

TEST_F(CommandTest, ExtraEnvironmentEntriesReachOnlyTheCommand) {
    setEnv("KEEP", "ours");
    setEnv("SWAP", "ours");
    std::string out = path("env");
    std::string line = "printf '[%s]' \"$KEEP\" \"$SWAP\" \"$NEW\" > " + out;
    // One entry replaces an existing variable and one is new. The value with a newline and "$(c)"
    // must arrive as plain text, without being run.
    EXPECT_EQ(host::runCommand(line.c_str(), {"SWAP=the command's", "NEW=a b\n$(c)"}), 0);
    EXPECT_EQ(testsupport::readFile(out), "[ours][the command's][a b\n$(c)]");
    EXPECT_STREQ(std::getenv("SWAP"), "ours");
    EXPECT_EQ(std::getenv("NEW"), nullptr);
}

TEST_F(CommandTest, InterruptIsIgnoredOnlyWhileWaiting) {
    struct sigaction before;
    sigaction(SIGINT, nullptr, &before);
    // The caller survives an interrupt while it waits; the command gets the
    // default handling and ends by it.
    EXPECT_EQ(host::runCommand("kill -INT $PPID; exit 5"), 5);
    // The command's own interrupt must not be ignored: it ends before "exit 0" and gives 130.
    EXPECT_EQ(host::runCommand("kill -INT $$; exit 0"), 128 + SIGINT);
    struct sigaction after;
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

}  // namespace

// An OS/2 code the host layer made from an errno value names that value again,
// for each failure a tool reports in the host's words.
TEST(Errors, CodesNameTheErrnoTheyCameFrom) {
    // Each value goes to a code and back, so two that shared a code could not both return
    // unchanged.
    for (int err : {ENOENT, EACCES, EBUSY, ENOTEMPTY, ENAMETOOLONG, ENOMEM, EMFILE, ENODEV, EINVAL, EBADF}) {
        SCOPED_TRACE(std::strerror(err));
        EXPECT_EQ(host::errnoFor(sysint::fromErrno(err)), err);
    }
}
