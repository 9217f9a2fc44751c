// The machine in real time, each case in a child process of its own: IRQs
// preempt a main flow that only reads memory, typed text reaches the system
// keyboard buffer, nothing is delivered after power-off, and a program of
// one's own runs on past the end of its piped input.
#include "host/power.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "foundation_support.h"

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <string>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using foundation_testing::runInChild;

std::atomic<unsigned> timerCalls{0};

void countingTimer()
{
    timerCalls.fetch_add(1);
    outp(PIC_COMMAND_PORT, PIC_EOI);
}

TEST(RealTimeTest, TimerInterruptsPreemptABusyLoop)
{
    child::Result r = runInChild(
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
        },
        child::Input::piped(""));
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal;
}

TEST(RealTimeTest, SystemClockRunsFromPowerOn)
{
    child::Result r = runInChild(
        [] {
            PC_PowerOn();
            while (PC_SystemClockTicks() < 2) {
            }
            PC_PowerOff();
            return 0;
        },
        child::Input::piped(""));
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal;
}

TEST(RealTimeTest, TypedTextReachesTheKeyboardBuffer)
{
    child::Result r = runInChild(
        [] {
            PC_PowerOn();
            int a = getch(), b = getch(), enter = getch();
            PC_PowerOff();
            return a == 'a' && b == 'B' && enter == 13 ? 0 : 1;
        },
        child::Input::piped("aB\n"));
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal;
}

// A program of one's own whose input ends: it is not ended by the end,
// delays and idles on, and a key read past its keys answers 0 at once.
struct InputEndCase {
    const char* name;
    child::Input input;
    std::vector<int> keys;  // what getch answers before the end
};

class InputEndTest : public ::testing::TestWithParam<InputEndCase> {};

TEST_P(InputEndTest, ProgramRunsOnAndKeyReadsAnswerAtOnce)
{
    const std::vector<int> keys = GetParam().keys;
    child::Result r = runInChild(
        [&] {
            PC_PowerOn();
            for (int key : keys)
                if (getch() != key)
                    return 1;
            delay(400);  // past the first key's moment: the end has come
            for (int i = 0; i < 10; ++i)
                DOS_ReleaseTimeSlice();
            delay(100);
            int afterEnd = getch();
            PC_PowerOff();
            return afterEnd == 0 ? 0 : 2;
        },
        GetParam().input);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(RealTimeTest, InputEndTest,
    ::testing::Values(InputEndCase{"DevNull", child::Input::null(), {}},
        InputEndCase{"PipedText", child::Input::piped("a"), {'a'}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
