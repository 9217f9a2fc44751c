// tstevent.cpp: the event diagnostic program. It clears the console, prints
// its banner and runs the engine's diagnostics.
//
// Module-level objects come up in this order, each after the emulated PC:
// keyEvent (keyboard module), MemMgr (memory manager), tmpEvent, then the
// power switch that starts the PC's clock and keyboard; they go in reverse.
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "tevent.h"

// The keyboard state the event diagnostic last showed.
TEvent tmpEvent __attribute__((init_priority(130)));

namespace {

// Runs the emulated PC in real time for the life of the program.
struct PowerSwitch {
    PowerSwitch() { PC_PowerOn(); }
    ~PowerSwitch() { PC_PowerOff(); }
};
PowerSwitch powerSwitch __attribute__((init_priority(140)));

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

int main()
{
    ClrScr();
    // A format without arguments: the notice holds no '%'.
    DOS_printf("Orvane v2.0                     Copyright (c) the Orvane team\n"
               "TEvent::Diagnotics v1.0         Copyright (c) the Orvane team\n\n");
}
