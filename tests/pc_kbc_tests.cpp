// The keyboard controller: one byte per IRQ 1, in order, through port 60h;
// the control value at port 61h.
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<std::uint8_t> received;
bool sendEoi = true;

void readingHandler()
{
    received.push_back(inp(KBC_DATA_PORT));
    if (sendEoi)
        outp(PIC_COMMAND_PORT, PIC_EOI);
}

class KbcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PC_Reset();
        received.clear();
        sendEoi = true;
        _dos_setvect(PC_VECTOR_KEYBOARD, readingHandler);
    }
};

TEST_F(KbcTest, EachByteIsOneInterruptInOrder)
{
    KBC_Send({0xE0, 0x2A, 0xE0, 0x48});
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0xE0, 0x2A, 0xE0, 0x48}));
    EXPECT_EQ(PIC_EoiCount(), 4u);
}

TEST_F(KbcTest, BytesWaitInTheQueueWhileInterruptsAreOff)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t b = 1; b <= 40; ++b)
        bytes.push_back(b);
    _disable();
    KBC_Send(bytes);
    EXPECT_TRUE(received.empty());
    _enable();
    EXPECT_EQ(received, bytes);
}

TEST_F(KbcTest, NextByteWaitsForTheEndOfInterrupt)
{
    sendEoi = false;
    KBC_Send({0x1E, 0x9E});
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0x1E}));
    sendEoi = true;
    outp(PIC_COMMAND_PORT, PIC_EOI);
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0x1E, 0x9E}));
}

TEST_F(KbcTest, ControlPortKeepsWhatIsWritten)
{
    std::uint8_t v = inp(KBC_CONTROL_PORT);
    outp(KBC_CONTROL_PORT, v | 0x82);
    EXPECT_EQ(inp(KBC_CONTROL_PORT), v | 0x82);
    outp(KBC_CONTROL_PORT, (v | 0x82) & 0x7F);
    EXPECT_EQ(inp(KBC_CONTROL_PORT), (v | 0x82) & 0x7F);
}

TEST_F(KbcTest, StatusShowsAnUnreadByte)
{
    _disable();
    KBC_Send(0x1E);
    _dos_setvect(PC_VECTOR_KEYBOARD, [] {
        received.push_back(inp(0x64) & 1);
        inp(KBC_DATA_PORT);
        received.push_back(inp(0x64) & 1);
        outp(PIC_COMMAND_PORT, PIC_EOI);
    });
    _enable();
    EXPECT_EQ(received, (std::vector<std::uint8_t>{1, 0}));
}

TEST_F(KbcTest, PortWritesAreRecordedInOrder)
{
    PC_ClearPortWrites();
    outp(PIT_COMMAND_PORT, 0x34);
    outp(PIT_CHANNEL0_PORT, 0xAE);
    outp(PIT_CHANNEL0_PORT, 0x4D);
    std::vector<PC_PortWrite> writes = PC_PortWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].port, PIT_COMMAND_PORT);
    EXPECT_EQ(writes[0].value, 0x34);
    EXPECT_EQ(writes[2].port, PIT_CHANNEL0_PORT);
    EXPECT_EQ(writes[2].value, 0x4D);
    PC_ClearPortWrites();
    EXPECT_TRUE(PC_PortWrites().empty());
}

// ---- Host bytes: each one waits for the program's look at the one before ----

void noHalt(std::uint32_t) {}

class HostBytesTest : public KbcTest {
protected:
    void SetUp() override
    {
        KbcTest::SetUp();
        PC_SetIdleHook(noHalt);
        for (std::uint8_t byte : {0x1E, 0x9E, 0x30})
            ASSERT_TRUE(KBC_HostScanCode(byte));
        _enable();  // delivers what may go
    }
    using Bytes = std::vector<std::uint8_t>;
};

TEST_F(HostBytesTest, FirstGoesAtOnceTheNextAfterAnIdleCallThatSleeps)
{
    EXPECT_EQ(received, Bytes{0x1E});
    DOS_ReleaseTimeSlice();  // the handler came after the last wait: no look yet
    EXPECT_EQ(received, Bytes{0x1E});
    DOS_ReleaseTimeSlice();
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E}));
    DOS_ReleaseTimeSlice();  // 9Eh's handler ran inside the last call, before it returned
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E, 0x30}));
}

// A game's frame is longer than a timer period: interrupts come during every
// pass, and each pass still counts as the program's look.
TEST_F(HostBytesTest, TimerInterruptsDuringAPassDoNotDelayTheLook)
{
    DOS_ReleaseTimeSlice();
    DOS_ReleaseTimeSlice();
    ASSERT_EQ(received, (Bytes{0x1E, 0x9E}));
    PIT_RunInterrupts(3);  // the pass after 9Eh's handler, three periods long
    DOS_ReleaseTimeSlice();
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E, 0x30}));
}

TEST_F(HostBytesTest, AWaitThatBeganBeforeTheHandlerIsNoLook)
{
    DOS_ReleaseTimeSlice();
    DOS_ReleaseTimeSlice();
    ASSERT_EQ(received, (Bytes{0x1E, 0x9E}));
    ASSERT_TRUE(KBC_HostScanCode(0xB0));
    // 30h's handler runs inside this wait; the wait after it is the look.
    DOS_ReleaseTimeSlice();
    ASSERT_EQ(received, (Bytes{0x1E, 0x9E, 0x30}));
    PIT_RunInterrupts(10);  // half a second of periods: no fallback yet
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E, 0x30})) << "interrupts alone are no pass";
    DOS_ReleaseTimeSlice();
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E, 0x30, 0xB0}));
}

// A program that never waits gets the next byte a second of timer periods
// after the last byte's handler, at whatever rate the timer runs.
struct NeverWaitsCase {
    const char* name;
    std::uint32_t divisor;
    unsigned periodsToASecond;  // the fewest whole periods of at least 1193181 cycles
};

class ProgramThatNeverWaits : public HostBytesTest,
                              public ::testing::WithParamInterface<NeverWaitsCase> {};

TEST_P(ProgramThatNeverWaits, GetsTheNextByteASecondOfTimerPeriodsAfterTheLast)
{
    const NeverWaitsCase& c = GetParam();
    _dos_setvect(PC_VECTOR_TIMER, [] { outp(PIC_COMMAND_PORT, PIC_EOI); });
    if (c.divisor != 65536) {
        outp(PIT_COMMAND_PORT, 0x34);
        outp(PIT_CHANNEL0_PORT, c.divisor & 0xFF);
        outp(PIT_CHANNEL0_PORT, c.divisor >> 8);
    }
    PIT_RunInterrupts(c.periodsToASecond - 1);
    EXPECT_EQ(received, Bytes{0x1E});
    PIT_RunInterrupts(1);
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E}));
    PIT_RunInterrupts(c.periodsToASecond - 1);
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E})) << "the count starts again at each handler";
    PIT_RunInterrupts(1);
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E, 0x30}));
}

const NeverWaitsCase neverWaitsCases[] = {
    {"SystemRate", 65536, 19},      // 18 periods are 1179648 cycles
    {"SixtyHertz", 19886, 61},      // 60 periods are 1193160 cycles
    {"ThousandHertz", 1193, 1001},  // 1000 periods are 1193000 cycles
};

INSTANTIATE_TEST_SUITE_P(Rates, ProgramThatNeverWaits, ::testing::ValuesIn(neverWaitsCases),
    [](const ::testing::TestParamInfo<NeverWaitsCase>& info) { return info.param.name; });

TEST_F(HostBytesTest, DelayStartIsALookAsAnIdleCallIs)
{
    delay(1);
    EXPECT_EQ(received, Bytes{0x1E});
    delay(1);
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E}));
}

TEST_F(HostBytesTest, EveryByteIsSeenOnceTheLastWasLookedAt)
{
    for (int i = 0; i < 6 && !KBC_KeysSeen(); ++i)
        DOS_ReleaseTimeSlice();
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E, 0x30}));
    EXPECT_TRUE(KBC_KeysSeen());
}

TEST_F(HostBytesTest, AKeyEventsBytesStayTogetherAndTellTheirSequence)
{
    static std::vector<std::uint32_t> sequences;
    sequences.clear();
    KBC_SetHandOverHook(
        [](std::uint8_t, std::uint32_t sequence, std::int64_t) { sequences.push_back(sequence); });
    std::uint32_t last = 0;
    const std::uint8_t arrow[] = {0xE0, 0x48};
    ASSERT_TRUE(KBC_HostScanCodes(arrow, 2, &last));
    for (int i = 0; i < 12; ++i)
        DOS_ReleaseTimeSlice();
    KBC_SetHandOverHook(nullptr);
    EXPECT_EQ(received, (Bytes{0x1E, 0x9E, 0x30, 0xE0, 0x48}));
    ASSERT_EQ(sequences.size(), 4u) << "the first byte went before the hook was set";
    EXPECT_EQ(sequences.back(), last);
    EXPECT_EQ(sequences[3] - sequences[0], 3u);
}

}  // namespace
