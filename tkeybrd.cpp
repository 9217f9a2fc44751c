// tkeybrd.cpp: the keyboard interrupt driver, its key state and key tables.
//
// Keyboard_Isr runs in interrupt context (in real time: in a signal handler
// on the main thread). It touches only the module's key state and keyEvent
// and calls only the PC's port and interrupt-flag services, GetModifiers,
// TEvent::Set and TEvent::Post: it allocates nothing and prints nothing.
#include "tkeybrd.h"
#include "pc/pcdos.h"
#include "tmemmgr.h"

#include <cstdint>

namespace {

constexpr unsigned KEYBOARD_VECTOR = 0x09;
constexpr std::uint16_t KEYBOARD_DATA_PORT = 0x60;
constexpr std::uint16_t KEYBOARD_CONTROL_PORT = 0x61;
constexpr std::uint8_t KEYBOARD_ACK_SET = 0x82;    // bit 7 pulses the acknowledge, bit 1 stays set
constexpr std::uint8_t KEYBOARD_ACK_CLEAR = 0x7F;  // bit 7 back to 0
constexpr std::uint16_t PIC_COMMAND = 0x20;
constexpr std::uint8_t END_OF_INTERRUPT = 0x20;

constexpr std::uint8_t SCAN_RELEASE_BIT = 0x80;
constexpr std::uint8_t SCAN_CODE_BITS = 0x7F;
constexpr dword SCAN_LEFT_CTRL = 0x1D;   // after E0h: right Ctrl
constexpr dword SCAN_LEFT_SHIFT = 0x2A;  // after E0h: fake Shift
constexpr dword SCAN_RIGHT_SHIFT = 0x36;
constexpr dword SCAN_LEFT_ALT = 0x38;  // after E0h: right Alt
// The extended keys' prefix E0h as the handler maps it, without bit 7: 60h.
constexpr dword SCAN_PREFIX_E0_CODE_BITS = 0xE0 & SCAN_CODE_BITS;

constexpr dword KEY_LEFT_SHIFT = 100;
constexpr dword KEY_RIGHT_SHIFT = 101;
constexpr dword KEY_LEFT_CTRL = 102;
constexpr dword KEY_RIGHT_CTRL = 103;
constexpr dword KEY_LEFT_ALT = 104;
constexpr dword KEY_RIGHT_ALT = 105;
constexpr dword MODIFIER_COUNT = 6;

constexpr dword KEY_SPACE = 57;
constexpr dword SHIFT_BITS = 0x3;  // either Shift key
constexpr dword KEY_EVENT_TYPE = 2;

// What one scan-code byte means.
enum class KeyKind { Nothing, Modifier, Key };

struct MappedKey {
    KeyKind kind;
    dword code;
};

// Maps k (a scan code without bit 7) by the prefix state, which it updates.
MappedKey mapScanCode(dword k)
{
    if (keyInterrupts == 0) {
        switch (k) {
        case SCAN_LEFT_CTRL: return {KeyKind::Modifier, KEY_LEFT_CTRL};
        case SCAN_LEFT_SHIFT: return {KeyKind::Modifier, KEY_LEFT_SHIFT};
        case SCAN_RIGHT_SHIFT: return {KeyKind::Modifier, KEY_RIGHT_SHIFT};
        case SCAN_LEFT_ALT: return {KeyKind::Modifier, KEY_LEFT_ALT};
        case SCAN_PREFIX_E0_CODE_BITS: keyInterrupts = 1; return {KeyKind::Nothing, 0};
        default: return {KeyKind::Key, k};
        }
    }
    keyInterrupts = 0;
    switch (k) {
    case SCAN_LEFT_SHIFT: return {KeyKind::Nothing, 0};
    case SCAN_LEFT_CTRL: return {KeyKind::Modifier, KEY_RIGHT_CTRL};
    case SCAN_LEFT_ALT: return {KeyKind::Modifier, KEY_RIGHT_ALT};
    default: return {KeyKind::Key, k};
    }
}

// Records a press or release of code in the table and the count; answers
// the event number.
dword recordKey(dword code, bool press)
{
    bool wasDown = keyTable[code] == kbdPressed;
    if (press) {
        if (!wasDown)
            keyCnt = keyCnt + 1;
        keyTable[code] = kbdPressed;
        return code + TKeyboard_Press_Offset;
    }
    if (wasDown)
        keyCnt = keyCnt - 1;
    keyTable[code] = kbdReleased;
    return code;
}

void clearKeyTable()
{
    for (dword i = 0; i < TKeyboard_Table_Size; i++)
        keyTable[i] = kbdNeither;
}

// The dump's wait that the driver replaced, put back at the removal.
void (*systemDumpKeyWait)() = nullptr;

// The block dumps' key wait while the driver's handler is installed: no key
// reaches the system's buffer then, so getch would wait forever. The wait is
// for one press and release seen in the driver's key state, after any key
// already down has been let go; it idles between looks, since only the
// keyboard handler makes a key down and the idle call returns after every
// interrupt.
void waitForDumpKey()
{
    TKeyboard::WaitForKeypress();
    while (!TKeyboard::IsHit())
        DOS_ReleaseTimeSlice();
    TKeyboard::WaitForKeypress();
}

}  // namespace

TKeyboard* TheKeyboard = nullptr;
PC_Handler Old_Keyboard_Isr = nullptr;
unsigned char rawKey = 0;
dword keyInterrupts = 0;
volatile dword keyCnt = 0;
volatile unsigned char keyTable[TKeyboard_Table_Size] = {};
TEvent keyEvent __attribute__((init_priority(STARTORDER_KEY_EVENT)));

// clang-format off
const unsigned char asciiTable[TKeyboard_Ascii_Codes] = {
    0, 27, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 8, 9,
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 13, 0,
    'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0, '\\',
    'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/',
};
// clang-format on

// clang-format off
const unsigned char shiftAsciiTable[TKeyboard_Ascii_Codes] = {
    0, 27, '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 0, 0,
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13, 0,
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0, '|',
    'Z', 'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?',
};
// clang-format on

// Reads and acknowledges one byte, updates the key state and, for a
// non-modifier key, keyEvent; then ends the interrupt.
void Keyboard_Isr()
{
    _disable();
    rawKey = inp(KEYBOARD_DATA_PORT);
    std::uint8_t control = inp(KEYBOARD_CONTROL_PORT);
    outp(KEYBOARD_CONTROL_PORT, control | KEYBOARD_ACK_SET);
    outp(KEYBOARD_CONTROL_PORT, (control | KEYBOARD_ACK_SET) & KEYBOARD_ACK_CLEAR);

    bool press = rawKey < SCAN_RELEASE_BIT;
    MappedKey key = mapScanCode(rawKey & SCAN_CODE_BITS);
    if (key.kind != KeyKind::Nothing) {
        dword event = recordKey(key.code, press);
        if (key.kind == KeyKind::Key) {
            keyEvent.Set(KEY_EVENT_TYPE, event,
                reinterpret_cast<unsigned char*>(std::uintptr_t{TKeyboard::GetModifiers()}));
            keyEvent.Post();
        }
    }

    _enable();
    outp(PIC_COMMAND, END_OF_INTERRUPT);
}

TKeyboard::TKeyboard() : TObject("Orvane2.0 Keyboard Interrupt Driver"), isrInstalled(false)
{
    if (TheKeyboard != nullptr) {
        DebugMsg(Debug_Error,
            "In--> TheKeyboard CONSTRUCTOR~The Keyboard Handler is already installed!!\n");
        return;
    }
    while (kbhit())
        getch();
    clearKeyTable();
    installISR();
    TheKeyboard = this;
}

TKeyboard::~TKeyboard()
{
    removeISR();
    if (TheKeyboard == this)
        TheKeyboard = nullptr;
}

void TKeyboard::installISR()
{
    if (isrInstalled) {
        DebugMsg(Debug_Error,
            "In--> TKeyboard()::installISR()~Attempting to install the keyboard ISR more than "
            "once~");
        return;
    }
    // The module keeps one saved handler; only the first driver owns it.
    if (TheKeyboard != nullptr && TheKeyboard != this)
        return;
    Old_Keyboard_Isr = _dos_getvect(KEYBOARD_VECTOR);
    _dos_setvect(KEYBOARD_VECTOR, Keyboard_Isr);
    isrInstalled = true;
    systemDumpKeyWait = TMemoryManager_Dump_Key_Wait;
    TMemoryManager_Dump_Key_Wait = waitForDumpKey;
}

void TKeyboard::removeISR()
{
    if (!isrInstalled) {
        DebugMsg(
            Debug_Error, "In--> TKeyboard::removeISR()~The keyboard ISR has already been removed~");
        return;
    }
    _dos_setvect(KEYBOARD_VECTOR, Old_Keyboard_Isr);
    isrInstalled = false;
    TMemoryManager_Dump_Key_Wait = systemDumpKeyWait;
}

bool TKeyboard::IsHit() { return keyCnt > 0; }

void TKeyboard::Flush()
{
    keyCnt = 0;
    clearKeyTable();
}

void TKeyboard::WaitForKeypress()
{
    // Still a busy wait in all the program can see: only the keyboard
    // handler changes keyCnt, and the idle call returns after every
    // interrupt, so each change is read as soon as a spinning loop would.
    while (IsHit())
        DOS_ReleaseTimeSlice();
    Flush();
}

bool TKeyboard::IsPressed(dword event) { return event >= TKeyboard_Press_Offset; }

bool TKeyboard::IsReleased(dword event) { return event < TKeyboard_Press_Offset; }

dword TKeyboard::GetModifiers()
{
    dword bits = 0;
    for (dword i = 0; i < MODIFIER_COUNT; i++)
        if (keyTable[KEY_LEFT_SHIFT + i] == kbdPressed)
            bits |= dword{1} << i;
    return bits;
}

unsigned char TKeyboard::AsAscii(dword event, dword modifiers)
{
    dword code = event > TKeyboard_Press_Offset ? event - TKeyboard_Press_Offset : event;
    if (code == KEY_SPACE)
        return ' ';
    if (code >= TKeyboard_Ascii_Codes)
        return 0;
    const unsigned char* table = (modifiers & SHIFT_BITS) ? shiftAsciiTable : asciiTable;
    unsigned char ch = table[code];
    return ch != 0 ? ch : static_cast<unsigned char>(event & 0xFF);
}
