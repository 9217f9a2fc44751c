// scancodes.h: the PC keyboard's keys on scan code set 1, each named once.
// The system's keyboard handler and every translator of host keys (the
// terminal's keys, the window's keys, typed text through the US layout)
// read these names; none writes a key's code as a number of its own.
//
// - A key's value is its make code; SCAN_EXTENDED marks the keys of the
//   enhanced keyboard, sent after an E0h prefix byte.
// - A release sends the make code with SCAN_BREAK set (after E0h for the
//   extended keys).
// - Print Screen and Pause send sequences of their own (below); Pause has
//   no release.
#pragma once

#include <cstdint>

using SCAN_Key = std::uint16_t;

constexpr std::uint8_t SCAN_PREFIX_E0 = 0xE0;
constexpr std::uint8_t SCAN_PREFIX_E1 = 0xE1;
constexpr std::uint8_t SCAN_BREAK = 0x80;      // set in the release of a key
constexpr std::uint8_t SCAN_MAKE_BITS = 0x7F;  // the make code within a byte
constexpr SCAN_Key SCAN_EXTENDED = 0x100;      // sent after SCAN_PREFIX_E0

// The main block.
constexpr SCAN_Key SCAN_ESCAPE = 0x01;
constexpr SCAN_Key SCAN_1 = 0x02;  // SCAN_2 .. SCAN_9 follow in order
constexpr SCAN_Key SCAN_2 = 0x03;
constexpr SCAN_Key SCAN_3 = 0x04;
constexpr SCAN_Key SCAN_4 = 0x05;
constexpr SCAN_Key SCAN_5 = 0x06;
constexpr SCAN_Key SCAN_6 = 0x07;
constexpr SCAN_Key SCAN_7 = 0x08;
constexpr SCAN_Key SCAN_8 = 0x09;
constexpr SCAN_Key SCAN_9 = 0x0A;
constexpr SCAN_Key SCAN_0 = 0x0B;
constexpr SCAN_Key SCAN_MINUS = 0x0C;
constexpr SCAN_Key SCAN_EQUALS = 0x0D;
constexpr SCAN_Key SCAN_BACKSPACE = 0x0E;
constexpr SCAN_Key SCAN_TAB = 0x0F;
constexpr SCAN_Key SCAN_Q = 0x10;
constexpr SCAN_Key SCAN_W = 0x11;
constexpr SCAN_Key SCAN_E = 0x12;
constexpr SCAN_Key SCAN_R = 0x13;
constexpr SCAN_Key SCAN_T = 0x14;
constexpr SCAN_Key SCAN_Y = 0x15;
constexpr SCAN_Key SCAN_U = 0x16;
constexpr SCAN_Key SCAN_I = 0x17;
constexpr SCAN_Key SCAN_O = 0x18;
constexpr SCAN_Key SCAN_P = 0x19;
constexpr SCAN_Key SCAN_LEFT_BRACKET = 0x1A;
constexpr SCAN_Key SCAN_RIGHT_BRACKET = 0x1B;
constexpr SCAN_Key SCAN_ENTER = 0x1C;
constexpr SCAN_Key SCAN_CTRL = 0x1D;  // the left one
constexpr SCAN_Key SCAN_A = 0x1E;
constexpr SCAN_Key SCAN_S = 0x1F;
constexpr SCAN_Key SCAN_D = 0x20;
constexpr SCAN_Key SCAN_F = 0x21;
constexpr SCAN_Key SCAN_G = 0x22;
constexpr SCAN_Key SCAN_H = 0x23;
constexpr SCAN_Key SCAN_J = 0x24;
constexpr SCAN_Key SCAN_K = 0x25;
constexpr SCAN_Key SCAN_L = 0x26;
constexpr SCAN_Key SCAN_SEMICOLON = 0x27;
constexpr SCAN_Key SCAN_APOSTROPHE = 0x28;
constexpr SCAN_Key SCAN_GRAVE = 0x29;
constexpr SCAN_Key SCAN_LEFT_SHIFT = 0x2A;
constexpr SCAN_Key SCAN_BACKSLASH = 0x2B;
constexpr SCAN_Key SCAN_Z = 0x2C;
constexpr SCAN_Key SCAN_X = 0x2D;
constexpr SCAN_Key SCAN_C = 0x2E;
constexpr SCAN_Key SCAN_V = 0x2F;
constexpr SCAN_Key SCAN_B = 0x30;
constexpr SCAN_Key SCAN_N = 0x31;
constexpr SCAN_Key SCAN_M = 0x32;
constexpr SCAN_Key SCAN_COMMA = 0x33;
constexpr SCAN_Key SCAN_PERIOD = 0x34;
constexpr SCAN_Key SCAN_SLASH = 0x35;
constexpr SCAN_Key SCAN_RIGHT_SHIFT = 0x36;
constexpr SCAN_Key SCAN_ALT = 0x38;  // the left one
constexpr SCAN_Key SCAN_SPACE = 0x39;
constexpr SCAN_Key SCAN_CAPS_LOCK = 0x3A;
constexpr SCAN_Key SCAN_EXTRA_BACKSLASH = 0x56;  // the 102nd key, left of Z

// Function keys: F1 .. F10 in order, F11 and F12 apart.
constexpr SCAN_Key SCAN_F1 = 0x3B;
constexpr SCAN_Key SCAN_F2 = 0x3C;
constexpr SCAN_Key SCAN_F3 = 0x3D;
constexpr SCAN_Key SCAN_F4 = 0x3E;
constexpr SCAN_Key SCAN_F5 = 0x3F;
constexpr SCAN_Key SCAN_F6 = 0x40;
constexpr SCAN_Key SCAN_F7 = 0x41;
constexpr SCAN_Key SCAN_F8 = 0x42;
constexpr SCAN_Key SCAN_F9 = 0x43;
constexpr SCAN_Key SCAN_F10 = 0x44;
constexpr SCAN_Key SCAN_F11 = 0x57;
constexpr SCAN_Key SCAN_F12 = 0x58;

// The keypad, with the locks above it.
constexpr SCAN_Key SCAN_NUM_LOCK = 0x45;
constexpr SCAN_Key SCAN_SCROLL_LOCK = 0x46;
constexpr SCAN_Key SCAN_KP_7 = 0x47;  // Home
constexpr SCAN_Key SCAN_KP_8 = 0x48;  // Up
constexpr SCAN_Key SCAN_KP_9 = 0x49;  // Page Up
constexpr SCAN_Key SCAN_KP_MINUS = 0x4A;
constexpr SCAN_Key SCAN_KP_4 = 0x4B;  // Left
constexpr SCAN_Key SCAN_KP_5 = 0x4C;
constexpr SCAN_Key SCAN_KP_6 = 0x4D;  // Right
constexpr SCAN_Key SCAN_KP_PLUS = 0x4E;
constexpr SCAN_Key SCAN_KP_1 = 0x4F;       // End
constexpr SCAN_Key SCAN_KP_2 = 0x50;       // Down
constexpr SCAN_Key SCAN_KP_3 = 0x51;       // Page Down
constexpr SCAN_Key SCAN_KP_0 = 0x52;       // Insert
constexpr SCAN_Key SCAN_KP_PERIOD = 0x53;  // Delete
constexpr SCAN_Key SCAN_KP_MULTIPLY = 0x37;
constexpr SCAN_Key SCAN_KP_ENTER = SCAN_EXTENDED | SCAN_ENTER;
constexpr SCAN_Key SCAN_KP_DIVIDE = SCAN_EXTENDED | SCAN_SLASH;

// The enhanced keyboard's other keys: the right modifiers, the grey
// cursor block (the keypad's codes after E0h) and the Windows keys.
constexpr SCAN_Key SCAN_RIGHT_CTRL = SCAN_EXTENDED | SCAN_CTRL;
constexpr SCAN_Key SCAN_RIGHT_ALT = SCAN_EXTENDED | SCAN_ALT;
constexpr SCAN_Key SCAN_HOME = SCAN_EXTENDED | SCAN_KP_7;
constexpr SCAN_Key SCAN_UP = SCAN_EXTENDED | SCAN_KP_8;
constexpr SCAN_Key SCAN_PAGE_UP = SCAN_EXTENDED | SCAN_KP_9;
constexpr SCAN_Key SCAN_LEFT = SCAN_EXTENDED | SCAN_KP_4;
constexpr SCAN_Key SCAN_RIGHT = SCAN_EXTENDED | SCAN_KP_6;
constexpr SCAN_Key SCAN_END = SCAN_EXTENDED | SCAN_KP_1;
constexpr SCAN_Key SCAN_DOWN = SCAN_EXTENDED | SCAN_KP_2;
constexpr SCAN_Key SCAN_PAGE_DOWN = SCAN_EXTENDED | SCAN_KP_3;
constexpr SCAN_Key SCAN_INSERT = SCAN_EXTENDED | SCAN_KP_0;
constexpr SCAN_Key SCAN_DELETE = SCAN_EXTENDED | SCAN_KP_PERIOD;
constexpr SCAN_Key SCAN_LEFT_WINDOWS = SCAN_EXTENDED | 0x5B;
constexpr SCAN_Key SCAN_RIGHT_WINDOWS = SCAN_EXTENDED | 0x5C;
constexpr SCAN_Key SCAN_MENU = SCAN_EXTENDED | 0x5D;

// The two keys of sequences of their own, outside the codes above.
constexpr SCAN_Key SCAN_PRINT_SCREEN = 0x200;
constexpr SCAN_Key SCAN_PAUSE = 0x201;
// Print Screen: a fake Shift press around the keypad's asterisk.
constexpr std::uint8_t SCAN_PRINT_SCREEN_MAKE[] = {
    SCAN_PREFIX_E0, SCAN_LEFT_SHIFT, SCAN_PREFIX_E0, SCAN_KP_MULTIPLY};
constexpr std::uint8_t SCAN_PRINT_SCREEN_BREAK[] = {
    SCAN_PREFIX_E0, SCAN_KP_MULTIPLY | SCAN_BREAK, SCAN_PREFIX_E0, SCAN_LEFT_SHIFT | SCAN_BREAK};
// Pause: Ctrl and Num Lock after E1h, press and release at once.
constexpr std::uint8_t SCAN_PAUSE_MAKE[] = {SCAN_PREFIX_E1, SCAN_CTRL, SCAN_NUM_LOCK,
    SCAN_PREFIX_E1, SCAN_CTRL | SCAN_BREAK, SCAN_NUM_LOCK | SCAN_BREAK};
