// teletype.h: the DOS console in text mode 3, as the PC's teletype writes it.
//
// The visible page is the first 80 x 25 cells of the colour text buffer at
// B8000h, two bytes a cell (character, attribute), 160 bytes a row. Printed
// bytes land at the cursor: carriage return to column 0, line feed to column
// 0 of the next row (the runtime's text mode sends a line end as CR LF),
// backspace one column left (not past column 0), tab blanks up to the next
// multiple of 8, bell nothing; every other byte is a glyph with attribute
// 07h. Writing past column 79 wraps to the next row; going below row 24
// scrolls the page up one row and blanks the new bottom row (space, 07h).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned TELETYPE_COLUMNS = 80;
constexpr unsigned TELETYPE_ROWS = 25;
constexpr unsigned TELETYPE_ROW_BYTES = TELETYPE_COLUMNS * 2;
constexpr unsigned TELETYPE_PAGE_BYTES = TELETYPE_ROWS * TELETYPE_ROW_BYTES;
constexpr std::uint8_t TELETYPE_ATTRIBUTE = 0x07;  // light grey on black

struct TELETYPE_Position {
    unsigned row;
    unsigned column;
};

// Writes one byte to page (TELETYPE_PAGE_BYTES long) at cursor and moves the
// cursor. A cursor off the page is first brought back onto it.
void TELETYPE_Put(unsigned char* page, TELETYPE_Position& cursor, unsigned char byte);

// Writes bytes to the console's page in the machine's text buffer.
void TELETYPE_Write(const char* bytes, std::size_t count);

// The console's cursor; safe to read from a signal handler on the thread
// that prints.
TELETYPE_Position TELETYPE_Cursor();

// Puts the console's cursor at the top-left cell (the page is left as it is).
void TELETYPE_Home();
