// display_window.cpp: the SDL2 window's painter and its thread, which owns
// everything of SDL: the window, its events and its drawing.
#include "pc/display_window.h"

#include "pc/display_scancode.h"

#include <SDL2/SDL.h>

#include "pc/keyboard.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned GLYPH_WIDTH = 8;
constexpr unsigned GLYPH_HEIGHT = 16;
// The VGA's cursor in mode 3 covers scan lines 13 and 14 of the cell.
constexpr unsigned CURSOR_FIRST_LINE = 13;
constexpr unsigned CURSOR_LAST_LINE = 14;
constexpr Uint32 POLL_INTERVAL_MS = 5;

PsfFont font;
pthread_t windowThread;
bool windowRunning = false;
std::atomic<bool> stopWindow{false};

// The start handshake: the thread reports whether SDL and the window came up.
std::mutex startMutex;
std::condition_variable startDone;
bool startReported = false;
const char* startError = nullptr;

void reportStart(const char* error)
{
    std::lock_guard<std::mutex> lock(startMutex);
    startReported = true;
    startError = error;
    startDone.notify_one();
}

void sendKey(const SDL_KeyboardEvent& key)
{
    std::uint8_t bytes[WINDOW_MAX_SCAN_BYTES];
    std::size_t n = WINDOW_ScanCodes(key.keysym.scancode, key.type == SDL_KEYDOWN, bytes);
    for (std::size_t i = 0; i < n; i++)
        KBC_HostScanCode(bytes[i]);
}

// One pass over the window's events; false once the window was closed.
bool handleEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            return false;
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
            sendKey(event.key);
    }
    return true;
}

// The starting size: the largest integer multiple of 640 x 400 that leaves
// room on the desktop, at most 2.
int startScale()
{
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) == 0 && bounds.w >= 2 * static_cast<int>(WINDOW_WIDTH)
        && bounds.h >= 2 * static_cast<int>(WINDOW_HEIGHT) + 64)
        return 2;
    return 1;
}

// Whether the environment names a desktop to open the window on; SDL
// would otherwise fall back to drivers that show nothing, or to the
// console's graphics device.
bool haveDesktop()
{
    return SDL_getenv("DISPLAY") != nullptr || SDL_getenv("WAYLAND_DISPLAY") != nullptr
        || SDL_getenv("SDL_VIDEODRIVER") != nullptr;
}

void* runWindow(void* argument)
{
    FrameExchange* frames = static_cast<FrameExchange*>(argument);
    if (!haveDesktop() || SDL_Init(SDL_INIT_VIDEO) != 0) {
        SDL_Quit();
        reportStart("no display to open a window on");
        return nullptr;
    }
    int scale = startScale();
    SDL_Window* window = SDL_CreateWindow("Orvane 2.0", SDL_WINDOWPOS_UNDEFINED,
        SDL_WINDOWPOS_UNDEFINED, scale * WINDOW_WIDTH, scale * WINDOW_HEIGHT, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
        SDL_TEXTUREACCESS_STREAMING, WINDOW_WIDTH, WINDOW_HEIGHT) : nullptr;
    if (texture == nullptr) {
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
        reportStart("cannot open a window on this display");
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, WINDOW_WIDTH, WINDOW_HEIGHT);
    SDL_RenderSetLogicalSize(renderer, WINDOW_WIDTH, WINDOW_HEIGHT);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    reportStart(nullptr);

    std::vector<std::uint32_t> pixels(WINDOW_WIDTH * WINDOW_HEIGHT);
    bool cursorShown = false, blinkShown = false, painted = false, open = true;
    while (!stopWindow.load(std::memory_order_acquire)) {
        if (open && !handleEvents()) {
            // Closing the window is a hang-up: the engine's thread ends the
            // program as it does for one, which also stops this thread.
            open = false;
            kill(getpid(), SIGHUP);
        }
        bool fresh = frames->TakeNewest() != nullptr;
        Uint32 now = SDL_GetTicks();
        bool cursorOn = now / WINDOW_CURSOR_PHASE_MS % 2 == 0;
        bool blinkOn = now / WINDOW_BLINK_PHASE_MS % 2 == 0;
        if (fresh || !painted || cursorOn != cursorShown || blinkOn != blinkShown) {
            WINDOW_Paint(frames->Front(), font, cursorOn, blinkOn, pixels.data());
            SDL_UpdateTexture(texture, nullptr, pixels.data(), WINDOW_WIDTH * sizeof(std::uint32_t));
            cursorShown = cursorOn;
            blinkShown = blinkOn;
            painted = true;
        }
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_Delay(POLL_INTERVAL_MS);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
}

}  // namespace

void WINDOW_Paint(const DISPLAY_Frame& page, const PsfFont& face, bool cursorOn, bool blinkOn,
    std::uint32_t* pixels)
{
    for (unsigned row = 0; row < TELETYPE_ROWS; row++) {
        for (unsigned column = 0; column < TELETYPE_COLUMNS; column++) {
            const unsigned char* cell = page.cells + row * TELETYPE_ROW_BYTES + column * 2;
            std::uint8_t attribute = cell[1];
            std::uint32_t foreground = DISPLAY_PALETTE[attribute & 0x0F];
            std::uint32_t background = DISPLAY_PALETTE[(attribute >> 4) & 0x07];
            bool glyphShown = blinkOn || (attribute & DISPLAY_BLINK_BIT) == 0;
            bool cursorHere = cursorOn && page.cursor.row == row && page.cursor.column == column;
            const std::uint8_t* glyph = face.glyphs.data() + cell[0] * GLYPH_HEIGHT;
            for (unsigned line = 0; line < GLYPH_HEIGHT; line++) {
                std::uint8_t bits = glyphShown ? glyph[line] : 0;
                if (cursorHere && line >= CURSOR_FIRST_LINE && line <= CURSOR_LAST_LINE)
                    bits = 0xFF;
                std::uint32_t* out = pixels + (row * GLYPH_HEIGHT + line) * WINDOW_WIDTH
                    + column * GLYPH_WIDTH;
                for (unsigned x = 0; x < GLYPH_WIDTH; x++)
                    out[x] = (bits & (0x80 >> x)) ? foreground : background;
            }
        }
    }
}

bool WINDOW_Start(FrameExchange& frames, const char*& error)
{
    if (windowRunning)
        return true;
    if (!PSF_Load(WINDOW_FONT_PATH, font) || font.height != GLYPH_HEIGHT) {
        error = "cannot read the 8x16 font /usr/share/consolefonts/default8x16.psf.gz";
        return false;
    }
    startReported = false;
    stopWindow.store(false);
    // The window's thread takes no signal: the machine's interrupts and the
    // program's stops belong to the engine's thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int created = pthread_create(&windowThread, nullptr, runWindow, &frames);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (created != 0) {
        error = "cannot start the window's thread";
        return false;
    }
    pthread_setname_np(windowThread, "orvane-draw");
    std::unique_lock<std::mutex> lock(startMutex);
    startDone.wait(lock, [] { return startReported; });
    lock.unlock();
    if (startError != nullptr) {
        pthread_join(windowThread, nullptr);
        error = startError;
        return false;
    }
    windowRunning = true;
    return true;
}

void WINDOW_Stop()
{
    if (!windowRunning)
        return;
    stopWindow.store(true, std::memory_order_release);
    pthread_join(windowThread, nullptr);
    windowRunning = false;
}
