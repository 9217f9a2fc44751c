// The file diagnostic, run as a user runs it: the real tstevent in a fresh
// directory of its own, its console output and debug.log compared byte for
// byte, its exit status checked.
#include "orvane20.h"
#include "scratch_directory.h"
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Runs tstevent in dir with standard input from keys (Escape ends the event
// diagnostic) and standard output captured.
child::Result runTstevent(const ScratchDirectory& dir, const std::string& keys)
{
    dir.write(".stdin", keys);
    child::Options options = tstevent::program(dir.path);
    options.input = child::Input::file(dir.file(".stdin"));
    options.errors = child::Output::inherit();
    child::Result run = child::run(options);
    std::filesystem::remove(dir.file(".stdin"));
    return run;
}

const std::string kSizePrefix = "debugFile->FileSize() == ";
const std::string kLine = "0123456789ABCDEFGHIJ\r\n";

// The 26 size lines for a file that held start bytes (4294967295: none).
std::string sizeLines(dword start)
{
    std::string lines = kSizePrefix + std::to_string(start) + "\n";
    dword size = start == 4294967295u ? 0 : start;
    lines += kSizePrefix + std::to_string(size) + "\n";
    for (int i = 0; i < 8; i++)
        for (dword step : {20u, 1u, 1u})
            lines += kSizePrefix + std::to_string(size += step) + "\n";
    return lines;
}

// As many bytes as expected from the first size line on, which directly
// follows the banner's empty line.
std::string sizeLinesOf(const std::string& console, const std::string& expected)
{
    std::size_t first = console.find(kSizePrefix);
    if (first == std::string::npos || first < 2 || console.compare(first - 2, 2, "\n\n") != 0)
        return "<no size lines after the banner>";
    return console.substr(first, expected.size());
}

struct DiagnosticCase {
    const char* name;
    const char* existingName;  // the file there before the run, or null
    std::string existing;
    dword firstSize;
};

TEST(FileDiagnosticTest, AppendsEightLinesAndPrintsEverySize)
{
    const DiagnosticCase cases[] = {
        {"no log file", nullptr, "", 4294967295u},
        {"an existing log", "debug.log", "earlier bytes\r\n", 15},
        {"an existing log in capitals", "DEBUG.LOG", "X", 1},
        {"an empty log", "debug.log", "", 0},
    };
    for (const DiagnosticCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        if (c.existingName != nullptr)
            dir.write(c.existingName, c.existing);
        child::Result run = runTstevent(dir, "\x1b");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.substr(0, 50), std::string(50, '\n'));
        std::string expected = sizeLines(c.firstSize);
        EXPECT_EQ(sizeLinesOf(run.out, expected), expected);
        std::string log = dir.read(c.existingName != nullptr ? c.existingName : "debug.log");
        std::string eight;
        for (int i = 0; i < 8; i++)
            eight += kLine;
        EXPECT_EQ(log.substr(0, c.existing.size() + eight.size()), c.existing + eight);
    }
}

// Nothing truncates the log: a second run starts from the size the first left.
TEST(FileDiagnosticTest, SecondRunStartsWhereTheFirstEnded)
{
    ScratchDirectory dir;
    child::Result first = runTstevent(dir, "\x1b");
    ASSERT_EQ(first.exitCode, 0);
    std::string afterFirst = dir.read("debug.log");
    child::Result second = runTstevent(dir, "\x1b");
    EXPECT_EQ(second.exitCode, 0);
    std::string expected = sizeLines(static_cast<dword>(afterFirst.size()));
    EXPECT_EQ(sizeLinesOf(second.out, expected), expected);
    std::string afterSecond = dir.read("debug.log");
    std::string eight;
    for (int i = 0; i < 8; i++)
        eight += kLine;
    EXPECT_EQ(afterSecond.substr(0, afterFirst.size() + eight.size()), afterFirst + eight);
}

// A directory where the log should be: every size line says "no file",
// the directory is left alone and the program still ends normally.
TEST(FileDiagnosticTest, DirectoryInTheLogsPlace)
{
    ScratchDirectory dir;
    dir.makeDirectory("debug.log");
    child::Result run = runTstevent(dir, "\x1b");
    EXPECT_EQ(run.exitCode, 0);
    std::string none;
    for (int i = 0; i < 26; i++)
        none += kSizePrefix + "4294967295\n";
    EXPECT_EQ(sizeLinesOf(run.out, none), none);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("debug.log")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("debug.log")));
}

}  // namespace
