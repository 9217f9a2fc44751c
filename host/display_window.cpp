// display_window.cpp: the SDL2 window's painter and its thread, which owns
// everything of SDL: the window, its events and its drawing. SDL2 is loaded
// (dlopen) when the window display starts, so that a run with another
// display neither needs the library nor loads it and the fifty libraries
// it brings.
#include "host/display_window.h"

#include "host/display_scancode.h"
#include "host/hostkeys.h"

#include <SDL2/SDL.h>

#include "pc/keyboard.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
// For the leak checker of a sanitizer build: libdbus, which SDL loads for its
// desktop services, keeps its global state to the end of the process (SDL
// leaves dbus_shutdown to whoever loaded the library, and nothing here does).
// Nothing else is said of it, so a clean run's standard error stays empty.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

constexpr char SDL_LIBRARY[] = "libSDL2-2.0.so.0";

// The calls of SDL2 that the window makes, found in the library loaded.
struct SdlCalls {
    decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
    decltype(&SDL_PollEvent) PollEvent;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
    decltype(&SDL_GetWindowSurface) GetWindowSurface;
    decltype(&SDL_MapRGB) MapRGB;
    decltype(&SDL_FillRect) FillRect;
    decltype(&SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects;
    decltype(&SDL_Init) Init;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_CreateWindow) CreateWindow;
    decltype(&SDL_DestroyWindow) DestroyWindow;
    decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize;
    decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface;
    decltype(&SDL_GetTicks) GetTicks;
    decltype(&SDL_LockSurface) LockSurface;
    decltype(&SDL_UnlockSurface) UnlockSurface;
};
SdlCalls sdl;

// Loads SDL2 once; false with what went wrong.
bool loadSdl(std::string& error)
{
    static void* library = nullptr;
    if (library != nullptr)
        return true;
    void* loaded = dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) {
        error = std::string("cannot load SDL2: ") + dlerror();
        return false;
    }
    const char* missing = nullptr;
    auto bind = [&](auto& call, const char* name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(loaded, name));
        if (call == nullptr && missing == nullptr)
            missing = name;
    };
    bind(sdl.WaitEventTimeout, "SDL_WaitEventTimeout");
    bind(sdl.PollEvent, "SDL_PollEvent");
    bind(sdl.SetHint, "SDL_SetHint");
    bind(sdl.GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds");
    bind(sdl.GetWindowSurface, "SDL_GetWindowSurface");
    bind(sdl.MapRGB, "SDL_MapRGB");
    bind(sdl.FillRect, "SDL_FillRect");
    bind(sdl.UpdateWindowSurfaceRects, "SDL_UpdateWindowSurfaceRects");
    bind(sdl.Init, "SDL_Init");
    bind(sdl.Quit, "SDL_Quit");
    bind(sdl.CreateWindow, "SDL_CreateWindow");
    bind(sdl.DestroyWindow, "SDL_DestroyWindow");
    bind(sdl.SetWindowMinimumSize, "SDL_SetWindowMinimumSize");
    bind(sdl.UpdateWindowSurface, "SDL_UpdateWindowSurface");
    bind(sdl.GetTicks, "SDL_GetTicks");
    bind(sdl.LockSurface, "SDL_LockSurface");
    bind(sdl.UnlockSurface, "SDL_UnlockSurface");
    if (missing != nullptr) {
        error = std::string("cannot load SDL2: ") + SDL_LIBRARY + " has no " + missing;
        return false;
    }
    library = loaded;
    return true;
}

constexpr unsigned GLYPH_WIDTH = 8;
constexpr unsigned GLYPH_HEIGHT = 16;
// The VGA's cursor in mode 3 covers scan lines 13 and 14 of the cell.
constexpr unsigned CURSOR_FIRST_LINE = 13;
constexpr unsigned CURSOR_LAST_LINE = 14;
constexpr int EVENT_WAIT_MS = 4;          // keys reach the machine within this
constexpr Uint32 FRAME_INTERVAL_MS = 16;  // at most about 60 pictures a second

// The window's font, made when the window first starts. The thread draws
// with it until the machine powers off, which at the program's end comes
// in the destructor of the object that powered it on: an object of
// namespace scope here would be destroyed before that, while the thread
// still draws.
FONT_Psf& windowFont()
{
    static FONT_Psf font;
    return font;
}

bool isCursor(const DISPLAY_Frame& page, unsigned row, unsigned column)
{
    return page.cursor.row == row && page.cursor.column == column;
}

void paintCell(const DISPLAY_Frame& page, const FONT_Psf& face, unsigned row, unsigned column,
    WINDOW_Look look, const WINDOW_Canvas& canvas)
{
    const unsigned char* cell = page.cells + row * TELETYPE_ROW_BYTES + column * 2;
    std::uint8_t attribute = cell[1];
    std::uint32_t foreground = canvas.colours[attribute & 0x0F];
    std::uint32_t background = canvas.colours[(attribute >> 4) & 0x07];
    bool glyphShown = look.blinkOn || (attribute & DISPLAY_BLINK_BIT) == 0;
    bool cursorHere = look.cursorOn && isCursor(page, row, column);
    const std::uint8_t* glyph = face.glyphs.data() + cell[0] * GLYPH_HEIGHT;
    unsigned scale = canvas.scale;
    for (unsigned line = 0; line < GLYPH_HEIGHT; line++) {
        std::uint8_t bits = glyphShown ? glyph[line] : 0;
        if (cursorHere && line >= CURSOR_FIRST_LINE && line <= CURSOR_LAST_LINE)
            bits = 0xFF;
        std::uint32_t* out = canvas.pixels + (row * GLYPH_HEIGHT + line) * scale * canvas.pitch +
            column * GLYPH_WIDTH * scale;
        for (unsigned x = 0; x < GLYPH_WIDTH * scale; x++)
            out[x] = (bits & (0x80 >> (x / scale))) ? foreground : background;
        for (unsigned copy = 1; copy < scale; copy++)
            std::memcpy(out + copy * canvas.pitch, out, GLYPH_WIDTH * scale * sizeof *out);
    }
}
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

HOSTKEYS_CtrlC ctrlC;  // the window's thread's alone

// Hands the key to the keyboard; three presses of Ctrl-C within a second
// end the program as SIGINT does, as in the terminal.
void sendKey(const SDL_KeyboardEvent& key)
{
    std::uint8_t bytes[SCANCODE_MAX_BYTES];
    std::size_t n = SCANCODE_FromSdl(key.keysym.scancode, key.type == SDL_KEYDOWN, bytes);
    KBC_HostScanCodes(bytes, n, nullptr);
    bool ctrlCPress = key.type == SDL_KEYDOWN && !key.repeat &&
        key.keysym.scancode == SDL_SCANCODE_C && (key.keysym.mod & KMOD_CTRL);
    if (ctrlCPress && ctrlC.Press(key.timestamp))
        kill(getpid(), SIGINT);
}

bool named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// Picks the video drivers of the desktops the environment names, unless
// the user chose one with SDL_VIDEODRIVER: left to itself SDL goes on from
// an unreachable desktop to drivers whose window nobody sees, or to the
// console's graphics device. Answers false when no desktop is named.
bool chooseDesktopDrivers()
{
    if (named("SDL_VIDEODRIVER"))
        return true;
    const char* drivers = named("DISPLAY") ? (named("WAYLAND_DISPLAY") ? "x11,wayland" : "x11")
                                           : (named("WAYLAND_DISPLAY") ? "wayland" : nullptr);
    if (drivers == nullptr)
        return false;
    sdl.SetHint(SDL_HINT_VIDEODRIVER, drivers);
    return true;
}

// What the window's events asked for.
struct WindowRequests {
    bool closed = false;
    bool resized = false;  // a new surface, to be painted whole
    bool exposed = false;  // the surface, to be shown again
};

// Handles the window's events, waiting up to timeoutMs for the first.
void handleEvents(int timeoutMs, WindowRequests& requests)
{
    SDL_Event event;
    if (!sdl.WaitEventTimeout(&event, timeoutMs))
        return;
    do {
        if (event.type == SDL_QUIT)
            requests.closed = true;
        else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
            sendKey(event.key);
        else if (event.type == SDL_WINDOWEVENT &&
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            requests.resized = true;
        else if (event.type == SDL_WINDOWEVENT)
            requests.exposed = true;
    } while (sdl.PollEvent(&event));
}

// The starting size: the largest integer multiple of 640 x 400 that leaves
// room on the desktop, at most 2.
int startScale()
{
    SDL_Rect bounds;
    if (sdl.GetDisplayUsableBounds(0, &bounds) == 0 &&
        bounds.w >= 2 * static_cast<int>(WINDOW_WIDTH) &&
        bounds.h >= 2 * static_cast<int>(WINDOW_HEIGHT) + 64)
        return 2;
    return 1;
}

// The window's surface with the page centred on it at the largest integer
// scale that fits, the rest black.
struct WindowView {
    SDL_Surface* surface = nullptr;
    std::uint32_t colours[16];
    WINDOW_Canvas canvas{};
    int left = 0, top = 0;
};

bool attachSurface(SDL_Window* window, WindowView& view)
{
    view.surface = sdl.GetWindowSurface(window);
    if (view.surface == nullptr || view.surface->format->BytesPerPixel != 4)
        return false;
    unsigned scale = std::min(view.surface->w / WINDOW_WIDTH, view.surface->h / WINDOW_HEIGHT);
    if (scale == 0)
        return false;
    for (unsigned i = 0; i < 16; i++)
        view.colours[i] = sdl.MapRGB(view.surface->format, DISPLAY_PALETTE[i] >> 16,
            (DISPLAY_PALETTE[i] >> 8) & 0xFF, DISPLAY_PALETTE[i] & 0xFF);
    sdl.FillRect(view.surface, nullptr, view.colours[0]);
    view.left = (view.surface->w - static_cast<int>(scale * WINDOW_WIDTH)) / 2;
    view.top = (view.surface->h - static_cast<int>(scale * WINDOW_HEIGHT)) / 2;
    unsigned pitch = static_cast<unsigned>(view.surface->pitch) / 4;
    view.canvas = {static_cast<std::uint32_t*>(view.surface->pixels) + view.top * pitch + view.left,
        pitch, scale, view.colours};
    return true;
}

// Shows the painted rows, one rectangle per run of them.
void showRows(SDL_Window* window, const WindowView& view, const bool (&paintedRows)[TELETYPE_ROWS])
{
    SDL_Rect rects[TELETYPE_ROWS];
    int count = 0;
    int rowHeight = static_cast<int>(GLYPH_HEIGHT * view.canvas.scale);
    for (unsigned row = 0; row < TELETYPE_ROWS; row++) {
        if (!paintedRows[row])
            continue;
        if (count > 0 && row > 0 && paintedRows[row - 1]) {
            rects[count - 1].h += rowHeight;
            continue;
        }
        rects[count++] = {view.left, view.top + static_cast<int>(row) * rowHeight,
            static_cast<int>(WINDOW_WIDTH * view.canvas.scale), rowHeight};
    }
    sdl.UpdateWindowSurfaceRects(window, rects, count);
}

void* runWindow(void* argument)
{
    DISPLAY_FrameExchange* frames = static_cast<DISPLAY_FrameExchange*>(argument);
    // The program's signals stay with the machine's handlers. The page is
    // painted straight onto the window's surface, without a renderer: a GL
    // driver without a GPU would draw on threads of its own.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!chooseDesktopDrivers() || sdl.Init(SDL_INIT_VIDEO) != 0) {
        sdl.Quit();
        reportStart("no display to open a window on");
        return nullptr;
    }
    int scale = startScale();
    SDL_Window* window = sdl.CreateWindow("Orvane 2.0", SDL_WINDOWPOS_UNDEFINED,
        SDL_WINDOWPOS_UNDEFINED, scale * WINDOW_WIDTH, scale * WINDOW_HEIGHT, SDL_WINDOW_RESIZABLE);
    WindowView view;
    if (window == nullptr || !attachSurface(window, view)) {
        if (window)
            sdl.DestroyWindow(window);
        sdl.Quit();
        reportStart("cannot open a window on this display");
        return nullptr;
    }
    sdl.SetWindowMinimumSize(window, WINDOW_WIDTH, WINDOW_HEIGHT);
    reportStart(nullptr);

    DISPLAY_Frame shown{};
    WINDOW_Look shownLook{false, false};
    bool haveShown = false, open = true, attached = true;
    Uint32 lastFrame = 0;
    while (!stopWindow.load(std::memory_order_acquire)) {
        WindowRequests requests;
        handleEvents(EVENT_WAIT_MS, requests);
        if (open && requests.closed) {
            // Closing the window is a hang-up: the engine's thread ends the
            // program as it does for one, which also stops this thread.
            open = false;
            kill(getpid(), SIGHUP);
        }
        if (requests.resized) {
            attached = attachSurface(window, view);
            haveShown = false;
        } else if (requests.exposed && attached) {
            sdl.UpdateWindowSurface(window);
        }
        Uint32 now = sdl.GetTicks();
        if (!attached || now - lastFrame < FRAME_INTERVAL_MS)
            continue;
        frames->TakeNewest();
        WINDOW_Look look{
            now / WINDOW_CURSOR_PHASE_MS % 2 == 0, now / WINDOW_BLINK_PHASE_MS % 2 == 0};
        bool paintedRows[TELETYPE_ROWS];
        if (SDL_MUSTLOCK(view.surface))
            sdl.LockSurface(view.surface);
        bool painted = WINDOW_PaintChanges(frames->Front(), look, haveShown ? &shown : nullptr,
            shownLook, windowFont(), view.canvas, paintedRows);
        if (SDL_MUSTLOCK(view.surface))
            sdl.UnlockSurface(view.surface);
        if (!haveShown)
            sdl.UpdateWindowSurface(window);
        else if (painted)
            showRows(window, view, paintedRows);
        shown = frames->Front();
        shownLook = look;
        haveShown = true;
        lastFrame = now;
    }
    sdl.DestroyWindow(window);
    sdl.Quit();
    return nullptr;
}

}  // namespace

bool WINDOW_PaintChanges(const DISPLAY_Frame& page, WINDOW_Look look, const DISPLAY_Frame* shown,
    WINDOW_Look shownLook, const FONT_Psf& face, const WINDOW_Canvas& canvas,
    bool (&paintedRows)[TELETYPE_ROWS])
{
    bool blinkChanged = shown == nullptr || look.blinkOn != shownLook.blinkOn;
    bool cursorChanged = shown == nullptr || look.cursorOn != shownLook.cursorOn ||
        page.cursor.row != shown->cursor.row || page.cursor.column != shown->cursor.column;
    bool painted = false;
    for (unsigned row = 0; row < TELETYPE_ROWS; row++) {
        paintedRows[row] = false;
        for (unsigned column = 0; column < TELETYPE_COLUMNS; column++) {
            unsigned offset = row * TELETYPE_ROW_BYTES + column * 2;
            bool changed = shown == nullptr || page.cells[offset] != shown->cells[offset] ||
                page.cells[offset + 1] != shown->cells[offset + 1] ||
                (blinkChanged && (page.cells[offset + 1] & DISPLAY_BLINK_BIT)) ||
                (cursorChanged && (isCursor(page, row, column) || isCursor(*shown, row, column)));
            if (!changed)
                continue;
            paintCell(page, face, row, column, look, canvas);
            paintedRows[row] = painted = true;
        }
    }
    return painted;
}

bool WINDOW_Start(DISPLAY_FrameExchange& frames, std::string& error)
{
    if (windowRunning)
        return true;
    if (!loadSdl(error))
        return false;
    FONT_Psf& font = windowFont();
    if (!FONT_LoadPsf(WINDOW_FONT_PATH, font) || font.height != GLYPH_HEIGHT) {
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
        error = std::string("cannot make the window's thread: ") + std::strerror(created);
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

void WINDOW_Stop(const DISPLAY_Frame&)
{
    if (!windowRunning)
        return;
    stopWindow.store(true, std::memory_order_release);
    pthread_join(windowThread, nullptr);
    windowRunning = false;
}
