// startorder_tests.cpp: the start-up order of pc/startorder.h, read from the
// sources and seen in the real tstevent. Each place there is taken by one
// module-level object, and each place's own effect on a run (an answer, a
// refusal, a descriptor opened, the arena taken, the terminal taken, the
// banner) comes before the next place's.
#include "tstevent_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The places the header names, in the header's order, with their values.
std::vector<std::pair<std::string, int>> places()
{
    std::ifstream in(fs::path(ORVANE_SOURCE_DIR) / "pc" / "startorder.h");
    const std::string start = "constexpr int ";
    std::vector<std::pair<std::string, int>> found;
    for (std::string line; std::getline(in, line);) {
        std::size_t equals = line.find(" = ");
        if (line.rfind(start, 0) == 0 && equals != std::string::npos)
            found.emplace_back(line.substr(start.size(), equals - start.size()),
                std::stoi(line.substr(equals + 3)));
    }
    return found;
}

TEST(StartOrder, EveryPlaceIsOneObjectsAndTheHeaderListsThemInOrder)
{
    const auto named = places();
    ASSERT_GE(named.size(), 7u) << "pc/startorder.h not read";
    for (std::size_t i = 1; i < named.size(); ++i)
        EXPECT_LT(named[i - 1].second, named[i].second) << named[i].first << " out of order";

    // Where each place is taken; any other priority is a fault.
    const fs::path top = ORVANE_SOURCE_DIR;
    const std::string priority = "init_priority(";
    std::map<std::string, std::vector<std::string>> takenAt;
    std::vector<std::string> unnamed;
    for (const fs::path& folder : {top, top / "pc", top / "host", top / "diagnostics" / "event"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::string file = fs::relative(entry.path(), top).string();
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                std::size_t first = line.find_first_not_of(' ');
                bool comment = first != std::string::npos && line.compare(first, 2, "//") == 0;
                std::size_t at = line.find(priority);
                if (comment || at == std::string::npos)
                    continue;
                at += priority.size();
                std::string place = line.substr(at, line.find(')', at) - at);
                if (place.rfind("STARTORDER_", 0) == 0)
                    takenAt[place].push_back(file);
                else
                    unnamed.push_back(file + ": " + place);
            }
        }
    }
    EXPECT_EQ(unnamed, std::vector<std::string>{}) << "a priority not named in pc/startorder.h";
    for (const auto& [name, value] : named)
        EXPECT_EQ(takenAt[name].size(), 1u)
            << name << " (" << value << ") taken by " << testing::PrintToString(takenAt[name]);
    EXPECT_EQ(takenAt.size(), named.size()) << "a place not in pc/startorder.h";
}

const std::string tooLittleMemory =
    "TMemoryManager::AllocateAllAvailableMemory()\n\t\t\t\tThis program requires at least "
    "8388608 bytes (8 megabytes) of RAM\n";
const std::string refusedInterval = "ORVANE_KEY_INTERVAL_MS=\"fast\": not a whole number; "
                                    "accepted: a whole number of milliseconds from 0 to 86400000\n";
const std::string refusedTerminal =
    "ORVANE_DISPLAY=\"terminal\": TERM=\"dumb\": the terminal cannot move its cursor\n";

// Two neighbouring places set up to act at once: the earlier one's effect
// is what the run shows. Standard input is one Escape.
TEST(StartOrder, EachPlaceActsBeforeTheNext)
{
    struct {
        const char* order;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> settings;
        bool outputClosed;
        int status;
        std::string out;
        bool outBegins;  // out is only how standard output begins
        std::string err;
    } cases[] = {
        {"command line before power-up: a closed output is not yet /dev/null", {"--help"}, {}, true,
            3, "", false,
            "tstevent: standard output: the usage could not be written: Bad file descriptor\n"},
        {"command line before the settings and the arena", {"--version"},
            {{"ORVANE_KEY_INTERVAL_MS", "fast"}, {"ORVANE_MEMORY_KB", "8192"}}, false, 0,
            "Orvane v2.0\ntstevent of the Orvane project ", true, ""},
        {"settings before the arena", {},
            {{"ORVANE_KEY_INTERVAL_MS", "fast"}, {"ORVANE_MEMORY_KB", "8192"}}, false, 2, "", false,
            refusedInterval},
        {"the arena before power-on", {},
            {{"ORVANE_MEMORY_KB", "8192"}, {"ORVANE_DISPLAY", "terminal"}, {"TERM", "dumb"}}, false,
            1, tooLittleMemory, false, ""},
        {"power-on before the banner", {}, {{"ORVANE_DISPLAY", "terminal"}, {"TERM", "dumb"}},
            false, 2, "", false, refusedTerminal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        ScratchDirectory base;
        child::Options options = tstevent::program(base.path);
        options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
        for (const auto& [name, value] : c.settings)
            options.environment.emplace_back(name, value);
        options.input = child::Input::piped("\x1b");
        if (c.outputClosed)
            options.output = child::Output::closed();
        child::Result r = child::run(options);
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_EQ(c.outBegins ? r.out.substr(0, c.out.size()) : r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(tstevent::filesIn(base.path), std::vector<std::string>{}) << "no debug.log";
    }
}

// The power-up opens a closed standard output on /dev/null before the
// settings open the key record, which would otherwise take descriptor 1 and
// receive the console's bytes (the banner among them).
TEST(StartOrder, PowerUpBeforeTheSettingsKeepsTheConsoleOutOfTheRecord)
{
    ScratchDirectory base;
    child::Options options = tstevent::program(base.path);
    options.environment.emplace_back("ORVANE_RECORD", "record");
    options.input = child::Input::piped("\x1b");
    options.output = child::Output::closed();
    child::Result r = child::run(options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // The record's comment line, then only key lines ("+N XX"), the Escape
    // press among them.
    auto isKeyLine = [](const std::string& line) {
        std::size_t space = line.find(' ');
        return line[0] == '+' && space > 1 && space != std::string::npos &&
            space + 3 == line.size() && line.find_first_not_of("0123456789", 1) == space &&
            line.find_first_not_of("0123456789ABCDEF", space + 1) == std::string::npos;
    };
    std::istringstream in(base.read("record"));
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind("# key script recorded by tstevent ", 0), 0u) << line;
    bool escape = false;
    while (std::getline(in, line)) {
        EXPECT_TRUE(isKeyLine(line)) << line;
        escape = escape || line.substr(line.find(' ') + 1) == "01";
    }
    EXPECT_TRUE(escape) << "the Escape press";
}

}  // namespace
