// power.h: the machine's life in real time: power on and off, for programs,
// and what the host's threads ask of it.
#pragma once

#include "host/settings.h"

#include <cstdint>

// Starts the machine in real time: the interval timer against the host's
// clock, keys from the terminal, standard input or ORVANE_SCANCODES, and
// interrupt delivery by signal on the calling (main) thread.
void PC_PowerOn();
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
// The settings read at start-up.
const SETTINGS_Values& POWER_StartSettings();
