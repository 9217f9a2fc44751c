// input_record.cpp: the run's key record as the input thread keeps it
// (input_record.h); the lines themselves are record.cpp's.
#include "host/input_record.h"
#include "host/power.h"
#include "host/record.h"
#include "pc/quote.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

// Nothing here is destroyed at the program's end: power-off and what is
// told after it run later in static destruction than this file's objects
// would be destroyed.
struct Recording {
    // Written by the input thread only, from its start to its end; closed
    // at power-off and deleted once its loss is told.
    RECORD_Writer* writer = nullptr;
    const SETTINGS_Values* settings = nullptr;
};

// Constant-initialised: power-on, which begins the record, runs during
// static initialisation.
constinit Recording recording;

}  // namespace

void INPUT_BeginRecord(const SETTINGS_Values& settings)
{
    if (settings.recordFd < 0)
        return;
    recording.settings = &settings;
    recording.writer = new RECORD_Writer(settings.recordFd);
    recording.writer->Begin(program_invocation_short_name, POWER_StartNs());
}

void INPUT_RecordKey(const PACING_HandOver& handOver)
{
    if (recording.writer)
        recording.writer->Key(handOver.byte, handOver.ns);
}

void INPUT_WriteRecord(std::uint32_t dropped)
{
    if (!recording.writer)
        return;
    if (dropped > 0)
        recording.writer->Lose(dropped, "the input thread fell behind the keyboard controller");
    recording.writer->Flush();
}

int INPUT_RecordFd()
{
    return recording.writer && recording.writer->Waiting() ? recording.writer->Fd() : -1;
}

void INPUT_CloseRecord()
{
    if (recording.writer)
        recording.writer->Close();
}

bool INPUT_TellRecordLoss()
{
    RECORD_Writer* writer = std::exchange(recording.writer, nullptr);
    if (!writer)
        return false;
    bool lost = writer->Lost();
    if (lost) {
        std::string line = "ORVANE_RECORD=" + QUOTE_Escaped(recording.settings->recordPath) + ": " +
            std::to_string(writer->LostKeyBytes()) + " key bytes not recorded: " + writer->Why() +
            "\n";
        ssize_t n = write(STDERR_FILENO, line.data(), line.size());
        (void)n;
    }
    delete writer;
    return lost;
}
