// The child process helper that every test starting a program uses: what
// reaches the child (arguments, environment, directory, each kind of
// standard input, a terminal's size) and what comes back (output, errors,
// exit code or signal), and the time limit, which ends the whole process
// group.
#include "child_process.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Each test describes a child in an Options, mostly a sh -c script made by shell(), and checks the
// Result. Tests that need only the end of the child call child::run(). Those that act while it
// runs hold a child::Child: they wait for output first, so that the script is known to have got
// that far, then type or signal, and collect the end with finish().
child::Options shell(const std::string& script)
{
    child::Options options;
    options.argv = {"sh", "-c", script};
    return options;
}

struct RunCase {
    const char* name;
    child::Options options;
    std::string out, err;
    int exitCode, signal;
};

child::Options withInput(child::Options options, child::Input input)
{
    options.input = std::move(input);
    return options;
}

// At 1,048,576 bytes this is more than the 64 KiB a Linux pipe holds by default, so cat's output
// must be read while its input is still being written. Otherwise cat would block on its full
// output pipe.
const std::string ONE_MEGABYTE(1 << 20, 'x');

TEST(ChildProcess, RunGivesOutputErrorsAndHowTheChildEnded)
{
    setenv("CHILD_TEST_KEPT", "kept", 1);
    setenv("CHILD_TEST_REMOVED", "there", 1);
    // The form ${NAME-none} gives none only for an unset variable, not for an empty one, so the
    // output tells removal from emptying.
    child::Options environment = shell("echo \"$CHILD_TEST_KEPT ${CHILD_TEST_REMOVED-none} $NEW\"");
    environment.environment = {{"CHILD_TEST_REMOVED", std::nullopt}, {"NEW", "new"}};
    child::Options whole;
    // The path is absolute because the child gets no PATH. A shell could add variables of its own,
    // where env prints just what it was given.
    whole.argv = {"/usr/bin/env"};
    whole.environment = {{"ONLY", "1"}};
    whole.wholeEnvironment = true;
    child::Options directory = shell("pwd");
    directory.directory = "/";
    ScratchDirectory scratch;
    const std::string file = scratch.file("input");
    scratch.write("input", "from a file");

    const RunCase cases[] = {
        {"exit code", shell("exit 3"), "", "", 3, 0},
        {"signal", shell("kill -TERM $$"), "", "", -1, SIGTERM},
        {"output and errors apart", shell("echo out; echo err >&2"), "out\n", "err\n", 0, 0},
        {"arguments", shell("echo \"$0|$1\"; exit 0"), "sh|\n", "", 0, 0},
        {"environment changed", environment, "kept none new\n", "", 0, 0},
        {"whole environment", whole, "ONLY=1\n", "", 0, 0},
        {"directory", directory, "/\n", "", 0, 0},
        {"piped text", withInput(shell("cat"), child::Input::piped("typed")), "typed", "", 0, 0},
        {"more text than a pipe holds", withInput(shell("cat"), child::Input::piped(ONE_MEGABYTE)),
            ONE_MEGABYTE, "", 0, 0},
        {"a file", withInput(shell("cat"), child::Input::file(file)), "from a file", "", 0, 0},
        {"/dev/null", shell("cat; echo end"), "end\n", "", 0, 0},
        {"closed",
            withInput(shell("if read x 2>/dev/null; then :; else echo closed; fi"),
                child::Input::closed()),
            "closed\n", "", 0, 0},
        {"a missing program",
            [] {
                child::Options o;
                o.argv = {"/nonexistent/program"};
                return o;
            }(),
            "", "", 127, 0},
    };
    for (const RunCase& c : cases) {
        child::Result r = child::run(c.options);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.signal, c.signal) << c.name;
        EXPECT_FALSE(r.timedOut) << c.name;
    }
    std::filesystem::remove(file);
}

TEST(ChildProcess, FunctionRunsInAChildWithItsResultAsTheExitCode)
{
    // The fork gives the child its own copy of memory, so the assignment in the body must leave
    // this one at 0.
    int inTheTest = 0;
    child::Result r = child::run(
        [&] {
            inTheTest = 1;
            // With a pipe as standard output the text waits in stdio's buffer, so it arrives only
            // if the child flushes that buffer as it ends.
            std::printf("printed");
            return 4;
        },
        {});
    EXPECT_EQ(r.out, "printed");
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(inTheTest, 0);
}

// The limit ends the child and what it started in its process group, here
// a sleep that holds the output pipe open.
TEST(ChildProcess, TimeLimitKillsTheProcessGroup)
{
    // $! is the process id of the background sleep, printed for the check below; wait keeps the
    // shell itself alive until the limit.
    child::Options options = shell("sleep 100 & echo $!; wait");
    options.limit = 500ms;
    child::Result r = child::run(options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    std::string pid = r.out.substr(0, r.out.find('\n'));
    ASSERT_FALSE(pid.empty());
    // Gone, or a zombie until whoever adopted it reaps it, once the kill
    // has taken effect.
    auto gone = [stat = "/proc/" + pid + "/stat"] {
        std::ifstream in(stat);
        std::string field, state;
        // The line starts like 1234 (sleep) S: number and name both pass through field, and the
        // third word is the state. A file that cannot be opened counts as gone.
        return !(in >> field >> field >> state) || state == "Z";
    };
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!gone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone()) << "the background sleep outlived the limit";
}

TEST(ChildProcess, TerminalHasItsSizeAndTakesWhatIsTyped)
{
    child::Options options = shell("stty size; read line; echo \"got $line\"");
    options.input = child::Input::terminal(30, 100);
    child::Child terminal(options);
    ASSERT_TRUE(terminal.started());
    EXPECT_NE(terminal.terminalModesBefore().c_lflag & ICANON, 0u);
    // The terminal turns the script's newline into a carriage return and a line feed. This wait
    // also makes sure the script runs before anything is typed.
    ASSERT_TRUE(terminal.waitForOutput("30 100\r\n", 20s)) << terminal.output();
    ASSERT_TRUE(terminal.send("abc\n"));
    EXPECT_TRUE(terminal.waitForOutput("got abc\r\n", 20s)) << terminal.output();
    child::Result r = terminal.finish();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.timedOut);
}

// Input kept open ends only with the child, so a reader of it waits on.
TEST(ChildProcess, InputKeptOpenDoesNotEnd)
{
    child::Options options = withInput(shell("cat"), child::Input::piped("text", true));
    child::Child cat(options);
    EXPECT_TRUE(cat.waitForOutput("text", 20s));
    // At the end of its input cat would exit, and this would be false.
    EXPECT_TRUE(cat.runsFor(200ms));
    cat.signal(SIGTERM);
    child::Result r = cat.finish();
    EXPECT_EQ(r.signal, SIGTERM);
}

}  // namespace
