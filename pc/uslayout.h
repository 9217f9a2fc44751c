// uslayout.h: the US keyboard layout on scan code set 1, shared by the
// system keyboard handler (scan code to character) and the host keyboard
// (character to scan code).
#pragma once

#include "pc/scancodes.h"

#include <cstdint>

// Characters of make codes 00h to 39h without and with Shift; 0 where the
// key has none (modifiers). Enter gives carriage return, Backspace 08h.
constexpr unsigned US_LAYOUT_CODES = 0x3A;
// clang-format off
constexpr char US_PLAIN[US_LAYOUT_CODES + 1] =
    "\0\x1b" "1234567890-=\b\t" "qwertyuiop[]\r\0" "asdfghjkl;'`\0\\" "zxcvbnm,./\0*\0 ";
constexpr char US_SHIFTED[US_LAYOUT_CODES + 1] =
    "\0\x1b" "!@#$%^&*()_+\b\0" "QWERTYUIOP{}\r\0" "ASDFGHJKL:\"~\0|" "ZXCVBNM<>?\0*\0 ";
// clang-format on

// The make code and whether Shift is needed for an ASCII character of the
// layout; false for a character no key types.
inline bool US_ScanCodeOf(char c, std::uint8_t& code, bool& shifted)
{
    for (unsigned i = 1; i < US_LAYOUT_CODES; ++i) {
        if (US_PLAIN[i] == c && c != 0) {
            code = static_cast<std::uint8_t>(i);
            shifted = false;
            return true;
        }
        if (US_SHIFTED[i] == c && c != 0) {
            code = static_cast<std::uint8_t>(i);
            shifted = true;
            return true;
        }
    }
    return false;
}
