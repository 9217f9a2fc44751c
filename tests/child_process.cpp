// child_process.cpp: the child's descriptors, environment and start, and
// the one loop that feeds its input, reads its output and waits for it.
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

extern char** environ;

namespace child {

namespace {

using Clock = std::chrono::steady_clock;

// The environment the child gets, as NAME=value strings.
std::vector<std::string> environmentFor(const Options& options)
{
    std::vector<std::string> entries;
    if (!options.wholeEnvironment)
        for (char** e = environ; *e != nullptr; e++)
            entries.emplace_back(*e);
    for (const auto& [name, value] : options.environment) {
        std::erase_if(entries, [&name = name](const std::string& entry) {
            return entry.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (value)
            entries.push_back(name + "=" + *value);
    }
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Moves fd above the standard descriptors, so that placing one standard
// descriptor never overwrites the source of another.
int aboveStandard(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// In the child: path opened above the standard descriptors; the child
// exits when it cannot be opened.
int openForChild(const char* path, int flags)
{
    int fd = aboveStandard(open(path, flags | O_CLOEXEC, 0644));
    if (fd < 0)
        _exit(126);
    return fd;
}

// In the child: the descriptor to place as standard output or error, -1 to
// close it, -2 to leave the test's.
int outputSource(const Output& output, int pipeEnd)
{
    switch (output.kind) {
    case Output::Kind::Capture: return pipeEnd;
    case Output::Kind::Closed: return -1;
    case Output::Kind::Inherit: return -2;
    case Output::Kind::File: break;
    }
    return openForChild(output.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
}

// The same for standard input; -2 for a terminal, which is placed already.
int inputSource(const Input& input, int pipeEnd)
{
    switch (input.kind) {
    case Input::Kind::Text: return pipeEnd;
    case Input::Kind::Closed: return -1;
    case Input::Kind::Terminal: return -2;
    case Input::Kind::Null: return openForChild("/dev/null", O_RDONLY);
    case Input::Kind::File: break;
    }
    return openForChild(input.path.c_str(), O_RDONLY);
}

// A pipe whose two ends close at exec; [0] is read.
bool makePipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    ends[0] = aboveStandard(ends[0]);
    ends[1] = aboveStandard(ends[1]);
    return true;
}

// Writes what it can of bytes to a descriptor that does not block; a reader
// that has gone is an error, not a SIGPIPE for the test.
bool writeSome(int fd, std::string& bytes)
{
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EPIPE) {
        timespec none{};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (n > 0)
        bytes.erase(0, static_cast<std::size_t>(n));
    return n >= 0 || errno == EAGAIN || errno == EINTR;
}

}  // namespace

Child::Child(const Options& options) { start(nullptr, options); }

Child::Child(const std::function<int()>& body, const Options& options) { start(&body, options); }

void Child::start(const std::function<int()>* body, const Options& options)
{
    deadline = Clock::now() + options.limit;
    terminal = options.input.kind == Input::Kind::Terminal;
    std::vector<std::string> environment = environmentFor(options);
    std::vector<char*> envp = pointersTo(environment);
    std::vector<std::string> argvStrings = options.argv;
    std::vector<char*> argv = pointersTo(argvStrings);
    if (body == nullptr && argvStrings.empty())
        return;

    // The test's ends and the child's ends of the standard descriptors.
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    int slave = -1;
    if (terminal) {
        winsize size{options.input.rows, options.input.columns, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            return;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        tcgetattr(master, &modesBefore);
        out = master;
    } else {
        bool made = (options.input.kind != Input::Kind::Text || makePipe(inPipe)) &&
            (options.output.kind != Output::Kind::Capture || makePipe(outPipe)) &&
            (options.errors.kind != Output::Kind::Capture || makePipe(errPipe));
        if (!made) {
            for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
                if (fd >= 0)
                    close(fd);
            return;
        }
    }

    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
        if (terminal) {
            close(master);
            if (login_tty(slave) != 0)
                _exit(126);
        } else {
            setpgid(0, 0);
            int sources[3] = {inputSource(options.input, inPipe[0]),
                outputSource(options.output, outPipe[1]), outputSource(options.errors, errPipe[1])};
            for (int fd = 0; fd < 3; fd++)
                if (sources[fd] >= 0)
                    dup2(sources[fd], fd);
            for (int fd = 0; fd < 3; fd++)
                if (sources[fd] == -1)
                    close(fd);
            for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
                if (fd >= 0)
                    close(fd);
            for (int fd : sources)
                if (fd > STDERR_FILENO)
                    close(fd);
        }
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
            _exit(126);
        environ = envp.data();
        if (options.beforeStart)
            options.beforeStart();
        if (body == nullptr) {
            execvp(argv[0], argv.data());
            _exit(127);
        }
        int status = (*body)();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }

    if (terminal) {
        close(slave);
    } else {
        if (pid_ > 0)
            setpgid(pid_, pid_);  // as the child does, whichever comes first
        for (int fd : {inPipe[0], outPipe[1], errPipe[1]})
            if (fd >= 0)
                close(fd);
        in = inPipe[1];
        out = outPipe[0];
        err = errPipe[0];
        if (in >= 0)
            fcntl(in, F_SETFL, O_NONBLOCK);
        keepInput = options.input.keptOpen;
        pendingInput = options.input.text;
        if (pendingInput.empty() && !keepInput)
            closeInput();
    }
    if (pid_ < 0)
        closeAll();
}

Child::~Child()
{
    if (started() && !reaped) {
        killAll();
        waitpid(pid_, nullptr, 0);
    }
    closeAll();
}

void Child::closeAll()
{
    closeInput();
    if (out >= 0 && out != master)
        close(out);
    if (err >= 0)
        close(err);
    if (master >= 0)
        close(master);
    out = err = master = -1;
}

void Child::closeInput()
{
    if (in >= 0)
        close(in);
    in = -1;
}

bool Child::send(const std::string& bytes)
{
    int fd = terminal ? master : in;
    if (fd < 0)
        return false;
    pendingInput += bytes;
    if (terminal) {
        while (!pendingInput.empty())
            if (!writeSome(fd, pendingInput))
                return false;
        return true;
    }
    auto limit = Clock::now() + Milliseconds(20000);
    while (!pendingInput.empty() && in >= 0 && Clock::now() < limit)
        pump(Milliseconds(50));
    return pendingInput.empty();
}

void Child::signal(int number) const
{
    if (started() && !reaped)
        kill(pid_, number);
}

void Child::killAll()
{
    if (kill(-pid_, SIGKILL) != 0)
        kill(pid_, SIGKILL);
}

// One wait of up to wait for the child's output or room for its input;
// reads and writes what is ready.
void Child::pump(Milliseconds wait)
{
    pollfd fds[3];
    std::string* sinks[3];
    nfds_t n = 0;
    for (auto [fd, sink] : {std::pair{out, &result.out}, {err, &result.err}}) {
        if (fd >= 0) {
            fds[n] = {fd, POLLIN, 0};
            sinks[n++] = sink;
        }
    }
    if (in >= 0 && !pendingInput.empty()) {
        fds[n] = {in, POLLOUT, 0};
        sinks[n++] = nullptr;
    }
    if (poll(fds, n, static_cast<int>(wait.count())) <= 0)
        return;
    for (nfds_t i = 0; i < n; i++) {
        if (fds[i].revents == 0)
            continue;
        if (sinks[i] == nullptr) {
            if (!writeSome(in, pendingInput) || (pendingInput.empty() && !keepInput))
                closeInput();
            continue;
        }
        char buffer[4096];
        ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The end of the output; a terminal's is EIO once no one holds
            // it, and the terminal stays open for its modes.
            if (fds[i].fd != master)
                close(fds[i].fd);
            (sinks[i] == &result.out ? out : err) = -1;
        }
    }
}

bool Child::reap()
{
    if (!reaped && started()) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            note(status);
    }
    return reaped;
}

void Child::note(int status)
{
    reaped = true;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    closeInput();
}

bool Child::ended() const { return reaped && out < 0 && err < 0; }

bool Child::waitFor(const std::function<bool()>& condition, Milliseconds limit)
{
    auto until = std::min(Clock::now() + limit, deadline);
    while (!condition()) {
        reap();
        if (ended() || !started())
            return condition();
        if (Clock::now() >= until)
            return false;
        pump(Milliseconds(50));
    }
    return true;
}

bool Child::waitForOutput(const std::string& text, Milliseconds limit)
{
    return waitFor([&] { return result.out.find(text) != std::string::npos; }, limit);
}

bool Child::runsFor(Milliseconds time)
{
    waitFor([] { return false; }, time);
    return !reap();
}

termios Child::terminalModes() const
{
    termios now{};
    if (terminal)
        tcgetattr(master, &now);
    return now;
}

Result Child::finish()
{
    if (!started())
        return result;
    // After a kill at the limit, what is left in the pipes is still read.
    auto grace = deadline + Milliseconds(2000);
    while (!(reap() && ended()) && Clock::now() < grace) {
        if (!result.timedOut && Clock::now() >= deadline) {
            result.timedOut = true;
            killAll();
        }
        pump(Milliseconds(50));
    }
    if (!reaped) {
        killAll();
        int status = 0;
        if (waitpid(pid_, &status, 0) == pid_)
            note(status);
    }
    closeInput();
    return result;
}

Result run(const Options& options) { return Child(options).finish(); }

Result run(const std::function<int()>& body, const Options& options)
{
    return Child(body, options).finish();
}

}  // namespace child
