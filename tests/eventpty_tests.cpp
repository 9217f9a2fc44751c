// The event diagnostic in a terminal: the real tstevent under a
// pseudo-terminal, with the test playing the terminal. One terminal speaks
// the kitty keyboard protocol (it answers the program's CSI ? u query before
// the CSI c reply and then sends key events with press, repeat and release
// types); the other does not (it answers CSI c only, and its characters are
// taps). Console output (without the terminal's control sequences and line
// end translation) and debug.log are compared byte for byte. Also a key
// script run in a terminal, and a session recorded there and replayed.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tstevent::Status;

const std::string KITTY_QUERY = "\x1b[?u";
const std::string DEVICE_QUERY = "\x1b[c";
const std::string KITTY_FLAGS_REPLY = "\x1b[?0u";
const std::string DEVICE_REPLY = "\x1b[?62;22c";

// The test's end of a terminal in which tstevent runs.
class Terminal {
public:
    // script and record: ORVANE_SCANCODES and ORVANE_RECORD, unset when
    // empty.
    Terminal(const std::string& directory, bool speaksKitty, const std::string& script = "",
        const std::string& record = "")
        : kitty(speaksKitty), program(options(directory, script, record))
    {}

    bool started() const { return program.started(); }

    // Reads what the program sends for up to ms milliseconds, answering its
    // queries as this terminal does; true once text has been printed.
    bool readUntil(const std::string& text, int ms)
    {
        return program.waitFor(
            [&] {
                answerQueries();
                return !text.empty() && printed().find(text) != std::string::npos;
            },
            std::chrono::milliseconds(ms));
    }

    // Sends bytes as typed keys, then lets the program take them in.
    void type(const std::string& bytes, int settleMs = 120)
    {
        if (!program.send(bytes))
            ADD_FAILURE() << "terminal input not written";
        readUntil("", settleMs);
    }

    // Types bytes and reads until the console after the banner shows the
    // run up to statuses.
    void typeAndSee(const std::string& bytes, const std::vector<Status>& statuses)
    {
        if (!program.send(bytes))
            ADD_FAILURE() << "terminal input not written";
        EXPECT_TRUE(readUntil(tstevent::consoleWhileWatching(statuses), 20000))
            << testing::PrintToString(bytes) << " did not show its status:\n"
            << printed();
    }

    // Reads to the end of the program's output and answers its exit status;
    // -1 when it did not exit by itself (it is killed at the time limit).
    int finish()
    {
        child::Result r = program.finish();
        answerQueries();
        return r.timedOut ? -1 : r.exitCode;
    }

    std::string printed() const { return tstevent::printedOnTerminal(program.output()); }

    bool askedForKitty() const { return program.output().find(KITTY_QUERY) != std::string::npos; }

    // The terminal's modes before the program started, and now.
    const termios& modesBefore() const { return program.terminalModesBefore(); }
    termios modes() const { return program.terminalModes(); }

private:
    static child::Options options(
        const std::string& directory, const std::string& script, const std::string& record)
    {
        child::Options o = tstevent::program(directory);
        o.input = child::Input::terminal(25, 80);
        tstevent::setting(o, "ORVANE_SCANCODES", script);
        tstevent::setting(o, "ORVANE_RECORD", record);
        tstevent::setting(o, "ORVANE_DISPLAY", "stream");
        tstevent::setting(o, "TERM", "xterm-256color");
        return o;
    }

    void answerQueries()
    {
        const std::string& received = program.output();
        for (;;) {
            std::size_t kittyAt = received.find(KITTY_QUERY, scanned);
            std::size_t deviceAt = received.find(DEVICE_QUERY, scanned);
            std::size_t at = std::min(kittyAt, deviceAt);
            if (at == std::string::npos)
                return;
            const std::string& query = at == kittyAt ? KITTY_QUERY : DEVICE_QUERY;
            std::string reply = at == kittyAt ? (kitty ? KITTY_FLAGS_REPLY : "") : DEVICE_REPLY;
            if (!reply.empty() && !program.send(reply))
                ADD_FAILURE() << "reply not written";
            scanned = at + query.size();
        }
    }

    bool kitty;
    child::Child program;
    std::size_t scanned = 0;
};

// A kitty key event: code, modifiers (1 + bits: 1 Shift), type (1 press,
// 2 repeat, 3 release), shifted key as the alternate.
std::string kittyKey(int code, int modifiers, int type, int shifted = 0)
{
    std::string key = std::to_string(code);
    if (shifted != 0)
        key += ":" + std::to_string(shifted);
    return "\x1b[" + key + ";" + std::to_string(modifiers) + ":" + std::to_string(type) + "u";
}

constexpr int KITTY_LEFT_SHIFT = 57441;
constexpr int PRESS = 1, REPEAT = 2, RELEASE = 3;

const std::vector<Status> letterThenShiftedLetter = {
    {1030, 0, 'a'}, {30, 0, 'a'}, {1030, 1, 'A'}, {30, 1, 'A'}};

std::vector<Status> firstOf(const std::vector<Status>& statuses, std::size_t n)
{
    return std::vector<Status>(statuses.begin(), statuses.begin() + n);
}

// Taps a, then A, each once the one before has shown, then Escape.
void typeLetterThenShiftedLetter(Terminal& t)
{
    t.typeAndSee("a", firstOf(letterThenShiftedLetter, 2));
    t.typeAndSee("A", letterThenShiftedLetter);
    t.type("\x1b");
}

class TerminalRun : public ::testing::Test {
protected:
    // Runs the whole program in a terminal; keys is called once the
    // diagnostic watches the keyboard.
    template <typename Keys>
    void run(bool kitty, Keys keys, const std::vector<Status>& statuses)
    {
        Terminal terminal(directory, kitty);
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.readUntil(tstevent::shown(tstevent::timerCount(2)), 10000))
            << "the diagnostic did not start watching";
        EXPECT_TRUE(terminal.askedForKitty());
        keys(terminal);
        EXPECT_EQ(terminal.finish(), 0);

        EXPECT_EQ(tstevent::afterBanner(terminal.printed()),
            tstevent::expectedConsoleAfterBanner(statuses));
        std::vector<std::string> files = tstevent::filesIn(directory);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(tstevent::readFile(directory + "/" + files[0]), tstevent::expectedLog(statuses));
    }

    ScratchDirectory scratch;
    const std::string& directory = scratch.path;
};

TEST_F(TerminalRun, KittyTerminalGivesExactPressesRepeatsAndReleases)
{
    run(
        true,
        [](Terminal& t) {
            t.typeAndSee(kittyKey(97, 1, PRESS), firstOf(letterThenShiftedLetter, 1));
            t.type(kittyKey(97, 1, REPEAT));
            t.type(kittyKey(97, 1, REPEAT));
            t.typeAndSee(kittyKey(97, 1, RELEASE), firstOf(letterThenShiftedLetter, 2));
            t.type(kittyKey(KITTY_LEFT_SHIFT, 2, PRESS));
            t.typeAndSee(kittyKey(97, 2, PRESS, 65), firstOf(letterThenShiftedLetter, 3));
            t.typeAndSee(kittyKey(97, 2, RELEASE, 65), letterThenShiftedLetter);
            // Some terminals leave the Shift bit off the Shift key's own release.
            t.type(kittyKey(KITTY_LEFT_SHIFT, 1, RELEASE));
            t.type(kittyKey(27, 1, PRESS));
        },
        letterThenShiftedLetter);
}

TEST_F(TerminalRun, LegacyTerminalTypesTaps)
{
    run(
        false, [](Terminal& t) { typeLetterThenShiftedLetter(t); }, letterThenShiftedLetter);
}

// Raw: no line editing, no echo, no signal keys, input bytes as typed.
void expectRaw(const termios& modes)
{
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(modes.c_iflag & (ICRNL | IXON), 0u);
}

void expectSameModes(const termios& after, const termios& before)
{
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_TRUE(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(before.c_cc)));
}

// A key script in a terminal: the script types its keys, the terminal is
// read all the while and its Escape ends the run; a script that ends without
// Escape is no reason to end while someone can still type.
struct ScriptCase {
    const char* name;
    bool kitty;
    std::string escape;  // Escape as this terminal sends it
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

const ScriptCase scriptCases[] = {
    {"LegacyTerminal", false, "\x1b"},  // an Escape byte alone: Escape once nothing follows
    {"KittyTerminal", true, kittyKey(27, 1, PRESS)},
};

class ScriptInTerminal : public TerminalRun, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptInTerminal, ScriptKeysShowAndTheTerminalsEscapeEndsTheRun)
{
    const ScriptCase& c = GetParam();
    ScratchDirectory keys;
    std::string script = keys.path + "/keys.txt";
    tstevent::writeFile(script, "1E 9E\n");
    const std::vector<Status> statuses = {{1030, 0, 'a'}, {30, 0, 'a'}};

    Terminal terminal(directory, c.kitty, script);
    ASSERT_TRUE(terminal.started());
    ASSERT_NE(terminal.modesBefore().c_lflag & ICANON, 0u)
        << "the terminal was raw before the program";
    ASSERT_TRUE(terminal.readUntil(tstevent::consoleWhileWatching(statuses), 20000))
        << "the script's keys were not shown:\n"
        << terminal.printed();
    expectRaw(terminal.modes());
    terminal.type("", 500);  // time enough for a wrong end to come
    terminal.type(c.escape);
    EXPECT_EQ(terminal.finish(), 0);

    EXPECT_EQ(
        tstevent::afterBanner(terminal.printed()), tstevent::expectedConsoleAfterBanner(statuses));
    EXPECT_EQ(tstevent::filesIn(directory), std::vector<std::string>{"debug.log"});
    EXPECT_EQ(tstevent::readFile(directory + "/debug.log"), tstevent::expectedLog(statuses));
    expectSameModes(terminal.modes(), terminal.modesBefore());
}

INSTANTIATE_TEST_SUITE_P(Keys, ScriptInTerminal, ::testing::ValuesIn(scriptCases),
    [](const auto& info) { return std::string(info.param.name); });

// A session typed on a terminal and recorded over an older record, then
// the record replayed as a key script with no terminal, at the default
// interval and at none: the same statuses, console and log.
TEST_F(TerminalRun, RecordedSessionReplaysTheSame)
{
    ScratchDirectory records;
    std::string record = records.path + "/session.txt";
    tstevent::writeFile(record, "# an older record\n1E 9E 01\n");

    std::string recordedConsole;
    {
        Terminal terminal(directory, false, "", record);
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.readUntil(tstevent::shown(tstevent::timerCount(2)), 10000))
            << "the diagnostic did not start watching";
        typeLetterThenShiftedLetter(terminal);
        EXPECT_EQ(terminal.finish(), 0);
        recordedConsole = tstevent::afterBanner(terminal.printed());
    }
    std::string recordedLog = tstevent::readFile(directory + "/debug.log");
    EXPECT_EQ(recordedConsole, tstevent::expectedConsoleAfterBanner(letterThenShiftedLetter));
    EXPECT_EQ(recordedLog, tstevent::expectedLog(letterThenShiftedLetter));
    EXPECT_EQ(tstevent::filesIn(directory), std::vector<std::string>{"debug.log"});
    ASSERT_EQ(tstevent::filesIn(records.path), std::vector<std::string>{"session.txt"});

    std::string recorded = tstevent::readFile(record);
    const std::string header = "# key script recorded by tstevent on ";
    EXPECT_EQ(recorded.substr(0, header.size()), header) << recorded;
    // Taps of a, of Shift+A, then Escape; the release of Escape is recorded
    // only when it was handed over before the program stopped.
    std::vector<int> typed = {0x1E, 0x9E, 0x2A, 0x1E, 0x9E, 0xAA, 0x01};
    std::vector<int> bytes = tstevent::recordedBytes(recorded);
    if (bytes.size() == typed.size() + 1 && bytes.back() == 0x81)
        bytes.pop_back();
    EXPECT_EQ(bytes, typed) << recorded;

    for (const char* interval : {"", "0"}) {
        SCOPED_TRACE(std::string("replayed at ORVANE_KEY_INTERVAL_MS=") +
            (*interval ? interval : "(unset)"));
        ScratchDirectory replay;
        child::Options options = tstevent::program(replay.path);
        options.input = child::Input::piped("");
        tstevent::setting(options, "ORVANE_SCANCODES", record);
        tstevent::setting(options, "ORVANE_KEY_INTERVAL_MS", interval);
        child::Result r = child::run(options);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tstevent::afterBanner(r.out), recordedConsole);
        EXPECT_EQ(tstevent::filesIn(replay.path), std::vector<std::string>{"debug.log"});
        EXPECT_EQ(tstevent::readFile(replay.path + "/debug.log"), recordedLog);
    }
}

}  // namespace
