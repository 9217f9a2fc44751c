// keyscript_fuzz.cpp: the key script parser against the format as
// settings.h describes it, written again here as plainly as it reads.
//
// Lines end at line feeds; '#' starts a comment to the end of the line;
// tokens are separated by white space (space, tab, line feed, vertical tab,
// form feed, carriage return); a token is two hexadecimal digits (a byte)
// or '+' and decimal digits (a wait of at most 86400000 ms); the waits may
// add up to a year. Both must accept the same texts with the same items,
// and refuse the others at the same line for the same reason. An accepted
// script written out again as tokens parses to the same items.
#include "fuzz/fuzz_check.h"
#include "host/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t msPerYear = 365ull * 86400000;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool readToken(const std::string& token, SETTINGS_ScriptItem& item)
{
    if (token[0] == '+') {
        if (token.size() == 1)
            return false;
        std::uint64_t ms = 0;
        for (std::size_t i = 1; i < token.size(); ++i) {
            if (token[i] < '0' || token[i] > '9')
                return false;
            ms = ms * 10 + static_cast<std::uint64_t>(token[i] - '0');
            if (ms > SETTINGS_MAX_WAIT_MS)
                return false;
        }
        item = {true, 0, static_cast<std::uint32_t>(ms)};
        return true;
    }
    if (token.size() != 2 || hexValue(token[0]) < 0 || hexValue(token[1]) < 0)
        return false;
    item = {false, static_cast<std::uint8_t>(hexValue(token[0]) * 16 + hexValue(token[1])), 0};
    return true;
}

enum class Verdict { Accepted, BadToken, TooLong };

Verdict reference(
    const std::string& text, std::vector<SETTINGS_ScriptItem>& items, unsigned& badLine)
{
    std::uint64_t waited = 0;
    unsigned line = 1;
    bool comment = false;
    std::string token;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : '\n';
        bool ends = comment || c == '#' || isSpace(c);
        if (!ends) {
            token += c;
        } else if (!token.empty()) {
            SETTINGS_ScriptItem item;
            badLine = line;
            if (!readToken(token, item))
                return Verdict::BadToken;
            waited += item.isWait ? item.waitMs : 0;
            if (waited > msPerYear)
                return Verdict::TooLong;
            items.push_back(item);
            token.clear();
        }
        comment = (comment || c == '#') && c != '\n';
        line += c == '\n' ? 1 : 0;
    }
    return Verdict::Accepted;
}

bool same(const std::vector<SETTINGS_ScriptItem>& a, const std::vector<SETTINGS_ScriptItem>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].isWait != b[i].isWait ||
            (a[i].isWait ? a[i].waitMs != b[i].waitMs : a[i].byte != b[i].byte))
            return false;
    return true;
}

std::string written(const std::vector<SETTINGS_ScriptItem>& items)
{
    std::string text;
    char token[16];
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].isWait)
            std::snprintf(token, sizeof token, "+%u", static_cast<unsigned>(items[i].waitMs));
        else
            std::snprintf(token, sizeof token, "%02x", items[i].byte);
        text += token;
        text += i % 8 == 7 ? "\n" : " ";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<SETTINGS_ScriptItem> items, expected;
    unsigned badLine = 0, expectedLine = 0;
    std::string problem;
    bool accepted = SETTINGS_ParseScript(text, items, badLine, problem);
    Verdict verdict = reference(text, expected, expectedLine);
    check(accepted == (verdict == Verdict::Accepted),
        "accepts what the format refuses, or the other way round");
    if (accepted) {
        check(same(items, expected), "items differ from the format's");
        std::vector<SETTINGS_ScriptItem> again;
        check(SETTINGS_ParseScript(written(items), again, badLine, problem) && same(again, items),
            "the items written out again parse to others");
        return 0;
    }
    check(badLine == expectedLine, "refused at another line");
    const char* reason =
        verdict == Verdict::BadToken ? "bad token \"" : "the waits add up to more than a year";
    check(problem.rfind(reason, 0) == 0, "refused for another reason");
    return 0;
}
