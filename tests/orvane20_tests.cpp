// DebugMsg: what every flags value does (log, show, pause, key wait, stop),
// the stops' console text, log contents and exit status in a child process,
// the bounded buffer, a log that cannot be written, and a nested report
// from the log file's own strings.
#include "orvane20.h"

#include "foundation_support.h"
#include "pc/keyboard.h"
#include "tmemmgr.h"
#include "tkeybrd.h"
#include "tscreen.h"
#include "ttimer.h"
#include "ttxtfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace foundation_testing;

namespace {

// A module-level object that, once armed, reports its destruction: a stop
// through the normal exit destroys it, as it does MemMgr and the events.
struct ModuleLevelWitness {
    bool armed = false;
    ~ModuleLevelWitness()
    {
        if (armed)
            DOS_printf("[module-level objects destroyed]");
    }
} witness;

// A key wait through the keyboard driver ends in a flush, which turns a key
// marked released into one never seen: that mark shows whether it waited.
void markKeyReleased() { keyTable[30] = kbdReleased; }
bool waited() { return keyTable[30] == kbdNeither; }

// Sends one message the way the diagnostic does, with the screen and the
// keyboard driver present, and reports what followed it on the console.
void sendWithDrivers(dword flags)
{
    TScreen* screen = new TScreen;
    TKeyboard* keyboard = new TKeyboard;
    markKeyReleased();
    DebugMsg(flags, "Status %lu %s~second line", static_cast<dword>(7), "ok");
    DOS_printf("[returned waited=%d]", waited());
    delete keyboard;
    delete screen;
}

struct FlagsCase {
    dword flags;
    bool logged;
    bool stops;
    bool waits;
};

class DebugMsgTest : public ::testing::Test {
protected:
    DebugMsgTest() { startIn(dir); }
    ScratchDirectory dir;
};

TEST_F(DebugMsgTest, EveryFlagsValue)
{
    const FlagsCase cases[] = {
        {Debug_Logged, true, false, false},
        {Debug_Log_Bit, true, false, false},
        {Debug_Warning, false, false, false},
        {Debug_Error, false, false, true},
        {Debug_Wait_Bit, false, false, true},
        {Debug_Log_Bit | Debug_Fatal, true, false,
            true},  // not exactly the fatal value: logged and waits
        {Debug_Fatal, false, true, false},
        {0x10000009, false, false, true},
        {0, false, false, false},
        {0xFFFFFFFF, true, false, true},
    };
    const std::string shown = "Status 7 ok\nsecond line\n";
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(c.flags);
        std::filesystem::remove(dir.file("DEBUG.LOG"));
        child::Result r = runInChild([&] { sendWithDrivers(c.flags); });
        EXPECT_EQ(r.exitCode, c.stops ? 1 : 0);
        std::string expect = shown;
        if (!c.stops)
            expect += c.waits ? "[returned waited=1]" : "[returned waited=0]";
        EXPECT_EQ(r.out, expect);
        EXPECT_EQ(dir.has("DEBUG.LOG"), c.logged);
        if (c.logged) {
            EXPECT_EQ(dir.read("DEBUG.LOG"), "Status 7 ok\r\n");
        }
    }
}

// Messages append one after the other; an existing log keeps its bytes.
TEST_F(DebugMsgTest, LogIsAppendedToMessageByMessage)
{
    dir.write("DEBUG.LOG", "earlier\r\n");
    child::Result r = runInChild([] {
        TScreen* screen = new TScreen;
        DebugMsg(Debug_Logged, "one~");
        DebugMsg(Debug_Logged, "two~three~");
        DebugMsg(Debug_Logged, "no line end");
        delete screen;
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "one\n\ntwo\nthree\n\nno line end\n");
    EXPECT_EQ(dir.read("DEBUG.LOG"), "earlier\r\none\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(TFile::numFilesCreated, 0u);
}

// A program of the engine alone has no keyboard: the key waits of the debug
// channel and of a heap dump end at once instead of waiting for ever.
TEST_F(DebugMsgTest, KeyWaitsWithoutAKeyboardEndAtOnce)
{
    child::Result r = runInChild([] {
        TScreen* screen = new TScreen;
        DebugMsg(Debug_Error, "waiting~");
        MemMgr.dumpBlock(MemMgr.staticMem, 0);
        DOS_printf("[went on]");
        delete screen;
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, 9), "waiting\n\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 9), "[went on]");
}

struct PauseCase {
    dword flags;
    bool withTimer;
    bool pauses;
};

// Only the exact value 1 pauses, through the timer driver when there is one.
TEST_F(DebugMsgTest, PauseOfOneSecond)
{
    const PauseCase cases[] = {{Debug_Pause, false, true}, {Debug_Pause, true, true},
        {Debug_Logged, false, false}, {Debug_Logged, true, false}};
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + (c.withTimer ? " with the timer" : " without"));
        child::Result r = runInChild([&] {
            TScreen* screen = new TScreen;
            TTimerISR* timer = c.withTimer ? new TTimerISR : nullptr;
            auto start = std::chrono::steady_clock::now();
            DebugMsg(c.flags, "pause");
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            DOS_printf("[%s]",
                ms.count() >= 1000     ? "paused"
                    : ms.count() < 900 ? "went on"
                                       : "between");
            delete timer;
            delete screen;
        });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(
            r.out.substr(r.out.find("pause\n")), c.pauses ? "pause\n[paused]" : "pause\n[went on]");
    }
}

struct FreshKeyCase {
    const char* name;
    std::vector<std::uint8_t> freshKey;
};

// Without the keyboard driver the key wait first discards the keys typed
// before it, then waits for a fresh one and reads all of it (a key without
// a character comes as 0 and its scan code). The fresh key is typed from a
// second thread once the message is waiting.
TEST_F(DebugMsgTest, KeyWaitWithoutTheDriverWantsAFreshKey)
{
    const FreshKeyCase cases[] = {
        {"a letter", {0x2E, 0xAE}},
        {"a function key", {0x3B, 0xBB}},
    };
    for (const FreshKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        child::Result r = runInChild([&] {
            TScreen* screen = new TScreen;
            KBC_AttachKeyboard(true);
            KBC_Send({0x1E, 0x9E, 0x3C, 0xBC, 0x30, 0xB0});  // a, F2 and b typed before
            std::atomic<bool> typed{false};
            std::thread typist([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                typed = true;
                for (std::uint8_t byte : c.freshKey)
                    KBC_HostScanCode(byte);
            });
            DebugMsg(Debug_Error, "waiting~");
            DOS_printf("[fresh key typed=%d, keys left=%d]", typed.load(), kbhit());
            typist.join();
            delete screen;
        });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "waiting\n\n[fresh key typed=1, keys left=0]");
    }
}

struct StopCase {
    const char* name;
    std::function<void()> stop;
    std::string expectConsole;
};

// Every stop ends the program with status 1 through the normal exit.
TEST_F(DebugMsgTest, StopsEndWithStatusOneThroughTheNormalExit)
{
    const StopCase cases[] = {
        {"fatal message",
            [] {
                new TScreen;
                DebugMsg(Debug_Fatal, "fatal~");
            },
            "fatal\n\n"},
        {"no screen", [] { DebugMsg(Debug_Warning, "warning~"); },
            "Error in TDEBUG, There is no TGraphicsDevice created!!!\n"},
        {"second screen",
            [] {
                new TScreen;
                new TScreen;
            },
            "ERROR... TScreen already exists!\n"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        child::Result r = runInChild([&] {
            witness.armed = true;
            c.stop();
            DOS_printf("returned");
        });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.expectConsole + "[module-level objects destroyed]");
    }
}

TEST_F(DebugMsgTest, DisabledChannelDoesNothingAtAll)
{
    child::Result r = runInChild([] {
        Debug_Disable_Flag = 1;
        std::strcpy(DebugBuffer, "before");
        DebugMsg(Debug_Fatal, "fatal %s~", "text");
        DebugMsg(Debug_Log_Bit | Debug_Fatal, "logged~");
        DebugMsg(Debug_Pause, "pause~");
        DOS_printf("[went on: %s]", DebugBuffer);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "[went on: before]");
    EXPECT_FALSE(dir.has("DEBUG.LOG"));
}

struct NoScreenCase {
    dword flags;
    bool logged;
};

// Without a screen every message stops the program, after logging it.
TEST_F(DebugMsgTest, NoScreenStopsAfterLogging)
{
    const NoScreenCase cases[] = {
        {Debug_Logged, true}, {Debug_Warning, false}, {Debug_Pause, false}, {Debug_Fatal, false}};
    for (const NoScreenCase& c : cases) {
        SCOPED_TRACE(c.flags);
        std::filesystem::remove(dir.file("DEBUG.LOG"));
        child::Result r = runInChild([&] {
            DebugMsg(c.flags, "lost~");
            DOS_printf("returned");
        });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "Error in TDEBUG, There is no TGraphicsDevice created!!!\n");
        EXPECT_EQ(dir.has("DEBUG.LOG"), c.logged);
        if (c.logged) {
            EXPECT_EQ(dir.read("DEBUG.LOG"), "lost\r\n");
        }
    }
}

// A screen deleted is no screen: its destructor clears TheScreen.
TEST_F(DebugMsgTest, DeletedScreenIsNoScreen)
{
    child::Result r = runInChild([] {
        TScreen* screen = new TScreen;
        delete screen;
        DebugMsg(0, "after~");
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Error in TDEBUG, There is no TGraphicsDevice created!!!\n");
}

// Formatting stops at the buffer's end: 1023 characters and the NUL.
TEST_F(DebugMsgTest, LongMessagesAreCutAtTheBuffersEnd)
{
    std::string longText(3000, 'x');
    child::Result r = runInChild([&] {
        TScreen* screen = new TScreen;
        DebugMsg(Debug_Log_Bit, "%s~", longText.c_str());
        DOS_printf("[%u]", static_cast<unsigned>(std::strlen(DebugBuffer)));
        delete screen;
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(1023, 'x') + "\n[1023]");
    EXPECT_EQ(dir.read("DEBUG.LOG"), "");  // the cut text has no '~' left: no line
}

struct BrokenLogCase {
    const char* name;
    dword flags;
    bool stops;
};

// A directory where the log should be: nothing is logged, yet every
// message is shown and its flags take effect.
TEST_F(DebugMsgTest, LogThatCannotBeWrittenLosesNothingElse)
{
    const BrokenLogCase cases[] = {
        {"logged only", Debug_Logged, false},
        {"logged and waits", Debug_Log_Bit | Debug_Fatal, false},
        {"fatal", Debug_Fatal, true},
    };
    dir.makeDirectory("DEBUG.LOG");
    for (const BrokenLogCase& c : cases) {
        SCOPED_TRACE(c.name);
        child::Result r = runInChild([&] { sendWithDrivers(c.flags); });
        EXPECT_EQ(r.exitCode, c.stops ? 1 : 0);
        std::string expect = "Status 7 ok\nsecond line\n";
        if (!c.stops)
            expect += (c.flags & Debug_Wait_Bit) ? "[returned waited=1]" : "[returned waited=0]";
        EXPECT_EQ(r.out, expect);
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("DEBUG.LOG")));
    }
}

// The log file's name string cannot get its buffer: TString reports through
// a nested DebugMsg, and still the console and DebugBuffer end with the
// original message. The heap is left with room for the file object and one
// string object only.
TEST_F(DebugMsgTest, NestedReportDoesNotReplaceTheMessage)
{
    child::Result r = runInChild([] {
        TScreen* screen = new TScreen;
        TKeyboard* keyboard = new TKeyboard;
        unsigned char* forFile =
            MemMgr.Allocate(sizeof(TTextFile) + 25, TMemoryManager_Static_Heap);
        unsigned char* forString =
            MemMgr.Allocate(sizeof(TString) + 25, TMemoryManager_Static_Heap);
        {
            FullStaticHeap full;
            MemMgr.DeAllocate(forFile);
            MemMgr.DeAllocate(forString);
            DebugMsg(Debug_Logged, "original %s~", "message");
            DOS_printf("[%s]", DebugBuffer);
        }
        delete keyboard;
        delete screen;
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
        "TString::TString(char* st,dword max_length)\n>DEBUG.LOG<\nwas not created, must be out of "
        "memory!!!\n\n"
        "TString::\nTString()\nwas not created okay, Nothing to destroy.\n\n"
        "original message\n\n"
        "[original message~]");
    EXPECT_FALSE(dir.has("DEBUG.LOG"));
}

// With no memory for the log file object at all the message is still shown.
TEST_F(DebugMsgTest, NoMemoryForTheLogFile)
{
    child::Result r = runInChild([] {
        TScreen* screen = new TScreen;
        {
            FullStaticHeap full;
            DebugMsg(Debug_Logged, "still shown~");
        }
        delete screen;
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "still shown\n\n");
    EXPECT_FALSE(dir.has("DEBUG.LOG"));
}

}  // namespace
