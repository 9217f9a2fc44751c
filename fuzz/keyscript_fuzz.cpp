// keyscript_fuzz.cpp: the key script reader against the format as
// settings.h describes it, written again here as plainly as it reads.
//
// Lines end at line feeds; '#' starts a comment to the end of the line;
// tokens are separated by white space (space, tab, line feed, vertical tab,
// form feed, carriage return); a token is two hexadecimal digits (a byte)
// or '+' and decimal digits (a wait of at most 86400000 ms), at most 32
// bytes; the waits may add up to a year. A NUL byte anywhere, or a byte of a
// token that is not printable ASCII, makes the text no script. Both must
// accept the same texts with the same items, and refuse the others at the
// same line for the same reason, with a message of printable ASCII. The
// reader fed the text in random pieces ends as it does with the whole text.
// An accepted script written out again as tokens parses to the same items.
//
// The input's first byte chooses the pieces; the rest is the text.
#include "fuzz/fuzz_check.h"
#include "host/settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint64_t msPerYear = 365ull * 86400000;
constexpr std::size_t longestToken = 32;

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

enum class Verdict { Accepted, BadToken, NotText, TooLong };

Verdict reference(
    const std::string& text, std::vector<SETTINGS_ScriptItem>& items, unsigned& badLine)
{
    std::uint64_t waited = 0;
    unsigned line = 1;
    bool comment = false;
    std::string token;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : '\n';
        badLine = line;
        if (c == '\0')
            return Verdict::NotText;
        bool ends = comment || c == '#' || isSpace(c);
        if (!ends) {
            token += c;
            if (c <= ' ' || c >= '\x7f' || token.size() > longestToken)
                return Verdict::BadToken;
        } else if (!token.empty()) {
            SETTINGS_ScriptItem item;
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

// The text fed to a reader in pieces of 1 to 64 bytes, some after an empty
// one, chosen from seed; whether it accepted, with its items, line and
// problem.
bool readInPieces(const std::string& text, unsigned seed, std::vector<SETTINGS_ScriptItem>& items,
    unsigned& badLine, std::string& problem)
{
    const std::size_t maxPiece = seed % 64 + 1;
    SETTINGS_ScriptReader reader;
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t at = 0; at < text.size();) {
        state = state * 1664525u + 1013904223u;
        if (state & 0x100)
            reader.Feed("", items);
        std::size_t piece = std::min<std::size_t>(1 + (state >> 16) % maxPiece, text.size() - at);
        reader.Feed(std::string_view(text).substr(at, piece), items);
        at += piece;
    }
    if (reader.Finish(items))
        return true;
    badLine = reader.BadLine();
    problem = reader.Problem();
    return false;
}

bool printable(const std::string& text)
{
    for (char c : text)
        if (c < ' ' || c > '~')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<SETTINGS_ScriptItem> items, expected, pieced;
    unsigned badLine = 0, expectedLine = 0, piecedLine = 0;
    std::string problem, piecedProblem;
    bool accepted = SETTINGS_ParseScript(text, items, badLine, problem);
    Verdict verdict = reference(text, expected, expectedLine);
    bool piecedAccepted = readInPieces(text, data[0], pieced, piecedLine, piecedProblem);
    check(piecedAccepted == accepted && same(pieced, items) &&
            (accepted || (piecedLine == badLine && piecedProblem == problem)),
        "the text read in pieces ends otherwise than the whole text");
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
    const char* reason = verdict == Verdict::BadToken ? "bad token \""
        : verdict == Verdict::NotText                 ? "not text: a NUL byte"
                                                      : "the waits add up to more than a year";
    check(problem.rfind(reason, 0) == 0, "refused for another reason");
    check(printable(problem) && problem.size() < 400, "the refusal is not short printable text");
    return 0;
}
