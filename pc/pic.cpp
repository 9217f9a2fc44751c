// pic.cpp: the 8259 programmable interrupt controller (master only).
//
// Models the request register (one latched request per line: a second
// request before the first is taken is lost, as on the chip), the in-service
// register with fixed priority (IRQ 0 highest), the mask register at port
// 21h, non-specific (20h) and specific (60h + line) end of interrupt, and the
// reads of the request and in-service registers (OCW3 0Ah, 0Bh). Left out:
// the initialisation words, rotation, special mask mode and the slave
// controller.
#include "pc/devices.h"
#include "pc/machine.h"

#include <atomic>

namespace {

constexpr std::uint8_t OCW3_READ_IRR = 0x0A;
constexpr std::uint8_t OCW3_READ_ISR = 0x0B;
constexpr std::uint8_t SPECIFIC_EOI = 0x60;  // low three bits: the line

std::atomic<std::uint8_t> requests{0};   // IRR
std::atomic<std::uint8_t> inService{0};  // ISR
std::atomic<std::uint8_t> masks{0};      // IMR
std::atomic<bool> readInService{false};  // what a read of port 20h answers
std::atomic<std::uint32_t> eoiCount{0};

// Lowest set bit, or 8 when none.
unsigned lowestBit(std::uint8_t bits)
{
    for (unsigned line = 0; line < PC_IRQ_LINES; ++line)
        if (bits & (1u << line))
            return line;
    return PC_IRQ_LINES;
}

void endOfInterrupt(unsigned line)
{
    if (line < PC_IRQ_LINES)
        inService.fetch_and(static_cast<std::uint8_t>(~(1u << line)));
    eoiCount.fetch_add(1);
}

}  // namespace

void PIC_Reset()
{
    requests.store(0);
    inService.store(0);
    masks.store(0);
    readInService.store(false);
    eoiCount.store(0);
}

void PIC_Latch(unsigned line)
{
    if (line < PC_IRQ_LINES)
        requests.fetch_or(static_cast<std::uint8_t>(1u << line));
}

bool PIC_IsLatched(unsigned line)
{
    return line < PC_IRQ_LINES && (requests.load() & (1u << line));
}

// A request is granted when no line of equal or higher priority is in
// service; among those, the lowest line wins.
int PIC_Acknowledge(std::uint32_t busyLines)
{
    std::uint8_t eligible = static_cast<std::uint8_t>(requests.load() & ~masks.load() & ~busyLines);
    unsigned line = lowestBit(eligible);
    if (line >= lowestBit(inService.load()))
        return -1;
    std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    requests.fetch_and(static_cast<std::uint8_t>(~bit));
    inService.fetch_or(bit);
    return static_cast<int>(line);
}

std::uint8_t PIC_ReadPort(std::uint16_t port)
{
    if (port == PIC_MASK_PORT)
        return masks.load();
    return readInService.load() ? inService.load() : requests.load();
}

void PIC_WritePort(std::uint16_t port, std::uint8_t value)
{
    if (port == PIC_MASK_PORT) {
        masks.store(value);
        return;
    }
    if (value == PIC_EOI)
        endOfInterrupt(lowestBit(inService.load()));
    else if ((value & 0xF8) == SPECIFIC_EOI)
        endOfInterrupt(value & 0x07u);
    else if (value == OCW3_READ_IRR || value == OCW3_READ_ISR)
        readInService.store(value == OCW3_READ_ISR);
}

std::uint32_t PIC_EoiCount() { return eoiCount.load(); }
