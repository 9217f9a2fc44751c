// input.h: where the keyboard's bytes come from in real time: a key
// script (ORVANE_SCANCODES), the terminal on standard input, or the text
// piped into it.
#pragma once

#include "host/settings.h"

// Starts the input thread for the settings; keys go to KBC_HostScanCodes.
// False with what could not be made and why.
bool INPUT_Start(const SETTINGS_Values& settings, std::string& error);
// Stops and joins it, then closes the record. Idempotent.
void INPUT_Stop();
// Tells on standard error, once the input thread has ended, how many
// characters the terminal typed that the PC's US layout has no key for,
// and which (escaped).
void INPUT_TellUntyped();
// For an end by signal, from the exit handler on the main thread: the
// input thread ends, closes the record and tells what the record, the
// untyped characters and the console lost, as the normal end does; this
// returns once it did, or after a second without them (the thread may need
// what the interrupted main flow holds). Nothing when the thread is not
// running.
// Async-signal-safe.
void INPUT_TellEndNotes();
