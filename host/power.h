// power.h: what the host's threads ask of the machine's life in real time.
// PC_PowerOn and PC_PowerOff themselves are in pc/machine.h, for programs.
#pragma once

#include "host/settings.h"

#include <cstdint>

// Wakes the main thread to take host time or input: by futex while it is
// halted, else by the IRQ signal. Any thread; async-signal-safe.
void POWER_WakeMain();
// The main thread is halted in the idle call (it keeps the timer's time).
bool POWER_MainHalted();
// When the machine's passive state was set up: the program's start.
std::int64_t POWER_StartNs();
// The settings read at start-up.
const PC_Settings& POWER_StartSettings();
