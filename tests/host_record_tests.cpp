// The key record's writer: its lines, a reader that stops taking them, and
// descriptors that refuse them. What reaches the descriptor is always the
// first line and whole key lines in order, the rest counted as lost.
#include "host/record.h"
#include "foundation_support.h"
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::int64_t MS = 1000000;
constexpr char HEADER_START[] = "# key script recorded by test on ";
constexpr std::size_t HEADER_SIZE = 57;  // with the time as "2026-12-21 03:15:30 UTC"

// The line of the i-th key of keyLines' run: one every millisecond.
std::string keyLine(int i)
{
    char line[16];
    std::snprintf(line, sizeof line, "+1 %02X\n", i % 256);
    return line;
}

// Queues count keys, one every millisecond, flushing after each when asked.
void keyLines(RECORD_Writer& writer, int from, int count, bool flushEach)
{
    for (int i = from; i < from + count; ++i) {
        writer.Key(static_cast<std::uint8_t>(i % 256), (i + 1) * MS);
        if (flushEach)
            writer.Flush();
    }
}

// Checks that text is the first line then the first key lines, whole;
// answers how many.
int wholeKeyLines(const std::string& text)
{
    EXPECT_EQ(text.substr(0, sizeof HEADER_START - 1), HEADER_START);
    std::size_t at = text.find('\n');
    EXPECT_EQ(at + 1, HEADER_SIZE) << text.substr(0, at);
    int lines = 0;
    for (++at; at < text.size(); at += keyLine(lines++).size())
        EXPECT_EQ(text.substr(at, 6), keyLine(lines)) << "line " << lines + 2;
    EXPECT_EQ(at, text.size()) << "the last line is cut";
    return lines;
}

// The lines of waits, the time since the previous hand-over rounded to the
// millisecond and split into waits of a day at most.
struct WaitCase {
    const char* name;
    std::int64_t sincePreviousNs;
    const char* line;
};

const WaitCase waitCases[] = {
    {"None", 0, "+0 1E\n"},
    {"RoundedDown", 1499999, "+1 1E\n"},
    {"RoundedUp", 1500000, "+2 1E\n"},
    {"BeforeThePrevious", -5 * MS, "+0 1E\n"},
    {"ADay", 86400000 * MS, "+86400000 1E\n"},
    {"TwoDaysAndOneMs", 172800001 * MS, "+86400000 +86400000 +1 1E\n"},
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class RecordWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(RecordWaits, LineHoldsTheWaitSinceThePreviousByte)
{
    ScratchDirectory dir;
    std::string path = dir.path + "/record.txt";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0644);
    ASSERT_GE(fd, 0);
    const std::int64_t start = 7 * MS;
    RECORD_Writer writer(fd);
    writer.Begin("test", start);
    writer.Key(0x01, start + 3 * MS);
    writer.Key(0x1E, start + 3 * MS + GetParam().sincePreviousNs);
    writer.Close();

    EXPECT_FALSE(writer.Lost()) << writer.Why();
    std::string text = tstevent::readFile(path);
    ASSERT_EQ(text.substr(0, sizeof HEADER_START - 1), HEADER_START);
    EXPECT_EQ(text.substr(text.find('\n') + 1), std::string("+3 01\n") + GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Record, RecordWaits, ::testing::ValuesIn(waitCases),
    [](const auto& info) { return std::string(info.param.name); });

// A pipe of one page whose reader stops: the writer goes on at once, keeps
// what the queue holds, then records nothing more; once the reader reads
// again it gets the queued lines and nothing after them.
TEST(RecordStalledReader, KeepsAPrefixAndCountsTheRest)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    ASSERT_GT(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    RECORD_Writer writer(ends[1], 600);
    writer.Begin("test", 0);
    keyLines(writer, 0, 2000, true);

    EXPECT_TRUE(writer.Lost());
    EXPECT_EQ(writer.Why(), "its reader fell more than 600 bytes behind");
    EXPECT_TRUE(writer.Waiting());
    std::string text = tstevent::readToEnd(ends[0]);
    writer.Flush();
    keyLines(writer, 2000, 10, true);
    text += tstevent::readToEnd(ends[0]);
    EXPECT_FALSE(writer.Waiting());
    writer.Close();
    text += tstevent::readToEnd(ends[0]);
    close(ends[0]);

    int recorded = wholeKeyLines(text);
    EXPECT_GT(recorded, 600 / 6) << "the pipe's page and the queue were filled";
    EXPECT_EQ(recorded + writer.LostKeyBytes(), 2010u);
}

// A descriptor that takes all of the first lines, part of one or none and
// then refuses: it keeps whole lines only, and every other key is counted.
struct RefusalCase {
    const char* name;
    // Answers the descriptor to write, set up in the child; path for a file.
    int (*open)(const std::string& path);
    const char* why;
    int recorded;  // whole key lines it keeps
};

const RefusalCase refusalCases[] = {
    {"FullDevice", [](const std::string&) { return ::open("/dev/full", O_WRONLY | O_NONBLOCK); },
        "No space left on device", 0},
    // Cut inside a line by the file size limit: 1 000 bytes hold the first
    // line and 157 key lines.
    {"FileSizeLimit",
        [](const std::string& path) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0644);
        },
        "File too large", 157},
    // The input thread blocks every signal; so does the child.
    {"PipeWithoutReader",
        [](const std::string&) {
            sigset_t all;
            sigfillset(&all);
            sigprocmask(SIG_BLOCK, &all, nullptr);
            int ends[2];
            if (pipe2(ends, O_NONBLOCK) != 0)
                return -1;
            close(ends[0]);
            return ends[1];
        },
        "Broken pipe", 0},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RecordRefusedWrites : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RecordRefusedWrites, KeepWholeLinesAndCountTheRest)
{
    const RefusalCase& c = GetParam();
    ScratchDirectory dir;
    std::string path = dir.path + "/record.txt";
    child::Result r = foundation_testing::runInChild([&] {
        int fd = c.open(path);
        if (fd < 0)
            std::_Exit(10);
        RECORD_Writer writer(fd);
        writer.Begin("test", 0);
        keyLines(writer, 0, 400, false);
        writer.Flush();
        keyLines(writer, 400, 100, true);
        writer.Close();
        std::printf("%llu %s", static_cast<unsigned long long>(writer.LostKeyBytes()),
            writer.Why().c_str());
    });

    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::to_string(500 - c.recorded) + " " + c.why);
    if (c.recorded > 0) {
        EXPECT_EQ(wholeKeyLines(tstevent::readFile(path)), c.recorded);
    }
}

INSTANTIATE_TEST_SUITE_P(Record, RecordRefusedWrites, ::testing::ValuesIn(refusalCases),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
