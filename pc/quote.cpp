// quote.cpp: outside input as a message shows it (see quote.h).
#include "pc/quote.h"

namespace {

// Appends to out rather than replacing it, so QUOTE_Quoted can put its opening quote there first.
void escape(std::string_view text, std::string& out)
{
    constexpr char HEX[] = "0123456789abcdef";
    for (char c : text) {
        // A plain char may be negative from 0x80 up, and its shift would then index before HEX;
        // unsigned, 0xE9 picks e, then 9.
        auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xf];
        }
    }
}

}  // namespace

std::string QUOTE_Escaped(std::string_view text, std::size_t limit)
{
    std::string out;
    escape(text.substr(0, limit), out);
    // The input's size decides, not the escaped length: 200 quotes at limit 200 become 400
    // characters without dots.
    return text.size() > limit ? out + "..." : out;
}

std::string QUOTE_Quoted(std::string_view text, std::size_t limit)
{
    std::string out = "\"";
    escape(text.substr(0, limit), out);
    out += '"';
    return text.size() > limit ? out + "..." : out;
}
