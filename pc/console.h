// console.h: the DOS console's output side. Every byte the engine prints
// passes through CONSOLE_Write, unbuffered, as on DOS.
#pragma once

#include <cstddef>

void CONSOLE_Write(const char* bytes, std::size_t count);

// Called at the start of every CONSOLE_Write with its bytes, on the thread
// that prints, before anything is shown: a measurement's stamp of when
// output begins. Null (the default) calls nothing.
using CONSOLE_WriteHook = void (*)(const char* bytes, std::size_t count);
void CONSOLE_SetWriteHook(CONSOLE_WriteHook hook);
