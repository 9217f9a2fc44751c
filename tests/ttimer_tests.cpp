// Timer driver and software timers: the divisor and vector on installation
// and removal, the chaining to the system's clock handler, the painted rows,
// the ticking, timing out and resetting of registered timers (also above
// holes in the list and beyond the list's first 100 slots), the reports.
#include "ttimer.h"

#include "pc/machine.h"
#include "pc/pcdos.h"
#include "tkeybrd.h"
#include "stdout_capture.h"
#include "tscreen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Drives the timer driver on a simulated PC: interrupts are run by hand, and the results are read
// from the vector, the port writes, the text buffer and the tick counts. The fixture resets the
// machine and installs one driver; timers made after that enter the driver's list through their
// constructor and leave it when deleted. Each interrupt then advances the registered timers and
// paints the buffer, whose rows are 160 bytes long. The report tests add a screen and a keyboard,
// which must outlive the driver.
constexpr std::size_t ROW_BYTES = 160;

// The 32-bit word painted at byte offset of the text buffer.
std::uint32_t screenWord(std::size_t offset)
{
    const unsigned char* b = DOS_Linear(PC_TEXT_BUFFER_ADDRESS) + offset;
    // Puts the bytes together with the lowest first. The cast keeps the top byte from being
    // shifted into the sign bit of an int.
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
}

// Whether the two rows from row are painted with first, first + step, ...
bool rowsHold(std::size_t row, std::uint32_t first, std::uint32_t step)
{
    // Eighty words of 4 bytes make 320 bytes, which is two rows. A step of 0 asks for the same
    // word throughout.
    for (std::uint32_t i = 0; i < 80; i++)
        if (screenWord(row * ROW_BYTES + 4 * i) != first + i * step)
            return false;
    return true;
}

// Looks at every byte from firstRow up to, but not including, firstRow + rows; (2, 6) covers rows
// 2 to 7.
bool rowsBlank(std::size_t firstRow, std::size_t rows)
{
    for (std::size_t at = firstRow * ROW_BYTES; at < (firstRow + rows) * ROW_BYTES; at++)
        if (DOS_Linear(PC_TEXT_BUFFER_ADDRESS)[at] != 0)
            return false;
    return true;
}

class TimerDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PC_Reset();
        // Read before the driver exists, since installing it replaces this vector. The tests
        // compare against this value after removal.
        systemHandler = _dos_getvect(PC_VECTOR_TIMER);
        // Empties the log so that the first entry seen by a test comes from the driver's
        // installation.
        PC_ClearPortWrites();
        driver = new TTimerISR;
        ASSERT_NE(driver, nullptr);
    }
    void TearDown() override
    {
        // Timers go before the driver so that they can still leave its list. A test that has
        // deleted the driver itself sets the pointer to null, which makes the later delete
        // harmless.
        for (TTimer* t : timers)
            delete t;
        delete driver;
    }

    TTimer* addTimer(dword maxTicks)
    {
        timers.push_back(new TTimer("test ticker", 0xF0000001, nullptr, maxTicks));
        return timers.back();
    }
    void deleteTimer(TTimer* t)
    {
        // Takes the pointer out of the vector first, or TearDown would delete the timer a second
        // time.
        std::erase(timers, t);
        delete t;
    }

    PC_Handler systemHandler = nullptr;
    TTimerISR* driver = nullptr;
    std::vector<TTimer*> timers;
};

TEST_F(TimerDriverTest, InstallationSetsHandlerThenSixtyPerSecond)
{
    EXPECT_EQ(_dos_getvect(PC_VECTOR_TIMER), &Timer_Isr);
    EXPECT_EQ(Old_Timer_Isr, systemHandler);
    EXPECT_EQ(TheTimer, driver);
    EXPECT_EQ(PIT_Divisor(), 19886u);
    EXPECT_EQ(clockTick, 19886u);
    EXPECT_EQ(clockCounter, 0u);
    EXPECT_EQ(driver->NumTimers(), 0u);
    EXPECT_EQ(std::string(driver->ObjectName()->AsCharPtr()), "Orvane 2.0 Timer Interrupt Driver");

    std::vector<PC_PortWrite> writes = PC_PortWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].port, PIT_COMMAND_PORT);
    EXPECT_EQ(writes[0].value, 0x34);
    EXPECT_EQ(writes[1].port, PIT_CHANNEL0_PORT);
    // The divisor goes out low byte first: 19886 is 77 * 256 + 174, so 174 is followed by 77.
    EXPECT_EQ(writes[1].value, 19886 & 0xFF);
    EXPECT_EQ(writes[2].port, PIT_CHANNEL0_PORT);
    EXPECT_EQ(writes[2].value, 19886 >> 8);
}

TEST_F(TimerDriverTest, DeletionPutsRateAndHandlerBackAndKeepsTheTimers)
{
    TTimer* t = addTimer(5);
    PIT_RunInterrupts(2);
    PC_ClearPortWrites();
    delete driver;
    driver = nullptr;

    EXPECT_EQ(TheTimer, nullptr);
    EXPECT_EQ(_dos_getvect(PC_VECTOR_TIMER), systemHandler);
    // The 16-bit counter cannot hold 65536 and takes 0 for it, which is why both data bytes below
    // are 0.
    EXPECT_EQ(PIT_Divisor(), 65536u);
    std::vector<PC_PortWrite> writes = PC_PortWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].port, PIT_COMMAND_PORT);
    EXPECT_EQ(writes[0].value, 0x34);
    EXPECT_EQ(writes[1].value, 0);
    EXPECT_EQ(writes[2].value, 0);
    EXPECT_EQ(clockTick, 19886u) << "removal keeps the clock variables";
    EXPECT_EQ(t->ticks, 2u) << "the timer itself is left alone";

    // Interrupts go on after the removal but no longer reach the timer, so its count stays at 2.
    PIT_RunInterrupts(3);
    EXPECT_EQ(t->ticks, 2u);
}

TEST_F(TimerDriverTest, ChainsToTheSystemHandlerEvery65536Cycles)
{
    struct Chain {
        unsigned interrupt;
        dword counter;
    };
    // Each interrupt adds 19886 to the counter, and reaching 65536 takes that amount off and calls
    // the system's handler. Four interrupts give 79544, leaving 14008; three more give 73666,
    // leaving 8130. The remainder is carried on, so the system clock keeps its own rate over time.
    const Chain expected[] = {{4, 14008}, {7, 8130}, {10, 2252}, {14, 16260}, {17, 10382},
        {20, 4504}, {24, 18512}, {27, 12634}};
    std::uint32_t ticksBefore = PC_SystemClockTicks();
    std::uint32_t eoiBefore = PIC_EoiCount();
    std::size_t next = 0;
    for (unsigned i = 1; i <= 27; i++) {
        PIT_RunInterrupts(1);
        std::uint32_t calls = PC_SystemClockTicks() - ticksBefore;
        // Moves on only at the listed interrupts, so the comparison of calls with next also
        // catches a chained call that comes too early.
        if (next < std::size(expected) && expected[next].interrupt == i) {
            EXPECT_EQ(clockCounter, expected[next].counter) << "interrupt " << i;
            next++;
        }
        EXPECT_EQ(calls, next) << "interrupt " << i;
        // A chained interrupt must not be acknowledged by both handlers, or this count would run
        // ahead from interrupt 4 on.
        EXPECT_EQ(PIC_EoiCount() - eoiBefore, i) << "one end of interrupt each, chained or not";
    }
}

TEST_F(TimerDriverTest, SetRateProgramsTheDivisorAndRestartsTheCount)
{
    // The divisors fit a whole-number division of 1193181 by the rate: 60 gives 19886 with the
    // rest dropped, and 19 gives exactly 62799.
    const struct {
        dword rate;
        dword divisor;
    } cases[] = {{100, 11931}, {1000, 1193}, {60, 19886}, {19, 62799}, {596590, 2}};
    for (const auto& c : cases) {
        // Makes the counter nonzero first, so that the 0 below can only come from SetRate.
        PIT_RunInterrupts(1);
        driver->SetRate(c.rate);
        EXPECT_EQ(PIT_Divisor(), c.divisor) << c.rate;
        EXPECT_EQ(clockTick, c.divisor) << c.rate;
        EXPECT_EQ(clockCounter, 0u) << c.rate;
    }
}

TEST_F(TimerDriverTest, SetRateIgnoresRatesWithoutAValidDivisor)
{
    PIT_RunInterrupts(1);
    PC_ClearPortWrites();
    // Zero cannot divide, 18 would need 66287, which is more than 65536, and from 596591 on the
    // quotient falls below 2. The rate in force and the running count must both survive.
    for (dword rate : {dword{0}, dword{18}, dword{596591}, dword{0xFFFFFFFF}}) {
        driver->SetRate(rate);
        EXPECT_EQ(PIT_Divisor(), 19886u) << rate;
        EXPECT_EQ(clockCounter, 19886u) << rate;
    }
    EXPECT_TRUE(PC_PortWrites().empty());
}

TEST_F(TimerDriverTest, PaintsRowsZeroOneEightNineAtEveryInterrupt)
{
    PIT_RunInterrupts(1);
    // The painted number runs on from word to word: 0 to 79 fill rows 0 and 1, and 80 to 159 fill
    // rows 8 and 9. The next interrupt therefore starts at 160.
    EXPECT_TRUE(rowsHold(0, 0, 1));
    EXPECT_TRUE(rowsHold(8, 80, 1));
    EXPECT_TRUE(rowsBlank(2, 6));
    EXPECT_TRUE(rowsBlank(10, 190));

    PIT_RunInterrupts(1);
    EXPECT_TRUE(rowsHold(0, 160, 1));
    EXPECT_TRUE(rowsHold(8, 240, 1));
}

TEST(TimerHandler, WithoutDriverPaintsOnlyRowsZeroAndOne)
{
    PC_Reset();
    // Sets the vector directly, so the handler runs while no driver object exists.
    _dos_setvect(PC_VECTOR_TIMER, Timer_Isr);
    Old_Timer_Isr = nullptr;
    PIT_RunInterrupts(2);
    // Only 80 words are painted per interrupt here, so the second one starts at 80 and not at 160.
    EXPECT_TRUE(rowsHold(0, 80, 1));
    EXPECT_TRUE(rowsBlank(2, 200));
}

TEST_F(TimerDriverTest, PaintsTwoRowsPerListIndex)
{
    addTimer(10);
    addTimer(10);
    PIT_RunInterrupts(1);
    // The timer at index i fills rows 16 + 2 * i and the one after with its index, hence the step
    // of 0.
    EXPECT_TRUE(rowsHold(16, 0, 0));
    EXPECT_TRUE(rowsHold(18, 1, 0));
    EXPECT_TRUE(rowsBlank(20, 180));
    EXPECT_EQ(driver->Timer(0), timers[0]);
    EXPECT_EQ(driver->Timer(1), timers[1]);
    EXPECT_EQ(driver->Timer(2), nullptr);
}

TEST_F(TimerDriverTest, CountsRunUpToTheMaximumAndStartAgain)
{
    // A count that reaches its maximum goes back to 0 within the same interrupt. With a maximum of
    // 2 the counts seen are 1, 0, 1; with 100, 250 interrupts leave 50. Maximums of 0 and 1 are
    // therefore never seen above 0.
    const struct {
        dword maxTicks;
        unsigned interrupts;
        dword ticks;
    } cases[] = {{0, 1, 0}, {0, 7, 0}, {1, 1, 0}, {1, 4, 0}, {2, 1, 1}, {2, 2, 0}, {2, 3, 1},
        {100, 99, 99}, {100, 100, 0}, {100, 101, 1}, {100, 250, 50}};
    for (const auto& c : cases) {
        TTimer* t = addTimer(c.maxTicks);
        PIT_RunInterrupts(c.interrupts);
        EXPECT_EQ(t->ticks, c.ticks) << "maximum " << c.maxTicks << " after " << c.interrupts;
        deleteTimer(t);
    }
}

TEST_F(TimerDriverTest, CountAboveTheMaximumPostsAtTheNextInterrupt)
{
    TTimer* set = addTimer(100);
    TTimer* lowered = addTimer(100);
    PIT_RunInterrupts(10);
    // Both counts end up above their maximum without having met it, 500 against 100 and 10 against
    // 5. A test for equality alone would miss them and they would never start again.
    set->Set(500);
    lowered->SetMaxTicks(5);
    EXPECT_TRUE(set->TimedOut());
    EXPECT_TRUE(lowered->TimedOut());
    PIT_RunInterrupts(1);
    EXPECT_EQ(set->ticks, 0u);
    EXPECT_EQ(lowered->ticks, 0u);
}

TEST_F(TimerDriverTest, EveryTimerTicksAboveHolesInTheList)
{
    TTimer* a = addTimer(1000);
    TTimer* b = addTimer(1000);
    TTimer* c = addTimer(1000);
    TTimer* d = addTimer(1000);
    deleteTimer(a);
    deleteTimer(c);
    // Two timers remain, but at indexes 1 and 3. A walk that stopped at the number of timers would
    // not reach d.
    ASSERT_EQ(driver->NumTimers(), 2u);
    ASSERT_EQ(driver->Timer(3), d);

    PIT_RunInterrupts(3);
    EXPECT_EQ(b->ticks, 3u);
    EXPECT_EQ(d->ticks, 3u);

    TTimer* e = addTimer(1000);
    EXPECT_EQ(driver->Timer(0), e) << "the lowest hole is filled first";
    PIT_RunInterrupts(2);
    EXPECT_EQ(e->ticks, 2u);
    EXPECT_EQ(d->ticks, 5u);

    deleteTimer(d);
    PIT_RunInterrupts(1);
    // The counts add up over the three runs: b has 3 + 2 + 1 ticks, and e, which joined after the
    // first run, has 2 + 1.
    EXPECT_EQ(b->ticks, 6u);
    EXPECT_EQ(e->ticks, 3u);
}

TEST_F(TimerDriverTest, TimersBeyondTheFirstHundredSlotsTickAndPaintStaysInTheBuffer)
{
    for (int i = 0; i < 150; i++)
        addTimer(1000);
    ASSERT_EQ(driver->NumTimers(), 150u);
    PIT_RunInterrupts(2);
    for (TTimer* t : timers)
        EXPECT_EQ(t->ticks, 2u);
    // Index 93 paints rows 202 and 203, the last pair that fits completely.
    EXPECT_TRUE(rowsHold(16 + 2 * 93, 93, 0));
    // Index 94 starts on row 204, the buffer's last, partly present row.
    EXPECT_EQ(screenWord(16 * ROW_BYTES + 94 * 320), 94u);
    // The buffer's last word still belongs to index 94, so the timers from 95 to 149 tick without
    // painting over it.
    EXPECT_EQ(screenWord(PC_TEXT_BUFFER_BYTES - 4), 94u);
}

TEST_F(TimerDriverTest, NullTimersChangeNothing)
{
    addTimer(3);
    driver->AddTimer(nullptr);
    driver->DelTimer(nullptr);
    EXPECT_EQ(driver->NumTimers(), 1u);
    // The null timer must not have taken the next free slot either.
    EXPECT_EQ(driver->Timer(1), nullptr);
}

TEST_F(TimerDriverTest, DestroyedTimerLeavesTheList)
{
    addTimer(3);
    TTimer* t = addTimer(3);
    EXPECT_EQ(driver->NumTimers(), 2u);
    deleteTimer(t);
    EXPECT_EQ(driver->NumTimers(), 1u);
    EXPECT_EQ(driver->Timer(1), nullptr);
}

TEST(SoftwareTimer, RecordsOfBothForms)
{
    PC_Reset();
    TTimerISR* driver = new TTimerISR;
    // A recognizable pointer value that is only compared, not followed.
    auto marker = reinterpret_cast<unsigned char*>(std::uintptr_t{0x0F0F0F0F});
    int destination = 0;
    // The shorter form takes no destination, and its record carries another type than that of the
    // form with one.
    TTimer* first = new TTimer("timer1 ticker", 0xF0000001, nullptr, 500);
    TTimer* second = new TTimer("timer2 ticker", 0xFFFFFFFF, &destination, marker, 100);

    ASSERT_NE(first->timerEvent, nullptr);
    EXPECT_EQ(first->timerEvent->theType, 0x20000004u);
    EXPECT_EQ(first->timerEvent->theEvent, 0xF0000001u);
    EXPECT_EQ(first->timerEvent->theDest, nullptr);
    EXPECT_EQ(first->timerEvent->theData, nullptr);
    EXPECT_EQ(first->maxTicks, 500u);
    EXPECT_EQ(first->ticks, 0u);
    ASSERT_NE(second->timerEvent, nullptr);
    EXPECT_EQ(second->timerEvent->theType, 0x10000004u);
    EXPECT_EQ(second->timerEvent->theEvent, 0xFFFFFFFFu);
    EXPECT_EQ(second->timerEvent->theDest, &destination);
    EXPECT_EQ(second->timerEvent->theData, marker);
    EXPECT_EQ(std::string(first->ObjectName()->AsCharPtr()), "timer1 ticker");
    EXPECT_EQ(driver->NumTimers(), 2u);

    // The timers are deleted while the driver still exists, so they leave its list before it goes.
    delete second;
    delete first;
    delete driver;
}

TEST(SoftwareTimer, CountStaysWithinItsBounds)
{
    // Tick, Tock and PostEvent are called by hand here, so no interrupt changes the count between
    // the checks.
    TTimer t("bounds", 1, nullptr, 2);
    // Counting down from 0 must stay at 0; an unsigned count would otherwise wrap to 4294967295.
    t.Tock();
    EXPECT_EQ(t.ticks, 0u);
    t.Tick();
    t.Tick();
    // The third tick finds the count at its maximum of 2 and leaves it there.
    t.Tick();
    EXPECT_EQ(t.ticks, 2u);
    EXPECT_TRUE(t.TimedOut());
    t.Tock();
    EXPECT_EQ(t.ticks, 1u);
    EXPECT_FALSE(t.TimedOut());
    t.Set(7);
    EXPECT_EQ(t.ticks, 7u);
    // Set may put the count above the maximum. A tick then neither raises it nor pulls it back to
    // 2.
    t.Tick();
    EXPECT_EQ(t.ticks, 7u);
    EXPECT_TRUE(t.PostEvent());
    EXPECT_EQ(t.ticks, 0u);
    t.SetMaxTicks(0);
    // With a maximum of 0 a count of 0 is already timed out.
    EXPECT_TRUE(t.TimedOut());
    EXPECT_EQ(t.ticks, 0u);
}

TEST(SoftwareTimer, WithoutDriverIsNeverRegistered)
{
    PC_Reset();
    TTimer* t = new TTimer("alone", 1, nullptr, 5);
    ASSERT_NE(t, nullptr);
    // A timer registers only while it is constructed, so a driver made later does not find it and
    // its count stays at 0.
    TTimerISR* driver = new TTimerISR;
    PIT_RunInterrupts(3);
    EXPECT_EQ(t->ticks, 0u);
    EXPECT_EQ(driver->NumTimers(), 0u);
    delete driver;
    delete t;
}

TEST(SoftwareTimer, WithoutRecordPostsNothingButResets)
{
    TTimer t("no record", 1, nullptr, 1);
    delete t.timerEvent;
    // Nulled after the delete so that neither PostEvent nor the destructor meets a dangling
    // pointer.
    t.timerEvent = nullptr;
    t.Set(1);
    EXPECT_FALSE(t.PostEvent());
    EXPECT_EQ(t.ticks, 0u);
}

// Reports show through a screen; their key wait goes through a keyboard
// driver, which returns at once with no key down.
class TimerReportTest : public TimerDriverTest {
protected:
    void SetUp() override
    {
        // The base set-up resets the machine, so it has to come before the keyboard driver is
        // made.
        TimerDriverTest::SetUp();
        screen = new TScreen;
        keyboard = new TKeyboard;
    }
    void TearDown() override
    {
        // Timers and timer driver go first, while the screen and keyboard can still serve their
        // reports.
        TimerDriverTest::TearDown();
        delete keyboard;
        delete screen;
    }
    TScreen* screen = nullptr;
    TKeyboard* keyboard = nullptr;
};

TEST_F(TimerReportTest, InstallingTwiceAndRemovingTwiceAreReported)
{
    StdoutCapture installing;
    // The constructor has already installed the handler, so this is the second attempt.
    driver->installISR();
    std::string shown = installing.stop();
    EXPECT_THAT(shown, ::testing::HasSubstr("In--> TTimerISR()::installISR()"));
    EXPECT_THAT(shown, ::testing::HasSubstr("Attempting to install the timer ISR more than once"));
    // Saving the vector again would store Timer_Isr as its own predecessor, and chaining would
    // then call itself without end.
    EXPECT_EQ(Old_Timer_Isr, systemHandler);

    // The first removal is the regular one; only the second, below, has nothing left to remove and
    // reports it.
    driver->removeISR();
    EXPECT_EQ(_dos_getvect(PC_VECTOR_TIMER), systemHandler);
    StdoutCapture removing;
    driver->removeISR();
    shown = removing.stop();
    EXPECT_THAT(shown, ::testing::HasSubstr("In--> TTimerISR()::removeISR()"));
    EXPECT_THAT(shown, ::testing::HasSubstr("The timer ISR has already been removed"));
    EXPECT_EQ(_dos_getvect(PC_VECTOR_TIMER), systemHandler);
    EXPECT_EQ(PIT_Divisor(), 65536u);

    StdoutCapture deleting;
    delete driver;
    driver = nullptr;
    EXPECT_EQ(deleting.stop(), "") << "a removed driver is deleted silently";
}

TEST_F(TimerReportTest, SecondDriverEndsTheProgram)
{
    // The expression runs in a process of its own, where the fixture's driver already exists. The
    // empty pattern accepts whatever is written to standard error.
    EXPECT_EXIT(new TTimerISR, ::testing::ExitedWithCode(1), "");
}

TEST_F(TimerDriverTest, SilencedSecondDriverStaysInert)
{
    // With the flag set, constructing a second driver returns instead of ending the program, so
    // what it leaves untouched can be checked.
    Debug_Disable_Flag = 1;
    TTimerISR* second = new TTimerISR;
    // Made while both drivers exist; the ticks counted below show that it registered with the
    // first.
    TTimer* t = addTimer(100);
    EXPECT_EQ(TheTimer, driver);
    // Deleting the second driver must not clear TheTimer or put the system's handler back, as both
    // belong to the first.
    delete second;
    Debug_Disable_Flag = 0;
    EXPECT_EQ(TheTimer, driver);
    EXPECT_EQ(_dos_getvect(PC_VECTOR_TIMER), &Timer_Isr);
    PIT_RunInterrupts(2);
    EXPECT_EQ(t->ticks, 2u);
    delete driver;
    driver = nullptr;
    EXPECT_EQ(_dos_getvect(PC_VECTOR_TIMER), systemHandler);
    // The driver is already gone, so the timer is destroyed without a list to leave.
    deleteTimer(t);
}

}  // namespace
