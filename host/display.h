// display.h: where the PC's screen is shown, chosen with ORVANE_DISPLAY.
//
//   stream    standard output receives the printed bytes, nothing is drawn
//             (the default when standard output is not a terminal)
//   terminal  the 80 x 25 page drawn in the terminal's alternate screen
//             (the default when standard output is a terminal)
//   window    an SDL2 window with the VGA font and palette
//
// The page is never drawn from the machine's text buffer itself: the thread
// that runs the engine copies the page and the cursor into a frame between
// two interrupts (DISPLAY_Snapshot) and hands it over through a lock-free
// exchange; a drawing thread of the display draws from the copy. Drawing
// thus never runs engine code and never touches memory the engine writes.
#pragma once

#include "pc/teletype.h"

#include <atomic>
#include <cstdint>
#include <string>

// The VGA palette of text mode as 0xRRGGBB: attribute bits 0-3 select the
// foreground, bits 4-6 the background, bit 7 blinks.
// clang-format off
constexpr std::uint32_t DISPLAY_PALETTE[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// clang-format on
constexpr std::uint8_t DISPLAY_BLINK_BIT = 0x80;

// One picture of the visible page: 80 x 25 cells (character, attribute).
struct DISPLAY_Frame {
    unsigned char cells[TELETYPE_PAGE_BYTES];
    TELETYPE_Position cursor;
};

// Three frames passed between one producer and one consumer without locks:
// the producer fills its back frame and swaps it with the middle one; the
// consumer swaps its front frame with the middle one when that is newer.
// Both sides are wait-free, so the producer may run in a signal handler.
class DISPLAY_FrameExchange {
public:
    // The frame the producer may fill next.
    DISPLAY_Frame& Back() { return frames[back]; }
    // Hands the back frame to the consumer.
    void Publish() { back = middle.exchange(back | FRESH, std::memory_order_acq_rel) & ~FRESH; }
    // Takes the newest published frame if there is one the consumer has not
    // seen yet; answers null otherwise.
    const DISPLAY_Frame* TakeNewest()
    {
        if ((middle.load(std::memory_order_acquire) & FRESH) == 0)
            return nullptr;
        front = middle.exchange(front, std::memory_order_acq_rel) & ~FRESH;
        return &frames[front];
    }
    // The consumer's latest frame (blank before the first publish).
    const DISPLAY_Frame& Front() const { return frames[front]; }

private:
    static constexpr unsigned FRESH = 4;
    DISPLAY_Frame frames[3] = {};
    unsigned back = 0;
    unsigned front = 1;
    std::atomic<unsigned> middle{2};
};

// One display, a row of the table in display.cpp: its ORVANE_DISPLAY name
// and how it starts and stops, with one signature for all.
struct DISPLAY_Backend {
    const char* name;
    bool drawsOnStandardOutput;  // the console's bytes then stay off standard output
    bool isKeyboard;             // it types keys itself, so scripted input is not all there is
    // Starts drawing from the frames; false with what went wrong. Null: the
    // display draws nothing (the stream).
    bool (*start)(DISPLAY_FrameExchange& frames, std::string& error);
    // Stops drawing; last is the page at the stop.
    void (*stop)(const DISPLAY_Frame& last);
    // The same from a signal handler that ends the program (async-signal-
    // safe); null: the drawing is left to die with the process.
    void (*stopFromSignal)(const DISPLAY_Frame& last);
    // From a signal handler (async-signal-safe): the terminal's normal
    // screen back while the process is stopped, and the page again after;
    // null when the display does not draw on the terminal.
    void (*suspendFromSignal)();
    void (*resumeFromSignal)();
};

// Whether the display that ORVANE_DISPLAY chooses draws on the terminal.
bool DISPLAY_DrawsOnTerminal();
// The current display's suspendFromSignal and resumeFromSignal, if any.
void DISPLAY_SuspendFromSignal();
void DISPLAY_ResumeFromSignal();

// Chooses the display from the setting's value (null or empty when unset:
// the terminal when standard output is one, else the stream); null for an
// unknown name.
const DISPLAY_Backend* DISPLAY_Choose(const char* setting, bool stdoutIsTerminal);

// Chooses and starts the display that ORVANE_DISPLAY names. On an unknown
// value, a window that cannot open or a thread that cannot be made, answers
// false with a one-line error naming the setting; the caller ends with
// status 2.
bool DISPLAY_Start(std::string& error);

// Stops drawing and gives the terminal back: the terminal display leaves
// the alternate screen and prints the last page as plain text. Idempotent.
void DISPLAY_Stop();

// Stops drawing from a signal handler that ends the program: only
// async-signal-safe calls; the drawing thread is left to die with the process.
void DISPLAY_StopFromSignal();

// Copies the visible page and the cursor for the drawing thread. Called on
// the engine's thread between two interrupts, also from its signal handler.
void DISPLAY_Snapshot();

// The display in use (the stream until DISPLAY_Start chose another).
const DISPLAY_Backend& DISPLAY_Current();
