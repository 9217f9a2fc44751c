// display.cpp: the choice of display, the page snapshots and the hand-over
// of frames to the drawing threads.
#include "host/display.h"
#include "pc/console.h"

#include "host/display_terminal.h"
#include "host/display_window.h"
#include "host/settings.h"
#include "host/terminfo.h"
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Picks a display from the ORVANE_DISPLAY setting or the kind of standard output, starts it and
// then feeds it copies of the text page. The functions share the atomic pointer current: it rests
// on the stream's row, moves to the chosen row only once that display has started, and goes back
// at a stop, so a second stop finds no drawing to end. A snapshot goes through the exchange's back
// frame to the drawing thread, while a stop hands its last copy of the page straight to the
// display.
const DISPLAY_Backend BACKENDS[] = {
    {"stream", false, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"terminal", true, false, TERMINAL_Start, TERMINAL_Stop, TERMINAL_StopFromSignal,
        TERMINAL_SuspendFromSignal, TERMINAL_ResumeFromSignal},
    {"window", false, true, WINDOW_Start, WINDOW_Stop, nullptr, nullptr, nullptr},
};
// Bound by position, so the order of the rows above matters. The functions below compare
// addresses, not names.
const DISPLAY_Backend& STREAM = BACKENDS[0];
const DISPLAY_Backend& TERMINAL = BACKENDS[1];

DISPLAY_FrameExchange frames;
std::atomic<const DISPLAY_Backend*> current{&STREAM};
// A snapshot interrupted by a signal handler that wants one too: the
// handler leaves a note and the interrupted snapshot copies again.
std::atomic<bool> snapshotBusy{false};
std::atomic<bool> snapshotMissed{false};
DISPLAY_Frame lastFrame;  // the page at the stop, for the terminal's scroll-back

// The display that ORVANE_DISPLAY and standard output choose, null for an
// unknown name. A terminal that cannot show the page (why says so) is no
// terminal to draw on: the default is then the stream.
const DISPLAY_Backend* chooseFromEnvironment(std::string& why)
{
    const char* setting = SETTINGS_Display();
    bool stdoutIsTerminal = isatty(STDOUT_FILENO) == 1;
    why = setting == nullptr && !stdoutIsTerminal ? "" : TERMINFO_CannotDraw();
    return DISPLAY_Choose(setting, stdoutIsTerminal && why.empty());
}

// When there is no page at the address, the cells keep what the frame held before and only the
// cursor is renewed.
void copyPage(DISPLAY_Frame& frame)
{
    const unsigned char* page = DOS_Linear(PC_TEXT_BUFFER_ADDRESS);
    if (page != nullptr)
        std::memcpy(frame.cells, page, sizeof frame.cells);
    frame.cursor = TELETYPE_Cursor();
}

}  // namespace

// A given name wins over stdoutIsTerminal: "terminal" answers the terminal's row even when the
// flag is false. DISPLAY_Start therefore has to look at why itself.
const DISPLAY_Backend* DISPLAY_Choose(const char* setting, bool stdoutIsTerminal)
{
    if (setting == nullptr || setting[0] == '\0')
        return stdoutIsTerminal ? &TERMINAL : &STREAM;
    for (const DISPLAY_Backend& backend : BACKENDS)
        if (std::strcmp(setting, backend.name) == 0)
            return &backend;
    return nullptr;
}

bool DISPLAY_Start(std::string& error)
{
    if (current.load() != &STREAM)
        return true;
    const char* setting = SETTINGS_Display();
    std::string why;
    const DISPLAY_Backend* chosen = chooseFromEnvironment(why);
    // Only an explicit "terminal" gets here with a reason set, since the default has already
    // fallen back to the stream. What the user asked for by name is an error, not a fallback.
    if (chosen == &TERMINAL && !why.empty()) {
        error = SETTINGS_Named("ORVANE_DISPLAY", TERMINAL.name) + why;
        return false;
    }
    if (chosen == &STREAM && !why.empty() && setting == nullptr) {
        std::string line = why + "; the console's output goes to standard output as a stream\n";
        ssize_t n = write(STDERR_FILENO, line.data(), line.size());
        (void)n;
    }
    if (chosen == nullptr) {
        error = SETTINGS_Named("ORVANE_DISPLAY", setting) + "unknown display; accepted: ";
        for (const DISPLAY_Backend& backend : BACKENDS) {
            // Builds "stream, terminal or window": no separator before the first name, " or "
            // before the last.
            if (&backend != BACKENDS)
                error += &backend == std::end(BACKENDS) - 1 ? " or " : ", ";
            error += backend.name;
        }
        return false;
    }
    if (chosen->start == nullptr)
        return true;
    // Publishes a first frame before the start, so the drawing thread finds the present page and
    // not a blank one. DISPLAY_Snapshot still returns early here, as current is the stream until
    // the start has succeeded.
    copyPage(frames.Back());
    frames.Publish();
    if (!chosen->start(frames, error)) {
        error = SETTINGS_Named("ORVANE_DISPLAY", chosen->name) + error;
        return false;
    }
    current.store(chosen);
    PC_SetPageHook(DISPLAY_Snapshot);
    CONSOLE_SetStandardOutput(!chosen->drawsOnStandardOutput);
    return true;
}

void DISPLAY_Stop()
{
    PC_SetPageHook(nullptr);
    CONSOLE_SetStandardOutput(true);
    // The exchange yields the display to stop and makes later snapshots return at once. The stream
    // has no stop function, so nothing follows for it.
    const DISPLAY_Backend* was = current.exchange(&STREAM);
    if (was->stop) {
        copyPage(lastFrame);
        was->stop(lastFrame);
    }
}

// Leaves the page hook and the console's setting as they are, unlike DISPLAY_Stop, because the
// program ends after it.
void DISPLAY_StopFromSignal()
{
    const DISPLAY_Backend* was = current.exchange(&STREAM);
    if (was->stopFromSignal) {
        copyPage(lastFrame);
        was->stopFromSignal(lastFrame);
    }
}

bool DISPLAY_DrawsOnTerminal()
{
    std::string why;
    const DISPLAY_Backend* chosen = chooseFromEnvironment(why);
    return chosen != nullptr && chosen->drawsOnStandardOutput;
}

void DISPLAY_SuspendFromSignal()
{
    const DISPLAY_Backend* shown = current.load();
    if (shown->suspendFromSignal)
        shown->suspendFromSignal();
}

void DISPLAY_ResumeFromSignal()
{
    const DISPLAY_Backend* shown = current.load();
    if (shown->resumeFromSignal)
        shown->resumeFromSignal();
}

void DISPLAY_Snapshot()
{
    if (current.load(std::memory_order_relaxed) == &STREAM)
        return;
    if (snapshotBusy.exchange(true, std::memory_order_acquire)) {
        snapshotMissed.store(true, std::memory_order_relaxed);
        return;
    }
    // The note is cleared before the copy, so a handler that interrupts the copy or the publishing
    // sends the loop round again. Clearing it afterwards would lose that request and leave the
    // older page on show.
    do {
        snapshotMissed.store(false, std::memory_order_relaxed);
        copyPage(frames.Back());
        frames.Publish();
    } while (snapshotMissed.load(std::memory_order_relaxed));
    snapshotBusy.store(false, std::memory_order_release);
}

const DISPLAY_Backend& DISPLAY_Current() { return *current.load(std::memory_order_relaxed); }
