// console.h: the DOS console's output side. Every byte the engine prints
// passes through CONSOLE_Write, unbuffered, as on DOS.
#pragma once

#include <cstddef>

void CONSOLE_Write(const char* bytes, std::size_t count);
