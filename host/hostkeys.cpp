// hostkeys.cpp: host keys to scan code set 1, as a PC keyboard sends them:
// E0 before the grey keys and the right Ctrl and Alt, fake Shift codes
// around a grey key while a Shift is down, PrintScreen as E0 2A E0 37
// (release E0 B7 E0 AA), Pause as E1 1D 45 E1 9D C5 (no release). Left out:
// the fake Shift codes of Num Lock, whose state the keyboard does not see.
#include "host/hostkeys.h"
#include "pc/uslayout.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr long KITTY_SHIFT = HOSTKEYS_SHIFT;
constexpr long KITTY_ALT = HOSTKEYS_ALT;
constexpr long KITTY_CTRL = HOSTKEYS_CTRL;
constexpr long KITTY_PRESS = 1;
constexpr long KITTY_REPEAT = 2;
constexpr long KITTY_RELEASE = 3;

constexpr std::int64_t LONE_ESCAPE_MS = 50;
constexpr std::int64_t CTRL_C_WINDOW_MS = 1000;
constexpr unsigned char CTRL_C = 0x03;
constexpr long CODE_C = 'c';

// Kitty's codes of the keys without a character (its functional keys, in
// the Unicode private use area).
constexpr long KITTY_FIRST_FUNCTIONAL = 57344;
constexpr long KITTY_CAPS_LOCK = 57358;
constexpr long KITTY_SCROLL_LOCK = 57359;
constexpr long KITTY_NUM_LOCK = 57360;
constexpr long KITTY_PRINT_SCREEN = 57361;
constexpr long KITTY_PAUSE = 57362;
constexpr long KITTY_MENU = 57363;
constexpr long KITTY_KP_0 = 57399;  // KITTY_KP_1 .. KITTY_KP_9 follow in order
constexpr long KITTY_KP_DECIMAL = 57409;
constexpr long KITTY_KP_DIVIDE = 57410;
constexpr long KITTY_KP_MULTIPLY = 57411;
constexpr long KITTY_KP_SUBTRACT = 57412;
constexpr long KITTY_KP_ADD = 57413;
constexpr long KITTY_KP_ENTER = 57414;
constexpr long KITTY_KP_SEPARATOR = 57416;
constexpr long KITTY_KP_LEFT = 57417;
constexpr long KITTY_KP_RIGHT = 57418;
constexpr long KITTY_KP_UP = 57419;
constexpr long KITTY_KP_DOWN = 57420;
constexpr long KITTY_KP_PAGE_UP = 57421;
constexpr long KITTY_KP_PAGE_DOWN = 57422;
constexpr long KITTY_KP_HOME = 57423;
constexpr long KITTY_KP_END = 57424;
constexpr long KITTY_KP_INSERT = 57425;
constexpr long KITTY_KP_DELETE = 57426;
constexpr long KITTY_KP_BEGIN = 57427;
constexpr long KITTY_LEFT_SHIFT = 57441;
constexpr long KITTY_LEFT_CONTROL = 57442;
constexpr long KITTY_LEFT_ALT = 57443;
constexpr long KITTY_LEFT_SUPER = 57444;
constexpr long KITTY_RIGHT_SHIFT = 57447;
constexpr long KITTY_RIGHT_CONTROL = 57448;
constexpr long KITTY_RIGHT_ALT = 57449;
constexpr long KITTY_RIGHT_SUPER = 57450;
constexpr long KITTY_ISO_LEVEL3_SHIFT = 57453;  // AltGr

// A code of the terminal's and the key it stands for; 0 for none.
struct CodeKey {
    long code;
    SCAN_Key key;
};

// clang-format off
constexpr CodeKey KITTY_KEYS[] = {
    {KITTY_CAPS_LOCK, SCAN_CAPS_LOCK}, {KITTY_SCROLL_LOCK, SCAN_SCROLL_LOCK},
    {KITTY_NUM_LOCK, SCAN_NUM_LOCK}, {KITTY_PRINT_SCREEN, SCAN_PRINT_SCREEN},
    {KITTY_PAUSE, SCAN_PAUSE}, {KITTY_MENU, SCAN_MENU},
    {KITTY_KP_0, SCAN_KP_0}, {KITTY_KP_0 + 1, SCAN_KP_1}, {KITTY_KP_0 + 2, SCAN_KP_2},
    {KITTY_KP_0 + 3, SCAN_KP_3}, {KITTY_KP_0 + 4, SCAN_KP_4}, {KITTY_KP_0 + 5, SCAN_KP_5},
    {KITTY_KP_0 + 6, SCAN_KP_6}, {KITTY_KP_0 + 7, SCAN_KP_7}, {KITTY_KP_0 + 8, SCAN_KP_8},
    {KITTY_KP_0 + 9, SCAN_KP_9},
    {KITTY_KP_DECIMAL, SCAN_KP_PERIOD}, {KITTY_KP_DIVIDE, SCAN_KP_DIVIDE},
    {KITTY_KP_MULTIPLY, SCAN_KP_MULTIPLY}, {KITTY_KP_SUBTRACT, SCAN_KP_MINUS},
    {KITTY_KP_ADD, SCAN_KP_PLUS}, {KITTY_KP_ENTER, SCAN_KP_ENTER},
    {KITTY_KP_SEPARATOR, SCAN_KP_PERIOD}, {KITTY_KP_LEFT, SCAN_KP_4}, {KITTY_KP_RIGHT, SCAN_KP_6},
    {KITTY_KP_UP, SCAN_KP_8}, {KITTY_KP_DOWN, SCAN_KP_2}, {KITTY_KP_PAGE_UP, SCAN_KP_9},
    {KITTY_KP_PAGE_DOWN, SCAN_KP_3}, {KITTY_KP_HOME, SCAN_KP_7}, {KITTY_KP_END, SCAN_KP_1},
    {KITTY_KP_INSERT, SCAN_KP_0}, {KITTY_KP_DELETE, SCAN_KP_PERIOD}, {KITTY_KP_BEGIN, SCAN_KP_5},
    {KITTY_LEFT_SHIFT, SCAN_LEFT_SHIFT}, {KITTY_LEFT_CONTROL, SCAN_CTRL},
    {KITTY_LEFT_ALT, SCAN_ALT}, {KITTY_LEFT_SUPER, SCAN_LEFT_WINDOWS},
    {KITTY_RIGHT_SHIFT, SCAN_RIGHT_SHIFT}, {KITTY_RIGHT_CONTROL, SCAN_RIGHT_CTRL},
    {KITTY_RIGHT_ALT, SCAN_RIGHT_ALT}, {KITTY_RIGHT_SUPER, SCAN_RIGHT_WINDOWS},
    {KITTY_ISO_LEVEL3_SHIFT, SCAN_RIGHT_ALT},
};
// clang-format on

// Keys of "CSI number ~"; 1 and 4 are Home and End as tmux, screen and
// the Linux console send them.
// clang-format off
constexpr CodeKey TILDE_KEYS[] = {
    {1, SCAN_HOME}, {4, SCAN_END}, {2, SCAN_INSERT}, {3, SCAN_DELETE}, {5, SCAN_PAGE_UP}, {6, SCAN_PAGE_DOWN}, {7, SCAN_HOME},
    {8, SCAN_END}, {11, SCAN_F1}, {12, SCAN_F2}, {13, SCAN_F3}, {14, SCAN_F4}, {15, SCAN_F5},
    {17, SCAN_F6}, {18, SCAN_F7}, {19, SCAN_F8}, {20, SCAN_F9}, {21, SCAN_F10}, {23, SCAN_F11},
    {24, SCAN_F12}, {29, SCAN_MENU},
};
// clang-format on

// Keys of "CSI letter" and "SS3 letter".
// clang-format off
constexpr CodeKey LETTER_KEYS[] = {
    {'A', SCAN_UP}, {'B', SCAN_DOWN}, {'C', SCAN_RIGHT}, {'D', SCAN_LEFT}, {'H', SCAN_HOME},
    {'F', SCAN_END}, {'E', SCAN_KP_5}, {'P', SCAN_F1}, {'Q', SCAN_F2}, {'R', SCAN_F3},
    {'S', SCAN_F4}, {'G', SCAN_KP_5},
};
// clang-format on

// "CSI Z": Shift+Tab.
constexpr unsigned char BACK_TAB = 'Z';

template <std::size_t N>
SCAN_Key lookUp(const CodeKey (&table)[N], long code)
{
    for (const CodeKey& entry : table)
        if (entry.code == code)
            return entry.key;
    return 0;
}

// The key of a kitty key code (a Unicode character or a key of its own).
SCAN_Key keyOfCode(long code)
{
    switch (code) {
    case 27: return SCAN_ESCAPE;
    case 13: return SCAN_ENTER;
    case 9: return SCAN_TAB;
    case 8:
    case 127: return SCAN_BACKSPACE;
    default: break;
    }
    if (code >= 'A' && code <= 'Z')
        code += 'a' - 'A';
    std::uint8_t scan;
    bool shifted;
    if (code > ' ' - 1 && code < 127 && US_ScanCodeOf(static_cast<char>(code), scan, shifted))
        return scan;
    return lookUp(KITTY_KEYS, code);
}

// Whether a kitty key code is a character beyond ASCII, not one of the
// functional keys' private codes.
bool isCharacter(long code)
{
    return code >= 0x80 && code <= 0x10FFFF && !(code >= 0xE000 && code <= 0xF8FF) &&
        !(code >= 0xD800 && code <= 0xDFFF);
}

std::string utf8(long code)
{
    std::string bytes;
    if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
        bytes += static_cast<char>(0xE0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (code >> 18));
        bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    bytes += static_cast<char>(0x80 | (code & 0x3F));
    return bytes;
}

// Shift keys down, as far as the bytes sent so far tell: a keyboard wraps
// the grey keys in fake Shift codes while one is down, so that a system
// that sees E0 2A or E0 AA alone still knows the key from its keypad twin.
constexpr std::uint8_t LEFT_SHIFT_DOWN = 1;
constexpr std::uint8_t RIGHT_SHIFT_DOWN = 2;

bool isGrey(SCAN_Key key)
{
    SCAN_Key code = key & SCAN_MAKE_BITS;
    bool keypadBlock = code >= SCAN_KP_7 && code <= SCAN_KP_PERIOD && code != SCAN_KP_MINUS &&
        code != SCAN_KP_PLUS;
    return (key & SCAN_EXTENDED) && (keypadBlock || code == SCAN_SLASH);
}

void trackShift(SCAN_Key key, bool press, std::uint8_t& shifts)
{
    std::uint8_t bit = key == SCAN_LEFT_SHIFT ? LEFT_SHIFT_DOWN
        : key == SCAN_RIGHT_SHIFT             ? RIGHT_SHIFT_DOWN
                                              : 0;
    shifts = static_cast<std::uint8_t>(press ? shifts | bit : shifts & ~bit);
}

void makeCode(SCAN_Key key, std::uint8_t& shifts, std::vector<std::uint8_t>& out)
{
    trackShift(key, true, shifts);
    if (key == SCAN_PRINT_SCREEN) {
        out.insert(out.end(), std::begin(SCAN_PRINT_SCREEN_MAKE), std::end(SCAN_PRINT_SCREEN_MAKE));
        return;
    }
    if (key == SCAN_PAUSE) {
        out.insert(out.end(), std::begin(SCAN_PAUSE_MAKE), std::end(SCAN_PAUSE_MAKE));
        return;
    }
    if (isGrey(key) && (shifts & LEFT_SHIFT_DOWN))
        out.insert(out.end(), {SCAN_PREFIX_E0, SCAN_LEFT_SHIFT | SCAN_BREAK});
    if (isGrey(key) && (shifts & RIGHT_SHIFT_DOWN))
        out.insert(out.end(), {SCAN_PREFIX_E0, SCAN_RIGHT_SHIFT | SCAN_BREAK});
    if (key & SCAN_EXTENDED)
        out.push_back(SCAN_PREFIX_E0);
    out.push_back(static_cast<std::uint8_t>(key & SCAN_MAKE_BITS));
}

void breakCode(SCAN_Key key, std::uint8_t& shifts, std::vector<std::uint8_t>& out)
{
    trackShift(key, false, shifts);
    if (key == SCAN_PRINT_SCREEN) {
        out.insert(
            out.end(), std::begin(SCAN_PRINT_SCREEN_BREAK), std::end(SCAN_PRINT_SCREEN_BREAK));
        return;
    }
    if (key == SCAN_PAUSE)
        return;
    if (key & SCAN_EXTENDED)
        out.push_back(SCAN_PREFIX_E0);
    out.push_back(static_cast<std::uint8_t>((key & SCAN_MAKE_BITS) | SCAN_BREAK));
    if (isGrey(key) && (shifts & RIGHT_SHIFT_DOWN))
        out.insert(out.end(), {SCAN_PREFIX_E0, SCAN_RIGHT_SHIFT});
    if (isGrey(key) && (shifts & LEFT_SHIFT_DOWN))
        out.insert(out.end(), {SCAN_PREFIX_E0, SCAN_LEFT_SHIFT});
}

// Press and release, with the modifiers (kitty bits) around them.
void tap(SCAN_Key key, long modifiers, std::uint8_t& shifts, std::vector<std::uint8_t>& out)
{
    if (key == 0)
        return;
    if (modifiers & KITTY_SHIFT)
        makeCode(SCAN_LEFT_SHIFT, shifts, out);
    if (modifiers & KITTY_CTRL)
        out.push_back(SCAN_CTRL);
    if (modifiers & KITTY_ALT)
        out.push_back(SCAN_ALT);
    makeCode(key, shifts, out);
    breakCode(key, shifts, out);
    if (modifiers & KITTY_ALT)
        out.push_back(SCAN_ALT | SCAN_BREAK);
    if (modifiers & KITTY_CTRL)
        out.push_back(SCAN_CTRL | SCAN_BREAK);
    if (modifiers & KITTY_SHIFT)
        breakCode(SCAN_LEFT_SHIFT, shifts, out);
}

// The tap of a character byte of a terminal (or of typed text); modifiers
// are added to those the character itself needs.
void tapCharacter(
    unsigned char byte, long modifiers, std::uint8_t& shifts, std::vector<std::uint8_t>& out)
{
    switch (byte) {
    case '\r':
    case '\n': tap(SCAN_ENTER, modifiers, shifts, out); return;
    case '\t': tap(SCAN_TAB, modifiers, shifts, out); return;
    case 0x08:
    case 0x7F: tap(SCAN_BACKSPACE, modifiers, shifts, out); return;
    case 0x1B: tap(SCAN_ESCAPE, modifiers, shifts, out); return;
    case 0x00: tap(SCAN_SPACE, modifiers | KITTY_CTRL, shifts, out); return;
    // The control bytes past the letters, each a key of its own on a PC.
    case 0x1C: tap(SCAN_BACKSLASH, modifiers | KITTY_CTRL, shifts, out); return;
    case 0x1D: tap(SCAN_RIGHT_BRACKET, modifiers | KITTY_CTRL, shifts, out); return;
    case 0x1E: tap(SCAN_6, modifiers | KITTY_CTRL, shifts, out); return;
    case 0x1F: tap(SCAN_MINUS, modifiers | KITTY_CTRL, shifts, out); return;
    default: break;
    }
    if (byte >= 0x01 && byte <= 0x1A) {
        tap(keyOfCode('a' + byte - 1), modifiers | KITTY_CTRL, shifts, out);
        return;
    }
    std::uint8_t scan;
    bool shifted;
    if (byte >= 0x20 && byte < 0x7F && US_ScanCodeOf(static_cast<char>(byte), scan, shifted))
        tap(scan, modifiers | (shifted ? KITTY_SHIFT : 0), shifts, out);
}

// Fields of a parameter string: ';' separates fields, ':' sub-fields; a
// missing number is -1.
std::vector<std::vector<long>> parseFields(const std::string& parameters)
{
    std::vector<std::vector<long>> fields(1, std::vector<long>(1, -1));
    for (char c : parameters) {
        if (c == ';') {
            fields.emplace_back(1, -1);
        } else if (c == ':') {
            fields.back().push_back(-1);
        } else if (c >= '0' && c <= '9') {
            long& value = fields.back().back();
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 10000000)
                value = 10000000;
        }
    }
    return fields;
}

long field(
    const std::vector<std::vector<long>>& fields, std::size_t i, std::size_t sub, long otherwise)
{
    if (i >= fields.size() || sub >= fields[i].size() || fields[i][sub] < 0)
        return otherwise;
    return fields[i][sub];
}

}  // namespace

HOSTKEYS_Decoder::HOSTKEYS_Decoder(
    std::int64_t nowMs, int detectionMs, std::vector<HOSTKEYS_Sequence> keys)
    : detectionEndMs(nowMs + detectionMs), terminalKeys(std::move(keys))
{}

void HOSTKEYS_Decoder::Feed(unsigned char byte, std::int64_t nowMs, std::vector<std::uint8_t>& out)
{
    bool begins = byte == 0x1B && state == State::Ground && !terminalKeys.empty() &&
        protocol != HOSTKEYS_Protocol::Kitty;
    if (begins || !held.empty())
        hold(byte, nowMs, out);
    else
        grammar(byte, nowMs, out);
}

// Adds byte to the held bytes: a sequence of the terminal's completed with
// no longer one it could still become is its key; bytes that can begin no
// sequence any more go to the grammar, after the longest complete one.
void HOSTKEYS_Decoder::hold(unsigned char byte, std::int64_t nowMs, std::vector<std::uint8_t>& out)
{
    if (held.empty())
        heldMs = nowMs;
    held += static_cast<char>(byte);
    bool longer = false;
    for (std::size_t i = 0; i < terminalKeys.size(); ++i) {
        const std::string& bytes = terminalKeys[i].bytes;
        if (bytes == held)
            heldMatch = i;
        else if (bytes.size() > held.size() && bytes.compare(0, held.size(), held) == 0)
            longer = true;
    }
    if (!longer)
        releaseHeld(out);
}

// The held bytes' longest complete sequence becomes its key; the bytes
// after it, or all of them when none, go to the grammar as they came.
void HOSTKEYS_Decoder::releaseHeld(std::vector<std::uint8_t>& out)
{
    std::string rest = std::exchange(held, std::string());
    if (heldMatch != NO_MATCH) {
        const HOSTKEYS_Sequence& match = terminalKeys[heldMatch];
        tap(match.key, match.modifiers, shiftsDown, out);
        rest.erase(0, match.bytes.size());
        heldMatch = NO_MATCH;
    }
    for (char c : rest)
        grammar(static_cast<unsigned char>(c), heldMs, out);
}

void HOSTKEYS_Decoder::grammar(
    unsigned char byte, std::int64_t nowMs, std::vector<std::uint8_t>& out)
{
    switch (state) {
    case State::Ground: ground(byte, nowMs, out); return;
    case State::Escape:
        if (byte == '[' || byte == 'O') {
            state = byte == '[' ? State::Csi : State::Ss3;
            sequence.clear();
        } else if (byte == 0x1B) {
            tap(SCAN_ESCAPE, 0, shiftsDown, out);
            escapeMs = nowMs;
        } else {
            state = State::Ground;
            tapCharacter(byte, KITTY_ALT, shiftsDown, out);
        }
        return;
    case State::Csi:
        if (byte >= 0x20 && byte <= 0x3F) {
            sequence += static_cast<char>(byte);
        } else {
            state = State::Ground;
            if (byte >= 0x40 && byte <= 0x7E)
                finishSequence(byte, nowMs, out);
            else
                ground(byte, nowMs, out);
        }
        return;
    case State::Ss3:
        state = State::Ground;
        tap(lookUp(LETTER_KEYS, byte), 0, shiftsDown, out);
        return;
    }
}

void HOSTKEYS_Decoder::Tick(std::int64_t nowMs, std::vector<std::uint8_t>& out)
{
    if (!held.empty() && nowMs - heldMs >= LONE_ESCAPE_MS)
        releaseHeld(out);
    if (protocol == HOSTKEYS_Protocol::Detecting && nowMs >= detectionEndMs)
        protocol = HOSTKEYS_Protocol::Legacy;
    if (state != State::Ground && nowMs - escapeMs >= LONE_ESCAPE_MS) {
        if (state == State::Escape)
            tap(SCAN_ESCAPE, 0, shiftsDown, out);
        state = State::Ground;  // an unfinished sequence is dropped
    }
}

std::int64_t HOSTKEYS_Decoder::NextDeadlineMs() const
{
    std::int64_t deadline = -1;
    if (!held.empty())
        deadline = heldMs + LONE_ESCAPE_MS;
    else if (state != State::Ground)
        deadline = escapeMs + LONE_ESCAPE_MS;
    if (protocol == HOSTKEYS_Protocol::Detecting && (deadline < 0 || detectionEndMs < deadline))
        deadline = detectionEndMs;
    return deadline;
}

void HOSTKEYS_Decoder::ground(
    unsigned char byte, std::int64_t nowMs, std::vector<std::uint8_t>& out)
{
    if (byte == 0x1B) {
        state = State::Escape;
        escapeMs = nowMs;
        return;
    }
    if (byte == CTRL_C)
        ctrlC.Press(nowMs);
    if (byte >= 0x80) {
        untypedByte(byte);
        return;
    }
    if (!character.empty())  // cut short
        noteUntyped(std::exchange(character, std::string()));
    tapCharacter(byte, 0, shiftsDown, out);
}

void HOSTKEYS_Decoder::finishSequence(
    unsigned char final, std::int64_t nowMs, std::vector<std::uint8_t>& out)
{
    if (!sequence.empty() && sequence[0] == '?') {
        if (final == 'u')
            kittyReplySeen = true;
        else if (final == 'c' && protocol == HOSTKEYS_Protocol::Detecting)
            protocol = kittyReplySeen ? HOSTKEYS_Protocol::Kitty : HOSTKEYS_Protocol::Legacy;
        answerRead = answerRead || final == 'c';
        return;
    }
    if (!sequence.empty() && (sequence[0] < '0' || sequence[0] > ';'))
        return;  // other private replies
    std::vector<std::vector<long>> fields = parseFields(sequence);
    if (protocol == HOSTKEYS_Protocol::Kitty)
        kittyKey(fields, final, nowMs, out);
    else
        legacyKey(fields, final, out);
}

void HOSTKEYS_Decoder::kittyKey(const std::vector<std::vector<long>>& fields, unsigned char final,
    std::int64_t nowMs, std::vector<std::uint8_t>& out)
{
    long first = field(fields, 0, 0, 1);
    SCAN_Key key = 0;
    if (final == 'u')
        key = keyOfCode(field(fields, 0, 2, first));
    else if (final == '~')
        key = first >= KITTY_FIRST_FUNCTIONAL ? keyOfCode(first) : lookUp(TILDE_KEYS, first);
    else
        key = lookUp(LETTER_KEYS, final);
    long modifiers = field(fields, 1, 0, 1) - 1;
    long event = field(fields, 1, 1, KITTY_PRESS);
    if (key == 0) {
        long code = field(fields, 0, 0, 0);
        if (final == 'u' && event == KITTY_PRESS && isCharacter(code))
            noteUntyped(utf8(code));
        return;
    }
    if (event == KITTY_RELEASE) {
        breakCode(key, shiftsDown, out);
        return;
    }
    if (event == KITTY_REPEAT && key == SCAN_PAUSE)
        return;
    if (event == KITTY_PRESS && final == 'u' && first == CODE_C && (modifiers & KITTY_CTRL))
        ctrlC.Press(nowMs);
    makeCode(key, shiftsDown, out);
}

void HOSTKEYS_Decoder::legacyKey(const std::vector<std::vector<long>>& fields, unsigned char final,
    std::vector<std::uint8_t>& out)
{
    long modifiers = field(fields, 1, 0, 1) - 1;
    if (modifiers < 0)
        modifiers = 0;
    if (final == '~')
        tap(lookUp(TILDE_KEYS, field(fields, 0, 0, 0)), modifiers, shiftsDown, out);
    else if (final == BACK_TAB)
        tap(SCAN_TAB, modifiers | KITTY_SHIFT, shiftsDown, out);
    else if (final != 'R' || field(fields, 0, 0, 1) == 1)  // not a cursor position report
        tap(lookUp(LETTER_KEYS, final), modifiers, shiftsDown, out);
}

void HOSTKEYS_Decoder::noteUntyped(const std::string& typed)
{
    ++untypedCount;
    if (untyped.size() < HOSTKEYS_UNTYPED_KEPT &&
        std::find(untyped.begin(), untyped.end(), typed) == untyped.end())
        untyped.push_back(typed);
}

// A byte of a UTF-8 character (80h and above) from a plain terminal: the
// character, once whole, is noted as untyped; a byte that fits no
// character is one of its own.
void HOSTKEYS_Decoder::untypedByte(unsigned char byte)
{
    bool continuation = (byte & 0xC0) == 0x80;
    if (continuation && !character.empty()) {
        character += static_cast<char>(byte);
    } else {
        if (!character.empty())
            noteUntyped(std::exchange(character, std::string()));
        character = static_cast<char>(byte);
        characterLength = byte >= 0xF8 ? 1
            : byte >= 0xF0             ? 4
            : byte >= 0xE0             ? 3
            : byte >= 0xC0             ? 2
                                       : 1;
    }
    if (character.size() >= characterLength)
        noteUntyped(std::exchange(character, std::string()));
}

bool HOSTKEYS_CtrlC::Press(std::int64_t nowMs)
{
    pressMs[0] = pressMs[1];
    pressMs[1] = pressMs[2];
    pressMs[2] = nowMs;
    if (pressMs[2] - pressMs[0] <= CTRL_C_WINDOW_MS)
        quit = true;
    return quit;
}

void HOSTKEYS_TypeText(unsigned char byte, std::vector<std::uint8_t>& out)
{
    bool typed = (byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\t' || byte == 0x08 ||
        byte == 0x7F || byte == 0x1B;
    std::uint8_t shifts = 0;
    if (typed)
        tapCharacter(byte, 0, shifts, out);
}
