// The key record end to end: the real tstevent, each run in a fresh
// directory, writing its record where it cannot all go. The keys, the
// console and the log never depend on the record; what it lost is told on
// standard error and ends the run with status 4 (3 when console output was
// lost too).
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tstevent::Status;

const std::vector<Status> TAP = {{1030, 0, 'a'}, {30, 0, 'a'}};

struct Recorded {
    child::Result result;
    std::string log;
};

// Runs tstevent with the key script keys and the record, standard input
// piped and empty.
Recorded runRecorded(const std::string& keys, const std::string& record,
    const child::Output& console = child::Output::capture())
{
    tstevent::ScratchDirectory run, inputs;
    EXPECT_FALSE(run.path.empty());
    EXPECT_FALSE(inputs.path.empty());
    tstevent::writeFile(inputs.path + "/keys.txt", keys);
    child::Options options = tstevent::program(run.path);
    tstevent::setting(options, "ORVANE_SCANCODES", inputs.path + "/keys.txt");
    tstevent::setting(options, "ORVANE_RECORD", record);
    tstevent::setting(options, "ORVANE_DISPLAY", "stream");
    options.input = child::Input::piped("");
    options.output = console;
    Recorded r{child::run(options), ""};
    EXPECT_EQ(tstevent::filesIn(run.path), std::vector<std::string>{"debug.log"});
    r.log = tstevent::readFile(run.path + "/debug.log");
    return r;
}

const char FULL_RECORD[] = "ORVANE_RECORD=/dev/full: 3 key bytes not recorded: No space left on "
                           "device\n";

TEST(LostRecord, EndsWithStatusFourAfterAWholeRun)
{
    Recorded r = runRecorded("1E 9E 01\n", "/dev/full");
    EXPECT_EQ(r.result.exitCode, 4);
    EXPECT_EQ(r.result.err, FULL_RECORD);
    EXPECT_EQ(tstevent::afterBanner(r.result.out), tstevent::expectedConsoleAfterBanner(TAP));
    EXPECT_EQ(r.log, tstevent::expectedLog(TAP));
}

// Both are told; lost console output is the status.
TEST(LostRecord, WithLostConsoleOutputEndsWithStatusThree)
{
    Recorded r = runRecorded("1E 9E 01\n", "/dev/full", child::Output::file("/dev/full"));
    EXPECT_EQ(r.result.exitCode, 3);
    std::string record = FULL_RECORD;
    EXPECT_EQ(r.result.err.substr(0, record.size()), record);
    EXPECT_EQ(r.result.err.substr(record.size()).rfind("console: ", 0), 0u) << r.result.err;
    EXPECT_EQ(r.log, tstevent::expectedLog(TAP));
}

}  // namespace
