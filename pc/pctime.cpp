// pctime.cpp: the machine's time, the host's monotonic clock less its stops.
//
// A stop is time in which the machine could not run: the process was stopped
// and continued (SIGCONT), or more than PC_STOP_NS passed between two calls
// of PC_KeepTime (a stopped process, a host that stalled, a clock that
// jumped). The machine's time stands still across a stop, so the timer, the
// runtime's delay and the host's key pacing all pause and go on where they
// were instead of replaying the missed time at once.
//
// The clock keeps the time at every timer period, so during a run two calls
// are never far apart unless the machine was held up. Only PC_KeepTime
// moves the stopped time on; it takes a lock, so it is never called from a
// signal handler. PC_NowNs and PC_HostNs only read, and may be.
#include "pc/machine.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace {

constexpr std::int64_t NS_PER_S = 1000000000;

std::int64_t monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
}

std::atomic<PC_HostClock> hostClock{monotonicNs};
std::atomic<std::int64_t> stoppedNs{0};
std::atomic<bool> continued{false};
std::mutex keeping;
std::int64_t keptHostNs = -1;  // the host's time at the last PC_KeepTime; under keeping

}  // namespace

std::int64_t PC_NowNs() { return hostClock.load()() - stoppedNs.load(); }

std::int64_t PC_KeepTime()
{
    std::lock_guard<std::mutex> lock(keeping);
    std::int64_t host = hostClock.load()();
    bool wasContinued = continued.exchange(false);
    if (keptHostNs >= 0 && host > keptHostNs && (host - keptHostNs > PC_STOP_NS || wasContinued))
        stoppedNs.fetch_add(host - keptHostNs);
    if (host > keptHostNs)
        keptHostNs = host;
    return host - stoppedNs.load();
}

void PC_NoteContinued() { continued.store(true); }

std::int64_t PC_HostNs(std::int64_t machineNs) { return machineNs + stoppedNs.load(); }

void PC_SetHostClock(PC_HostClock clock)
{
    std::lock_guard<std::mutex> lock(keeping);
    hostClock.store(clock ? clock : monotonicNs);
    stoppedNs.store(0);
    continued.store(false);
    keptHostNs = -1;
}
