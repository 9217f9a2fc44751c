// The machine under a pseudo-terminal, as a user's terminal runs it: the
// protocol query, raw mode, keys, the ways out, and the terminal as it was
// afterwards. The test plays the terminal with recorded replies and keys.
#include "pc/console.h"
#include "host/power.h"
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char QUERY[] = "\x1b[?u\x1b[c";
constexpr char KITTY_REPLIES[] = "\x1b[?0u\x1b[?62;22c";
constexpr char LEGACY_REPLY[] = "\x1b[?62;22c";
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

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

// The program: powers the machine on, waits for the key q and prints it.
[[noreturn]] void program(const char* outputPath)
{
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (outputPath) {
        int fd = open(outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    PC_PowerOn();
    char line[] = "got ?\n";
    while ((line[4] = static_cast<char>(getch())) != 'q') {
    }
    CONSOLE_Write(line, sizeof line - 1);
    PC_PowerOff();
    _exit(0);
}

class TerminalTest : public ::testing::TestWithParam<TerminalCase> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pc_terminal.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        outputPath = dir + "/out.txt";
    }
    void TearDown() override
    {
        unlink(outputPath.c_str());
        rmdir(dir.c_str());
    }

    // Reads what the program sends until text appears or 5 s pass.
    bool readUntil(const std::string& text)
    {
        for (int waited = 0; seen.find(text) == std::string::npos; waited += 10) {
            if (waited > 5000 || !readSome(10))
                return seen.find(text) != std::string::npos;
        }
        return true;
    }
    bool readSome(int timeoutMs)
    {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0)
            return true;
        char chunk[512];
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        seen.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    void send(const std::string& bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    int waitForExit()
    {
        int status = 0;
        for (int waited = 0; waited < 5000; waited += 10) {
            if (waitpid(child, &status, WNOHANG) == child)
                return status;
            if (!readSome(10))
                usleep(10000);  // the terminal is closed: the exit is on its way
        }
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the program did not end";
        return status;
    }

    std::string dir, outputPath, seen;
    int master = -1;
    pid_t child = -1;
};

TEST_P(TerminalTest, TerminalIsRestoredOnEveryWayOut)
{
    const TerminalCase& c = GetParam();
    child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Starts only once the test has read the terminal's settings as they
        // were before, so it never reads them already in raw mode.
        char go;
        if (read(STDIN_FILENO, &go, 1) != 1)
            _exit(3);
        program(c.stdoutToFile ? outputPath.c_str() : nullptr);
    }
    termios before;
    ASSERT_EQ(tcgetattr(master, &before), 0);
    send("\n");

    ASSERT_TRUE(readUntil(QUERY));
    termios during;
    ASSERT_EQ(tcgetattr(master, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(during.c_oflag & OPOST, 0u);  // output unchanged
    send(c.kitty ? KITTY_REPLIES : LEGACY_REPLY);
    if (c.kitty)
        ASSERT_TRUE(readUntil(PUSH));
    else
        usleep(100000);

    switch (c.ending) {
    case Ending::Key: send(c.kitty ? "\x1b[113u\x1b[113;1:3u" : "q"); break;
    case Ending::TripleCtrlC:
        for (int i = 0; i < 3; ++i)
            send(c.kitty ? "\x1b[57442;5u\x1b[99;5u\x1b[99;5:3u\x1b[57442;1:3u" : "\x03");
        break;
    case Ending::Signal: kill(child, c.signal); break;
    }
    int status = waitForExit();
    while (readSome(50)) {
        if (seen.find(POP) != std::string::npos || !c.kitty)
            break;
    }

    if (c.ending == Ending::Key) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.ending == Ending::TripleCtrlC ? SIGINT : c.signal);
    }
    termios after;
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    std::size_t push = seen.find(PUSH);
    if (c.kitty) {
        ASSERT_NE(push, std::string::npos);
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
