// display_terminal.cpp: the terminal display's renderer and drawing thread.
#include "host/display_terminal.h"
#include "pc/console.h"

#include "host/cp437.h"
#include "host/terminfo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Draws the page with escape sequences, sending only the cells that differ from the last drawing
// where it can. The start sends ENTER and makes a thread that in each turn takes the newest frame,
// picks the top row, renders into a string, writes it and sleeps for a sixtieth of a second. The
// other functions steer that thread through atomics: a stop flag, and a pause that the thread
// acknowledges by number. The normal stop joins the thread before it leaves the alternate screen;
// the stop from a signal handler does not wait for it.
constexpr long FRAME_INTERVAL_NS = 1000000000L / 60;

// Alternate screen, no automatic wrap, a blinking underline cursor as on the PC.
constexpr char ENTER[] = "\x1b[?1049h\x1b[?7l\x1b[3 q";
// CAN first: it ends any sequence a drawing cut short left open.
constexpr char LEAVE[] = "\x18\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";

// The standard colour numbers of the VGA colours 0-7 (VGA orders blue,
// green, red; the terminal red, green, blue).
constexpr unsigned ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Digits come out lowest first and are then appended backwards. The do-while makes 0 print one
// digit, and ten places hold the largest 32-bit value, 4294967295.
void appendNumber(std::string& out, unsigned n)
{
    char digits[10];
    unsigned count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0)
        out += digits[--count];
}

// Brown, 0xAA5500, becomes "170;85;0".
void appendRgb(std::string& out, std::uint32_t rgb)
{
    appendNumber(out, rgb >> 16);
    out += ';';
    appendNumber(out, (rgb >> 8) & 0xFF);
    out += ';';
    appendNumber(out, rgb & 0xFF);
}

// Each property the style uses is stated outright, on or off (5 or 25, 1 or 22, 7 or 27), so the
// result does not depend on the cell drawn before and needs no reset.
void appendColours(std::string& out, std::uint8_t attribute, TERMINAL_Style style)
{
    unsigned foreground = attribute & 0x0F;
    unsigned background = (attribute >> 4) & 0x07;
    out += (attribute & DISPLAY_BLINK_BIT) ? "\x1b[5" : "\x1b[25";
    if (!style.colour) {
        if (style.bold)
            out += foreground & 8 ? ";1" : ";22";
        // Without colour, a background other than black shows as reverse video: attribute 70h is
        // reversed, 07h is not.
        if (style.reverse)
            out += background != 0 ? ";7" : ";27";
    } else if (style.trueColour) {
        out += ";38;2;";
        appendRgb(out, DISPLAY_PALETTE[foreground]);
        out += ";48;2;";
        appendRgb(out, DISPLAY_PALETTE[background]);
    } else {
        out += ';';
        // Attribute 1Eh has foreground 14 and background 1: 90 + 3 = 93 and 40 + 4 = 44, so the
        // whole sequence ends in "25;93;44m".
        appendNumber(out, (foreground & 8 ? 90 : 30) + ANSI_COLOUR[foreground & 7]);
        out += ';';
        appendNumber(out, 40 + ANSI_COLOUR[background]);
    }
    out += 'm';
}

// The page counts rows and columns from 0, the terminal from 1.
void appendMove(std::string& out, unsigned row, unsigned column)
{
    out += "\x1b[";
    appendNumber(out, row + 1);
    out += ';';
    appendNumber(out, column + 1);
    out += 'H';
}

// A terminal of 24 rows and wide enough: a row of the page at a time is
// hidden, told at the end.
bool oneRowShort(TERMINAL_Size size)
{
    return size.rows == TELETYPE_ROWS - 1 && size.columns >= TELETYPE_COLUMNS;
}

constexpr char ROW_HIDDEN_NOTE[] =
    "terminal: one row of the 25 was hidden (24 rows); the view followed the cursor\n";
// Set by the drawing thread and taken by leave(), which prints the note at the end, when it cannot
// disturb the page.
std::atomic<bool> rowHidden{false};

// Goes on the terminal's last row, which TERMINAL_Render leaves free in this case. The text is cut
// to the width, since automatic wrap is off.
void appendSmallNotice(std::string& out, TERMINAL_Size size)
{
    std::string notice = "Terminal ";
    appendNumber(notice, size.columns);
    notice += 'x';
    appendNumber(notice, size.rows);
    notice += " is smaller than 80x25: showing the top-left part";
    if (notice.size() > size.columns)
        notice.resize(size.columns);
    appendMove(out, size.rows - 1, 0);
    out += "\x1b[0;7m";
    out += notice;
    out += "\x1b[0m\x1b[K";
}

bool sameCell(const DISPLAY_Frame& a, const DISPLAY_Frame& b, unsigned offset)
{
    return a.cells[offset] == b.cells[offset] && a.cells[offset + 1] == b.cells[offset + 1];
}

// A failed query or a zero size counts as a full 25 x 80 page. The renderer relies on this,
// because it subtracts 1 from the rows as an unsigned number.
TERMINAL_Size querySize()
{
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return {TELETYPE_ROWS, TELETYPE_COLUMNS};
    return {ws.ws_row, ws.ws_col};
}

pthread_t drawer;
std::atomic<bool> drawerRunning{false};
std::atomic<bool> stopDrawing{false};
// A pause of the drawing: each ask is a new number, which the thread
// copies to pauseSeen from a turn that drew nothing.
std::atomic<bool> paused{false};
std::atomic<unsigned> pauseAsked{0};
std::atomic<unsigned> pauseSeen{0};
// Bounds the wait in the signal handler: a drawing thread blocked in a write to the terminal may
// not answer at all.
constexpr int PAUSE_WAIT_MS = 100;
// Static, so that the stop from a signal handler needs no allocation.
char plainText[TERMINAL_PLAIN_BYTES];
TERMINAL_Style drawStyle;  // set before the drawing thread starts

// The drawing thread: at most 60 frames a second, only when the page
// changed or the terminal was resized.
void* drawLoop(void* argument)
{
    DISPLAY_FrameExchange& frames = *static_cast<DISPLAY_FrameExchange*>(argument);
    DISPLAY_Frame shown{};
    // No queried size is 0 x 0, so the first turn draws the whole page.
    TERMINAL_Size size{0, 0};
    unsigned top = 0;
    std::string out;
    out.reserve(64 * 1024);
    while (!stopDrawing.load(std::memory_order_acquire)) {
        if (paused.load()) {
            pauseSeen.store(pauseAsked.load());
            size = {0, 0};  // all of the page again once resumed
            timespec pause{0, FRAME_INTERVAL_NS};
            nanosleep(&pause, nullptr);
            continue;
        }
        TERMINAL_Size now = querySize();
        const DISPLAY_Frame* fresh = frames.TakeNewest();
        // Front() is read after TakeNewest(), so it is the newest frame even when fresh is null
        // and only the size has changed.
        unsigned newTop = TERMINAL_ViewTop(now, frames.Front().cursor.row, top);
        // A new top row shifts each page row to another terminal row, so a comparison cell by cell
        // with the last drawing would be wrong.
        bool redraw = now.rows != size.rows || now.columns != size.columns || newTop != top;
        top = newTop;
        if (oneRowShort(now))
            rowHidden.store(true);
        out.clear();
        if (redraw || fresh != nullptr)
            TERMINAL_Render(frames.Front(), redraw ? nullptr : &shown, now, drawStyle, out, top);
        size = now;
        // A copy, because the next TakeNewest() gives the front frame back to the producer, which
        // may overwrite it.
        shown = frames.Front();
        // A failed write ends the thread but leaves drawerRunning true, so TERMINAL_Stop still
        // joins it.
        if (!out.empty() && !CONSOLE_WriteStandardOutput(out.data(), out.size()))
            break;
        timespec pause{0, FRAME_INTERVAL_NS};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

// The alternate screen is left first, so that the last page lands on the normal screen and stays
// in its scroll-back.
void leave(const DISPLAY_Frame& last)
{
    CONSOLE_WriteStandardOutput(LEAVE, sizeof LEAVE - 1);
    CONSOLE_WriteStandardOutput(plainText, TERMINAL_PlainText(last, plainText));
    if (rowHidden.exchange(false)) {
        ssize_t n = write(STDERR_FILENO, ROW_HIDDEN_NOTE, sizeof ROW_HIDDEN_NOTE - 1);
        (void)n;
    }
}

}  // namespace

// Appends to out what turns shown into page; a null shown clears the screen and draws everything.
// The page row at the terminal's first row is top, and top plus the rows drawn must stay within
// the page.
void TERMINAL_Render(const DISPLAY_Frame& page, const DISPLAY_Frame* shown, TERMINAL_Size size,
    TERMINAL_Style style, std::string& out, unsigned top)
{
    bool small =
        (size.rows < TELETYPE_ROWS || size.columns < TELETYPE_COLUMNS) && !oneRowShort(size);
    // A small terminal gives up its last row to the notice unless it is taller than the page: 20
    // rows show 19 page rows, while 30 rows of 60 columns show all 25.
    unsigned rows = small ? (size.rows > TELETYPE_ROWS ? TELETYPE_ROWS : size.rows - 1)
                          : std::min(size.rows, TELETYPE_ROWS);
    unsigned columns = size.columns < TELETYPE_COLUMNS ? size.columns : TELETYPE_COLUMNS;
    std::size_t start = out.size();
    if (shown == nullptr)
        out += "\x1b[0m\x1b[H\x1b[2J";
    // An int, so that -1 differs from every attribute byte and the first cell drawn sends its
    // colours.
    int attribute = -1;  // none sent yet in this frame
    unsigned atRow = ~0u, atColumn = ~0u;
    for (unsigned row = 0; row < rows; row++) {
        for (unsigned column = 0; column < columns; column++) {
            unsigned offset = (top + row) * TELETYPE_ROW_BYTES + column * 2;
            if (shown != nullptr && sameCell(page, *shown, offset))
                continue;
            // Neighbouring changed cells need one move only, as each glyph advances the terminal's
            // cursor. The impossible start position forces a move for the first cell.
            if (row != atRow || column != atColumn)
                appendMove(out, row, column);
            if (page.cells[offset + 1] != attribute) {
                attribute = page.cells[offset + 1];
                appendColours(out, page.cells[offset + 1], style);
            }
            char glyph[3];
            out.append(glyph, CP437_ToUtf8(page.cells[offset], glyph));
            atRow = row;
            atColumn = column + 1;
        }
    }
    if (small && shown == nullptr)
        appendSmallNotice(out, size);
    bool cursorMoved = shown == nullptr || page.cursor.row != shown->cursor.row ||
        page.cursor.column != shown->cursor.column;
    // An unchanged page with an unmoved cursor appends nothing, and the thread then writes
    // nothing.
    if (out.size() == start && !cursorMoved)
        return;
    // Placed again after any drawing, since the glyphs moved the terminal's cursor. The test
    // against top comes first, because the unsigned subtraction would wrap for a row above the
    // view.
    if (page.cursor.row >= top && page.cursor.row - top < rows && page.cursor.column < columns) {
        appendMove(out, page.cursor.row - top, page.cursor.column);
        out += "\x1b[?25h";
    } else {
        out += "\x1b[?25l";
    }
}

// Moves the view no further than the cursor needs. With 24 rows and top 0, a cursor on row 24
// gives 24 - 24 + 1 = 1; the view then stays at 1 until the cursor reaches row 0.
unsigned TERMINAL_ViewTop(TERMINAL_Size size, unsigned cursorRow, unsigned top)
{
    if (!oneRowShort(size))
        return 0;
    if (cursorRow < top)
        return cursorRow;
    if (cursorRow >= top + size.rows)
        return cursorRow - size.rows + 1;
    return top;
}

// Blank rows at the end are written to out but left out of the answered length; blank rows between
// text stay as empty lines. Out needs room for three bytes per cell and a newline per row.
std::size_t TERMINAL_PlainText(const DISPLAY_Frame& page, char* out)
{
    std::size_t length = 0;
    std::size_t keep = 0;  // length up to the last row that is not blank
    for (unsigned row = 0; row < TELETYPE_ROWS; row++) {
        const unsigned char* cells = page.cells + row * TELETYPE_ROW_BYTES;
        unsigned used = TELETYPE_COLUMNS;
        while (used > 0 && (cells[2 * (used - 1)] == ' ' || cells[2 * (used - 1)] == 0))
            used--;
        for (unsigned column = 0; column < used; column++)
            length += CP437_ToUtf8(cells[2 * column], out + length);
        out[length++] = '\n';
        if (used > 0)
            keep = length;
    }
    return keep;
}

bool TERMINAL_HasTrueColour()
{
    const char* colourTerm = std::getenv("COLORTERM");
    return colourTerm != nullptr &&
        (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0);
}

TERMINAL_Style TERMINAL_UserStyle()
{
    const char* noColour = std::getenv("NO_COLOR");
    const TERMINFO_Entry& entry = TERMINFO_User();
    TERMINAL_Style style;
    style.trueColour = TERMINAL_HasTrueColour();
    // An empty NO_COLOR counts as unset. With colour off, trueColour is not looked at.
    style.colour = noColour == nullptr || noColour[0] == '\0';
    style.bold = entry.bold;
    style.reverse = entry.reverse;
    return style;
}

bool TERMINAL_Start(DISPLAY_FrameExchange& frames, std::string& error)
{
    if (drawerRunning)
        return true;
    drawStyle = TERMINAL_UserStyle();
    CONSOLE_WriteStandardOutput(ENTER, sizeof ENTER - 1);
    // The drawing thread takes no signal: the machine's interrupts and the
    // program's stops belong to the engine's thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    stopDrawing.store(false);
    int created = pthread_create(&drawer, nullptr, drawLoop, &frames);
    // Set while signals are still blocked, so no handler on this thread can run between the
    // thread's creation and the flag.
    drawerRunning.store(created == 0);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!drawerRunning) {
        // Undoes ENTER, so the error is not printed on the alternate screen. The reason is
        // pthread_create's return value, which does not go through errno.
        CONSOLE_WriteStandardOutput(LEAVE, sizeof LEAVE - 1);
        error = std::string("cannot make the drawing thread: ") + std::strerror(created);
        return false;
    }
    pthread_setname_np(drawer, "orvane-draw");
    return true;
}

void TERMINAL_Stop(const DISPLAY_Frame& last)
{
    if (!drawerRunning)
        return;
    stopDrawing.store(true, std::memory_order_release);
    // Joined before leave(), or a last drawing could land on the normal screen after LEAVE.
    pthread_join(drawer, nullptr);
    drawerRunning = false;
    leave(last);
}

void TERMINAL_SuspendFromSignal()
{
    if (!drawerRunning)
        return;
    paused.store(true);
    // A number rather than a flag, so an answer to an earlier pause is not taken for this one. The
    // wait goes in steps of a millisecond and gives up after PAUSE_WAIT_MS of them.
    unsigned asked = pauseAsked.fetch_add(1) + 1;
    for (int waited = 0; pauseSeen.load() != asked && waited < PAUSE_WAIT_MS; ++waited) {
        timespec millisecond{0, 1000000};
        nanosleep(&millisecond, nullptr);
    }
    CONSOLE_WriteStandardOutput(LEAVE, sizeof LEAVE - 1);
}

void TERMINAL_ResumeFromSignal()
{
    if (!drawerRunning || !paused.load())
        return;
    // ENTER goes out before the pause is lifted, or the thread could draw on the normal screen.
    // The thread forgot its size while paused, so it then redraws the whole page.
    CONSOLE_WriteStandardOutput(ENTER, sizeof ENTER - 1);
    paused.store(false);
}

// Does not join, as pthread_join is not async-signal-safe. The thread may be cut off in the middle
// of a sequence, which the CAN at the head of LEAVE ends.
void TERMINAL_StopFromSignal(const DISPLAY_Frame& last)
{
    if (!drawerRunning)
        return;
    stopDrawing.store(true, std::memory_order_release);
    drawerRunning = false;
    leave(last);
}
