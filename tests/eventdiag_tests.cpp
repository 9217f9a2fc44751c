// The event diagnostic end to end: the real tstevent run in a fresh
// directory with a key script or piped text; its whole console output and
// debug.log compared byte for byte (the banner's notice left out), and its
// exit status or the signal that ended it: input that ends before Escape
// ends the run as a hang-up. Also the record settings it refuses.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using tstevent::Status;

struct RunCase {
    const char* name;
    const char* script;  // scan-code bytes; null: the input below is piped
    const char* input;
    std::vector<Status> statuses;
    const char* keyIntervalMs = nullptr;  // null: the default
    const char* heapCheck = nullptr;      // ORVANE_HEAP_CHECK; null: unset
};

const std::vector<Status> letterThenShiftedLetter = {
    {1030, 0, 'a'}, {30, 0, 'a'}, {1030, 1, 'A'}, {30, 1, 'A'}};

const RunCase runCases[] = {
    {"LetterThenShiftedLetter", "1E 9E 2A 1E 9E AA 01", nullptr, letterThenShiftedLetter},
    {"EscapeFirstShowsNothing", "01", nullptr, {}},
    {"HeldKeyRepeatsShowOnce", "1E 1E 1E 1E 9E 01", nullptr, {{1030, 0, 'a'}, {30, 0, 'a'}}},
    {"ModifierChangeAloneIsShown", "1E 2A 1E AA 9E 01", nullptr,
        {{1030, 0, 'a'}, {1030, 1, 'A'}, {30, 0, 'a'}}},
    {"ModifierKeysPostNothing", "2A AA 1D 9D E0 38 E0 B8 01", nullptr, {}},
    {"FunctionKeyEndsAtTheNul", "3B BB 01", nullptr, {{1059, 0, 0}, {59, 0, 0}}},
    {"GreyArrowEndsAtTheNul", "E0 2A E0 48 E0 C8 E0 AA 01", nullptr, {{1072, 0, 0}, {72, 0, 0}}},
    {"SpaceAndRightCtrl", "39 B9 E0 1D 2E AE E0 9D 01", nullptr,
        {{1057, 0, ' '}, {57, 0, ' '}, {1046, 8, 'c'}, {46, 8, 'c'}}},
    {"ShiftedBackspaceShowsTheEventByte", "2A 0E 8E AA 01", nullptr,
        {{1014, 1, '\xF6'}, {14, 1, '\x0E'}}},
    {"CommentsAndWaitsInScript", "# a tap\n1E +40 9E\n+10 01 # done\n", nullptr,
        {{1030, 0, 'a'}, {30, 0, 'a'}}},
    {"PipedTextAsTaps", nullptr, "aA\x1b", letterThenShiftedLetter},
    {"PipedDigitsSpaceAndEnter", nullptr, "1! \n\x1b",
        {{1002, 0, '1'}, {2, 0, '1'}, {1002, 1, '!'}, {2, 1, '!'}, {1057, 0, ' '}, {57, 0, ' '},
            {1028, 0, '\r'}, {28, 0, '\r'}}},
    // With no interval each byte still waits until the program has seen the
    // one before, so none is lost and none is shown late.
    {"LetterThenShiftedLetterAtNoInterval", "1E 9E 2A 1E 9E AA 01", nullptr,
        letterThenShiftedLetter, "0"},
    {"EscapeReleaseAfterThePressAtNoInterval", "1E 9E 01 81", nullptr,
        {{1030, 0, 'a'}, {30, 0, 'a'}}, "0"},
    {"PipedTextAtNoInterval", nullptr, "aA\x1b", letterThenShiftedLetter, "0"},
    // Every call of the engine's own into the memory manager is a good one.
    {"LetterThenShiftedLetterWithHeapChecking", "1E 9E 2A 1E 9E AA 01", nullptr,
        letterThenShiftedLetter, nullptr, "1"},
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// Writes a key script into directory; answers its path.
std::string scriptIn(const std::string& directory, const std::string& text)
{
    std::string path = directory + "/keys.txt";
    tstevent::writeFile(path, text);
    return path;
}

class EventDiagnosticRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(EventDiagnosticRun, ShowsAndLogsEveryChange)
{
    const RunCase& c = GetParam();
    ScratchDirectory run, keys;
    const std::string& directory = run.path;
    const std::string& inputs = keys.path;
    child::Options options = tstevent::program(directory);
    if (c.script != nullptr)
        tstevent::setting(options, "ORVANE_SCANCODES", scriptIn(inputs, c.script));
    options.input = child::Input::piped(c.input != nullptr ? c.input : "");
    if (c.keyIntervalMs != nullptr)
        tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", c.keyIntervalMs);
    if (c.heapCheck != nullptr)
        tstevent::setting(options, "ORVANE_HEAP_CHECK", c.heapCheck);

    child::Result r = child::run(options);

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tstevent::afterBanner(r.out), tstevent::expectedConsoleAfterBanner(c.statuses));
    std::vector<std::string> files = tstevent::filesIn(directory);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(tstevent::readFile(directory + "/" + files[0]), tstevent::expectedLog(c.statuses));
}

INSTANTIATE_TEST_SUITE_P(Keys, EventDiagnosticRun, ::testing::ValuesIn(runCases),
    [](const auto& info) { return std::string(info.param.name); });

// Keys that end with no Escape press among them, from a script or piped
// text, with nothing else to type: the run shows them, then ends as a
// hang-up and says why.
struct EndCase {
    const char* name;
    const char* script;  // scan-code bytes; null: the input below is piped
    const char* input;   // null with no script: standard input is /dev/null
    std::vector<Status> statuses;
    const char* keyIntervalMs = nullptr;
};

const EndCase endCases[] = {
    {"ScriptTap", "1E 9E\n", nullptr, {{1030, 0, 'a'}, {30, 0, 'a'}}},
    // The last status is shown before the end, however fast the bytes come.
    {"ScriptAtNoInterval", "1E 9E 2A 1E 9E AA", nullptr, letterThenShiftedLetter, "0"},
    // A release of Escape is a key event like any other, not the end.
    {"ScriptEscapeReleaseOnly", "1E 9E 81", nullptr,
        {{1030, 0, 'a'}, {30, 0, 'a'}, {1, 0, '\x1b'}}},
    {"ScriptOfCommentsOnly", "# nothing to type\n", nullptr, {}},
    {"PipedLetter", nullptr, "a", {{1030, 0, 'a'}, {30, 0, 'a'}}},
    {"PipedTextAtNoInterval", nullptr, "aA", letterThenShiftedLetter, "0"},
    {"EmptyInput", nullptr, nullptr, {}},
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class InputEndsBeforeEscape : public ::testing::TestWithParam<EndCase> {};

TEST_P(InputEndsBeforeEscape, ShowsItsKeysThenHangsUp)
{
    const EndCase& c = GetParam();
    ScratchDirectory run, keys;
    const std::string& directory = run.path;
    child::Options options = tstevent::program(directory);
    std::string why = "standard input: the typed text ended before Escape\n";
    if (c.script != nullptr) {
        std::string script = scriptIn(keys.path, c.script);
        tstevent::setting(options, "ORVANE_SCANCODES", script);
        why = "ORVANE_SCANCODES=" + script + ": the key script ended before Escape\n";
    }
    if (c.script != nullptr || c.input != nullptr)
        options.input = child::Input::piped(c.input != nullptr ? c.input : "");
    if (c.keyIntervalMs != nullptr)
        tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", c.keyIntervalMs);

    child::Result r = child::run(options);

    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.signal, SIGHUP);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, why);
    EXPECT_EQ(tstevent::afterBanner(r.out), tstevent::consoleWhileWatching(c.statuses));
    EXPECT_EQ(tstevent::filesIn(directory), std::vector<std::string>{"debug.log"});
    EXPECT_EQ(tstevent::readFile(directory + "/debug.log"), tstevent::logWhileWatching(c.statuses));
}

INSTANTIATE_TEST_SUITE_P(Keys, InputEndsBeforeEscape, ::testing::ValuesIn(endCases),
    [](const auto& info) { return std::string(info.param.name); });

// ORVANE_RECORD that cannot be honoured: the program starts nothing, writes
// one line on standard error and exits with status 2.
struct RecordRefusal {
    const char* name;
    // The record's path, given the directory that holds the key script
    // keys.txt.
    std::string (*recordPath)(const std::string& inputs);
    const char* why;                   // after ORVANE_RECORD="path":
    const char* madeBeside = nullptr;  // a file recordPath made beside the script
};

constexpr char THE_SCRIPT[] =
    "is the key script being read; accepted: a file to write other than ORVANE_SCANCODES's";

const RecordRefusal recordRefusals[] = {
    {"TheScriptBeingRead", [](const std::string& inputs) { return inputs + "/keys.txt"; },
        THE_SCRIPT},
    // The same file by another name is still the script.
    {"TheScriptByAnotherName",
        [](const std::string& inputs) {
            return inputs + "/../" + std::filesystem::path(inputs).filename().string() +
                "/./keys.txt";
        },
        THE_SCRIPT},
    {"InADirectoryThatDoesNotExist",
        [](const std::string& inputs) { return inputs + "/missing/record.txt"; },
        "cannot create the file: No such file or directory"},
    // Opening it would wait for a reader, and the program would never start.
    {"AFifoWithNoReader",
        [](const std::string& inputs) {
            std::string fifo = inputs + "/record.fifo";
            EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
            return fifo;
        },
        "is a FIFO that no reader has open; accepted: a file to write, or a FIFO whose reader is "
        "started first",
        "record.fifo"},
};

void PrintTo(const RecordRefusal& c, std::ostream* os) { *os << c.name; }

class RecordRefused : public ::testing::TestWithParam<RecordRefusal> {};

TEST_P(RecordRefused, WritesOneLineAndNothingElse)
{
    ScratchDirectory run, keys;
    const std::string& directory = run.path;
    const std::string script = "1E 9E 01\n";
    child::Options options = tstevent::program(directory);
    options.input = child::Input::piped("");
    std::string scriptPath = scriptIn(keys.path, script);
    std::string record = GetParam().recordPath(keys.path);
    tstevent::setting(options, "ORVANE_SCANCODES", scriptPath);
    tstevent::setting(options, "ORVANE_RECORD", record);

    child::Result r = child::run(options);

    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    // One line that names the setting and its value.
    EXPECT_EQ(r.err, "ORVANE_RECORD=\"" + record + "\": " + GetParam().why + "\n");
    EXPECT_EQ(tstevent::filesIn(directory), std::vector<std::string>{});
    std::vector<std::string> beside = {"keys.txt"};
    if (GetParam().madeBeside != nullptr)
        beside.push_back(GetParam().madeBeside);
    EXPECT_EQ(tstevent::filesIn(keys.path), beside);
    EXPECT_EQ(tstevent::readFile(scriptPath), script);
}

INSTANTIATE_TEST_SUITE_P(Settings, RecordRefused, ::testing::ValuesIn(recordRefusals),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
