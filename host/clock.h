// clock.h: the host's clock thread, which keeps the emulated timer's
// periods against the monotonic clock with absolute deadlines and wakes the
// main thread to deliver them.
#pragma once

#include <cstdint>
#include <string>

// Makes the clock thread and its descriptors; false with what could not be
// made and why.
bool CLOCK_Start(std::string& error);
void CLOCK_Stop();
// Something changed that the clock waits on (a new timer rate, the process
// continued after a stop): the thread looks again. Any thread;
// async-signal-safe.
void CLOCK_Wake();
// The main thread halts and keeps the time itself meanwhile: the clock
// thread stands back as a backstop; answers the next period's deadline on
// the host's clock (CLOCK_MONOTONIC ns), or -1 when none is running.
std::int64_t CLOCK_HaltBegins();
// The halted main thread woke: counts the periods that ended, true when
// any.
bool CLOCK_HaltCounts();
// The woken main thread has delivered what came due: the clock thread's
// backstop moves on to the next deadline. Apart from the count, so that the
// tick's handler does not wait on the arming of the timer.
void CLOCK_HaltEnds();
// Makes the calling helper thread wake at its deadlines: no timer slack and,
// where the host allows it, a real-time priority (the thread sleeps between
// deadlines, so it takes little).
void CLOCK_KeepDeadlines();
