// settings.h: the machine's settings from the environment and the key
// script format.
//
//   ORVANE_SCANCODES=FILE     keys from a script instead of standard input
//   ORVANE_KEY_INTERVAL_MS=N  milliseconds before each typed or scripted byte
//   ORVANE_RECORD=FILE        every key byte handed over, written as a script
//
// A key script holds two-digit hexadecimal scan-code bytes separated by white
// space, delivered in order; "+N" waits N milliseconds (at most a day each,
// a year in all); '#' starts a comment that runs to the end of the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SETTINGS_ScriptItem {
    bool isWait;
    std::uint8_t byte;     // when not a wait
    std::uint32_t waitMs;  // when a wait
};

struct SETTINGS_Values {
    bool haveScript = false;
    std::string scriptPath;
    std::vector<SETTINGS_ScriptItem> script;
    std::uint32_t keyIntervalMs = 30;
    std::string recordPath;
    int recordFd = -1;  // open for writing when recording
};

// The longest wait a script may hold in one token.
constexpr std::uint32_t SETTINGS_MAX_WAIT_MS = 86400000;

// Parses a key script; on a bad token, or at the wait that makes the waits
// add up to more than a year, answers false with the line (from 1) and what
// is wrong there and what is accepted.
bool SETTINGS_ParseScript(const std::string& text, std::vector<SETTINGS_ScriptItem>& items,
    unsigned& badLine, std::string& problem);

// Reads the settings from the two values (null when unset); on a bad one
// answers false with the one-line message that names it.
bool SETTINGS_Read(const char* scriptPath, const char* intervalMs, SETTINGS_Values& settings,
    std::string& message);

// Creates (or empties) the record file named by recordPath (null or empty:
// no recording) into settings.recordFd. Refuses the key script being read
// and a file that cannot be created, with the one-line message.
bool SETTINGS_OpenRecord(const char* recordPath, SETTINGS_Values& settings, std::string& message);
