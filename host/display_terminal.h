// display_terminal.h: the PC's page drawn in a text terminal.
//
// The page fills the top-left 80 x 25 cells of the terminal's alternate
// screen. Each frame sends only the cells that changed since the last one:
// a cursor move where the next changed cell is not the next cell, the
// colours when the attribute differs from the last cell sent, and the
// glyph as UTF-8. Colours are the VGA palette's exact ones where the
// terminal has true colour, the 16 standard colours otherwise; attribute
// bit 7 makes the cell blink. A terminal of 80 columns or more and 24 rows,
// one row short, shows 24 rows of the page that follow the cursor (the row
// being written stays in view); any other terminal smaller than 80 x 25
// shows the part that fits and says so in its last row.
#pragma once

#include "host/display.h"

#include <cstddef>
#include <string>

struct TERMINAL_Size {
    unsigned rows;
    unsigned columns;
};

// How the attributes are drawn.
struct TERMINAL_Style {
    bool trueColour = false;  // the VGA palette's exact colours, else the 16 standard ones
    bool colour = true;       // false: no colour, the attribute as intensity and reverse
    bool bold = true;         // the terminal has intensity (the bright foregrounds)
    bool reverse = true;      // and reverse video (a background that is not black)
};

// Appends to out what turns the terminal showing shown (null: anything,
// redraw all) into one showing page from its row top on, ending with the
// cursor at the page's cursor. Appends nothing when page and shown are the
// same.
void TERMINAL_Render(const DISPLAY_Frame& page, const DISPLAY_Frame* shown, TERMINAL_Size size,
    TERMINAL_Style style, std::string& out, unsigned top = 0);

// The page's first row in view on a terminal of size, that was top, with
// the cursor on cursorRow: on a terminal one row short, the view moves
// only as far as the cursor needs; 0 on any other.
unsigned TERMINAL_ViewTop(TERMINAL_Size size, unsigned cursorRow, unsigned top);

// Writes page as plain text into out (room for TERMINAL_PLAIN_BYTES): one
// line per row, blanks at the end of a row and blank rows at the end of
// the page left out. Answers the length. Async-signal-safe.
constexpr std::size_t TERMINAL_PLAIN_BYTES = TELETYPE_ROWS * (TELETYPE_COLUMNS * 3 + 1);
std::size_t TERMINAL_PlainText(const DISPLAY_Frame& page, char* out);

// Whether the environment says the terminal has true colour (COLORTERM).
bool TERMINAL_HasTrueColour();
// The style of the user's terminal: true colour as COLORTERM says, no
// colour when NO_COLOR is set and not empty, intensity and reverse where
// its terminfo entry has them (main thread only).
TERMINAL_Style TERMINAL_UserStyle();

// Switches standard output to the alternate screen and starts the drawing
// thread on frames; answers false when the thread cannot start.
bool TERMINAL_Start(DISPLAY_FrameExchange& frames, std::string& error);
// Stops the thread, leaves the alternate screen and prints last, the page
// as the program left it, as plain text.
void TERMINAL_Stop(const DISPLAY_Frame& last);
// The same from a signal handler, with async-signal-safe calls only: the
// drawing thread is told to stop but not waited for.
void TERMINAL_StopFromSignal(const DISPLAY_Frame& last);
// From a signal handler: the drawing thread paused (waited for at most
// 100 ms, should its write be held up) and the normal screen back, for a
// stop of the process; then the alternate screen again and the whole page
// redrawn.
void TERMINAL_SuspendFromSignal();
void TERMINAL_ResumeFromSignal();
