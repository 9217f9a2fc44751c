// The machine under a pseudo-terminal, as a user's terminal runs it: the
// protocol query, raw mode, keys, the ways out, and the terminal as it was
// afterwards. The test plays the terminal with recorded replies and keys.
#include "pc/console.h"
#include "host/power.h"
#include "pc/machine.h"
#include "pc/pcdos.h"

#include "child_process.h"
#include "scratch_directory.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Asks for the kitty keyboard flags, then for the device attributes. A terminal without the
// protocol answers only the second, and that reply ends the wait for the first.
constexpr char QUERY[] = "\x1b[?u\x1b[c";
constexpr char KITTY_REPLIES[] = "\x1b[?0u\x1b[?62;22c";
constexpr char LEGACY_REPLY[] = "\x1b[?62;22c";
// Turns on the protocol's flags 1, 2, 4 and 8, which sum to 15; POP undoes it.
constexpr char PUSH[] = "\x1b[>15u";
constexpr char POP[] = "\x1b[<u";

enum class Ending { Key, TripleCtrlC, Signal };

struct TerminalCase {
    const char* name;
    bool kitty;
    Ending ending;
    int signal;         // sent by the terminal for Ending::Signal
    bool stdoutToFile;  // standard output redirected, standard input the terminal
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

// The program: powers the machine on, waits for the key q and prints it.
[[noreturn]] void program(const char* outputPath)
{
    // The SIGSEGV case would otherwise be able to leave a core file.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (outputPath) {
        int fd = open(outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Done before PC_PowerOn, so the machine finds standard output already redirected while
        // standard input stays the terminal.
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    PC_PowerOn();
    char line[] = "got ?\n";
    // Each key replaces the '?' at index 4, so the line reads "got q" when the loop ends.
    while ((line[4] = static_cast<char>(getch())) != 'q') {
    }
    CONSOLE_Write(line, sizeof line - 1);
    // Needed before _exit, which runs no exit handlers that could restore the terminal.
    PC_PowerOff();
    _exit(0);
}

class TerminalTest : public ::testing::TestWithParam<TerminalCase> {
protected:
    // Reads what the program sends until text appears.
    bool readUntil(const std::string& text)
    {
        return terminal->waitForOutput(text, std::chrono::seconds(20));
    }
    // A failed assertion here returns only from send; the test is marked as failed but goes on.
    void send(const std::string& bytes) { ASSERT_TRUE(terminal->send(bytes)); }

    ScratchDirectory dir;
    const std::string outputPath = dir.file("out.txt");
    // Declared last, so it is destroyed before the scratch directory.
    std::unique_ptr<child::Child> terminal;
};

TEST_P(TerminalTest, TerminalIsRestoredOnEveryWayOut)
{
    const TerminalCase& c = GetParam();
    child::Options options;
    options.input = child::Input::terminal();
    terminal = std::make_unique<child::Child>(
        [&]() -> int { program(c.stdoutToFile ? outputPath.c_str() : nullptr); }, options);
    ASSERT_TRUE(terminal->started());
    termios before = terminal->terminalModesBefore();

    ASSERT_TRUE(readUntil(QUERY));
    termios during = terminal->terminalModes();
    // With ISIG off, Ctrl+C reaches the program as input and raises no signal. The check can
    // follow QUERY at once only because the modes are set before the query is sent.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(during.c_oflag & OPOST, 0u);  // output unchanged
    send(c.kitty ? KITTY_REPLIES : LEGACY_REPLY);
    // PUSH shows that the replies were taken in. A legacy terminal gets no such sign, so the
    // program is simply given 100 ms.
    if (c.kitty)
        ASSERT_TRUE(readUntil(PUSH));
    else
        terminal->runsFor(std::chrono::milliseconds(100));

    switch (c.ending) {
    case Ending::Key: send(c.kitty ? "\x1b[113u\x1b[113;1:3u" : "q"); break;
    case Ending::TripleCtrlC:
        // In kitty form each round is left Ctrl down, c down, c up, Ctrl up; the ":3" marks a
        // release.
        for (int i = 0; i < 3; ++i)
            send(c.kitty ? "\x1b[57442;5u\x1b[99;5u\x1b[99;5:3u\x1b[57442;1:3u" : "\x03");
        break;
    case Ending::Signal: terminal->signal(c.signal); break;
    }
    child::Result r = terminal->finish();
    ASSERT_FALSE(r.timedOut) << "the program did not end";
    const std::string& seen = r.out;

    if (c.ending == Ending::Key) {
        EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal;
    } else {
        // The program must die of the signal itself, not exit with a status, so that its parent
        // sees the true cause.
        ASSERT_EQ(r.exitCode, -1);
        EXPECT_EQ(r.signal, c.ending == Ending::TripleCtrlC ? SIGINT : c.signal);
    }
    termios after = terminal->terminalModes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    std::size_t push = seen.find(PUSH);
    if (c.kitty) {
        ASSERT_NE(push, std::string::npos);
        // Searched from the push onwards, since a pop before it would not undo it.
        EXPECT_NE(seen.find(POP, push), std::string::npos);
    } else {
        EXPECT_EQ(push, std::string::npos);
    }
    if (c.stdoutToFile) {
        FILE* out = std::fopen(outputPath.c_str(), "rb");
        ASSERT_NE(out, nullptr);
        char text[64] = {};
        std::size_t n = std::fread(text, 1, sizeof text - 1, out);
        std::fclose(out);
        // The file gets a bare "\n"; on the terminal, output processing makes it "\r\n".
        EXPECT_EQ(std::string(text, n), c.ending == Ending::Key ? "got q\n" : "");
        EXPECT_EQ(seen.find("got"), std::string::npos);
    } else if (c.ending == Ending::Key) {
        EXPECT_NE(seen.find("got q\r\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(WaysOut, TerminalTest,
    ::testing::Values(TerminalCase{"KittyKey", true, Ending::Key, 0, false},
        TerminalCase{"LegacyKey", false, Ending::Key, 0, false},
        TerminalCase{"KittyKeyOutputRedirected", true, Ending::Key, 0, true},
        TerminalCase{"KittyTripleCtrlC", true, Ending::TripleCtrlC, 0, false},
        TerminalCase{"LegacyTripleCtrlC", false, Ending::TripleCtrlC, 0, false},
        TerminalCase{"KittySigterm", true, Ending::Signal, SIGTERM, false},
        TerminalCase{"KittySighup", true, Ending::Signal, SIGHUP, false},
        TerminalCase{"KittyClosedPipe", true, Ending::Signal, SIGPIPE, false},
        TerminalCase{"LegacySigint", false, Ending::Signal, SIGINT, true},
        TerminalCase{"KittyCrash", true, Ending::Signal, SIGSEGV, false}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
