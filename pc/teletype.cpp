// teletype.cpp: the console's teletype on the colour text buffer.
#include "pc/teletype.h"

#include "pc/machine.h"
#include "pc/pcdos.h"

#include <atomic>
#include <cstring>

namespace {

constexpr unsigned char BACKSPACE = 0x08;
constexpr unsigned char BELL = 0x07;
constexpr unsigned char TAB = 0x09;
constexpr unsigned char LINE_FEED = 0x0A;
constexpr unsigned char CARRIAGE_RETURN = 0x0D;
constexpr unsigned TAB_STOP = 8;

// Row and column packed in one word, so that a snapshot taken from the
// timer's signal handler reads a consistent pair without a data race.
std::atomic<std::uint32_t> consoleCursor{0};

void blankRow(unsigned char* row)
{
    for (unsigned column = 0; column < TELETYPE_COLUMNS; column++) {
        row[2 * column] = ' ';
        row[2 * column + 1] = TELETYPE_ATTRIBUTE;
    }
}

// Moves to column 0 of the next row, scrolling below the last row.
void newLine(unsigned char* page, TELETYPE_Position& cursor)
{
    cursor.column = 0;
    if (cursor.row + 1 < TELETYPE_ROWS) {
        cursor.row++;
        return;
    }
    std::memmove(page, page + TELETYPE_ROW_BYTES, TELETYPE_PAGE_BYTES - TELETYPE_ROW_BYTES);
    blankRow(page + TELETYPE_PAGE_BYTES - TELETYPE_ROW_BYTES);
}

void putGlyph(unsigned char* page, TELETYPE_Position& cursor, unsigned char glyph)
{
    unsigned char* cell = page + cursor.row * TELETYPE_ROW_BYTES + cursor.column * 2;
    cell[0] = glyph;
    cell[1] = TELETYPE_ATTRIBUTE;
    if (++cursor.column == TELETYPE_COLUMNS)
        newLine(page, cursor);
}

}  // namespace

void TELETYPE_Put(unsigned char* page, TELETYPE_Position& cursor, unsigned char byte)
{
    if (cursor.row >= TELETYPE_ROWS)
        cursor.row = TELETYPE_ROWS - 1;
    if (cursor.column >= TELETYPE_COLUMNS)
        cursor.column = TELETYPE_COLUMNS - 1;
    switch (byte) {
    case CARRIAGE_RETURN: cursor.column = 0; break;
    case LINE_FEED: newLine(page, cursor); break;
    case BACKSPACE:
        if (cursor.column > 0)
            cursor.column--;
        break;
    case BELL: break;
    case TAB:
        // Blanks as DOS's console expands a tab; from column 72 on the
        // last blank wraps to the next row.
        do
            putGlyph(page, cursor, ' ');
        while (cursor.column % TAB_STOP != 0);
        break;
    default: putGlyph(page, cursor, byte); break;
    }
}

void TELETYPE_Write(const char* bytes, std::size_t count)
{
    unsigned char* page = DOS_Linear(PC_TEXT_BUFFER_ADDRESS);
    if (page == nullptr)
        return;
    TELETYPE_Position cursor = TELETYPE_Cursor();
    for (std::size_t i = 0; i < count; i++) {
        TELETYPE_Put(page, cursor, static_cast<unsigned char>(bytes[i]));
        consoleCursor.store(cursor.row << 16 | cursor.column, std::memory_order_relaxed);
    }
}

TELETYPE_Position TELETYPE_Cursor()
{
    std::uint32_t packed = consoleCursor.load(std::memory_order_relaxed);
    return {packed >> 16, packed & 0xFFFF};
}

void TELETYPE_Home() { consoleCursor.store(0, std::memory_order_relaxed); }
