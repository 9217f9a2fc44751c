// display_window.h: the PC's page in an SDL2 window.
//
// 640 x 400 pixels (80 x 25 cells of the VGA's 8 x 16 font), shown at any
// integer multiple of that size as the window is resized. Glyphs come from
// the code page 437 font of Debian's console-data package, colours from the
// VGA palette; the cursor (an underline in the cell's foreground colour)
// and the cells with attribute bit 7 blink as on the VGA. Keys go straight
// to the keyboard controller as set-1 make and break codes. Closing the
// window ends the program as a hang-up does.
#pragma once

#include "host/display.h"
#include "host/display_font.h"

#include <cstdint>
#include <string>

constexpr unsigned WINDOW_WIDTH = TELETYPE_COLUMNS * 8;
constexpr unsigned WINDOW_HEIGHT = TELETYPE_ROWS * 16;
constexpr const char* WINDOW_FONT_PATH = "/usr/share/consolefonts/default8x16.psf.gz";

// The VGA's blink phases: the cursor shows for 8 of every 16 frames of
// 70 Hz, blinking cells for 16 of every 32.
constexpr unsigned WINDOW_CURSOR_PHASE_MS = 114;
constexpr unsigned WINDOW_BLINK_PHASE_MS = 229;

// Where the painter draws: pixels row by row, pitch pixels apart, the page
// at scale pixels per font pixel from the top-left corner, colours the 16
// palette entries in the pixels' format.
struct WINDOW_Canvas {
    std::uint32_t* pixels;
    unsigned pitch;
    unsigned scale;
    const std::uint32_t* colours;
};

// The blink state of a picture: whether the cursor and the glyphs of the
// blinking cells are in the visible half of their blink.
struct WINDOW_Look {
    bool cursorOn;
    bool blinkOn;
};

// Paints the cells of page (in look) that look different from shown (in
// shownLook) onto canvas, or every cell when shown is null, and marks the
// rows it painted in paintedRows. Answers whether it painted any cell.
bool WINDOW_PaintChanges(const DISPLAY_Frame& page, WINDOW_Look look, const DISPLAY_Frame* shown,
    WINDOW_Look shownLook, const FONT_Psf& font, const WINDOW_Canvas& canvas,
    bool (&paintedRows)[TELETYPE_ROWS]);

// Opens the window and starts its thread on frames. Answers false, with a
// reason in error (a static text), when the font cannot be read or there is
// no display to open a window on.
bool WINDOW_Start(DISPLAY_FrameExchange& frames, std::string& error);
// Closes the window and stops its thread; nothing of the page stays.
void WINDOW_Stop(const DISPLAY_Frame& last);
