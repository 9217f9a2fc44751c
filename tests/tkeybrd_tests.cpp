// Keyboard driver: scan-code sequences through the emulated keyboard
// controller against keyEvent, keyTable and keyCnt; the port accesses of
// the handler; installation, removal and their reports; the ASCII tables.
#include "tkeybrd.h"

#include "pc/machine.h"
#include "pc/pcdos.h"
#include "stdout_capture.h"
#include "tscreen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The event's data pointer carries modifier bits as a plain number and points at nothing. The cast
// goes through uintptr_t because a pointer can be wider than a dword.
dword dataBits(const TEvent& e)
{
    return static_cast<dword>(reinterpret_cast<std::uintptr_t>(e.theData));
}

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PC_Reset();
        // Read after the reset and before the driver exists, because constructing TKeyboard
        // replaces this vector. Later tests compare against it to see the original handler
        // restored.
        systemHandler = _dos_getvect(PC_VECTOR_KEYBOARD);
        keyboard = new TKeyboard;
        ASSERT_NE(keyboard, nullptr);
    }
    // A test that deletes the driver itself must set keyboard to nullptr. Deleting null does
    // nothing, while a stale pointer would be deleted twice.
    void TearDown() override { delete keyboard; }

    PC_Handler systemHandler = nullptr;
    TKeyboard* keyboard = nullptr;
};

struct SequenceCase {
    const char* name;
    Bytes bytes;
    // 1000 plus the key's code for a press and the bare code for a release; 0 when no event was
    // recorded.
    dword event;     // keyEvent.theEvent afterwards
    dword data;      // keyEvent.theData afterwards, as modifier bits
    // Modifiers count as keys here, so Shift held with A gives 2.
    dword keyCount;  // keyCnt afterwards
};

// Bit 7 of a byte marks a release and the low seven bits are the code: 0x1E is 30, so pressing
// gives 1030, and 0x9E gives 30. After the prefix 0xE0, 0x1D and 0x38 mean the right-hand keys,
// and 0x2A is dropped. A second 0xE0 is taken as a key: 0xE0 without bit 7 is 96, a release. 0x64
// is 100, the table entry that left Shift uses, so that code sets modifier bit 1 as well as giving
// event 1100.
const SequenceCase sequenceCases[] = {
    {"APress", {0x1E}, 1030, 0, 1},
    {"APressRelease", {0x1E, 0x9E}, 30, 0, 0},
    {"EscapePress", {0x01}, 1001, 0, 1},
    {"LeftShiftA", {0x2A, 0x1E}, 1030, 1, 2},
    {"RightShiftA", {0x36, 0x1E}, 1030, 2, 2},
    {"LeftCtrlA", {0x1D, 0x1E}, 1030, 4, 2},
    {"RightCtrlA", {0xE0, 0x1D, 0x1E}, 1030, 8, 2},
    {"LeftAltA", {0x38, 0x1E}, 1030, 16, 2},
    {"RightAltA", {0xE0, 0x38, 0x1E}, 1030, 32, 2},
    {"ShiftReleasedBeforeA", {0x2A, 0xAA, 0x1E}, 1030, 0, 1},
    {"ModifierAloneLeavesEvent", {0x2A}, 0, 0, 1},
    {"GreyUpWithFakeShift", {0xE0, 0x2A, 0xE0, 0x48}, 1072, 0, 1},
    {"GreyUpReleaseWithFakeShift", {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}, 72, 0, 0},
    {"KeypadEnterIsEnter", {0xE0, 0x1C}, 1028, 0, 1},
    {"KeypadSlashIsSlash", {0xE0, 0x35}, 1053, 0, 1},
    {"PrefixedRightShiftCodeIsKey54", {0xE0, 0x36}, 1054, 0, 1},
    {"SecondPrefixIsRelease96", {0xE0, 0xE0}, 96, 0, 0},
    {"BarePrefixCodeIsPrefix", {0x60, 0x1E}, 1030, 0, 1},
    {"PauseStartIsRelease97", {0xE1}, 97, 0, 0},
    {"RepeatsCountOnce", {0x1E, 0x1E, 0x1E}, 1030, 0, 1},
    {"ReleaseWithoutPressKeepsCount", {0x9E}, 30, 0, 0},
    {"ScanCode64SharesLeftShiftEntry", {0x64}, 1100, 1, 1},
    {"ScanCode69SharesRightAltEntry", {0x69}, 1105, 32, 1},
    {"ShiftHeldOverRelease", {0x2A, 0x1E, 0x9E}, 30, 1, 1},
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// KeyboardTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface. TestWithParam would bring in a second Test base.
class KeySequenceTest : public KeyboardTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(KeySequenceTest, LeavesEventAndCount)
{
    const SequenceCase& c = GetParam();
    KBC_Send(c.bytes);
    EXPECT_EQ(keyEvent.theEvent, c.event);
    EXPECT_EQ(dataBits(keyEvent), c.data);
    EXPECT_EQ(keyCnt, c.keyCount);
    // Type 2 goes with a recorded key event. After a lone modifier the record still holds its
    // zeros, the type included.
    EXPECT_EQ(keyEvent.theType, c.event != 0 ? dword{2} : dword{0});
    EXPECT_EQ(keyEvent.theDest, nullptr);
    EXPECT_EQ(TKeyboard::IsHit(), c.keyCount > 0);
}

INSTANTIATE_TEST_SUITE_P(Sequences, KeySequenceTest, ::testing::ValuesIn(sequenceCases),
    [](const auto& info) { return std::string(info.param.name); });

struct ModifierCase {
    const char* name;
    Bytes press;
    // The key's entry in keyTable. Modifiers are kept at 100 to 105 and not under their scan
    // codes, which keeps left and right Ctrl apart although both send 0x1D.
    dword code;
    dword bits;
};

// Each bit is 1 shifted left by code - 100: left Ctrl at 102 gives 4, right Alt at 105 gives 32.
const ModifierCase modifierCases[] = {
    {"LeftShift", {0x2A}, 100, 1},
    {"RightShift", {0x36}, 101, 2},
    {"LeftCtrl", {0x1D}, 102, 4},
    {"RightCtrl", {0xE0, 0x1D}, 103, 8},
    {"LeftAlt", {0x38}, 104, 16},
    {"RightAlt", {0xE0, 0x38}, 105, 32},
};

void PrintTo(const ModifierCase& c, std::ostream* os) { *os << c.name; }

class ModifierTest : public KeyboardTest, public ::testing::WithParamInterface<ModifierCase> {};

TEST_P(ModifierTest, PressSetsOnlyItsBitAndReleaseClearsIt)
{
    const ModifierCase& c = GetParam();
    KBC_Send(c.press);
    EXPECT_EQ(TKeyboard::GetModifiers(), c.bits);
    EXPECT_EQ(keyTable[c.code], kbdPressed);
    EXPECT_EQ(keyCnt, 1u);
    EXPECT_EQ(keyEvent.theEvent, 0u) << "a modifier posts no event";

    Bytes release = c.press;
    // Only the last byte turns into a release: right Ctrl's E0 1D becomes E0 9D, with the prefix
    // sent unchanged.
    release.back() |= 0x80;
    KBC_Send(release);
    EXPECT_EQ(TKeyboard::GetModifiers(), 0u);
    EXPECT_EQ(keyTable[c.code], kbdReleased);
    EXPECT_EQ(keyCnt, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modifiers, ModifierTest, ::testing::ValuesIn(modifierCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, FakeShiftChangesNeitherTableNorEvent)
{
    KBC_Send(Bytes{0xE0, 0x2A});
    // Both places a Shift press could have marked are checked: the entry of its scan code and the
    // left Shift entry at 100.
    EXPECT_EQ(keyTable[0x2A], kbdNeither);
    EXPECT_EQ(keyTable[100], kbdNeither);
    EXPECT_EQ(keyCnt, 0u);
    EXPECT_EQ(keyEvent.theEvent, 0u);
    EXPECT_EQ(keyInterrupts, 0u);
}

TEST_F(KeyboardTest, TableMarksPressedReleasedAndUntouched)
{
    // Key 30 goes down and up, key 48 stays down and key 31 is never touched, which covers the
    // table's three states in one run. rawKey keeps the last byte as it came, release bit
    // included.
    KBC_Send(Bytes{0x1E, 0x30, 0x9E});
    EXPECT_EQ(keyTable[30], kbdReleased);
    EXPECT_EQ(keyTable[48], kbdPressed);
    EXPECT_EQ(keyTable[31], kbdNeither);
    EXPECT_EQ(rawKey, 0x9E);
}

TEST_F(KeyboardTest, EachByteReadsAcknowledgesAndEndsTheInterrupt)
{
    std::uint8_t control = inp(KBC_CONTROL_PORT);
    // Cleared after the driver is installed, so that only the writes made for the two bytes below
    // are recorded.
    PC_ClearPortWrites();
    std::uint32_t eoiBefore = PIC_EoiCount();

    KBC_Send(Bytes{0xE0, 0x1D});

    // The handler first writes the control value with bits 7 and 1 set, then the same value with
    // bit 7 off. From a control value of 0 these would be 0x82 and 0x02.
    std::uint8_t set = control | 0x82;
    std::uint8_t cleared = set & 0x7F;
    std::vector<PC_PortWrite> writes = PC_PortWrites();
    // The prefix byte raises an interrupt of its own, so two bytes make two rounds of three
    // writes, and round i starts at index 3 * i.
    ASSERT_EQ(writes.size(), 6u);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(writes[3 * i].port, KBC_CONTROL_PORT);
        EXPECT_EQ(writes[3 * i].value, set);
        EXPECT_EQ(writes[3 * i + 1].port, KBC_CONTROL_PORT);
        EXPECT_EQ(writes[3 * i + 1].value, cleared);
        EXPECT_EQ(writes[3 * i + 2].port, PIC_COMMAND_PORT);
        EXPECT_EQ(writes[3 * i + 2].value, PIC_EOI);
    }
    EXPECT_EQ(PIC_EoiCount() - eoiBefore, 2u);
}

TEST_F(KeyboardTest, FlushWhileHeldThenReleaseLeavesCountZero)
{
    KBC_Send(0x1E);
    // Flush forgets a key that is still down. When its release arrives the count is already 0 and
    // must stay there, since lowering an unsigned 0 would give 4294967295.
    TKeyboard::Flush();
    EXPECT_EQ(keyCnt, 0u);
    EXPECT_EQ(keyTable[30], kbdNeither);
    EXPECT_FALSE(TKeyboard::IsHit());

    KBC_Send(0x9E);
    EXPECT_EQ(keyTable[30], kbdReleased);
    EXPECT_EQ(keyEvent.theEvent, 30u);
    EXPECT_EQ(keyCnt, 0u);
}

TEST_F(KeyboardTest, WaitForKeypressWithNoKeyDownReturnsAndFlushes)
{
    KBC_Send(Bytes{0x1E, 0x9E});
    ASSERT_EQ(keyTable[30], kbdReleased);
    // No key is down, so the call returns instead of hanging the test. The released mark turning
    // into kbdNeither shows that it flushed on the way.
    TKeyboard::WaitForKeypress();
    EXPECT_EQ(keyTable[30], kbdNeither);
    EXPECT_EQ(keyCnt, 0u);
}

TEST_F(KeyboardTest, KeysDoNotReachTheSystemBufferWhileInstalled)
{
    KBC_Send(Bytes{0x1E, 0x9E});
    EXPECT_FALSE(kbhit());
}

TEST_F(KeyboardTest, RemovalPutsTheSystemHandlerBack)
{
    EXPECT_EQ(_dos_getvect(PC_VECTOR_KEYBOARD), &Keyboard_Isr);
    EXPECT_EQ(Old_Keyboard_Isr, systemHandler);
    EXPECT_EQ(TheKeyboard, keyboard);
    EXPECT_EQ(
        std::string(keyboard->ObjectName()->AsCharPtr()), "Orvane2.0 Keyboard Interrupt Driver");

    // The key is still held when the driver goes, so there is a pressed entry and an event that
    // removal could wrongly clear.
    KBC_Send(0x1E);
    delete keyboard;
    keyboard = nullptr;
    EXPECT_EQ(_dos_getvect(PC_VECTOR_KEYBOARD), systemHandler);
    EXPECT_EQ(TheKeyboard, nullptr);
    EXPECT_EQ(keyTable[30], kbdPressed) << "removal leaves the key state";
    EXPECT_EQ(keyEvent.theEvent, 1030u);

    // These bytes go to the system's handler. The driver's record therefore stays at 1030, and the
    // press of 0x20 fills the system's buffer, which is what kbhit sees.
    KBC_Send(Bytes{0x9E, 0x20, 0xA0});
    EXPECT_EQ(keyEvent.theEvent, 1030u) << "the system's handler has the keys again";
    EXPECT_TRUE(kbhit());
}

// Uses no fixture, because the keys must reach the system's buffer before any driver is installed.
TEST(KeyboardConstruction, EmptiesTheSystemBufferAndClearsTheTable)
{
    PC_Reset();
    KBC_Send(Bytes{0x1E, 0x9E, 0x30, 0xB0});
    ASSERT_TRUE(kbhit());
    // Values that cannot come from the keys above are planted first, so that the test can tell
    // what the constructor clears from what it leaves.
    keyTable[5] = kbdPressed;
    keyCnt = 7;

    TKeyboard* keyboard = new TKeyboard;
    EXPECT_FALSE(kbhit());
    EXPECT_EQ(keyTable[5], kbdNeither);
    EXPECT_EQ(keyCnt, 7u) << "the constructor keeps the count";
    delete keyboard;
}

struct AsciiCase {
    dword event;
    dword modifiers;
    unsigned char expected;
};

// For the A key, 1030 gives 97 without modifiers, 65 with either Shift bit (1 or 2) and still 97
// with left Ctrl (4). The release event 30 is looked up too, and gives 65 with both Shifts. Events
// without a character, such as 1059, give 0.
const AsciiCase asciiCases[] = {
    {1057, 0, 32},
    {1057, 63, 32},
    {57, 1, 32},
    {1030, 0, 97},
    {1030, 1, 65},
    {1030, 2, 65},
    {1030, 4, 97},
    {30, 3, 65},
    {1014, 0, 8},
    {1014, 1, 246},
    {14, 1, 14},
    {1015, 2, 247},
    {1059, 0, 0},
    {1000, 0, 0},
    {102, 0, 0},
    {1054, 0, 0},
    {1053, 0, 47},
    {1053, 1, 63},
    {1002, 0, 49},
    {1002, 2, 33},
    {1003, 1, 64},
    {1041, 0, 96},
    {1041, 1, 126},
    {1043, 2, 124},
    {1040, 1, 34},
    {1028, 1, 13},
    {1001, 0, 27},
    {1029, 0, 5},
    {1042, 0, 18},
    {0, 0, 0},
};

void PrintTo(const AsciiCase& c, std::ostream* os) { *os << c.event << "/" << c.modifiers; }

class AsciiTest : public ::testing::TestWithParam<AsciiCase> {};

TEST_P(AsciiTest, MapsEventAndModifiers)
{
    const AsciiCase& c = GetParam();
    EXPECT_EQ(TKeyboard::AsAscii(c.event, c.modifiers), c.expected)
        << "event " << c.event << " modifiers " << c.modifiers;
}

INSTANTIATE_TEST_SUITE_P(Tables, AsciiTest, ::testing::ValuesIn(asciiCases));

TEST(KeyboardEvents, PressAndReleaseSides)
{
    // The border lies between 999 and 1000, and there is no upper limit, so even the largest dword
    // counts as a press. The event 0 of an empty record falls on the released side.
    const struct {
        dword event;
        bool pressed;
    } cases[] = {
        {0, false}, {30, false}, {999, false}, {1000, true}, {1030, true}, {0xFFFFFFFF, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(TKeyboard::IsPressed(c.event), c.pressed) << c.event;
        EXPECT_EQ(TKeyboard::IsReleased(c.event), !c.pressed) << c.event;
    }
}

TEST(KeyboardEvents, RecordStartsZero)
{
    EXPECT_EQ(keyEvent.theType, 0u);
    EXPECT_EQ(keyEvent.theEvent, 0u);
    EXPECT_EQ(keyEvent.theDest, nullptr);
    EXPECT_EQ(keyEvent.theData, nullptr);
}

// Reports go through the debug channel, which needs a screen; its key wait
// goes through the installed driver and returns at once with no key down.
class KeyboardReportTest : public KeyboardTest {
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        screen = new TScreen;
    }
    void TearDown() override
    {
        // The driver goes before the screen because its destructor can itself report, and a report
        // needs the screen.
        KeyboardTest::TearDown();
        delete screen;
    }
    TScreen* screen = nullptr;
};

TEST_F(KeyboardReportTest, InstallingTwiceIsReportedAndChangesNothing)
{
    StdoutCapture installing;
    keyboard->installISR();
    std::string shown = installing.stop();
    EXPECT_THAT(shown, ::testing::HasSubstr("In--> TKeyboard()::installISR()"));
    EXPECT_THAT(
        shown, ::testing::HasSubstr("Attempting to install the keyboard ISR more than once"));
    // A second installation that saved the current vector would store the driver's own handler
    // here, and removal would then put the driver back instead of the system's handler.
    EXPECT_EQ(Old_Keyboard_Isr, systemHandler);

    delete keyboard;
    keyboard = nullptr;
    EXPECT_EQ(_dos_getvect(PC_VECTOR_KEYBOARD), systemHandler);
}

TEST_F(KeyboardReportTest, DestroyingARemovedDriverIsReported)
{
    // Taken out by hand first, so the destructor's own removal finds nothing installed. It must
    // report that and leave the vector as it is.
    keyboard->removeISR();
    EXPECT_EQ(_dos_getvect(PC_VECTOR_KEYBOARD), systemHandler);

    StdoutCapture deleting;
    delete keyboard;
    keyboard = nullptr;
    std::string shown = deleting.stop();
    EXPECT_THAT(shown, ::testing::HasSubstr("In--> TKeyboard::removeISR()"));
    EXPECT_THAT(shown, ::testing::HasSubstr("The keyboard ISR has already been removed"));
    EXPECT_EQ(TheKeyboard, nullptr);
    EXPECT_EQ(_dos_getvect(PC_VECTOR_KEYBOARD), systemHandler);
}

TEST_F(KeyboardReportTest, SecondDriverIsReportedAndLeavesTheFirstInCharge)
{
    StdoutCapture making;
    TKeyboard* second = new TKeyboard;
    std::string shown = making.stop();
    EXPECT_THAT(shown, ::testing::HasSubstr("In--> TheKeyboard CONSTRUCTOR"));
    EXPECT_THAT(shown, ::testing::HasSubstr("The Keyboard Handler is already installed!!"));
    EXPECT_EQ(TheKeyboard, keyboard);
    EXPECT_EQ(_dos_getvect(PC_VECTOR_KEYBOARD), &Keyboard_Isr);

    StdoutCapture ending;
    // The second driver never took charge, so neither installing through it nor deleting it may
    // touch the vector, the saved handler or TheKeyboard. What it reports on the way is captured
    // and dropped.
    second->installISR();
    delete second;
    ending.stop();
    EXPECT_EQ(TheKeyboard, keyboard);
    EXPECT_EQ(Old_Keyboard_Isr, systemHandler);
    EXPECT_EQ(_dos_getvect(PC_VECTOR_KEYBOARD), &Keyboard_Isr);

    // The first driver must still be able to restore the system's handler after the second has
    // come and gone.
    delete keyboard;
    keyboard = nullptr;
    EXPECT_EQ(_dos_getvect(PC_VECTOR_KEYBOARD), systemHandler);
}

}  // namespace
