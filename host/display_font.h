// display_font.h: the PSF version 1 console fonts of Linux, as Debian's
// console-data ships them (gzip-compressed or plain).
//
// A PSF1 file is a 4-byte header (36h 04h, mode, bytes per glyph) and 256
// glyphs (512 with mode bit 0), each one byte per pixel row of 8 pixels,
// the leftmost pixel in bit 7; a Unicode table may follow (mode bit 1),
// which is not needed here since the glyphs are in code page order.
#pragma once

#include <cstdint>
#include <vector>

constexpr unsigned FONT_GLYPHS = 256;

struct FONT_Psf {
    unsigned height = 0;               // pixel rows per glyph
    std::vector<std::uint8_t> glyphs;  // FONT_GLYPHS x height rows
};

// Reads the font at path; false (font untouched) when the file cannot be
// read, is not PSF1, or is cut short.
bool FONT_LoadPsf(const char* path, FONT_Psf& font);
