// tstevent.cpp: the event diagnostic program. It clears the console, prints
// its banner and runs the engine's diagnostics.
//
// Its module-level objects, tmpEvent and the power switch that starts the
// PC's clock, keys and display, have their places in the start-up after the
// engine's keyEvent and MemMgr (pc/startorder.h); they go in reverse.
#include "host/power.h"
#include "host/term.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "pc/startorder.h"
#include "tevent.h"
#include "tfile.h"
#include "tkeybrd.h"
#include "tmemmgr.h"
#include "tscreen.h"
#include "ttimer.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <unistd.h>

// The keyboard state the event diagnostic last showed.
TEvent tmpEvent __attribute__((init_priority(STARTORDER_PROGRAM_RECORDS)));

namespace {

// Keys that came only from a key script or piped text and ended without an
// Escape press can never end the watch: the run ends as a hang-up, saying so
// once the terminal is restored.
void hangUpBeforeEscape(const PC_InputEnd& end)
{
    if (end.escapePressed)
        return;
    std::string line = end.source + " ended before Escape";
    TERM_SetExitNote(line.c_str());
    kill(getpid(), SIGHUP);
}

// Runs the emulated PC in real time for the life of the program.
struct PowerSwitch {
    PowerSwitch()
    {
        PC_SetInputEndHook(hangUpBeforeEscape);
        PC_PowerOn();
    }
    ~PowerSwitch() { PC_PowerOff(); }
};
PowerSwitch powerSwitch __attribute__((init_priority(STARTORDER_POWER_ON)));

}  // namespace

// Placeholders for the engine's font and border classes: nothing here
// loads or saves them.
class TFont {
public:
    bool LoadFromFile() { return false; }
    bool SaveToFile() { return false; }
    bool CreatedOK() { return false; }
};

class TBorder {
public:
    bool LoadFromFile() { return false; }
    bool SaveToFile() { return false; }
    bool CreatedOK() { return false; }
};

// Clears the console by scrolling: 50 line feeds, one print each.
void ClrScr()
{
    for (int i = 0; i < 50; ++i)
        DOS_printf("\n");
}

// Appends eight lines of "0123456789ABCDEFGHIJ" and CR LF to debug.log in
// 24 writes, printing the file's size before the first write and after
// every one. Without memory for the file object there is nothing to run.
void FileDiagnostic()
{
    const char text[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const unsigned char carriageReturn[1] = {13};
    const unsigned char lineFeed[1] = {10};

    TFile* debugFile = new TFile(".", "debug.log");
    if (debugFile == nullptr)
        return;
    DOS_printf("debugFile->FileSize() == %lu\n", debugFile->FileSize());
    debugFile->Append();
    DOS_printf("debugFile->FileSize() == %lu\n", debugFile->FileSize());
    for (int line = 0; line < 8; line++) {
        debugFile->Write(reinterpret_cast<const unsigned char*>(text), 20);
        DOS_printf("debugFile->FileSize() == %lu\n", debugFile->FileSize());
        debugFile->Write(carriageReturn, 1);
        DOS_printf("debugFile->FileSize() == %lu\n", debugFile->FileSize());
        debugFile->Write(lineFeed, 1);
        DOS_printf("debugFile->FileSize() == %lu\n", debugFile->FileSize());
    }
    delete debugFile;
}

namespace {

constexpr dword ESCAPE_PRESSED = 1001;

// The number of software timers the timer driver runs (0 without one).
void showTimerCount()
{
    DebugMsg(Debug_Logged, "TheTimer is currently running %lu TTimers~",
        TheTimer != nullptr ? TheTimer->NumTimers() : 0);
}

// Shows every change of the keyboard state until Escape is pressed. The
// handler rewrites keyEvent at any moment, so it is read through a volatile
// view; a change that lands during the copy is seen on a later pass. An
// Escape press that lands after the event number was read is caught in the
// copy, so it is never shown. The whole record is copied, sizeof(TEvent):
// 16 bytes in the 32-bit build, as on the PC, 24 in the 64-bit one. A pass that saw no change idles until the next
// interrupt: the loop still runs without pause in all it can observe, since
// only the handlers change keyEvent and the idle call returns after every
// interrupt (and at once when one came since the last pass).
void watchKeyboard()
{
    const volatile TEvent& live = keyEvent;
    for (;;) {
        dword event = live.theEvent;
        if (event == ESCAPE_PRESSED)
            return;
        if (event == tmpEvent.theEvent && live.theData == tmpEvent.theData) {
            DOS_ReleaseTimeSlice();
            continue;
        }
        MemCopy(reinterpret_cast<unsigned char*>(&tmpEvent),
            reinterpret_cast<const unsigned char*>(&keyEvent), sizeof tmpEvent);
        if (tmpEvent.theEvent == ESCAPE_PRESSED)
            return;
        auto modifiers = static_cast<dword>(reinterpret_cast<std::uintptr_t>(tmpEvent.theData));
        unsigned char character = TKeyboard::AsAscii(tmpEvent.theEvent, modifiers);
        DebugMsg(Debug_Logged,
            "Stored Keyboard Status == ~\t  tmpEvent.theType  == %lu~\t  tmpEvent.theEvent == %lu~"
            "\t  tmpEvent.theDest  == %p~\t  tmpEvent.theData  == %p~\t  AsAscii           == %c~",
            tmpEvent.theType, tmpEvent.theEvent, tmpEvent.theDest, tmpEvent.theData, character);
    }
}

// The event diagnostic: brings up the screen, both drivers and two software
// timers, shows the keyboard state until Escape, then takes all of it down
// in reverse order. Without a keyboard driver nothing could end the watch,
// so it is skipped.
void EventDiagnostic()
{
    TScreen* screen = new TScreen;
    DebugMsg(Debug_Logged, "~~~~~~~~~TEvent::Diagnostics v1.0~------------------------~");
    DebugMsg(Debug_Logged, "~~Creating--> TheKeyboard~");
    TheKeyboard = new TKeyboard;
    DebugMsg(Debug_Logged, "Creating--> TheTimer~");
    TheTimer = new TTimerISR;
    showTimerCount();
    DebugMsg(Debug_Logged, "Creating--> TTimer1~");
    TTimer* timer1 = new TTimer("timer1 ticker", 0xF0000001, nullptr, 500);
    showTimerCount();
    DebugMsg(Debug_Logged, "Creating--> TTimer2~");
    TTimer* timer2 = new TTimer("timer2 ticker", 0xFFFFFFFF,
        reinterpret_cast<unsigned char*>(std::uintptr_t{0x0F0F0F0F}), 100);
    showTimerCount();

    if (TheKeyboard != nullptr)
        watchKeyboard();

    showTimerCount();
    DebugMsg(Debug_Logged, "Deleting--> TTimer2~");
    delete timer2;
    showTimerCount();
    DebugMsg(Debug_Logged, "Deleting--> TTimer1~");
    delete timer1;
    showTimerCount();
    DebugMsg(Debug_Logged, "Deleting--> TheTimer~");
    delete TheTimer;
    DebugMsg(Debug_Logged, "Deleting--> TheKeyboard~");
    delete TheKeyboard;
    DebugMsg(Debug_Pause, "Deleting--> TheScreen~");
    delete screen;
}

}  // namespace

int main()
{
    ClrScr();
    // A format without arguments: the notice holds no '%'.
    DOS_printf("Orvane v2.0                     Copyright (c) the Orvane team\n"
               "TEvent::Diagnotics v1.0         Copyright (c) the Orvane team\n\n");
    FileDiagnostic();
    EventDiagnostic();
}
