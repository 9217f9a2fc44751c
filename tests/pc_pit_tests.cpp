// The interval timer's channel 0: its port protocol, divisor and rate.
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <gtest/gtest.h>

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

}  // namespace
