// The event diagnostic in its window: the real tstevent on a private Xvfb
// desktop, typed at with xdotool (through the X server's test extension, as
// a keyboard types), its window grabbed with xwd and compared pixel by pixel
// with the console font, and closed as a window manager's close button
// closes it. Console output and debug.log are compared byte for byte.
#include "host/display.h"
#include "host/display_font.h"
#include "host/display_window.h"
#include "pc/teletype.h"
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#undef Status  // Xlib's macro; the statuses here are the diagnostic's

namespace {

using tstevent::Status;

// Generous for a loaded machine: every wait polls for its condition.
constexpr std::chrono::milliseconds WAIT_LIMIT{20000};
const char* const TOOLS[] = {"Xvfb", "xdotool", "xwd"};

// Whether name is a program in one of PATH's directories.
bool onPath(const std::string& name)
{
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string directory;
    while (std::getline(path, directory, ':'))
        if (!directory.empty() && access((directory + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// An X server of the test's own, on the first free display number.
class PrivateDesktop {
public:
    // Xvfb writes the number and a line feed to its standard output once it
    // accepts clients.
    PrivateDesktop() : server(options())
    {
        if (server.waitForOutput("\n", WAIT_LIMIT))
            number_ = server.output().substr(0, server.output().find('\n'));
    }
    // Ended as asked, Xvfb removes its lock file and socket.
    ~PrivateDesktop()
    {
        server.signal(SIGTERM);
        server.finish();
    }

    // The display's number ("" when the server did not come up).
    const std::string& number() const { return number_; }

    // Runs xdotool on this display with arguments split at spaces; answers
    // what it printed.
    std::string xdotool(const std::string& arguments) const
    {
        child::Options options = client({"xdotool"});
        std::istringstream words(arguments);
        for (std::string word; words >> word;)
            options.argv.push_back(word);
        return child::run(options).out;
    }

    // Grabs window into path with xwd; true when the file was written.
    bool grab(unsigned long window, const std::string& path) const
    {
        child::Options options =
            client({"xwd", "-silent", "-id", std::to_string(window), "-out", path});
        return child::run(options).exitCode == 0;
    }

private:
    static child::Options options()
    {
        child::Options o;
        o.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        o.errors = child::Output::file("/dev/null");
        o.limit = std::chrono::minutes(10);
        return o;
    }
    child::Options client(std::vector<std::string> argv) const
    {
        child::Options o;
        o.argv = std::move(argv);
        o.environment = {{"DISPLAY", ":" + number_}};
        o.errors = child::Output::file("/dev/null");
        o.limit = std::chrono::seconds(30);
        return o;
    }

    child::Child server;
    std::string number_;
};

// tstevent in its window on desktop, run in directory with no key script
// and standard input at its end.
child::Options windowProgram(const std::string& directory, const PrivateDesktop& desktop)
{
    child::Options options = tstevent::program(directory);
    options.environment.emplace_back("DISPLAY", ":" + desktop.number());
    options.environment.emplace_back("ORVANE_DISPLAY", "window");
    for (const char* name : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        options.environment.emplace_back(name, std::nullopt);
    options.limit = std::chrono::minutes(2);
    return options;
}

// A grabbed picture: 0xRRGGBB pixels row by row.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(unsigned x, unsigned y) const { return pixels[y * width + x]; }
};

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; i++)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// One colour component of a pixel value through its 8-bit mask.
std::uint32_t component(std::uint32_t value, std::uint32_t mask)
{
    return (value & mask) >> std::countr_zero(mask);
}

// Reads an XWD file of a 24- or 32-bit ZPixmap: a header of big-endian
// 32-bit fields (its size first), the window's name, the colour map, then
// the pixels row by row in the header's byte order. Answers "" or the reason
// it cannot.
std::string readXwd(const std::string& bytes, Picture& picture)
{
    enum Field {
        HEADER_SIZE,
        PIXMAP_FORMAT = 2,
        PIXMAP_WIDTH = 4,
        PIXMAP_HEIGHT,
        PIXEL_ORDER = 7,
        PIXEL_BITS = 11,
        LINE_BYTES,
        RED_MASK = 14,
        GREEN_MASK,
        BLUE_MASK,
        COLOURS = 19,
        FIELDS = 25
    };
    constexpr std::uint32_t Z_PIXMAP = 2, MSB_FIRST = 1, COLOUR_ENTRY_BYTES = 12;
    if (bytes.size() < FIELDS * 4)
        return "no XWD header";
    std::uint32_t field[FIELDS];
    for (unsigned i = 0; i < FIELDS; i++)
        field[i] = bigEndian32(bytes, i * 4);
    std::uint32_t bits = field[PIXEL_BITS];
    if (field[PIXMAP_FORMAT] != Z_PIXMAP || (bits != 24 && bits != 32))
        return "not a 24- or 32-bit ZPixmap";
    for (Field mask : {RED_MASK, GREEN_MASK, BLUE_MASK})
        if (std::popcount(field[mask]) != 8)
            return "colour masks are not 8 bits each";
    std::size_t start = field[HEADER_SIZE] + std::size_t{field[COLOURS]} * COLOUR_ENTRY_BYTES;
    if (bytes.size() < start + std::size_t{field[LINE_BYTES]} * field[PIXMAP_HEIGHT])
        return "XWD pixels cut short";
    picture.width = field[PIXMAP_WIDTH];
    picture.height = field[PIXMAP_HEIGHT];
    picture.pixels.assign(std::size_t{picture.width} * picture.height, 0);
    for (unsigned y = 0; y < picture.height; y++)
        for (unsigned x = 0; x < picture.width; x++) {
            std::size_t at =
                start + std::size_t{y} * field[LINE_BYTES] + std::size_t{x} * (bits / 8);
            std::uint32_t value = 0;
            for (unsigned i = 0; i < bits / 8; i++) {
                std::uint32_t byte = static_cast<unsigned char>(bytes[at + i]);
                value |=
                    field[PIXEL_ORDER] == MSB_FIRST ? byte << (bits - 8 - 8 * i) : byte << (8 * i);
            }
            picture.pixels[y * picture.width + x] = component(value, field[RED_MASK]) << 16 |
                component(value, field[GREEN_MASK]) << 8 | component(value, field[BLUE_MASK]);
        }
    return "";
}

// The page the console leaves after printing text from a blank page.
DISPLAY_Frame pageAfter(const std::string& text)
{
    DISPLAY_Frame page{};
    page.cursor = {0, 0};
    for (unsigned i = 0; i < TELETYPE_PAGE_BYTES; i += 2) {
        page.cells[i] = ' ';
        page.cells[i + 1] = TELETYPE_ATTRIBUTE;
    }
    for (char c : text)
        TELETYPE_Put(page.cells, page.cursor, static_cast<unsigned char>(c));
    return page;
}

// Compares the cells of rows from firstRow on (but the cursor's, which
// blinks) with their glyphs in font, in their attributes' palette colours,
// on a picture of the window: the page at the largest integer scale that
// fits, centred. Answers "" or the first difference.
std::string compareRows(
    const Picture& picture, const DISPLAY_Frame& page, unsigned firstRow, const FONT_Psf& font)
{
    unsigned scale = std::min(picture.width / WINDOW_WIDTH, picture.height / WINDOW_HEIGHT);
    if (scale == 0)
        return "window smaller than the page";
    unsigned left = (picture.width - scale * WINDOW_WIDTH) / 2,
             top = (picture.height - scale * WINDOW_HEIGHT) / 2;
    for (unsigned row = firstRow; row < TELETYPE_ROWS; row++)
        for (unsigned column = 0; column < TELETYPE_COLUMNS; column++) {
            if (row == page.cursor.row && column == page.cursor.column)
                continue;
            const unsigned char* cell = page.cells + row * TELETYPE_ROW_BYTES + column * 2;
            std::uint32_t foreground = DISPLAY_PALETTE[cell[1] & 0x0F];
            std::uint32_t background = DISPLAY_PALETTE[(cell[1] >> 4) & 0x07];
            for (unsigned y = 0; y < 16 * scale; y++)
                for (unsigned x = 0; x < 8 * scale; x++) {
                    bool set = font.glyphs[cell[0] * 16 + y / scale] & (0x80 >> (x / scale));
                    std::uint32_t seen =
                        picture.At(left + column * 8 * scale + x, top + row * 16 * scale + y);
                    if (seen != (set ? foreground : background)) {
                        std::ostringstream why;
                        why << "row " << row << " column " << column << " ('" << cell[0]
                            << "') pixel " << x << "," << y << ": " << std::hex << seen;
                        return why.str();
                    }
                }
        }
    return "";
}

// Asks window to close as a window manager's close button does: the
// WM_DELETE_WINDOW message of WM_PROTOCOLS. Xlib is loaded at run time, as
// SDL loads it, so that the tests link no X library.
bool askToClose(const PrivateDesktop& desktop, unsigned long window)
{
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xlib == nullptr)
        return false;
    auto openDisplay = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(xlib, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(xlib, "XInternAtom"));
    auto sendEvent = reinterpret_cast<decltype(&XSendEvent)>(dlsym(xlib, "XSendEvent"));
    auto sync = reinterpret_cast<decltype(&XSync)>(dlsym(xlib, "XSync"));
    auto closeDisplay = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(xlib, "XCloseDisplay"));
    Display* display = openDisplay && internAtom && sendEvent && sync && closeDisplay
        ? openDisplay((":" + desktop.number()).c_str())
        : nullptr;
    bool sent = false;
    if (display != nullptr) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = internAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(internAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        sent = sendEvent(display, window, False, NoEventMask, &event) != 0;
        sync(display, False);
        closeDisplay(display);
    }
    dlclose(xlib);
    return sent;
}

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : TOOLS)
            if (!onPath(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/deps.sh installs it)";
        desktop = std::make_unique<PrivateDesktop>();
        ASSERT_FALSE(desktop->number().empty()) << "Xvfb did not start";
        program = std::make_unique<child::Child>(windowProgram(run.path, *desktop));
        ASSERT_TRUE(program->started());
        std::string pid = std::to_string(program->pid());
        std::string found = desktop->xdotool("search --sync --onlyvisible --pid " + pid);
        window = std::strtoul(found.c_str(), nullptr, 10);
        ASSERT_NE(window, 0ul) << "no window of the program appeared";
        ASSERT_TRUE(waitForLog({})) << "the diagnostic did not start watching:\n" << log();
    }

    // What the program has logged so far.
    std::string log() const { return tstevent::readFile(run.path + "/debug.log"); }

    // Waits until debug.log holds at least the run's messages up to statuses.
    bool waitForLog(const std::vector<Status>& statuses)
    {
        std::size_t size = tstevent::logWhileWatching(statuses).size();
        return program->waitFor([&] { return log().size() >= size; }, WAIT_LIMIT);
    }

    // Gives the window the keyboard focus, where xdotool's keys go.
    void focus() { desktop->xdotool("windowfocus --sync " + std::to_string(window)); }

    // One xdotool command of keys, the number of statuses shown once they
    // have arrived, and how long the last key is then held down.
    struct KeyStep {
        const char* keys;
        std::size_t statusesShown;
        int holdMs;
    };

    // Presses Escape and holds it: the diagnostic polls for the press, and
    // a tap as short as xdotool's own could come and go while a loaded
    // machine runs something else.
    void pressEscape() { desktop->xdotool("keydown Escape"); }

    // Types each step's keys once the step before has shown its statuses.
    void type(const std::vector<KeyStep>& steps, const std::vector<Status>& statuses)
    {
        for (const KeyStep& step : steps) {
            desktop->xdotool(step.keys);
            std::vector<Status> shown(statuses.begin(), statuses.begin() + step.statusesShown);
            ASSERT_TRUE(waitForLog(shown)) << step.keys << " was not shown:\n" << log();
            program->runsFor(std::chrono::milliseconds(step.holdMs));
        }
    }

    // Declared first, so that they are removed after the program has ended.
    ScratchDirectory run, scratch;
    std::unique_ptr<PrivateDesktop> desktop;
    std::unique_ptr<child::Child> program;
    unsigned long window = 0;
};

TEST_F(WindowRun, KeysArriveAsExactPressesRepeatsAndReleases)
{
    const std::vector<Status> statuses = {
        {1030, 0, 'a'}, {30, 0, 'a'}, {1030, 1, 'A'}, {30, 1, 'A'}, {1030, 0, 'a'}, {30, 0, 'a'}};
    // Shift changes only the modifiers that the next key carries. A key held
    // past the server's repeat delay (660 ms by default) repeats; the repeats
    // carry the state of the press, so they show nothing new.
    const std::vector<KeyStep> steps = {
        {"keydown a", 1, 0},
        {"keyup a", 2, 0},
        {"keydown shift", 2, 0},
        {"keydown a", 3, 0},
        {"keyup a", 4, 0},
        {"keyup shift", 4, 0},
        {"keydown a", 5, 800},
        {"keyup a", 6, 0},
    };
    focus();
    type(steps, statuses);
    pressEscape();

    child::Result r = program->finish();
    ASSERT_FALSE(r.timedOut) << "the program did not end";
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal;
    EXPECT_EQ(tstevent::afterBanner(r.out), tstevent::expectedConsoleAfterBanner(statuses));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tstevent::filesIn(run.path), std::vector<std::string>{"debug.log"});
    EXPECT_EQ(log(), tstevent::expectedLog(statuses));
}

TEST_F(WindowRun, ShowsThePageInTheVgaFontAndColours)
{
    FONT_Psf font;
    ASSERT_TRUE(FONT_LoadPsf(WINDOW_FONT_PATH, font));
    // The timer's handler paints rows 16 to 19 with two timers running; the
    // rows below hold the console's last lines and change no more while the
    // diagnostic waits for keys.
    constexpr unsigned FIRST_TEXT_ROW = 20;
    DISPLAY_Frame page = pageAfter(tstevent::consoleWhileWatching({}));
    std::string grab = scratch.path + "/window.xwd", difference = "not grabbed";
    Picture picture;
    bool same = program->waitFor(
        [&] {
            if (!desktop->grab(window, grab))
                return false;
            difference = readXwd(tstevent::readFile(grab), picture);
            if (difference.empty())
                difference = compareRows(picture, page, FIRST_TEXT_ROW, font);
            return difference.empty();
        },
        WAIT_LIMIT);
    EXPECT_TRUE(same) << difference;
    EXPECT_EQ(picture.width % WINDOW_WIDTH, 0u);
    EXPECT_EQ(picture.width / WINDOW_WIDTH * WINDOW_HEIGHT, picture.height)
        << "not a multiple of the page";

    focus();
    pressEscape();
    child::Result r = program->finish();
    ASSERT_FALSE(r.timedOut) << "the program did not end";
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal;
    EXPECT_EQ(r.err, "");
}

// Standard input is /dev/null, at its end from the start: with the window
// giving the keys, that end is no reason to stop, as it is for piped text.
TEST_F(WindowRun, StandardInputAtItsEndDoesNotEndTheRun)
{
    ASSERT_TRUE(program->runsFor(std::chrono::milliseconds(1500))) << "ended:\n"
                                                                   << program->errors();

    focus();
    pressEscape();
    child::Result r = program->finish();
    ASSERT_FALSE(r.timedOut) << "the program did not end";
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal;
    EXPECT_EQ(tstevent::afterBanner(r.out), tstevent::expectedConsoleAfterBanner({}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(log(), tstevent::expectedLog({}));
}

TEST_F(WindowRun, ThreeCtrlCWithinASecondEndTheProgramAsSigintDoes)
{
    focus();
    desktop->xdotool("key ctrl+c ctrl+c ctrl+c");
    child::Result r = program->finish();
    ASSERT_FALSE(r.timedOut) << "the program did not end";
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.signal, SIGINT);
}

TEST_F(WindowRun, ClosingTheWindowEndsTheProgramAsAHangUp)
{
    const std::vector<Status> statuses = {{1030, 0, 'a'}, {30, 0, 'a'}};
    focus();
    type({{"keydown a", 1, 0}, {"keyup a", 2, 0}}, statuses);
    ASSERT_TRUE(askToClose(*desktop, window));

    child::Result r = program->finish();
    ASSERT_FALSE(r.timedOut) << "the program did not end";
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.signal, SIGHUP);
    EXPECT_EQ(tstevent::afterBanner(r.out), tstevent::consoleWhileWatching(statuses));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tstevent::filesIn(run.path), std::vector<std::string>{"debug.log"});
    EXPECT_EQ(log(), tstevent::logWhileWatching(statuses));
}

}  // namespace
