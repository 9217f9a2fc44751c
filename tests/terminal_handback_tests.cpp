// The user's terminal handed back as it was: the real tstevent under a
// pseudo-terminal, with the test playing the terminal, ended or stopped in
// the ways a user's session ends or stops it. Nothing the program asked the
// terminal for reaches the shell after it.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

const std::string DEVICE_QUERY = "\x1b[c";
const std::string DEVICE_REPLY = "\x1b[?62;22c";
const std::string END_MARK = "[after the program]";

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

}  // namespace
