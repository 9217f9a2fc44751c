// Host keys to set-1 scan codes: the terminal decoder fed recorded streams
// of a kitty-protocol terminal and of a legacy one, and typed text.
#include "host/hostkeys.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A terminal with the kitty keyboard protocol answers the flags query (ending in u) and then the
// device attributes query (ending in c). A terminal without the protocol answers the second alone,
// as in LEGACY_REPLY.
constexpr char KITTY_REPLIES[] = "\x1b[?0u\x1b[?62;22c";
constexpr char LEGACY_REPLY[] = "\x1b[?62;22c";

// Answers just the bytes this call produced, while partial sequences and held keys stay in the
// decoder for the next call. The whole stream arrives at the one moment atMs, so no timeout can
// pass inside it.
Bytes feed(HOSTKEYS_Decoder& decoder, const std::string& stream, std::int64_t atMs)
{
    Bytes out;
    // The cast keeps bytes from 0x80 up, such as 0xC3 of a UTF-8 character, from turning negative
    // where char is signed.
    for (char c : stream)
        decoder.Feed(static_cast<unsigned char>(c), atMs, out);
    return out;
}

// A decoder that has seen the terminal's replies to the protocol query.
HOSTKEYS_Decoder detected(const char* replies)
{
    // Detection starts at 0 ms and may last 500; the replies come at 10 ms, well inside it, and
    // must give no scan codes themselves.
    HOSTKEYS_Decoder decoder(0, 500);
    EXPECT_TRUE(feed(decoder, replies, 10).empty());
    return decoder;
}

TEST(HostKeysDetectionTest, ReplyOrderDecidesTheProtocol)
{
    EXPECT_EQ(detected(KITTY_REPLIES).Protocol(), HOSTKEYS_Protocol::Kitty);
    EXPECT_EQ(detected(LEGACY_REPLY).Protocol(), HOSTKEYS_Protocol::Legacy);
    // The device attributes reply closes detection, so a kitty reply that comes after it no longer
    // changes the protocol.
    HOSTKEYS_Decoder late = detected("\x1b[?62;22c\x1b[?0u");
    EXPECT_EQ(late.Protocol(), HOSTKEYS_Protocol::Legacy);
}

TEST(HostKeysDetectionTest, SilentTerminalIsLegacyAfterHalfASecond)
{
    // Starting at 1000 with 500 ms to wait puts the deadline at 1500. The limit is inclusive: 1499
    // still detects, 1500 settles on legacy. A deadline of -1 means that no Tick is being waited
    // for.
    HOSTKEYS_Decoder decoder(1000, 500);
    Bytes out;
    EXPECT_EQ(decoder.NextDeadlineMs(), 1500);
    decoder.Tick(1499, out);
    EXPECT_EQ(decoder.Protocol(), HOSTKEYS_Protocol::Detecting);
    decoder.Tick(1500, out);
    EXPECT_EQ(decoder.Protocol(), HOSTKEYS_Protocol::Legacy);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(decoder.NextDeadlineMs(), -1);
}

struct StreamCase {
    const char* name;
    // Built from a string literal, so the stream would end at a zero byte; NUL cannot be tested
    // this way.
    std::string stream;
    Bytes bytes;
};

// Each case gets a fresh decoder, so a modifier left down by one case cannot leak into the next.
// Tick is not called, so the expected bytes are those that come out at once.
void playAll(const char* replies, const std::vector<StreamCase>& cases)
{
    for (const StreamCase& c : cases) {
        HOSTKEYS_Decoder decoder = detected(replies);
        EXPECT_EQ(feed(decoder, c.stream, 20), c.bytes) << c.name;
    }
}

// The form is key:shifted:base;modifiers:event, where event 2 is a repeat, 3 a release and none a
// press. A release is the press code with 0x80 added: 0x1E becomes 0x9E. Key 1092 with base key 97
// gives the scan code of a. A modifier field of 2 says Shift is held but adds no 0x2A; that comes
// from the Shift key's own event.
TEST(HostKeysKittyTest, PressRepeatAndReleaseComeFromTheEventType)
{
    playAll(KITTY_REPLIES,
        {
            {"a press, repeat, release", "\x1b[97u\x1b[97;1:2u\x1b[97;1:3u", {0x1E, 0x1E, 0x9E}},
            {"escape", "\x1b[27u\x1b[27;1:3u", {0x01, 0x81}},
            {"enter tab backspace", "\x1b[13u\x1b[9u\x1b[127u", {0x1C, 0x0F, 0x0E}},
            {"space", "\x1b[32u\x1b[32;1:3u", {0x39, 0xB9}},
            {"shifted key with alternates", "\x1b[97:65;2u\x1b[97:65;2:3u", {0x1E, 0x9E}},
            {"base layout key wins", "\x1b[1092::97u", {0x1E}},
            {"digit with shift alternate", "\x1b[49:33;2u", {0x02}},
        });
}

// Terminals differ on whether a modifier key's own event carries its bit;
// the event type alone decides press and release.
TEST(HostKeysKittyTest, ModifierKeysWithAndWithoutTheirOwnBit)
{
    // The modifier field is a bit mask plus one: 2 is Shift, 3 Alt, 5 Ctrl. Right Ctrl and right
    // Alt share the left key's code behind an 0xE0 prefix, while right Shift has the plain code
    // 0x36.
    playAll(KITTY_REPLIES,
        {
            {"left shift, bit on own events", "\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u",
                {0x2A, 0x1E, 0x9E, 0xAA}},
            {"left shift, bit never on own events",
                "\x1b[57441u\x1b[97;2u\x1b[97;2:3u\x1b[57441;2:3u", {0x2A, 0x1E, 0x9E, 0xAA}},
            {"right shift", "\x1b[57447;2u\x1b[57447;1:3u", {0x36, 0xB6}},
            {"left and right ctrl", "\x1b[57442;5u\x1b[57448;5u\x1b[57448;5:3u\x1b[57442;1:3u",
                {0x1D, 0xE0, 0x1D, 0xE0, 0x9D, 0x9D}},
            {"left and right alt", "\x1b[57443;3u\x1b[57449;3u\x1b[57449;3:3u\x1b[57443;1:3u",
                {0x38, 0xE0, 0x38, 0xE0, 0xB8, 0xB8}},
            {"held shift repeats", "\x1b[57441;2u\x1b[57441;2:2u\x1b[57441;2:2u",
                {0x2A, 0x2A, 0x2A}},
        });
}

// With Shift down, a grey key is wrapped in fake shifts: E0 AA before its press lifts Shift, E0 2A
// after its release puts it back. With both down, left is lifted first and restored last. What
// counts is a Shift press the decoder has seen: modifier bits alone add no fake shifts. Keypad
// slash carries E0 and gets them, keypad 8 does not. Pause sends its six bytes on the press, so
// its release gives nothing.
TEST(HostKeysKittyTest, FunctionalAndKeypadKeys)
{
    playAll(KITTY_REPLIES,
        {
            {"up", "\x1b[A\x1b[1;1:2A\x1b[1;1:3A", {0xE0, 0x48, 0xE0, 0x48, 0xE0, 0xC8}},
            {"left with shift bits only", "\x1b[1;2D\x1b[1;2:3D", {0xE0, 0x4B, 0xE0, 0xCB}},
            {"up with left shift held", "\x1b[57441;2u\x1b[1;2A\x1b[1;2:3A\x1b[57441;1:3u",
                {0x2A, 0xE0, 0xAA, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x2A, 0xAA}},
            {"keypad slash with both shifts held",
                "\x1b[57441;2u\x1b[57447;2u\x1b[57410;2u\x1b[57410;2:3u",
                {0x2A, 0x36, 0xE0, 0xAA, 0xE0, 0xB6, 0xE0, 0x35, 0xE0, 0xB5, 0xE0, 0x36, 0xE0,
                    0x2A}},
            {"keypad keys get no fake shifts", "\x1b[57441;2u\x1b[57419;2u", {0x2A, 0x48}},
            {"home end", "\x1b[H\x1b[F", {0xE0, 0x47, 0xE0, 0x4F}},
            {"F1 F2 F4", "\x1b[P\x1b[Q\x1b[S", {0x3B, 0x3C, 0x3E}},
            {"F3 F5 F12", "\x1b[13~\x1b[15~\x1b[24;1:3~", {0x3D, 0x3F, 0xD8}},
            {"insert delete page keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
                {0xE0, 0x52, 0xE0, 0x53, 0xE0, 0x49, 0xE0, 0x51}},
            {"keypad 8 and enter", "\x1b[57407u\x1b[57414u\x1b[57414;1:3u",
                {0x48, 0xE0, 0x1C, 0xE0, 0x9C}},
            {"keypad slash and star", "\x1b[57410u\x1b[57411u", {0xE0, 0x35, 0x37}},
            {"print screen", "\x1b[57361u\x1b[57361;1:3u",
                {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
            {"pause has no release", "\x1b[57362u\x1b[57362;1:3u",
                {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
            {"caps lock", "\x1b[57358u\x1b[57358;65:3u", {0x3A, 0xBA}},
            {"unknown keys give nothing", "\x1b[57376u\x1b[57428u", {}},
        });
}

// A legacy terminal reports no releases, so a character becomes a full tap: modifiers down, key
// down, key up, modifiers up in reverse order. Byte 0x01 is Ctrl+A and gives 1D 1E 9E 9D, but
// carriage return, line feed, tab and 0x08 are read as their own keys, not as Ctrl letters. The
// Alt literals are split because "\x1ba" would be read as one longer hex escape.
TEST(HostKeysLegacyTest, CharactersBecomeTaps)
{
    playAll(LEGACY_REPLY,
        {
            {"letter", "a", {0x1E, 0x9E}},
            {"capital", "A", {0x2A, 0x1E, 0x9E, 0xAA}},
            {"shifted digit", "@", {0x2A, 0x03, 0x83, 0xAA}},
            {"enter as carriage return", "\r", {0x1C, 0x9C}},
            {"enter as line feed", "\n", {0x1C, 0x9C}},
            {"tab", "\t", {0x0F, 0x8F}},
            {"backspace both ways", "\x7f\x08", {0x0E, 0x8E, 0x0E, 0x8E}},
            {"ctrl letter", "\x01", {0x1D, 0x1E, 0x9E, 0x9D}},
            {"ctrl backslash", "\x1c", {0x1D, 0x2B, 0xAB, 0x9D}},
            {"ctrl right bracket", "\x1d", {0x1D, 0x1B, 0x9B, 0x9D}},
            {"ctrl 6", "\x1e", {0x1D, 0x07, 0x87, 0x9D}},
            {"ctrl minus", "\x1f", {0x1D, 0x0C, 0x8C, 0x9D}},
            {"alt letter",
                "\x1b"
                "a",
                {0x38, 0x1E, 0x9E, 0xB8}},
            {"alt capital",
                "\x1b"
                "A",
                {0x2A, 0x38, 0x1E, 0x9E, 0xB8, 0xAA}},
            {"space", " ", {0x39, 0xB9}},
            {"non-ascii bytes", "\xc3\xa9", {}},
        });
}

// No Shift key event exists here, so the decoder makes the real Shift press and release from the
// modifier field and puts the fake shifts inside them: 1;2C gives 2A, E0 AA, E0 4D, E0 CD, E0 2A,
// AA. Reports that are not keys must be swallowed whole, or their digits would come out as typed
// text.
TEST(HostKeysLegacyTest, EscapeSequencesBecomeTapsWithTheirModifiers)
{
    playAll(LEGACY_REPLY,
        {
            {"up", "\x1b[A", {0xE0, 0x48, 0xE0, 0xC8}},
            {"shift right, with fake shifts", "\x1b[1;2C",
                {0x2A, 0xE0, 0xAA, 0xE0, 0x4D, 0xE0, 0xCD, 0xE0, 0x2A, 0xAA}},
            {"ctrl left", "\x1b[1;5D", {0x1D, 0xE0, 0x4B, 0xE0, 0xCB, 0x9D}},
            {"application mode F1 and up", "\x1bOP\x1bOA", {0x3B, 0xBB, 0xE0, 0x48, 0xE0, 0xC8}},
            {"F5 and delete", "\x1b[15~\x1b[3~", {0x3F, 0xBF, 0xE0, 0x53, 0xE0, 0xD3}},
            {"home and end as tmux sends them", "\x1b[1~\x1b[4~",
                {0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0x4F, 0xE0, 0xCF}},
            {"ctrl home as tmux sends it", "\x1b[1;5~", {0x1D, 0xE0, 0x47, 0xE0, 0xC7, 0x9D}},
            {"shift tab", "\x1b[Z", {0x2A, 0x0F, 0x8F, 0xAA}},
            {"cursor position report", "\x1b[12;40R", {}},
            {"focus report", "\x1b[I", {}},
        });
}

TEST(HostKeysLegacyTest, LoneEscapeIsTheEscapeKeyAfterFiftyMilliseconds)
{
    HOSTKEYS_Decoder decoder = detected(LEGACY_REPLY);
    EXPECT_TRUE(feed(decoder, "\x1b", 100).empty());
    // The escape came at 100 and could still begin a sequence, so it is held for 50 ms; the caller
    // must call Tick by then.
    EXPECT_EQ(decoder.NextDeadlineMs(), 150);
    Bytes out;
    decoder.Tick(149, out);
    EXPECT_TRUE(out.empty());
    decoder.Tick(150, out);
    EXPECT_EQ(out, (Bytes{0x01, 0x81}));
    EXPECT_EQ(feed(decoder, "a", 200), (Bytes{0x1E, 0x9E}));  // back to plain characters
}

// The second escape shows that the first was a key by itself, so that one goes out without
// waiting. The second starts its own 50 ms, over at 150 and so before the Tick at 160.
TEST(HostKeysLegacyTest, DoubleEscapeGivesTheFirstAtOnce)
{
    HOSTKEYS_Decoder decoder = detected(LEGACY_REPLY);
    EXPECT_EQ(feed(decoder, "\x1b\x1b", 100), (Bytes{0x01, 0x81}));
    Bytes out;
    decoder.Tick(160, out);
    EXPECT_EQ(out, (Bytes{0x01, 0x81}));
}

// With no reply yet, typed characters are not held back until the protocol is known.
TEST(HostKeysLegacyTest, KeysTypedWhileDetectingAreLegacyTaps)
{
    HOSTKEYS_Decoder decoder(0, 500);
    EXPECT_EQ(feed(decoder, "q", 5), (Bytes{0x10, 0x90}));
}

// A terminal's own sequences, as a terminfo entry names them.
const std::vector<HOSTKEYS_Sequence> TERMINAL_KEYS = {
    {"\x1b[[A", SCAN_F1, 0},                          // the Linux console's F1
    {"\x1b[7$", SCAN_HOME, HOSTKEYS_SHIFT},           // rxvt's Shift+Home
    {"\x1b\t", SCAN_TAB, HOSTKEYS_SHIFT},             // the Linux console's Shift+Tab
    {"\x1b[2", SCAN_F2, 0}, {"\x1b[2x", SCAN_F3, 0},  // one the start of another
};

// Between them, bytes and afterWait tell a sequence settled on its last byte from one that has to
// wait for the timeout.
struct HeldCase {
    const char* name;
    std::string stream;
    Bytes bytes;      // at once
    Bytes afterWait;  // once 50 ms passed
};

// A complete match is held while a longer entry is still possible: "\x1b[2" waits for an x, and
// becomes F2 on the timeout. Followed by ~ it is F2 at once and the ~ is typed as Shift and 0x29.
// When no entry fits, the held bytes go back through the ordinary grammar, as "\x1b[A" does to
// give Up. A beginning that stays unfinished is dropped.
TEST(HostKeysTerminalTest, TheEntrysSequencesWinAndTheRestIsReadAsBefore)
{
    const HeldCase cases[] = {
        {"a sequence the grammar would end early", "\x1b[[A", {0x3B, 0xBB}, {}},
        {"a sequence with no final byte", "\x1b[7$",
            {0x2A, 0xE0, 0xAA, 0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0x2A, 0xAA}, {}},
        {"an escape and a control byte", "\x1b\t", {0x2A, 0x0F, 0x8F, 0xAA}, {}},
        {"bytes that stop matching", "\x1b[A", {0xE0, 0x48, 0xE0, 0xC8}, {}},
        {"the longest sequence wins", "\x1b[2x", {0x3D, 0xBD}, {}},
        {"a shorter one and the bytes after it", "\x1b[2~", {0x3C, 0xBC, 0x2A, 0x29, 0xA9, 0xAA},
            {}},
        {"a complete one waiting for a longer", "\x1b[2", {}, {0x3C, 0xBC}},
        {"a lone escape", "\x1b", {}, {0x01, 0x81}},
        {"a beginning that never completes", "\x1b[[", {}, {}},
    };
    for (const HeldCase& c : cases) {
        HOSTKEYS_Decoder decoder(0, 500, TERMINAL_KEYS);
        // The reply also starts with an escape and a bracket, as several entries do, so it passes
        // through the same matching before it settles the protocol.
        feed(decoder, LEGACY_REPLY, 10);
        EXPECT_EQ(feed(decoder, c.stream, 100), c.bytes) << c.name;
        Bytes out;
        decoder.Tick(149, out);
        EXPECT_TRUE(out.empty()) << c.name;
        decoder.Tick(150, out);
        EXPECT_EQ(out, c.afterWait) << c.name;
        EXPECT_EQ(decoder.NextDeadlineMs(), -1) << c.name;
    }
}

// UntypedCount counts each occurrence, Untyped lists each character once in order of first
// appearance. The two é, the euro sign and the stray byte 0xFF make four, with three listed.
TEST(HostKeysUntypedTest, CharactersTheUsLayoutCannotTypeAreCountedOnce)
{
    HOSTKEYS_Decoder legacy = detected(LEGACY_REPLY);
    EXPECT_EQ(feed(legacy,
                  "\xc3\xa9"
                  "a\xe2\x82\xac\xc3\xa9\xff",
                  20),
        (Bytes{0x1E, 0x9E}));
    EXPECT_EQ(legacy.UntypedCount(), 4u);
    EXPECT_EQ(legacy.Untyped(), (std::vector<std::string>{"\xc3\xa9", "\xe2\x82\xac", "\xff"}));

    HOSTKEYS_Decoder kitty = detected(KITTY_REPLIES);
    // The press of 233 counts; its release, the repeat of 8364 and the functional key 57376 do
    // not. The code point is listed as UTF-8, just like a legacy character.
    EXPECT_EQ(feed(kitty, "\x1b[233u\x1b[233;1:3u\x1b[8364;1:2u\x1b[57376u", 20), Bytes{});
    EXPECT_EQ(kitty.UntypedCount(), 1u);  // presses only, and no functional key
    EXPECT_EQ(kitty.Untyped(), (std::vector<std::string>{"\xc3\xa9"}));
}

struct QuitCase {
    const char* name;
    const char* replies;
    // What one Ctrl+C sends; it is fed whole at each moment in atMs.
    std::string ctrlC;
    std::vector<std::int64_t> atMs;
    bool quits;
};

// The second runs from the first press to the third and includes its end: 100 to 1100 quits, 100
// to 1200 does not. Holding the key down sends repeats, which must not add up to a quit.
TEST(HostKeysQuitTest, ThreeCtrlCWithinASecondAskToQuit)
{
    const QuitCase cases[] = {
        {"legacy, quick", LEGACY_REPLY, "\x03", {100, 400, 1100}, true},
        {"legacy, slow", LEGACY_REPLY, "\x03", {100, 600, 1200}, false},
        {"legacy, two", LEGACY_REPLY, "\x03", {100, 200}, false},
        {"kitty, quick", KITTY_REPLIES, "\x1b[99;5u\x1b[99;5:3u", {100, 200, 300}, true},
        {"kitty, slow", KITTY_REPLIES, "\x1b[99;5u\x1b[99;5:3u", {100, 800, 1500}, false},
        {"kitty, repeats do not count", KITTY_REPLIES, "\x1b[99;5:2u", {100, 200, 300}, false},
    };
    for (const QuitCase& c : cases) {
        HOSTKEYS_Decoder decoder = detected(c.replies);
        for (std::int64_t t : c.atMs)
            feed(decoder, c.ctrlC, t);
        EXPECT_EQ(decoder.QuitRequested(), c.quits) << c.name;
    }
}

// HOSTKEYS_TypeText takes no decoder, so an escape is the Escape key at once and starts no
// sequence. Unlike in the legacy decoder, a carriage return gives nothing, so text with CR LF line
// ends types one Enter per line, and 0x01 is not Ctrl+A.
TEST(HostKeysTextTest, TypedTextIsTapsOnAUsLayout)
{
    const StreamCase cases[] = {
        {"letters", "hi", {0x23, 0xA3, 0x17, 0x97}},
        {"shifted", "H!", {0x2A, 0x23, 0xA3, 0xAA, 0x2A, 0x02, 0x82, 0xAA}},
        {"line feed tab escape", "\n\t\x1b", {0x1C, 0x9C, 0x0F, 0x8F, 0x01, 0x81}},
        {"backspaces", "\x08\x7f", {0x0E, 0x8E, 0x0E, 0x8E}},
        {"ignored bytes", "\r\x01\x80\xff", {}},
        {"punctuation", "~?", {0x2A, 0x29, 0xA9, 0xAA, 0x2A, 0x35, 0xB5, 0xAA}},
    };
    for (const StreamCase& c : cases) {
        Bytes out;
        for (char ch : c.stream)
            HOSTKEYS_TypeText(static_cast<unsigned char>(ch), out);
        EXPECT_EQ(out, c.bytes) << c.name;
    }
}

}  // namespace
