// quote.h: outside input (a setting's value, an argument, a script's token
// or path) as a message shows it: cut to a sane length, and with every byte
// that could mislead a reader or reach a terminal as a control written out.
//
// - Printable ASCII stays as it is, but for the backslash and the double
//   quote, written \\ and \", so that a quoted value ends at its quote.
// - Every other byte is written \xHH (lower-case hexadecimal).
// - At most limit bytes of the input are shown; "..." follows what is cut
//   (after the closing quote, in QUOTE_Quoted).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t QUOTE_LIMIT_BYTES = 200;

// The input escaped and cut, without quotes.
std::string QUOTE_Escaped(std::string_view text, std::size_t limit = QUOTE_LIMIT_BYTES);
// The input escaped and cut, between double quotes.
std::string QUOTE_Quoted(std::string_view text, std::size_t limit = QUOTE_LIMIT_BYTES);
