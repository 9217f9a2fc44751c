// Output the program could not deliver is told, never reported as success:
// the real tstevent with its console on a full device or closed, its log a
// directory or on a full file system. The console's losses end the run with
// status 3; the log's are a note on standard error beside a normal run.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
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

struct Outcome : child::Result {
    std::string log;
};

// Runs tstevent in run (a directory) with the key script, standard input
// closed and standard output as console says. With mountTmpfs the run
// happens in a mount namespace of its own, with run a file system of one
// page there.
Outcome runProgram(const fs::path& run, const fs::path& scratch, const child::Output& console,
    const std::string& keys = KEYS, bool mountTmpfs = false)
{
    std::ofstream(scratch / "keys.txt") << keys;
    child::Options options = tstevent::program(run.string());
    tstevent::setting(options, "ORVANE_SCANCODES", (scratch / "keys.txt").string());
    tstevent::setting(options, "ORVANE_DISPLAY", "stream");
    options.input = child::Input::closed();
    options.output = console;
    if (mountTmpfs) {
        options.argv = {"unshare", "-m"};
        if (geteuid() != 0)
            options.argv.push_back("-r");
        options.argv.insert(options.argv.end(),
            {"sh", "-c", "mount -t tmpfs -o size=4k tmpfs \"$0\" && cd \"$0\" && exec \"$1\"",
                run.string(), TSTEVENT_PATH});
    }
    Outcome o{child::run(options), ""};
    if (fs::is_regular_file(run / "debug.log"))
        o.log = tstevent::readFile((run / "debug.log").string());
    return o;
}

class LostOutput : public ::testing::Test {
protected:
    // A run with nothing in its way, to compare with.
    Outcome healthy(const std::string& keys = KEYS)
    {
        ScratchDirectory fresh;
        return runProgram(fresh.path, scratch.path, child::Output::capture(), keys);
    }
    ScratchDirectory scratch, runDir;
    const fs::path run{runDir.path};
};

TEST_F(LostOutput, ConsoleOnAFullDeviceSaysHowMuchWasLostAndEndsWithStatusThree)
{
    Outcome full = runProgram(run, scratch.path, child::Output::file("/dev/full"));
    Outcome ok = healthy();
    ASSERT_EQ(ok.exitCode, 0);
    EXPECT_EQ(full.exitCode, 3);
    EXPECT_EQ(full.err,
        "console: " + std::to_string(ok.out.size()) +
            " bytes of output were lost: No space left on device\n");
    EXPECT_EQ(full.log, ok.log) << "the log does not depend on the console";
}

// With standard output closed, its number is /dev/null's: a file or
// directory the program opens never receives the console's bytes.
TEST_F(LostOutput, ClosedConsoleTakesNothingOfWhatTheProgramOpens)
{
    Outcome closed = runProgram(run, scratch.path, child::Output::closed());
    EXPECT_EQ(closed.exitCode, 0);
    EXPECT_EQ(closed.err, "");
    EXPECT_EQ(closed.log, tstevent::expectedLog({{1030, 0, 'a'}, {30, 0, 'a'}}));
}

TEST_F(LostOutput, LogThatIsADirectoryIsToldAtTheEndBesideANormalRun)
{
    fs::create_directory(run / "debug.log");
    Outcome o = runProgram(run, scratch.path, child::Output::capture());
    EXPECT_EQ(o.exitCode, 0);
    std::string healthyConsole = healthy().out;
    std::string watch =
        healthyConsole.substr(healthyConsole.find("\n\n\n\n\n\n\n\n\n\nTEvent::Diagnostics"));
    EXPECT_EQ(o.out.substr(o.out.size() - std::min(o.out.size(), watch.size())), watch)
        << "the event diagnostic runs as ever";
    std::string prefix = "debug.log: ";
    std::string suffix = " opens failed (Is a directory), so what they carried is lost\n";
    ASSERT_GT(o.err.size(), prefix.size() + suffix.size()) << o.err;
    EXPECT_EQ(o.err.substr(0, prefix.size()), prefix);
    EXPECT_EQ(o.err.substr(o.err.size() - suffix.size()), suffix);
    EXPECT_GT(std::atoi(o.err.c_str() + prefix.size()), 0);
}

// A file system of one page holds the file diagnostic's lines and some
// messages; the appends after those fail for want of space. The file system
// lives in a mount namespace of the test's own.
TEST_F(LostOutput, LogOnAFullFileSystemIsToldAtTheEndBesideANormalRun)
{
    if (!tstevent::canUnshareMounts())
        GTEST_SKIP() << "no mount namespace of our own here";
    Outcome o = runProgram(run, scratch.path, child::Output::capture(), MANY_KEYS, true);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, healthy(MANY_KEYS).out);
    EXPECT_EQ(o.log, "") << "the log stayed inside the namespace's file system";
    std::string prefix = "debug.log: ";
    std::string suffix = " writes failed (No space left on device), so what they carried is lost\n";
    ASSERT_GT(o.err.size(), prefix.size() + suffix.size()) << o.err;
    EXPECT_EQ(o.err.substr(0, prefix.size()), prefix);
    EXPECT_EQ(o.err.substr(o.err.size() - suffix.size()), suffix);
}

}  // namespace
