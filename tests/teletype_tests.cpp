// Tests of the console's teletype: control bytes, glyphs, wrapping and
// scrolling on a page, and the console's page in the machine's text buffer.
#include "pc/teletype.h"

#include "pc/machine.h"
#include "pc/pcdos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds bytes one at a time to the teletype and compares the resulting page and cursor with
// predictions. The table-driven tests start from a patterned page, and the expected page is
// rebuilt from the same pattern, so stray writes show up as well as missing ones. The banner test
// reads back rows of text after a longer run of output, and the last test goes through the
// console's own page and cursor, which persist between writes and so need a machine reset first.
constexpr std::uint8_t FILL_ATTRIBUTE = 0x1F;

// A page whose every cell differs from a blank, so that any write shows.
unsigned char fillCharacter(unsigned row, unsigned column)
{
    // With 80 columns each row starts two letters after the one above (80 % 26 = 2): row 0 at 'a',
    // row 1 at 'c'. A one-row scroll therefore changes every cell. Rows 13 apart are identical, so
    // a scroll of 13 would need another pattern.
    return static_cast<unsigned char>('a' + (row * TELETYPE_COLUMNS + column) % 26);
}

void fillPage(unsigned char* page)
{
    for (unsigned row = 0; row < TELETYPE_ROWS; row++)
        for (unsigned column = 0; column < TELETYPE_COLUMNS; column++) {
            page[row * TELETYPE_ROW_BYTES + column * 2] = fillCharacter(row, column);
            page[row * TELETYPE_ROW_BYTES + column * 2 + 1] = FILL_ATTRIBUTE;
        }
}

struct Cell {
    unsigned row, column;
    unsigned char character, attribute;
};

struct TeletypeCase {
    const char* name;
    TELETYPE_Position start;
    std::string bytes;
    TELETYPE_Position end;
    // Once this reaches the page height, every row is expected blank, so larger counts look the
    // same.
    unsigned scrolled;          // rows the filled page moved up
    // Positions are those after scrolling: an 'x' put on row 24 and then scrolled once is listed
    // on row 23.
    std::vector<Cell> written;  // cells that differ from the moved page
};

// The filled page moved up by scrolled rows, blank rows below it.
std::vector<unsigned char> expectedPage(const TeletypeCase& c)
{
    std::vector<unsigned char> page(TELETYPE_PAGE_BYTES);
    for (unsigned row = 0; row < TELETYPE_ROWS; row++)
        for (unsigned column = 0; column < TELETYPE_COLUMNS; column++) {
            unsigned char* cell = &page[row * TELETYPE_ROW_BYTES + column * 2];
            bool moved = row + c.scrolled < TELETYPE_ROWS;
            cell[0] = moved ? fillCharacter(row + c.scrolled, column) : ' ';
            cell[1] = moved ? FILL_ATTRIBUTE : TELETYPE_ATTRIBUTE;
        }
    // These go in last because they override both moved and blank cells.
    for (const Cell& w : c.written) {
        page[w.row * TELETYPE_ROW_BYTES + w.column * 2] = w.character;
        page[w.row * TELETYPE_ROW_BYTES + w.column * 2 + 1] = w.attribute;
    }
    return page;
}

// The end column is exclusive: a tab from column 5 blanks 5, 6 and 7 and leaves the cursor on 8.
std::vector<Cell> blanks(unsigned row, unsigned from, unsigned to)
{
    std::vector<Cell> cells;
    for (unsigned column = from; column < to; column++)
        cells.push_back({row, column, ' ', TELETYPE_ATTRIBUTE});
    return cells;
}

// A wrap happens as soon as column 79 is filled, so 'Z' at row 24 scrolls at once and ends up on
// row 23. In the fifty line feeds, 24 reach the last row and the other 26 scroll, more than enough
// to clear 25 rows.
const TeletypeCase teletypeCases[] = {
    {"CarriageReturn", {3, 10}, "\r", {3, 0}, 0, {}},
    {"LineFeedStartsTheNextRow", {3, 10}, "\n", {4, 0}, 0, {}},
    {"Backspace", {3, 10}, "\b", {3, 9}, 0, {}},
    {"BackspaceStopsAtColumn0", {3, 0}, "\b", {3, 0}, 0, {}},
    {"BellIsIgnored", {3, 10}, "\a", {3, 10}, 0, {}},
    {"TabFromColumn0", {3, 0}, "\t", {3, 8}, 0, blanks(3, 0, 8)},
    {"TabToNextMultipleOf8", {3, 5}, "\t", {3, 8}, 0, blanks(3, 5, 8)},
    {"TabOnAStop", {3, 8}, "\t", {3, 16}, 0, blanks(3, 8, 16)},
    {"TabFromColumn75WrapsToTheNextRow", {3, 75}, "\t", {4, 0}, 0, blanks(3, 75, 80)},
    {"GlyphWithAttribute07", {3, 10}, "A", {3, 11}, 0, {{3, 10, 'A', 0x07}}},
    {"ControlBytesAreGlyphs", {3, 10}, std::string("\0\x1b\xff\x7f", 4), {3, 14}, 0,
        {{3, 10, 0x00, 0x07}, {3, 11, 0x1B, 0x07}, {3, 12, 0xFF, 0x07}, {3, 13, 0x7F, 0x07}}},
    {"WrapAtColumn80", {3, 79}, "AB", {4, 1}, 0, {{3, 79, 'A', 0x07}, {4, 0, 'B', 0x07}}},
    {"LineFeedOnTheLastRowScrolls", {24, 5}, "\n", {24, 0}, 1, {}},
    {"WrapOnTheLastRowScrolls", {24, 79}, "Z", {24, 0}, 1, {{23, 79, 'Z', 0x07}}},
    {"CrLfOnTheLastRow", {24, 0}, "x\r\ny", {24, 1}, 1, {{23, 0, 'x', 0x07}, {24, 0, 'y', 0x07}}},
    {"CursorOffThePageIsBroughtBack", {30, 90}, "Q", {24, 0}, 1, {{23, 79, 'Q', 0x07}}},
    {"FiftyLineFeedsBlankThePage", {0, 0}, std::string(50, '\n'), {24, 0}, 25, {}},
};

void PrintTo(const TeletypeCase& c, std::ostream* os) { *os << c.name; }

class TeletypeTable : public testing::TestWithParam<TeletypeCase> {};

TEST_P(TeletypeTable, WritesAndMovesAsThePcTeletype)
{
    const TeletypeCase& c = GetParam();
    unsigned char page[TELETYPE_PAGE_BYTES];
    fillPage(page);
    TELETYPE_Position cursor = c.start;
    // Where char is signed, byte 0xFF would be negative without the cast.
    for (char byte : c.bytes)
        TELETYPE_Put(page, cursor, static_cast<unsigned char>(byte));
    EXPECT_EQ(cursor.row, c.end.row);
    EXPECT_EQ(cursor.column, c.end.column);
    std::vector<unsigned char> expected = expectedPage(c);
    for (unsigned offset = 0; offset < TELETYPE_PAGE_BYTES; offset += 2) {
        // Stops at the first wrong cell instead of reporting thousands. Cell 250 is row 3, column
        // 10 (3 * 80 + 10).
        ASSERT_EQ(page[offset], expected[offset]) << "character of cell " << offset / 2;
        ASSERT_EQ(page[offset + 1], expected[offset + 1]) << "attribute of cell " << offset / 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, TeletypeTable, testing::ValuesIn(teletypeCases),
    [](const testing::TestParamInfo<TeletypeCase>& info) { return std::string(info.param.name); });

std::string rowText(const unsigned char* page, unsigned row)
{
    std::string text;
    for (unsigned column = 0; column < TELETYPE_COLUMNS; column++)
        text += static_cast<char>(page[row * TELETYPE_ROW_BYTES + column * 2]);
    // Trailing NULs are dropped like spaces, so a row of zero bytes also reads as empty.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

TEST(TeletypeBanner, FiftyLineFeedsThenTwoLinesLeaveTheBannerAboveTheCursor)
{
    unsigned char page[TELETYPE_PAGE_BYTES];
    fillPage(page);
    TELETYPE_Position cursor{0, 0};
    std::string output = std::string(50, '\n') + "Orvane v2.0\nTEvent::Diagnotics v1.0\n\n";
    for (char byte : output)
        TELETYPE_Put(page, cursor, static_cast<unsigned char>(byte));
    // Each of the three line feeds after the first title scrolls the page, lifting that title from
    // row 24 to 21.
    EXPECT_EQ(rowText(page, 21), "Orvane v2.0");
    EXPECT_EQ(rowText(page, 22), "TEvent::Diagnotics v1.0");
    EXPECT_EQ(rowText(page, 23), "");
    EXPECT_EQ(rowText(page, 0), "");
    EXPECT_EQ(cursor.row, 24u);
    EXPECT_EQ(cursor.column, 0u);
}

TEST(TeletypeConsole, WritesTheMachinesTextBufferAndKeepsTheCursor)
{
    PC_Reset();
    TELETYPE_Write("ab\ncd", 5);
    const unsigned char* page = DOS_Linear(PC_TEXT_BUFFER_ADDRESS);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(rowText(page, 0), "ab");
    EXPECT_EQ(page[1], TELETYPE_ATTRIBUTE);
    EXPECT_EQ(rowText(page, 1), "cd");
    EXPECT_EQ(TELETYPE_Cursor().row, 1u);
    EXPECT_EQ(TELETYPE_Cursor().column, 2u);
    // Continues at row 1, column 2, where the previous call stopped.
    TELETYPE_Write("e", 1);
    EXPECT_EQ(rowText(page, 1), "cde");
    TELETYPE_Home();
    EXPECT_EQ(TELETYPE_Cursor().row, 0u);
    EXPECT_EQ(TELETYPE_Cursor().column, 0u);
}

}  // namespace
