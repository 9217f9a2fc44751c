// busy_signal_bench: the host's own limit for a tick handed to a thread
// that never sleeps, as the emulated PC's main flow in busy mode is.
//
//   busy_signal_bench [seconds]               (default 60 s)
//
// A timer thread, in SCHED_FIFO 1 where the host grants it (as it grants
// the emulated PC's clock thread), sleeps to each deadline at 60 Hz and
// signals the main thread, which spins meanwhile; the signal's handler
// notes how late it runs past the deadline. Nothing of the machine runs:
// this is the hand-over alone, the floor under pc_timing_bench busy.
// cyclictest's thread sleeps to its deadline and is woken at it, which a
// busy thread is not: on a loaded host a thread that is running waits for
// its turn at a processor before the signal reaches it.
#include "bench_args.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <vector>

namespace {

constexpr std::int64_t NS_PER_S = 1000000000;
constexpr std::int64_t PERIOD_NS = NS_PER_S / 60;

std::int64_t monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
}

// Each tick's deadline, then its lateness once handled: the timer thread
// writes a deadline and counts it sent before its signal; the handler
// serves every tick sent since the last, as a signal still pending takes
// in the next one.
std::int64_t* samples = nullptr;
std::atomic<std::size_t> sent{0};
std::atomic<std::size_t> handled{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

pthread_t mainThread;
std::size_t ticks = 0;
bool isFifo = false;

void onTick(int)
{
    std::size_t until = sent.load(std::memory_order_acquire);
    std::int64_t now = monotonicNs();
    std::size_t n = handled.load(std::memory_order_relaxed);
    for (; n < until; ++n)
        samples[n] = now - samples[n];
    handled.store(n, std::memory_order_release);
}

void* timerMain(void*)
{
    sched_param fifo{};
    fifo.sched_priority = 1;
    isFifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
    std::int64_t due = monotonicNs() + PERIOD_NS;
    for (std::size_t i = 0; i < ticks; ++i, due += PERIOD_NS) {
        timespec at{static_cast<time_t>(due / NS_PER_S), static_cast<long>(due % NS_PER_S)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
        }
        samples[i] = due;
        sent.store(i + 1, std::memory_order_release);
        pthread_kill(mainThread, SIGUSR1);
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* usage = "busy_signal_bench [seconds]";
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    auto seconds = static_cast<std::size_t>(argc > 1 ? benchNumber(argv[1], 1, 86400, usage) : 60);
    ticks = seconds * NS_PER_S / PERIOD_NS;
    std::vector<std::int64_t> lateness(ticks);
    samples = lateness.data();
    // The slack the emulated PC's threads run with.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    mainThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = onTick;
    sigaction(SIGUSR1, &action, nullptr);
    pthread_t timer;
    if (pthread_create(&timer, nullptr, timerMain, nullptr) != 0) {
        std::perror("busy_signal_bench: timer thread");
        return 1;
    }
    while (handled.load(std::memory_order_acquire) < ticks) {
    }
    pthread_join(timer, nullptr);
    std::sort(lateness.begin(), lateness.end());
    auto at = [&](double q) {
        return lateness[std::min(ticks - 1, static_cast<std::size_t>(q * ticks))];
    };
    std::printf("busy thread lateness: %zu samples, p50 %.1f us, p99 %.1f us, max %.1f us (timer "
                "thread %s)\n",
        ticks, at(0.50) / 1000.0, at(0.99) / 1000.0, lateness.back() / 1000.0,
        isFifo ? "SCHED_FIFO 1" : "SCHED_OTHER");
    return 0;
}
