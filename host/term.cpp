// term.cpp: the user's terminal. Raw mode and the keyboard protocol are
// set up here and undone here, on every exit path: power-off (normal return
// and exit() from inside the engine), every signal whose default action ends
// the process, and an end with a status of the program's own choosing
// from another thread (TERM_ExitWithStatus); all but a fault's signal then
// tell the end's notes (TERM_AtEndBySignal). Queries and protocol sequences go to the terminal
// device itself, so a redirected standard output carries nothing but the
// engine's bytes; the answer to a query is read before the terminal is
// given back, however the program ends.
#include "host/term.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <ctime>
#include <unistd.h>

namespace {

constexpr unsigned MAX_RESTORE_HOOKS = 4;
constexpr std::size_t MAX_PROTOCOL_SEQUENCE = 16;
// A refusal of a key script quotes its path and a token: room for both escaped.
constexpr std::size_t MAX_EXIT_NOTE = 2048;
// The signals below the real-time ones whose default action ends the
// process; the real-time ones, from SIGRTMIN to SIGRTMAX, all end it too.
constexpr int EXIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU,
    SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGUSR1, SIGUSR2, SIGVTALRM,
    SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT};

// The signals of a fault in the program itself: they end it at once, with
// no end notes, since its state cannot be trusted to tell them.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

int ttyFd = -1;
// The terminal opened anew, without blocking: the answer is read there, so
// that a read never waits for bytes the input thread took first.
int answerFd = -1;
termios savedSettings;
termios rawSettings;
std::atomic<bool> rawActive{false};
std::atomic<bool> suspended{false};
std::atomic<bool> answerOwed{false};
std::atomic<bool> restored{false};
char pushSequence[MAX_PROTOCOL_SEQUENCE];
char popSequence[MAX_PROTOCOL_SEQUENCE];
std::atomic<std::size_t> pushLength{0};
std::atomic<std::size_t> popLength{0};
char exitNote[MAX_EXIT_NOTE];
std::atomic<std::size_t> exitNoteLength{0};
std::atomic<int> exitStatus{0};
void (*restoreHooks[MAX_RESTORE_HOOKS])();
std::atomic<unsigned> hookCount{0};
std::atomic<void (*)()> endNotes{nullptr};

void writeAll(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

std::int64_t monotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads and drops what the terminal sends until the end of a device
// attributes answer ("CSI ? ... c"), the input thread reads it, or
// TERM_ANSWER_WAIT_MS pass; without a descriptor of its own for it, only
// waits for the input thread. Async-signal-safe.
void readOwedAnswer()
{
    enum { Other, Escape, Bracket, Private } state = Other;
    std::int64_t deadline = monotonicMs() + TERM_ANSWER_WAIT_MS;
    while (answerOwed.load()) {
        std::int64_t left = deadline - monotonicMs();
        if (left <= 0)
            break;
        pollfd fd{answerFd, POLLIN, 0};
        int ready =
            poll(&fd, 1, static_cast<int>(left < 10 ? left : 10));  // the thread may read it
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        unsigned char bytes[64];
        ssize_t n = read(answerFd, bytes, sizeof bytes);
        if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN)))
            break;
        for (ssize_t i = 0; i < n; ++i) {
            unsigned char b = bytes[i];
            if (b == 0x1B)
                state = Escape;
            else if (state == Escape)
                state = b == '[' ? Bracket : Other;
            else if (state == Bracket)
                state = b == '?' ? Private : Other;
            else if (state == Private && b >= 0x40 && b <= 0x7E) {
                state = Other;
                if (b == 'c')
                    answerOwed.store(false);
            }
        }
    }
    answerOwed.store(false);
}

// Whether the process is in the foreground of its terminal (standard input,
// else standard output), or has none. Async-signal-safe.
bool inForeground()
{
    pid_t group = tcgetpgrp(STDIN_FILENO);
    if (group < 0)
        group = tcgetpgrp(STDOUT_FILENO);
    return group < 0 || group == getpgrp();
}

// The terminal back, the exit note, then what the normal end would tell,
// with every signal blocked until the handler returns (a wake-up would run
// the machine's interrupts meanwhile).
void endWithNotes(bool tellNotes = true)
{
    TERM_Restore();
    writeAll(STDERR_FILENO, exitNote, exitNoteLength.exchange(0));
    void (*tell)() = tellNotes ? endNotes.exchange(nullptr) : nullptr;
    if (!tell)
        return;
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    tell();
}

void onExitSignal(int signal)
{
    endWithNotes(std::find(std::begin(FAULT_SIGNALS), std::end(FAULT_SIGNALS), signal) ==
        std::end(FAULT_SIGNALS));
    raise(signal);  // the default action, reinstated on entry, follows the return
}

void onExitStatusSignal(int signal, siginfo_t* info, void*)
{
    if (!TERM_SentByItself(info)) {
        TERM_EndBySignal(signal);
        return;
    }
    endWithNotes();
    _exit(exitStatus.load());
}

}  // namespace

bool TERM_EnterRaw()
{
    if (rawActive.load() || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedSettings) != 0)
        return false;
    const char* name = ttyname(STDIN_FILENO);
    ttyFd = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    answerFd = name ? open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (ttyFd < 0)
        ttyFd = dup(STDIN_FILENO);
    termios& raw = rawSettings;
    raw = savedSettings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return false;
    restored.store(false);
    rawActive.store(true);
    return true;
}

void TERM_Send(const char* bytes, std::size_t count)
{
    if (ttyFd >= 0)
        writeAll(ttyFd, bytes, count);
}

void TERM_AnswerOwed() { answerOwed.store(true); }

void TERM_AnswerRead() { answerOwed.store(false); }

void TERM_PushProtocol(const char* push, const char* pop)
{
    std::size_t pushBytes = std::strlen(push), popBytes = std::strlen(pop);
    if (pushBytes > MAX_PROTOCOL_SEQUENCE || popBytes > MAX_PROTOCOL_SEQUENCE)
        return;
    std::memcpy(pushSequence, push, pushBytes);
    std::memcpy(popSequence, pop, popBytes);
    pushLength.store(pushBytes);
    popLength.store(popBytes);
    TERM_Send(push, pushBytes);
}

void TERM_SetExitNote(const char* line)
{
    std::size_t length = std::min(std::strlen(line), MAX_EXIT_NOTE - 1);
    std::memcpy(exitNote, line, length);
    exitNote[length] = '\n';
    exitNoteLength.store(length + 1);
}

int TERM_WakeSignal() { return SIGRTMIN; }

int TERM_StatusSignal() { return SIGRTMIN + 1; }

bool TERM_SentByItself(const siginfo_t* info) { return info->si_pid == getpid(); }

void TERM_EndBySignal(int signal)
{
    endWithNotes();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);  // taken once the handler returns, with the default action
}

void TERM_ExitWithStatus(int status)
{
    exitStatus.store(status);
    kill(getpid(), TERM_StatusSignal());
}

bool TERM_AtRestore(void (*restore)())
{
    unsigned n = hookCount.load();
    if (n >= MAX_RESTORE_HOOKS)
        return false;
    restoreHooks[n] = restore;
    hookCount.store(n + 1);
    return true;
}

void TERM_AtEndBySignal(void (*tell)()) { endNotes.store(tell); }

void TERM_Restore()
{
    if (restored.exchange(true))
        return;
    for (unsigned i = hookCount.load(); i-- > 0;)
        restoreHooks[i]();
    if (!rawActive.exchange(false) || suspended.load())
        return;
    writeAll(ttyFd, popSequence, popLength.exchange(0));
    readOwedAnswer();
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

void TERM_Suspend()
{
    if (suspended.exchange(true) || !rawActive.load())
        return;
    writeAll(ttyFd, popSequence, popLength.load());
    readOwedAnswer();
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

bool TERM_Resume()
{
    if (!suspended.load() || !inForeground())
        return false;
    if (rawActive.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings);
        writeAll(ttyFd, pushSequence, pushLength.load());
    }
    suspended.store(false);
    return true;
}

void TERM_WaitForForeground()
{
    struct sigaction stop {};
    sigaction(SIGTTOU, nullptr, &stop);
    if (stop.sa_handler == SIG_IGN)
        return;  // told to go on in the background
    while (!inForeground()) {
        kill(0, SIGTTOU);  // the process group stops until the shell puts it in the foreground
        timespec pause{0, 50000000};
        nanosleep(&pause, nullptr);  // an orphaned group is not stopped: look again later
    }
}

void TERM_InstallExitHandlers()
{
    struct sigaction action {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int signal : EXIT_SIGNALS)
        sigaction(signal, &action, nullptr);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        if (signal != TERM_WakeSignal() && signal != TERM_StatusSignal())
            sigaction(signal, &action, nullptr);
    action.sa_handler = nullptr;
    action.sa_sigaction = onExitStatusSignal;
    action.sa_flags = SA_SIGINFO;
    sigaction(TERM_StatusSignal(), &action, nullptr);
}
