// The conventions of the user's terminal, with the real tstevent: a
// terminal that cannot move its cursor (TERM "dumb", unset or unknown) gets
// the stream display and no escape sequence, and says why; NO_COLOR draws
// the page without colours; characters the PC's US layout has no key for
// are told at the end.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace {

// tstevent in a pseudo-terminal with TERM as given (none: unset).
child::Options inTerminal(const std::string& directory, std::optional<std::string> term)
{
    child::Options options = tstevent::program(directory);
    options.input = child::Input::terminal(25, 80);
    options.environment.emplace_back("TERM", term);
    options.environment.emplace_back("NO_COLOR", std::nullopt);
    return options;
}

struct DumbCase {
    const char* name;
    std::optional<std::string> term;
    const char* why;
};

class TerminalWithoutCursor : public ::testing::TestWithParam<DumbCase> {};

TEST_P(TerminalWithoutCursor, GetsTheStreamNoEscapeSequenceAndOneLineWhy)
{
    ScratchDirectory run;
    child::Child program(inTerminal(run.path, GetParam().term));
    ASSERT_TRUE(program.waitForOutput("TTimers", child::Milliseconds(20000))) << program.output();
    EXPECT_TRUE(program.send("\x1b"));
    child::Result result = program.finish();
    EXPECT_EQ(result.exitCode, 0);
    std::string line = std::string(GetParam().why) +
        "; the console's output goes to standard output as a stream\r\n";
    EXPECT_EQ(result.out.find(line), 0u) << result.out;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
}

TEST_P(TerminalWithoutCursor, RefusesTheTerminalDisplayAskedFor)
{
    ScratchDirectory run;
    child::Options options = tstevent::program(run.path);
    options.environment.emplace_back("TERM", GetParam().term);
    tstevent::setting(options, "ORVANE_DISPLAY", "terminal");
    child::Result result = child::run(options);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, std::string("ORVANE_DISPLAY=\"terminal\": ") + GetParam().why + "\n");
    EXPECT_EQ(result.out, "");
}

const DumbCase dumbCases[] = {
    {"Dumb", "dumb", "TERM=\"dumb\": the terminal cannot move its cursor"},
    {"Unset", std::nullopt, "TERM is not set: the terminal's kind is unknown"},
    {"Empty", "", "TERM is not set: the terminal's kind is unknown"},
    {"Unknown", "no-such-terminal",
        "TERM=\"no-such-terminal\": no terminfo entry for that kind of terminal"},
};

INSTANTIATE_TEST_SUITE_P(Terms, TerminalWithoutCursor, ::testing::ValuesIn(dumbCases),
    [](const auto& info) { return std::string(info.param.name); });

// Runs tstevent in the terminal display, types keys, then Escape; answers
// what the terminal received.
std::string runTyping(child::Options options, const std::string& keys)
{
    child::Child program(options);
    EXPECT_TRUE(tstevent::readUntilWatching(program));
    EXPECT_TRUE(program.send(keys));
    EXPECT_TRUE(program.runsFor(child::Milliseconds(200)));
    EXPECT_TRUE(program.send("\x1b"));
    child::Result result = program.finish();
    EXPECT_EQ(result.exitCode, 0);
    return result.out;
}

TEST(TerminalConventions, NoColorDrawsThePageWithoutColours)
{
    ScratchDirectory run;
    child::Options options = inTerminal(run.path, "xterm-256color");
    options.environment.emplace_back("NO_COLOR", "1");
    std::string out = runTyping(options, "");
    std::size_t attributes = 0, intense = 0;
    for (std::size_t at = out.find("\x1b["); at != std::string::npos;
         at = out.find("\x1b[", at + 1)) {
        std::size_t end = out.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || out[end] != 'm')
            continue;  // not a change of attributes
        std::string parameters = out.substr(at + 2, end - at - 2);
        std::stringstream fields(parameters);
        for (std::string field; std::getline(fields, field, ';');) {
            int n = field.empty() ? 0 : std::stoi(field);
            bool colour = (n >= 30 && n <= 49) || (n >= 90 && n <= 107);
            EXPECT_FALSE(colour) << parameters;
            intense += n == 1;
        }
        ++attributes;
    }
    EXPECT_GT(attributes, 0u);
    EXPECT_GT(intense, 0u);  // the heartbeat's bright glyphs
}

TEST(TerminalConventions, CharactersWithoutAKeyAreToldAtTheEnd)
{
    ScratchDirectory run;
    std::string out = runTyping(inTerminal(run.path, "xterm-256color"), "\xc3\xa9\xe2\x82\xac");
    EXPECT_NE(out.find("terminal: 2 typed characters have no key on the PC's US layout and "
                       "typed nothing: \"\\xc3\\xa9\" \"\\xe2\\x82\\xac\"\r\n"),
        std::string::npos)
        << tstevent::printedOnTerminal(out);
}

}  // namespace
