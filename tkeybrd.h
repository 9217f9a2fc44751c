// tkeybrd.h: the keyboard interrupt driver.
//
// Keyboard_Isr replaces the system's handler on vector 09h (IRQ 1). At every
// interrupt it reads one scan-code byte from the keyboard controller, maps
// it to a key code (scan code set 1 without bit 7; E0h-prefixed keys take
// their twin's code, right Ctrl and right Alt excepted) or to one of the six
// modifier codes 100 to 105, keeps keyTable and keyCnt up to date and writes
// every press (code + 1000) and release (code) of a non-modifier key into
// keyEvent, with the modifier bits as its data.
//
// The key state is module-level and shared between the handler and the main
// flow without masking interrupts: the main flow reads keyCnt and keyTable
// through their volatile declarations, and a poller reads keyEvent through a
// volatile reference, so a polling loop sees every new state on a later pass.
#pragma once

#include "orvane20.h"
#include "tevent.h"
#include "tobject.h"

constexpr unsigned char kbdNeither = 0;   // no press or release seen since the last clear
constexpr unsigned char kbdReleased = 1;  // last seen released
constexpr unsigned char kbdPressed = 2;   // down

constexpr dword TKeyboard_Table_Size = 132;     // key codes 0 to 131
constexpr dword TKeyboard_Ascii_Codes = 54;     // key codes with a character: 0 to 53
constexpr dword TKeyboard_Press_Offset = 1000;  // added to a key code for a press

class TKeyboard : public TObject {
public:
    // Installs Keyboard_Isr and names this object TheKeyboard. A second
    // object is reported and stays inert: it installs nothing and leaves the
    // first driver's state alone.
    TKeyboard();
    // Removes the handler (reporting when it is already removed) and clears
    // TheKeyboard when it names this object.
    ~TKeyboard() override;

    // Saves vector 09h and puts Keyboard_Isr on it; reported when installed.
    void installISR();
    // Puts the saved handler back; reported when not installed.
    void removeISR();

    // The queries below use module-level data only, so they are static and
    // safe to call also while TheKeyboard is null.

    // At least one key counted as down.
    static bool IsHit();
    // keyCnt = 0 and every key kbdNeither. Interrupts stay on: a key event
    // during the clear may leave keyCnt out of step until the next Flush.
    static void Flush();
    // Busy-waits while a key is down, then flushes. Returns at once when no
    // key is down.
    static void WaitForKeypress();
    // Event numbers of presses carry the 1000 offset, releases do not.
    static bool IsPressed(dword event);
    static bool IsReleased(dword event);
    // Bits 0 to 5: left Shift, right Shift, left Ctrl, right Ctrl, left
    // Alt, right Alt, each set while its key is down.
    static dword GetModifiers();
    // Character of a keyboard event number: 32 for Space, 0 above code 53,
    // otherwise the plain or Shift table's entry, or the event's low byte
    // where the entry is 0.
    static unsigned char AsAscii(dword event, dword modifiers);

private:
    bool isrInstalled;
};

extern TKeyboard* TheKeyboard;  // the driver, null when none exists
// The handler found on 09h at installation (a PC_Handler of pcdos.h, which
// this header leaves to the program: it brings no DOS runtime name).
extern void (*Old_Keyboard_Isr)();
extern unsigned char rawKey;   // byte read by the latest interrupt
extern dword keyInterrupts;    // 1 right after an E0h prefix, else 0
extern volatile dword keyCnt;  // keys counted as down
extern volatile unsigned char keyTable[TKeyboard_Table_Size];  // kbd... state per key code
extern TEvent keyEvent;                                        // the latest key event

extern const unsigned char asciiTable[TKeyboard_Ascii_Codes];
extern const unsigned char shiftAsciiTable[TKeyboard_Ascii_Codes];

// The keyboard interrupt handler (vector 09h).
void Keyboard_Isr();
