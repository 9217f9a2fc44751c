// Tests of the terminal display: the cells-to-escape-sequences renderer, the
// plain-text page left in the scroll-back, the choice of display and the
// frame exchange between the engine's thread and a drawing thread.
#include "host/display_terminal.h"

#include "host/cp437.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iconv.h>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Many of the rendering tests compare the exact bytes sent, so that a needless move or colour
// change fails them. PageFixture starts with the page equal to the frame already shown, put()
// changes single cells, and render() returns the bytes for the difference or for a full redraw.
// The exchange tests fill a frame through Back(), hand it over with Publish() and collect it with
// TakeNewest(), first in one thread and then in two.
constexpr TERMINAL_Size FULL{25, 80};

struct PageFixture : testing::Test {
    DISPLAY_Frame page{};
    DISPLAY_Frame shown{};

    void SetUp() override
    {
        for (unsigned offset = 0; offset < TELETYPE_PAGE_BYTES; offset += 2) {
            page.cells[offset] = ' ';
            page.cells[offset + 1] = TELETYPE_ATTRIBUTE;
        }
        page.cursor = {24, 0};
        shown = page;
    }
    void put(unsigned row, unsigned column, unsigned char character, unsigned char attribute)
    {
        page.cells[row * TELETYPE_ROW_BYTES + column * 2] = character;
        page.cells[row * TELETYPE_ROW_BYTES + column * 2 + 1] = attribute;
    }
    std::string render(
        bool trueColour, TERMINAL_Size size = FULL, bool full = false, unsigned top = 0)
    {
        TERMINAL_Style style;
        style.trueColour = trueColour;
        return renderIn(style, size, full, top);
    }
    std::string renderIn(
        TERMINAL_Style style, TERMINAL_Size size = FULL, bool full = false, unsigned top = 0)
    {
        std::string out;
        TERMINAL_Render(page, full ? nullptr : &shown, size, style, out, top);
        return out;
    }
};

using TerminalRender = PageFixture;

TEST_F(TerminalRender, SendsNothingWhenNothingChanged)
{
    EXPECT_EQ(render(true), "");
    EXPECT_EQ(render(false), "");
}

TEST_F(TerminalRender, SendsOnlyTheChangedCellInVgaTrueColour)
{
    put(5, 10, 'A', 0x1E);
    // Escape sequences count from 1, so row 5, column 10 becomes 6;11. 0x1E is foreground 14,
    // yellow, on background 1, blue; 25 turns blinking off. The end puts the cursor back at the
    // page's own place and shows it.
    EXPECT_EQ(render(true), "\x1b[6;11H\x1b[25;38;2;255;255;85;48;2;0;0;170mA\x1b[25;1H\x1b[?25h");
}

TEST_F(TerminalRender, AdjacentCellsShareOneMoveAndOneColour)
{
    put(0, 0, 'O', 0x07);
    put(0, 1, 'K', 0x07);
    put(0, 3, '!', 0x4F);
    // K follows O with the same attribute and needs neither move nor colour. The untouched cell in
    // column 2 breaks the run, so the ! gets its own move to column 4.
    EXPECT_EQ(
        render(false), "\x1b[1;1H\x1b[25;37;40mOK\x1b[1;4H\x1b[25;97;41m!\x1b[25;1H\x1b[?25h");
}

struct ColourCase {
    unsigned char attribute;
    const char* sixteen;
    const char* trueColour;
    const char* noColour;       // NO_COLOR: intensity and reverse
    const char* noColourPlain;  // NO_COLOR on a terminal with neither
};

// Bits 0-3 of the attribute are the foreground, 4-6 the background and 7 blinking: 0x9E is
// blinking, background 1, foreground 14. The PC counts blue as 1 and red as 4, the terminal the
// other way round, so background 1 becomes 44. 0x06 is brown, with green at 85 rather than 170.
// Without colour, foregrounds from 8 up turn bold on, and a background other than 0 turns reverse
// on.
const ColourCase colourCases[] = {
    {0x07, "\x1b[25;37;40m", "\x1b[25;38;2;170;170;170;48;2;0;0;0m", "\x1b[25;22;27m", "\x1b[25m"},
    {0x1E, "\x1b[25;93;44m", "\x1b[25;38;2;255;255;85;48;2;0;0;170m", "\x1b[25;1;7m", "\x1b[25m"},
    {0x06, "\x1b[25;33;40m", "\x1b[25;38;2;170;85;0;48;2;0;0;0m", "\x1b[25;22;27m", "\x1b[25m"},
    {0x3C, "\x1b[25;91;46m", "\x1b[25;38;2;255;85;85;48;2;0;170;170m", "\x1b[25;1;7m", "\x1b[25m"},
    {0x58, "\x1b[25;90;45m", "\x1b[25;38;2;85;85;85;48;2;170;0;170m", "\x1b[25;1;7m", "\x1b[25m"},
    {0x00, "\x1b[25;30;40m", "\x1b[25;38;2;0;0;0;48;2;0;0;0m", "\x1b[25;22;27m", "\x1b[25m"},
    {0x9E, "\x1b[5;93;44m", "\x1b[5;38;2;255;255;85;48;2;0;0;170m", "\x1b[5;1;7m", "\x1b[5m"},
    {0xF1, "\x1b[5;34;47m", "\x1b[5;38;2;0;0;170;48;2;170;170;170m", "\x1b[5;22;7m", "\x1b[5m"},
};

TEST_F(TerminalRender, ColoursOfTheAttributeByte)
{
    for (const ColourCase& c : colourCases) {
        put(2, 0, 'x', c.attribute);
        std::string move = "\x1b[3;1H", end = "x\x1b[25;1H\x1b[?25h";
        EXPECT_EQ(render(false), move + c.sixteen + end) << "attribute " << int(c.attribute);
        EXPECT_EQ(render(true), move + c.trueColour + end) << "attribute " << int(c.attribute);
        TERMINAL_Style noColour;
        noColour.colour = false;
        EXPECT_EQ(renderIn(noColour), move + c.noColour + end) << "attribute " << int(c.attribute);
        noColour.bold = noColour.reverse = false;
        EXPECT_EQ(renderIn(noColour), move + c.noColourPlain + end)
            << "attribute " << int(c.attribute);
    }
}

struct GlyphCase {
    unsigned char byte;
    const char* utf8;
};

// Bytes such as 0x0A and 0x1B must become glyphs: sent raw, the one would move the cursor down and
// the other would start an escape sequence.
const GlyphCase glyphCases[] = {
    {0x00, " "},
    {0x01, "\u263A"},
    {0x0A, "\u25D9"},
    {0x1B, "\u2190"},
    {0x41, "A"},
    {0x7F, "\u2302"},
    {0x80, "\u00C7"},
    {0xB0, "\u2591"},
    {0xC9, "\u2554"},
    {0xDB, "\u2588"},
    {0xE1, "\u00DF"},
    {0xFE, "\u25A0"},
    {0xFF, "\u00A0"},
};

TEST_F(TerminalRender, GlyphsOfCodePage437AsUtf8)
{
    for (const GlyphCase& c : glyphCases) {
        put(0, 0, c.byte, 0x07);
        std::string expected =
            std::string("\x1b[1;1H\x1b[25;37;40m") + c.utf8 + "\x1b[25;1H\x1b[?25h";
        EXPECT_EQ(render(false), expected) << "byte " << int(c.byte);
    }
}

TEST_F(TerminalRender, CursorMoveAloneSendsTheCursor)
{
    page.cursor = {3, 7};
    EXPECT_EQ(render(true), "\x1b[4;8H\x1b[?25h");
}

TEST_F(TerminalRender, FullRedrawClearsAndSendsEveryCell)
{
    put(24, 79, 'E', 0x07);
    std::string out = render(false, FULL, true);
    // The attributes are reset before the clear because many terminals erase with the current
    // background colour.
    std::string expected = "\x1b[0m\x1b[H\x1b[2J";
    for (unsigned row = 0; row < TELETYPE_ROWS; row++) {
        expected += "\x1b[" + std::to_string(row + 1) + ";1H";
        // The whole page has one attribute, so the colour goes out once and stays in force across
        // the moves to the later rows.
        if (row == 0)
            expected += "\x1b[25;37;40m";
        expected += row == 24 ? std::string(79, ' ') + "E" : std::string(80, ' ');
    }
    expected += "\x1b[25;1H\x1b[?25h";
    EXPECT_EQ(out, expected);
}

TEST_F(TerminalRender, SmallTerminalShowsWhatFitsAndSaysSo)
{
    const TERMINAL_Size small{10, 40};
    put(8, 39, 'V', 0x07);  // last cell that fits
    put(9, 0, 'H', 0x07);   // under the notice's row
    put(2, 40, 'R', 0x07);  // right of the edge
    page.cursor = {9, 0};
    std::string out = render(false, small, true);
    // The notice takes the tenth row, which leaves rows 0 to 8 for the page. V followed directly
    // by the move to the notice shows that the H beneath it was not sent.
    EXPECT_NE(
        out.find("V\x1b[10;1H\x1b[0;7mTerminal 40x10 is smaller than 80x25"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("R"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[11;"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), "\x1b[?25l");  // the cursor lies under the notice
    std::string changes;
    // With both frames equal again, Z is the only difference. It lies off the terminal, so not
    // even the notice or the cursor is sent again.
    shown = page;
    put(20, 5, 'Z', 0x07);  // off the terminal
    TERMINAL_Render(page, &shown, small, TERMINAL_Style{}, changes);
    EXPECT_EQ(changes, "");
}

TEST_F(TerminalRender, OneRowShortShowsTwentyFourRowsFromTheTopInView)
{
    const TERMINAL_Size short24{24, 80};
    put(0, 0, 'F', 0x07);
    put(23, 0, 'M', 0x07);
    put(24, 0, 'L', 0x07);
    page.cursor = {24, 1};
    std::string fromFirst = render(false, short24, true, 0);
    EXPECT_EQ(fromFirst.find("smaller"), std::string::npos);
    EXPECT_NE(fromFirst.find("\x1b[1;1H\x1b[25;37;40mF"), std::string::npos) << fromFirst;
    EXPECT_NE(fromFirst.find("\x1b[24;1HM"), std::string::npos) << fromFirst;
    EXPECT_EQ(fromFirst.find('L'), std::string::npos);
    EXPECT_EQ(
        fromFirst.substr(fromFirst.size() - 6), "\x1b[?25l");  // the cursor's row is out of view
    std::string fromSecond = render(false, short24, true, 1);
    EXPECT_EQ(fromSecond.find('F'), std::string::npos);
    EXPECT_NE(fromSecond.find("\x1b[23;1HM"), std::string::npos) << fromSecond;
    EXPECT_NE(fromSecond.find("\x1b[24;1HL"), std::string::npos) << fromSecond;
    EXPECT_EQ(fromSecond.substr(fromSecond.size() - 13), "\x1b[24;2H\x1b[?25h");
}

struct ViewCase {
    const char* name;
    TERMINAL_Size size;
    unsigned cursorRow, top, expectedTop;
};

class TerminalView : public testing::TestWithParam<ViewCase> {};

TEST_P(TerminalView, FollowsTheCursorOnlyWhenOneRowShort)
{
    const ViewCase& c = GetParam();
    EXPECT_EQ(TERMINAL_ViewTop(c.size, c.cursorRow, c.top), c.expectedTop);
}

// With 24 rows the view can start at row 0 or 1, and it moves just when the cursor would be out of
// sight: row 24 is outside rows 0-23, so top becomes 1, while row 10 is in both views and top
// stays 1.
const ViewCase viewCases[] = {
    {"LastRowBringsItIn", {24, 80}, 24, 0, 1},
    {"RowInViewKeepsTheView", {24, 80}, 10, 1, 1},
    {"FirstRowBringsItBack", {24, 80}, 0, 1, 0},
    {"WideTerminalToo", {24, 132}, 24, 0, 1},
    {"FullSizeNeverMoves", {25, 80}, 24, 0, 0},
    {"NarrowIsClipped", {24, 79}, 24, 0, 0},
    {"TwoRowsShortIsClipped", {23, 80}, 24, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalView, testing::ValuesIn(viewCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalRender, NarrowTerminalKeepsAllRowsAndPutsTheNoticeBelow)
{
    std::string out = render(true, {30, 60}, true);
    EXPECT_NE(out.find("\x1b[25;1H"), std::string::npos);
    EXPECT_NE(out.find("\x1b[30;1H\x1b[0;7mTerminal 60x30"), std::string::npos);
    // Blank rows go out as runs of 60 spaces with a move between them; 61 together would mean
    // writing past the right edge.
    EXPECT_EQ(out.find(std::string(61, ' ')), std::string::npos);
}

TEST_F(PageFixture, PlainTextDropsTrailingBlanksAndBlankRows)
{
    put(0, 0, 'H', 0x07);
    put(0, 1, 'i', 0x4F);
    put(2, 3, 0x01, 0x07);
    // A zero byte shows as a blank, so row 3 is dropped with the empty rows after it, while the
    // empty row 1 stays as a line because text follows.
    put(3, 0, 0x00, 0x00);
    char text[TERMINAL_PLAIN_BYTES];
    std::size_t length = TERMINAL_PlainText(page, text);
    EXPECT_EQ(std::string(text, length), "Hi\n\n   \u263A\n");
}

TEST_F(PageFixture, PlainTextOfAFullPageFitsItsBuffer)
{
    for (unsigned row = 0; row < TELETYPE_ROWS; row++)
        for (unsigned column = 0; column < TELETYPE_COLUMNS; column++)
            put(row, column, 0xC9, 0x07);
    char text[TERMINAL_PLAIN_BYTES];
    // 0xC9 takes three bytes in UTF-8, so each row is 80 * 3 + 1 = 241 bytes with its newline and
    // the page 25 * 241 = 6025, which must fill the buffer exactly.
    EXPECT_EQ(TERMINAL_PlainText(page, text), TERMINAL_PLAIN_BYTES);
}

TEST(TerminalColour, TrueColourOnlyWhenColortermSaysSo)
{
    const struct {
        const char* value;
        bool trueColour;
    } cases[] = {
        {"truecolor", true}, {"24bit", true}, {"", false}, {"256", false}, {nullptr, false}};
    for (const auto& c : cases) {
        // A null value stands for an unset variable, as opposed to an empty one. Being last, that
        // case also leaves COLORTERM unset afterwards.
        if (c.value)
            setenv("COLORTERM", c.value, 1);
        else
            unsetenv("COLORTERM");
        EXPECT_EQ(TERMINAL_HasTrueColour(), c.trueColour) << (c.value ? c.value : "unset");
    }
}

TEST(DISPLAY_FrameExchange, HandsOverOnlyNewFramesNewestFirst)
{
    DISPLAY_FrameExchange frames;
    EXPECT_EQ(frames.TakeNewest(), nullptr);
    frames.Back().cells[0] = 1;
    frames.Publish();
    // The first frame has not been taken yet, so this one replaces it and the consumer sees only
    // 2.
    frames.Back().cells[0] = 2;
    frames.Publish();
    const DISPLAY_Frame* taken = frames.TakeNewest();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->cells[0], 2);
    EXPECT_EQ(&frames.Front(), taken);
    EXPECT_EQ(frames.TakeNewest(), nullptr);
    frames.Back().cells[0] = 3;
    frames.Publish();
    ASSERT_NE(frames.TakeNewest(), nullptr);
    EXPECT_EQ(frames.Front().cells[0], 3);
}

TEST(DISPLAY_FrameExchange, AConsumerThreadNeverSeesATornOrOlderFrame)
{
    DISPLAY_FrameExchange frames;
    constexpr unsigned FRAMES = 20000;
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        unsigned last = 0;
        while (!done.load()) {
            const DISPLAY_Frame* frame = frames.TakeNewest();
            if (frame == nullptr)
                continue;
            unsigned stamp = frame->cursor.row;
            // The row holds the whole count, which the bytes cannot: they repeat after 256 frames.
            // A failed ASSERT only returns from this lambda, so the thread still ends and can be
            // joined.
            ASSERT_GE(stamp, last);
            last = stamp;
            for (unsigned char byte : frame->cells)
                ASSERT_EQ(byte, static_cast<unsigned char>(stamp));
        }
    });
    for (unsigned n = 1; n <= FRAMES; n++) {
        DISPLAY_Frame& back = frames.Back();
        std::memset(back.cells, static_cast<unsigned char>(n), sizeof back.cells);
        back.cursor = {n, 0};
        frames.Publish();
    }
    // The consumer may stop without having taken the last frame, so nothing checks that it reached
    // FRAMES.
    done.store(true);
    consumer.join();
}

}  // namespace

namespace {

// The C library's own code page 437 table agrees on bytes 32-126 and 128-255
// (it maps the control bytes to controls, where the PC shows glyphs).
TEST(CodePage437, PrintableBytesMatchTheSystemsConversion)
{
    iconv_t convert = iconv_open("UTF-8", "CP437");
    ASSERT_NE(convert, reinterpret_cast<iconv_t>(-1));
    for (unsigned byte = 32; byte < 256; byte++) {
        if (byte == 127)
            continue;
        char in = static_cast<char>(byte), out[8];
        char* from = &in;
        char* to = out;
        // iconv() advances the pointers and lowers the counts, so they are set anew for each byte;
        // the distance from out to the advanced pointer is what it wrote.
        std::size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(convert, &from, &inLeft, &to, &outLeft), static_cast<std::size_t>(-1));
        char mine[3];
        std::size_t n = CP437_ToUtf8(static_cast<unsigned char>(byte), mine);
        EXPECT_EQ(std::string(mine, n), std::string(out, to)) << "byte " << byte;
    }
    iconv_close(convert);
}

TEST(CodePage437, ControlBytesShowThePcGlyphs)
{
    const struct {
        unsigned char byte;
        char32_t glyph;
    } cases[] = {{0x00, U' '}, {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
        {0x08, U'\u25D8'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x18, U'\u2191'},
        {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}};
    for (const auto& c : cases)
        EXPECT_EQ(CP437_ToUnicode(c.byte), c.glyph) << "byte " << int(c.byte);
}

}  // namespace
