// term.h: the user's terminal: raw mode, protocol set-up and its undoing
// on every exit path.
#pragma once

#include <cstddef>

// Puts the terminal on standard input into raw mode: no echo, no line
// editing, no signals from keys, output processing unchanged (a line feed
// still starts a new line). False when standard input is not a terminal.
bool TERM_EnterRaw();
// Writes to the terminal itself (never to a redirected standard output).
void TERM_Send(const char* bytes, std::size_t count);
// Reads from the terminal, waiting at most timeoutMs (-1: no limit) or until
// stopFd is readable; answers the byte count, 0 on timeout or stop, -1 at
// the end of input.
int TERM_Read(char* bytes, std::size_t capacity, int timeoutMs, int stopFd);
// The terminal was asked a question ending with "CSI c" (device
// attributes), whose answer Restore reads if no one has yet, so that it
// never reaches the program that gets the terminal next: it waits at most
// TERM_ANSWER_WAIT_MS for a terminal that does not answer.
constexpr int TERM_ANSWER_WAIT_MS = 200;
void TERM_AnswerOwed();
// The answer was read (by the input thread's decoder).
void TERM_AnswerRead();
// Restore will pop the keyboard protocol flags pushed with this sequence.
void TERM_SetPopSequence(const char* sequence);
// Adds a function that TERM_Restore runs first (a display's own undoing);
// it must be async-signal-safe. False when no room is left.
bool TERM_AtRestore(void (*restore)());
// The line that the exit signals' handler writes to standard error once the
// terminal is restored, for a signal the program sends itself.
void TERM_SetExitNote(const char* line);
// Ends the program from any thread as an exit signal does, the terminal
// restored and the exit note written, but with exit status status: the main
// thread takes it in a handler (SIGUSR2), as it takes the exit signals.
void TERM_ExitWithStatus(int status);
// Undoes everything above. Async-signal-safe and idempotent.
void TERM_Restore();
// SIGINT, SIGTERM, SIGHUP, the crash signals and the others whose default
// ends the program (a closed pipe on standard output among them) restore the
// terminal, then end the program as the signal would; SIGUSR2 ends it with
// TERM_ExitWithStatus's status.
void TERM_InstallExitHandlers();
