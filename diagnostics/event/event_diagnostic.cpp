// event_diagnostic.cpp: the event diagnostic's set-up, watch loop and
// take-down (event_diagnostic.h).
#include "event_diagnostic.h"

#include "orvane20.h"
#include "pc/pcdos.h"
#include "tkeybrd.h"
#include "tmemmgr.h"
#include "tscreen.h"
#include "ttimer.h"

#include <cstdint>

namespace {

constexpr dword ESCAPE_PRESSED = 1001;

void tell(bool logged, const char* message)
{
    if (logged)
        DebugMsg(Debug_Logged, message);
}

// The number of software timers the timer driver runs (0 without one).
void showTimerCount(bool logged)
{
    if (logged)
        DebugMsg(Debug_Logged, "TheTimer is currently running %lu TTimers~",
            TheTimer != nullptr ? TheTimer->NumTimers() : 0);
}

}  // namespace

EventDiagnosticObjects SetUpEventDiagnostic(bool logged)
{
    EventDiagnosticObjects objects;
    objects.screen = new TScreen;
    tell(logged, "~~~~~~~~~TEvent::Diagnostics v1.0~------------------------~");
    tell(logged, "~~Creating--> TheKeyboard~");
    TheKeyboard = new TKeyboard;
    tell(logged, "Creating--> TheTimer~");
    TheTimer = new TTimerISR;
    showTimerCount(logged);
    tell(logged, "Creating--> TTimer1~");
    objects.timer1 = new TTimer("timer1 ticker", 0xF0000001, nullptr, 500);
    showTimerCount(logged);
    tell(logged, "Creating--> TTimer2~");
    objects.timer2 = new TTimer("timer2 ticker", 0xFFFFFFFF,
        reinterpret_cast<unsigned char*>(std::uintptr_t{0x0F0F0F0F}), 100);
    showTimerCount(logged);
    return objects;
}

void TakeDownEventDiagnostic(const EventDiagnosticObjects& objects, bool logged)
{
    showTimerCount(logged);
    tell(logged, "Deleting--> TTimer2~");
    delete objects.timer2;
    showTimerCount(logged);
    tell(logged, "Deleting--> TTimer1~");
    delete objects.timer1;
    showTimerCount(logged);
    tell(logged, "Deleting--> TheTimer~");
    delete TheTimer;
    tell(logged, "Deleting--> TheKeyboard~");
    delete TheKeyboard;
    if (logged)
        DebugMsg(Debug_Pause, "Deleting--> TheScreen~");
    delete objects.screen;
}

// The handler rewrites keyEvent at any moment, so it is read through a
// volatile view; a change that lands during the copy is seen on a later
// pass. An Escape press that lands after the event number was read is
// caught in the copy, so it is never shown. The whole record is copied,
// sizeof(TEvent): 16 bytes in the 32-bit build, as on the PC, 24 in the
// 64-bit one. A pass that saw no change idles until the next interrupt: the
// loop still runs without pause in all it can observe, since only the
// handlers change keyEvent and the idle call returns after every interrupt
// (and at once when one came since the last pass).
void WatchKeyboard(TEvent& shown, void (*copied)())
{
    const volatile TEvent& live = keyEvent;
    for (;;) {
        dword event = live.theEvent;
        if (event == ESCAPE_PRESSED)
            return;
        if (event == shown.theEvent && live.theData == shown.theData) {
            DOS_ReleaseTimeSlice();
            continue;
        }
        MemCopy(reinterpret_cast<unsigned char*>(&shown),
            reinterpret_cast<const unsigned char*>(&keyEvent), sizeof shown);
        if (copied)
            copied();
        if (shown.theEvent == ESCAPE_PRESSED)
            return;
        auto modifiers = static_cast<dword>(reinterpret_cast<std::uintptr_t>(shown.theData));
        unsigned char character = TKeyboard::AsAscii(shown.theEvent, modifiers);
        DebugMsg(Debug_Logged,
            "Stored Keyboard Status == ~\t  tmpEvent.theType  == %lu~\t  tmpEvent.theEvent == %lu~"
            "\t  tmpEvent.theDest  == %p~\t  tmpEvent.theData  == %p~\t  AsAscii           == %c~",
            shown.theType, shown.theEvent, shown.theDest, shown.theData, character);
    }
}
