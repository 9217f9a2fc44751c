// kbc.cpp: the keyboard controller (8042) as the engine sees it.
//
// Scan-code bytes from the keyboard wait in order in a queue; the controller
// moves one into its output register and raises IRQ 1, and takes the next
// only after that IRQ's handler has returned: one byte per IRQ 1. Port 60h
// reads the output register, port 61h reads and writes the system control
// value (the keyboard acknowledge), port 64h reads the status. Commands to
// the keyboard or the controller are accepted and ignored.
//
// The queue is filled from any thread (host input) and drained on the main
// thread with the interrupt flag held: producers serialise on a mutex among
// themselves, the consumer takes no lock.
#include "pc/devices.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

#include <atomic>
#include <mutex>

namespace {

constexpr std::uint32_t QUEUE_BYTES = 4096;  // a power of two
constexpr std::uint8_t STATUS_OUTPUT_FULL = 0x01;
constexpr std::uint8_t STATUS_IDLE = 0x14;  // system flag, keyboard not inhibited

struct QueuedByte {
    std::uint8_t byte;
    std::int64_t dueNs;
};

QueuedByte queue[QUEUE_BYTES];
std::atomic<std::uint32_t> queueHead{0};  // next to take (main thread)
std::atomic<std::uint32_t> queueTail{0};  // next free (producers)
std::mutex producers;

std::atomic<std::uint8_t> outputRegister{0};
std::atomic<std::int64_t> outputDueNs{0};
std::atomic<bool> outputBusy{false};   // its IRQ 1 is raised and not yet handled
std::atomic<bool> outputUnread{false};
std::atomic<std::uint8_t> controlValue{0};

bool enqueue(std::uint8_t byte, std::int64_t dueNs)
{
    std::lock_guard<std::mutex> lock(producers);
    std::uint32_t tail = queueTail.load();
    if (tail - queueHead.load() >= QUEUE_BYTES)
        return false;
    queue[tail % QUEUE_BYTES] = {byte, dueNs};
    queueTail.store(tail + 1);
    return true;
}

}  // namespace

void KBC_Reset()
{
    std::lock_guard<std::mutex> lock(producers);
    queueHead.store(queueTail.load());
    outputRegister.store(0);
    outputDueNs.store(0);
    outputBusy.store(false);
    outputUnread.store(false);
    controlValue.store(0);
}

void KBC_Pump()
{
    if (outputBusy.load())
        return;
    std::uint32_t head = queueHead.load();
    if (head == queueTail.load())
        return;
    QueuedByte next = queue[head % QUEUE_BYTES];
    queueHead.store(head + 1);
    outputRegister.store(next.byte);
    outputDueNs.store(next.dueNs);
    outputBusy.store(true);
    outputUnread.store(true);
    PIC_Latch(PC_IRQ_KEYBOARD);
}

void KBC_InterruptDone()
{
    outputBusy.store(false);
}

std::uint8_t KBC_ReadPort(std::uint16_t port)
{
    if (port == KBC_DATA_PORT) {
        outputUnread.store(false);
        return outputRegister.load();
    }
    if (port == KBC_CONTROL_PORT)
        return controlValue.load();
    return static_cast<std::uint8_t>(STATUS_IDLE | (outputUnread.load() ? STATUS_OUTPUT_FULL : 0));
}

void KBC_WritePort(std::uint16_t port, std::uint8_t value)
{
    if (port == KBC_CONTROL_PORT)
        controlValue.store(value);
}

void KBC_Send(std::uint8_t byte)
{
    KBC_Send(std::vector<std::uint8_t>{byte});
}

void KBC_Send(const std::vector<std::uint8_t>& bytes)
{
    std::int64_t now = RT_NowNs();
    for (std::uint8_t byte : bytes)
        enqueue(byte, now);
    CPU_ReleaseInterrupts(CPU_HoldInterrupts());
}

bool KBC_HostScanCode(std::uint8_t byte)
{
    return KBC_HostScanCodeDue(byte, RT_NowNs());
}

bool KBC_HostScanCodeDue(std::uint8_t byte, std::int64_t dueNs)
{
    if (!enqueue(byte, dueNs))
        return false;
    RT_Notify();
    return true;
}

std::int64_t KBC_CurrentDueNs()
{
    return outputDueNs.load();
}
