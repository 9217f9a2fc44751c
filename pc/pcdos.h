// pcdos.h: the DOS- and PC-style services the engine runs on.
//
// This is the engine's only door into the emulated PC: interrupt vectors,
// the processor's interrupt flag, I/O ports, linear memory, the platform
// allocator and the DOS runtime's console, timing and file services.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The places of the module-level objects in the program's start-up, the
// engine's keyEvent and MemMgr among them.
#include "pc/startorder.h"

// ---- Interrupts -----------------------------------------------------------

// An interrupt handler, as kept in the vector table.
using PC_Handler = void (*)();

// The handler kept on a vector (0 to 255), and its replacement.
PC_Handler _dos_getvect(unsigned vector);
void _dos_setvect(unsigned vector, PC_Handler handler);

// The processor's interrupt flag. _enable delivers what became pending.
void _disable();
void _enable();

// Calls a kept handler as the processor calls an interrupt: the interrupt
// flag is saved before and restored after.
void PC_CallHandler(PC_Handler handler);

// ---- I/O ports and linear memory ------------------------------------------

// A byte read from or written to a port of the machine's devices; a port
// no device has reads FFh and ignores writes.
std::uint8_t inp(std::uint16_t port);
void outp(std::uint16_t port, std::uint8_t value);

// Host address of a linear address; the colour text buffer at B8000h is the
// one region mapped (32 KB).
unsigned char* DOS_Linear(std::uint32_t address);

// ---- The platform allocator (machine memory) ------------------------------

// A block of size bytes of machine memory; null for 0 and when there is
// not that much.
void* DOS_malloc(std::size_t size);
void DOS_free(void* block);  // null, or a block not from DOS_malloc, ignored

// ---- The DOS runtime ------------------------------------------------------

// The multiplex interrupt's "release time slice" (INT 2Fh, AX 1680h), for a
// program that has nothing to do until an interrupt handler changes what it
// looks at: the processor halts until the next interrupt has been handled.
// It returns at once when an interrupt was handled since the previous call
// returned, so a loop that looks, then calls this, never sleeps through a
// change. With interrupts off it returns at once.
void DOS_ReleaseTimeSlice();

void delay(unsigned ms);  // returns after at least ms milliseconds
int kbhit();              // a key waits in the system keyboard buffer
int getch();              // waits for a key, no echo; 0 then scan code for keys without a character

// Prints on the DOS console, formatted as the target's runtime does: %p and
// %P print 8 hexadecimal digits, %lu/%ld/%lX take 32-bit arguments. Answers
// the number of characters printed. The console is unbuffered: the bytes
// reach standard output (and the text page) before it returns, a write
// error being counted as lost output (exit status 3 at the end). The
// program's own buffered stdout (printf, std::cout through stdio) is
// flushed first, so that what it printed before comes out before; inside
// an interrupt handler it is not flushed.
int DOS_printf(const char* format, ...);
// Bounded by size (the text is cut, always NUL-terminated).
int DOS_vsprintf(char* buffer, std::size_t size, const char* format, std::va_list args);

// Streams and removal by DOS file name (backslash separators, letter case
// ignored, rooted in the directory the program started in). remove deletes
// files only. Modes are the C runtime's ("rb", "ab", "r+b", ...); "wbx"
// creates the file only when nothing of that name exists, atomically.
// Streams open regular files only; a name that cannot be mapped (a '/', a
// wildcard or a control character below 20h, an empty or over-long
// component, or one that matches several host names differing only in case)
// fails. The delete character (7Fh) is an ordinary one, as FAT took it.
std::FILE* DOS_fopen(const char* dosName, const char* mode);
int DOS_remove(const char* dosName);
