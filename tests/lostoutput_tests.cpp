// Output the program could not deliver is told, never reported as success:
// the real tstevent with its console on a full device or closed, its log a
// directory or on a full file system. The console's losses end the run with
// status 3; the log's are a note on standard error beside a normal run.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr char KEYS[] = "1E 9E 01\n";
// Forty taps of A: some 12 KB of log, more than a file system of one page.
const std::string MANY_KEYS = [] {
    std::string keys;
    for (int i = 0; i < 40; ++i)
        keys += "1E 9E ";
    return keys + "01\n";
}();

struct Outcome {
    int status = -1;  // exit status, -1 when not a normal exit
    std::string console;
    std::string errors;
    std::string log;
};

// Runs tstevent in run (a directory) with the key script, standard input
// closed and standard output as redirect says (a shell redirection of fd 1).
// setUp runs first in the same shell; wrapper, when given, runs that shell
// (a namespace of its own).
Outcome runShell(const fs::path& run, const fs::path& scratch, const std::string& redirect,
    const std::string& setUp = "", const std::string& wrapper = "", const std::string& keys = KEYS)
{
    std::ofstream(scratch / "keys.txt") << keys;
    std::string command = "cd '" + run.string() + "' && ORVANE_SCANCODES='" +
        (scratch / "keys.txt").string() + "' ORVANE_DISPLAY=stream '" + TSTEVENT_PATH + "' <&- " +
        redirect + " 2>'" + (scratch / "err.txt").string() + "'";
    command = setUp + command;
    if (!wrapper.empty())
        command = wrapper + " sh -c \"" + command + "\"";
    int status = std::system(command.c_str());
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.console = tstevent::readFile((scratch / "out.txt").string());
    o.errors = tstevent::readFile((scratch / "err.txt").string());
    o.log = fs::is_regular_file(run / "debug.log")
        ? tstevent::readFile((run / "debug.log").string())
        : "";
    return o;
}

class LostOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path.empty());
        ASSERT_FALSE(runDir.path.empty());
        run = runDir.path;
    }
    // A run with nothing in its way, to compare with.
    Outcome healthy(const std::string& keys = KEYS)
    {
        tstevent::ScratchDirectory fresh;
        return runShell(fresh.path, scratch.path, ">'" + scratch.path + "/out.txt'", "", "", keys);
    }
    tstevent::ScratchDirectory scratch, runDir;
    fs::path run;
};

TEST_F(LostOutput, ConsoleOnAFullDeviceSaysHowMuchWasLostAndEndsWithStatusThree)
{
    Outcome full = runShell(run, scratch.path, ">/dev/full");
    Outcome ok = healthy();
    ASSERT_EQ(ok.status, 0);
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.errors,
        "console: " + std::to_string(ok.console.size()) +
            " bytes of output were lost: No space left on device\n");
    EXPECT_EQ(full.log, ok.log) << "the log does not depend on the console";
}

// With standard output closed, its number is /dev/null's: a file or
// directory the program opens never receives the console's bytes.
TEST_F(LostOutput, ClosedConsoleTakesNothingOfWhatTheProgramOpens)
{
    Outcome closed = runShell(run, scratch.path, ">&-");
    EXPECT_EQ(closed.status, 0);
    EXPECT_EQ(closed.errors, "");
    EXPECT_EQ(closed.log, tstevent::expectedLog({{1030, 0, 'a'}, {30, 0, 'a'}}));
}

TEST_F(LostOutput, LogThatIsADirectoryIsToldAtTheEndBesideANormalRun)
{
    fs::create_directory(run / "debug.log");
    Outcome o = runShell(run, scratch.path, ">'" + scratch.path + "/out.txt'");
    EXPECT_EQ(o.status, 0);
    std::string healthyConsole = healthy().console;
    std::string watch =
        healthyConsole.substr(healthyConsole.find("\n\n\n\n\n\n\n\n\n\nTEvent::Diagnostics"));
    EXPECT_EQ(o.console.substr(o.console.size() - std::min(o.console.size(), watch.size())), watch)
        << "the event diagnostic runs as ever";
    std::string prefix = "debug.log: ";
    std::string suffix = " opens failed (Is a directory), so what they carried is lost\n";
    ASSERT_GT(o.errors.size(), prefix.size() + suffix.size()) << o.errors;
    EXPECT_EQ(o.errors.substr(0, prefix.size()), prefix);
    EXPECT_EQ(o.errors.substr(o.errors.size() - suffix.size()), suffix);
    EXPECT_GT(std::atoi(o.errors.c_str() + prefix.size()), 0);
}

// A file system of one page holds the file diagnostic's lines and some
// messages; the appends after those fail for want of space. The file system
// lives in a mount namespace of the test's own.
TEST_F(LostOutput, LogOnAFullFileSystemIsToldAtTheEndBesideANormalRun)
{
    if (std::system("unshare -m -r true 2>/dev/null") != 0 &&
        std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace of our own here";
    std::string wrapper = std::string("unshare -m") + (geteuid() == 0 ? "" : " -r");
    std::string mount = "mount -t tmpfs -o size=4k tmpfs '" + run.string() + "' && ";
    Outcome o =
        runShell(run, scratch.path, ">'" + scratch.path + "/out.txt'", mount, wrapper, MANY_KEYS);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.console, healthy(MANY_KEYS).console);
    EXPECT_EQ(o.log, "") << "the log stayed inside the namespace's file system";
    std::string prefix = "debug.log: ";
    std::string suffix = " writes failed (No space left on device), so what they carried is lost\n";
    ASSERT_GT(o.errors.size(), prefix.size() + suffix.size()) << o.errors;
    EXPECT_EQ(o.errors.substr(0, prefix.size()), prefix);
    EXPECT_EQ(o.errors.substr(o.errors.size() - suffix.size()), suffix);
}

}  // namespace
