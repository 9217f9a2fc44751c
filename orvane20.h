// orvane20.h: the engine's shared types and its debug message channel.
//
// DebugMsg formats a message into DebugBuffer, appends it to DEBUG.LOG when
// bit 29 of the flags word is set, shows it through TheScreen and then
// pauses, waits for a key or stops the program, as the whole flags word says:
//   Debug_Pause (exactly 1)           show, then pause 1000 ms
//   Debug_Fatal (exactly 0x10000008)  show, then exit(1)
//   Debug_Wait_Bit (bit 28)           show, then wait for a key
//   Debug_Log_Bit (bit 29)            log before showing
#pragma once

#include <cstdint>

using dword = std::uint32_t;  // the engine's unsigned 32-bit integer
using word = std::uint16_t;

// The flags words in use, each tested as a whole word, and the two bits
// tested alone.
constexpr dword Debug_Pause = 1;              // show, then pause 1000 ms
constexpr dword Debug_Warning = 2;            // show only
constexpr dword Debug_Error = 0x10000004;     // show, then wait for a key
constexpr dword Debug_Fatal = 0x10000008;     // show, then exit(1)
constexpr dword Debug_Logged = 0x20000001;    // log, then show; no pause
constexpr dword Debug_Wait_Bit = 0x10000000;  // bit 28: wait for a key
constexpr dword Debug_Log_Bit = 0x20000000;   // bit 29: log first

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
