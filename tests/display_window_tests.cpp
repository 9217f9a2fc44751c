// Tests of the window display's parts: the PSF font loader, the SDL
// scancode to set-1 table and the painting of a page into pixels.
#include "host/display_font.h"
#include "host/display_scancode.h"
#include "host/display_window.h"
#include "scratch_directory.h"

#include <SDL2/SDL_keyboard.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class PsfLoader : public ::testing::Test {
protected:
    ScratchDirectory dir;
};

// A PSF1 file: the glyph of byte g has the row bytes g ^ row.
std::vector<std::uint8_t> psf1(std::uint8_t mode, std::uint8_t height, unsigned glyphs)
{
    // The PSF1 header is two magic bytes, the mode and the glyph height. A height of 0 therefore
    // yields these four bytes alone.
    std::vector<std::uint8_t> bytes = {0x36, 0x04, mode, height};
    for (unsigned g = 0; g < glyphs; g++)
        for (unsigned row = 0; row < height; row++)
            bytes.push_back(static_cast<std::uint8_t>(g ^ row));
    // The cast keeps the low eight bits, so glyph 256 has the same rows as glyph 0.
    return bytes;
}

// A failed ASSERT returns from this helper only; the calling test runs on and fails again at its
// own checks.
void writePlain(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // An empty vector may have a null data pointer, so the write is skipped and a file of length
    // zero remains.
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void writeGzip(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    gzFile file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(file);
}

TEST_F(PsfLoader, ReadsPlainAndGzippedFonts)
{
    // Mode bit 0x02 announces a Unicode table after the glyphs. None follows here, and the font
    // must load all the same.
    writePlain(dir.file("plain.psf"), psf1(0x02, 16, 256));
    writeGzip(dir.file("packed.psf.gz"), psf1(0x00, 14, 256));
    FONT_Psf plain, packed;
    ASSERT_TRUE(FONT_LoadPsf(dir.file("plain.psf").c_str(), plain));
    ASSERT_TRUE(FONT_LoadPsf(dir.file("packed.psf.gz").c_str(), packed));
    EXPECT_EQ(plain.height, 16u);
    EXPECT_EQ(packed.height, 14u);
    ASSERT_EQ(plain.glyphs.size(), 256u * 16);
    // A row lies at glyph * height + row: 0x41 * 16 + 3 is byte 1043, holding 0x41 ^ 3 = 0x42.
    EXPECT_EQ(plain.glyphs[0x41 * 16 + 3], 0x41 ^ 3);
    // Index 3583 is the last of 256 * 14 bytes, so this also shows that the glyphs are complete.
    EXPECT_EQ(packed.glyphs[255 * 14 + 13], 255 ^ 13);
}

TEST_F(PsfLoader, TakesTheFirst256GlyphsOfA512GlyphFont)
{
    // Mode bit 0x01 means 512 glyphs: the file carries 8192 glyph bytes, of which 4096 are to be
    // kept.
    writeGzip(dir.file("wide.psf.gz"), psf1(0x01, 16, 512));
    FONT_Psf font;
    ASSERT_TRUE(FONT_LoadPsf(dir.file("wide.psf.gz").c_str(), font));
    EXPECT_EQ(font.glyphs.size(), 256u * 16);
}

TEST_F(PsfLoader, RefusesWhatIsNotAWholePsf1FontAndKeepsTheFont)
{
    std::vector<std::uint8_t> cut = psf1(0x00, 16, 256);
    // The header and glyphs take 4 + 4096 bytes; one byte less must already be refused.
    cut.resize(cut.size() - 1);
    std::vector<std::uint8_t> psf2 = {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0};
    std::vector<std::uint8_t> noHeight = psf1(0x00, 0, 256);
    writeGzip(dir.file("cut.psf.gz"), cut);
    writePlain(dir.file("psf2.psf"), psf2);
    writePlain(dir.file("zero.psf"), noHeight);
    writePlain(dir.file("empty.psf"), {});
    // On Linux a directory can be opened for reading and fails only at the read, a different path
    // from a missing file.
    ASSERT_EQ(mkdir(dir.file("directory.psf").c_str(), 0755), 0);
    FONT_Psf font;
    // No file here has this height, so a loader that stored anything before refusing would show up
    // below.
    font.height = 99;
    for (const char* name :
        {"cut.psf.gz", "psf2.psf", "zero.psf", "empty.psf", "directory.psf", "missing.psf"}) {
        EXPECT_FALSE(FONT_LoadPsf(dir.file(name).c_str(), font)) << name;
        EXPECT_EQ(font.height, 99u) << name;
    }
}

// This depends on a font installed on the machine and fails, rather than skips, when it is absent.
TEST(PsfConsoleFont, TheInstalledVgaFontHasItsLetterA)
{
    FONT_Psf font;
    ASSERT_TRUE(FONT_LoadPsf(WINDOW_FONT_PATH, font)) << "console-data's font is needed";
    ASSERT_EQ(font.height, 16u);
    // The VGA's A: a peak on rows 2-3 widening to a bar on row 7.
    const std::uint8_t letterA[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6,
        0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
    for (unsigned row = 0; row < 16; row++)
        EXPECT_EQ(font.glyphs['A' * 16 + row], letterA[row]) << "row " << row;
}

// An empty byte list means that the event sends nothing.
struct ScanCase {
    SDL_Scancode key;
    bool pressed;
    std::vector<std::uint8_t> bytes;
};

// A release is the make code with bit 7 set, as 0x1E becomes 0x9E for A, and the 0xE0 prefix tells
// right Ctrl from left. Print Screen and Pause depart from this pattern: one sends two prefixed
// codes, released in reverse order, the other sends its make and break together at the press.
const ScanCase scanCases[] = {
    {SDL_SCANCODE_A, true, {0x1E}},
    {SDL_SCANCODE_A, false, {0x9E}},
    {SDL_SCANCODE_ESCAPE, true, {0x01}},
    {SDL_SCANCODE_ESCAPE, false, {0x81}},
    {SDL_SCANCODE_LSHIFT, true, {0x2A}},
    {SDL_SCANCODE_RSHIFT, false, {0xB6}},
    {SDL_SCANCODE_LCTRL, true, {0x1D}},
    {SDL_SCANCODE_RCTRL, true, {0xE0, 0x1D}},
    {SDL_SCANCODE_LALT, true, {0x38}},
    {SDL_SCANCODE_RALT, false, {0xE0, 0xB8}},
    {SDL_SCANCODE_RETURN, true, {0x1C}},
    {SDL_SCANCODE_KP_ENTER, true, {0xE0, 0x1C}},
    {SDL_SCANCODE_SPACE, true, {0x39}},
    {SDL_SCANCODE_1, true, {0x02}},
    {SDL_SCANCODE_0, true, {0x0B}},
    {SDL_SCANCODE_F1, true, {0x3B}},
    {SDL_SCANCODE_F10, true, {0x44}},
    {SDL_SCANCODE_F11, true, {0x57}},
    {SDL_SCANCODE_F12, false, {0xD8}},
    {SDL_SCANCODE_UP, true, {0xE0, 0x48}},
    {SDL_SCANCODE_RIGHT, false, {0xE0, 0xCD}},
    {SDL_SCANCODE_KP_8, true, {0x48}},
    {SDL_SCANCODE_DELETE, true, {0xE0, 0x53}},
    {SDL_SCANCODE_KP_DIVIDE, true, {0xE0, 0x35}},
    {SDL_SCANCODE_NONUSBACKSLASH, true, {0x56}},
    {SDL_SCANCODE_PRINTSCREEN, true, {0xE0, 0x2A, 0xE0, 0x37}},
    {SDL_SCANCODE_PRINTSCREEN, false, {0xE0, 0xB7, 0xE0, 0xAA}},
    {SDL_SCANCODE_PAUSE, true, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
    {SDL_SCANCODE_PAUSE, false, {}},
    {SDL_SCANCODE_F13, true, {}},
    {SDL_SCANCODE_UNKNOWN, true, {}},
};

TEST(WindowScanCodes, KeysSendTheirSet1Codes)
{
    for (const ScanCase& c : scanCases) {
        std::uint8_t out[SCANCODE_MAX_BYTES];
        std::size_t n = SCANCODE_FromSdl(c.key, c.pressed, out);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), c.bytes)
            << SDL_GetScancodeName(c.key) << (c.pressed ? " press" : " release");
    }
}

TEST(WindowScanCodes, EveryKeyBreaksWithBit7AndNoTwoKeysShareACode)
{
    std::set<std::vector<std::uint8_t>> makes;
    for (int key = 0; key < SDL_NUM_SCANCODES; key++) {
        auto code = static_cast<SDL_Scancode>(key);
        // Print Screen's release ends with a different key code than its press, and Pause has no
        // release bytes, so neither can meet the checks below.
        if (code == SDL_SCANCODE_PRINTSCREEN || code == SDL_SCANCODE_PAUSE ||
            code == SDL_SCANCODE_NONUSHASH)  // the ISO keyboard's place of backslash
            continue;
        std::uint8_t make[SCANCODE_MAX_BYTES], release[SCANCODE_MAX_BYTES];
        std::size_t n = SCANCODE_FromSdl(code, true, make);
        // Equal lengths also mean that a key without a make code must send nothing when released.
        ASSERT_EQ(SCANCODE_FromSdl(code, false, release), n) << key;
        if (n == 0)
            continue;
        EXPECT_EQ(make[n - 1] & 0x80, 0) << key;
        EXPECT_EQ(release[n - 1], make[n - 1] | 0x80) << key;
        if (n == 2) {
            EXPECT_EQ(release[0], 0xE0) << key;
        }
        // The set holds whole sequences, so 0x1D and 0xE0 0x1D count as different keys; insertion
        // fails only on an exact repeat.
        EXPECT_TRUE(makes.insert(std::vector<std::uint8_t>(make, make + n)).second)
            << SDL_GetScancodeName(code);
    }
}

// A page of blanks with a font whose glyph of byte g has the rows g ^ row,
// painted onto a canvas of its own.
struct WindowPaint : testing::Test {
    // The tests expect this colour from no painted cell, so a pixel still holding it was not
    // written.
    static constexpr std::uint32_t UNTOUCHED = 0x123456;
    DISPLAY_Frame page{};
    FONT_Psf font;
    unsigned scale = 1;
    std::vector<std::uint32_t> pixels;
    // Filled by each paint: whether anything in that text row was painted.
    bool rows[TELETYPE_ROWS];

    void SetUp() override
    {
        font.height = 16;
        for (unsigned g = 0; g < 256; g++)
            for (unsigned row = 0; row < 16; row++)
                font.glyphs.push_back(static_cast<std::uint8_t>(g ^ row));
        // The last cell keeps the cursor's underline away from the cells most tests read; a test
        // that uses this cell moves it.
        page.cursor = {24, 79};
        setScale(1);
    }
    // Besides setting the scale this wipes the canvas, so tests call it again with the same scale
    // to forget earlier painting.
    void setScale(unsigned s)
    {
        scale = s;
        pixels.assign(WINDOW_WIDTH * WINDOW_HEIGHT * s * s, UNTOUCHED);
    }
    // The canvas points into pixels, which setScale may reallocate, so a new one is made for each
    // paint.
    WINDOW_Canvas canvas() { return {pixels.data(), WINDOW_WIDTH * scale, scale, DISPLAY_PALETTE}; }
    // Without a shown page there is nothing to compare with, and the whole page is painted.
    bool paint(WINDOW_Look look, const DISPLAY_Frame* shown = nullptr,
        WINDOW_Look shownLook = {true, true})
    {
        return WINDOW_PaintChanges(page, look, shown, shownLook, font, canvas(), rows);
    }
    // A cell is two bytes, character then attribute, so column 3 starts at byte 6 of its row.
    void put(unsigned row, unsigned column, unsigned char character, unsigned char attribute)
    {
        page.cells[row * TELETYPE_ROW_BYTES + column * 2] = character;
        page.cells[row * TELETYPE_ROW_BYTES + column * 2 + 1] = attribute;
    }
    // dx and dy select a pixel inside the scaled square. At scale 3, the far corner of cell (24,
    // 79) is y = (384 + 15) * 3 + 2 = 1199 and x = (632 + 7) * 3 + 2 = 1919.
    std::uint32_t pixel(unsigned row, unsigned column, unsigned scanLine, unsigned x,
        unsigned dx = 0, unsigned dy = 0)
    {
        unsigned y = (row * 16 + scanLine) * scale + dy;
        return pixels[y * WINDOW_WIDTH * scale + (column * 8 + x) * scale + dx];
    }
    // The 8 pixels of one scan line of a cell as a bit row (foreground set).
    std::uint8_t line(unsigned row, unsigned column, unsigned scanLine, std::uint32_t foreground,
        std::uint32_t background)
    {
        // The leftmost pixel becomes bit 7, as in the font's rows. A pixel of neither colour fails
        // the test instead of passing as background.
        std::uint8_t bits = 0;
        for (unsigned x = 0; x < 8; x++) {
            std::uint32_t p = pixel(row, column, scanLine, x);
            EXPECT_TRUE(p == foreground || p == background) << std::hex << p;
            if (p == foreground)
                bits |= 0x80 >> x;
        }
        return bits;
    }
};

TEST_F(WindowPaint, CellShowsItsGlyphInTheAttributesColours)
{
    // The low four bits, 0xE, select yellow for the glyph, and the high ones, 1, select blue
    // behind it.
    put(2, 3, 'A', 0x1E);
    EXPECT_TRUE(paint({true, true}));
    for (unsigned scanLine = 0; scanLine < 16; scanLine++)
        EXPECT_EQ(line(2, 3, scanLine, 0xFFFF55, 0x0000AA), 'A' ^ scanLine) << scanLine;
    EXPECT_EQ(pixels[0], 0x000000u);  // byte 0 on black: the glyph's rows 0 ^ row
    for (bool painted : rows)
        EXPECT_TRUE(painted);
}

TEST_F(WindowPaint, EachFontPixelIsASquareOfTheScale)
{
    setScale(3);
    put(24, 79, 0xFF, 0x4F);  // white on red, last cell
    page.cursor = {0, 0};
    paint({true, true});
    for (unsigned scanLine = 0; scanLine < 16; scanLine++)
        for (unsigned x = 0; x < 8; x++) {
            std::uint32_t expected = ((0xFF ^ scanLine) & (0x80 >> x)) ? 0xFFFFFF : 0xAA0000;
            for (unsigned dy = 0; dy < 3; dy++)
                for (unsigned dx = 0; dx < 3; dx++)
                    ASSERT_EQ(pixel(24, 79, scanLine, x, dx, dy), expected) << scanLine << " " << x;
        }
}

TEST_F(WindowPaint, BlinkingCellHidesItsGlyphInTheOffPhase)
{
    // 0xC9 splits into the blink bit 0x80, background 4 and foreground 9.
    put(0, 0, 0xFF, 0xC9);  // light blue on red, blinking
    // The second flag of the look is the phase of blinking text; the first is that of the cursor.
    paint({true, false});
    for (unsigned scanLine = 0; scanLine < 16; scanLine++)
        EXPECT_EQ(line(0, 0, scanLine, 0x5555FF, 0xAA0000), 0) << scanLine;
    paint({true, true});
    EXPECT_EQ(line(0, 0, 5, 0x5555FF, 0xAA0000), 0xFF ^ 5);
}

TEST_F(WindowPaint, CursorIsAnUnderlineThatBlinks)
{
    // Byte 0 has the scan line's own number as its row, so the underline's 0xFF stands out from
    // the glyph's 13 and 14.
    put(10, 20, 0x00, 0x07);
    page.cursor = {10, 20};
    paint({true, true});
    EXPECT_EQ(line(10, 20, 12, 0xAAAAAA, 0x000000), 12);
    EXPECT_EQ(line(10, 20, 13, 0xAAAAAA, 0x000000), 0xFF);
    EXPECT_EQ(line(10, 20, 14, 0xAAAAAA, 0x000000), 0xFF);
    EXPECT_EQ(line(10, 20, 15, 0xAAAAAA, 0x000000), 15);
    // With the cursor's phase off, the glyph's own row shows again.
    paint({false, true});
    EXPECT_EQ(line(10, 20, 13, 0xAAAAAA, 0x000000), 13);
}

TEST_F(WindowPaint, OnlyCellsThatLookDifferentArePainted)
{
    const WINDOW_Look look{true, true};
    // This copy plays the page already on screen. Painting does not update it, so the test renews
    // it before each new comparison.
    DISPLAY_Frame shown = page;
    EXPECT_FALSE(paint(look, &shown, look));
    EXPECT_EQ(pixel(0, 0, 0, 0), UNTOUCHED);

    put(5, 6, 'x', 0x07);
    EXPECT_TRUE(paint(look, &shown, look));
    EXPECT_NE(pixel(5, 6, 0, 0), UNTOUCHED);
    EXPECT_EQ(pixel(5, 7, 0, 0), UNTOUCHED);
    for (unsigned row = 0; row < TELETYPE_ROWS; row++)
        EXPECT_EQ(rows[row], row == 5) << row;

    // A blink phase repaints only the blinking cells.
    setScale(1);
    // The copy is taken after this cell is written, so the phase is the only difference left. The
    // x at (5, 6) lacks bit 7 and must stay unpainted.
    put(7, 1, 'b', 0x87);
    shown = page;
    EXPECT_TRUE(paint({true, false}, &shown, look));
    EXPECT_NE(pixel(7, 1, 0, 0), UNTOUCHED);
    EXPECT_EQ(pixel(5, 6, 0, 0), UNTOUCHED);

    // A cursor move repaints the cell it left and the cell it reached.
    setScale(1);
    // The copy still has the cursor at (24, 79), which is how the painter learns which cell the
    // cursor left.
    shown = page;
    page.cursor = {3, 3};
    EXPECT_TRUE(paint(look, &shown, look));
    EXPECT_NE(pixel(3, 3, 0, 0), UNTOUCHED);
    EXPECT_NE(pixel(24, 79, 0, 0), UNTOUCHED);
    // A blinking cell is left alone as long as the phase is the same in both looks.
    EXPECT_EQ(pixel(7, 1, 0, 0), UNTOUCHED);
}

}  // namespace
