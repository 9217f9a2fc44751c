// escape_screen.h: the cells of one row of a terminal capture that carries
// its colours as SGR escape sequences (tmux capture-pane -e): each cell's
// glyph and the pen it was drawn with.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace escape_screen {

// One cell: a glyph (one UTF-8 character) and its colours as 0xRRGGBB (-1:
// the terminal's default), blinking or not.
struct Cell {
    std::string glyph;
    long foreground = -1, background = -1;
    bool blink = false;
    bool operator==(const Cell&) const = default;
};

void PrintTo(const Cell& cell, std::ostream* os);

// The cells of row up to its first line feed. The sequences known are SGR
// 0 (or none), 5 and 25 (blink), 39 and 49 (default colours) and 38;2 and
// 48;2 (direct colours); any other sequence, or one cut short, gives no
// cells at all.
std::vector<Cell> parseRow(const std::string& row);

}  // namespace escape_screen
