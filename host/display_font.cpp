// display_font.cpp: the PSF1 font loader, through zlib's gzip reader
// (which reads uncompressed files as they are).
#include "host/display_font.h"

#include <zlib.h>

namespace {

constexpr std::uint8_t PSF1_MAGIC0 = 0x36;
constexpr std::uint8_t PSF1_MAGIC1 = 0x04;

bool readExactly(gzFile file, std::uint8_t* into, unsigned count)
{
    return gzread(file, into, count) == static_cast<int>(count);
}

}  // namespace

bool FONT_LoadPsf(const char* path, FONT_Psf& font)
{
    gzFile file = gzopen(path, "rb");
    if (file == nullptr)
        return false;
    std::uint8_t header[4];
    bool ok = readExactly(file, header, sizeof header) && header[0] == PSF1_MAGIC0 &&
        header[1] == PSF1_MAGIC1 && header[3] > 0;
    std::vector<std::uint8_t> glyphs;
    if (ok) {
        // Only the first 256 glyphs are code page 437; a 512-glyph font's
        // second half is left unread.
        glyphs.resize(static_cast<std::size_t>(FONT_GLYPHS) * header[3]);
        ok = readExactly(file, glyphs.data(), static_cast<unsigned>(glyphs.size()));
    }
    gzclose(file);
    if (!ok)
        return false;
    font.height = header[3];
    font.glyphs = std::move(glyphs);
    return true;
}
