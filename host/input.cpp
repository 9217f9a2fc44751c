// input.cpp: the input thread. It turns a key script, typed text from a
// pipe or file, and the terminal's key events into scan-code bytes for the
// keyboard controller, one key event at a time (a prefix byte with the byte
// it prefixes), and writes the record of what was handed over.
//
// - The terminal, when standard input is one, is always read, a key script
//   or not: Escape and three Ctrl-C work during and after a script.
// - Scripts and typed text are paced: nothing goes before 250 ms after the
//   start nor before the program first waits, and each key event goes
//   ORVANE_KEY_INTERVAL_MS (plus the script's own waits) after the hand-over
//   of the source's previous one. The taps made from a plain terminal's
//   characters are paced the same way; a kitty terminal's key events go at
//   once, as typed. The controller hands each byte over once the program
//   has had the chance to see the one before.
// - A key script is read as it goes, as typed text is: no more is read while
//   INPUT_TYPED_AHEAD_EVENTS key events wait, so memory stays bounded whatever its
//   size. A FIFO is a live feed: its keys go as they are written, and the
//   last writer's close is its end.
// - When the keys come only from a script or typed text (no terminal, no
//   window) and that input ends, the program's input-end hook is called
//   once the program has looked at the last byte (power.h). A bad line in
//   the script ends the run there, after the keys before it, with the
//   refusal and exit status 2.
//
// Here is the thread; the sources are input_sources.cpp's, the pacing of
// key events and the ring of hand-overs pacing.cpp's, the record
// input_record.cpp's.
#include "host/input.h"
#include "host/clock.h"
#include "host/display.h"
#include "host/hostkeys.h"
#include "host/input_record.h"
#include "host/input_sources.h"
#include "host/pacing.h"
#include "host/power.h"
#include "host/term.h"
#include "host/terminfo.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/quote.h"
#include "pc/scancodes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::int64_t NS_PER_MS = PACING_NS_PER_MS;
constexpr std::int64_t FIRST_KEY_DELAY_NS = 250 * NS_PER_MS;
constexpr int DETECTION_TIMEOUT_MS = 500;
constexpr std::int64_t NS_PER_S = 1000 * 1000 * NS_PER_MS;
// How long an end by signal waits for the input thread's notes.
constexpr std::int64_t END_NOTES_WAIT_NS = NS_PER_S;
// How often the thread looks whether the program has started to wait, and,
// at the end of a script, whether it has looked at the last byte.
constexpr int PROGRAM_POLL_MS = 2;
constexpr int LONGEST_SLEEP_MS = 60000;
constexpr char KITTY_QUERY[] = "\x1b[?u\x1b[c";

// What the thread is given at its start.
struct Start {
    const SETTINGS_Values* settings = nullptr;
    bool fromTerminal = false;   // standard input is a terminal, now raw
    std::int64_t queriedMs = 0;  // when the terminal was asked for the protocol
    std::vector<HOSTKEYS_Sequence>* terminalKeys = nullptr;  // of $TERM's entry; the thread's
};

// The thread itself, and its wake-up: hand-overs and the stop.
struct Thread {
    std::atomic<bool> running{false};
    int wakeFd = -1;
    pthread_t id{};
};

// What the decoder could not type, left by the thread at its end and
// deleted once told.
struct Untyped {
    std::size_t count;
    std::vector<std::string> characters;
};

// Constant-initialised: power-on runs during static initialisation
// (pc/startorder.h), before this file's ordinary objects would be built,
// and starts the thread. None
// of them is destroyed at the end, since power-off and what is told after
// it run later than their destruction would.
constinit Start start;
constinit Thread thread;
constinit std::atomic<Untyped*> untypedLeft{nullptr};
constinit PACING_HandOvers handOvers;  // from the controller (main thread, signal handler)

// The end's notes for an end by signal: the exit handler, on the main
// thread, asks for them and waits; the thread, which owns the record and
// the decoder, tells them and does nothing more. Gone: the thread ended
// without them (its stop, where the normal end tells them).
enum EndNotes : std::uint32_t { NOTES_DUE, NOTES_ASKED, NOTES_TOLD, NOTES_GONE };
constinit std::atomic<std::uint32_t> endNotes{NOTES_DUE};

const SETTINGS_Values& settings() { return *start.settings; }

void leaveUntyped(const HOSTKEYS_Decoder& decoder)
{
    delete untypedLeft.exchange(new Untyped{decoder.UntypedCount(), decoder.Untyped()});
}

void wake()
{
    std::uint64_t one = 1;
    ssize_t n = write(thread.wakeFd, &one, sizeof one);
    (void)n;  // a full counter means a wake-up is already pending
}

void onHandOver(std::uint8_t byte, std::uint32_t sequence, std::int64_t ns)
{
    handOvers.Add({byte, sequence, ns});
    if (thread.wakeFd >= 0)
        wake();
}

// ---- The thread ------------------------------------------------------------------

std::int64_t nowMs() { return PC_NowNs() / NS_PER_MS; }

std::int64_t intervalNs()
{
    return static_cast<std::int64_t>(settings().keyIntervalMs) * NS_PER_MS;
}

// The bytes a full ring dropped came after the ones it held: the record
// stops after those, and the drops are counted once the ring is freed, so
// that no byte handed over after a drop is recorded.
void takeHandOvers(INPUT_Sources& s)
{
    std::uint32_t dropped = handOvers.Take([&](const PACING_HandOver& h) {
        INPUT_RecordKey(h);
        s.scripted.HandedOver(h.sequence, h.ns);
        s.taps.HandedOver(h.sequence, h.ns);
    });
    INPUT_WriteRecord(dropped);
}

// No key comes after the scripted keys: the keyboard goes, so that a key
// read answers at once instead of waiting for ever.
void detachKeyboard(const PC_InputEnd&) { KBC_AttachKeyboard(false); }

std::atomic<PC_InputEndHook> inputEndHook{detachKeyboard};

// Tells the scripted keys' end: the script's refusal ends the run with
// status 2, saying why after the terminal is restored; any other end goes
// to the input-end hook.
void endScripted(INPUT_Sources& s)
{
    s.endTold = true;
    if (!s.refusal.empty()) {
        TERM_SetExitNote(s.refusal.c_str());
        TERM_ExitWithStatus(2);
        return;
    }
    PC_InputEnd end;
    end.source = settings().haveScript
        ? "ORVANE_SCANCODES=" + QUOTE_Escaped(settings().scriptPath) + ": the key script"
        : std::string("standard input: the typed text");
    end.escapePressed = s.escapeScripted;
    inputEndHook.load()(end);
}

// The last of the script's or typed text's keys was handed over, and that
// end is still to be told: the script was refused there, or the keys came
// only from it.
bool scriptedEndDue(const INPUT_Sources& s)
{
    return !s.endTold && s.scriptedEnded && s.scripted.Done() && (!s.refusal.empty() || s.mayEnd);
}

void settleEndNotes(EndNotes state)
{
    endNotes.store(state);
    syscall(SYS_futex, &endNotes, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// After the file losses the exit handler wrote, what the normal end tells
// of the record, the untyped characters and the console, in its order.
// The exit status stays the end's own.
void tellEndNotes(INPUT_Sources& s, const HOSTKEYS_Decoder& decoder)
{
    takeHandOvers(s);
    leaveUntyped(decoder);
    INPUT_CloseRecord();
    INPUT_TellRecordLoss();
    INPUT_TellUntyped();
    CONSOLE_TellLoss();
    settleEndNotes(NOTES_TOLD);
}

int timeoutMs(const INPUT_Sources& s, const HOSTKEYS_Decoder* decoder)
{
    std::int64_t now = PC_NowNs();
    std::int64_t wait = LONGEST_SLEEP_MS;
    auto until = [&](std::int64_t dueNs) {
        if (dueNs >= 0)
            wait = std::min(
                wait, std::max<std::int64_t>(0, (dueNs - now + NS_PER_MS - 1) / NS_PER_MS));
    };
    if (s.listening)
        until(s.scripted.DueNs(intervalNs()));
    if ((!s.listening && !s.scripted.Done()) || scriptedEndDue(s))
        wait = std::min<std::int64_t>(wait, PROGRAM_POLL_MS);
    if (s.typedPauseNs > now)
        until(s.typedPauseNs);
    until(s.taps.DueNs(intervalNs()));
    if (decoder && decoder->NextDeadlineMs() >= 0)
        until(decoder->NextDeadlineMs() * NS_PER_MS);
    return static_cast<int>(wait);
}

void* inputMain(void*)
{
    CLOCK_KeepDeadlines();
    INPUT_Sources s;
    s.terminalOpen = start.fromTerminal;
    s.mayEnd = !start.fromTerminal && !DISPLAY_Current().isKeyboard;
    bool typedText = !settings().haveScript && !start.fromTerminal;
    INPUT_ScriptFeed feed;
    feed.items = settings().script;
    feed.reader = settings().scriptReader;
    feed.fd = settings().scriptFd;
    std::unique_ptr<std::vector<HOSTKEYS_Sequence>> keys(
        std::exchange(start.terminalKeys, nullptr));
    HOSTKEYS_Decoder decoder(start.queriedMs, DETECTION_TIMEOUT_MS,
        keys ? std::move(*keys) : std::vector<HOSTKEYS_Sequence>{});
    while (thread.running.load()) {
        if (endNotes.load() == NOTES_ASKED) {
            tellEndNotes(s, decoder);
            return nullptr;
        }
        if (settings().haveScript)
            INPUT_ScriptEvents(s, feed);
        if (!s.listening && PC_ProgramHasWaited()) {
            s.listening = true;
            s.scripted.NotBefore(std::max(PC_NowNs(), POWER_StartNs() + FIRST_KEY_DELAY_NS));
        }
        takeHandOvers(s);
        // Kept, not only read: a wait that ends right after a stop of the
        // process must see the stop, or its key would go early.
        std::int64_t now = PC_KeepTime();
        if (s.listening)
            s.scripted.PushIfDue(now, intervalNs());
        s.taps.PushIfDue(now, intervalNs());
        if (scriptedEndDue(s) && s.listening && KBC_KeysSeen())  // and the program looked
            endScripted(s);

        pollfd fds[4] = {
            {thread.wakeFd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLOUT, 0}};
        bool readStdin = s.terminalOpen ||
            (typedText && !s.scriptedEnded && s.scripted.Waiting() < INPUT_TYPED_AHEAD_EVENTS &&
                s.typedPauseNs <= now);
        if (readStdin)
            fds[1].fd = STDIN_FILENO;
        if (INPUT_ScriptWanted(s, feed))
            fds[2].fd = feed.fd;
        fds[3].fd = INPUT_RecordFd();
        if (poll(fds, 4, timeoutMs(s, s.terminalOpen ? &decoder : nullptr)) < 0 && errno != EINTR)
            break;
        if (fds[3].revents != 0)
            INPUT_WriteRecord(0);
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            ssize_t n = read(thread.wakeFd, &count, sizeof count);
            (void)n;
        }
        bool readable = readStdin && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
        if (s.terminalOpen) {
            s.terminalOpen = INPUT_ReadTerminal(s, decoder, readable);
            if (decoder.QuitRequested()) {
                // The terminal is read no more: the thread waits for the
                // SIGINT handler to ask for the end's notes.
                TERM_Restore();
                kill(getpid(), SIGINT);
                for (std::uint32_t state; (state = endNotes.load()) != NOTES_ASKED;)
                    syscall(SYS_futex, &endNotes, FUTEX_WAIT_PRIVATE, state, nullptr, nullptr, 0);
                tellEndNotes(s, decoder);
                return nullptr;
            }
        } else if (readable && typedText && !INPUT_ReadTypedText(s)) {
            s.scriptedEnded = true;
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR))
            INPUT_ReadScript(s, feed, settings().scriptPath);
    }
    if (feed.fd >= 0)
        close(feed.fd);
    // What was handed over before the stop; INPUT_Stop closes the record.
    takeHandOvers(s);
    leaveUntyped(decoder);
    settleEndNotes(NOTES_GONE);
    return nullptr;
}

}  // namespace

bool INPUT_Start(const SETTINGS_Values& startSettings, std::string& error)
{
    if (thread.running.load())
        return true;
    start.settings = &startSettings;
    thread.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (thread.wakeFd < 0) {
        error = std::string("cannot make the input thread's wake-up descriptor: ") +
            std::strerror(errno);
        return false;
    }
    INPUT_BeginRecord(startSettings);
    KBC_SetHandOverHook(onHandOver);
    // The terminal is raw and asked for the protocol before the program goes
    // on: a key typed at once is neither echoed nor read as a line.
    // A terminal that cannot show the page (TERM "dumb" or unknown) is sent
    // no query: it might print it.
    start.fromTerminal = TERM_EnterRaw();
    start.queriedMs = nowMs();
    if (start.fromTerminal && TERMINFO_CannotDraw().empty()) {
        start.terminalKeys = new std::vector<HOSTKEYS_Sequence>(TERMINFO_User().keys);
        TERM_AnswerOwed();
        TERM_Send(KITTY_QUERY, sizeof KITTY_QUERY - 1);
    }
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);  // signals stay with the main thread
    thread.running.store(true);
    int created = pthread_create(&thread.id, nullptr, inputMain, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (created != 0) {
        thread.running.store(false);
        KBC_SetHandOverHook(nullptr);
        close(thread.wakeFd);
        thread.wakeFd = -1;
        error = std::string("cannot make the input thread: ") + std::strerror(created);
        return false;
    }
    return true;
}

// Joins the thread, which records what was handed over before the stop,
// then closes the record.
void INPUT_Stop()
{
    if (!thread.running.load())
        return;
    // No hand-over comes after this: the thread's last look takes them all.
    KBC_SetHandOverHook(nullptr);
    thread.running.store(false);
    wake();
    pthread_join(thread.id, nullptr);
    close(thread.wakeFd);
    thread.wakeFd = -1;
    INPUT_CloseRecord();
}

void PC_SetInputEndHook(PC_InputEndHook hook)
{
    inputEndHook.store(hook != nullptr ? hook : detachKeyboard);
}

void INPUT_TellEndNotes()
{
    if (!thread.running.load())
        return;
    std::uint32_t due = NOTES_DUE;
    if (endNotes.compare_exchange_strong(due, NOTES_ASKED)) {
        syscall(SYS_futex, &endNotes, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
        wake();
    }
    // The input thread may need what the interrupted main flow holds (a
    // lock, the allocator): the end waits for its notes a second at most,
    // so that a signal always ends the program.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::int64_t until = now.tv_sec * NS_PER_S + now.tv_nsec + END_NOTES_WAIT_NS;
    for (std::uint32_t state; (state = endNotes.load()) == NOTES_ASKED;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::int64_t left = until - (now.tv_sec * NS_PER_S + now.tv_nsec);
        if (left <= 0)
            return;
        timespec wait{static_cast<time_t>(left / NS_PER_S), static_cast<long>(left % NS_PER_S)};
        syscall(SYS_futex, &endNotes, FUTEX_WAIT_PRIVATE, state, &wait, nullptr, 0);
    }
}

void INPUT_TellUntyped()
{
    std::unique_ptr<Untyped> untyped(untypedLeft.exchange(nullptr));
    if (!untyped || untyped->count == 0)
        return;
    std::string line = "terminal: " + std::to_string(untyped->count) +
        (untyped->count == 1 ? " typed character has" : " typed characters have") +
        " no key on the PC's US layout and typed nothing:";
    for (const std::string& character : untyped->characters)
        line += " " + QUOTE_Quoted(character);
    if (untyped->characters.size() == HOSTKEYS_UNTYPED_KEPT)
        line += " ...";
    line += '\n';
    ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    (void)n;
}
