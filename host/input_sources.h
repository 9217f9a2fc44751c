// input_sources.h: the input thread's sources of keys, made into key events
// for pacing: the key script read as it goes, typed text from standard
// input, and the terminal's keys.
#pragma once

#include "host/hostkeys.h"
#include "host/pacing.h"
#include "host/settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// No more of a script or typed text is read while this many key events wait.
constexpr std::size_t INPUT_TYPED_AHEAD_EVENTS = 1024;

// What of the key script is read but not yet key events, and the rest of
// the file behind it.
struct INPUT_ScriptFeed {
    std::vector<SETTINGS_ScriptItem> items;
    std::size_t next = 0;  // the first item not yet in a key event
    SETTINGS_ScriptReader reader;
    int fd = -1;               // what is left to read; -1 once read to its end or refused
    PACING_EventBytes event;   // the key event being gathered
    std::uint64_t waitMs = 0;  // the waits before it
};

// The keys of the sources waiting to be paced, and what is known of their
// ends.
struct INPUT_Sources {
    PACING_Keys scripted;  // the key script or the typed text
    PACING_Keys taps;      // a plain terminal's characters
    bool scriptedEnded = false;
    bool escapeScripted = false;
    std::string refusal;            // a bad line or read of the script: ends the run with status 2
    std::int64_t typedPauseNs = 0;  // no typed text is read before
    bool listening = false;         // the program has waited: scripted keys may go
    bool terminalOpen = false;
    bool mayEnd = false;   // no terminal, no window: the scripted keys are all
    bool endTold = false;  // the refusal or the input-end hook has been given the end

    bool pushed = false;  // the kitty protocol's flags are pushed
};

// Makes key events of the script's items read so far, until
// INPUT_TYPED_AHEAD_EVENTS wait; waits add up before the event they precede
// (inside a prefixed event too). At the script's end an unfinished event
// goes as it is.
void INPUT_ScriptEvents(INPUT_Sources& s, INPUT_ScriptFeed& f);
// The script's rest is read now: its items are all key events, and few wait.
bool INPUT_ScriptWanted(const INPUT_Sources& s, const INPUT_ScriptFeed& f);
// Reads the next piece of the script at path, which poll found readable:
// its items, its end, or the refusal that ends the run once the keys before
// it went.
void INPUT_ReadScript(INPUT_Sources& s, INPUT_ScriptFeed& f, const std::string& path);
// Reads what standard input holds as typed text; false at its end. Text
// that types nothing pauses the reading.
bool INPUT_ReadTypedText(INPUT_Sources& s);
// Decodes what the terminal sent (readable: standard input has bytes); a
// kitty terminal's key events go at once (behind any taps still waiting,
// to keep their order), a plain terminal's become paced taps. False at the
// terminal's end.
bool INPUT_ReadTerminal(INPUT_Sources& s, HOSTKEYS_Decoder& decoder, bool readable);
