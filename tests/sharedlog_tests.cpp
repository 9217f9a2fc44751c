// The log between programs and names: two copies of tstevent appending to
// one debug.log take turns and lose or tear no line; a peer that keeps the
// log locked costs the appends, told at the end, never the run; a log lost
// to twin names or refused as a symbolic link is told, saying so.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tstevent::Status;

// The closing 01 is Escape, which ends the run. tapStatuses leaves it out, so the expected log
// holds the taps alone.
std::string taps(int count)
{
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += "1E 9E\n";
    return keys + "01\n";
}

// Two statuses a tap, the press and then the release, in step with taps: taps(3) goes with
// tapStatuses(3), which holds six.
std::vector<Status> tapStatuses(int count)
{
    std::vector<Status> statuses;
    for (int i = 0; i < count; ++i) {
        statuses.push_back({1030, 0, 'a'});
        statuses.push_back({30, 0, 'a'});
    }
    return statuses;
}

// The log's lines, each with its CR LF, sorted.
std::vector<std::string> sortedLines(const std::string& log)
{
    std::vector<std::string> lines;
    // A last piece without CR LF is kept as a line of its own, so a torn end shows up in the
    // comparison: "a\r\nb" gives "a\r\n" and "b". Each turn moves at past at least one byte, so
    // the loop ends.
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find("\r\n", at);
        end = end == std::string::npos ? log.size() : end + 2;
        lines.push_back(log.substr(at, end - at));
        at = end;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

child::Options tapsIn(const std::string& directory, const std::string& script)
{
    child::Options options = tstevent::program(directory);
    tstevent::setting(options, "ORVANE_DISPLAY", "stream");
    tstevent::setting(options, "ORVANE_SCANCODES", script);
    tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", "0");
    options.limit = child::Milliseconds(120000);
    return options;
}

TEST(SharedLog, TwoProgramsAtOnceLoseAndTearNoLine)
{
    ScratchDirectory scratch, run;
    std::vector<std::string> scripts = {scratch.path + "/one.txt", scratch.path + "/two.txt"};
    for (const std::string& script : scripts)
        tstevent::writeFile(script, taps(1500));
    // Both children are constructed before either is waited for; calling finish() on the first any
    // earlier would run them one after the other, with no contest for the log.
    child::Child first(tapsIn(run.path, scripts[0]));
    child::Child second(tapsIn(run.path, scripts[1]));
    child::Result results[] = {first.finish(), second.finish()};
    for (const child::Result& result : results) {
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
    }
    std::string alone = tstevent::expectedLog(tapStatuses(1500));
    // How the two programs' lines interleave is up to chance, so the logs are compared as sorted
    // lines. set_difference counts repeats: a line expected 3000 times and found 2999 times
    // appears once in missing.
    std::vector<std::string> expected = sortedLines(alone + alone);
    std::vector<std::string> got = sortedLines(tstevent::readFile(run.path + "/debug.log"));
    std::vector<std::string> missing, extra;
    std::set_difference(
        expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(
        got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_EQ(missing, std::vector<std::string>{}) << "lost";
    EXPECT_EQ(extra, std::vector<std::string>{}) << "torn or doubled";
}

// The lines of standard error, each "<name>: N opens failed (<why>), so what
// they carried is lost"; answers the names and checks the rest.
std::vector<std::string> namesOfLostOpens(const std::string& err, const std::string& why)
{
    std::vector<std::string> names;
    std::istringstream lines(err);
    std::string line;
    const std::string suffix = " opens failed (" + why + "), so what they carried is lost";
    while (std::getline(lines, line)) {
        std::size_t colon = line.find(": ");
        EXPECT_NE(colon, std::string::npos) << line;
        // The expectation above doesn't stop the test, and the steps below need a real colon
        // position.
        if (colon == std::string::npos)
            continue;
        names.push_back(line.substr(0, colon));
        // atoi stops at the space after the number, so "debug.log: 3 opens failed" gives 3. How
        // many opens failed is left free, as long as it is at least one.
        EXPECT_GT(std::atoi(line.c_str() + colon + 2), 0) << line;
        EXPECT_GE(line.size(), suffix.size());
        // The min keeps the subtraction from wrapping on a line shorter than the suffix, which
        // then fails the comparison instead of throwing from substr.
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), suffix.size())), suffix);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SharedLog, APeerThatKeepsTheLogLockedCostsTheAppendsNotTheRun)
{
    ScratchDirectory scratch, run;
    tstevent::writeFile(scratch.path + "/keys.txt", taps(3));
    // The peer creates the log empty and holds it through its own descriptor. O_CLOEXEC keeps that
    // descriptor, and the lock that goes with it, out of the program started below.
    int peer = open((run.path + "/debug.log").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(flock(peer, LOCK_EX), 0);
    child::Result result = child::run(tapsIn(run.path, scratch.path + "/keys.txt"));
    // Closing the descriptor releases the lock, so it has to wait until the run is over.
    close(peer);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(namesOfLostOpens(result.err, "another program held it locked for more than 2 s"),
        std::vector<std::string>{"debug.log"});
    std::string watch = tstevent::expectedConsoleAfterBanner(tapStatuses(3));
    // Expected output is trimmed to start at the event diagnostic and matched against the end of
    // the real output; what the console shows before that is not compared.
    watch = watch.substr(watch.find("\n\n\n\n\n\n\n\n\n\nTEvent::Diagnostics"));
    ASSERT_GE(result.out.size(), watch.size());
    EXPECT_EQ(result.out.substr(result.out.size() - watch.size()), watch)
        << "the event diagnostic runs as ever";
    // Still the empty file the peer made: no append got through.
    EXPECT_EQ(tstevent::readFile(run.path + "/debug.log"), "");
}

struct NameCase {
    const char* name;
    void (*prepare)(const fs::path& run);
    // The reason expected on standard error. For TwinNames it is just the beginning, which the
    // test completes once it has seen the order of the names.
    const char* why;
    std::vector<std::string> names;  // the loss records, sorted
};

const NameCase nameCases[] = {
    {"TwinNames",
        [](const fs::path& run) {
            tstevent::writeFile((run / "DEBUG.LOG").string(), "x\n");
            tstevent::writeFile((run / "debug.log").string(), "y\n");
        },
        "the directory holds ", {"DEBUG.LOG", "debug.log"}},
    {"SymbolicLink",
        [](const fs::path& run) { fs::create_symlink(run / "elsewhere", run / "debug.log"); },
        "a symbolic link: the runtime opens no link, so that every file stays inside the "
        "program's directory",
        {"debug.log"}},
};

// googletest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class LostLogName : public ::testing::TestWithParam<NameCase> {};

TEST_P(LostLogName, IsToldAtTheEndBesideANormalRun)
{
    const NameCase& c = GetParam();
    ScratchDirectory run;
    c.prepare(run.path);
    child::Options options = tstevent::program(run.path);
    tstevent::setting(options, "ORVANE_DISPLAY", "stream");
    // With no key script set, the keys come from standard input: one letter, then Escape to end
    // the run.
    options.input = child::Input::piped("a\x1b");
    child::Result result = child::run(options);
    EXPECT_EQ(result.exitCode, 0);
    std::string why = c.why;
    if (why == "the directory holds ") {
        // The directory's order decides which twin is named first.
        bool upperFirst = result.err.find("holds DEBUG.LOG, debug.log") != std::string::npos;
        why += upperFirst ? "DEBUG.LOG, debug.log" : "debug.log, DEBUG.LOG";
        why += ": names that differ only in case";
    }
    EXPECT_EQ(namesOfLostOpens(result.err, why), c.names) << result.err;
}

// The case names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Names, LostLogName, ::testing::ValuesIn(nameCases),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

}  // namespace
