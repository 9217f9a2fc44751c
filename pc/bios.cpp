// bios.cpp: the system's interrupt handlers, the BIOS keyboard buffer, the
// colour text buffer and the DOS runtime's timing and console input.
//
// The clock handler (vector 08h) counts the system's ticks and sends its own
// end of interrupt. The keyboard handler (vector 09h) reads and acknowledges
// the byte, keeps the shift state and puts each key that has a character or
// an extended code into the keyboard buffer: a ring of 16 words (scan code
// in the high byte, character in the low byte) that holds 15 keys; a key
// that finds it full is dropped. Left out: the Pause and Ctrl-Break
// functions, Scroll Lock, the lock-key lights and Alt-keypad entry.
#include "pc/devices.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "pc/uslayout.h"

#include <algorithm>
#include <atomic>
#include <ctime>

namespace {

constexpr unsigned RING_WORDS = 16;
constexpr std::int64_t NS_PER_MS = 1000000;
constexpr std::int64_t NS_PER_S = 1000000000;
constexpr std::int64_t DELAY_SLICE_NS = PC_STOP_NS / 2;

// Shift state bits, as the BIOS keeps them.
constexpr std::uint8_t SHIFT_RIGHT = 0x01;
constexpr std::uint8_t SHIFT_LEFT = 0x02;
constexpr std::uint8_t CTRL_LEFT = 0x04;
constexpr std::uint8_t ALT_LEFT = 0x08;
constexpr std::uint8_t CTRL_RIGHT = 0x10;
constexpr std::uint8_t ALT_RIGHT = 0x20;
constexpr std::uint8_t NUM_LOCK = 0x40;
constexpr std::uint8_t CAPS_LOCK = 0x80;
constexpr std::uint8_t ANY_SHIFT = SHIFT_LEFT | SHIFT_RIGHT;
constexpr std::uint8_t ANY_CTRL = CTRL_LEFT | CTRL_RIGHT;
constexpr std::uint8_t ANY_ALT = ALT_LEFT | ALT_RIGHT;

constexpr std::uint8_t KEYPAD_FIRST = SCAN_KP_7;  // keypad 7 .. keypad period
constexpr std::uint8_t KEYPAD_LAST = SCAN_KP_PERIOD;
constexpr char KEYPAD_DIGITS[] = "789-456+1230.";

alignas(16) unsigned char textBuffer[PC_TEXT_BUFFER_BYTES];

std::atomic<std::uint16_t> ring[RING_WORDS];
std::atomic<unsigned> ringHead{0};  // next key to take
std::atomic<unsigned> ringTail{0};  // next free word
std::atomic<std::uint8_t> shiftState{0};
std::atomic<bool> prefixE0{false};
std::atomic<unsigned> pauseBytesLeft{0};
std::atomic<std::uint32_t> clockTicks{0};
// getch's scan code still to answer after the 0 of an extended key.
std::atomic<int> pendingScan{-1};

std::uint16_t keyWord(std::uint8_t scan, std::uint8_t character)
{
    return static_cast<std::uint16_t>(scan << 8 | character);
}

// Function keys: F1 to F10 at 3Bh, F11 and F12 at 57h and 58h; the BIOS
// gives each its own code with Shift, Ctrl and Alt.
std::uint16_t functionKey(std::uint8_t make, std::uint8_t shift)
{
    static constexpr std::uint8_t F1_CODES[4] = {0x3B, 0x54, 0x5E, 0x68};
    static constexpr std::uint8_t F11_CODES[4] = {0x85, 0x87, 0x89, 0x8B};
    unsigned layer = (shift & ANY_ALT) ? 3 : (shift & ANY_CTRL) ? 2 : (shift & ANY_SHIFT) ? 1 : 0;
    bool f11 = make == SCAN_F11 || make == SCAN_F12;
    unsigned code = f11 ? F11_CODES[layer] + (make - SCAN_F11) : F1_CODES[layer] + (make - SCAN_F1);
    return keyWord(static_cast<std::uint8_t>(code), 0);
}

// The key word of a make code of the typing area and keypad; 0 for none.
std::uint16_t plainKey(std::uint8_t make, std::uint8_t shift)
{
    if ((make >= SCAN_F1 && make < SCAN_F1 + 10) || make == SCAN_F11 || make == SCAN_F12)
        return functionKey(make, shift);
    if (make >= KEYPAD_FIRST && make <= KEYPAD_LAST) {
        char digit = KEYPAD_DIGITS[make - KEYPAD_FIRST];
        bool digits = ((shift & NUM_LOCK) != 0) != ((shift & ANY_SHIFT) != 0);
        if (digits || digit == '-' || digit == '+')
            return keyWord(make, static_cast<std::uint8_t>(digit));
        return keyWord(make, 0);
    }
    if (make >= US_LAYOUT_CODES)
        return 0;
    char plain = US_PLAIN[make];
    if (shift & ANY_ALT) {
        if (make >= SCAN_1 && make <= SCAN_EQUALS)
            return keyWord(static_cast<std::uint8_t>(0x76 + make), 0);  // Alt-1 78h .. Alt-= 83h
        return plain >= 'a' && plain <= 'z' ? keyWord(make, 0) : 0;
    }
    if (shift & ANY_CTRL) {
        if (plain >= 'a' && plain <= 'z')
            return keyWord(make, static_cast<std::uint8_t>(plain - 'a' + 1));
        if (make == SCAN_ENTER)
            return keyWord(make, '\n');
        if (make == SCAN_BACKSPACE)
            return keyWord(make, 0x7F);
        return make == SCAN_ESCAPE ? keyWord(make, 0x1B) : 0;
    }
    bool shifted = (shift & ANY_SHIFT) != 0;
    if ((shift & CAPS_LOCK) && plain >= 'a' && plain <= 'z')
        shifted = !shifted;
    if (make == SCAN_TAB && shifted)
        return keyWord(make, 0);
    char c = shifted ? US_SHIFTED[make] : plain;
    return c ? keyWord(make, static_cast<std::uint8_t>(c)) : 0;
}

// The key word of a make code sent after E0h; 0 for none.
std::uint16_t extendedKey(std::uint8_t make, std::uint8_t shift)
{
    if (make == SCAN_ENTER)
        return keyWord(make, (shift & ANY_CTRL) ? '\n' : '\r');
    if (make == SCAN_SLASH)
        return keyWord(make, '/');
    if (make < KEYPAD_FIRST || make > KEYPAD_LAST || make == SCAN_KP_MINUS || make == SCAN_KP_5 ||
        make == SCAN_KP_PLUS)
        return 0;
    if (shift & ANY_CTRL) {
        switch (make) {
        case SCAN_KP_7: return keyWord(0x77, 0);  // Ctrl-Home
        case SCAN_KP_9: return keyWord(0x84, 0);  // Ctrl-Page Up
        case SCAN_KP_4: return keyWord(0x73, 0);  // Ctrl-Left
        case SCAN_KP_6: return keyWord(0x74, 0);  // Ctrl-Right
        case SCAN_KP_1: return keyWord(0x75, 0);  // Ctrl-End
        case SCAN_KP_3: return keyWord(0x76, 0);  // Ctrl-Page Down
        default: break;
        }
    }
    return keyWord(make, 0);
}

void putKey(std::uint16_t key)
{
    unsigned tail = ringTail.load();
    unsigned next = (tail + 1) % RING_WORDS;
    if (next == ringHead.load())
        return;  // full: the key is lost, as on the PC
    ring[tail].store(key);
    ringTail.store(next);
}

// Updates the shift state for a modifier or lock key; false for other keys.
bool shiftKey(std::uint8_t make, bool release, bool extended)
{
    std::uint8_t bit = 0;
    switch (make) {
    case SCAN_LEFT_SHIFT: bit = extended ? 0 : SHIFT_LEFT; break;
    case SCAN_RIGHT_SHIFT: bit = extended ? 0 : SHIFT_RIGHT; break;
    case SCAN_CTRL: bit = extended ? CTRL_RIGHT : CTRL_LEFT; break;
    case SCAN_ALT: bit = extended ? ALT_RIGHT : ALT_LEFT; break;
    case SCAN_CAPS_LOCK:
    case SCAN_NUM_LOCK:
        if (!release && !extended)
            shiftState.fetch_xor(make == SCAN_CAPS_LOCK ? CAPS_LOCK : NUM_LOCK);
        return true;
    case SCAN_SCROLL_LOCK: return true;
    default: return false;
    }
    if (release)
        shiftState.fetch_and(static_cast<std::uint8_t>(~bit));
    else
        shiftState.fetch_or(bit);
    return true;
}

void takeByte(std::uint8_t code)
{
    if (pauseBytesLeft.load() > 0) {
        pauseBytesLeft.fetch_sub(1);
        return;
    }
    if (code == SCAN_PREFIX_E0) {
        prefixE0.store(true);
        return;
    }
    if (code == SCAN_PREFIX_E1) {
        pauseBytesLeft.store(2);
        return;
    }
    bool extended = prefixE0.exchange(false);
    bool release = (code & SCAN_BREAK) != 0;
    std::uint8_t make = code & SCAN_MAKE_BITS;
    if (shiftKey(make, release, extended) || release)
        return;
    std::uint16_t key =
        extended ? extendedKey(make, shiftState.load()) : plainKey(make, shiftState.load());
    if (key != 0)
        putKey(key);
}

}  // namespace

void BIOS_Reset()
{
    ringHead.store(0);
    ringTail.store(0);
    shiftState.store(0);
    prefixE0.store(false);
    pauseBytesLeft.store(0);
    clockTicks.store(0);
    pendingScan.store(-1);
    for (unsigned char& cell : textBuffer)
        cell = 0;
}

void BIOS_ClockHandler()
{
    clockTicks.fetch_add(1);
    outp(PIC_COMMAND_PORT, PIC_EOI);
}

void BIOS_KeyboardHandler()
{
    std::uint8_t code = inp(KBC_DATA_PORT);
    std::uint8_t control = inp(KBC_CONTROL_PORT);
    outp(KBC_CONTROL_PORT, control | SCAN_BREAK);
    outp(KBC_CONTROL_PORT, control);
    takeByte(code);
    outp(PIC_COMMAND_PORT, PIC_EOI);
}

std::uint32_t PC_SystemClockTicks() { return clockTicks.load(); }

unsigned char* DOS_Linear(std::uint32_t address)
{
    if (address < PC_TEXT_BUFFER_ADDRESS ||
        address - PC_TEXT_BUFFER_ADDRESS >= PC_TEXT_BUFFER_BYTES)
        return nullptr;
    return textBuffer + (address - PC_TEXT_BUFFER_ADDRESS);
}

// Sleeps until the machine's clock has run ms milliseconds, so interrupts on
// the way only lengthen it and a stop of the process pauses it. It sleeps in
// slices shorter than a stop, keeping the machine's time at each, so that
// without a host's clock its own sleep is never taken for a stop. Its start
// is a wait, as the idle call's: it may be the program's look at the keys.
void delay(unsigned ms)
{
    std::int64_t until = PC_KeepTime() + static_cast<std::int64_t>(ms) * NS_PER_MS;
    CPU_EnterWait();
    for (std::int64_t now = PC_KeepTime(); now < until; now = PC_KeepTime()) {
        std::int64_t wake = PC_HostNs(std::min(until, now + DELAY_SLICE_NS));
        timespec at{static_cast<time_t>(wake / NS_PER_S), static_cast<long>(wake % NS_PER_S)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
    CPU_LeaveWait();
}

int kbhit()
{
    bool was = CPU_HoldInterrupts();
    bool waiting = pendingScan.load() >= 0 || ringHead.load() != ringTail.load();
    CPU_ReleaseInterrupts(was);
    return waiting ? 1 : 0;
}

// Takes a key with the flag held for the few instructions it needs; between
// tries it halts in the idle call until an interrupt has been handled.
// Without a keyboard attached, and no key on its way, no key can come: it
// answers 0 at once instead of waiting for ever.
int getch()
{
    CPU_NoteWait();
    for (;;) {
        bool was = CPU_HoldInterrupts();
        int scan = pendingScan.exchange(-1);
        int answer = -1;
        if (scan >= 0) {
            answer = scan;
        } else if (ringHead.load() != ringTail.load()) {
            unsigned head = ringHead.load();
            std::uint16_t key = ring[head].load();
            ringHead.store((head + 1) % RING_WORDS);
            answer = key & 0xFF;
            if (answer == 0)
                pendingScan.store(key >> 8);
        }
        CPU_ReleaseInterrupts(was);
        if (answer >= 0)
            return answer;
        if (!KBC_KeyboardAttached() && KBC_KeysSeen())
            return 0;
        DOS_ReleaseTimeSlice();
    }
}
