// display_scancode.h: the window's keys as the PC keyboard's scan codes.
//
// Each SDL scancode (a physical key position) maps to the set-1 make code
// that key sends on an AT keyboard, with the E0h prefix for the keys of
// the enhanced keyboard; the break code is the make code with bit 7 set.
// Print Screen and Pause send their longer sequences.
#pragma once

#include "pc/scancodes.h"

#include <SDL2/SDL_scancode.h>

#include <cstddef>
#include <cstdint>

constexpr std::size_t SCANCODE_MAX_BYTES = sizeof SCAN_PAUSE_MAKE;  // the longest sequence

// Writes the set-1 bytes of a press (also a repeat) or release of key into
// out; answers their number, 0 for a key the PC keyboard does not have.
std::size_t SCANCODE_FromSdl(SDL_Scancode key, bool pressed, std::uint8_t* out);
