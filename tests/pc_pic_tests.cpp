// The interrupt controller and the processor's interrupt flag: latching,
// priority, end of interrupt, nesting and the flag inside handlers.
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string trace;
bool sendEoi = true;
unsigned raiseInTimer = 99;  // IRQ line the timer handler raises, 99 for none

void timerHandler()
{
    trace += "T";
    if (raiseInTimer < 8)
        PIC_RaiseIRQ(raiseInTimer);
    trace += "t";
    if (sendEoi)
        outp(PIC_COMMAND_PORT, PIC_EOI);
}

void keyboardHandler()
{
    trace += "K";
    if (sendEoi)
        outp(PIC_COMMAND_PORT, PIC_EOI);
}

// Enables interrupts, then raises IRQ 0 before sending its end of interrupt.
void nestingKeyboardHandler()
{
    trace += "K";
    _enable();
    PIC_RaiseIRQ(PC_IRQ_TIMER);
    trace += "k";
    outp(PIC_COMMAND_PORT, PIC_EOI);
}

// Sends its end of interrupt with interrupts on, then raises its own line.
void selfRaisingTimerHandler()
{
    trace += "T";
    _enable();
    outp(PIC_COMMAND_PORT, PIC_EOI);
    if (trace.size() < 3)
        PIC_RaiseIRQ(PC_IRQ_TIMER);
    trace += "t";
}

class PicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PC_Reset();
        trace.clear();
        sendEoi = true;
        raiseInTimer = 99;
        _dos_setvect(PC_VECTOR_TIMER, timerHandler);
        _dos_setvect(PC_VECTOR_KEYBOARD, keyboardHandler);
    }
};

TEST_F(PicTest, RaisedIrqRunsItsVectorAtOnceWhenInterruptsAreOn)
{
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    EXPECT_EQ(trace, "K");
    EXPECT_EQ(PIC_EoiCount(), 1u);
}

TEST_F(PicTest, RequestsWhileInterruptsAreOffAreLatchedOncePerLine)
{
    _disable();
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    PIC_RaiseIRQ(PC_IRQ_TIMER);
    EXPECT_EQ(trace, "");
    _enable();
    EXPECT_EQ(trace, "TtK");  // IRQ 0 first; the second IRQ 1 was lost, as on the chip
}

TEST_F(PicTest, LineInServiceHoldsBackEqualAndLowerPriorityUntilEndOfInterrupt)
{
    sendEoi = false;
    PIC_RaiseIRQ(PC_IRQ_TIMER);
    PIC_RaiseIRQ(PC_IRQ_TIMER);
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    EXPECT_EQ(trace, "Tt");
    sendEoi = true;
    outp(PIC_COMMAND_PORT, PIC_EOI);
    EXPECT_EQ(trace, "TtTtK");
}

TEST_F(PicTest, HigherPriorityNestsInsideAHandlerThatEnablesInterrupts)
{
    _dos_setvect(PC_VECTOR_KEYBOARD, nestingKeyboardHandler);
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    EXPECT_EQ(trace, "KTtk");
}

TEST_F(PicTest, HandlerStartsWithInterruptsOff)
{
    raiseInTimer = PC_IRQ_KEYBOARD;
    PIC_RaiseIRQ(PC_IRQ_TIMER);
    EXPECT_EQ(trace, "TtK");  // the keyboard waits for the timer handler's return
}

TEST_F(PicTest, HandlerIsNeverReentered)
{
    _dos_setvect(PC_VECTOR_TIMER, selfRaisingTimerHandler);
    PIC_RaiseIRQ(PC_IRQ_TIMER);
    EXPECT_EQ(trace, "TtTt");
}

TEST_F(PicTest, MaskRegisterHoldsALineBack)
{
    outp(0x21, 0x02);
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    EXPECT_EQ(trace, "");
    EXPECT_EQ(inp(0x21), 0x02);
    outp(0x21, 0x00);
    EXPECT_EQ(trace, "K");
}

TEST_F(PicTest, RequestAndInServiceRegistersCanBeRead)
{
    sendEoi = false;
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    outp(PIC_COMMAND_PORT, 0x0A);
    EXPECT_EQ(inp(PIC_COMMAND_PORT), 0x02);
    outp(PIC_COMMAND_PORT, 0x0B);
    EXPECT_EQ(inp(PIC_COMMAND_PORT), 0x02);
}

TEST_F(PicTest, SpecificEndOfInterruptClearsItsLine)
{
    sendEoi = false;
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    outp(PIC_COMMAND_PORT, 0x61);
    EXPECT_EQ(trace, "KK");
    EXPECT_EQ(PIC_EoiCount(), 1u);
}

TEST_F(PicTest, VectorsStartWithTheSystemHandlersAndTakeThemBack)
{
    PC_Reset();
    PC_Handler clock = _dos_getvect(PC_VECTOR_TIMER);
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(_dos_getvect(PC_VECTOR_KEYBOARD), nullptr);
    _dos_setvect(PC_VECTOR_TIMER, timerHandler);
    PIT_RunInterrupts(2);
    EXPECT_EQ(PC_SystemClockTicks(), 0u);
    _dos_setvect(PC_VECTOR_TIMER, clock);
    PIT_RunInterrupts(3);
    EXPECT_EQ(trace, "TtTt");
    EXPECT_EQ(PC_SystemClockTicks(), 3u);
    EXPECT_EQ(PIC_EoiCount(), 5u);  // the system's clock handler sends its own
}

TEST_F(PicTest, ChainedHandlerRunsWithTheCallersFlagWhichIsRestoredAfter)
{
    static bool delivered;
    delivered = false;
    _dos_setvect(PC_VECTOR_KEYBOARD, [] {
        delivered = true;
        outp(PIC_COMMAND_PORT, PIC_EOI);
    });
    _disable();
    PC_CallHandler([] {
        PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
        _enable();
    });
    EXPECT_TRUE(delivered);  // the chained handler enabled interrupts itself
    delivered = false;
    PIC_RaiseIRQ(PC_IRQ_KEYBOARD);
    EXPECT_FALSE(delivered);  // the caller's flag (off) is back
    _enable();
    EXPECT_TRUE(delivered);
}

}  // namespace
