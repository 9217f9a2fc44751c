// event_diagnostic.h: the event diagnostic's set-up, watch loop and
// take-down, without the program's module-level objects, so that tstevent,
// the key latency benchmark and the target layout test all run the same
// code.
#pragma once

#include "tevent.h"

class TScreen;
class TTimer;

// What the set-up brings up beside the two drivers (TheKeyboard, TheTimer).
struct EventDiagnosticObjects {
    TScreen* screen;
    TTimer* timer1;
    TTimer* timer2;
};

// Brings up the screen, the keyboard and timer drivers and two software
// timers; logged: each step is told through the debug channel, as the
// diagnostic shows it.
EventDiagnosticObjects SetUpEventDiagnostic(bool logged);
// Takes them down in reverse order; logged: told as the diagnostic shows
// it, the last message with the debug channel's pause.
void TakeDownEventDiagnostic(const EventDiagnosticObjects& objects, bool logged);

// Shows every change of the keyboard state until Escape is pressed, with
// shown the state last shown. copied, when not null, is called right after
// each copy of the state into shown, before it is shown.
void WatchKeyboard(TEvent& shown, void (*copied)());
