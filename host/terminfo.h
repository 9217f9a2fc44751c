// terminfo.h: what the system's terminfo entry of a terminal type says
// about it: the sequences of the PC keyboard's keys, and whether it can
// address the cursor (the terminal display needs that).
#pragma once

#include "host/hostkeys.h"

#include <vector>

struct TERMINFO_Entry {
    bool found = false;  // the type has an entry
    bool cursorAddressing = false;
    bool bold = false;
    bool reverse = false;
    // The keys it names that begin with Escape, with their modifiers.
    std::vector<HOSTKEYS_Sequence> keys;
};

// Reads the entry of the terminal type term (null or empty: none found).
// Main thread only: the terminfo library keeps state of its own.
TERMINFO_Entry TERMINFO_Read(const char* term);

// The entry of the user's terminal ($TERM), read at the first call (main
// thread only).
const TERMINFO_Entry& TERMINFO_User();
// Why the user's terminal cannot show the page (TERM unset or empty, no
// entry, or an entry without cursor addressing, as "dumb"): one line that
// quotes TERM; empty when it can.
std::string TERMINFO_CannotDraw();
