// stubs.cpp: placeholder machine until the devices land. Replaced piece by piece.
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <cstring>
#include <unistd.h>

namespace {
// Static storage starts out zeroed, so every vector is null until _dos_setvect fills it.
PC_Handler vectors[256];
unsigned char textBuffer[PC_TEXT_BUFFER_BYTES];
std::vector<PC_PortWrite> portWrites;
}

// The mask keeps the index within the table: vector 0x108 reads entry 8.
PC_Handler _dos_getvect(unsigned vector) { return vectors[vector & 0xFF]; }
void _dos_setvect(unsigned vector, PC_Handler handler) { vectors[vector & 0xFF] = handler; }
void _disable() {}
void _enable() {}
void PC_CallHandler(PC_Handler handler) { if (handler) handler(); }
std::uint8_t inp(std::uint16_t) { return 0; }
void outp(std::uint16_t port, std::uint8_t value) { portWrites.push_back({port, value}); }
// Maps only the text buffer, its end excluded; any other address gives null, which callers must
// check. Just the first byte is checked, not the length of an access.
unsigned char* DOS_Linear(std::uint32_t address)
{
    if (address < PC_TEXT_BUFFER_ADDRESS || address >= PC_TEXT_BUFFER_ADDRESS + PC_TEXT_BUFFER_BYTES)
        return nullptr;
    return textBuffer + (address - PC_TEXT_BUFFER_ADDRESS);
}
void delay(unsigned ms) { usleep(ms * 1000u); }
int kbhit() { return 0; }
int getch() { return 0; }
std::FILE* DOS_fopen(const char* dosName, const char* mode) { return std::fopen(dosName, mode); }
int DOS_remove(const char* dosName) { return std::remove(dosName); }

void PC_PowerOn() {}
void PC_PowerOff() {}
// Clears the port log and the text but leaves the vectors, so installed handlers survive a reset.
void PC_Reset() { portWrites.clear(); std::memset(textBuffer, 0, sizeof textBuffer); }
void PIC_RaiseIRQ(unsigned line) { if (PC_Handler h = vectors[8 + line]) h(); }
std::uint32_t PIC_EoiCount() { return 0; }
void KBC_Send(std::uint8_t) {}
void KBC_Send(const std::vector<std::uint8_t>&) {}
// The handler runs n times back to back, with no delay between.
void PIT_RunInterrupts(unsigned n) { while (n--) PIC_RaiseIRQ(0); }
std::uint32_t PIT_Divisor() { return 65536; }
std::uint32_t PC_SystemClockTicks() { return 0; }
// Returns a copy, which later writes or clearing do not change.
std::vector<PC_PortWrite> PC_PortWrites() { return portWrites; }
void PC_ClearPortWrites() { portWrites.clear(); }
void DOS_SetRoot(const char*) {}
