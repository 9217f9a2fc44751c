// display_scancode.cpp: SDL scancodes to set-1 scan codes.
#include "host/display_scancode.h"

namespace {

// Turns one press or release of a physical key into its set-1 bytes by searching a table. Print
// Screen and Pause are answered before the search, because their sequences do not fit the table's
// form of one code with an optional prefix. Nothing is kept between calls, so a repeated press
// gives the same bytes as the first, whatever other keys are held.
constexpr std::uint8_t EXTENDED = 0xE0;
constexpr std::uint8_t BREAK_BIT = 0x80;

// A make code may stand in the table twice: 47h is keypad 7 without the prefix and Home with it.
// The make codes all lie below 80h, which leaves bit 7 free to mark the release.
struct KeyCode {
    SDL_Scancode key;
    std::uint8_t make;
    bool extended;
};

// clang-format off
constexpr KeyCode keyCodes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false},
    {SDL_SCANCODE_1, 0x02, false}, {SDL_SCANCODE_2, 0x03, false}, {SDL_SCANCODE_3, 0x04, false},
    {SDL_SCANCODE_4, 0x05, false}, {SDL_SCANCODE_5, 0x06, false}, {SDL_SCANCODE_6, 0x07, false},
    {SDL_SCANCODE_7, 0x08, false}, {SDL_SCANCODE_8, 0x09, false}, {SDL_SCANCODE_9, 0x0A, false},
    {SDL_SCANCODE_0, 0x0B, false}, {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false}, {SDL_SCANCODE_BACKSPACE, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x0F, false},
    {SDL_SCANCODE_Q, 0x10, false}, {SDL_SCANCODE_W, 0x11, false}, {SDL_SCANCODE_E, 0x12, false},
    {SDL_SCANCODE_R, 0x13, false}, {SDL_SCANCODE_T, 0x14, false}, {SDL_SCANCODE_Y, 0x15, false},
    {SDL_SCANCODE_U, 0x16, false}, {SDL_SCANCODE_I, 0x17, false}, {SDL_SCANCODE_O, 0x18, false},
    {SDL_SCANCODE_P, 0x19, false}, {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false}, {SDL_SCANCODE_RETURN, 0x1C, false},
    {SDL_SCANCODE_LCTRL, 0x1D, false},
    {SDL_SCANCODE_A, 0x1E, false}, {SDL_SCANCODE_S, 0x1F, false}, {SDL_SCANCODE_D, 0x20, false},
    {SDL_SCANCODE_F, 0x21, false}, {SDL_SCANCODE_G, 0x22, false}, {SDL_SCANCODE_H, 0x23, false},
    {SDL_SCANCODE_J, 0x24, false}, {SDL_SCANCODE_K, 0x25, false}, {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_SEMICOLON, 0x27, false}, {SDL_SCANCODE_APOSTROPHE, 0x28, false},
    {SDL_SCANCODE_GRAVE, 0x29, false}, {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false}, {SDL_SCANCODE_NONUSHASH, 0x2B, false},
    {SDL_SCANCODE_Z, 0x2C, false}, {SDL_SCANCODE_X, 0x2D, false}, {SDL_SCANCODE_C, 0x2E, false},
    {SDL_SCANCODE_V, 0x2F, false}, {SDL_SCANCODE_B, 0x30, false}, {SDL_SCANCODE_N, 0x31, false},
    {SDL_SCANCODE_M, 0x32, false}, {SDL_SCANCODE_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, 0x34, false}, {SDL_SCANCODE_SLASH, 0x35, false},
    {SDL_SCANCODE_RSHIFT, 0x36, false}, {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_LALT, 0x38, false}, {SDL_SCANCODE_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
    {SDL_SCANCODE_F1, 0x3B, false}, {SDL_SCANCODE_F2, 0x3C, false}, {SDL_SCANCODE_F3, 0x3D, false},
    {SDL_SCANCODE_F4, 0x3E, false}, {SDL_SCANCODE_F5, 0x3F, false}, {SDL_SCANCODE_F6, 0x40, false},
    {SDL_SCANCODE_F7, 0x41, false}, {SDL_SCANCODE_F8, 0x42, false}, {SDL_SCANCODE_F9, 0x43, false},
    {SDL_SCANCODE_F10, 0x44, false}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
    {SDL_SCANCODE_KP_7, 0x47, false}, {SDL_SCANCODE_KP_8, 0x48, false},
    {SDL_SCANCODE_KP_9, 0x49, false}, {SDL_SCANCODE_KP_MINUS, 0x4A, false},
    {SDL_SCANCODE_KP_4, 0x4B, false}, {SDL_SCANCODE_KP_5, 0x4C, false},
    {SDL_SCANCODE_KP_6, 0x4D, false}, {SDL_SCANCODE_KP_PLUS, 0x4E, false},
    {SDL_SCANCODE_KP_1, 0x4F, false}, {SDL_SCANCODE_KP_2, 0x50, false},
    {SDL_SCANCODE_KP_3, 0x51, false}, {SDL_SCANCODE_KP_0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
    {SDL_SCANCODE_F11, 0x57, false}, {SDL_SCANCODE_F12, 0x58, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true}, {SDL_SCANCODE_RCTRL, 0x1D, true},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true}, {SDL_SCANCODE_RALT, 0x38, true},
    {SDL_SCANCODE_HOME, 0x47, true}, {SDL_SCANCODE_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, 0x49, true}, {SDL_SCANCODE_LEFT, 0x4B, true},
    {SDL_SCANCODE_RIGHT, 0x4D, true}, {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, 0x50, true}, {SDL_SCANCODE_PAGEDOWN, 0x51, true},
    {SDL_SCANCODE_INSERT, 0x52, true}, {SDL_SCANCODE_DELETE, 0x53, true},
    {SDL_SCANCODE_LGUI, 0x5B, true}, {SDL_SCANCODE_RGUI, 0x5C, true},
    {SDL_SCANCODE_APPLICATION, 0x5D, true},
};
// clang-format on

constexpr std::uint8_t printScreenMake[] = {0xE0, 0x2A, 0xE0, 0x37};
// The release undoes the press in reverse order: B7h is 37h with bit 7 set, then AAh is 2Ah with
// bit 7 set, each behind its own prefix.
constexpr std::uint8_t printScreenBreak[] = {0xE0, 0xB7, 0xE0, 0xAA};
// Pause sends its press and release together at the press, nothing later.
constexpr std::uint8_t pauseMake[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};

// The length comes from the array's type, so the answer follows when a sequence is edited. Room in
// out is not checked here.
template <std::size_t N>
std::size_t copySequence(const std::uint8_t (&sequence)[N], std::uint8_t* out)
{
    for (std::size_t i = 0; i < N; i++)
        out[i] = sequence[i];
    return N;
}

}  // namespace

// The caller provides room for SCANCODE_MAX_BYTES, whatever the key: a table key writes one or two
// bytes, Print Screen four and Pause six.
std::size_t SCANCODE_FromSdl(SDL_Scancode key, bool pressed, std::uint8_t* out)
{
    if (key == SDL_SCANCODE_PRINTSCREEN)
        return pressed ? copySequence(printScreenMake, out) : copySequence(printScreenBreak, out);
    // Pause's make sequence already contains its break codes (9Dh, C5h), so the release writes
    // nothing and answers 0, as for an unknown key.
    if (key == SDL_SCANCODE_PAUSE)
        return pressed ? copySequence(pauseMake, out) : 0;
    // The first matching row wins, so a second row for the same SDL key would have no effect. Two
    // SDL keys may share a code, as the backslash and the non-US hash do with 2Bh.
    for (const KeyCode& code : keyCodes) {
        if (code.key != key)
            continue;
        std::size_t n = 0;
        if (code.extended)
            out[n++] = EXTENDED;
        // Only the code itself gets the break bit, not the prefix: Up sends E0h 48h when pressed
        // and E0h C8h when released. The cast is there because the OR yields an int.
        out[n++] = pressed ? code.make : static_cast<std::uint8_t>(code.make | BREAK_BIT);
        return n;
    }
    // A key without a row leaves out untouched.
    return 0;
}
