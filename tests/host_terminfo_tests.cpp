// The terminal decoder with the keys of real terminfo entries: every key of
// the PC keyboard that an entry names, and its Shift, Ctrl and Alt forms
// where it names them, decodes to the key's scan codes with those modifiers
// pressed around it. The entries are read here with infocmp, apart from the
// library calls under test, and each capability's key is written below.
#include "host/hostkeys.h"
#include "host/terminfo.h"
#include "child_process.h"

#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A key's make code as the keyboard sends it (E0 first for a grey key).
struct Expected {
    Bytes make;
    long modifiers;
};

const Bytes UP{0xE0, 0x48}, DOWN{0xE0, 0x50}, LEFT{0xE0, 0x4B}, RIGHT{0xE0, 0x4D}, HOME{0xE0, 0x47},
    END{0xE0, 0x4F}, INSERT{0xE0, 0x52}, DEL{0xE0, 0x53}, PAGE_UP{0xE0, 0x49},
    PAGE_DOWN{0xE0, 0x51};
const Bytes FUNCTION_KEYS[12] = {
    {0x3B}, {0x3C}, {0x3D}, {0x3E}, {0x3F}, {0x40}, {0x41}, {0x42}, {0x43}, {0x44}, {0x57}, {0x58}};

// The capabilities of the PC's keys, by terminfo name.
std::map<std::string, Expected> capabilities(bool xtermFunctionKeys)
{
    std::map<std::string, Expected> keys = {
        {"kcuu1", {UP, 0}},
        {"kcud1", {DOWN, 0}},
        {"kcub1", {LEFT, 0}},
        {"kcuf1", {RIGHT, 0}},
        {"khome", {HOME, 0}},
        {"kend", {END, 0}},
        {"kich1", {INSERT, 0}},
        {"kdch1", {DEL, 0}},
        {"kpp", {PAGE_UP, 0}},
        {"knp", {PAGE_DOWN, 0}},
        {"kri", {UP, HOSTKEYS_SHIFT}},
        {"kind", {DOWN, HOSTKEYS_SHIFT}},
        {"kcbt", {{0x0F}, HOSTKEYS_SHIFT}},
        {"kent", {{0xE0, 0x1C}, 0}},
        {"ka1", {{0x47}, 0}},
        {"ka2", {{0x48}, 0}},
        {"ka3", {{0x49}, 0}},
        {"kb1", {{0x4B}, 0}},
        {"kb2", {{0x4C}, 0}},
        {"kb3", {{0x4D}, 0}},
        {"kc1", {{0x4F}, 0}},
        {"kc2", {{0x50}, 0}},
        {"kc3", {{0x51}, 0}},
        {"kbeg", {{0x4C}, 0}},
        {"kp5", {{0x4C}, 0}},
        {"kpZRO", {{0x52}, 0}},
        {"kpDOT", {{0x53}, 0}},
        {"kpADD", {{0x4E}, 0}},
        {"kpSUB", {{0x4A}, 0}},
        {"kpMUL", {{0x37}, 0}},
        {"kpDIV", {{0xE0, 0x35}, 0}},
    };
    const std::pair<const char*, Bytes> modified[] = {{"kUP", UP}, {"kDN", DOWN}, {"kLFT", LEFT},
        {"kRIT", RIGHT}, {"kHOM", HOME}, {"kEND", END}, {"kIC", INSERT}, {"kDC", DEL},
        {"kPRV", PAGE_UP}, {"kNXT", PAGE_DOWN}};
    // The name alone is the Shift form; a digit after it names the others.
    const std::pair<const char*, long> forms[] = {{"", HOSTKEYS_SHIFT}, {"3", HOSTKEYS_ALT},
        {"4", HOSTKEYS_SHIFT | HOSTKEYS_ALT}, {"5", HOSTKEYS_CTRL},
        {"6", HOSTKEYS_SHIFT | HOSTKEYS_CTRL}, {"7", HOSTKEYS_ALT | HOSTKEYS_CTRL},
        {"8", HOSTKEYS_SHIFT | HOSTKEYS_ALT | HOSTKEYS_CTRL}};
    for (const auto& [name, make] : modified)
        for (const auto& [digit, modifiers] : forms)
            keys[std::string(name) + digit] = {make, modifiers};
    // xterm's layout of kf13 to kf63: twelve keys per modifier group.
    const long groups[] = {0, HOSTKEYS_SHIFT, HOSTKEYS_CTRL, HOSTKEYS_CTRL | HOSTKEYS_SHIFT,
        HOSTKEYS_ALT, HOSTKEYS_ALT | HOSTKEYS_SHIFT};
    for (int n = 1; n <= (xtermFunctionKeys ? 63 : 12); ++n)
        keys["kf" + std::to_string(n)] = {FUNCTION_KEYS[(n - 1) % 12], groups[(n - 1) / 12]};
    return keys;
}

// A terminfo string value as infocmp writes it, unescaped.
std::string unescape(const std::string& value)
{
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '^' && i + 1 < value.size()) {
            char next = value[++i];
            bytes += next == '?' ? '\x7f' : static_cast<char>(next & 0x1F);
        } else if (c == '\\' && i + 1 < value.size()) {
            char next = value[++i];
            if (next == 'E' || next == 'e')
                bytes += '\x1b';
            else if (next >= '0' && next <= '7') {
                int code = 0;
                for (int k = 0; k < 3 && i < value.size() && value[i] >= '0' && value[i] <= '7';
                     ++k)
                    code = code * 8 + (value[i++] - '0');
                --i;
                bytes += static_cast<char>(code == 0 ? 0x80 : code);
            } else if (next == 's')
                bytes += ' ';
            else
                bytes += next;  // \\ \^ \, \:
        } else {
            bytes += c;
        }
    }
    return bytes;
}

// The entry's string capabilities, extended ones included, by name.
std::map<std::string, std::string> readEntry(const std::string& term)
{
    child::Options options;
    options.argv = {"infocmp", "-1", "-x", term};
    child::Result result = child::run(options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::string> entry;
    std::size_t start = 0;
    while (start < result.out.size()) {
        std::size_t end = result.out.find('\n', start);
        if (end == std::string::npos)
            end = result.out.size();
        std::string line = result.out.substr(start, end - start);
        start = end + 1;
        std::size_t equals = line.find('=');
        if (line.empty() || line[0] != '\t' || equals == std::string::npos || line.back() != ',')
            continue;
        entry[line.substr(1, equals - 1)] =
            unescape(line.substr(equals + 1, line.size() - equals - 2));
    }
    return entry;
}

// The modifiers' keys in the order they go down, with their make codes.
const std::pair<long, std::uint8_t> MODIFIER_KEYS[] = {
    {HOSTKEYS_SHIFT, 0x2A}, {HOSTKEYS_CTRL, 0x1D}, {HOSTKEYS_ALT, 0x38}};

// The tap a key with modifiers gives, the fake Shift codes around a grey key
// left out: Shift, Ctrl and Alt down, the key down and up, then theirs up in
// the other order.
Bytes tapOf(const Expected& expected)
{
    Bytes bytes;
    for (const auto& [modifier, make] : MODIFIER_KEYS)
        if (expected.modifiers & modifier)
            bytes.push_back(make);
    bytes.insert(bytes.end(), expected.make.begin(), expected.make.end());
    bytes.insert(bytes.end(), expected.make.begin(), expected.make.end());
    bytes.back() |= 0x80;
    for (auto key = std::rbegin(MODIFIER_KEYS); key != std::rend(MODIFIER_KEYS); ++key)
        if (expected.modifiers & key->first)
            bytes.push_back(static_cast<std::uint8_t>(key->second | 0x80));
    return bytes;
}

Bytes withoutFakeShifts(const Bytes& bytes)
{
    Bytes kept;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bool fake = bytes[i] == 0xE0 && i + 1 < bytes.size() && (bytes[i + 1] & 0x7F) == 0x2A;
        if (fake)
            ++i;
        else
            kept.push_back(bytes[i]);
    }
    return kept;
}

struct EntryCase {
    const char* term;
    bool xtermFunctionKeys;  // kf13 and above in xterm's layout
    std::size_t fewestKeys;  // the entry names at least these keys of the PC's
};

class TerminfoKeys : public ::testing::TestWithParam<EntryCase> {};

TEST_P(TerminfoKeys, EveryNamedKeyDecodesToItsScanCodes)
{
    const EntryCase& c = GetParam();
    TERMINFO_Entry entry = TERMINFO_Read(c.term);
    ASSERT_TRUE(entry.found) << c.term << " has no terminfo entry (package ncurses-term)";
    EXPECT_TRUE(entry.cursorAddressing);
    std::map<std::string, std::string> named = readEntry(c.term);
    std::size_t checked = 0;
    for (const auto& [name, expected] : capabilities(c.xtermFunctionKeys)) {
        auto it = named.find(name);
        if (it == named.end())
            continue;
        HOSTKEYS_Decoder decoder(0, 500, entry.keys);
        Bytes out;
        for (char byte : std::string("\x1b[?62;22c") + it->second)
            decoder.Feed(static_cast<unsigned char>(byte), 10, out);
        decoder.Tick(100, out);  // past the wait for a longer sequence
        EXPECT_EQ(withoutFakeShifts(out), tapOf(expected)) << c.term << " " << name;
        ++checked;
    }
    EXPECT_GE(checked, c.fewestKeys);
}

const EntryCase entryCases[] = {
    {"xterm", true, 150},
    {"xterm-256color", true, 150},
    {"tmux-256color", true, 130},
    {"screen", false, 20},
    {"rxvt-unicode", false, 45},
    {"linux", false, 20},
    {"vte", true, 130},
};

INSTANTIATE_TEST_SUITE_P(
    Entries, TerminfoKeys, ::testing::ValuesIn(entryCases), [](const auto& info) {
        std::string name = info.param.term;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

}  // namespace
