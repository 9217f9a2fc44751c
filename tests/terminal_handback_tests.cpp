// The user's terminal handed back as it was: the real tstevent under a
// pseudo-terminal, with the test playing the terminal, ended or stopped in
// the ways a user's session ends or stops it. Nothing the program asked the
// terminal for reaches the shell after it.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string DEVICE_QUERY = "\x1b[c";
const std::string DEVICE_REPLY = "\x1b[?62;22c";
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

// Reads until the program has asked its query (its terminal is raw by
// then) and the page is drawn, answering the query.
bool waitUntilRunning(child::Child& program)
{
    bool answered = false;
    return program.waitFor(
        [&] {
            const std::string& out = program.output();
            if (!answered && out.find(DEVICE_QUERY) != std::string::npos)
                answered = program.send(DEVICE_REPLY);
            return answered && out.find("TTimers") != std::string::npos;
        },
        child::Milliseconds(20000));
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
    child::Options options = tstevent::program(directory);
    options.argv = {"sh", "-c", shellLine};
    options.input = child::Input::terminal(25, 80);
    tstevent::setting(options, "TERM", "xterm-256color");
    child::Child shell(options);
    bool answered = false;
    EXPECT_TRUE(shell.waitFor(
        [&] {
            if (!answered && shell.output().find(DEVICE_QUERY) != std::string::npos)
                answered = shell.send(DEVICE_REPLY);
            return shell.output().find(END_MARK) != std::string::npos;
        },
        child::Milliseconds(20000)))
        << shell.output();
    EXPECT_TRUE(answered);
    return shell.finish().out;
}

TEST(TerminalHandBack, TheAnswerToTheQueryIsReadWhenAClosedPipeEndsTheProgram)
{
    tstevent::ScratchDirectory run;
    ASSERT_FALSE(run.path.empty());
    // What the terminal holds for the shell after the program: read raw,
    // shown with cat -v (Escape as ^[), until 0.3 s pass with nothing.
    std::string received = runAnswering(run.path,
        std::string("'") + TSTEVENT_PATH + "' | head -c 10 >/dev/null; " +
            "stty -icanon -echo min 0 time 3; cat -v; echo '" + END_MARK + "'");
    std::size_t queried = received.find(DEVICE_QUERY);
    ASSERT_NE(queried, std::string::npos) << received;
    EXPECT_EQ(received.find("62;22c", queried), std::string::npos) << received;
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
    tstevent::ScratchDirectory run;
    ASSERT_FALSE(run.path.empty());
    child::Child program(inTerminal(run.path));
    ASSERT_TRUE(waitUntilRunning(program)) << program.output();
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
