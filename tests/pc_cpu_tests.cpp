// The processor's idle call (the multiplex interrupt's release of the time
// slice): it halts only when no interrupt came since the previous wait
// returned, so a loop that looks, then idles, never sleeps through a change.
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <gtest/gtest.h>

namespace {

unsigned halts = 0;
bool raiseTimerWhileHalted = false;

void countingHalt(std::uint32_t)
{
    ++halts;
    if (raiseTimerWhileHalted)
        PIC_RaiseIRQ(PC_IRQ_TIMER);
}

class IdleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PC_Reset();
        halts = 0;
        raiseTimerWhileHalted = false;
        PC_SetIdleHook(countingHalt);
    }
};

TEST_F(IdleTest, HaltsWhenNothingCameSinceTheLastReturn)
{
    DOS_ReleaseTimeSlice();
    DOS_ReleaseTimeSlice();
    EXPECT_EQ(halts, 2u);
}

// The race the call closes: the loop looked, then an interrupt changed what
// it looks at before it idled. The call must not sleep, so the loop looks
// again; the pass after that halts.
TEST_F(IdleTest, InterruptBetweenTheLookAndTheCallMakesItReturnAtOnce)
{
    DOS_ReleaseTimeSlice();
    PIC_RaiseIRQ(PC_IRQ_TIMER);
    DOS_ReleaseTimeSlice();
    EXPECT_EQ(halts, 1u);
    DOS_ReleaseTimeSlice();
    EXPECT_EQ(halts, 2u);
}

// An interrupt that ends a halt counts as come before the next call only if
// it came after the call returned: the halt that it ended has returned.
TEST_F(IdleTest, InterruptThatEndsTheHaltDoesNotSkipTheNextHalt)
{
    raiseTimerWhileHalted = true;
    DOS_ReleaseTimeSlice();
    DOS_ReleaseTimeSlice();
    EXPECT_EQ(halts, 2u);
    EXPECT_EQ(PC_SystemClockTicks(), 2u);
}

TEST_F(IdleTest, WithInterruptsOffItReturnsAtOnce)
{
    _disable();
    DOS_ReleaseTimeSlice();
    _enable();
    EXPECT_EQ(halts, 0u);
}

struct WaitCase {
    const char* name;
    void (*wait)();
};

const WaitCase waitCases[] = {
    {"idle call", [] { DOS_ReleaseTimeSlice(); }},
    {"delay", [] { delay(1); }},
    {"key read",
        [] {
            KBC_Send({0x1E, 0x9E});
            getch();
        }},
};

TEST(ProgramWaited, EveryWaitOfTheRuntimeCountsAndAResetForgetsIt)
{
    for (const WaitCase& c : waitCases) {
        SCOPED_TRACE(c.name);
        PC_Reset();
        EXPECT_FALSE(PC_ProgramHasWaited());
        kbhit();
        EXPECT_FALSE(PC_ProgramHasWaited()) << "a look at the buffer is no wait";
        c.wait();
        EXPECT_TRUE(PC_ProgramHasWaited());
    }
}

}  // namespace
