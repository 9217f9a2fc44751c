// Tests of the choice of display from ORVANE_DISPLAY and of the program's
// answer to a setting it does not know.
#include "host/display.h"

#include <gtest/gtest.h>

namespace {

// One row pairs the two inputs of the choice with the expected backend name; a null setting stands
// for an unset variable.
struct ChoiceCase {
    const char* setting;
    bool stdoutIsTerminal;
    const char* chosen;  // null: refused
};

// An unset or empty setting leaves the choice to the terminal flag, while a known name overrides
// it. Names must match exactly, so a capital or a trailing space is refused.
const ChoiceCase choiceCases[] = {
    {nullptr, false, "stream"},
    {nullptr, true, "terminal"},
    {"", false, "stream"},
    {"", true, "terminal"},
    {"stream", true, "stream"},
    {"terminal", false, "terminal"},
    {"window", false, "window"},
    {"window", true, "window"},
    {"Window", true, nullptr},
    {"tty", false, nullptr},
    {"stream ", false, nullptr},
};

TEST(DisplayChoice, SettingAndTerminalChooseTheDisplay)
{
    for (const ChoiceCase& c : choiceCases) {
        const DISPLAY_Backend* chosen = DISPLAY_Choose(c.setting, c.stdoutIsTerminal);
        // A std::string cannot be built from a null pointer, so the unset case is spelled out.
        std::string where = std::string(c.setting ? c.setting : "unset") +
            (c.stdoutIsTerminal ? " on a terminal" : "");
        // EXPECT_STREQ takes two nulls as equal and a null as different from any string, which
        // covers refusals too.
        EXPECT_STREQ(chosen ? chosen->name : nullptr, c.chosen) << where;
    }
}

TEST(DisplayChoice, UnknownSettingIsRefusedWithALineNamingIt)
{
    setenv("ORVANE_DISPLAY", "vga", 1);
    std::string error;
    EXPECT_FALSE(DISPLAY_Start(error));
    EXPECT_EQ(
        error, "ORVANE_DISPLAY=\"vga\": unknown display; accepted: stream, terminal or window");
    EXPECT_STREQ(DISPLAY_Current().name, "stream");
}

// What the environment says of the desktop when none can be reached.
struct NoDesktopCase {
    const char* name;
    const char* display;  // nullptr: unset
    const char* videoDriver;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const NoDesktopCase& c, std::ostream* os) { *os << c.name; }

class WindowWithoutADisplay : public ::testing::TestWithParam<NoDesktopCase> {};

TEST_P(WindowWithoutADisplay, IsRefusedWithALineNamingIt)
{
    const NoDesktopCase& c = GetParam();
    setenv("ORVANE_DISPLAY", "window", 1);
    // A reachable Wayland session would give the window somewhere to open.
    unsetenv("WAYLAND_DISPLAY");
    // The environment outlasts each case, so both branches act: a value set for one case must not
    // reach the next.
    if (c.display)
        setenv("DISPLAY", c.display, 1);
    else
        unsetenv("DISPLAY");
    if (c.videoDriver)
        setenv("SDL_VIDEODRIVER", c.videoDriver, 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    std::string error;
    EXPECT_FALSE(DISPLAY_Start(error));
    EXPECT_EQ(error, "ORVANE_DISPLAY=\"window\": no display to open a window on");
    EXPECT_STREQ(DISPLAY_Current().name, "stream");
}

INSTANTIATE_TEST_SUITE_P(DisplayChoice, WindowWithoutADisplay,
    ::testing::Values(NoDesktopCase{"NoDisplayNamed", nullptr, "x11"},
        NoDesktopCase{"EmptyDisplay", "", nullptr},
        NoDesktopCase{"DisplayNobodyServes", ":4817", nullptr}),
    [](const ::testing::TestParamInfo<NoDesktopCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
