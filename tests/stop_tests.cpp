// A stop of the process is a pause for the real program: a key script's
// wait resumes where it was after SIGSTOP and SIGCONT, and the run goes on
// to the same console and log.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

namespace {

using tstevent::Status;

TEST(StopOfTheProcess, AScriptsWaitResumesWhereItWas)
{
    ScratchDirectory scratch, run;
    std::string keys = scratch.path + "/keys.txt";
    tstevent::writeFile(keys, "1E 9E +1500 30 B0 01\n");
    child::Options options = tstevent::program(run.path);
    tstevent::setting(options, "ORVANE_DISPLAY", "stream");
    tstevent::setting(options, "ORVANE_SCANCODES", keys);
    child::Child program(options);
    const std::string firstRelease = tstevent::shown(tstevent::statusText({30, 0, 'a'}));
    const std::string secondPress = tstevent::shown(tstevent::statusText({1048, 0, 'b'}));
    ASSERT_TRUE(program.waitForOutput(firstRelease, child::Milliseconds(20000)));
    auto waitBegan = std::chrono::steady_clock::now();
    program.signal(SIGSTOP);
    program.runsFor(child::Milliseconds(600));
    program.signal(SIGCONT);
    ASSERT_TRUE(program.waitForOutput(secondPress, child::Milliseconds(20000)));
    auto waited = std::chrono::steady_clock::now() - waitBegan;
    // The 1500 ms wait and the 600 ms stop, less what the first message
    // took to reach the test.
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    child::Result result = program.finish();
    EXPECT_EQ(result.exitCode, 0);
    std::vector<Status> statuses = {{1030, 0, 'a'}, {30, 0, 'a'}, {1048, 0, 'b'}, {48, 0, 'b'}};
    EXPECT_EQ(tstevent::afterBanner(result.out), tstevent::expectedConsoleAfterBanner(statuses));
    EXPECT_EQ(tstevent::readFile(run.path + "/debug.log"), tstevent::expectedLog(statuses));
}

}  // namespace
