// input_record.h: the run's key record (ORVANE_RECORD) as the input thread
// keeps it: begun at the thread's start, given every byte handed over,
// written from the thread's poll loop without blocking and closed once the
// thread has stopped; what it lost is told at the end.
#pragma once

#include "host/pacing.h"
#include "host/settings.h"

#include <cstdint>

// Begins the record on the settings' descriptor, when they have one.
void INPUT_BeginRecord(const SETTINGS_Values& settings);
// The input thread's side, from its start to its end.
void INPUT_RecordKey(const PACING_HandOver& handOver);
// Writes what the descriptor takes now; dropped key bytes, which a full
// hand-over ring lost after the ones recorded, end the record there.
void INPUT_WriteRecord(std::uint32_t dropped);
// The descriptor to poll for writing, or -1 while no line waits.
int INPUT_RecordFd();
// Closes the record once the thread has stopped.
void INPUT_CloseRecord();
// Tells on standard error what the record lost, once the terminal is back
// (a line written on the alternate screen would vanish with it); answers
// whether it lost key bytes.
bool INPUT_TellRecordLoss();
