// cp437.h: code page 437, the PC's character set in text mode, as Unicode.
// Every byte has a glyph on the PC's screen, the control bytes 1-31 and 127
// included (smileys, card suits, arrows, the house), so every byte maps to a
// printable character here; 0 shows as a blank.
#pragma once

#include <cstddef>

// The Unicode character that shows the glyph of byte.
char32_t CP437_ToUnicode(unsigned char byte);

// Writes the glyph of byte as UTF-8 into out (room for 3 bytes needed);
// answers the number of bytes written (1 to 3).
std::size_t CP437_ToUtf8(unsigned char byte, char* out);
