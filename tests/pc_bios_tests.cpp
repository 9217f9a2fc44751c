// The system's keyboard handler and buffer behind kbhit and getch, the text
// buffer and delay.
#include "pc/machine.h"
#include "pc/pcdos.h"

#include "pc/keyboard.h"

#include "child_process.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the emulated keyboard from raw scan codes through to the runtime's key calls. KBC_Send
// feeds bytes that raise the keyboard interrupt, the installed handler turns them into buffered
// keys, and drain or getch takes those out. The machine outlives a single test, so SetUp resets it
// to keep keys, shift states and vectors from leaking into the next one. Later tests cover the
// text buffer's bounds and a delay that is interrupted or stopped.
class BiosTest : public ::testing::Test {
protected:
    void SetUp() override { PC_Reset(); }
    static std::vector<int> drain()
    {
        // Asking kbhit before each getch keeps this from waiting. A function key takes two passes,
        // so kbhit must still answer true between its 0 and its scan code.
        std::vector<int> keys;
        while (kbhit())
            keys.push_back(getch());
        return keys;
    }
};

// One row is a whole byte sequence, sent in a single call. An empty getch list says that the
// sequence must yield no key at all.
struct KeyCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<int> getch;  // what getch answers, in order
};

TEST_F(BiosTest, ScanCodesBecomeKeysAsTheDosRuntimeAnswersThem)
{
    // A release is the make code with bit 7 set, so 1Eh pairs with 9Eh. Ctrl with c gives 3, the
    // letter's low five bits. The pause sequence carries Ctrl and Num Lock codes behind its E1h
    // prefixes; the 1Eh after it must still read as a plain 'a', which shows that neither code
    // left a state behind.
    const KeyCase cases[] = {
        {"letter", {0x1E, 0x9E}, {'a'}},
        {"left shift letter", {0x2A, 0x1E, 0x9E, 0xAA}, {'A'}},
        {"right shift digit", {0x36, 0x02, 0x82, 0xB6}, {'!'}},
        {"shift released", {0x2A, 0xAA, 0x1E, 0x9E}, {'a'}},
        {"enter and escape", {0x1C, 0x9C, 0x01, 0x81}, {13, 27}},
        {"ctrl letter", {0x1D, 0x2E, 0xAE, 0x9D}, {3}},
        {"right ctrl letter", {0xE0, 0x1D, 0x2E, 0xAE, 0xE0, 0x9D}, {3}},
        {"alt letter", {0x38, 0x1E, 0x9E, 0xB8}, {0, 0x1E}},
        {"function key", {0x3B, 0xBB}, {0, 0x3B}},
        {"shifted function key", {0x2A, 0x3C, 0xBC, 0xAA}, {0, 0x55}},
        {"F12", {0x58, 0xD8}, {0, 0x86}},
        {"grey up with fake shift", {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}, {0, 0x48}},
        {"keypad 8 without num lock", {0x48, 0xC8}, {0, 0x48}},
        {"keypad 8 with num lock", {0x45, 0xC5, 0x48, 0xC8}, {'8'}},
        {"keypad enter", {0xE0, 0x1C, 0xE0, 0x9C}, {13}},
        {"keypad slash", {0xE0, 0x35, 0xE0, 0xB5}, {'/'}},
        {"caps lock", {0x3A, 0xBA, 0x1E, 0x9E, 0x02, 0x82}, {'A', '1'}},
        {"modifiers alone", {0x2A, 0xAA, 0x1D, 0x9D, 0x38, 0xB8}, {}},
        {"repeated make", {0x1E, 0x1E, 0x1E, 0x9E}, {'a', 'a', 'a'}},
        {"pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E}, {'a'}},
        {"print screen", {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}, {}},
    };
    for (const KeyCase& c : cases) {
        // Lock states would otherwise carry over: the caps lock row leaves it on, and the repeated
        // make row would then answer 'A'.
        PC_Reset();
        KBC_Send(c.bytes);
        EXPECT_EQ(drain(), c.getch) << c.name;
    }
}

TEST_F(BiosTest, BufferHoldsFifteenKeysAndDropsTheRest)
{
    // Twenty presses against room for fifteen: the last five are lost.
    for (int i = 0; i < 20; ++i)
        KBC_Send({0x1E, 0x9E});
    EXPECT_EQ(drain(), std::vector<int>(15, 'a'));
    // A new key after the drain shows that a full buffer neither blocks the handler for good nor
    // delivers the dropped keys late.
    KBC_Send({0x30, 0xB0});
    EXPECT_EQ(drain(), std::vector<int>{'b'});
}

TEST_F(BiosTest, KeyboardHandlerReadsAcknowledgesAndEndsTheInterrupt)
{
    // Only the make code is sent, so the log holds the writes of exactly one handler run.
    KBC_Send(0x1E);
    std::vector<PC_PortWrite> writes = PC_PortWrites();
    ASSERT_EQ(writes.size(), 3u);
    // Bit 7 of the control port goes up and then down again to acknowledge the byte. The end of
    // interrupt comes last, because it lets the next byte's interrupt in.
    EXPECT_EQ(writes[0].port, KBC_CONTROL_PORT);
    EXPECT_EQ(writes[0].value & 0x80, 0x80);
    EXPECT_EQ(writes[1].port, KBC_CONTROL_PORT);
    EXPECT_EQ(writes[1].value & 0x80, 0);
    EXPECT_EQ(writes[2].port, PIC_COMMAND_PORT);
    EXPECT_EQ(writes[2].value, PIC_EOI);
    EXPECT_EQ(PIC_EoiCount(), 1u);
}

TEST_F(BiosTest, KeysTypedBeforeAProgramHandlerWaitInTheBuffer)
{
    KBC_Send({0x1E, 0x9E, 0x30, 0xB0});
    PC_Handler system = _dos_getvect(PC_VECTOR_KEYBOARD);
    // This handler takes the byte without buffering a key, so the 'c' sent below must not show up
    // in the drain. It still has to send the end of interrupt, or the release byte would stay
    // queued.
    _dos_setvect(PC_VECTOR_KEYBOARD, [] {
        inp(KBC_DATA_PORT);
        outp(PIC_COMMAND_PORT, PIC_EOI);
    });
    KBC_Send({0x2E, 0xAE});
    _dos_setvect(PC_VECTOR_KEYBOARD, system);
    EXPECT_EQ(drain(), (std::vector<int>{'a', 'b'}));
}

TEST_F(BiosTest, NoKeyWaitsAfterReset) { EXPECT_EQ(kbhit(), 0); }

TEST_F(BiosTest, TextBufferIsThirtyTwoKilobytesAtB8000)
{
    unsigned char* first = DOS_Linear(PC_TEXT_BUFFER_ADDRESS);
    ASSERT_NE(first, nullptr);
    // Comparing pointers, not just testing for null, proves that the range is contiguous in host
    // memory.
    EXPECT_EQ(DOS_Linear(PC_TEXT_BUFFER_ADDRESS + PC_TEXT_BUFFER_BYTES - 1),
        first + PC_TEXT_BUFFER_BYTES - 1);
    EXPECT_EQ(DOS_Linear(PC_TEXT_BUFFER_ADDRESS + PC_TEXT_BUFFER_BYTES), nullptr);
    EXPECT_EQ(DOS_Linear(PC_TEXT_BUFFER_ADDRESS - 1), nullptr);
    // Offset 160 is the first cell of the second row, at 80 columns of two bytes. The old pointer
    // is read again after the reset, so the reset must clear the buffer in place.
    first[160] = 'x';
    PC_Reset();
    EXPECT_EQ(first[160], 0);
}

// Without a keyboard no key can come: getch answers what the buffer holds,
// then 0 at once.
TEST_F(BiosTest, WithoutAKeyboardGetchAnswersAtOnceWhenTheBufferIsEmpty)
{
    KBC_Send({0x1E, 0x9E, 0x3B, 0xBB});  // a, then F1: 0 and its scan code
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 0x3B);
    // These zeros mean an empty buffer, while the one before 3Bh opened a two-part key; the value
    // alone doesn't tell them apart.
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 0);
}

TEST_F(BiosTest, GetchTakesKeysThatArriveWhileItWaits)
{
    // With a keyboard attached, getch waits on an empty buffer instead of answering 0.
    KBC_AttachKeyboard(true);
    std::thread typist([] {
        // The pause lets getch start waiting first. The shift byte that arrives first makes no
        // key, so getch has to go on waiting past it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (std::uint8_t byte : {0x2A, 0x1E, 0x9E, 0xAA})
            KBC_HostScanCode(byte);
    });
    EXPECT_EQ(getch(), 'A');
    typist.join();
}

TEST_F(BiosTest, DelayLastsAtLeastItsTimeThroughSignals)
{
    struct sigaction action {};
    // An empty handler is needed because the default action of SIGUSR2 ends the process.
    action.sa_handler = [](int) {};
    sigaction(SIGUSR2, &action, nullptr);  // no SA_RESTART: sleeps end early with EINTR
    std::atomic<bool> done{false};
    // Taken here, since inside the lambda pthread_self would name the interrupter's own thread.
    pthread_t sleeper = pthread_self();
    std::thread interrupter([&] {
        while (!done.load()) {
            pthread_kill(sleeper, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    auto start = std::chrono::steady_clock::now();
    delay(50);
    auto elapsed = std::chrono::steady_clock::now() - start;
    done.store(true);
    interrupter.join();
    EXPECT_GE(elapsed, std::chrono::milliseconds(50));
}

// A stop of the process pauses a delay: the PC's time stands still while
// the process is stopped, so the delay ends its whole time after it began
// plus the stop, never within its time as the host counts it.
TEST(DelayAcrossAStop, ResumesWhereItWasAfterTheProcessContinues)
{
    child::Options options;
    child::Child program(
        [] {
            auto start = std::chrono::steady_clock::now();
            std::printf("waiting\n");
            // Output to a pipe is held back until flushed, and the parent sends its stop only
            // after it has seen this line.
            std::fflush(stdout);
            delay(1000);
            auto elapsed = std::chrono::steady_clock::now() - start;
            std::printf("%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
            return 0;
        },
        options);
    ASSERT_TRUE(program.waitForOutput("waiting\n", child::Milliseconds(20000)));
    program.signal(SIGSTOP);
    program.runsFor(child::Milliseconds(600));
    program.signal(SIGCONT);
    child::Result result = program.finish();
    ASSERT_EQ(result.exitCode, 0);
    // The number follows the first newline: in "waiting\n1604\n" parsing starts at index 8 and
    // ends at the last newline.
    long long elapsedMs = std::stoll(result.out.substr(result.out.find('\n') + 1));
    EXPECT_GE(elapsedMs, 1600) << "the delay's 1000 ms and the stop's 600";
}

}  // namespace
