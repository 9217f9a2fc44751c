// The interval timer's channel 0: its port protocol, divisor and rate.
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

unsigned timerCalls;

void countingTimer()
{
    ++timerCalls;
    outp(PIC_COMMAND_PORT, PIC_EOI);
}

class PitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PC_Reset();
        timerCalls = 0;
        _dos_setvect(PC_VECTOR_TIMER, countingTimer);
    }
    static void program(std::uint8_t command, std::initializer_list<std::uint8_t> count)
    {
        outp(PIT_COMMAND_PORT, command);
        for (std::uint8_t byte : count)
            outp(PIT_CHANNEL0_PORT, byte);
    }
};

TEST_F(PitTest, RunsAtTheSystemRateFromTheStart)
{
    EXPECT_EQ(PIT_Divisor(), 65536u);
    EXPECT_EQ(PIT_AdvanceCycles(65536u * 3), 3u);
    EXPECT_EQ(timerCalls, 3u);
}

struct CountCase {
    std::uint8_t command;
    std::initializer_list<std::uint8_t> bytes;
    std::uint32_t divisor;
};

TEST_F(PitTest, CountTakesEffectWhenComplete)
{
    const CountCase cases[] = {
        {0x34, {0xAE, 0x4D}, 19886},  // low then high
        {0x34, {0x00, 0x00}, 65536},  // 0 counts 65536
        {0x36, {0x9B, 0x2E}, 11931},  // mode 3 runs at the same rate
        {0x14, {0x80}, 0x80},         // low byte only
        {0x24, {0x12}, 0x1200},       // high byte only
    };
    for (const CountCase& c : cases) {
        program(c.command, c.bytes);
        EXPECT_EQ(PIT_Divisor(), c.divisor) << "command " << int(c.command);
    }
}

TEST_F(PitTest, ControlWordStopsTheChannelUntilItsCountIsComplete)
{
    program(0x34, {0xAE});
    EXPECT_EQ(PIT_AdvanceCycles(200000), 0u);
    EXPECT_EQ(PIT_Divisor(), 65536u);
    outp(PIT_CHANNEL0_PORT, 0x4D);
    EXPECT_EQ(PIT_Divisor(), 19886u);
    EXPECT_EQ(PIT_AdvanceCycles(19886), 1u);
}

TEST_F(PitTest, OtherChannelsLeaveChannelZeroAlone)
{
    program(0xB6, {});
    outp(0x42, 0x10);
    outp(0x42, 0x00);
    EXPECT_EQ(PIT_Divisor(), 65536u);
    EXPECT_EQ(PIT_AdvanceCycles(65536), 1u);
}

struct RateCase {
    std::uint8_t low, high;
    std::uint32_t perMinute;  // IRQ 0 in 60 s of input clock
};

TEST_F(PitTest, InterruptCountMatchesEmulatedTime)
{
    const RateCase cases[] = {
        {0xAE, 0x4D, 3600},  // 19886: 60 s x 1193181 / 19886 = 3600.06
        {0x00, 0x00, 1092},  // 0 counts 65536: 1092.4
        {0xFF, 0xFF, 1092},  // 65535
    };
    for (const RateCase& c : cases) {
        SetUp();
        program(0x34, {c.low, c.high});
        EXPECT_EQ(PIT_AdvanceCycles(60ull * PIT_INPUT_HZ), c.perMinute);
        EXPECT_EQ(timerCalls, c.perMinute);
    }
}

TEST_F(PitTest, PeriodsAddUpAcrossSteps)
{
    program(0x34, {0xAE, 0x4D});
    std::uint32_t raised = 0;
    for (unsigned ms = 0; ms < 1000; ++ms)
        raised += PIT_AdvanceCycles(PIT_INPUT_HZ / 1000 + (ms < PIT_INPUT_HZ % 1000 ? 1 : 0));
    EXPECT_EQ(raised, 60u);
}

TEST_F(PitTest, LatchedCountReadsLowThenHigh)
{
    program(0x34, {0xE8, 0x03});  // 1000
    PIT_AdvanceCycles(100);
    outp(PIT_COMMAND_PORT, 0x00);
    PIT_AdvanceCycles(50);
    std::uint8_t low = inp(PIT_CHANNEL0_PORT);
    std::uint8_t high = inp(PIT_CHANNEL0_PORT);
    EXPECT_EQ(low | high << 8, 900);
}

TEST_F(PitTest, SystemClockHandlerCountsTicks)
{
    PC_Reset();
    PIT_RunInterrupts(5);
    EXPECT_EQ(PC_SystemClockTicks(), 5u);
    EXPECT_EQ(PIC_EoiCount(), 5u);
}

// ---- Real time: the periods the host's clock counts ------------------------

std::int64_t fakeHostNs;
std::int64_t fakeHostClock() { return fakeHostNs; }

std::vector<std::uint16_t> readBacks;

// The count read back at port 40h inside the handler, as a program that
// measures time within a tick does.
void readingBackTimer()
{
    ++timerCalls;
    outp(PIT_COMMAND_PORT, 0x00);
    std::uint8_t low = inp(PIT_CHANNEL0_PORT);
    readBacks.push_back(static_cast<std::uint16_t>(low | inp(PIT_CHANNEL0_PORT) << 8));
    outp(PIC_COMMAND_PORT, PIC_EOI);
}

// The machine in real time on a host clock of the test's own: the host's
// clock thread's part is played by keep(), which keeps the machine's time,
// counts the periods that ended and delivers them.
class RealTimePit : public PitTest {
protected:
    void SetUp() override
    {
        PitTest::SetUp();
        readBacks.clear();
        fakeHostNs = 1000000000000;
        PC_SetHostClock(fakeHostClock);
        PIT_StartRealTime();
        startNs = PC_NowNs();
    }
    void TearDown() override
    {
        PIT_StopRealTime();
        PC_SetHostClock(nullptr);
    }
    static void keep()
    {
        PIT_CountPeriods(PC_KeepTime());
        _disable();
        _enable();
    }
    // The host clock runs on by ns in steps of 1 ms, the time kept at each.
    static void run(std::int64_t ns)
    {
        for (std::int64_t done = 0; done < ns; done += 1000000) {
            fakeHostNs += 1000000;
            keep();
        }
    }
    std::int64_t startNs = 0;
};

struct StopCase {
    const char* name;
    std::int64_t gapNs;  // the host's clock ran on by this while nothing ran
    bool continued;      // and the process was continued (SIGCONT)
    bool isStop;
    unsigned atOnce;  // interrupts at the time kept right after the gap
    unsigned total;   // in the whole run, at 60 per second of the machine's time
};

class TimerAcrossAGap : public RealTimePit, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TimerAcrossAGap, PausesAcrossAStopAndCatchesUpShorterLateness)
{
    const StopCase& c = GetParam();
    program(0x34, {0xAE, 0x4D});  // 19886: about 60 a second
    run(1000000000);
    ASSERT_EQ(timerCalls, 60u);
    fakeHostNs += c.gapNs;
    if (c.continued)
        PC_NoteContinued();
    keep();
    EXPECT_EQ(timerCalls - 60, c.atOnce);
    run(100000000);
    if (c.isStop) {
        EXPECT_LE(timerCalls - 60, 7u) << "the rate's own 6 and one catch-up";
    }
    run(1000000000);
    EXPECT_EQ(PC_NowNs() - startNs, c.isStop ? 2100000000 : 2100000000 + c.gapNs);
    EXPECT_EQ(timerCalls, c.total);
}

const StopCase stopCases[] = {
    // 2.1 s of the machine's time: 2505680 cycles, 126.0 periods
    {"TenSecondsStopped", 10000000000, false, true, 0, 126},
    {"ClockJumpedAMinute", 60000000000, false, true, 0, 126},
    {"ContinuedAfterAShortStop", 100000000, true, true, 0, 126},
    // 2.3 s: 2744316 cycles, 138.0 periods; the 200 ms late come at once
    {"LateButNoStop", 200000000, false, false, 12, 138},
};

INSTANTIATE_TEST_SUITE_P(Gaps, TimerAcrossAGap, ::testing::ValuesIn(stopCases),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST_F(RealTimePit, ReadBackIsRightWithMoreThanARingOfPeriodsWaiting)
{
    _dos_setvect(PC_VECTOR_TIMER, readingBackTimer);
    program(0x34, {0xE8, 0x03});  // 1000: 1193 a second
    fakeHostNs += 500000000;      // 596590 cycles: 596 periods, 590 cycles into the next
    PIT_CountPeriods(PC_NowNs());
    EXPECT_EQ(PIT_PeriodsWaiting(), 256u) << "the rest are dropped, as a latched request drops";
    _disable();
    _enable();
    EXPECT_EQ(timerCalls, 256u);
    ASSERT_EQ(readBacks.size(), 256u);
    for (std::uint16_t count : readBacks)
        ASSERT_EQ(count, 410) << "1000 less the 590 cycles since the last period ended";
    EXPECT_EQ(PIT_PeriodsWaiting(), 0u);
    fakeHostNs += 1000000;  // 501 ms: 597783 cycles, 597 periods
    PIT_CountPeriods(PC_NowNs());
    _disable();
    _enable();
    EXPECT_EQ(timerCalls, 257u);
    EXPECT_EQ(readBacks.back(), 217);
}

// A program that never waits gets the next host key byte after a second of
// timer periods; periods that come late, back to back, count as one.
TEST_F(RealTimePit, ACatchUpBurstCountsAsOnePeriodForTheKeyboard)
{
    static unsigned keyCalls;
    keyCalls = 0;
    _dos_setvect(PC_VECTOR_KEYBOARD, [] {
        inp(KBC_DATA_PORT);
        ++keyCalls;
        outp(PIC_COMMAND_PORT, PIC_EOI);
    });
    program(0x34, {0xAE, 0x4D});
    for (std::uint8_t byte : {0x1E, 0x9E})
        ASSERT_TRUE(KBC_HostScanCode(byte));
    _disable();
    _enable();
    ASSERT_EQ(keyCalls, 1u);
    fakeHostNs += 2000000000;  // 120 periods at once, without a stop
    PIT_CountPeriods(PC_NowNs());
    _disable();
    _enable();
    ASSERT_EQ(timerCalls, 120u);
    EXPECT_EQ(keyCalls, 1u) << "the burst is one period";
    while (timerCalls < 179)
        run(1000000);
    EXPECT_EQ(keyCalls, 1u) << "60 periods are 1193160 cycles, less than a second";
    while (timerCalls < 180)
        run(1000000);
    EXPECT_EQ(keyCalls, 2u);
}

}  // namespace
