// The event diagnostic in a terminal: the real tstevent under a
// pseudo-terminal, with the test playing the terminal. One terminal speaks
// the kitty keyboard protocol (it answers the program's CSI ? u query before
// the CSI c reply and then sends key events with press, repeat and release
// types); the other does not (it answers CSI c only, and its characters are
// taps). Console output (without the terminal's control sequences and line
// end translation) and debug.log are compared byte for byte.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using tstevent::Status;
using Clock = std::chrono::steady_clock;

const std::string KITTY_QUERY = "\x1b[?u";
const std::string DEVICE_QUERY = "\x1b[c";
const std::string KITTY_FLAGS_REPLY = "\x1b[?0u";
const std::string DEVICE_REPLY = "\x1b[?62;22c";

// The test's end of a terminal in which tstevent runs.
class Terminal {
public:
    Terminal(const std::string& directory, bool speaksKitty) : kitty(speaksKitty)
    {
        winsize size{25, 80, 0, 0};
        pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            if (chdir(directory.c_str()) != 0)
                _exit(126);
            unsetenv("ORVANE_SCANCODES");
            unsetenv("ORVANE_KEY_INTERVAL_MS");
            setenv("ORVANE_DISPLAY", "stream", 1);
            setenv("TERM", "xterm-256color", 1);
            execl(TSTEVENT_PATH, "tstevent", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Terminal()
    {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
    }

    bool started() const { return pid > 0 && master >= 0; }

    // Reads what the program sends for up to ms milliseconds, answering its
    // queries as this terminal does; true once text has been printed.
    bool readUntil(const std::string& text, int ms)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            if (!text.empty() && printed().find(text) != std::string::npos)
                return true;
            if (!readSome(20))
                return false;
        }
        return !text.empty() && printed().find(text) != std::string::npos;
    }

    // Sends bytes as typed keys, then lets the program take them in.
    void type(const std::string& bytes, int settleMs = 120)
    {
        if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            ADD_FAILURE() << "terminal input not written";
        readUntil("", settleMs);
    }

    // Reads to the end of the program's output and answers its exit status;
    // -1 when it has not ended within 15 s (it is then killed).
    int finish()
    {
        readUntil("", 15000);
        int wstatus = 0;
        for (int i = 0; i < 50 && waitpid(pid, &wstatus, WNOHANG) == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid, &wstatus, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            exited = true;
            return -1;
        }
        exited = true;
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }

    // What the program printed, without the control sequences it sent the
    // terminal and with the terminal's CR LF line ends back to LF.
    std::string printed() const
    {
        std::string out;
        for (std::size_t i = 0; i < received.size(); i++) {
            if (received[i] == '\x1b') {
                i = controlSequenceEnd(i);
                continue;
            }
            if (received[i] == '\r' && i + 1 < received.size() && received[i + 1] == '\n')
                continue;
            out += received[i];
        }
        return out;
    }

    bool askedForKitty() const { return received.find(KITTY_QUERY) != std::string::npos; }

private:
    // Index of the last byte of the escape sequence starting at i.
    std::size_t controlSequenceEnd(std::size_t i) const
    {
        if (i + 1 < received.size() && received[i + 1] == '[') {
            for (std::size_t j = i + 2; j < received.size(); j++)
                if (received[j] >= 0x40 && received[j] <= 0x7E)
                    return j;
            return received.size();
        }
        return i + 1;
    }

    // One read with a timeout; false at the end of the output.
    bool readSome(int ms)
    {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, ms) <= 0)
            return true;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        received.append(buffer, n);
        answerQueries();
        return true;
    }

    void answerQueries()
    {
        for (;;) {
            std::size_t kittyAt = received.find(KITTY_QUERY, scanned);
            std::size_t deviceAt = received.find(DEVICE_QUERY, scanned);
            std::size_t at = std::min(kittyAt, deviceAt);
            if (at == std::string::npos)
                return;
            const std::string& query = at == kittyAt ? KITTY_QUERY : DEVICE_QUERY;
            std::string reply = at == kittyAt ? (kitty ? KITTY_FLAGS_REPLY : "") : DEVICE_REPLY;
            if (!reply.empty() && write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                ADD_FAILURE() << "reply not written";
            scanned = at + query.size();
        }
    }

    bool kitty;
    pid_t pid = -1;
    int master = -1;
    bool exited = false;
    std::string received;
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

class TerminalRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(directory.empty()); }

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

        EXPECT_EQ(tstevent::afterBanner(terminal.printed()), tstevent::expectedConsoleAfterBanner(statuses));
        std::vector<std::string> files = tstevent::filesIn(directory);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(tstevent::readFile(directory + "/" + files[0]), tstevent::expectedLog(statuses));
    }

    tstevent::ScratchDirectory scratch;
    const std::string& directory = scratch.path;
};

TEST_F(TerminalRun, KittyTerminalGivesExactPressesRepeatsAndReleases)
{
    run(true,
        [](Terminal& t) {
            t.type(kittyKey(97, 1, PRESS));
            t.type(kittyKey(97, 1, REPEAT));
            t.type(kittyKey(97, 1, REPEAT));
            t.type(kittyKey(97, 1, RELEASE));
            t.type(kittyKey(KITTY_LEFT_SHIFT, 2, PRESS));
            t.type(kittyKey(97, 2, PRESS, 65));
            t.type(kittyKey(97, 2, RELEASE, 65));
            // Some terminals leave the Shift bit off the Shift key's own release.
            t.type(kittyKey(KITTY_LEFT_SHIFT, 1, RELEASE));
            t.type(kittyKey(27, 1, PRESS));
        },
        letterThenShiftedLetter);
}

TEST_F(TerminalRun, LegacyTerminalTypesTaps)
{
    run(false,
        [](Terminal& t) {
            t.type("a", 300);
            t.type("A", 300);
            t.type("\x1b", 300);
        },
        letterThenShiftedLetter);
}

}  // namespace
