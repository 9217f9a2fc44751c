// The key record end to end: the real tstevent, each run in a fresh
// directory, writing its record where it cannot all go. The keys, the
// console and the log never depend on the record; what it lost is told on
// standard error and ends the run with status 4 (3 when console output was
// lost too).
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using tstevent::Status;

const std::vector<Status> TAP = {{1030, 0, 'a'}, {30, 0, 'a'}};

// Taps of A: their script (no Escape) and the statuses of its first bytes.
std::string tapsScript(int taps)
{
    std::string keys;
    for (int i = 0; i < taps; ++i)
        keys += "1E 9E\n";
    return keys;
}

std::vector<Status> tapStatuses(std::size_t bytes)
{
    std::vector<Status> statuses;
    for (std::size_t i = 0; i < bytes; ++i)
        statuses.push_back(TAP[i % 2]);
    return statuses;
}

std::vector<int> tapBytes(std::size_t count)
{
    std::vector<int> bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(i % 2 == 0 ? 0x1E : 0x9E);
    return bytes;
}

// The count in "ORVANE_RECORD=path: N key bytes not recorded: why".
std::size_t notRecorded(const std::string& line, const std::string& record, const std::string& why)
{
    std::string head = "ORVANE_RECORD=" + record + ": ";
    std::string tail = " key bytes not recorded: " + why + "\n";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_GE(line.size(), head.size() + tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
    return std::strtoul(line.c_str() + std::min(line.size(), head.size()), nullptr, 10);
}

struct Recorded {
    child::Result result;
    std::string log;
};

// Runs tstevent with the key script keys and the record, standard input
// piped and empty.
Recorded runRecorded(const std::string& keys, const std::string& record,
    const child::Output& console = child::Output::capture())
{
    ScratchDirectory run, inputs;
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

// A FIFO whose reader (the test) never reads, the pipe one page: a script
// of 3 000 key bytes types on while the record waits, Escape typed in the
// terminal ends the run, and the record holds the first lines whole.
TEST(StalledRecord, KeysAndTheTerminalsEscapeGoOn)
{
    ScratchDirectory run, inputs;
    const int taps = 1500;
    tstevent::writeFile(inputs.path + "/keys.txt", tapsScript(taps));
    std::string fifo = inputs.path + "/record.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    child::Options options = tstevent::program(run.path);
    options.input = child::Input::terminal(25, 80);
    tstevent::setting(options, "ORVANE_SCANCODES", inputs.path + "/keys.txt");
    tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", "0");
    tstevent::setting(options, "ORVANE_RECORD", fifo);
    tstevent::setting(options, "ORVANE_DISPLAY", "stream");
    tstevent::setting(options, "TERM", "xterm-256color");
    child::Child program(options);
    ASSERT_TRUE(program.started());

    const std::vector<Status> statuses = tapStatuses(2 * taps);
    const std::string watching = tstevent::consoleWhileWatching(statuses);
    EXPECT_TRUE(program.waitFor(
        [&] {
            return tstevent::printedOnTerminal(program.output()).find(watching) !=
                std::string::npos;
        },
        std::chrono::milliseconds(50000)))
        << "the script's keys stopped after " << program.output().size() << " bytes";
    ASSERT_TRUE(program.send("\x1b"));
    child::Result r = program.finish();
    std::string record = tstevent::readToEnd(reader);
    close(reader);

    EXPECT_EQ(r.exitCode, 4);
    std::string printed = tstevent::afterBanner(tstevent::printedOnTerminal(r.out));
    std::string console = tstevent::expectedConsoleAfterBanner(statuses);
    ASSERT_EQ(printed.substr(0, console.size()), console);
    std::size_t lost = notRecorded(printed.substr(console.size()), fifo,
        "its reader had not taken them when the program ended");
    std::vector<int> bytes = tstevent::recordedBytes(record);
    ASSERT_LT(bytes.size(), statuses.size());
    EXPECT_EQ(bytes, tapBytes(bytes.size()));
    // The script's bytes and Escape, and its release when it came in time.
    std::size_t handedOver = bytes.size() + lost;
    EXPECT_TRUE(handedOver == statuses.size() + 1 || handedOver == statuses.size() + 2)
        << handedOver;
    EXPECT_EQ(tstevent::readFile(run.path + "/debug.log"), tstevent::expectedLog(statuses));
}

// The record on a file system of one page, in a mount namespace of the
// test's own: the run is whole and ends with status 4, and the record kept
// (copied out before the namespace goes) is its first lines, whole; replayed,
// it is accepted and shows what they type, then ends as a hang-up, since
// Escape did not fit.
TEST(RecordOnAFullDisk, IsAScriptOfItsFirstKeys)
{
    if (!tstevent::canUnshareMounts())
        GTEST_SKIP() << "no mount namespace of our own here";
    ScratchDirectory run, inputs;
    const int taps = 1000;
    std::string keys = inputs.path + "/keys.txt", disk = inputs.path + "/disk";
    std::string kept = inputs.path + "/kept.txt", record = disk + "/record.txt";
    tstevent::writeFile(keys, tapsScript(taps) + "01\n");
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    child::Options options = tstevent::program(run.path);
    tstevent::setting(options, "ORVANE_SCANCODES", keys);
    tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", "0");
    tstevent::setting(options, "ORVANE_RECORD", record);
    tstevent::setting(options, "ORVANE_DISPLAY", "stream");
    options.argv = {"unshare", "-m"};
    if (geteuid() != 0)
        options.argv.push_back("-r");
    options.argv.insert(options.argv.end(),
        {"sh", "-c",
            "mount -t tmpfs -o size=4k tmpfs \"$0\" || exit 99; \"$1\"; s=$?; "
            "cp \"$0/record.txt\" \"$2\"; exit $s",
            disk, TSTEVENT_PATH, kept});
    child::Result r = child::run(options);

    const std::vector<Status> all = tapStatuses(2 * taps);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(tstevent::afterBanner(r.out), tstevent::expectedConsoleAfterBanner(all));
    EXPECT_EQ(tstevent::readFile(run.path + "/debug.log"), tstevent::expectedLog(all));
    std::size_t lost = notRecorded(r.err, record, "No space left on device");
    std::string recorded = tstevent::readFile(kept);
    ASSERT_FALSE(recorded.empty()) << "the record was not kept";
    EXPECT_LE(recorded.size(), 4096u);
    std::vector<int> bytes = tstevent::recordedBytes(recorded);
    ASSERT_GT(bytes.size(), 0u);
    EXPECT_EQ(bytes, tapBytes(bytes.size()));
    EXPECT_EQ(bytes.size() + lost, all.size() + 1) << "the taps and Escape";

    ScratchDirectory replay;
    child::Options again = tstevent::program(replay.path);
    tstevent::setting(again, "ORVANE_SCANCODES", kept);
    tstevent::setting(again, "ORVANE_KEY_INTERVAL_MS", "0");
    tstevent::setting(again, "ORVANE_DISPLAY", "stream");
    again.input = child::Input::piped("");
    child::Result replayed = child::run(again);
    const std::vector<Status> shown = tapStatuses(bytes.size());
    EXPECT_EQ(replayed.signal, SIGHUP);
    EXPECT_EQ(replayed.err, "ORVANE_SCANCODES=" + kept + ": the key script ended before Escape\n");
    EXPECT_EQ(tstevent::afterBanner(replayed.out), tstevent::consoleWhileWatching(shown));
    EXPECT_EQ(tstevent::readFile(replay.path + "/debug.log"), tstevent::logWhileWatching(shown));
}

}  // namespace
