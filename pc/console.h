// console.h: the DOS console's output side. Every byte the engine prints
// passes through CONSOLE_Write, unbuffered, as on DOS.
#pragma once

#include <cstddef>

void CONSOLE_Write(const char* bytes, std::size_t count);

// Whether the bytes also go to standard output (from the start): not while
// the host draws the page in the terminal that standard output is.
void CONSOLE_SetStandardOutput(bool on);

// The exit status of a run that lost console output, distinct from the
// engine's orderly stop (1) and a refused setting (2).
constexpr int CONSOLE_LOST_STATUS = 3;
// Writes all the bytes to standard output, through interruptions; false
// when a write failed, the rest then noted as lost. Async-signal-safe: the
// terminal display draws and restores the terminal with it.
bool CONSOLE_WriteStandardOutput(const char* bytes, std::size_t count);
// Output that could not be written (to standard output, or to the terminal
// the terminal display draws on); a closed pipe ends the program by SIGPIPE
// before it gets here. Any thread, also a signal handler.
void CONSOLE_NoteLoss(std::size_t count, int error);
// At the program's end: when output was lost, says how much and why on
// standard error; answers whether it was (the end's status is then
// CONSOLE_LOST_STATUS). Any thread: what it reads is atomic.
bool CONSOLE_TellLoss();

// Called at the start of every CONSOLE_Write with its bytes, on the thread
// that prints, before anything is shown: a measurement's stamp of when
// output begins. Null (the default) calls nothing.
using CONSOLE_WriteHook = void (*)(const char* bytes, std::size_t count);
void CONSOLE_SetWriteHook(CONSOLE_WriteHook hook);
