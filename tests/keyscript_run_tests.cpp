// keyscript_run_tests.cpp: the key script read as it goes, end to end: the
// real tstevent with ORVANE_SCANCODES on a FIFO that the test types into in
// pieces (a live feed: the start does not wait for it, keys show as they
// are written, the last writer's close is the end), on files that are no
// script, and on a bad line found after the start; and outside values shown
// escaped. Console and debug.log are compared byte for byte.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using tstevent::Status;

const child::Milliseconds LIMIT{20000};

const char ACCEPTED_TOKENS[] =
    "; accepted: two hexadecimal digits (a scan-code byte), +N (a wait of N ms, N from 0 "
    "to 86400000), # to the end of the line (a comment)";

// How many status messages the console shows.
std::size_t statusesShown(const std::string& console)
{
    std::size_t count = 0;
    for (std::size_t at = console.find("Stored Keyboard Status"); at != std::string::npos;
         at = console.find("Stored Keyboard Status", at + 1))
        ++count;
    return count;
}

// One piece of a FIFO feed and the statuses shown, in all, once it is typed.
struct Piece {
    std::string text;
    std::size_t statusesAfter;
};

enum class End { HangUp, Escape, Refusal };

struct FeedCase {
    const char* name;
    std::vector<Piece> pieces;  // the writer closes after the last
    std::vector<Status> statuses;
    End end;
    const char* refusal = "";  // with End::Refusal: after the path's quote
};

const std::vector<Status> letter = {{1030, 0, 'a'}, {30, 0, 'a'}};
const std::vector<Status> letterThenShiftedLetter = {
    {1030, 0, 'a'}, {30, 0, 'a'}, {1030, 1, 'A'}, {30, 1, 'A'}};

const FeedCase feedCases[] = {
    // A token cut between two writes is one token.
    {"PiecesThenClose", {{"1", 0}, {"E 9", 1}, {"E\n", 2}}, letter, End::HangUp},
    {"PiecesThenEscape", {{"1E 9E\n", 2}, {"2A 1E 9E AA\n", 4}, {"01\n", 4}},
        letterThenShiftedLetter, End::Escape},
    {"KeysThenABadLine", {{"1E 9E\n", 2}, {"# fine\n2A zz\n", 2}}, letter, End::Refusal,
        ": line 3: bad token \"zz\""},
    {"KeysThenANulByte", {{"1E 9E\n", 2}, {std::string("\n\n1E\0", 5), 2}}, letter, End::Refusal,
        ": line 4: not text: a NUL byte"},
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class KeyScriptFifo : public ::testing::TestWithParam<FeedCase> {
protected:
    // The writer's end sees the program's end as an error, not a signal.
    void SetUp() override { previousPipe = std::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { std::signal(SIGPIPE, previousPipe); }
    void (*previousPipe)(int) = SIG_DFL;
};

TEST_P(KeyScriptFifo, TypesAsWrittenAndEndsAtTheLastClose)
{
    const FeedCase& c = GetParam();
    ScratchDirectory run, keys;
    const std::string fifo = keys.path + "/keys";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    child::Options options = tstevent::program(run.path);
    tstevent::setting(options, "ORVANE_SCANCODES", fifo);
    tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", "0");
    options.limit = LIMIT;
    child::Child program(options);
    ASSERT_TRUE(program.started());

    // The start does not wait for a writer: the set-up is shown first.
    ASSERT_TRUE(program.waitForOutput("TheTimer is currently running 2 TTimers\n", LIMIT));
    int writer = -1;
    ASSERT_TRUE(program.waitFor(
        [&] {
            writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        },
        LIMIT));
    ASSERT_EQ(fcntl(writer, F_SETFL, 0), 0);
    for (const Piece& piece : c.pieces) {
        const std::string& text = piece.text;
        ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ASSERT_TRUE(program.waitFor(
            [&] { return statusesShown(program.output()) >= piece.statusesAfter; }, LIMIT))
            << "after " << piece.text;
    }
    close(writer);
    child::Result r = program.finish();

    EXPECT_FALSE(r.timedOut);
    const std::string& directory = run.path;
    EXPECT_EQ(tstevent::filesIn(directory), std::vector<std::string>{"debug.log"});
    std::string log = tstevent::readFile(directory + "/debug.log");
    switch (c.end) {
    case End::Escape:
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tstevent::afterBanner(r.out), tstevent::expectedConsoleAfterBanner(c.statuses));
        EXPECT_EQ(log, tstevent::expectedLog(c.statuses));
        return;
    case End::HangUp:
        EXPECT_EQ(r.signal, SIGHUP);
        EXPECT_EQ(r.err, "ORVANE_SCANCODES=" + fifo + ": the key script ended before Escape\n");
        break;
    case End::Refusal:
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "ORVANE_SCANCODES=\"" + fifo + "\"" + c.refusal + ACCEPTED_TOKENS + "\n");
        break;
    }
    EXPECT_EQ(tstevent::afterBanner(r.out), tstevent::consoleWhileWatching(c.statuses));
    EXPECT_EQ(log, tstevent::logWhileWatching(c.statuses));
}

INSTANTIATE_TEST_SUITE_P(Feeds, KeyScriptFifo, ::testing::ValuesIn(feedCases),
    [](const auto& info) { return std::string(info.param.name); });

// Files that are no script, or whose first line already is bad, are
// refused at start as every bad setting is: status 2, one line on standard
// error, nothing printed, no file written. The start reads no further than
// the first bad byte, and the line shows the token cut and escaped.
struct StartRefusal {
    const char* name;
    std::string (*script)(const std::string& inputs);  // the setting's value
    std::string (*problem)(const std::string& path);   // the whole line
};

std::string scriptFile(const std::string& inputs, const std::string& text)
{
    std::string path = inputs + "/keys.txt";
    tstevent::writeFile(path, text);
    return path;
}

const StartRefusal startRefusals[] = {
    {"DevZero", [](const std::string&) { return std::string("/dev/zero"); },
        [](const std::string&) {
            return std::string("ORVANE_SCANCODES=\"/dev/zero\": line 1: not text: a NUL byte") +
                ACCEPTED_TOKENS + "\n";
        }},
    {"TheProgramItself", [](const std::string&) { return std::string(TSTEVENT_PATH); },
        [](const std::string& path) {
            return "ORVANE_SCANCODES=\"" + path + "\": line 1: bad token \"\\x7f\"" +
                ACCEPTED_TOKENS + "\n";
        }},
    {"TerminalEscapeInAToken",
        [](const std::string& inputs) { return scriptFile(inputs, "1E 9E\n2A\x1b[2J AA\n"); },
        [](const std::string& path) {
            return "ORVANE_SCANCODES=\"" + path + "\": line 2: bad token \"2A\\x1b\"" +
                ACCEPTED_TOKENS + "\n";
        }},
    {"MegabyteToken",
        [](const std::string& inputs) {
            return scriptFile(inputs, "1E\n# a long token\n" + std::string(1 << 20, '9'));
        },
        [](const std::string& path) {
            return "ORVANE_SCANCODES=\"" + path + "\": line 3: bad token \"" +
                std::string(32, '9') + "\"..." + ACCEPTED_TOKENS + "\n";
        }},
};

void PrintTo(const StartRefusal& c, std::ostream* os) { *os << c.name; }

class KeyScriptRefusedAtStart : public ::testing::TestWithParam<StartRefusal> {};

TEST_P(KeyScriptRefusedAtStart, WritesOneLineAndNothingElse)
{
    const StartRefusal& c = GetParam();
    ScratchDirectory run, keys;
    std::string script = c.script(keys.path);
    child::Options options = tstevent::program(run.path);
    tstevent::setting(options, "ORVANE_SCANCODES", script);

    child::Result r = child::run(options);

    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.problem(script));
    EXPECT_EQ(tstevent::filesIn(run.path), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Scripts, KeyScriptRefusedAtStart, ::testing::ValuesIn(startRefusals),
    [](const auto& info) { return std::string(info.param.name); });

// A bad line beyond what the start reads of a file ends the run once the
// keys before it were shown: the refusal on standard error, status 2.
TEST(KeyScriptRun, BadLineAfterTheStartEndsTheRunAfterTheKeysBeforeIt)
{
    ScratchDirectory run, keys;
    std::string text = "1E 9E\n";
    unsigned lines = 1;
    for (; text.size() <= 64 * 1024; ++lines)
        text += "# more than the start reads\n";
    std::string script = scriptFile(keys.path, text + "2A 1E 9E AA\n+5 zz 01\n");
    child::Options options = tstevent::program(run.path);
    tstevent::setting(options, "ORVANE_SCANCODES", script);
    tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", "0");
    options.limit = LIMIT;

    child::Result r = child::run(options);

    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
        "ORVANE_SCANCODES=\"" + script + "\": line " + std::to_string(lines + 2) +
            ": bad token \"zz\"" + ACCEPTED_TOKENS + "\n");
    EXPECT_EQ(
        tstevent::afterBanner(r.out), tstevent::consoleWhileWatching(letterThenShiftedLetter));
    EXPECT_EQ(tstevent::readFile(run.path + "/debug.log"),
        tstevent::logWhileWatching(letterThenShiftedLetter));
}

// Values from outside are quoted with their controls, quotes and
// backslashes escaped: none reaches the terminal as it is.
TEST(KeyScriptRun, OutsideValuesAreShownEscaped)
{
    const struct {
        const char* name;
        const char* setting;  // null: an argument
        const char* value;
        std::string err;
    } cases[] = {
        {"interval", "ORVANE_KEY_INTERVAL_MS", "\x1b[2J",
            "ORVANE_KEY_INTERVAL_MS=\"\\x1b[2J\": not a whole number; accepted: a whole number of "
            "milliseconds from 0 to 86400000\n"},
        {"display", "ORVANE_DISPLAY", "vga\x1b]0;title\x07",
            "ORVANE_DISPLAY=\"vga\\x1b]0;title\\x07\": unknown display; accepted: stream, "
            "terminal or window\n"},
        {"memory", "ORVANE_MEMORY_KB", "12\"\\\r",
            // The largest setting is 2 GB less 64 KB where pointers are 4 bytes.
            std::string(
                "ORVANE_MEMORY_KB=\"12\\\"\\\\\\x0d\": not a whole number; accepted: a whole "
                "number of kilobytes from 1 to ") +
                (sizeof(void*) == 4 ? "2097088" : "4194240") + "\n"},
        {"script path", "ORVANE_SCANCODES", "/nowhere/\x1b[31mkeys",
            "ORVANE_SCANCODES=\"/nowhere/\\x1b[31mkeys\": cannot read the file: No such file or "
            "directory\n"},
        {"argument", nullptr, "\x1b[2J",
            "tstevent: \"\\x1b[2J\": not an argument it takes (--help, -h or --version, alone)\n"},
    };
    for (const auto& c : cases) {
        ScratchDirectory run;
        child::Options options = tstevent::program(run.path);
        if (c.setting)
            tstevent::setting(options, c.setting, c.value);
        else
            options.argv.push_back(c.value);
        child::Result r = child::run(options);
        EXPECT_EQ(r.exitCode, 2) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

}  // namespace
