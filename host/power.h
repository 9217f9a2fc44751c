// power.h: the machine's life in real time: power on and off, for programs,
// and what the host's threads ask of it.
#pragma once

#include <cstdint>
#include <string>

// Starts the machine in real time: the interval timer against the host's
// clock, keys from the terminal, standard input or ORVANE_SCANCODES, and
// interrupt delivery by signal on the calling (main) thread.
void PC_PowerOn();

// The end of the keys of a key script or of piped text, when they were the
// only keys (no terminal, no window): no key can come after them.
struct PC_InputEnd {
    // What ended, for a message: "ORVANE_SCANCODES=keys.txt: the key script"
    // or "standard input: the typed text".
    std::string source;
    bool escapePressed;  // an Escape press was among the keys
};
// Called once, on the input thread, when that input has ended and the
// program has looked at its last key. The default detaches the keyboard:
// from then on a key read that finds the system's buffer empty (getch, and
// the engine's waits through it) answers 0 at once, as without a keyboard,
// and a program that delays, idles or computes runs on. A hook of the
// program's own replaces the default (tstevent ends as a hang-up there).
using PC_InputEndHook = void (*)(const PC_InputEnd& end);
// Installs the hook, before PC_PowerOn; null puts the default back.
void PC_SetInputEndHook(PC_InputEndHook hook);

// Stops interrupt delivery and input, restores the terminal. Idempotent;
// also runs on every exit path.
void PC_PowerOff();

// Wakes the main thread to take host time or input: by futex while it is
// halted, else by the IRQ signal. Any thread; async-signal-safe.
void POWER_WakeMain();
// The main thread is halted in the idle call (it keeps the timer's time).
bool POWER_MainHalted();
// When the machine's passive state was set up: the program's start.
std::int64_t POWER_StartNs();
