// The terminal display end to end: the real tstevent in an 80x25 pane of a
// private tmux server, started the way a user starts it (no settings, the
// display chosen because standard output is a terminal). The test reads the
// page as tmux shows it, types keys through tmux, and checks the page during
// the run, the plain page left on the normal screen after it, the exit status
// and debug.log byte for byte.
#include "tstevent_run.h"

#include "host/cp437.h"
#include "host/display.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tstevent::Status;
using Clock = std::chrono::steady_clock;

constexpr auto DEADLINE = std::chrono::seconds(20);
constexpr unsigned ROWS = 25, COLUMNS = 80;

// The rows the timer handler paints with a counter that moves at every tick;
// the rows from 16 on get the constant index of a software timer.
const std::vector<unsigned> COUNTER_ROWS = {0, 1, 8, 9};

// Whether tool is a program in one of the directories of PATH.
bool onPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Polls condition every 50 ms until it holds or the deadline passes.
bool waitFor(const std::function<bool()>& condition)
{
    auto deadline = Clock::now() + DEADLINE;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The lines of text, without their line feeds.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A private tmux server whose one 80x25 pane runs tstevent in a directory of
// its own; the pane stays after the program ends so it can still be read.
class TmuxPane {
public:
    explicit TmuxPane(const std::string& base) : base(base), workDirectory(base + "/run")
    {
        std::filesystem::create_directory(workDirectory);
        std::ofstream(base + "/tmux.conf") << "set -g status off\n"
                                              "set -g remain-on-exit on\n"
                                              "set -sg escape-time 0\n";
        // The wrapper leaves the program's exit status in a file beside the socket.
        started = tmux({"-f", base + "/tmux.conf", "new-session", "-d", "-x", "80", "-y", "25",
                           "-c", workDirectory, "/bin/sh", "-c", "\"$0\"; echo $? > \"$1\"",
                           TSTEVENT_PATH, statusFile()})
                      .has_value();
    }
    ~TmuxPane() { tmux({"kill-server"}); }

    // Runs a tmux command against the private server; its standard output,
    // or nothing when it failed. The environment tmux passes on to the pane
    // holds none of the program's settings, and true colour.
    std::optional<std::string> tmux(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"tmux", "-S", base + "/tmux.sock"});
        int out[2];
        if (pipe(out) != 0)
            return std::nullopt;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            for (const char* name : {"ORVANE_DISPLAY", "ORVANE_SCANCODES", "ORVANE_KEY_INTERVAL_MS",
                     "ORVANE_MEMORY_KB", "TMUX"})
                unsetenv(name);
            setenv("COLORTERM", "truecolor", 1);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("tmux", argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, n);
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        return text;
    }

    // The visible rows as plain text (trailing blanks left out).
    std::vector<std::string> rows() const
    {
        return splitLines(tmux({"capture-pane", "-p"}).value_or(""));
    }
    // Everything the pane holds, its scroll-back included, as plain text.
    std::vector<std::string> history() const
    {
        return splitLines(tmux({"capture-pane", "-p", "-S", "-"}).value_or(""));
    }
    // One visible row with the escape sequences of its colours, all 80 cells.
    std::string colouredRow(unsigned row) const
    {
        std::string r = std::to_string(row);
        return tmux({"capture-pane", "-p", "-e", "-N", "-S", r, "-E", r}).value_or("");
    }
    // The first line of a tmux format expanded for the pane.
    std::string format(const std::string& text) const
    {
        std::string out = tmux({"display-message", "-p", text}).value_or("");
        return out.substr(0, out.find('\n'));
    }
    // Types a key as tmux sends it: a character, or a named key such as Escape.
    void sendKey(const std::string& key) const
    {
        EXPECT_TRUE(tmux({"send-keys", key}).has_value()) << key;
    }

    // Whether one of the visible rows is exactly line.
    bool rowsShow(const std::string& line) const
    {
        for (const std::string& row : rows())
            if (row == line)
                return true;
        return false;
    }
    std::string statusFile() const { return base + "/exit-status"; }
    std::string log() const { return tstevent::readFile(workDirectory + "/debug.log"); }

    const std::string base;
    const std::string workDirectory;
    bool started = false;
};

// The rows of a capture with the painted counter rows blanked, or kept alone.
std::vector<std::string> partOf(std::vector<std::string> rows, bool counterRows)
{
    rows.resize(ROWS);
    for (unsigned r = 0; r < ROWS; r++) {
        bool counter = std::find(COUNTER_ROWS.begin(), COUNTER_ROWS.end(), r) != COUNTER_ROWS.end();
        if (counter != counterRows)
            rows[r].clear();
    }
    return rows;
}

// One cell as tmux shows it: the glyph and the colours as 0xRRGGBB (-1: the
// terminal's default), blinking or not.
struct Cell {
    std::string glyph;
    long foreground = -1, background = -1;
    bool blink = false;
    bool operator==(const Cell&) const = default;
};

// Applies the parameters of one SGR sequence; false for one tmux is not
// expected to send for this page.
bool applySgr(const std::vector<long>& p, Cell& pen)
{
    for (std::size_t i = 0; i < p.size(); i++) {
        if (p[i] == 0)
            pen = Cell{};
        else if (p[i] == 5 || p[i] == 25)
            pen.blink = p[i] == 5;
        else if (p[i] == 39 || p[i] == 49)
            (p[i] == 39 ? pen.foreground : pen.background) = -1;
        else if ((p[i] == 38 || p[i] == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            (p[i] == 38 ? pen.foreground : pen.background) =
                p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
            i += 4;
        } else
            return false;
    }
    return true;
}

// The cells of a row captured with its escape sequences.
std::vector<Cell> parseCells(const std::string& row)
{
    std::vector<Cell> cells;
    Cell pen;
    for (std::size_t i = 0; i < row.size() && row[i] != '\n';) {
        if (row.compare(i, 2, "\x1b[") == 0) {
            std::size_t end = row.find('m', i);
            std::vector<long> params;
            std::istringstream in(row.substr(i + 2, end - i - 2));
            std::string number;
            while (std::getline(in, number, ';'))
                params.push_back(number.empty() ? 0 : std::stol(number));
            if (end == std::string::npos || !applySgr(params, pen))
                return {};
            i = end + 1;
            continue;
        }
        std::size_t length = 1;
        auto lead = static_cast<unsigned char>(row[i]);
        if (lead >= 0xC0)
            length = lead >= 0xE0 ? 3 : 2;
        pen.glyph = row.substr(i, length);
        cells.push_back(pen);
        i += length;
    }
    return cells;
}

// The cell the PC shows for a character and its attribute.
Cell pcCell(unsigned char character, unsigned char attribute)
{
    char utf8[3];
    Cell cell;
    cell.glyph.assign(utf8, CP437_ToUtf8(character, utf8));
    cell.foreground = DISPLAY_PALETTE[attribute & 0x0F];
    cell.background = DISPLAY_PALETTE[(attribute >> 4) & 0x07];
    cell.blink = (attribute & DISPLAY_BLINK_BIT) != 0;
    return cell;
}

// The 80 cells of a row the timer handler paints with the words first,
// first + step, ...: each word takes two cells, its bytes from the lowest
// being character, attribute, character, attribute.
std::vector<Cell> paintedRow(std::uint32_t first, std::uint32_t step)
{
    std::vector<Cell> cells;
    for (std::uint32_t i = 0; i < COLUMNS / 2; i++) {
        std::uint32_t word = first + i * step;
        cells.push_back(pcCell(word & 0xFF, (word >> 8) & 0xFF));
        cells.push_back(pcCell((word >> 16) & 0xFF, word >> 24));
    }
    return cells;
}

// A row of cells as a plain capture shows it: the glyphs, trailing blanks
// left out.
std::string plainRow(const std::vector<Cell>& cells)
{
    std::string text;
    for (const Cell& cell : cells)
        text += cell.glyph;
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The byte whose glyph shows as glyph; blanks read as a space, the control
// bytes included.
std::vector<unsigned char> bytesShownAs(const std::string& glyph)
{
    std::vector<unsigned char> bytes;
    for (unsigned b = 0; b < 256; b++)
        if (pcCell(static_cast<unsigned char>(b), 0).glyph == glyph)
            bytes.push_back(static_cast<unsigned char>(b));
    return bytes;
}

// The attribute byte whose colours a cell shows; none when they are not a
// VGA foreground on one of the eight VGA backgrounds.
std::optional<std::uint32_t> attributeShown(const Cell& cell)
{
    std::optional<std::uint32_t> foreground, background;
    for (std::uint32_t i = 0; i < 16; i++) {
        if (cell.foreground == DISPLAY_PALETTE[i])
            foreground = i;
        if (i < 8 && cell.background == DISPLAY_PALETTE[i])
            background = i;
    }
    if (!foreground || !background)
        return std::nullopt;
    return *foreground | *background << 4 | (cell.blink ? DISPLAY_BLINK_BIT : 0u);
}

// The counter value the row's cells show when they are the counter row
// painted at one value: read from the first word, the whole row checked.
std::optional<std::uint32_t> counterShown(const std::vector<Cell>& cells)
{
    if (cells.size() != COLUMNS)
        return std::nullopt;
    auto byte1 = attributeShown(cells[0]), byte3 = attributeShown(cells[1]);
    if (!byte1 || !byte3)
        return std::nullopt;
    for (unsigned char byte0 : bytesShownAs(cells[0].glyph)) {
        for (unsigned char byte2 : bytesShownAs(cells[1].glyph)) {
            std::uint32_t value = byte0 | *byte1 << 8 | byte2 << 16 | *byte3 << 24;
            if (paintedRow(value, 1) == cells)
                return value;
        }
    }
    return std::nullopt;
}

// The lines a status message takes on the page: the shown text with its
// tabs expanded to the next multiple of eight columns.
std::vector<std::string> pageLines(const Status& s)
{
    std::string text;
    for (char c : tstevent::shown(tstevent::statusText(s))) {
        std::size_t column = text.size() - (text.rfind('\n') + 1);
        if (c == '\t')
            text.append(8 - column % 8, ' ');
        else
            text += c;
    }
    return splitLines(text);
}

// Rows 16 to 24 once the watch loop has shown previous, then last, and the
// timer handler has painted since: the rows of the two software timers'
// indexes, the last three lines of the last message, which no painting
// reaches, then the blank line and the cursor's row.
std::vector<std::string> lowerRows(const Status& last)
{
    std::vector<std::string> after = pageLines(last);
    std::string timer0 = plainRow(paintedRow(0, 0)), timer1 = plainRow(paintedRow(1, 0));
    std::vector<std::string> rows = {timer0, timer0, timer1, timer1};
    rows.insert(rows.end(), after.end() - 4, after.end() - 1);
    rows.insert(rows.end(), {"", ""});
    return rows;
}
constexpr unsigned LOWER_FIRST_ROW = 16;

// Rows 13 to 15 hold what scrolled up from below: lines of the two
// messages, or timer rows painted while the last message was still being
// printed, as happens when printing it takes longer than a tick.
bool showsScrolledRows(
    const std::vector<std::string>& rows, const Status& previous, const Status& last)
{
    std::vector<std::string> allowed = pageLines(previous), after = pageLines(last);
    allowed.insert(allowed.end(), after.begin(), after.end());
    allowed.push_back(plainRow(paintedRow(0, 0)));
    allowed.push_back(plainRow(paintedRow(1, 0)));
    for (unsigned row = 13; row < LOWER_FIRST_ROW; row++)
        if (std::find(allowed.begin(), allowed.end(), rows[row]) == allowed.end())
            return false;
    return true;
}

// The take-down messages the last page holds in rows 10 to 22: no painting
// reaches any of them between its printing and the end. The rows above
// hold what the handler last painted, which depends on its timing.
const std::vector<std::string> TAKE_DOWN_ROWS = {
    "Deleting--> TTimer2",
    "",
    "TheTimer is currently running 1 TTimers",
    "",
    "Deleting--> TTimer1",
    "",
    "TheTimer is currently running 0 TTimers",
    "",
    "Deleting--> TheTimer",
    "",
    "Deleting--> TheKeyboard",
    "",
    "Deleting--> TheScreen",
};
constexpr unsigned TAKE_DOWN_FIRST_ROW = 10;

// A tap of a, then Shift+A, which tmux sends as the character A.
const std::vector<Status> TAPS = {{1030, 0, 'a'}, {30, 0, 'a'}, {1030, 1, 'A'}, {30, 1, 'A'}};

class TmuxRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("tmux"))
            GTEST_SKIP() << "tmux is not installed";
        base = tstevent::freshDirectory();
        ASSERT_FALSE(base.empty());
    }
    void TearDown() override
    {
        if (!base.empty())
            std::filesystem::remove_all(base);
    }

    // Types key, then waits until the log holds the status it ends with.
    void typeAndWait(const TmuxPane& pane, const std::string& key, const Status& last)
    {
        pane.sendKey(key);
        std::string logged = tstevent::logged(tstevent::statusText(last));
        EXPECT_TRUE(waitFor([&] { return pane.log().find(logged) != std::string::npos; }))
            << "no status logged after " << key;
    }

    std::string base;
};

TEST_F(TmuxRun, DrawsThePageTakesKeysAndLeavesThePlainPage)
{
    TmuxPane pane(base);
    ASSERT_TRUE(pane.started);
    ASSERT_TRUE(waitFor([&] { return pane.rowsShow("TheTimer is currently running 2 TTimers"); }))
        << "the diagnostic did not start watching";
    EXPECT_EQ(pane.format("#{pane_width}x#{pane_height} #{alternate_on}"), "80x25 1");

    typeAndWait(pane, "a", TAPS[1]);
    typeAndWait(pane, "A", TAPS[3]);
    // A message is logged before it is printed, and the page is drawn up to
    // a frame later. Rows 16 to 24 read the same whether the press or the
    // release of A was shown last; rows 13 to 15 tell them apart (the
    // press's lines, not the tap of a's), and the page is taken once its
    // fixed rows have stayed the same from one capture to the next.
    std::vector<std::string> rows, previous;
    EXPECT_TRUE(waitFor([&] {
        rows = pane.rows();
        rows.resize(ROWS);
        bool settled = !previous.empty() && partOf(rows, false) == partOf(previous, false);
        previous = rows;
        return settled &&
            std::vector<std::string>(rows.begin() + LOWER_FIRST_ROW, rows.end()) ==
            lowerRows(TAPS[3]) &&
            showsScrolledRows(rows, TAPS[2], TAPS[3]);
    })) << "the page does not show the last status below the timers' rows";
    EXPECT_EQ(
        std::vector<std::string>(rows.begin() + LOWER_FIRST_ROW, rows.end()), lowerRows(TAPS[3]));
    EXPECT_TRUE(showsScrolledRows(rows, TAPS[2], TAPS[3]));

    // Between two captures only the counter rows move.
    std::vector<std::string> first = rows, later;
    EXPECT_TRUE(waitFor([&] {
        later = pane.rows();
        return partOf(later, true) != partOf(first, true);
    })) << "the counter rows did not change";
    std::vector<std::string> fixedFirst = partOf(first, false), fixedLater = partOf(later, false);
    for (unsigned r = 0; r < ROWS; r++)
        EXPECT_EQ(fixedLater[r], fixedFirst[r]) << "row " << r;

    // Row 0 arrives in the terminal with the code page's glyphs of its
    // character bytes and the VGA colours of its attribute bytes, every cell
    // in every capture; a capture may catch a frame half drawn, so five
    // frames of the whole counter row are waited for.
    std::set<std::uint32_t> frames;
    std::string capture;
    bool inPalette = true;
    EXPECT_TRUE(waitFor([&] {
        capture = pane.colouredRow(0);
        std::vector<Cell> cells = parseCells(capture);
        inPalette = !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const Cell& c) {
            return attributeShown(c).has_value();
        });
        if (std::optional<std::uint32_t> value = counterShown(cells))
            frames.insert(*value);
        return !inPalette || frames.size() >= 5;
    })) << testing::PrintToString(capture);
    EXPECT_TRUE(inPalette) << testing::PrintToString(capture);
    // The console writes its text light grey on black.
    std::vector<Cell> text = parseCells(pane.colouredRow(22));
    ASSERT_EQ(text.size(), COLUMNS);
    for (unsigned column = 0; column < COLUMNS; column++) {
        Cell grey = pcCell(' ', 0x07);
        grey.glyph = text[column].glyph;
        EXPECT_EQ(text[column], grey) << "column " << column;
    }

    pane.sendKey("Escape");
    std::string status;
    EXPECT_TRUE(waitFor([&] {
        status = tstevent::readFile(pane.statusFile());
        return status.find('\n') != std::string::npos;
    })) << "the program did not end";
    EXPECT_EQ(status, "0\n");
    EXPECT_EQ(tstevent::filesIn(pane.workDirectory), std::vector<std::string>{"debug.log"});
    EXPECT_EQ(pane.log(), tstevent::expectedLog(TAPS));

    // Back on the normal screen: the last page as plain text from its top row.
    EXPECT_EQ(pane.format("#{alternate_on}"), "0");
    std::vector<std::string> history = pane.history();
    ASSERT_GE(history.size(), TAKE_DOWN_FIRST_ROW + TAKE_DOWN_ROWS.size());
    EXPECT_EQ(std::vector<std::string>(history.begin() + TAKE_DOWN_FIRST_ROW,
                  history.begin() + TAKE_DOWN_FIRST_ROW + TAKE_DOWN_ROWS.size()),
        TAKE_DOWN_ROWS);
}

}  // namespace
