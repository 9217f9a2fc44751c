// cpu.cpp: the processor's side of the emulated PC: the interrupt vector
// table, the interrupt flag, I/O port dispatch and the delivery of IRQs.
//
// Delivery follows the PC: an IRQ that the interrupt controller grants runs
// the handler on its vector with the flag clear; when the handler returns the
// flag is what it was before (IRET). A handler is never re-entered: its line
// is not granted again until it has returned, even when it sent its end of
// interrupt and set the flag before returning. Everything here is
// async-signal-safe (atomics and plain memory), since in real time it runs
// inside the IRQ signal handler.
#include "pc/devices.h"
#include "pc/teletype.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "pc/startorder.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <ctime>

namespace {

constexpr unsigned VECTOR_COUNT = 256;
constexpr std::uint32_t PORT_RECORD_CAPACITY = 1u << 16;

PC_Handler vectors[VECTOR_COUNT];
std::atomic<bool> interruptFlag{true};
// Set by the IRQ signal when it found the flag clear: the next point that
// sets the flag delivers.
std::atomic<bool> signalMissed{false};
std::atomic<std::uint32_t> busyLines{0};
std::atomic<bool> deliveryStopped{false};
// Handlers run since power-up; the idle call compares it with its value when
// the previous idle call returned.
std::atomic<std::uint32_t> deliveredCount{0};
std::uint32_t deliveredAtLastReturn = 0;  // main flow only
std::atomic<bool> programWaited{false};
PC_IdleHook idleHook = nullptr;
std::atomic<PC_PageHook> pageHook{nullptr};

PC_PortWrite portRecord[PORT_RECORD_CAPACITY];
std::atomic<std::uint32_t> portRecordCount{0};

// Runs every deliverable IRQ, most urgent first. The flag is clear on entry
// and on return.
void deliverPending()
{
    while (!deliveryStopped.load()) {
        KBC_Pump();
        PIT_Pump();
        int line = PIC_Acknowledge(busyLines.load());
        if (line < 0)
            return;
        std::uint32_t bit = 1u << line;
        busyLines.fetch_or(bit);
        if (PC_Handler handler = vectors[PC_IRQ_VECTOR_BASE + static_cast<unsigned>(line)])
            handler();
        if (PC_PageHook hook = pageHook.load())
            hook();  // between two interrupts: the page as the handler left it
        interruptFlag.store(false);
        deliveredCount.fetch_add(1);
        busyLines.fetch_and(~bit);
        if (static_cast<unsigned>(line) == PC_IRQ_KEYBOARD)
            KBC_InterruptDone();
        else if (static_cast<unsigned>(line) == PC_IRQ_TIMER)
            KBC_TimerPeriodDone(PIT_DeliveredPeriodCycles());
    }
}

// Sets the flag, delivering first what is pending. The flag is clear on entry.
void enableAndDeliver()
{
    for (;;) {
        signalMissed.store(false);
        deliverPending();
        interruptFlag.store(true);
        if (!signalMissed.load())
            return;
        interruptFlag.store(false);
    }
}

// The processor at power-up: interrupts on, no IRQ in progress, the
// system's handlers on 08h and 09h and no other vector set.
void resetProcessor()
{
    for (PC_Handler& handler : vectors)
        handler = nullptr;
    vectors[PC_VECTOR_TIMER] = BIOS_ClockHandler;
    vectors[PC_VECTOR_KEYBOARD] = BIOS_KeyboardHandler;
    busyLines.store(0);
    deliveredAtLastReturn = deliveredCount.load();
    programWaited.store(false);
    idleHook = nullptr;
    deliveryStopped.store(false);
    signalMissed.store(false);
    interruptFlag.store(true);
}

// Keeps a port write for PC_PortWrites; writes beyond the capacity are not kept.
void recordPortWrite(std::uint16_t port, std::uint8_t value)
{
    std::uint32_t n = portRecordCount.load();
    if (n < PORT_RECORD_CAPACITY) {
        portRecord[n] = {port, value};
        portRecordCount.store(n + 1);
    }
}

void resetPortWrites() { portRecordCount.store(0); }

}  // namespace

namespace {

// The machine at power-up (its place in the start-up in startorder.h): the
// console's descriptors there, devices reset, DOS names rooted in the start
// directory. Every program that runs the engine links this file.
struct PowerUp {
    PowerUp()
    {
        openMissingStandardDescriptors();
        DOS_SetRoot(".");
        PC_Reset();
    }

    // A standard descriptor that is closed is opened on /dev/null, so that
    // nothing the program opens later takes its number and receives what is
    // meant for the console.
    static void openMissingStandardDescriptors()
    {
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
            if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
                continue;
            int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
};
__attribute__((init_priority(STARTORDER_POWER_UP))) PowerUp powerUp;

}  // namespace

bool CPU_HoldInterrupts() { return interruptFlag.exchange(false); }

void CPU_ReleaseInterrupts(bool wasEnabled)
{
    if (wasEnabled)
        enableAndDeliver();
    else
        interruptFlag.store(false);
}

bool CPU_InterruptsEnabled() { return interruptFlag.load(); }

void CPU_DeliverDue() { CPU_ReleaseInterrupts(CPU_HoldInterrupts()); }

void CPU_InterruptSignal()
{
    if (interruptFlag.exchange(false))
        enableAndDeliver();
    else
        signalMissed.store(true);
}

void CPU_StopDelivery() { deliveryStopped.store(true); }

std::uint32_t CPU_DeliveredCount() { return deliveredCount.load(); }

void CPU_NoteWait() { programWaited.store(true); }

// A wait may be the program's look at the last key byte (kbc.cpp), which
// lets the controller hand over the next one, delivered here at once. The
// processor sleeps only when no interrupt came since the previous wait
// returned, so a pass never sleeps through a change it has not seen.
bool CPU_EnterWait()
{
    CPU_NoteWait();
    KBC_WaitBegins();
    if (!interruptFlag.load())
        return false;
    CPU_DeliverDue();
    return deliveredCount.load() == deliveredAtLastReturn;
}

void CPU_LeaveWait()
{
    deliveredAtLastReturn = deliveredCount.load();
    KBC_WaitReturned();
}

void PC_SetPageHook(PC_PageHook hook) { pageHook.store(hook); }

void CPU_PageChanged()
{
    if (PC_PageHook hook = pageHook.load())
        hook();
}

void PC_SetIdleHook(PC_IdleHook hook) { idleHook = hook; }

bool PC_ProgramHasWaited() { return programWaited.load(); }

// A halt: with interrupts off nothing could end it, so the call returns.
// Without a hook nothing could end it either; a nap of 1 ms stands in.
void DOS_ReleaseTimeSlice()
{
    std::uint32_t before = deliveredAtLastReturn;
    if (CPU_EnterWait()) {
        if (idleHook) {
            idleHook(before);
        } else {
            timespec nap{0, 1000000L};
            nanosleep(&nap, nullptr);
            CPU_DeliverDue();
        }
    }
    CPU_LeaveWait();
}

// The vector's handler; a vector out of range answers null.
PC_Handler _dos_getvect(unsigned vector)
{
    return vector < VECTOR_COUNT ? vectors[vector] : nullptr;
}

// The handler runs for the vector's interrupts from now on. The store is done
// with the flag held so that no IRQ sees half a change.
void _dos_setvect(unsigned vector, PC_Handler handler)
{
    if (vector >= VECTOR_COUNT)
        return;
    bool was = CPU_HoldInterrupts();
    vectors[vector] = handler;
    CPU_ReleaseInterrupts(was);
}

void _disable() { interruptFlag.store(false); }

void _enable()
{
    interruptFlag.store(false);
    enableAndDeliver();
}

// As "pushf; call far": the handler runs with the caller's flag, and the flag
// is the caller's again afterwards.
void PC_CallHandler(PC_Handler handler)
{
    bool was = interruptFlag.load();
    if (handler)
        handler();
    CPU_ReleaseInterrupts(was);
}

// A read of a port no device answers gives FFh, as an open bus does.
std::uint8_t inp(std::uint16_t port)
{
    bool was = CPU_HoldInterrupts();
    std::uint8_t value = 0xFF;
    if (port == PIC_COMMAND_PORT || port == PIC_MASK_PORT)
        value = PIC_ReadPort(port);
    else if (port >= PIT_CHANNEL0_PORT && port <= PIT_LAST_PORT)
        value = PIT_ReadPort(port);
    else if (port == KBC_DATA_PORT || port == KBC_CONTROL_PORT || port == KBC_STATUS_PORT)
        value = KBC_ReadPort(port);
    CPU_ReleaseInterrupts(was);
    return value;
}

void outp(std::uint16_t port, std::uint8_t value)
{
    bool was = CPU_HoldInterrupts();
    recordPortWrite(port, value);
    if (port == PIC_COMMAND_PORT || port == PIC_MASK_PORT)
        PIC_WritePort(port, value);
    else if (port >= PIT_CHANNEL0_PORT && port <= PIT_LAST_PORT)
        PIT_WritePort(port, value);
    else if (port == KBC_DATA_PORT || port == KBC_CONTROL_PORT || port == KBC_STATUS_PORT)
        KBC_WritePort(port, value);
    CPU_ReleaseInterrupts(was);
}

void PC_Reset()
{
    interruptFlag.store(false);
    PIC_Reset();
    PIT_Reset();
    KBC_Reset();
    BIOS_Reset();
    resetPortWrites();
    resetProcessor();
    TELETYPE_Home();
}

void PIC_RaiseIRQ(unsigned line)
{
    bool was = CPU_HoldInterrupts();
    PIC_Latch(line);
    CPU_ReleaseInterrupts(was);
}

std::vector<PC_PortWrite> PC_PortWrites()
{
    std::uint32_t n = portRecordCount.load();
    return std::vector<PC_PortWrite>(portRecord, portRecord + n);
}

void PC_ClearPortWrites() { resetPortWrites(); }
