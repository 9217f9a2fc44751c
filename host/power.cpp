// power.cpp: the machine's life: its passive state before the engine's
// module-level objects are built, power-on into real time and power-off.
//
// Passive state (static initialisation, before every engine object): the
// start time, the DOS root (the start directory), the devices at power-up and
// the settings, of which a bad one ends the program with exit status 2 and
// one line on standard error before the engine starts.
//
// Real time: the clock thread and the key input threads produce time and
// bytes and wake the main thread with TERM_WakeSignal; its handler runs the
// interrupt controller's delivery there, so IRQs preempt whatever the main
// flow does, a busy loop included. Helper threads never run engine code.
#include "host/power.h"
#include "host/clock.h"
#include "host/display.h"
#include "host/input.h"
#include "host/input_record.h"
#include "host/record.h"
#include "host/settings.h"
#include "host/term.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "pc/startorder.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> powered{false};
pthread_t mainThread;
std::int64_t startNs = 0;

// Producers wake the main thread by signal while it runs and by futex
// while it is halted, which costs the host far less than a signal. The pair
// (halted, wakeWord) is a Dekker handshake: the halt raises halted before it
// delivers what is due, a producer bumps wakeWord before it reads halted, so
// either the halt sees the producer's work or the producer sees the halt.
std::atomic<bool> halted{false};
std::atomic<std::uint32_t> wakeWord{0};

// Sleeps while wakeWord holds expected, until deadlineNs (CLOCK_MONOTONIC;
// -1: no limit).
void futexWait(std::uint32_t expected, std::int64_t deadlineNs)
{
    timespec until{
        static_cast<time_t>(deadlineNs / 1000000000), static_cast<long>(deadlineNs % 1000000000)};
    syscall(SYS_futex, &wakeWord, FUTEX_WAIT_BITSET_PRIVATE, expected,
        deadlineNs < 0 ? nullptr : &until, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futexWake() { syscall(SYS_futex, &wakeWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

// The kernel's scheduling attributes (sched_setattr), which the C library
// does not declare.
struct SchedulingAttributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtimeNs;  // for the fair classes: the thread's slice
    std::uint64_t deadlineNs;
    std::uint64_t periodNs;
};
static_assert(
    sizeof(SchedulingAttributes) == 48, "the structure's first version, as both ABIs lay it out");
constexpr std::uint64_t MAIN_SLICE_NS = 100000;

// A halted main thread woken by another thread (a key byte's hand-over) is
// placed on that thread's processor, and a busy process that has just
// begun its slice there runs it out first: milliseconds, while the
// timer's deadlines pass. A slice of its own shorter than the host's
// default bounds that wait and leaves its share of the processor as it
// is. A thread in another class, or a host that knows no such slice,
// keeps what it has.
void shortenMainSlice()
{
    SchedulingAttributes attributes{};
    if (syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0 ||
        (attributes.policy != SCHED_OTHER && attributes.policy != SCHED_BATCH))
        return;
    attributes.size = sizeof attributes;  // the flags as read keep a reset on fork
    attributes.runtimeNs = MAIN_SLICE_NS;
    syscall(SYS_sched_setattr, 0, &attributes, 0);
}

// The processor halted in real time: sleeps until a handler has run. The
// halted thread wakes at the timer's next deadline by itself, so a tick
// costs one wake-up of its own instead of a wake-up sent from the clock
// thread; what comes due is delivered here, outside any signal handler.
void haltUntilDelivery(std::uint32_t deliveredBefore)
{
    while (CPU_DeliveredCount() == deliveredBefore && powered.load()) {
        std::uint32_t word = wakeWord.load();
        halted.store(true);
        std::int64_t deadline = CLOCK_HaltBegins();
        CPU_DeliverDue();
        if (CPU_DeliveredCount() == deliveredBefore)
            futexWait(word, deadline);
        halted.store(false);
        bool counted = CLOCK_HaltCounts();
        if (counted ||
            wakeWord.load() != word)  // its producer may have seen the halt and sent no signal
            CPU_DeliverDue();
        CLOCK_HaltEnds();
    }
}

// Host key bytes were queued: the main thread takes them.
void keysQueued() { POWER_WakeMain(); }

// The process was stopped and goes on: the machine's time pauses across the
// stop (the clock notices it at its next look, right away).
// The terminal and the page come back once the process is in the
// terminal's foreground (a continued job in the background waits for the
// next SIGCONT).
void onContinued(int)
{
    int savedErrno = errno;
    PC_NoteContinued();
    CLOCK_Wake();
    if (TERM_Resume())
        DISPLAY_ResumeFromSignal();
    errno = savedErrno;
}

// A stop asked of the program (SIGTSTP): the terminal gets its modes and
// normal screen back, then the process stops; onContinued undoes it. In an
// orphaned process group, which no shell can continue, the system drops
// the stop, and the program takes the terminal again at once.
void onTerminalStop(int)
{
    int savedErrno = errno;
    DISPLAY_SuspendFromSignal();
    TERM_Suspend();
    struct sigaction stop {
    }, mine;
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &mine);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    raise(SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);  // the stop, until SIGCONT
    sigaction(SIGTSTP, &mine, nullptr);
    if (TERM_Resume())
        DISPLAY_ResumeFromSignal();
    errno = savedErrno;
}

// The wake-up, or a user's signal of its number, which ends the program.
void onIrqSignal(int signal, siginfo_t* info, void*)
{
    if (!TERM_SentByItself(info)) {
        TERM_EndBySignal(signal);
        return;
    }
    int savedErrno = errno;
    if (powered.load())
        CPU_InterruptSignal();
    errno = savedErrno;
}

// An end by signal tells what the normal end tells (~PassiveState), in its
// order: the file losses as they stood, then what the input thread tells.
void tellEndNotes()
{
    DOS_TellFileLossesFromSignal();
    INPUT_TellEndNotes();
}

// The settings' place in the start-up (startorder.h): after the power-up,
// before every engine object; its members too, since they are part of it
// (a separate global could be initialised only after it).
struct PassiveState {
    SETTINGS_Values settings;

    PassiveState()
    {
        startNs = PC_NowNs();
        std::string message;
        if (!SETTINGS_Read(std::getenv("ORVANE_SCANCODES"), std::getenv("ORVANE_KEY_INTERVAL_MS"),
                settings, message) ||
            !SETTINGS_OpenRecord(std::getenv("ORVANE_RECORD"), settings, message)) {
            message += '\n';
            ssize_t written = write(STDERR_FILENO, message.data(), message.size());
            (void)written;
            std::exit(2);
        }
    }

    // The last of the program's static life, after the terminal is back:
    // what its files, its record and its console lost is told; lost console
    // output makes the exit status 3, and else a record that lost key bytes
    // makes it 4.
    ~PassiveState()
    {
        DOS_TellFileLosses();
        bool recordLost = INPUT_TellRecordLoss();
        INPUT_TellUntyped();
        if (CONSOLE_TellLoss())
            _exit(CONSOLE_LOST_STATUS);
        if (recordLost)
            _exit(RECORD_LOST_STATUS);
    }
};

__attribute__((init_priority(STARTORDER_SETTINGS))) PassiveState passiveState;

}  // namespace

void POWER_WakeMain()
{
    if (!powered.load())
        return;
    wakeWord.fetch_add(1);
    if (halted.load())
        futexWake();
    else
        pthread_kill(mainThread, TERM_WakeSignal());
}

bool POWER_MainHalted() { return halted.load(); }

std::int64_t POWER_StartNs() { return startNs; }

// Power-on could not make what the machine needs: stops what it made,
// gives the terminal back and ends with status 2.
[[noreturn]] static void failToStart(std::string line)
{
    PC_PowerOff();
    TERM_Restore();
    line += '\n';
    ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;
    std::exit(2);
}

void PC_PowerOn()
{
    if (powered.load())
        return;
    mainThread = pthread_self();
    prctl(PR_SET_TIMERSLACK, 1UL);  // the halted main thread wakes at the timer's deadlines
    shortenMainSlice();
    struct sigaction action {};
    action.sa_sigaction = onIrqSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(TERM_WakeSignal(), &action, nullptr);
    action.sa_handler = onContinued;
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = onTerminalStop;
    sigaction(SIGTSTP, &action, nullptr);
    sigset_t irq;
    sigemptyset(&irq);
    sigaddset(&irq, TERM_WakeSignal());
    pthread_sigmask(SIG_UNBLOCK, &irq, nullptr);
    TERM_InstallExitHandlers();
    TERM_AtEndBySignal(tellEndNotes);
    // The display comes up before the key input, whose keyboard protocol
    // set-up then applies to the screen the display shows.
    static const bool displayRestores = TERM_AtRestore(DISPLAY_StopFromSignal);
    (void)displayRestores;
    // A job started in the background touches the terminal once it is in
    // the foreground.
    if (isatty(STDIN_FILENO) || DISPLAY_DrawsOnTerminal())
        TERM_WaitForForeground();
    std::string error;
    if (!DISPLAY_Start(error))
        failToStart(error);
    powered.store(true);
    PC_SetIdleHook(haltUntilDelivery);
    KBC_SetQueuedHook(keysQueued);
    KBC_AttachKeyboard(true);
    if (!CLOCK_Start(error) || !INPUT_Start(passiveState.settings, error))
        failToStart(std::string(program_invocation_short_name) + ": " + error);
}

// Stops the producers first, then delivery: no handler runs after this.
void PC_PowerOff()
{
    if (!powered.load())
        return;
    INPUT_Stop();
    CLOCK_Stop();
    CPU_StopDelivery();
    powered.store(false);
    PC_SetIdleHook(nullptr);
    KBC_SetQueuedHook(nullptr);
    KBC_AttachKeyboard(false);
    DISPLAY_Stop();
    TERM_Restore();
}
