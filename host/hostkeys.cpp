// hostkeys.cpp: host keys to scan code set 1, as a PC keyboard sends them:
// E0 before the grey keys and the right Ctrl and Alt, fake Shift codes
// around a grey key while a Shift is down, PrintScreen as E0 2A E0 37
// (release E0 B7 E0 AA), Pause as E1 1D 45 E1 9D C5 (no release). Left out:
// the fake Shift codes of Num Lock, whose state the keyboard does not see.
#include "host/hostkeys.h"
#include "pc/uslayout.h"

namespace {

// A key: its make code, with KEY_E0 for the prefixed ones; 0 for none.
constexpr int KEY_E0 = 0x100;
constexpr int KEY_PRINT_SCREEN = 0x200;
constexpr int KEY_PAUSE = 0x201;

constexpr long KITTY_SHIFT = 1;  // modifier bits, after subtracting 1
constexpr long KITTY_ALT = 2;
constexpr long KITTY_CTRL = 4;
constexpr long KITTY_PRESS = 1;
constexpr long KITTY_REPEAT = 2;
constexpr long KITTY_RELEASE = 3;

constexpr std::int64_t LONE_ESCAPE_MS = 50;
constexpr std::int64_t CTRL_C_WINDOW_MS = 1000;
constexpr unsigned char CTRL_C = 0x03;
constexpr long CODE_C = 'c';

struct CodeKey {
    long code;
    int key;
};

// Kitty's codes for keys without a character.
// clang-format off
constexpr CodeKey KITTY_KEYS[] = {
    {57358, 0x3A}, {57359, 0x46}, {57360, 0x45}, {57361, KEY_PRINT_SCREEN}, {57362, KEY_PAUSE},
    {57363, KEY_E0 | 0x5D},
    {57399, 0x52}, {57400, 0x4F}, {57401, 0x50}, {57402, 0x51}, {57403, 0x4B}, {57404, 0x4C},
    {57405, 0x4D}, {57406, 0x47}, {57407, 0x48}, {57408, 0x49}, {57409, 0x53}, {57410, KEY_E0 | 0x35},
    {57411, 0x37}, {57412, 0x4A}, {57413, 0x4E}, {57414, KEY_E0 | 0x1C}, {57416, 0x53}, {57417, 0x4B},
    {57418, 0x4D}, {57419, 0x48}, {57420, 0x50}, {57421, 0x49}, {57422, 0x51}, {57423, 0x47},
    {57424, 0x4F}, {57425, 0x52}, {57426, 0x53}, {57427, 0x4C},
    {57441, 0x2A}, {57442, 0x1D}, {57443, 0x38}, {57444, KEY_E0 | 0x5B}, {57447, 0x36},
    {57448, KEY_E0 | 0x1D}, {57449, KEY_E0 | 0x38}, {57450, KEY_E0 | 0x5C}, {57453, KEY_E0 | 0x38},
};
// clang-format on

// Keys of "CSI number ~".
// clang-format off
constexpr CodeKey TILDE_KEYS[] = {
    {2, KEY_E0 | 0x52}, {3, KEY_E0 | 0x53}, {5, KEY_E0 | 0x49}, {6, KEY_E0 | 0x51}, {7, KEY_E0 | 0x47},
    {8, KEY_E0 | 0x4F}, {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E}, {15, 0x3F}, {17, 0x40},
    {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}, {23, 0x57}, {24, 0x58}, {29, KEY_E0 | 0x5D},
};
// clang-format on

// Keys of "CSI letter" and "SS3 letter".
// clang-format off
constexpr CodeKey LETTER_KEYS[] = {
    {'A', KEY_E0 | 0x48}, {'B', KEY_E0 | 0x50}, {'C', KEY_E0 | 0x4D}, {'D', KEY_E0 | 0x4B},
    {'H', KEY_E0 | 0x47}, {'F', KEY_E0 | 0x4F}, {'E', 0x4C}, {'P', 0x3B}, {'Q', 0x3C}, {'R', 0x3D},
    {'S', 0x3E},
};
// clang-format on

template <std::size_t N>
int lookUp(const CodeKey (&table)[N], long code)
{
    for (const CodeKey& entry : table)
        if (entry.code == code)
            return entry.key;
    return 0;
}

// The key of a kitty key code (a Unicode character or a key of its own).
int keyOfCode(long code)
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

// Shift keys down, as far as the bytes sent so far tell: a keyboard wraps
// the grey keys in fake Shift codes while one is down, so that a system
// that sees E0 2A or E0 AA alone still knows the key from its keypad twin.
constexpr std::uint8_t LEFT_SHIFT_DOWN = 1;
constexpr std::uint8_t RIGHT_SHIFT_DOWN = 2;

bool isGrey(int key)
{
    int code = key & 0x7F;
    return (key & KEY_E0) &&
        ((code >= 0x47 && code <= 0x53 && code != 0x4A && code != 0x4E) || code == 0x35);
}

void trackShift(int key, bool press, std::uint8_t& shifts)
{
    std::uint8_t bit = key == SCAN_LEFT_SHIFT ? LEFT_SHIFT_DOWN
        : key == SCAN_RIGHT_SHIFT             ? RIGHT_SHIFT_DOWN
                                              : 0;
    shifts = static_cast<std::uint8_t>(press ? shifts | bit : shifts & ~bit);
}

void makeCode(int key, std::uint8_t& shifts, std::vector<std::uint8_t>& out)
{
    trackShift(key, true, shifts);
    if (key == KEY_PRINT_SCREEN) {
        out.insert(out.end(), {0xE0, 0x2A, 0xE0, 0x37});
        return;
    }
    if (key == KEY_PAUSE) {
        out.insert(out.end(), {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
        return;
    }
    if (isGrey(key) && (shifts & LEFT_SHIFT_DOWN))
        out.insert(out.end(), {SCAN_PREFIX_E0, SCAN_LEFT_SHIFT | SCAN_BREAK});
    if (isGrey(key) && (shifts & RIGHT_SHIFT_DOWN))
        out.insert(out.end(), {SCAN_PREFIX_E0, SCAN_RIGHT_SHIFT | SCAN_BREAK});
    if (key & KEY_E0)
        out.push_back(SCAN_PREFIX_E0);
    out.push_back(static_cast<std::uint8_t>(key & 0x7F));
}

void breakCode(int key, std::uint8_t& shifts, std::vector<std::uint8_t>& out)
{
    trackShift(key, false, shifts);
    if (key == KEY_PRINT_SCREEN) {
        out.insert(out.end(), {0xE0, 0xB7, 0xE0, 0xAA});
        return;
    }
    if (key == KEY_PAUSE)
        return;
    if (key & KEY_E0)
        out.push_back(SCAN_PREFIX_E0);
    out.push_back(static_cast<std::uint8_t>((key & 0x7F) | SCAN_BREAK));
    if (isGrey(key) && (shifts & RIGHT_SHIFT_DOWN))
        out.insert(out.end(), {SCAN_PREFIX_E0, SCAN_RIGHT_SHIFT});
    if (isGrey(key) && (shifts & LEFT_SHIFT_DOWN))
        out.insert(out.end(), {SCAN_PREFIX_E0, SCAN_LEFT_SHIFT});
}

// Press and release, with the modifiers (kitty bits) around them.
void tap(int key, long modifiers, std::uint8_t& shifts, std::vector<std::uint8_t>& out)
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
    case 0x00: tap(0x39, modifiers | KITTY_CTRL, shifts, out); return;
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

HOSTKEYS_Decoder::HOSTKEYS_Decoder(std::int64_t nowMs, int detectionMs)
    : detectionEndMs(nowMs + detectionMs)
{}

void HOSTKEYS_Decoder::Feed(unsigned char byte, std::int64_t nowMs, std::vector<std::uint8_t>& out)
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
    if (state != State::Ground)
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
        countCtrlC(nowMs);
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
    int key = 0;
    if (final == 'u')
        key = keyOfCode(field(fields, 0, 2, first));
    else if (final == '~')
        key = first >= 57344 ? keyOfCode(first) : lookUp(TILDE_KEYS, first);
    else
        key = lookUp(LETTER_KEYS, final);
    if (key == 0)
        return;
    long modifiers = field(fields, 1, 0, 1) - 1;
    long event = field(fields, 1, 1, KITTY_PRESS);
    if (event == KITTY_RELEASE) {
        breakCode(key, shiftsDown, out);
        return;
    }
    if (event == KITTY_REPEAT && key == KEY_PAUSE)
        return;
    if (event == KITTY_PRESS && final == 'u' && first == CODE_C && (modifiers & KITTY_CTRL))
        countCtrlC(nowMs);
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
    else if (final != 'R' || field(fields, 0, 0, 1) == 1)  // not a cursor position report
        tap(lookUp(LETTER_KEYS, final), modifiers, shiftsDown, out);
}

void HOSTKEYS_Decoder::countCtrlC(std::int64_t nowMs)
{
    ctrlC[0] = ctrlC[1];
    ctrlC[1] = ctrlC[2];
    ctrlC[2] = nowMs;
    if (ctrlC[2] - ctrlC[0] <= CTRL_C_WINDOW_MS)
        quit = true;
}

void HOSTKEYS_TypeText(unsigned char byte, std::vector<std::uint8_t>& out)
{
    bool typed = (byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\t' || byte == 0x08 ||
        byte == 0x7F || byte == 0x1B;
    std::uint8_t shifts = 0;
    if (typed)
        tapCharacter(byte, 0, shifts, out);
}
