// The terminal display end to end: the real tstevent in an 80x25 pane of a
// private tmux server, started the way a user starts it (no settings, the
// display chosen because standard output is a terminal). One run is
// recorded: TmuxRecording types its keys through tmux and keeps what tmux
// showed during and after the run, the exit status and debug.log in a
// directory of the build tree; each TmuxRun test checks one behaviour of
// that recording (CTest runs the recording first, as their fixture).
#include "escape_screen.h"
#include "tstevent_run.h"

#include "host/cp437.h"
#include "host/display.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

namespace fs = std::filesystem;
using escape_screen::Cell;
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
        fs::create_directory(workDirectory);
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
    std::optional<std::string> tmux(const std::vector<std::string>& args) const
    {
        child::Options options;
        options.argv = {"tmux", "-S", base + "/tmux.sock"};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        for (const char* name : tstevent::SETTINGS)
            options.environment.emplace_back(name, std::nullopt);
        options.environment.emplace_back("TMUX", std::nullopt);
        options.environment.emplace_back("COLORTERM", "truecolor");
        options.errors = child::Output::inherit();
        options.limit = std::chrono::seconds(30);
        child::Result r = child::run(options);
        if (r.exitCode != 0)
            return std::nullopt;
        return r.out;
    }

    // The visible rows as plain text (trailing blanks left out).
    std::string rows() const { return tmux({"capture-pane", "-p"}).value_or(""); }
    // Everything the pane holds, its scroll-back included, as plain text.
    std::string history() const { return tmux({"capture-pane", "-p", "-S", "-"}).value_or(""); }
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
        std::vector<std::string> shown = splitLines(rows());
        return std::find(shown.begin(), shown.end(), line) != shown.end();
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
        if (cell.foreground == std::int64_t{DISPLAY_PALETTE[i]})
            foreground = i;
        if (i < 8 && cell.background == std::int64_t{DISPLAY_PALETTE[i]})
            background = i;
    }
    if (!foreground || !background)
        return std::nullopt;
    return *foreground | *background << 4 | (cell.blink ? DISPLAY_BLINK_BIT : 0u);
}

// Whether a row has cells and all of them show VGA colours.
bool inPalette(const std::vector<Cell>& cells)
{
    return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const Cell& c) {
        return attributeShown(c).has_value();
    });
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

// The recording's files, in TMUX_RECORDING_DIR.
const fs::path RECORDING = TMUX_RECORDING_DIR;
constexpr char OUTCOME[] = "outcome";              // "recorded <stamp>" or "skipped: <why>"
constexpr char FORMAT_DURING[] = "format-during";  // size and screen in the watch loop
constexpr char PAGE[] = "page";                    // the page once the last status shows
constexpr char PAGE_LATER[] = "page-later";        // a later page whose counter rows moved
constexpr char COUNTER_ROW[] = "counter-row-";     // row 0 with its colours, one per capture
constexpr char TEXT_ROW[] = "text-row";            // row 22 with its colours
constexpr char EXIT_STATUS[] = "exit-status";      // as the shell in the pane printed it
constexpr char FILES_LEFT[] = "files-left";        // the run directory's files, a line each
constexpr char LOG[] = "debug.log";
constexpr char FORMAT_AFTER[] = "format-after";  // the screen after the end
constexpr char HISTORY[] = "history";            // the pane's scroll-back and rows after the end

// What the recording is stamped with: the time tstevent was built, so that
// a recording of an earlier build is never read as this one's.
std::string buildStamp()
{
    return std::to_string(fs::last_write_time(TSTEVENT_PATH).time_since_epoch().count());
}

void record(const std::string& name, const std::string& text)
{
    tstevent::writeFile((RECORDING / name).string(), text);
}

std::string counterRowName(unsigned capture)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%03u", COUNTER_ROW, capture);
    return name;
}

// Runs tstevent in the pane as a user does: waits for the watch loop, taps
// a, types A, takes the page once it shows the last status, a later page,
// row 0 until five frames of the counter have shown and row 22; then
// Escape, and what is left after the end. Fails only when there is no run
// to record; what the run showed is for the TmuxRun tests to judge.
TEST(TmuxRecording, RunsTsteventInAPaneAndKeepsWhatItShowed)
{
    std::error_code ignored;
    fs::remove_all(RECORDING, ignored);
    ASSERT_TRUE(fs::create_directories(RECORDING)) << RECORDING;
    if (!onPath("tmux")) {
        record(OUTCOME, "skipped: tmux is not installed");
        GTEST_SKIP() << "tmux is not installed";
    }
    ScratchDirectory base;
    TmuxPane pane(base.path);
    ASSERT_TRUE(pane.started);
    ASSERT_TRUE(waitFor([&] { return pane.rowsShow("TheTimer is currently running 2 TTimers"); }))
        << "the diagnostic did not start watching";
    record(FORMAT_DURING, pane.format("#{pane_width}x#{pane_height} #{alternate_on}"));

    for (auto [key, last] : {std::pair{"a", TAPS[1]}, {"A", TAPS[3]}}) {
        pane.sendKey(key);
        std::string logged = tstevent::logged(tstevent::statusText(last));
        waitFor([&] { return pane.log().find(logged) != std::string::npos; });
    }
    // A message is logged before it is printed, and the page is drawn up to
    // a frame later. Rows 16 to 24 read the same whether the press or the
    // release of A was shown last; rows 13 to 15 tell them apart (the
    // press's lines, not the tap of a's), and the page is taken once its
    // fixed rows have stayed the same from one capture to the next.
    std::vector<std::string> rows, previous;
    std::string page;
    waitFor([&] {
        page = pane.rows();
        rows = splitLines(page);
        rows.resize(ROWS);
        bool settled = !previous.empty() && partOf(rows, false) == partOf(previous, false);
        previous = rows;
        return settled &&
            std::vector<std::string>(rows.begin() + LOWER_FIRST_ROW, rows.end()) ==
            lowerRows(TAPS[3]) &&
            showsScrolledRows(rows, TAPS[2], TAPS[3]);
    });
    record(PAGE, page);
    std::string later;
    waitFor([&] {
        later = pane.rows();
        return partOf(splitLines(later), true) != partOf(rows, true);
    });
    record(PAGE_LATER, later);

    // A capture may catch a frame half drawn, so row 0 is taken until five
    // frames of the whole counter row have shown, or one capture shows a
    // cell in no VGA colour.
    std::set<std::uint32_t> frames;
    unsigned captures = 0;
    waitFor([&] {
        std::string capture = pane.colouredRow(0);
        record(counterRowName(captures++), capture);
        std::vector<Cell> cells = escape_screen::parseRow(capture);
        if (std::optional<std::uint32_t> value = counterShown(cells))
            frames.insert(*value);
        return !inPalette(cells) || frames.size() >= 5;
    });
    record(TEXT_ROW, pane.colouredRow(22));

    pane.sendKey("Escape");
    std::string status;
    waitFor([&] {
        status = tstevent::readFile(pane.statusFile());
        return status.find('\n') != std::string::npos;
    });
    record(EXIT_STATUS, status);
    std::string files;
    for (const std::string& name : tstevent::filesIn(pane.workDirectory))
        files += name + "\n";
    record(FILES_LEFT, files);
    record(LOG, pane.log());
    record(FORMAT_AFTER, pane.format("#{alternate_on}"));
    record(HISTORY, pane.history());
    record(OUTCOME, "recorded " + buildStamp());
}

// Reads the recording of this build's tstevent; fails, saying how to make
// it, when there is none.
class TmuxRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string outcome = tstevent::readFile((RECORDING / OUTCOME).string());
        if (outcome.rfind("skipped: ", 0) == 0)
            GTEST_SKIP() << outcome.substr(9);
        ASSERT_EQ(outcome, "recorded " + buildStamp())
            << "no recording of this build's tstevent in " << RECORDING
            << ": the test TmuxRecording.RunsTsteventInAPaneAndKeepsWhatItShowed makes it (ctest "
               "runs it first for every TmuxRun test)";
    }
    static std::string recorded(const std::string& name)
    {
        return tstevent::readFile((RECORDING / name).string());
    }
    static std::vector<std::string> recordedRows(const std::string& name)
    {
        std::vector<std::string> rows = splitLines(recorded(name));
        rows.resize(ROWS);
        return rows;
    }
};

TEST_F(TmuxRun, PaneIsEightyByTwentyFiveOnTheAlternateScreen)
{
    EXPECT_EQ(recorded(FORMAT_DURING), "80x25 1");
}

TEST_F(TmuxRun, LastStatusShowsBelowTheTimersRows)
{
    std::vector<std::string> rows = recordedRows(PAGE);
    EXPECT_EQ(
        std::vector<std::string>(rows.begin() + LOWER_FIRST_ROW, rows.end()), lowerRows(TAPS[3]));
    EXPECT_TRUE(showsScrolledRows(rows, TAPS[2], TAPS[3])) << testing::PrintToString(rows);
}

TEST_F(TmuxRun, BetweenTwoCapturesOnlyTheCounterRowsMove)
{
    std::vector<std::string> first = recordedRows(PAGE), later = recordedRows(PAGE_LATER);
    EXPECT_NE(partOf(later, true), partOf(first, true)) << "the counter rows did not change";
    std::vector<std::string> fixedFirst = partOf(first, false), fixedLater = partOf(later, false);
    for (unsigned r = 0; r < ROWS; r++)
        EXPECT_EQ(fixedLater[r], fixedFirst[r]) << "row " << r;
}

// Row 0 arrives in the terminal with the code page's glyphs of its character
// bytes and the VGA colours of its attribute bytes, every cell in every
// capture, and five frames of the counter showed whole.
TEST_F(TmuxRun, CounterRowShowsItsBytesInTheCodePageAndVgaColours)
{
    std::set<std::uint32_t> frames;
    unsigned captures = 0;
    for (; fs::exists(RECORDING / counterRowName(captures)); captures++) {
        std::string capture = recorded(counterRowName(captures));
        std::vector<Cell> cells = escape_screen::parseRow(capture);
        ASSERT_TRUE(inPalette(cells)) << testing::PrintToString(capture);
        if (std::optional<std::uint32_t> value = counterShown(cells))
            frames.insert(*value);
    }
    EXPECT_GE(frames.size(), 5u) << "in " << captures << " captures";
}

// The console writes its text light grey on black.
TEST_F(TmuxRun, ConsoleTextIsLightGreyOnBlack)
{
    std::vector<Cell> text = escape_screen::parseRow(recorded(TEXT_ROW));
    ASSERT_EQ(text.size(), COLUMNS) << testing::PrintToString(recorded(TEXT_ROW));
    for (unsigned column = 0; column < COLUMNS; column++) {
        Cell grey = pcCell(' ', 0x07);
        grey.glyph = text[column].glyph;
        EXPECT_EQ(text[column], grey) << "column " << column;
    }
}

TEST_F(TmuxRun, EscapeEndsTheProgramWithStatusZero) { EXPECT_EQ(recorded(EXIT_STATUS), "0\n"); }

TEST_F(TmuxRun, LogHoldsTheRunAndNothingElseIsWritten)
{
    EXPECT_EQ(recorded(FILES_LEFT), "debug.log\n");
    EXPECT_EQ(recorded(LOG), tstevent::expectedLog(TAPS));
}

// Back on the normal screen: the last page as plain text from its top row.
TEST_F(TmuxRun, NormalScreenKeepsTheLastPageAsPlainText)
{
    EXPECT_EQ(recorded(FORMAT_AFTER), "0");
    std::vector<std::string> history = splitLines(recorded(HISTORY));
    ASSERT_GE(history.size(), TAKE_DOWN_FIRST_ROW + TAKE_DOWN_ROWS.size());
    EXPECT_EQ(std::vector<std::string>(history.begin() + TAKE_DOWN_FIRST_ROW,
                  history.begin() + TAKE_DOWN_FIRST_ROW + TAKE_DOWN_ROWS.size()),
        TAKE_DOWN_ROWS);
}

}  // namespace
