// escape_screen.cpp: reads the SGR sequences and UTF-8 glyphs of a row.
#include "escape_screen.h"

#include <cstddef>
#include <optional>

namespace escape_screen {

namespace {

// Applies the parameters of one SGR sequence to pen; false for one this
// does not know.
bool applySgr(const std::vector<long>& p, Cell& pen)
{
    for (std::size_t i = 0; i < p.size(); i++) {
        if (p[i] == 0) {
            pen = Cell{};
        } else if (p[i] == 5 || p[i] == 25) {
            pen.blink = p[i] == 5;
        } else if (p[i] == 39 || p[i] == 49) {
            (p[i] == 39 ? pen.foreground : pen.background) = -1;
        } else if ((p[i] == 38 || p[i] == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            for (std::size_t c = i + 2; c <= i + 4; c++)
                if (p[c] > 255)
                    return false;
            (p[i] == 38 ? pen.foreground : pen.background) =
                p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// The parameters of the CSI sequence whose parameters start at at, and where
// it ends (its final byte); none when it is not an SGR sequence of decimal
// parameters.
std::optional<std::vector<long>> sgrParameters(
    const std::string& row, std::size_t at, std::size_t& end)
{
    std::vector<long> params(1, 0);
    for (end = at; end < row.size(); end++) {
        char c = row[end];
        if (c >= '0' && c <= '9') {
            if (params.back() > 9999)
                return std::nullopt;
            params.back() = params.back() * 10 + (c - '0');
        } else if (c == ';') {
            params.push_back(0);
        } else {
            if (c != 'm')
                return std::nullopt;
            return params;
        }
    }
    return std::nullopt;
}

// The length of the UTF-8 character whose first byte is lead.
std::size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return lead >= 0xC0 ? 2 : 1;
}

}  // namespace

void PrintTo(const Cell& cell, std::ostream* os)
{
    *os << '"' << cell.glyph << "\" fg " << std::hex << cell.foreground << " bg " << cell.background
        << std::dec << (cell.blink ? " blink" : "");
}

std::vector<Cell> parseRow(const std::string& row)
{
    std::vector<Cell> cells;
    Cell pen;
    for (std::size_t i = 0; i < row.size() && row[i] != '\n';) {
        if (row[i] == '\x1b') {
            std::size_t end = 0;
            std::optional<std::vector<long>> params;
            if (row.compare(i, 2, "\x1b[") == 0)
                params = sgrParameters(row, i + 2, end);
            if (!params || !applySgr(*params, pen))
                return {};
            i = end + 1;
            continue;
        }
        std::size_t length = utf8Length(static_cast<unsigned char>(row[i]));
        if (i + length > row.size())
            return {};
        pen.glyph = row.substr(i, length);
        cells.push_back(pen);
        i += length;
    }
    return cells;
}

}  // namespace escape_screen
