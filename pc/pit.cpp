// pit.cpp: channel 0 of the 8254 programmable interval timer, wired to IRQ 0.
//
// Models the control word at port 43h for channel 0 (accessMode low, high or low
// then high; the counter latch command) and the count at port 40h: a control
// word stops the channel until its count is complete, a complete count
// restarts it, a count of 0 counts 65536. Every mode runs as the rate
// generator (mode 2), the one the system and the engine use: one IRQ 0 per
// divisor cycles of the 1193181 Hz input clock. Channels 1 and 2, BCD
// counting and the read-back command are left out.
//
// Time comes either from PIT_AdvanceCycles (tests: emulated cycles) or, in
// real time, from the machine's clock (pctime.cpp): the host's clock counts
// the periods that ended (PIT_CountPeriods) at the deadlines it is told,
// absolute ones, so it never drifts. Periods counted and not yet taken wait
// in a ring; when the main flow falls so far behind that the ring is full,
// further periods are dropped, as a PC's interrupt controller drops the
// requests that come while one is already latched. The count read back at
// port 40h follows from the time since the count was loaded, whatever waits.
#include "pc/devices.h"
#include "pc/machine.h"

#include <atomic>

namespace {

constexpr std::uint32_t FULL_COUNT = 65536;
constexpr std::uint8_t ACCESS_LATCH = 0;
constexpr std::uint8_t ACCESS_LOW = 1;
constexpr std::uint8_t ACCESS_HIGH = 2;
constexpr std::uint8_t ACCESS_LOW_HIGH = 3;
constexpr std::int64_t NS_PER_S = 1000000000;
constexpr unsigned DEADLINE_RING = 256;  // due times of periods not yet taken

std::atomic<std::uint32_t> divisor{FULL_COUNT};
std::atomic<bool> running{true};
std::atomic<std::uint8_t> accessMode{ACCESS_LOW_HIGH};
std::atomic<bool> highByteNext{false};  // low byte written, high byte awaited
std::atomic<std::uint8_t> lowByte{0};
std::atomic<bool> latched{false};
std::atomic<std::uint16_t> latchedCount{0};
std::atomic<bool> readHighNext{false};

// Emulated time: input cycles since the current period began.
std::atomic<std::uint64_t> phaseCycles{0};

// Real time: periods that the host's clock counted and that the main thread
// took, and the due time of each.
std::atomic<std::uint64_t> periodsDue{0};
std::atomic<std::uint64_t> periodsTaken{0};
std::atomic<std::int64_t> deadlines[DEADLINE_RING];
std::atomic<std::int64_t> currentDeadline{0};
// The period latched last was followed by more already due: a catch-up.
std::atomic<bool> catchUpLatched{false};
std::atomic<std::uint32_t> rateGeneration{0};
std::atomic<std::int64_t> rateStartNs{0};
std::atomic<bool> realTime{false};
std::atomic<PIT_RateHook> rateHook{nullptr};
// The period count of the current rate; its callers serialise.
struct {
    std::uint32_t generation;
    std::int64_t startNs;
    std::uint32_t divisor;
    std::uint64_t periods;
} counted;

// A complete count restarts the channel with it.
void loadCount(std::uint32_t count)
{
    divisor.store(count == 0 ? FULL_COUNT : count);
    phaseCycles.store(0);
    running.store(true);
    rateStartNs.store(PC_NowNs());
    rateGeneration.fetch_add(1);
    if (PIT_RateHook hook = rateHook.load())
        hook();
}

// Input cycles in ns nanoseconds and back, split at whole seconds so that
// no product leaves 64 bits.
std::uint64_t cyclesIn(std::int64_t ns)
{
    std::uint64_t t = static_cast<std::uint64_t>(ns);
    return t / NS_PER_S * PIT_INPUT_HZ + t % NS_PER_S * PIT_INPUT_HZ / NS_PER_S;
}

std::int64_t nsOf(std::uint64_t cycles)
{
    return static_cast<std::int64_t>(
        cycles / PIT_INPUT_HZ * NS_PER_S + cycles % PIT_INPUT_HZ * NS_PER_S / PIT_INPUT_HZ);
}

std::uint16_t currentCount()
{
    std::uint32_t d = divisor.load();
    std::uint64_t elapsed = phaseCycles.load();
    if (realTime.load()) {
        std::int64_t since = PC_NowNs() - rateStartNs.load();
        elapsed = since > 0 ? cyclesIn(since) : 0;
    }
    return static_cast<std::uint16_t>(d - elapsed % d);
}

std::int64_t periodEnd(std::int64_t start, std::uint64_t periods, std::uint32_t d)
{
    return start + nsOf(periods * d);
}

// Periods are counted from the time the current divisor's count was loaded;
// a new count restarts the count of periods from its own load time.
void followRate()
{
    if (counted.generation == rateGeneration.load())
        return;
    counted.generation = rateGeneration.load();
    counted.startNs = rateStartNs.load();
    counted.divisor = divisor.load();
    counted.periods = 0;
}

std::int64_t nextDeadline()
{
    followRate();
    return running.load() ? periodEnd(counted.startNs, counted.periods + 1, counted.divisor) : -1;
}

}  // namespace

void PIT_Reset()
{
    divisor.store(FULL_COUNT);
    running.store(true);
    accessMode.store(ACCESS_LOW_HIGH);
    highByteNext.store(false);
    latched.store(false);
    readHighNext.store(false);
    phaseCycles.store(0);
    periodsTaken.store(periodsDue.load());
    catchUpLatched.store(false);
}

void PIT_Pump()
{
    std::uint64_t taken = periodsTaken.load();
    if (taken == periodsDue.load() || PIC_IsLatched(PC_IRQ_TIMER))
        return;
    currentDeadline.store(deadlines[taken % DEADLINE_RING].load());
    periodsTaken.store(taken + 1);
    catchUpLatched.store(taken + 1 != periodsDue.load());
    PIC_Latch(PC_IRQ_TIMER);
}

std::uint32_t PIT_DeliveredPeriodCycles()
{
    return catchUpLatched.exchange(false) ? 0 : divisor.load();
}

std::uint8_t PIT_ReadPort(std::uint16_t port)
{
    if (port != PIT_CHANNEL0_PORT)
        return 0xFF;
    std::uint16_t count = latched.load() ? latchedCount.load() : currentCount();
    std::uint8_t mode = accessMode.load();
    bool high = mode == ACCESS_HIGH || (mode == ACCESS_LOW_HIGH && readHighNext.load());
    if (mode == ACCESS_LOW_HIGH)
        readHighNext.store(!readHighNext.load());
    if (mode != ACCESS_LOW_HIGH || high)
        latched.store(false);
    return static_cast<std::uint8_t>(high ? count >> 8 : count & 0xFF);
}

void PIT_WritePort(std::uint16_t port, std::uint8_t value)
{
    if (port == PIT_COMMAND_PORT) {
        if ((value >> 6) != 0)
            return;  // channels 1 and 2 and read-back are not modelled
        std::uint8_t mode = static_cast<std::uint8_t>((value >> 4) & 3);
        if (mode == ACCESS_LATCH) {
            if (!latched.load()) {
                latchedCount.store(currentCount());
                latched.store(true);
                readHighNext.store(false);
            }
            return;
        }
        accessMode.store(mode);
        highByteNext.store(false);
        readHighNext.store(false);
        running.store(false);
        return;
    }
    if (port != PIT_CHANNEL0_PORT)
        return;
    switch (accessMode.load()) {
    case ACCESS_LOW: loadCount(value); break;
    case ACCESS_HIGH: loadCount(static_cast<std::uint32_t>(value) << 8); break;
    default:
        if (!highByteNext.load()) {
            lowByte.store(value);
            highByteNext.store(true);
        } else {
            highByteNext.store(false);
            loadCount(lowByte.load() | static_cast<std::uint32_t>(value) << 8);
        }
        break;
    }
}

void PIT_StartRealTime()
{
    rateStartNs.store(PC_NowNs());
    rateGeneration.fetch_add(1);
    periodsTaken.store(periodsDue.load());
    realTime.store(true);
}

void PIT_StopRealTime() { realTime.store(false); }

void PIT_SetRateHook(PIT_RateHook hook) { rateHook.store(hook); }

std::int64_t PIT_NextDeadlineNs() { return nextDeadline(); }

bool PIT_CountPeriods(std::int64_t nowNs)
{
    bool any = false;
    for (std::int64_t due = nextDeadline(); due >= 0 && due <= nowNs; due = nextDeadline()) {
        ++counted.periods;
        std::uint64_t n = periodsDue.load();
        if (n - periodsTaken.load() >= DEADLINE_RING)
            continue;  // the main flow is a ring behind: this period is dropped
        deadlines[n % DEADLINE_RING].store(due);
        periodsDue.store(n + 1);
        any = true;
    }
    return any;
}

std::uint64_t PIT_PeriodsWaiting() { return periodsDue.load() - periodsTaken.load(); }

std::uint32_t PIT_Divisor() { return divisor.load(); }

std::uint32_t PIT_AdvanceCycles(std::uint64_t cycles)
{
    std::uint32_t raised = 0;
    while (running.load()) {
        std::uint64_t d = divisor.load();
        std::uint64_t phase = phaseCycles.load();
        if (cycles < d - phase) {
            phaseCycles.store(phase + cycles);
            break;
        }
        cycles -= d - phase;
        phaseCycles.store(0);
        ++raised;
        PIC_RaiseIRQ(PC_IRQ_TIMER);
    }
    return raised;
}

void PIT_RunInterrupts(unsigned n)
{
    while (n-- > 0)
        PIC_RaiseIRQ(PC_IRQ_TIMER);
}

std::int64_t PIT_CurrentDeadlineNs() { return currentDeadline.load(); }
