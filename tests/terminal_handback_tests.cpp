// The user's terminal handed back as it was: the real tstevent under a
// pseudo-terminal, with the test playing the terminal, ended or stopped in
// the ways a user's session ends or stops it. Nothing the program asked the
// terminal for reaches the shell after it.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string DEVICE_QUERY = "\x1b[c";
const std::string END_MARK = "[after the program]";
const std::string ENTER_ALTERNATE = "\x1b[?1049h";
const std::string LEAVE_ALTERNATE = "\x1b[?1049l";

// tstevent in the terminal display on a terminal that answers its query.
child::Options inTerminal(const std::string& directory)
{
    child::Options options = tstevent::program(directory);
    options.input = child::Input::terminal(25, 80);
    tstevent::setting(options, "TERM", "xterm-256color");
    return options;
}

bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
        std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs shellLine in a shell on a terminal that answers the device query at
// once, as a terminal emulator does; answers all that the terminal received.
std::string runAnswering(const std::string& directory, const std::string& shellLine)
{
    child::Options options = inTerminal(directory);
    options.argv = {"sh", "-c", shellLine};
    child::Child shell(options);
    EXPECT_TRUE(tstevent::readAnswering(shell, [&] {
        return shell.output().find(END_MARK) != std::string::npos;
    })) << shell.output();
    return shell.finish().out;
}

TEST(TerminalHandBack, TheAnswerToTheQueryIsReadWhenAClosedPipeEndsTheProgram)
{
    ScratchDirectory run;
    // The closed pipe ends the program at its next write: during the set-up
    // when head is quick to leave, else at the first key's message (a
    // waiting program writes nothing, so without keys it would wait on).
    std::string taps;
    for (int i = 0; i < 100; ++i)
        taps += "1E 9E\n";
    tstevent::writeFile(run.path + "/keys.txt", taps);
    // What the terminal holds for the shell after the program: read raw,
    // shown with cat -v (Escape as ^[), until 0.3 s pass with nothing.
    std::string received = runAnswering(run.path,
        std::string("ORVANE_SCANCODES=keys.txt '") + TSTEVENT_PATH + "' | head -c 10 >/dev/null; " +
            "stty -icanon -echo min 0 time 3; cat -v; echo '" + END_MARK + "'");
    std::size_t queried = received.find(DEVICE_QUERY);
    ASSERT_NE(queried, std::string::npos) << received;
    EXPECT_EQ(received.find("62;22c", queried), std::string::npos) << received;
}

// bash with job control on the terminal: it starts tstevent, goes on with
// afterProgram (from the separator that ends the program's command) and
// prints the end mark last.
child::Child jobShell(const std::string& directory, const std::string& afterProgram)
{
    child::Options options = inTerminal(directory);
    options.argv = {"bash", "-c",
        std::string("set -m; '") + TSTEVENT_PATH + "'" + afterProgram + "; echo '" + END_MARK +
            "'"};
    return child::Child(options);
}

// Escape ends the program in the foreground as always; the shell then
// prints its end mark and exits 0.
void endWithEscape(child::Child& shell)
{
    EXPECT_TRUE(shell.send("\x1b"));
    EXPECT_TRUE(shell.waitForOutput(END_MARK, child::Milliseconds(20000)));
    EXPECT_EQ(shell.finish().exitCode, 0);
}

// The process's state letter in /proc ('T' when stopped).
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// The process's one child, as /proc lists it; 0 while it has none.
pid_t onlyChild(pid_t pid)
{
    std::ifstream children(
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// A stop as a shell with job control sees it: tstevent is a job of its own
// in the terminal's foreground; SIGTSTP stops it, the shell takes the
// terminal back, and fg continues it in the foreground.
TEST(TerminalHandBack, AStopGivesTheTerminalBackAndTheContinueTakesItAgain)
{
    ScratchDirectory run;
    child::Child shell = jobShell(run.path, "; echo '[stopped]'; read line; fg");
    ASSERT_TRUE(tstevent::readUntilWatching(shell)) << shell.output();
    termios raw = shell.terminalModes();
    ASSERT_FALSE(sameModes(raw, shell.terminalModesBefore()));
    pid_t program = onlyChild(shell.pid());
    ASSERT_GT(program, 0);

    ASSERT_EQ(kill(program, SIGTSTP), 0);
    EXPECT_TRUE(shell.waitForOutput("[stopped]", child::Milliseconds(20000)));
    EXPECT_EQ(processState(program), 'T');
    EXPECT_TRUE(sameModes(shell.terminalModes(), shell.terminalModesBefore()));
    std::size_t left = shell.output().rfind(LEAVE_ALTERNATE);
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(shell.output().find(ENTER_ALTERNATE, left), std::string::npos);

    EXPECT_TRUE(shell.send("\n"));  // the shell's fg: SIGCONT, and the terminal's foreground
    EXPECT_TRUE(shell.waitFor(
        [&] {
            std::size_t entered = shell.output().find(ENTER_ALTERNATE, left);
            return entered != std::string::npos &&
                shell.output().find("TTimers", entered) != std::string::npos;
        },
        child::Milliseconds(20000)))
        << shell.output().substr(left);
    EXPECT_TRUE(sameModes(shell.terminalModes(), raw));
    endWithEscape(shell);
}

// A job started in the background waits, stopped, for the foreground
// before it sends the terminal anything or changes its modes.
TEST(TerminalHandBack, AJobStartedInTheBackgroundTouchesTheTerminalOnlyInTheForeground)
{
    ScratchDirectory run;
    child::Child shell =
        jobShell(run.path, " & sleep 0.5; echo '[in the background]'; read line; fg");
    ASSERT_TRUE(shell.waitForOutput("[in the background]", child::Milliseconds(20000)));
    const std::string before = shell.output();
    EXPECT_EQ(before.find(DEVICE_QUERY), std::string::npos) << before;
    EXPECT_EQ(before.find(ENTER_ALTERNATE), std::string::npos) << before;
    EXPECT_TRUE(sameModes(shell.terminalModes(), shell.terminalModesBefore()));
    EXPECT_TRUE(shell.send("\n"));
    ASSERT_TRUE(tstevent::readUntilWatching(shell)) << shell.output();
    endWithEscape(shell);
}

// An 80 x 24 terminal, one row short: no notice takes a row of the page,
// the view follows the cursor to the page's last row, and the end says a
// row was hidden.
TEST(TerminalHandBack, OneRowShortTheViewFollowsTheCursorAndTheEndSaysSo)
{
    ScratchDirectory run;
    child::Options options = inTerminal(run.path);
    options.input = child::Input::terminal(24, 80);
    child::Child program(options);
    ASSERT_TRUE(tstevent::readUntilWatching(program)) << program.output();
    EXPECT_TRUE(program.send("\x1b"));
    child::Result result = program.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.find("smaller than"), std::string::npos);
    // The banner's line feeds leave the cursor on the page's last row, which
    // the view's last row then shows.
    EXPECT_NE(result.out.find("\x1b[24;1H\x1b[?25h"), std::string::npos);
    EXPECT_NE(
        result.out.find("terminal: one row of the 25 was hidden (24 rows)"), std::string::npos)
        << tstevent::printedOnTerminal(result.out);
}

struct SignalCase {
    const char* name;
    int number;
};

// Signals whose default action ends the process without a core, among them
// those the host once used itself and the real-time ones it uses now.
std::vector<SignalCase> endingSignals()
{
    return {{"HUP", SIGHUP}, {"INT", SIGINT}, {"TERM", SIGTERM}, {"ALRM", SIGALRM},
        {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},
        {"POLL", SIGPOLL}, {"PWR", SIGPWR}, {"STKFLT", SIGSTKFLT}, {"RTMIN", SIGRTMIN},
        {"RTMIN_1", SIGRTMIN + 1}, {"RTMIN_2", SIGRTMIN + 2}, {"RTMAX", SIGRTMAX}};
}

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, RestoresTheTerminalThenEndsTheProgramAsItsDefaultDoes)
{
    ScratchDirectory run;
    child::Child program(inTerminal(run.path));
    ASSERT_TRUE(tstevent::readUntilWatching(program)) << program.output();
    std::size_t entered = program.output().rfind(ENTER_ALTERNATE);
    ASSERT_NE(entered, std::string::npos);
    program.signal(GetParam().number);
    child::Result result = program.finish();
    EXPECT_EQ(result.signal, GetParam().number) << "exit code " << result.exitCode;
    EXPECT_TRUE(sameModes(program.terminalModes(), program.terminalModesBefore()));
    EXPECT_NE(result.out.find(LEAVE_ALTERNATE, entered), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(endingSignals()),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
