// The reader of captured rows with SGR escape sequences: which sequences
// give which cells, and which make the row unreadable.
#include "escape_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using escape_screen::Cell;
using escape_screen::parseRow;

Cell cell(const char* glyph, long foreground = -1, long background = -1, bool blink = false)
{
    return {glyph, foreground, background, blink};
}

struct RowCase {
    const char* name;
    std::string row;
    std::vector<Cell> cells;
};

const RowCase rowCases[] = {
    {"plain text", "ab", {cell("a"), cell("b")}},
    {"ends at the line feed", "a\nb", {cell("a")}},
    {"direct foreground", "\x1b[38;2;255;85;85mX", {cell("X", 0xFF5555)}},
    {"direct background", "\x1b[48;2;0;0;170mX", {cell("X", -1, 0x0000AA)}},
    {"both in one sequence", "\x1b[38;2;1;2;3;48;2;4;5;6mQ", {cell("Q", 0x010203, 0x040506)}},
    {"blink on and off", "\x1b[5mA\x1b[25mB", {cell("A", -1, -1, true), cell("B")}},
    {"default colours again", "\x1b[38;2;1;2;3;48;2;4;5;6mA\x1b[39mB\x1b[49mC",
        {cell("A", 0x010203, 0x040506), cell("B", -1, 0x040506), cell("C")}},
    {"reset", "\x1b[5;38;2;9;9;9mA\x1b[0mB", {cell("A", 0x090909, -1, true), cell("B")}},
    {"no parameter is a reset", "\x1b[5mA\x1b[mB", {cell("A", -1, -1, true), cell("B")}},
    {"pen kept across cells", "\x1b[48;2;0;0;0mab", {cell("a", -1, 0), cell("b", -1, 0)}},
    {"two- and three-byte glyphs", "\xc3\xa9\xe2\x96\x91",
        {cell("\xc3\xa9"), cell("\xe2\x96\x91")}},
    {"four-byte glyph", "\xf0\x9f\x98\x80!", {cell("\xf0\x9f\x98\x80"), cell("!")}},
    {"empty row", "", {}},
};

TEST(EscapeScreen, SequencesGiveTheirCells)
{
    for (const RowCase& c : rowCases)
        EXPECT_EQ(parseRow(c.row), c.cells) << c.name;
}

TEST(EscapeScreen, UnknownOrCutSequencesGiveNoCells)
{
    for (const char* row : {
             "a\x1b[1mb",            // bold
             "\x1b[31mA",            // a palette colour
             "\x1b[38;5;3mA",        // a 256-colour index
             "\x1b[38;2;1;2mA",      // a direct colour cut short
             "\x1b[38;2;256;0;0mA",  // a component past 255
             "\x1b[2KA",             // not SGR
             "\x1b(BA",              // not CSI
             "A\x1b[38;2;1;2;3",     // no final byte
             "A\x1b[3x8mB",          // not a number
             "A\xe2\x96",            // a glyph cut short
         })
        EXPECT_EQ(parseRow(row), std::vector<Cell>{}) << testing::PrintToString(row);
}

}  // namespace
