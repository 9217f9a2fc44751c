// devices.h: what the emulated PC's devices offer each other (not the engine,
// not the host: what drives the machine is in machine.h).
//
// All machine state lives on the main thread. It changes only while the
// emulated processor's interrupt flag is clear: the main flow clears it for
// the few instructions of a port access, and the IRQ signal handler, which
// runs on the main thread too, delivers nothing while it is clear. Host
// threads never touch that state; they hand over time and key bytes through
// lock-free counters and rings that the main thread drains.
#pragma once

#include <cstdint>

constexpr unsigned PC_IRQ_VECTOR_BASE = 0x08;  // IRQ 0 to 7 on vectors 08h to 0Fh
constexpr unsigned PC_IRQ_LINES = 8;
constexpr std::uint16_t PIC_MASK_PORT = 0x21;
constexpr std::uint16_t PIT_LAST_PORT = 0x43;  // 40h to 42h: channels 0 to 2
constexpr std::uint16_t KBC_STATUS_PORT = 0x64;

// ---- Processor (cpu.cpp) ----------------------------------------------------

// Clears the interrupt flag and answers its previous value.
bool CPU_HoldInterrupts();
// Puts back a value answered by CPU_HoldInterrupts; setting it delivers what
// became pending meanwhile.
void CPU_ReleaseInterrupts(bool wasEnabled);
// The interrupt flag is set: the main flow runs, outside every handler and
// every section that holds interrupts.
bool CPU_InterruptsEnabled();
// The runtime's waits (idle call, delay, key reads) begin and end here; a
// wait begun after one that returned after a key byte's handler is the
// program's look at that byte. Enter delivers what is due and answers true
// when the program may sleep: the flag is set and no interrupt was delivered
// since the previous wait returned. Leave marks the wait's return.
bool CPU_EnterWait();
void CPU_LeaveWait();
// The program waits for input, as a key read does even when a key is there.
void CPU_NoteWait();
// The text page may have changed: tells the host's display.
void CPU_PageChanged();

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
// The input cycles the timer's IRQ 0 just handled stands for: its divisor,
// or 0 for a period with more already due behind it (a catch-up burst
// counts as one period, its last).
std::uint32_t PIT_DeliveredPeriodCycles();
std::uint8_t PIT_ReadPort(std::uint16_t port);
void PIT_WritePort(std::uint16_t port, std::uint8_t value);

// ---- Keyboard controller (kbc.cpp) ------------------------------------------

void KBC_Reset();
// Moves the next queued byte into the output register and raises IRQ 1 when
// the register is free; callers hold the interrupt flag.
void KBC_Pump();
// The IRQ 1 handler of the byte in the output register has returned.
void KBC_InterruptDone();
// A timer period of that many input cycles was handled (0: a catch-up).
void KBC_TimerPeriodDone(std::uint32_t cycles);
// The main flow is held in a host call that can block for long (a console
// write to a pipe nobody reads, a wait for another program's file lock):
// the timer's periods meanwhile are no time the program had to look.
void KBC_HeldInHostCall(bool held);
// The program's waits (idle call, delay, key read) begin and return: a wait
// begun after a wait that returned after the last byte's handler is the
// program's look at it, and the next byte from the host may go.
void KBC_WaitBegins();
void KBC_WaitReturned();
std::uint8_t KBC_ReadPort(std::uint16_t port);
void KBC_WritePort(std::uint16_t port, std::uint8_t value);

// ---- BIOS and DOS runtime (bios.cpp) ----------------------------------------

void BIOS_Reset();
void BIOS_ClockHandler();     // vector 08h at power-up
void BIOS_KeyboardHandler();  // vector 09h at power-up
