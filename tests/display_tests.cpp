// Tests of the choice of display from ORVANE_DISPLAY and of the program's
// answer to a setting it does not know.
#include "pc/display.h"

#include <gtest/gtest.h>

namespace {

struct ChoiceCase {
    const char* setting;
    bool stdoutIsTerminal;
    bool known;
    DisplayKind kind;
};

const ChoiceCase choiceCases[] = {
    {nullptr, false, true, DisplayKind::Stream},
    {nullptr, true, true, DisplayKind::Terminal},
    {"", false, true, DisplayKind::Stream},
    {"", true, true, DisplayKind::Terminal},
    {"stream", true, true, DisplayKind::Stream},
    {"terminal", false, true, DisplayKind::Terminal},
    {"window", false, true, DisplayKind::Window},
    {"window", true, true, DisplayKind::Window},
    {"Window", true, false, DisplayKind::Stream},
    {"tty", false, false, DisplayKind::Stream},
    {"stream ", false, false, DisplayKind::Stream},
};

TEST(DisplayChoice, SettingAndTerminalChooseTheDisplay)
{
    for (const ChoiceCase& c : choiceCases) {
        DisplayKind kind = DisplayKind::Stream;
        EXPECT_EQ(DISPLAY_Choose(c.setting, c.stdoutIsTerminal, kind), c.known)
            << (c.setting ? c.setting : "unset") << " " << c.stdoutIsTerminal;
        if (c.known) {
            EXPECT_EQ(kind, c.kind) << (c.setting ? c.setting : "unset");
        }
    }
}

TEST(DisplayChoice, UnknownSettingIsRefusedWithALineNamingIt)
{
    setenv("ORVANE_DISPLAY", "vga", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DISPLAY_Start());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "ORVANE_DISPLAY=vga: unknown display (use stream, terminal or window)\n");
    EXPECT_EQ(DISPLAY_Kind(), DisplayKind::Stream);
}

TEST(DisplayChoice, WindowWithoutADisplayIsRefusedWithALineNamingIt)
{
    setenv("ORVANE_DISPLAY", "window", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DISPLAY_Start());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "ORVANE_DISPLAY=window: no display to open a window on\n");
    EXPECT_EQ(DISPLAY_Kind(), DisplayKind::Stream);
}

}  // namespace
