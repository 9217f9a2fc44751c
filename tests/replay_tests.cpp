// A session recorded with ORVANE_RECORD, replayed as a key script at no
// interval, gives the session's console and log byte for byte, also where
// the program is slow to handle each key: in a directory of 10 000 files,
// which every open of the log reads.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Taps of letters, Shift held around some, and grey arrows: a key script of
// events key events, the same for every run.
std::string randomKeys(unsigned events)
{
    const char* letters[] = {"1E", "30", "2E", "20", "12", "21", "22", "23"};
    const char* arrows[] = {"48", "50", "4B", "4D"};
    std::uint32_t state = 20261221;
    auto next = [&state](std::uint32_t n) {
        state = state * 1664525 + 1013904223;
        return (state >> 16) % n;
    };
    std::string script;
    char line[64];
    for (unsigned i = 0; i < events; ++i) {
        switch (next(3)) {
        case 0: {
            const char* key = letters[next(8)];
            std::snprintf(line, sizeof line, "%s %X\n", key, std::stoi(key, nullptr, 16) | 0x80);
            break;
        }
        case 1: {
            const char* key = letters[next(8)];
            std::snprintf(
                line, sizeof line, "2A %s %X AA\n", key, std::stoi(key, nullptr, 16) | 0x80);
            break;
        }
        default: {
            const char* key = arrows[next(4)];
            std::snprintf(
                line, sizeof line, "E0 %s E0 %X\n", key, std::stoi(key, nullptr, 16) | 0x80);
            break;
        }
        }
        script += line;
    }
    return script + "01\n";
}

struct Session {
    child::Result result;
    std::string log;
};

Session runIn(const std::string& directory, const std::string& script,
    const std::string& intervalMs, const std::string& record)
{
    child::Options options = tstevent::program(directory);
    tstevent::setting(options, "ORVANE_DISPLAY", "stream");
    tstevent::setting(options, "ORVANE_SCANCODES", script);
    tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", intervalMs);
    tstevent::setting(options, "ORVANE_RECORD", record);
    options.limit = child::Milliseconds(120000);
    Session run{child::run(options), ""};
    run.log = tstevent::readFile(directory + "/debug.log");
    return run;
}

TEST(Replay, AtNoIntervalInABigDirectoryGivesTheRecordedSession)
{
    ScratchDirectory scratch, session, replay;
    std::string keys = scratch.path + "/keys.txt";
    std::string record = scratch.path + "/record.txt";
    tstevent::writeFile(keys, randomKeys(120));
    Session recorded = runIn(session.path, keys, "0", record);
    ASSERT_EQ(recorded.result.exitCode, 0) << recorded.result.err;
    ASSERT_NE(recorded.result.out.find("Stored Keyboard Status"), std::string::npos);

    for (int i = 0; i < 10000; ++i)
        tstevent::writeFile(replay.path + "/F" + std::to_string(i) + ".DAT", "");
    Session replayed = runIn(replay.path, record, "0", "");
    ASSERT_EQ(replayed.result.exitCode, 0) << replayed.result.err;
    EXPECT_EQ(replayed.result.err, "");
    EXPECT_EQ(replayed.result.out, recorded.result.out);
    EXPECT_EQ(replayed.log, recorded.log);
}

}  // namespace
