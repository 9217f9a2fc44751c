// keyboard.h: the PC keyboard's host side. Any host thread (terminal
// decoder, standard input, key script, a display window) hands set-1
// scan-code bytes to the keyboard controller here; the main thread delivers
// each as one IRQ 1, in order, each once the program has had the chance to
// see the one before.
#pragma once

#include <cstddef>
#include <cstdint>

// Queues the bytes of one key event (a prefix byte with the byte it
// prefixes) together, so no other thread's bytes come between them.
// Thread-safe; false, queuing nothing, when the queue lacks room. The last
// byte's sequence number, which the hand-over hook reports, goes to
// lastSequence when it is not null.
bool KBC_HostScanCodes(const std::uint8_t* bytes, std::size_t count, std::uint32_t* lastSequence);
bool KBC_HostScanCode(std::uint8_t byte);

// A keyboard is attached: the host attaches one at power-on (a terminal, a
// window, a pipe or a key script types on it). Without one, a key read that
// finds the system's buffer empty answers at once (getch gives 0), so a
// program of the engine alone never waits for a key that cannot come.
void KBC_AttachKeyboard(bool attached);
bool KBC_KeyboardAttached();

// Called, on the queuing thread, when host bytes were queued: the host wakes
// the main thread to take them.
using KBC_QueuedHook = void (*)();
void KBC_SetQueuedHook(KBC_QueuedHook hook);

// Called when a host byte moves into the controller's output register, on
// the main thread with the interrupt flag held, maybe inside the IRQ
// signal's handler: it must be async-signal-safe. ns is the machine's time (PC_NowNs).
using KBC_HandOverHook = void (*)(std::uint8_t byte, std::uint32_t sequence, std::int64_t ns);
void KBC_SetHandOverHook(KBC_HandOverHook hook);

// Bytes wait in the queue (for the program's look or their IRQ).
bool KBC_HostBytesWaiting();
// Every byte was handed over, handled and looked at by the program.
bool KBC_KeysSeen();
// When the byte in the output register was handed over (the machine's
// nanoseconds), for measurements inside its IRQ 1 handler.
std::int64_t KBC_CurrentHandOverNs();
