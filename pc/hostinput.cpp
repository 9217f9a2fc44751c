// hostinput.cpp: the input thread. It turns a key script, typed text from a
// pipe or file, or the terminal's key events into scan-code bytes for the
// keyboard controller. Scripts and typed text are paced: nothing comes
// before 250 ms after the start, and ORVANE_KEY_INTERVAL_MS passes before
// each byte. Key events of a terminal that speaks the kitty protocol go at
// once, as typed; the taps made from a plain terminal's characters are paced.
#include "pc/hostinput.h"
#include "pc/devices.h"
#include "pc/hostkeys.h"
#include "pc/keyboard.h"
#include "pc/terminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <deque>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr std::int64_t NS_PER_MS = 1000000;
constexpr std::int64_t FIRST_KEY_DELAY_NS = 250 * NS_PER_MS;
constexpr int DETECTION_TIMEOUT_MS = 500;
constexpr char KITTY_QUERY[] = "\x1b[?u\x1b[c";
// Disambiguate, event types, alternate and base-layout keys, all keys as
// escape codes.
constexpr char KITTY_PUSH[] = "\x1b[>15u";
constexpr char KITTY_POP[] = "\x1b[<u";

const PC_Settings* settings = nullptr;
std::atomic<bool> running{false};
int stopFd = -1;
pthread_t inputThread;
std::int64_t nextDueNs = 0;
bool fromTerminal = false;    // standard input is a terminal, now raw
std::int64_t queriedMs = 0;   // when the terminal was asked for the protocol

struct PacedByte {
    std::uint8_t byte;
    std::int64_t dueNs;
};

// Waits until the absolute time or a stop; false on a stop.
bool waitUntil(std::int64_t dueNs)
{
    for (;;) {
        if (!running.load())
            return false;
        std::int64_t left = dueNs - RT_NowNs();
        if (left <= 0)
            return true;
        timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        pollfd fd{stopFd, POLLIN, 0};
        ppoll(&fd, 1, &timeout, nullptr);
    }
}

// The due time of the next paced byte: the interval after the previous
// one, or after now when that has passed.
std::int64_t nextPacedNs()
{
    std::int64_t now = RT_NowNs();
    if (nextDueNs < now)
        nextDueNs = now;
    nextDueNs += settings->keyIntervalMs * NS_PER_MS;
    return nextDueNs;
}

// Delivers a byte at its paced time; false on a stop.
bool paced(std::uint8_t byte)
{
    nextPacedNs();
    if (!waitUntil(nextDueNs))
        return false;
    KBC_HostScanCodeDue(byte, nextDueNs);
    return true;
}

void runScript()
{
    for (const KEYSCRIPT_Item& item : settings->script) {
        if (item.isWait) {
            nextDueNs += item.waitMs * NS_PER_MS;
        } else if (!paced(item.byte)) {
            return;
        }
    }
}

void runTypedText()
{
    unsigned char chunk[256];
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (!running.load())
            return;
        ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            std::vector<std::uint8_t> bytes;
            HOSTKEYS_TypeText(chunk[i], bytes);
            for (std::uint8_t byte : bytes)
                if (!paced(byte))
                    return;
        }
    }
}

std::int64_t nowMs()
{
    return RT_NowNs() / NS_PER_MS;
}

// Decodes the terminal's key events, from its answer to the protocol query
// on, until a stop; three Ctrl-C within a second end the program as SIGINT
// does.
void runTerminal()
{
    HOSTKEYS_Decoder decoder(queriedMs, DETECTION_TIMEOUT_MS);
    bool pushed = false;
    char chunk[256];
    std::vector<std::uint8_t> bytes;
    std::deque<PacedByte> taps;
    while (running.load()) {
        std::int64_t deadline = decoder.NextDeadlineMs();
        if (!taps.empty()) {
            std::int64_t tapMs = (taps.front().dueNs + NS_PER_MS - 1) / NS_PER_MS;
            deadline = deadline < 0 ? tapMs : std::min(deadline, tapMs);
        }
        int timeout = deadline < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, deadline - nowMs()));
        int n = TERM_Read(chunk, sizeof chunk, timeout, stopFd);
        if (n < 0)
            return;
        bytes.clear();
        for (int i = 0; i < n; ++i)
            decoder.Feed(static_cast<unsigned char>(chunk[i]), nowMs(), bytes);
        decoder.Tick(nowMs(), bytes);
        if (!pushed && decoder.Protocol() == HOSTKEYS_Protocol::Kitty) {
            TERM_SetPopSequence(KITTY_POP);
            TERM_Send(KITTY_PUSH, sizeof KITTY_PUSH - 1);
            pushed = true;
        }
        if (decoder.QuitRequested()) {
            TERM_Restore();
            kill(getpid(), SIGINT);
            return;
        }
        // A terminal without the protocol gives characters, which become
        // taps: they are paced like typed text, so that a program polling
        // the key state sees each press before its release, while the
        // terminal goes on being read.
        bool exact = decoder.Protocol() == HOSTKEYS_Protocol::Kitty;
        for (std::uint8_t byte : bytes) {
            if (exact && taps.empty())
                KBC_HostScanCode(byte);
            else
                taps.push_back({byte, nextPacedNs()});
        }
        while (!taps.empty() && taps.front().dueNs <= RT_NowNs()) {
            KBC_HostScanCodeDue(taps.front().byte, taps.front().dueNs);
            taps.pop_front();
        }
    }
}

void* inputMain(void*)
{
    RT_KeepDeadlines();
    nextDueNs = PC_StartNs() + FIRST_KEY_DELAY_NS;
    if (settings->haveScript)
        runScript();
    else if (fromTerminal)
        runTerminal();
    else
        runTypedText();
    return nullptr;
}

}  // namespace

void INPUT_Start(const PC_Settings& startSettings)
{
    if (running.load())
        return;
    settings = &startSettings;
    stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0)
        return;
    // The terminal is raw and asked for the protocol before the program goes
    // on: a key typed at once is neither echoed nor read as a line.
    fromTerminal = !settings->haveScript && TERM_EnterRaw();
    if (fromTerminal) {
        queriedMs = nowMs();
        TERM_Send(KITTY_QUERY, sizeof KITTY_QUERY - 1);
    }
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);  // signals stay with the main thread
    running.store(true);
    if (pthread_create(&inputThread, nullptr, inputMain, nullptr) != 0)
        running.store(false);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void INPUT_Stop()
{
    if (!running.exchange(false))
        return;
    std::uint64_t one = 1;
    ssize_t n = write(stopFd, &one, sizeof one);
    (void)n;
    pthread_join(inputThread, nullptr);
    close(stopFd);
    stopFd = -1;
}
