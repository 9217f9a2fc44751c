// clock.cpp: the clock thread. It sleeps on a timer descriptor until just
// before the emulated timer's next period ends and waits out the rest awake,
// keeps the machine's time (a stop of the process pauses it:
// pc/pctime.cpp), counts the periods that ended and wakes the main thread to
// deliver them. While the main thread is halted in
// the idle call it wakes at the deadline by itself, and the clock thread
// only stands by a little later, as a backstop: a tick then costs one
// wake-up of the main thread's own instead of one sent across processors.
// The main thread that woke leaves the backstop on the next deadline once
// it has delivered the tick, as a program waiting in the idle call halts
// again at once: one arming of the timer a tick. When the main flow runs
// on past that deadline instead, the backstop counts the period, a little
// late, and the clock thread keeps the deadlines itself from then on.
// While the timer's channel is stopped the thread still keeps the time a
// few times a second, so that a quiet spell is never taken for a stop.
#include "host/clock.h"
#include "host/power.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <ctime>
#include <unistd.h>

namespace {

constexpr std::int64_t NS_PER_S = 1000000000;
constexpr int KEEP_TIME_MS = PC_STOP_NS / 1000000 / 3;
constexpr std::int64_t HALTED_BACKSTOP_NS = 300000;
// While the main thread runs, the clock thread wakes this much before the
// deadline and waits out the rest awake: the host's wake-up of a sleeping
// thread can be tens of microseconds late, and the tick's hand-over to the
// main thread comes on top of it. The wait costs at most this much of a
// processor a period (1.2 % of one at 60 Hz), and only while the main flow
// runs rather than waits in the idle call.
constexpr std::int64_t EARLY_WAKE_NS = 200000;

std::atomic<bool> running{false};
int wakeFd = -1;
int timerFd = -1;
pthread_t clockThread;
// The clock thread and the halted main thread both count periods and arm
// the timer (never from a signal handler).
std::mutex countLock;
// The host time the timer descriptor is armed at, -1 when disarmed or
// expired: arming it at the same time again costs no call. Under countLock.
constexpr std::int64_t ARMING_UNKNOWN = INT64_MIN;  // a call failed
std::int64_t armedNs = -1;

void closeFds()
{
    for (int* fd : {&wakeFd, &timerFd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    armedNs = -1;
}

// Callers hold countLock.
bool armTimer(std::int64_t deadlineNs)
{
    if (deadlineNs == armedNs)
        return true;
    itimerspec deadline{};
    if (deadlineNs >= 0) {
        deadline.it_value.tv_sec = deadlineNs / NS_PER_S;
        deadline.it_value.tv_nsec = deadlineNs % NS_PER_S;
    }
    bool armed = timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &deadline, nullptr) == 0;
    armedNs = armed ? deadlineNs : ARMING_UNKNOWN;
    return armed;
}

// The clock thread wakes a little before the next deadline, or, as the
// backstop of the main thread that keeps the time itself, a little after
// it; answers whether a deadline is armed. Callers hold countLock.
bool armClock(bool backstop)
{
    std::int64_t due = PIT_NextDeadlineNs();
    armTimer(due < 0 ? -1 : PC_HostNs(due) + (backstop ? HALTED_BACKSTOP_NS : -EARLY_WAKE_NS));
    return due >= 0;
}

std::int64_t monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
}

// Woken early for the deadline due (machine time): waits awake until it,
// unless the main thread halts and keeps it itself; at most EARLY_WAKE_NS
// of the host's time, whatever the machine's time does meanwhile (a stop
// noted moves the deadline on).
void waitOutDeadline(std::int64_t due)
{
    std::int64_t until = monotonicNs() + EARLY_WAKE_NS;
    while (PC_NowNs() < due && monotonicNs() < until && !POWER_MainHalted()) {
    }
}

void* clockMain(void*)
{
    CLOCK_KeepDeadlines();
    bool timerReadable = false;
    while (running.load()) {
        bool counts, armed;
        std::int64_t early = -1;
        {
            std::lock_guard<std::mutex> lock(countLock);
            // Read under the lock: an arming by the main thread since the
            // expiry cleared it, and the descriptor is armed at armedNs.
            std::uint64_t expirations;
            if (timerReadable && read(timerFd, &expirations, sizeof expirations) > 0) {
                armedNs = -1;
                if (!POWER_MainHalted())
                    early = PIT_NextDeadlineNs();
            }
        }
        if (early >= 0)
            waitOutDeadline(early);
        {
            std::lock_guard<std::mutex> lock(countLock);
            counts = PIT_CountPeriods(PC_KeepTime());
        }
        // The main thread is woken before the timer is armed again: an
        // arming that moves the processor's next timer event can take tens
        // of microseconds on a virtual machine, and the tick waits on it.
        if (counts)
            POWER_WakeMain();
        {
            std::lock_guard<std::mutex> lock(countLock);
            armed = armClock(POWER_MainHalted());
        }
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {timerFd, POLLIN, 0}};
        if (poll(fds, 2, armed ? -1 : KEEP_TIME_MS) < 0 && errno != EINTR)
            break;
        std::uint64_t count;
        if (fds[0].revents & POLLIN) {
            ssize_t got = read(wakeFd, &count, sizeof count);
            (void)got;
        }
        timerReadable = (fds[1].revents & POLLIN) != 0;
    }
    return nullptr;
}

}  // namespace

bool CLOCK_Start(std::string& error)
{
    if (running.load())
        return true;
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        error = std::string("cannot make the clock thread's wake-up descriptor: ") +
            std::strerror(errno);
        return false;
    }
    timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFd < 0) {
        error = std::string("cannot make the interval timer's clock descriptor: ") +
            std::strerror(errno);
        closeFds();
        return false;
    }
    PIT_StartRealTime();
    PIT_SetRateHook(CLOCK_Wake);
    running.store(true);
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);  // signals stay with the main thread
    int created = pthread_create(&clockThread, nullptr, clockMain, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (created != 0) {
        running.store(false);
        PIT_SetRateHook(nullptr);
        PIT_StopRealTime();
        closeFds();
        error = std::string("cannot make the clock thread: ") + std::strerror(created);
        return false;
    }
    return true;
}

void CLOCK_Wake()
{
    if (wakeFd >= 0) {
        std::uint64_t one = 1;
        ssize_t written = write(wakeFd, &one, sizeof one);
        (void)written;  // a full counter means a wake-up is already pending
    }
}

void CLOCK_Stop()
{
    if (!running.exchange(false))
        return;
    PIT_SetRateHook(nullptr);
    CLOCK_Wake();
    pthread_join(clockThread, nullptr);
    PIT_StopRealTime();
    closeFds();
}

std::int64_t CLOCK_HaltBegins()
{
    if (!running.load())
        return -1;
    std::lock_guard<std::mutex> lock(countLock);
    armClock(true);
    std::int64_t due = PIT_NextDeadlineNs();
    return due < 0 ? -1 : PC_HostNs(due);
}

bool CLOCK_HaltCounts()
{
    if (!running.load())
        return false;
    std::lock_guard<std::mutex> lock(countLock);
    return PIT_CountPeriods(PC_KeepTime());
}

void CLOCK_HaltEnds()
{
    if (!running.load())
        return;
    std::lock_guard<std::mutex> lock(countLock);
    armClock(true);
}

void CLOCK_KeepDeadlines()
{
    prctl(PR_SET_TIMERSLACK, 1UL);
    sched_param priority{};
    priority.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
}
