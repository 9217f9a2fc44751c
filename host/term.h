// term.h: the user's terminal: raw mode, protocol set-up and its undoing
// on every exit path.
#pragma once

#include <csignal>
#include <cstddef>

// Puts the terminal on standard input into raw mode: no echo, no line
// editing, no signals from keys, output processing unchanged (a line feed
// still starts a new line). False when standard input is not a terminal.
bool TERM_EnterRaw();
// Writes to the terminal itself (never to a redirected standard output).
void TERM_Send(const char* bytes, std::size_t count);
// The terminal was asked a question ending with "CSI c" (device
// attributes), whose answer Restore reads if no one has yet, so that it
// never reaches the program that gets the terminal next: it waits at most
// TERM_ANSWER_WAIT_MS for a terminal that does not answer.
// Long enough for a terminal at the far end of a slow link (an ssh
// session's round trip) or on a loaded host; only a terminal that never
// answers costs all of it.
constexpr int TERM_ANSWER_WAIT_MS = 500;
void TERM_AnswerOwed();
// The answer was read (by the input thread's decoder).
void TERM_AnswerRead();
// Sends push, which sets keyboard protocol flags, to the terminal: Restore
// and Suspend send pop, Resume push again.
void TERM_PushProtocol(const char* push, const char* pop);
// Adds a function that TERM_Restore runs first (a display's own undoing);
// it must be async-signal-safe. False when no room is left.
bool TERM_AtRestore(void (*restore)());
// The end's notes (what was lost) for an end by signal or by
// TERM_ExitWithStatus: the handler runs tell once, after the terminal is
// restored and the exit note written, with every signal blocked; a fault's
// signal (SIGSEGV, SIGABRT, ...) does not. tell must be async-signal-safe.
void TERM_AtEndBySignal(void (*tell)());
// The line that the exit signals' handler writes to standard error once the
// terminal is restored, for a signal the program sends itself.
void TERM_SetExitNote(const char* line);
// The real-time signals the host sends itself: the main thread's wake-up
// and the end with a status of the program's own. A user's signal of the
// same number comes from another process and ends the program as any
// other signal whose default ends it.
int TERM_WakeSignal();
int TERM_StatusSignal();
// Whether the process sent itself the signal that info describes.
bool TERM_SentByItself(const siginfo_t* info);
// For a handler of one of the host's own signals that a user sent: the
// terminal restored, the signal's default action ends the program.
// Async-signal-safe.
void TERM_EndBySignal(int signal);
// Ends the program from any thread as an exit signal does, the terminal
// restored and the exit note written, but with exit status status: the main
// thread takes it in a handler (TERM_StatusSignal), as it takes the exit
// signals.
void TERM_ExitWithStatus(int status);
// Undoes everything above. Async-signal-safe and idempotent.
void TERM_Restore();
// For a stop of the process (from its signal handler): the terminal as
// Restore leaves it, for now; Resume, once the process is in the
// terminal's foreground again, makes it raw and pushes the protocol again
// (answers whether it did). Async-signal-safe.
void TERM_Suspend();
bool TERM_Resume();
// Waits, stopped, until the process is in the foreground of the terminal
// on standard input or output (as a job started in the background does
// before it touches the terminal); at once when neither is a terminal.
void TERM_WaitForForeground();
// Every catchable signal whose default ends the program (SIGINT, SIGTERM,
// SIGHUP, a closed pipe on standard output, the crash signals, SIGUSR1 and
// SIGUSR2, the timers' and the real-time signals, ...) restores the
// terminal, then ends the program as the signal would;
// TERM_StatusSignal ends it with TERM_ExitWithStatus's status.
void TERM_InstallExitHandlers();
