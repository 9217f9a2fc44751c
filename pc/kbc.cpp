// kbc.cpp: the keyboard controller (8042) as the engine sees it.
//
// Scan-code bytes from the keyboard wait in order in a queue; the controller
// moves one into its output register and raises IRQ 1, and takes the next
// only after that IRQ's handler has returned: one byte per IRQ 1. Port 60h
// reads the output register, port 61h reads and writes the system control
// value (the keyboard acknowledge), port 64h reads the status. Commands to
// the keyboard or the controller are accepted and ignored.
//
// Bytes from the host's keyboard (terminal, window, script, typed text) obey
// one more rule, so that no key is lost to host timing: such a byte is handed
// over only once the program has had the chance to see the previous byte.
// The program's progress decides, never the host's speed:
// - after the previous byte's handler, a wait (idle call, delay, key read)
//   returned, and then the program began a wait again: it made one whole
//   pass after that handler, whatever timer interrupts came during the pass;
// - for a program that makes no wait at all, once a second of the timer's
//   periods went by after that handler (a catch-up burst counting as one
//   period), far longer than any key's handling takes. Periods while the
//   program is held in a blocking host call (its console output to a pipe
//   nobody reads) do not count: it had no chance to look meanwhile.
// The test controls' bytes (KBC_Send) go at once, as a keyboard that types
// faster than anyone looks.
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
// A second of the timer's input clock, for a program that never waits.
constexpr std::uint64_t LOOK_TIMER_CYCLES = PIT_INPUT_HZ;

struct QueuedByte {
    std::uint8_t byte;
    bool fromHost;
};

QueuedByte queue[QUEUE_BYTES];
std::atomic<std::uint32_t> queueHead{0};  // next to take (main thread); also its sequence number
std::atomic<std::uint32_t> queueTail{0};  // next free (producers)
std::mutex producers;

std::atomic<std::uint8_t> outputRegister{0};
std::atomic<std::int64_t> outputHandOverNs{0};
std::atomic<bool> outputBusy{false};  // its IRQ 1 is raised and not yet handled
std::atomic<bool> outputUnread{false};
std::atomic<std::uint8_t> controlValue{0};
// The last byte's handler returned and the program has not looked since;
// a wait returned after that handler; the timer's cycles since it.
std::atomic<bool> lookPending{false};
std::atomic<bool> waitReturnedSince{false};
std::atomic<std::uint64_t> timerCyclesSince{0};
std::atomic<unsigned> heldInHostCalls{0};
std::atomic<KBC_HandOverHook> handOverHook{nullptr};
std::atomic<KBC_QueuedHook> queuedHook{nullptr};
std::atomic<bool> keyboardAttached{false};

bool enqueue(
    const std::uint8_t* bytes, std::size_t count, bool fromHost, std::uint32_t* lastSequence)
{
    std::lock_guard<std::mutex> lock(producers);
    std::uint32_t tail = queueTail.load();
    if (count > QUEUE_BYTES - (tail - queueHead.load()))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        queue[(tail + i) % QUEUE_BYTES] = {bytes[i], fromHost};
    queueTail.store(tail + static_cast<std::uint32_t>(count));
    if (lastSequence)
        *lastSequence = tail + static_cast<std::uint32_t>(count) - 1;
    return true;
}

// A host byte waits for the program's look at the previous one.
bool mayHandOver(const QueuedByte& next) { return !next.fromHost || !lookPending.load(); }

}  // namespace

void KBC_Reset()
{
    std::lock_guard<std::mutex> lock(producers);
    queueHead.store(queueTail.load());
    outputRegister.store(0);
    outputHandOverNs.store(0);
    outputBusy.store(false);
    outputUnread.store(false);
    controlValue.store(0);
    lookPending.store(false);
    waitReturnedSince.store(false);
    timerCyclesSince.store(0);
}

void KBC_Pump()
{
    if (outputBusy.load())
        return;
    std::uint32_t head = queueHead.load();
    if (head == queueTail.load())
        return;
    QueuedByte next = queue[head % QUEUE_BYTES];
    if (!mayHandOver(next))
        return;
    // Busy before the queue moves on, so that KBC_KeysSeen never finds both
    // the queue and the register empty while a byte is on its way.
    outputBusy.store(true);
    queueHead.store(head + 1);
    std::int64_t now = PC_NowNs();
    outputRegister.store(next.byte);
    outputHandOverNs.store(now);
    outputUnread.store(true);
    PIC_Latch(PC_IRQ_KEYBOARD);
    if (KBC_HandOverHook hook = handOverHook.load(); hook && next.fromHost)
        hook(next.byte, head, now);
}

// The look is pending before the register is free, for the same reason.
void KBC_InterruptDone()
{
    waitReturnedSince.store(false);
    timerCyclesSince.store(0);
    lookPending.store(true);
    outputBusy.store(false);
}

void KBC_TimerPeriodDone(std::uint32_t cycles)
{
    if (lookPending.load() && heldInHostCalls.load() == 0 &&
        timerCyclesSince.fetch_add(cycles) + cycles >= LOOK_TIMER_CYCLES)
        lookPending.store(false);
}

void KBC_HeldInHostCall(bool held)
{
    if (held)
        heldInHostCalls.fetch_add(1);
    else
        heldInHostCalls.fetch_sub(1);
}

void KBC_WaitBegins()
{
    if (waitReturnedSince.load())
        lookPending.store(false);
}

void KBC_WaitReturned() { waitReturnedSince.store(true); }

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

void KBC_Send(std::uint8_t byte) { KBC_Send(std::vector<std::uint8_t>{byte}); }

void KBC_Send(const std::vector<std::uint8_t>& bytes)
{
    enqueue(bytes.data(), bytes.size(), false, nullptr);
    CPU_DeliverDue();
}

bool KBC_HostScanCodes(const std::uint8_t* bytes, std::size_t count, std::uint32_t* lastSequence)
{
    if (count == 0 || !enqueue(bytes, count, true, lastSequence))
        return false;
    if (KBC_QueuedHook hook = queuedHook.load())
        hook();
    return true;
}

bool KBC_HostScanCode(std::uint8_t byte) { return KBC_HostScanCodes(&byte, 1, nullptr); }

void KBC_AttachKeyboard(bool attached) { keyboardAttached.store(attached); }

bool KBC_KeyboardAttached() { return keyboardAttached.load(); }

void KBC_SetQueuedHook(KBC_QueuedHook hook) { queuedHook.store(hook); }

void KBC_SetHandOverHook(KBC_HandOverHook hook) { handOverHook.store(hook); }

bool KBC_HostBytesWaiting() { return queueHead.load() != queueTail.load(); }

bool KBC_KeysSeen() { return !KBC_HostBytesWaiting() && !outputBusy.load() && !lookPending.load(); }

std::int64_t KBC_CurrentHandOverNs() { return outputHandOverNs.load(); }
