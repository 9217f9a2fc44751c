// settings.h: the machine's settings from the environment and the key
// script format.
//
//   ORVANE_SCANCODES=FILE     keys from a script instead of standard input
//   ORVANE_KEY_INTERVAL_MS=N  milliseconds before each typed or scripted byte
//   ORVANE_RECORD=FILE        every key byte handed over, written as a script
//   ORVANE_DISPLAY=NAME       the display, chosen at power-on (display.h)
//
// A key script holds two-digit hexadecimal scan-code bytes separated by white
// space, delivered in order; "+N" waits N milliseconds (at most a day each,
// a year in all); '#' starts a comment that runs to the end of the line.
// The script is read as it goes: the start reads what it holds at once (a
// bounded part), the input thread the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SETTINGS_ScriptItem {
    bool isWait;
    std::uint8_t byte;     // when not a wait
    std::uint32_t waitMs;  // when a wait
};

// The longest wait a script may hold in one token.
constexpr std::uint32_t SETTINGS_MAX_WAIT_MS = 86400000;
// The longest token a script may hold (leading zeros of a wait included).
constexpr std::size_t SETTINGS_MAX_TOKEN_BYTES = 32;

// Reads a key script fed in pieces of any size, handing out each item as
// soon as its token ends; any split of a text gives what the whole text
// gives. It keeps one token at most, never a line.
// - A token ends at white space (C's isspace), at '#' or at the text's end.
// - A text with a NUL byte, or a token with a byte that is not printable
//   ASCII, is no script: refused at that byte.
// - A token longer than SETTINGS_MAX_TOKEN_BYTES is refused at its next byte.
// - The waits' sum is checked as each wait is read.
// - After a refusal it reads nothing more.
class SETTINGS_ScriptReader {
public:
    // Reads the next piece, appending the items it completes; false once
    // refused.
    bool Feed(std::string_view piece, std::vector<SETTINGS_ScriptItem>& items);
    // The text has ended, and its last token with it.
    bool Finish(std::vector<SETTINGS_ScriptItem>& items);
    bool Refused() const { return refused; }
    // The refused line, counted from 1, and what is wrong there and what is
    // accepted.
    unsigned BadLine() const { return line; }
    const std::string& Problem() const { return problem; }

private:
    bool endToken(std::vector<SETTINGS_ScriptItem>& items);
    bool refuse(std::string why);

    char token[SETTINGS_MAX_TOKEN_BYTES + 1];
    std::size_t tokenBytes = 0;
    bool inComment = false;
    unsigned line = 1;
    std::uint64_t waitedMs = 0;
    bool refused = false;
    std::string problem;
};

struct SETTINGS_Values {
    bool haveScript = false;
    std::string scriptPath;
    // The script as the start read it: its items, the reader that goes on
    // from there and the descriptor of the rest (-1: it was read to its end).
    std::vector<SETTINGS_ScriptItem> script;
    SETTINGS_ScriptReader scriptReader;
    int scriptFd = -1;
    std::uint32_t keyIntervalMs = 30;
    std::string recordPath;
    int recordFd = -1;  // open for writing, non-blocking, when recording
};

// How a message names a setting and its value: NAME="value": with the
// value escaped and cut (pc/quote.h).
std::string SETTINGS_Named(const char* name, const char* value);

// ORVANE_DISPLAY as it is now (the display is chosen at power-on); null
// when unset or empty.
const char* SETTINGS_Display();

// Parses a whole key script; on a bad token, a text that is no script, or
// at the wait that makes the waits add up to more than a year, answers false
// with the line (from 1) and what is wrong there and what is accepted.
bool SETTINGS_ParseScript(const std::string& text, std::vector<SETTINGS_ScriptItem>& items,
    unsigned& badLine, std::string& problem);

// The one-line message about the key script at path: its setting, the path
// quoted, then what.
std::string SETTINGS_ScriptMessage(const std::string& path, const std::string& what);
// The message that refuses the script for the reader's bad line.
std::string SETTINGS_ScriptRefusal(const std::string& path, const SETTINGS_ScriptReader& reader);

// Reads the settings from the two values (null when unset); on a bad one
// answers false with the one-line message that names it. The script is
// opened without waiting (a FIFO before its writer included) and what it
// holds at once, up to 64 KiB, is read and checked.
bool SETTINGS_Read(const char* scriptPath, const char* intervalMs, SETTINGS_Values& settings,
    std::string& message);

// Creates (or empties) the record file named by recordPath (null or empty:
// no recording) into settings.recordFd, non-blocking. Refuses the key script
// being read, a FIFO with no reader and a file that cannot be created, with
// the one-line message.
bool SETTINGS_OpenRecord(const char* recordPath, SETTINGS_Values& settings, std::string& message);
