// tstevent.cpp: the event diagnostic program. It clears the console, prints
// its banner and runs the engine's diagnostics.
//
// Its module-level objects, tmpEvent and the power switch that starts the
// PC's clock, keys and display, have their places in the start-up after the
// engine's keyEvent and MemMgr (pc/startorder.h); they go in reverse.
#include "event_diagnostic.h"
#include "host/power.h"
#include "host/term.h"
#include "pc/pcdos.h"
#include "pc/startorder.h"
#include "tevent.h"
#include "tfile.h"
#include "tkeybrd.h"

#include <csignal>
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

// The event diagnostic: brings up the screen, both drivers and two software
// timers, shows the keyboard state until Escape, then takes all of it down
// in reverse order. Without a keyboard driver nothing could end the watch,
// so it is skipped.
void EventDiagnostic()
{
    EventDiagnosticObjects objects = SetUpEventDiagnostic(true);
    if (TheKeyboard != nullptr)
        WatchKeyboard(tmpEvent, nullptr);
    TakeDownEventDiagnostic(objects, true);
}

int main()
{
    ClrScr();
    // A format without arguments: the notice holds no '%'.
    DOS_printf("Orvane v2.0                     Copyright (c) the Orvane team\n"
               "TEvent::Diagnotics v1.0         Copyright (c) the Orvane team\n\n");
    FileDiagnostic();
    EventDiagnostic();
}
