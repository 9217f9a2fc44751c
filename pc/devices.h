// devices.h: what the emulated PC's devices offer each other (not the engine).
//
// All machine state lives on the main thread. It changes only while the
// emulated processor's interrupt flag is clear: the main flow clears it for
// the few instructions of a port access, and the IRQ signal handler, which
// runs on the main thread too, delivers nothing while it is clear. Host
// threads never touch that state; they hand over time and key bytes through
// lock-free counters and rings that the main thread drains.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

constexpr unsigned PC_IRQ_VECTOR_BASE = 0x08;  // IRQ 0 to 7 on vectors 08h to 0Fh
constexpr unsigned PC_IRQ_LINES = 8;
constexpr std::uint16_t PIC_MASK_PORT = 0x21;
constexpr std::uint16_t PIT_LAST_PORT = 0x43;  // 40h to 42h: channels 0 to 2
constexpr std::uint16_t KBC_STATUS_PORT = 0x64;

// The signal that wakes the main thread to take host time and input.
constexpr int PC_IRQ_SIGNAL = SIGUSR1;

// ---- Processor (cpu.cpp) ----------------------------------------------------

// Clears the interrupt flag and answers its previous value.
bool CPU_HoldInterrupts();
// Puts back a value answered by CPU_HoldInterrupts; setting it delivers what
// became pending meanwhile.
void CPU_ReleaseInterrupts(bool wasEnabled);
// Entry of the IRQ signal: delivers now when the flag is set, otherwise
// leaves the work to the next point that sets it.
void CPU_InterruptSignal();
// Power-off: no IRQ is delivered any more, whatever is latched.
void CPU_StopDelivery();
// Interrupt handlers run since power-up (it wraps).
std::uint32_t CPU_DeliveredCount();
// The runtime's waits (idle call, delay, key reads) begin and end here. Enter
// answers true when the program may sleep: the flag is set and no interrupt
// was delivered since the previous wait returned, which also counts as the
// program's look at the keys. Leave marks the wait's return.
bool CPU_EnterWait();
void CPU_LeaveWait();
// The program waits for input, as a key read does even when a key is there.
void CPU_NoteWait();

// ---- Interrupt controller (pic.cpp); callers hold the interrupt flag -------

void PIC_Reset();
void PIC_Latch(unsigned line);
bool PIC_IsLatched(unsigned line);
// Moves the most urgent deliverable request to in service and answers its
// line, or -1. Lines in busyLines (their handler still runs) are not taken.
int PIC_Acknowledge(std::uint32_t busyLines);
std::uint8_t PIC_ReadPort(std::uint16_t port);
void PIC_WritePort(std::uint16_t port, std::uint8_t value);

// ---- Interval timer (pit.cpp) -----------------------------------------------

void PIT_Reset();
// Latches IRQ 0 for one period that the clock thread counted and the main
// thread has not yet taken; callers hold the interrupt flag.
void PIT_Pump();
std::uint8_t PIT_ReadPort(std::uint16_t port);
void PIT_WritePort(std::uint16_t port, std::uint8_t value);
// Real time: the clock thread's side.
// Makes the clock thread and its descriptors; false with what could not be
// made and why.
bool PIT_StartClock(std::string& error);
void PIT_StopClock();
// The main thread halts and keeps the time itself meanwhile: the clock
// thread stands back; answers the next period's deadline (CLOCK_MONOTONIC
// ns), or -1 when none is running.
std::int64_t PIT_HaltBegins();
// The halted main thread woke: counts the periods that ended, true when any,
// and has the clock thread keep the next deadline again unless still halted.
bool PIT_HaltCounts();
// Host key bytes were queued: while they wait, the clock thread wakes the
// main thread every millisecond, so that a program that never idles still
// has them handed over.
void PIT_WakeClock();

// ---- Keyboard controller (kbc.cpp) ------------------------------------------

void KBC_Reset();
// Moves the next queued byte into the output register and raises IRQ 1 when
// the register is free; callers hold the interrupt flag.
void KBC_Pump();
// The IRQ 1 handler of the byte in the output register has returned.
void KBC_InterruptDone();
// The program has looked since the last byte's handler returned: the next
// byte from the host may be handed over.
void KBC_ProgramLooked();
std::uint8_t KBC_ReadPort(std::uint16_t port);
void KBC_WritePort(std::uint16_t port, std::uint8_t value);

// ---- BIOS and DOS runtime (bios.cpp) ----------------------------------------

void BIOS_Reset();
void BIOS_ClockHandler();     // vector 08h at power-up
void BIOS_KeyboardHandler();  // vector 09h at power-up

// ---- Real time (power.cpp) --------------------------------------------------

// Wakes the main thread to take host input (any thread; async-signal-safe).
void RT_Notify();
// Makes the calling helper thread wake at its deadlines: no timer slack and,
// where the host allows it, a real-time priority (the thread sleeps between
// deadlines, so it takes little).
void RT_KeepDeadlines();
// The main thread is halted in the idle call (it keeps the timer's time).
bool RT_MainHalted();
// Monotonic clock in nanoseconds.
std::int64_t RT_NowNs();
// When the machine's passive state was set up: the program's start.
std::int64_t PC_StartNs();
