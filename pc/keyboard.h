// keyboard.h: the PC keyboard's host side. Any host thread (terminal
// decoder, standard input, key script, a display window) hands set-1
// scan-code bytes to the keyboard controller here; the main thread delivers
// each as one IRQ 1, in order.
#pragma once

#include <cstdint>

// Queues a byte as sent now. Thread-safe; false when the queue is full.
bool KBC_HostScanCode(std::uint8_t byte);
// The same with the byte's due time (CLOCK_MONOTONIC nanoseconds), which
// KBC_CurrentDueNs answers while its IRQ 1 is handled.
bool KBC_HostScanCodeDue(std::uint8_t byte, std::int64_t dueNs);
std::int64_t KBC_CurrentDueNs();
