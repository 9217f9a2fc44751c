// end_notes_tests.cpp: what a run lost is told however it ends, end to end:
// the real tstevent ended by a signal from another process, by its key
// script's end without Escape and by a bad script line found after the
// start. Each end keeps its own status or signal; standard error carries
// its own line, then the lines the normal end tells, compared exactly.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <algorithm>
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

const child::Milliseconds LIMIT{50000};
const std::vector<Status> TAP = {{1030, 0, 'a'}, {30, 0, 'a'}};

std::string recordLoss(const std::string& record, std::size_t bytes, const std::string& why)
{
    return "ORVANE_RECORD=" + record + ": " + std::to_string(bytes) +
        " key bytes not recorded: " + why + "\n";
}

// 500 taps of A, more than a record FIFO of one page takes, and what they
// show.
const int TAPS = 500;

std::string tapsScript()
{
    std::string script;
    for (int i = 0; i < TAPS; ++i)
        script += "1E 9E\n";
    return script;
}

std::vector<Status> tapStatuses()
{
    std::vector<Status> statuses;
    for (int i = 0; i < 2 * TAPS; ++i)
        statuses.push_back(TAP[i % 2]);
    return statuses;
}

struct SignalCase {
    const char* name;
    int signal;
};

// A FIFO script the test holds open, so that only the signal ends the run,
// and a FIFO record of one page that the test never reads: once every key
// was shown, the signal ends the run with the lines still queued, which
// are told as lost.
TEST(EndBySignal, TellsWhatTheStalledRecordLost)
{
    const SignalCase cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT},
        {"SIGUSR1", SIGUSR1}, {"the wake-up's number", SIGRTMIN},
        {"the status end's number", SIGRTMIN + 1}};
    const std::string script = tapsScript();
    const std::vector<Status> statuses = tapStatuses();
    const std::string watching = tstevent::consoleWhileWatching(statuses);

    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory run, inputs;
        std::string keys = inputs.path + "/keys", record = inputs.path + "/record";
        ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
        int writer = open(keys.c_str(), O_RDWR | O_CLOEXEC);
        int reader = open(record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
        ASSERT_EQ(write(writer, script.data(), script.size()), static_cast<ssize_t>(script.size()));
        child::Options options = tstevent::program(run.path);
        tstevent::setting(options, "ORVANE_SCANCODES", keys);
        tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", "0");
        tstevent::setting(options, "ORVANE_RECORD", record);
        tstevent::setting(options, "ORVANE_DISPLAY", "stream");
        options.limit = LIMIT;
        child::Child program(options);
        ASSERT_TRUE(program.started());
        EXPECT_TRUE(program.waitFor(
            [&] { return program.output().find(watching) != std::string::npos; }, LIMIT))
            << "the keys stopped after " << program.output().size() << " bytes";
        program.signal(c.signal);
        child::Result r = program.finish();
        std::vector<int> recorded = tstevent::recordedBytes(tstevent::readToEnd(reader));
        close(reader);
        close(writer);

        EXPECT_EQ(r.signal, c.signal);
        ASSERT_LT(recorded.size(), statuses.size());
        EXPECT_EQ(r.err,
            recordLoss(record, statuses.size() - recorded.size(),
                "its reader had not taken them when the program ended"));
        for (std::size_t i = 0; i < recorded.size(); ++i)
            ASSERT_EQ(recorded[i], i % 2 == 0 ? 0x1E : 0x9E) << "record line " << i;
        EXPECT_EQ(tstevent::afterBanner(r.out), watching);
        EXPECT_EQ(
            tstevent::readFile(run.path + "/debug.log"), tstevent::logWhileWatching(statuses));
    }
}

// The same record, with standard input a terminal: three Ctrl-C end the
// run by SIGINT, and the loss is told on the terminal once it is restored.
// How many of the Ctrl-C keys were handed over before the third is the
// terminal's timing: the count told is checked against the record.
TEST(EndBySignal, ThreeCtrlCTellWhatTheStalledRecordLost)
{
    const std::vector<Status> statuses = tapStatuses();
    ScratchDirectory run, inputs;
    std::string keys = inputs.path + "/keys.txt", record = inputs.path + "/record";
    tstevent::writeFile(keys, tapsScript());
    ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
    int reader = open(record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    child::Options options = tstevent::program(run.path);
    options.input = child::Input::terminal(25, 80);
    tstevent::setting(options, "ORVANE_SCANCODES", keys);
    tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", "0");
    tstevent::setting(options, "ORVANE_RECORD", record);
    tstevent::setting(options, "ORVANE_DISPLAY", "stream");
    tstevent::setting(options, "TERM", "xterm-256color");
    options.limit = LIMIT;
    child::Child program(options);
    ASSERT_TRUE(program.started());
    const std::string watching = tstevent::consoleWhileWatching(statuses);
    EXPECT_TRUE(tstevent::readAnswering(program,
        [&] {
            return tstevent::printedOnTerminal(program.output()).find(watching) !=
                std::string::npos;
        }))
        << "the keys stopped after " << program.output().size() << " bytes";
    ASSERT_TRUE(program.send("\x03\x03\x03"));
    child::Result r = program.finish();
    std::vector<int> recorded = tstevent::recordedBytes(tstevent::readToEnd(reader));
    close(reader);

    EXPECT_EQ(r.signal, SIGINT);
    std::string printed = tstevent::afterBanner(tstevent::printedOnTerminal(r.out));
    ASSERT_EQ(printed.substr(0, watching.size()), watching);
    const std::string head = "ORVANE_RECORD=" + record + ": ";
    std::size_t told = printed.find(head);
    ASSERT_NE(told, std::string::npos) << printed.substr(watching.size());
    std::size_t count = std::strtoul(printed.c_str() + told + head.size(), nullptr, 10);
    EXPECT_EQ(printed.substr(told),
        recordLoss(record, count, "its reader had not taken them when the program ended"));
    EXPECT_GE(count + recorded.size(), statuses.size());
    for (std::size_t i = 0; i < recorded.size() && i < statuses.size(); ++i)
        ASSERT_EQ(recorded[i], i % 2 == 0 ? 0x1E : 0x9E) << "record line " << i;
}

// One tap, then more than the start reads of a script; the script ends
// there (a hang-up) or at a bad line (status 2). The log is a directory
// and the record /dev/full: both ends tell their own line, then the log's
// failed opens and the record's loss, as the normal end would.
TEST(EndOfTheScript, TellsTheFileAndRecordLosses)
{
    std::string text = "1E 9E\n";
    unsigned lines = 1;
    for (; text.size() <= 64 * 1024; ++lines)
        text += "# more than the start reads\n";
    struct EndCase {
        const char* name;
        std::string script;
        int exitCode, signal;
        std::string note;  // after ORVANE_SCANCODES=
    };
    const EndCase cases[] = {
        {"HangUp", text, -1, SIGHUP, "{}: the key script ended before Escape\n"},
        {"BadLine", text + "+5 zz 01\n", 2, 0,
            "\"{}\": line " + std::to_string(lines + 1) +
                ": bad token \"zz\"; accepted: two hexadecimal digits (a scan-code byte), +N (a "
                "wait of N ms, N from 0 to 86400000), # to the end of the line (a comment)\n"},
    };
    const std::string suffix = " opens failed (Is a directory), so what they carried is lost\n";
    std::string opensTold;  // the count, the same for both ends
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory run, inputs;
        std::filesystem::create_directory(run.path + "/debug.log");
        std::string script = inputs.path + "/keys.txt";
        tstevent::writeFile(script, c.script);
        child::Options options = tstevent::program(run.path);
        tstevent::setting(options, "ORVANE_SCANCODES", script);
        tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", "0");
        tstevent::setting(options, "ORVANE_RECORD", "/dev/full");
        tstevent::setting(options, "ORVANE_DISPLAY", "stream");
        options.limit = LIMIT;

        child::Result r = child::run(options);

        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.signal, c.signal);
        std::string note = "ORVANE_SCANCODES=" + c.note;
        note.replace(note.find("{}"), 2, script);
        std::string logHead = "debug.log: ";
        ASSERT_EQ(r.err.substr(0, note.size() + logHead.size()), note + logHead) << r.err;
        std::string count = r.err.substr(note.size() + logHead.size());
        count = count.substr(0, count.find(' '));
        ASSERT_FALSE(count.empty());
        EXPECT_GT(std::stoul(count), 0u);
        if (opensTold.empty())
            opensTold = count;
        EXPECT_EQ(r.err,
            note + logHead + opensTold + suffix +
                recordLoss("/dev/full", 2, "No space left on device"));
        std::string watch;  // after the file diagnostic's lines, which a directory changes
        for (const std::string& m : tstevent::messagesWhileWatching(TAP))
            watch += tstevent::shown(m);
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), watch.size())), watch);
    }
}

}  // namespace
