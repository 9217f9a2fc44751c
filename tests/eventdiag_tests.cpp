// The event diagnostic end to end: the real tstevent run in a fresh
// directory with a key script or piped text; its whole console output and
// debug.log compared byte for byte (the banner's notice left out), and its
// exit status.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using tstevent::Status;

struct Result {
    std::string console;
    std::string errors;
    int status = -1;  // exit status, -1 when it did not exit normally
};

// Runs tstevent in directory with input on its standard input and the
// given ORVANE_SCANCODES (none when empty); gives up after 60 s.
Result runTstevent(const std::string& directory, const std::string& input, const std::string& script)
{
    Result r;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        if (!script.empty())
            setenv("ORVANE_SCANCODES", script.c_str(), 1);
        else
            unsetenv("ORVANE_SCANCODES");
        unsetenv("ORVANE_KEY_INTERVAL_MS");
        execl(TSTEVENT_PATH, "tstevent", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "standard input not written";
    close(in[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.console, &r.errors};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 1000) <= 0)
            continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    if (open > 0)
        kill(pid, SIGKILL);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    return r;
}

struct RunCase {
    const char* name;
    const char* script;  // scan-code bytes; null: the input below is piped
    const char* input;
    std::vector<Status> statuses;
};

const RunCase runCases[] = {
    {"LetterThenShiftedLetter", "1E 9E 2A 1E 9E AA 01", nullptr,
     {{1030, 0, 'a'}, {30, 0, 'a'}, {1030, 1, 'A'}, {30, 1, 'A'}}},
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
    {"CommentsAndWaitsInScript", "# a tap\n1E +40 9E\n+10 01 # done\n", nullptr, {{1030, 0, 'a'}, {30, 0, 'a'}}},
    {"PipedTextAsTaps", nullptr, "aA\x1b", {{1030, 0, 'a'}, {30, 0, 'a'}, {1030, 1, 'A'}, {30, 1, 'A'}}},
    {"PipedDigitsSpaceAndEnter", nullptr, "1! \n\x1b",
     {{1002, 0, '1'}, {2, 0, '1'}, {1002, 1, '!'}, {2, 1, '!'}, {1057, 0, ' '}, {57, 0, ' '},
      {1028, 0, '\r'}, {28, 0, '\r'}}},
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventDiagnosticRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(EventDiagnosticRun, ShowsAndLogsEveryChange)
{
    const RunCase& c = GetParam();
    tstevent::ScratchDirectory run, keys;
    const std::string& directory = run.path;
    const std::string& inputs = keys.path;
    ASSERT_FALSE(directory.empty());
    ASSERT_FALSE(inputs.empty());
    std::string script;
    if (c.script != nullptr) {
        script = inputs + "/keys.txt";
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(c.script, f);
        std::fclose(f);
    }

    Result r = runTstevent(directory, c.input != nullptr ? c.input : "", script);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(tstevent::afterBanner(r.console), tstevent::expectedConsoleAfterBanner(c.statuses));
    std::vector<std::string> files = tstevent::filesIn(directory);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(tstevent::readFile(directory + "/" + files[0]), tstevent::expectedLog(c.statuses));
}

INSTANTIATE_TEST_SUITE_P(Keys, EventDiagnosticRun, ::testing::ValuesIn(runCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
