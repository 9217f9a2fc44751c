// The machine in real time, each case in a child process of its own: IRQs
// preempt a main flow that only reads memory, typed text reaches the system
// keyboard buffer, and nothing is delivered after power-off.
#include "host/power.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "foundation_support.h"

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using foundation_testing::runWithInput;

std::atomic<unsigned> timerCalls{0};

void countingTimer()
{
    timerCalls.fetch_add(1);
    outp(PIC_COMMAND_PORT, PIC_EOI);
}

TEST(RealTimeTest, TimerInterruptsPreemptABusyLoop)
{
    EXPECT_EQ(runWithInput("",
                  [] {
                      _dos_setvect(PC_VECTOR_TIMER, countingTimer);
                      PC_PowerOn();
                      outp(PIT_COMMAND_PORT, 0x34);
                      outp(PIT_CHANNEL0_PORT, 0xAE);  // 19886: about 60 per second
                      outp(PIT_CHANNEL0_PORT, 0x4D);
                      while (timerCalls.load() < 6) {
                          // reads memory only, as the event diagnostic's watch loop
                      }
                      PC_PowerOff();
                      unsigned after = timerCalls.load();
                      delay(100);
                      return timerCalls.load() == after ? 0 : 1;
                  }),
        0);
}

TEST(RealTimeTest, SystemClockRunsFromPowerOn)
{
    EXPECT_EQ(runWithInput("",
                  [] {
                      PC_PowerOn();
                      while (PC_SystemClockTicks() < 2) {
                      }
                      PC_PowerOff();
                      return 0;
                  }),
        0);
}

TEST(RealTimeTest, TypedTextReachesTheKeyboardBuffer)
{
    EXPECT_EQ(runWithInput("aB\n",
                  [] {
                      PC_PowerOn();
                      int a = getch(), b = getch(), enter = getch();
                      PC_PowerOff();
                      return a == 'a' && b == 'B' && enter == 13 ? 0 : 1;
                  }),
        0);
}

}  // namespace
