// ttimer.h: the timer interrupt driver and the software timers.
//
// TTimerISR puts Timer_Isr on vector 08h (IRQ 0) and runs channel 0 of the
// interval timer at 60 interrupts per second. At every interrupt the handler
// paints rows 0 and 1 (and 8 and 9 while TheTimer exists) of the colour text
// buffer with a running counter, paints two rows per list index from row 16,
// ticks every registered TTimer and posts and resets those that timed out.
// It chains to the system's clock handler whenever 65536 input-clock cycles
// have passed, so the system clock keeps its rate, and sends the end of
// interrupt itself otherwise.
//
// The handler never reads the driver's TPtrList: the list may reallocate its
// slots while the main flow adds a timer. It reads a mirror slot array that
// the main flow changes only by single stores: a slot is filled before the
// end mark covers it, and a grown array is filled completely before one
// pointer store publishes it. No operation of the main flow masks interrupts.
#pragma once

#include "orvane20.h"
#include "tevent.h"
#include "tobject.h"
#include "tptrlist.h"

class TTimer;

constexpr dword TTimerISR_Rate = 60;           // interrupts per second while installed
constexpr dword TTimerISR_Input_Hz = 1193181;  // the interval timer's input clock
constexpr dword TTimerISR_List_Size = 100;     // initial slots of the timer list

class TTimerISR : public TObject {
public:
    // Creates the timer list, installs the handler at 60 per second and
    // names this object TheTimer. A second object is a fatal report; when
    // the report returns (channel silenced) the object stays inert.
    TTimerISR();
    // Removes the handler when installed, deletes the list (not the timers)
    // and clears TheTimer when it names this object.
    ~TTimerISR() override;

    // Handler on 08h, then the rate raised to 60; reported when installed.
    void installISR();
    // Rate back to the system's (divisor 65536), then the saved handler
    // back; reported when not installed.
    void removeISR();
    // clockCounter = 0, clockTick = 1193181 / rate, channel 0 programmed.
    // Rates outside 19 to 596590 (divisors outside 2 to 65535) are ignored.
    void SetRate(dword rate);
    // Returns after about ms milliseconds, handler installed or not.
    void WaitForMs(dword ms);
    // Number of registered timers.
    dword NumTimers();
    // The timer in list slot i; null for an empty slot or beyond the end.
    TTimer* Timer(dword i);
    // Registers t (null ignored). When no slot can be had, t is not
    // registered and never ticks.
    void AddTimer(TTimer* t);
    // Unregisters t (null or unknown ignored); the handler no longer
    // reaches it once this returns.
    void DelTimer(TTimer* t);

private:
    TPtrList* timerList;
    bool isrInstalled;
};

class TTimer : public TObject {
public:
    // Builds the record (0x20000004, event, null, data), count 0, and then
    // registers with TheTimer when it exists.
    TTimer(const char* name, dword event, unsigned char* data, dword maxTicks);
    // Builds the record (0x10000004, dest, event, data), otherwise the same.
    TTimer(const char* name, dword event, void* dest, unsigned char* data, dword maxTicks);
    // Unregisters (when TheTimer exists) before deleting the record.
    ~TTimer() override;

    void Tick();                    // count up, never beyond the maximum
    void Tock();                    // count down, never below 0
    void SetMaxTicks(dword limit);  // the count is not touched
    void Set(dword count);          // any count, also above the maximum
    void Reset();                   // count 0
    bool TimedOut();                // count >= maximum
    // Resets, then posts the record; false when the timer has no record.
    bool PostEvent();

    // Shared with the handler, which ticks and resets the count.
    TEvent* timerEvent;       // owned; null when its allocation failed
    volatile dword ticks;     // current count
    volatile dword maxTicks;  // count at which the timer has timed out
};

extern TTimerISR* TheTimer;  // the driver, null when none exists
// The system's clock handler, kept at installation (a PC_Handler of
// pcdos.h, which this header leaves to the program).
extern void (*Old_Timer_Isr)();
extern volatile dword clockTick;     // divisor programmed into channel 0
extern volatile dword clockCounter;  // input-clock cycles since the system's handler last ran

// The timer interrupt handler (vector 08h).
void Timer_Isr();
