// The machine's settings: the key script format, the key interval, and the
// program's refusal of bad settings before the engine starts.
#include "host/settings.h"
#include "tstevent_run.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The braces give isWait, byte and waitMs in that order: a scan-code byte keeps waitMs 0 and a
// wait keeps byte 0.
struct ScriptCase {
    const char* text;
    std::vector<SETTINGS_ScriptItem> items;
};

// Compares field by field, in order; the sizes are compared first because the loop indexes b up to
// a's size.
bool sameItems(const std::vector<SETTINGS_ScriptItem>& a, const std::vector<SETTINGS_ScriptItem>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].isWait != b[i].isWait || a[i].byte != b[i].byte || a[i].waitMs != b[i].waitMs)
            return false;
    return true;
}

TEST(KeyScriptTest, BytesWaitsAndComments)
{
    // Hexadecimal digits count in either case, a comment may start right after a token, and
    // leading zeros do not change a wait. "+250 01" gives two items, a wait of 250 ms and then the
    // byte 0x01, while a text with no tokens is accepted with no items.
    const ScriptCase cases[] = {
        {"1E 9E", {{false, 0x1E, 0}, {false, 0x9E, 0}}},
        {"e0 aA\tE0\n", {{false, 0xE0, 0}, {false, 0xAA, 0}, {false, 0xE0, 0}}},
        {"+250 01", {{true, 0, 250}, {false, 0x01, 0}}},
        {"# a comment 1E\n2A # Shift\n#", {{false, 0x2A, 0}}},
        {"1E#no space before the comment", {{false, 0x1E, 0}}},
        {"+0\r\n", {{true, 0, 0}}},
        {"+0000000001 +086400000", {{true, 0, 1}, {true, 0, 86400000}}},
        {"", {}},
    };
    for (const ScriptCase& c : cases) {
        std::vector<SETTINGS_ScriptItem> items;
        unsigned line = 0;
        std::string token;
        EXPECT_TRUE(SETTINGS_ParseScript(c.text, items, line, token)) << c.text;
        EXPECT_TRUE(sameItems(items, c.items)) << c.text;
    }
}

struct BadScriptCase {
    const char* text;
    unsigned line;
    const char* token;
};

// Starts with "; " because it follows the quoted token or the problem directly. The whole-text,
// reader and program tests all compare against this one text.
const char ACCEPTED_TOKENS[] =
    "; accepted: two hexadecimal digits (a scan-code byte), +N (a wait of N ms, N from 0 "
    "to 86400000), # to the end of the line (a comment)";

TEST(KeyScriptTest, FirstBadTokenIsNamedWithItsLineAndWhatIsAccepted)
{
    // Tokens end at white space, so "+ 5" fails at the lone "+" and the 5 is not joined to it.
    // 86400001 is one past the longest single wait, and 99999999999 would not fit in 32 bits
    // either.
    const BadScriptCase cases[] = {
        {"1G", 1, "1G"},
        {"1E\n\n  9E 123", 3, "123"},
        {"1", 1, "1"},
        {"+", 1, "+"},
        {"+x", 1, "+x"},
        {"+-5", 1, "+-5"},
        {"+1.5", 1, "+1.5"},
        {"0x1E", 1, "0x1E"},
        {"01 02\n+99999999999", 2, "+99999999999"},
        {"+86400001", 1, "+86400001"},
        {"+ 5", 1, "+"},
    };
    for (const BadScriptCase& c : cases) {
        std::vector<SETTINGS_ScriptItem> items;
        unsigned line = 0;
        std::string problem;
        EXPECT_FALSE(SETTINGS_ParseScript(c.text, items, line, problem)) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_EQ(problem, std::string("bad token \"") + c.token + "\"" + ACCEPTED_TOKENS)
            << c.text;
    }
}

// What a reader fed a text in pieces ends with: its items, and its refusal
// (line and problem) or none.
struct ReaderEnd {
    // Also holds the items read before a refusal, so a refused text is compared by what it gave up
    // to that point.
    std::vector<SETTINGS_ScriptItem> items;
    bool accepted;
    unsigned line;
    std::string problem;
};

// Each cut is an offset at which one piece ends and the next begins. Cuts must ascend and stay
// within the text, or cut - from would wrap around. With no cuts the whole text goes in as a
// single piece.
ReaderEnd readInPieces(const std::string& text, const std::vector<std::size_t>& cuts)
{
    SETTINGS_ScriptReader reader;
    ReaderEnd end{{}, true, 0, ""};
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // The result is dropped on purpose: a refusal in an early piece has to last until the
        // final Feed, so a reader that forgot it would show up here as accepting the text.
        reader.Feed(std::string_view(text).substr(from, cut - from), end.items);
        from = cut;
    }
    // Finish ends a token that the text leaves open, such as a last "01" with no line feed. It
    // runs only if the last Feed was accepted.
    end.accepted =
        reader.Feed(std::string_view(text).substr(from), end.items) && reader.Finish(end.items);
    if (!end.accepted) {
        end.line = reader.BadLine();
        end.problem = reader.Problem();
    }
    return end;
}

void expectSameEnd(const ReaderEnd& pieces, const ReaderEnd& whole, const std::string& where)
{
    EXPECT_TRUE(sameItems(pieces.items, whole.items)) << where;
    EXPECT_EQ(pieces.accepted, whole.accepted) << where;
    EXPECT_EQ(pieces.line, whole.line) << where;
    EXPECT_EQ(pieces.problem, whole.problem) << where;
}

// Fed in two pieces cut anywhere, or a byte at a time, the reader ends as
// the whole text does: the same items, the same refusal at the same line.
TEST(KeyScriptReaderTest, AnySplitReadsAsTheWholeText)
{
    // The mix covers cuts inside a token, a comment, a "\r\n" pair and an over-long token, in
    // accepted and refused texts. The text holding a NUL is given a length, as a plain C string
    // would stop there.
    const std::string texts[] = {
        "1E 9E\n# comment 2A\n+250 E0 48\r\n",
        "1E#comment\n+0000000001 +086400000 aA",
        "1E 9E\n\n  9E 123\n01",
        "01 02\n+99999999999",
        "01\n+ 5",
        std::string("1E\n# comment\0 9E\n", 17),
        "1E \x1b[31m 9E",
        "1E\n" + std::string(SETTINGS_MAX_TOKEN_BYTES + 5, '0'),
        "# no final line feed 1E",
        "",
    };
    for (const std::string& text : texts) {
        std::vector<SETTINGS_ScriptItem> items;
        unsigned line = 0;
        std::string problem;
        bool accepted = SETTINGS_ParseScript(text, items, line, problem);
        // For an accepted text the line and problem are set to 0 and "", as readInPieces leaves
        // them, so whatever ParseScript has in them on success does not count.
        ReaderEnd whole{items, accepted, accepted ? 0 : line, accepted ? "" : problem};
        expectSameEnd(readInPieces(text, {}), whole, "whole: " + text);
        // Runs from 0 to the size inclusive, so the first and the last cut also feed an empty
        // piece.
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            expectSameEnd(
                readInPieces(text, {cut}), whole, text + " cut at " + std::to_string(cut));
        std::vector<std::size_t> everyByte;
        // Cuts from 1 to size - 1 make pieces of one byte: "01\n+ 5" has 6 bytes, so 5 cuts and 6
        // pieces. An empty text gets no cuts.
        for (std::size_t cut = 1; cut < text.size(); ++cut)
            everyByte.push_back(cut);
        expectSameEnd(readInPieces(text, everyByte), whole, "a byte at a time: " + text);
    }
}

// A text that cannot be a script is refused at the line of its first bad
// byte: a NUL byte anywhere, a byte of a token that is not printable ASCII.
// The bad byte is shown escaped; the items before it stay.
TEST(KeyScriptReaderTest, NonTextIsRefusedAtItsLine)
{
    const char NOT_TEXT[] = "not text: a NUL byte";
    // items is the number of items that stay. In "1E\x01 9E" it is 0, because the bad byte comes
    // before the token 1E has ended. In "1E\n2\0" the NUL is reported rather than the unfinished
    // "2", and only 1E is kept.
    const struct {
        std::string text;
        unsigned line;
        std::string problem;
        std::size_t items;
    } cases[] = {
        {std::string(4096, '\0'), 1, NOT_TEXT, 0},
        {std::string("1E\n9E \0 01", 10), 2, NOT_TEXT, 2},
        {std::string("1E\n# a NUL \0 in a comment\n", 27), 2, NOT_TEXT, 1},
        {std::string("1E\n2\0", 5), 2, NOT_TEXT, 1},
        {"\x7f"
         "ELF\x02\x01",
            1, "bad token \"\\x7f\"", 0},
        {"1E 9E\n\n2A \x1b[2J", 3, "bad token \"\\x1b\"", 3},
        {"1E \xc3\xa9", 1, "bad token \"\\xc3\"", 1},
        {"1E\x01 9E", 1, "bad token \"1E\\x01\"", 0},
    };
    for (const auto& c : cases) {
        ReaderEnd end = readInPieces(c.text, {});
        EXPECT_FALSE(end.accepted) << c.problem;
        EXPECT_EQ(end.line, c.line) << c.problem;
        // Both kinds of refusal, the NUL byte and the bad token, end with the same list of what is
        // accepted.
        EXPECT_EQ(end.problem, c.problem + ACCEPTED_TOKENS);
        EXPECT_EQ(end.items.size(), c.items) << c.problem;
    }
}

// A token longer than SETTINGS_MAX_TOKEN_BYTES is refused at its next byte,
// shown cut, however long it is: nothing after it is read.
TEST(KeyScriptReaderTest, LongTokenIsRefusedAtOnceAndShownCut)
{
    // One sign, MAX - 2 zeros and the 5 make exactly the longest token allowed. Its value is still
    // 5, so the limit is on the bytes written and not on the number.
    const std::string longest = "+" + std::string(SETTINGS_MAX_TOKEN_BYTES - 2, '0') + "5";
    std::vector<SETTINGS_ScriptItem> items;
    unsigned line = 0;
    std::string problem;
    EXPECT_TRUE(SETTINGS_ParseScript(longest, items, line, problem)) << "32 bytes are a token";
    EXPECT_TRUE(sameItems(items, {{true, 0, 5}}));

    SETTINGS_ScriptReader reader;
    // The vector still holds the wait from the first half, which would spoil the comparison below.
    items.clear();
    std::string megabyte(1 << 20, 'A');
    // The escape sequence lies at offset 40, past the bytes of the token that are shown, so it
    // must not turn up in the problem text.
    megabyte.replace(40, 4, "\x1b[2J");
    EXPECT_FALSE(reader.Feed("1E\n" + megabyte, items));
    // A refusal is final: even a good line fed afterwards adds no item and leaves the line and
    // problem as they were.
    EXPECT_FALSE(reader.Feed("01\n", items)) << "a refused reader reads no more";
    EXPECT_TRUE(sameItems(items, {{false, 0x1E, 0}}));
    EXPECT_EQ(reader.BadLine(), 2u);
    EXPECT_EQ(reader.Problem(),
        "bad token \"" + std::string(SETTINGS_MAX_TOKEN_BYTES, 'A') + "\"..." + ACCEPTED_TOKENS);
}

// The year's limit holds as the waits are read: the wait that passes it is
// refused before the text ends.
TEST(KeyScriptReaderTest, YearLimitHoldsWhileReading)
{
    SETTINGS_ScriptReader reader;
    std::vector<SETTINGS_ScriptItem> items;
    // 365 waits of 86400000 ms add up to exactly the limit, 31536000000 ms, which is still
    // accepted. That sum needs more than 32 bits.
    for (int day = 0; day < 365; ++day)
        ASSERT_TRUE(reader.Feed("+86400000\n", items)) << day;
    EXPECT_TRUE(reader.Feed("+0 1E\n+", items));
    EXPECT_FALSE(reader.Feed("1 ", items));
    EXPECT_EQ(reader.BadLine(), 367u);
    EXPECT_EQ(reader.Problem(),
        "the waits add up to more than a year; accepted: waits of 365 days in all at most");
    // The 365 days, the wait of 0 and the byte 1E make 367 items; the refused wait is not among
    // them.
    EXPECT_EQ(items.size(), 367u);
}

// Waits of a day each are accepted up to a year in all; the line of the wait
// that passes it is named (due times stay far inside 64 bits).
TEST(KeyScriptTest, WaitsThatAddUpToMoreThanAYearAreRefusedAtTheirLine)
{
    std::string year;
    for (int day = 0; day < 365; ++day)
        year += "+86400000\n";
    struct {
        std::string text;
        bool ok;
        unsigned line;
    } cases[] = {
        {year + "01", true, 0},
        {year + "1E +1\n01", false, 366},
        {[] {
             std::string many;
             for (int i = 0; i < 110010; ++i)
                 many += "+86400000 ";
             return many;
         }(),
            false, 1},
    };
    for (const auto& c : cases) {
        std::vector<SETTINGS_ScriptItem> items;
        unsigned line = 0;
        std::string problem;
        EXPECT_EQ(SETTINGS_ParseScript(c.text, items, line, problem), c.ok) << c.line;
        if (!c.ok) {
            EXPECT_EQ(line, c.line);
            EXPECT_EQ(problem,
                "the waits add up to more than a year; accepted: waits of 365 days in all at most");
        }
    }
}

// A null value stands for an unset variable.
struct IntervalCase {
    const char* value;
    bool ok;
    std::uint32_t ms;  // when ok
    // Most refusals give this reason, so only the cases with a number too large name another.
    const char* wrong = "not a whole number";
};

TEST(SettingsTest, KeyIntervalIsAWholeNumberOfMilliseconds)
{
    // Unset and empty both give the default of 30 ms. Only digits are taken: a sign or a space is
    // refused, even the "+" that a wait in the script needs. The upper limit of 86400000 is itself
    // accepted.
    const IntervalCase cases[] = {
        {nullptr, true, 30},
        {"", true, 30},
        {"0", true, 0},
        {"45", true, 45},
        {"0000000001", true, 1},
        {"86400000", true, 86400000},
        {"abc", false, 0},
        {"-1", false, 0},
        {"1.5", false, 0},
        {"12ms", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"+5", false, 0},
        {"99999999999", false, 0, "out of range"},
        {"86400001", false, 0, "out of range"},
    };
    for (const IntervalCase& c : cases) {
        SETTINGS_Values settings;
        std::string message;
        EXPECT_EQ(SETTINGS_Read(nullptr, c.value, settings, message), c.ok)
            << (c.value ? c.value : "unset");
        // The null value is an accepted case, so the refusal branch, which builds a string from
        // c.value, never meets it.
        if (c.ok)
            EXPECT_EQ(settings.keyIntervalMs, c.ms);
        else
            EXPECT_EQ(message,
                std::string("ORVANE_KEY_INTERVAL_MS=\"") + c.value + "\": " + c.wrong +
                    "; accepted: a whole number of milliseconds from 0 to 86400000");
    }
}

class SettingsFileTest : public ::testing::Test {
protected:
    ScratchDirectory scratch;
    // Must stay below scratch: members are initialised in the order of declaration, and this one
    // takes its path from it.
    const fs::path dir{scratch.path};
};

TEST_F(SettingsFileTest, ScriptThatCannotBeReadIsNamed)
{
    // A directory can be opened for reading and fails only when it is read, so it tests a later
    // step than the missing file does.
    fs::create_directory(dir / "adir");
    for (fs::path path : {dir / "missing.txt", dir / "adir"}) {
        SETTINGS_Values settings;
        std::string message;
        EXPECT_FALSE(SETTINGS_Read(path.c_str(), nullptr, settings, message));
        std::string why =
            path.filename() == "adir" ? "Is a directory" : "No such file or directory";
        EXPECT_EQ(
            message, "ORVANE_SCANCODES=\"" + path.string() + "\": cannot read the file: " + why);
    }
}

// The start reads what the script holds at once, up to 64 KiB: a short
// script whole (its descriptor closed), a long one's first part, a FIFO
// nothing before its writer, and none of them waits.
TEST_F(SettingsFileTest, StartReadsWhatTheScriptHoldsAtOnce)
{
    std::string longScript = "1E 9E\n";
    // Stops once the text holds at least 64 KiB, so the bad token added next lies past the part
    // read at the start. Were it read there, SETTINGS_Read would refuse the script.
    while (longScript.size() < 64 * 1024)
        longScript += "# a comment that fills the start's part\n";
    longScript += "zz\n";  // beyond the start's part: not yet read
    // The temporary stream closes at the end of the statement, so the contents are in the file
    // before it is read.
    std::ofstream(dir / "short.txt") << "1E 9E\n+100\n01\n";
    std::ofstream(dir / "long.txt") << longScript;
    // An ordinary blocking open of a FIFO for reading would wait for a writer, and none comes in
    // this test.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // short.txt gives three bytes and one wait. The FIFO gives no items yet counts as having a
    // rest, because its script may still arrive.
    const struct {
        const char* name;
        std::size_t items;
        bool restLeft;
    } cases[] = {{"short.txt", 4, false}, {"long.txt", 2, true}, {"fifo", 0, true}};
    for (const auto& c : cases) {
        SETTINGS_Values settings;
        std::string message;
        ASSERT_TRUE(SETTINGS_Read((dir / c.name).c_str(), "10", settings, message)) << message;
        EXPECT_TRUE(settings.haveScript) << c.name;
        EXPECT_EQ(settings.script.size(), c.items) << c.name;
        EXPECT_EQ(settings.scriptFd >= 0, c.restLeft) << c.name;
        EXPECT_EQ(settings.keyIntervalMs, 10u);
        // A descriptor left open belongs to the caller, here the test.
        if (settings.scriptFd >= 0)
            close(settings.scriptFd);
    }
}

// A value with bytes that are not printable is quoted escaped, so that
// none reaches the terminal as a control.
TEST(SettingsTest, RefusedValuesAreShownEscaped)
{
    SETTINGS_Values settings;
    std::string message;
    // The value has double quotes of its own; they are shown as \" so that the end of the quoted
    // value stays clear.
    EXPECT_FALSE(SETTINGS_Read(nullptr, "\x1b[2J\"5\"", settings, message));
    EXPECT_EQ(message,
        "ORVANE_KEY_INTERVAL_MS=\"\\x1b[2J\\\"5\\\"\": not a whole number; accepted: a whole "
        "number of milliseconds from 0 to 86400000");
}

// The record is refused when it would overwrite the script being read, by
// any name of it, or cannot be created; otherwise it starts empty.
TEST_F(SettingsFileTest, RecordRefusesTheScriptAndWhatCannotBeCreated)
{
    std::ofstream(dir / "keys.txt") << "1E 9E\n";
    // The second name leads to the same file, so comparing paths would not find it; the file
    // itself has to be recognised.
    fs::create_hard_link(dir / "keys.txt", dir / "same.txt");
    fs::create_directory(dir / "adir");
    struct {
        fs::path record;
        std::string message;
    } refusals[] = {
        {dir / "keys.txt",
            "is the key script being read; accepted: a file to write other than "
            "ORVANE_SCANCODES's"},
        {dir / "adir" / ".." / "same.txt",
            "is the key script being read; accepted: a file to write other than "
            "ORVANE_SCANCODES's"},
        {dir / "missing" / "rec.txt", "cannot create the file: No such file or directory"},
        {dir / "adir", "cannot create the file: Is a directory"},
    };
    for (const auto& c : refusals) {
        SETTINGS_Values settings;
        std::string message;
        // The script is read first in each case, as OpenRecord takes from settings which file the
        // record must not overwrite.
        ASSERT_TRUE(SETTINGS_Read((dir / "keys.txt").c_str(), nullptr, settings, message));
        EXPECT_FALSE(SETTINGS_OpenRecord(c.record.c_str(), settings, message)) << c.record;
        EXPECT_EQ(message, "ORVANE_RECORD=\"" + c.record.string() + "\": " + c.message);
        EXPECT_EQ(settings.recordFd, -1);
    }
    // The six bytes of "1E 9E\n" are all still there, so the refusals came before anything
    // truncated the file.
    EXPECT_EQ(fs::file_size(dir / "keys.txt"), 6u);
}

TEST_F(SettingsFileTest, RecordReplacesAnExistingFile)
{
    std::ofstream(dir / "old.txt") << "what was there";
    SETTINGS_Values settings;
    std::string message;
    // No script has been read into these settings, so there is nothing the record could clash
    // with.
    ASSERT_TRUE(SETTINGS_OpenRecord((dir / "old.txt").c_str(), settings, message));
    ASSERT_GE(settings.recordFd, 0);
    close(settings.recordFd);
    // Nothing was written through the descriptor, so opening the record is what emptied the file.
    EXPECT_EQ(fs::file_size(dir / "old.txt"), 0u);
    EXPECT_TRUE(SETTINGS_OpenRecord(nullptr, settings, message)) << "unset: nothing to record";
}

// A null scriptSetting or interval leaves that variable out of the options. stderrText is the
// whole of standard error, line feed included.
struct ProgramCase {
    const char* name;
    std::optional<std::string> script;  // contents of keys.txt; none: no file
    const char* scriptSetting;
    const char* interval;
    std::string stderrText;
};

// The program refuses bad settings with one line on standard error and exit
// status 2, before the engine prints anything.
TEST_F(SettingsFileTest, ProgramStopsOnBadSettingsBeforeTheEngineStarts)
{
    const ProgramCase cases[] = {
        {"bad token", "1E 9E\n# fine\n2A zz AA\n", "keys.txt", nullptr,
            std::string("ORVANE_SCANCODES=\"keys.txt\": line 3: bad token \"zz\"") +
                ACCEPTED_TOKENS + "\n"},
        {"unreadable", std::nullopt, "nothere.txt", nullptr,
            "ORVANE_SCANCODES=\"nothere.txt\": cannot read the file: No such file or directory\n"},
        {"waits over a year",
            "1E\n+86400000 +86400000\n" +
                [] {
                    std::string days;
                    for (int i = 0; i < 364; ++i)
                        days += "+86400000\n";
                    return days;
                }(),
            "keys.txt", nullptr,
            "ORVANE_SCANCODES=\"keys.txt\": line 366: the waits add up to more than a year; "
            "accepted: waits of 365 "
            "days in all at most\n"},
        {"bad interval", std::nullopt, nullptr, "fast",
            "ORVANE_KEY_INTERVAL_MS=\"fast\": not a whole number; accepted: a whole number of "
            "milliseconds from 0 to "
            "86400000\n"},
    };
    for (const ProgramCase& c : cases) {
        // Each case has a directory of its own, so a keys.txt or debug.log from one cannot affect
        // another.
        fs::path run = dir / c.name;
        fs::create_directory(run);
        if (c.script)
            std::ofstream(run / "keys.txt") << *c.script;
        child::Options options = tstevent::program(run.string());
        if (c.scriptSetting)
            options.environment.emplace_back("ORVANE_SCANCODES", c.scriptSetting);
        if (c.interval)
            options.environment.emplace_back("ORVANE_KEY_INTERVAL_MS", c.interval);
        child::Result r = child::run(options);
        EXPECT_EQ(r.exitCode, 2) << c.name;
        EXPECT_EQ(r.err, c.stderrText) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // Together with the empty standard output, the missing log shows that the run ended before
        // the engine began.
        EXPECT_FALSE(fs::exists(run / "debug.log")) << c.name;
    }
}

}  // namespace
