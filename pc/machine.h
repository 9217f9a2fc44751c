// machine.h: the emulated PC's controls, for the programs that run the
// engine and for the tests. The engine itself never includes this header.
#pragma once

#include <cstdint>
#include <vector>

// Hardware constants shared by the devices and the tests.
constexpr unsigned PC_IRQ_TIMER = 0;
constexpr unsigned PC_IRQ_KEYBOARD = 1;
constexpr unsigned PC_VECTOR_TIMER = 0x08;
constexpr unsigned PC_VECTOR_KEYBOARD = 0x09;
constexpr std::uint16_t PIC_COMMAND_PORT = 0x20;
constexpr std::uint8_t PIC_EOI = 0x20;
constexpr std::uint16_t KBC_DATA_PORT = 0x60;
constexpr std::uint16_t KBC_CONTROL_PORT = 0x61;
constexpr std::uint16_t PIT_CHANNEL0_PORT = 0x40;
constexpr std::uint16_t PIT_COMMAND_PORT = 0x43;
constexpr std::uint32_t PIT_INPUT_HZ = 1193181;
constexpr std::uint32_t PC_TEXT_BUFFER_ADDRESS = 0xB8000;
constexpr std::uint32_t PC_TEXT_BUFFER_BYTES = 0x8000;

// ---- Real time ------------------------------------------------------------

// The machine's time in nanoseconds: the host's monotonic clock less the
// stops, across which it stands still (pctime.cpp). Async-signal-safe.
std::int64_t PC_NowNs();
// More than this between two calls of PC_KeepTime is a stop.
constexpr std::int64_t PC_STOP_NS = 250000000;
// The machine's time as PC_NowNs, after taking as a stop the time since the
// previous call when it was longer than PC_STOP_NS or the process was
// continued since. The host's clock calls it at every timer period; so do
// waits that must not end early after a stop. Not from a signal handler.
std::int64_t PC_KeepTime();
// The process was continued after a stop (from a SIGCONT handler: only
// notes it for the next PC_KeepTime). Async-signal-safe.
void PC_NoteContinued();
// The host's monotonic time at which the machine's clock reads machineNs,
// as far as the stops known so far go: for sleeps on the host's clock.
std::int64_t PC_HostNs(std::int64_t machineNs);

// The timer in real time, for the host's clock: periods count against the
// machine's clock from PIT_StartRealTime, each latched for delivery by
// PIT_CountPeriods once it has ended. Callers serialise these calls among
// themselves, outside signal handlers.
void PIT_StartRealTime();
void PIT_StopRealTime();
// Counts every period that ended by nowNs; true when there was one.
bool PIT_CountPeriods(std::int64_t nowNs);
// Periods counted and not yet latched for delivery: at most 256, the
// ring's size; beyond it periods are dropped.
std::uint64_t PIT_PeriodsWaiting();
// The end of the period in progress, or -1 while the channel is stopped.
std::int64_t PIT_NextDeadlineNs();
// Called when the program loads a new count, so the host's clock re-arms;
// any thread, maybe inside the IRQ signal's handler.
using PIT_RateHook = void (*)();
void PIT_SetRateHook(PIT_RateHook hook);

// The host's display: called on the main thread whenever the text page may
// have changed (after every interrupt handler and console write), also
// inside the IRQ signal's handler, so it must be async-signal-safe.
using PC_PageHook = void (*)();
void PC_SetPageHook(PC_PageHook hook);

// The program has waited (idle call, delay or key read) since the reset.
bool PC_ProgramHasWaited();

// What the processor does while halted in an idle call that sleeps, given
// the handler count it waits to see change. Real time installs a sleep until
// the next delivery; a test may raise an IRQ or queue a byte; with none
// installed the call naps 1 ms, delivers what came and returns.
using PC_IdleHook = void (*)(std::uint32_t deliveredBefore);
void PC_SetIdleHook(PC_IdleHook hook);

// ---- The processor, for what drives it in real time -------------------------

// Delivers what is due now when the interrupt flag is set; with the flag
// clear the next point that sets it delivers.
void CPU_DeliverDue();
// Entry of the IRQ signal: delivers now when the flag is set, otherwise
// leaves the work to the next point that sets it.
void CPU_InterruptSignal();
// Power-off: no IRQ is delivered any more, whatever is latched.
void CPU_StopDelivery();
// Interrupt handlers run since power-up (it wraps): an idle hook's halt
// ends once it differs from the count the hook was given.
std::uint32_t CPU_DeliveredCount();

// ---- Deterministic control (tests) ----------------------------------------

// Back to the state after power-up, without real time: system handlers on
// 08h and 09h, no IRQ pending or in service, interrupts on, the timer at
// the system rate, keyboard queue and system keyboard buffer empty, text
// buffer cleared, port and EOI records cleared.
void PC_Reset();

// Latches an IRQ and delivers it at once when the controller and the
// interrupt flag allow.
void PIC_RaiseIRQ(unsigned line);
std::uint32_t PIC_EoiCount();

// Queues scan-code bytes; each one raises IRQ 1 in turn. (A test that types
// from another thread while the program waits attaches a keyboard first,
// KBC_AttachKeyboard in keyboard.h.)
void KBC_Send(std::uint8_t byte);
void KBC_Send(const std::vector<std::uint8_t>& bytes);

// The host clock the machine's time is read from (null: the monotonic
// clock); forgets the stops so far.
using PC_HostClock = std::int64_t (*)();
void PC_SetHostClock(PC_HostClock clock);

// Raises IRQ 0 n times, delivering each, as n periods of the timer.
void PIT_RunInterrupts(unsigned n);
std::uint32_t PIT_Divisor();  // 1 to 65536 (a programmed 0 counts 65536)
// Runs the timer for that many cycles of its 1193181 Hz input clock,
// raising IRQ 0 at the end of every period; answers the number raised.
std::uint32_t PIT_AdvanceCycles(std::uint64_t cycles);
// Real time: the due time (the machine's clock, PC_NowNs) of the period whose
// IRQ 0 is being handled.
std::int64_t PIT_CurrentDeadlineNs();
std::uint32_t PC_SystemClockTicks();  // calls of the system's clock handler

struct PC_PortWrite {
    std::uint16_t port;
    std::uint8_t value;
};
// Every byte written to a port since the last reset or clear, in order.
std::vector<PC_PortWrite> PC_PortWrites();
void PC_ClearPortWrites();

// The directory that DOS names are rooted in (the start directory by default).
void DOS_SetRoot(const char* hostDirectory);
// Tells on standard error, one line a file, what the program's files lost
// since the last call: opens that failed while the name existed (a
// directory, no permission) and writes that failed (a full disk), with how
// many and why.
void DOS_TellFileLosses();
// The same lines for an end by signal, from the exit handler on the engine's
// thread: written as they stood at the last loss, once. Async-signal-safe.
void DOS_TellFileLossesFromSignal();
