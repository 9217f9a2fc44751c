// orvane20.h: the engine's shared types and its debug message channel.
//
// DebugMsg formats a message into DebugBuffer, appends it to DEBUG.LOG when
// bit 29 of the flags word is set, shows it through TheScreen and then
// pauses, waits for a key or stops the program, as the whole flags word says:
//   1           show, then pause 1000 ms
//   0x10000008  show, then exit(1)
//   bit 28      show, then wait for a key
//   bit 29      log before showing
#pragma once

#include <cstdint>

using dword = std::uint32_t;  // the engine's unsigned 32-bit integer
using word = std::uint16_t;

extern char Debug_Disable_Flag;  // not 0: DebugMsg does nothing at all
extern char DebugBuffer[1024];   // text of the latest message
extern dword DebugWidth;         // debug window size, graphics modes only
extern dword DebugHeight;
extern const char Debug_End_Of_Line;  // '~' ends a line in debug texts
extern const dword Debug_Number_Of_Rows;
extern const dword Debug_Top_Left_X;
extern const dword Debug_Top_Left_Y;

// Formats a message (DOS_printf's format, cut at DebugBuffer's end) and
// handles it as the flags word says, above; nothing at all while
// Debug_Disable_Flag is set. A failed log append changes nothing else.
// Without TheScreen the message cannot be shown: the program ends with
// status 1. Every stop is exit(1), so module-level objects are destroyed.
void DebugMsg(dword flags, const char* format, ...);
