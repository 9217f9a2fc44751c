// terminfo.cpp: a terminal type's entry through the system's terminfo
// library (setupterm and tigetstr). Keys are read by capability name:
// the standard ones of the cursor, editing, function and keypad keys, and
// ncurses' extended names for their modified forms (kUP5 is Ctrl+Up: the
// digit is xterm's modifier parameter, none meaning Shift). Function keys
// past F12 are left out: kf13 is Shift+F1 in xterm's entry but Shift+F3 in
// rxvt's and the Linux console's, and the built-in decoding reads xterm's
// modified function keys anyway.
#include "host/terminfo.h"
#include "pc/quote.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Last: the library's header defines macros with common names.
#include <term.h>

namespace {

struct KeyCapability {
    const char* name;
    SCAN_Key key;
    long modifiers;
};

// clang-format off
constexpr KeyCapability KEY_CAPABILITIES[] = {
    {"kcuu1", SCAN_UP, 0}, {"kcud1", SCAN_DOWN, 0}, {"kcub1", SCAN_LEFT, 0},
    {"kcuf1", SCAN_RIGHT, 0}, {"khome", SCAN_HOME, 0}, {"kend", SCAN_END, 0},
    {"kich1", SCAN_INSERT, 0}, {"kdch1", SCAN_DELETE, 0}, {"kpp", SCAN_PAGE_UP, 0},
    {"knp", SCAN_PAGE_DOWN, 0},
    {"kri", SCAN_UP, HOSTKEYS_SHIFT}, {"kind", SCAN_DOWN, HOSTKEYS_SHIFT},
    {"kcbt", SCAN_TAB, HOSTKEYS_SHIFT},
    {"kf1", SCAN_F1, 0}, {"kf2", SCAN_F2, 0}, {"kf3", SCAN_F3, 0}, {"kf4", SCAN_F4, 0},
    {"kf5", SCAN_F5, 0}, {"kf6", SCAN_F6, 0}, {"kf7", SCAN_F7, 0}, {"kf8", SCAN_F8, 0},
    {"kf9", SCAN_F9, 0}, {"kf10", SCAN_F10, 0}, {"kf11", SCAN_F11, 0}, {"kf12", SCAN_F12, 0},
    {"kent", SCAN_KP_ENTER, 0}, {"ka1", SCAN_KP_7, 0}, {"ka2", SCAN_KP_8, 0},
    {"ka3", SCAN_KP_9, 0}, {"kb1", SCAN_KP_4, 0}, {"kb2", SCAN_KP_5, 0}, {"kb3", SCAN_KP_6, 0},
    {"kc1", SCAN_KP_1, 0}, {"kc2", SCAN_KP_2, 0}, {"kc3", SCAN_KP_3, 0},
    {"kbeg", SCAN_KP_5, 0}, {"kp5", SCAN_KP_5, 0}, {"kpZRO", SCAN_KP_0, 0},
    {"kpDOT", SCAN_KP_PERIOD, 0}, {"kpADD", SCAN_KP_PLUS, 0}, {"kpSUB", SCAN_KP_MINUS, 0},
    {"kpMUL", SCAN_KP_MULTIPLY, 0}, {"kpDIV", SCAN_KP_DIVIDE, 0},
};

// The names of the modified forms: the name alone is Shift, a digit d the
// modifiers d - 1 of xterm's parameter.
constexpr KeyCapability MODIFIED_KEYS[] = {
    {"kUP", SCAN_UP, 0}, {"kDN", SCAN_DOWN, 0}, {"kLFT", SCAN_LEFT, 0}, {"kRIT", SCAN_RIGHT, 0},
    {"kHOM", SCAN_HOME, 0}, {"kEND", SCAN_END, 0}, {"kIC", SCAN_INSERT, 0},
    {"kDC", SCAN_DELETE, 0}, {"kPRV", SCAN_PAGE_UP, 0}, {"kNXT", SCAN_PAGE_DOWN, 0},
};
// clang-format on

constexpr char FIRST_MODIFIER_DIGIT = '3';
constexpr char LAST_MODIFIER_DIGIT = '8';

// Adds the capability's sequence when the entry has one beginning with Escape.
void addKey(TERMINFO_Entry& entry, const std::string& name, SCAN_Key key, long modifiers)
{
    const char* value = tigetstr(name.c_str());
    if (value == nullptr || value == reinterpret_cast<char*>(-1) || value[0] != '\x1b' ||
        value[1] == '\0')
        return;
    entry.keys.push_back({value, key, modifiers});
}

bool hasString(const char* name)
{
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<char*>(-1);
}

}  // namespace

TERMINFO_Entry TERMINFO_Read(const char* term)
{
    TERMINFO_Entry entry;
    if (term == nullptr || term[0] == '\0')
        return entry;
    // The library looks at its descriptor only for the window's size; a
    // descriptor of its own keeps it off the terminal.
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    TERMINAL* previous = cur_term;
    int error = 0;
    bool found = setupterm(term, fd, &error) == 0;  // the library's OK
    if (fd >= 0)
        close(fd);
    if (!found)
        return entry;
    entry.found = true;
    entry.cursorAddressing = hasString("cup");
    entry.bold = hasString("bold");
    entry.reverse = hasString("rev");
    for (const KeyCapability& capability : KEY_CAPABILITIES)
        addKey(entry, capability.name, capability.key, capability.modifiers);
    for (const KeyCapability& capability : MODIFIED_KEYS) {
        addKey(entry, capability.name, capability.key, HOSTKEYS_SHIFT);
        for (char digit = FIRST_MODIFIER_DIGIT; digit <= LAST_MODIFIER_DIGIT; ++digit)
            addKey(entry, capability.name + std::string(1, digit), capability.key, digit - '1');
    }
    del_curterm(set_curterm(previous));
    return entry;
}

const TERMINFO_Entry& TERMINFO_User()
{
    static const TERMINFO_Entry entry = TERMINFO_Read(std::getenv("TERM"));
    return entry;
}

std::string TERMINFO_CannotDraw()
{
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0')
        return "TERM is not set: the terminal's kind is unknown";
    const TERMINFO_Entry& entry = TERMINFO_User();
    if (!entry.found)
        return "TERM=" + QUOTE_Quoted(term) + ": no terminfo entry for that kind of terminal";
    if (!entry.cursorAddressing)
        return "TERM=" + QUOTE_Quoted(term) + ": the terminal cannot move its cursor";
    return "";
}
