// display.cpp: the choice of display, the page snapshots and the hand-over
// of frames to the drawing threads.
#include "host/display.h"
#include "pc/console.h"

#include "host/display_terminal.h"
#include "host/display_window.h"
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

FrameExchange frames;
std::atomic<DisplayKind> kind{DisplayKind::Stream};
// A snapshot interrupted by a signal handler that wants one too: the
// handler leaves a note and the interrupted snapshot copies again.
std::atomic<bool> snapshotBusy{false};
std::atomic<bool> snapshotMissed{false};
DISPLAY_Frame lastFrame;  // the page at the stop, for the terminal's scroll-back

void copyPage(DISPLAY_Frame& frame)
{
    const unsigned char* page = DOS_Linear(PC_TEXT_BUFFER_ADDRESS);
    if (page != nullptr)
        std::memcpy(frame.cells, page, sizeof frame.cells);
    frame.cursor = TELETYPE_Cursor();
}

}  // namespace

bool DISPLAY_Choose(const char* setting, bool stdoutIsTerminal, DisplayKind& chosen)
{
    if (setting == nullptr || setting[0] == '\0') {
        chosen = stdoutIsTerminal ? DisplayKind::Terminal : DisplayKind::Stream;
        return true;
    }
    static constexpr struct {
        const char* name;
        DisplayKind kind;
    } names[] = {
        {"stream", DisplayKind::Stream},
        {"terminal", DisplayKind::Terminal},
        {"window", DisplayKind::Window},
    };
    for (const auto& name : names) {
        if (std::strcmp(setting, name.name) == 0) {
            chosen = name.kind;
            return true;
        }
    }
    return false;
}

bool DISPLAY_Start(std::string& error)
{
    if (kind.load() != DisplayKind::Stream)
        return true;
    const char* setting = std::getenv("ORVANE_DISPLAY");
    DisplayKind chosen;
    if (!DISPLAY_Choose(setting, isatty(STDOUT_FILENO) == 1, chosen)) {
        error = std::string("ORVANE_DISPLAY=\"") + setting + "\": unknown display; accepted: stream, terminal or window";
        return false;
    }
    copyPage(frames.Back());
    frames.Publish();
    bool started = true;
    if (chosen == DisplayKind::Terminal) {
        started = TERMINAL_Start(frames, error);
        if (!started)
            error = "ORVANE_DISPLAY=\"terminal\": " + error;
    } else if (chosen == DisplayKind::Window) {
        started = WINDOW_Start(frames, error);
        if (!started)
            error = "ORVANE_DISPLAY=\"window\": " + error;
    }
    if (started) {
        kind.store(chosen);
        if (chosen != DisplayKind::Stream)
            PC_SetPageHook(DISPLAY_Snapshot);
        CONSOLE_SetStandardOutput(chosen != DisplayKind::Terminal);
    }
    return started;
}

void DISPLAY_Stop()
{
    PC_SetPageHook(nullptr);
    CONSOLE_SetStandardOutput(true);
    DisplayKind was = kind.exchange(DisplayKind::Stream);
    if (was == DisplayKind::Terminal) {
        copyPage(lastFrame);
        TERMINAL_Stop(lastFrame);
    } else if (was == DisplayKind::Window) {
        WINDOW_Stop();
    }
}

void DISPLAY_StopFromSignal()
{
    if (kind.exchange(DisplayKind::Stream) == DisplayKind::Terminal) {
        copyPage(lastFrame);
        TERMINAL_StopFromSignal(lastFrame);
    }
}

void DISPLAY_Snapshot()
{
    if (kind.load(std::memory_order_relaxed) == DisplayKind::Stream)
        return;
    if (snapshotBusy.exchange(true, std::memory_order_acquire)) {
        snapshotMissed.store(true, std::memory_order_relaxed);
        return;
    }
    do {
        snapshotMissed.store(false, std::memory_order_relaxed);
        copyPage(frames.Back());
        frames.Publish();
    } while (snapshotMissed.load(std::memory_order_relaxed));
    snapshotBusy.store(false, std::memory_order_release);
}

DisplayKind DISPLAY_Kind()
{
    return kind.load(std::memory_order_relaxed);
}
