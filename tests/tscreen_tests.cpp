// TScreen: the single screen object, its console text and the null
// driver's answers.
#include "tscreen.h"

#include "foundation_support.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace foundation_testing;

namespace {

// Follows a TScreen from construction to deletion and reads what it prints through StdoutCapture.
// The tests share the global TheScreen, so one screen must be gone before the next is made; local
// screens see to that when their scope ends. Making a second screen while the first lives ends the
// process, so that case runs in a child.
struct TextCase {
    std::string text;
    std::string expectConsole;
};

TEST(TScreenTest, WriteFormattedTextTurnsMarksIntoLineBreaks)
{
    // In "~~" each mark gives one break and the end of the text adds the third. The last row shows
    // that the text is not used as a printf format: its percent signs come out unchanged.
    const TextCase cases[] = {
        {"", "\n"},
        {"~~", "\n\n\n"},
        {"A~B", "A\nB\n"},
        {"A~", "A\n\n"},
        {"tab\there\nfeed", "tab\there\nfeed\n"},
        {"100% sure %s", "100% sure %s\n"},
    };
    TScreen screen;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        StdoutCapture console;
        screen.WriteFormattedText(c.text.c_str());
        EXPECT_EQ(console.stop(), c.expectConsole);
    }
}

TEST(TScreenTest, TheScreenNamesTheOneScreenWhileItExists)
{
    EXPECT_EQ(TheScreen, nullptr);
    TScreen* screen = new TScreen;
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(TheScreen, screen);
    EXPECT_STREQ(screen->ObjectName()->AsCharPtr(), "Orvane 2.0 Video Driver");
    EXPECT_EQ(screen->ObjectId(), 0u);
    delete screen;
    EXPECT_EQ(TheScreen, nullptr);
    // The id counter reads 0 again once the screen is deleted.
    EXPECT_EQ(TObject::nexTObjectId, 0u);
    // With the old one gone a new screen can be made.
    TScreen again;
    EXPECT_EQ(TheScreen, &again);
}

TEST(TScreenTest, NullDriverAnswersNothingAndKeepsItsSize)
{
    TScreen screen;
    // The lambdas hold the screen by reference, so they act on one object and a size changed by
    // one call shows in the checks right after it.
    const std::function<bool()> operations[] = {
        [&] { return screen.BlitChanges(); },
        [&] { return screen.BlitScreen(); },
        [&] { return screen.BlitRegion(); },
        [&] { return screen.RotatePaletteDown(1, 2); },
        [&] { return screen.RotatePaletteUp(1, 2); },
        [&] { return screen.SetupRotate(3); },
        [&] { return screen.FadeOutStep(); },
        [&] { return screen.FadeInStep(); },
        [&] { return screen.FadeOut(); },
        [&] { return screen.FadeIn(); },
        [&] { return screen.SetupFade(4); },
        [&] { return screen.FadePaletteOut(1, 2); },
        [&] { return screen.FadePaletteIn(1, 2); },
        [&] { return screen.SetFontColor(15); },
        [&] { return screen.Clear(0); },
        [&] { return screen.InGraphicsMode(); },
        [&] { return screen.SetTextMode(); },
        [&] { return screen.SetOriginalMode(); },
        [&] { return screen.SetGraphicsMode(0x13); },
        [&] { return screen.PutScaledBitmap(0, 0, 10, 10, nullptr); },
        [&] { return screen.PutBitmap(0, 0, 10, 10, nullptr); },
        [&] { return screen.DrawFormattedText(10, 10, 100, 40, "text"); },
        [&] { return screen.DrawRect(0, 0, 9, 9, 4); },
        [&] { return screen.DrawFilledRect(0, 0, 9, 9, 0); },
        [&] { return screen.OverlayScaledBitmap(0, 0, 10, 10, 1, nullptr); },
        [&] { return screen.OverlayBitmap(0, 0, 10, 10, 1, nullptr); },
    };
    // The capture spans the loop and the font queries, so one empty result at the end covers them
    // together.
    StdoutCapture console;
    for (std::size_t i = 0; i < std::size(operations); i++) {
        EXPECT_FALSE(operations[i]()) << i;
        EXPECT_EQ(screen.Width(), 80u);
        EXPECT_EQ(screen.Height(), 50u);
    }
    EXPECT_EQ(screen.GetSystemFont(), nullptr);
    EXPECT_EQ(screen.GetFontMaxHeight(), 0u);
    EXPECT_EQ(screen.GetFontMaxWidth(), 0u);
    EXPECT_EQ(console.stop(), "");
}

TEST(TScreenTest, SecondScreenStopsTheProgram)
{
    child::Result r = runInChild([] {
        TScreen* first = new TScreen;
        (void)first;
        // Marks that the first construction came through, so the exit can only belong to the
        // second.
        DOS_printf("first\n");
        TScreen* second = new TScreen;
        (void)second;
        DOS_printf("returned\n");
    });
    EXPECT_EQ(r.exitCode, 1);
    // The word "returned" is absent because the second constructor does not come back to its
    // caller.
    EXPECT_EQ(r.out, "first\nERROR... TScreen already exists!\n");
}

}  // namespace
