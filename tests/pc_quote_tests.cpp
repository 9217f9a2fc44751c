// pc_quote_tests.cpp: outside input as messages show it: printable text as
// it is, the quote and the backslash escaped, every other byte as \xHH, and
// what is longer than the limit cut, with "..." after it.
#include "pc/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct QuoteCase {
    const char* name;
    std::string text;
    std::size_t limit;
    const char* quoted;
    const char* escaped;
};

const QuoteCase quoteCases[] = {
    {"Printable", "keys.txt", 200, "\"keys.txt\"", "keys.txt"},
    {"Empty", "", 200, "\"\"", ""},
    {"QuoteAndBackslash", "a\"b\\c", 200, "\"a\\\"b\\\\c\"", "a\\\"b\\\\c"},
    {"TerminalEscape", "\x1b[31mred", 200, "\"\\x1b[31mred\"", "\\x1b[31mred"},
    {"NulLineFeedAndDelete", std::string("a\0\n\x7f", 4), 200, "\"a\\x00\\x0a\\x7f\"",
        "a\\x00\\x0a\\x7f"},
    {"HighBytes", "caf\xc3\xa9", 200, "\"caf\\xc3\\xa9\"", "caf\\xc3\\xa9"},
    {"ExactlyTheLimit", "abcd", 4, "\"abcd\"", "abcd"},
    {"OneByteOverTheLimit", "abcde", 4, "\"abcd\"...", "abcd..."},
    {"CutBeforeAnEscapedByte", "abcd\x1b", 4, "\"abcd\"...", "abcd..."},
    {"CutAfterAnEscapedByte", "\x1b\x1b\x1b", 2, "\"\\x1b\\x1b\"...", "\\x1b\\x1b..."},
};

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, ShowsTheInputEscapedAndCut)
{
    const QuoteCase& c = GetParam();
    EXPECT_EQ(QUOTE_Quoted(c.text, c.limit), c.quoted);
    EXPECT_EQ(QUOTE_Escaped(c.text, c.limit), c.escaped);
}

INSTANTIATE_TEST_SUITE_P(Quote, QuoteTest, ::testing::ValuesIn(quoteCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Quote, DefaultLimitKeepsAnOrdinaryPathWhole)
{
    std::string path = "/home/user/" + std::string(QUOTE_LIMIT_BYTES - 11, 'k');
    EXPECT_EQ(QUOTE_Quoted(path), "\"" + path + "\"");
    EXPECT_EQ(QUOTE_Quoted(path + "x"), "\"" + path + "\"...");
}

}  // namespace
