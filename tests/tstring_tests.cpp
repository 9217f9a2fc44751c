// TString: exact fit and bounded construction, cutting, Set, the placeholder
// conversions and construction that finds no memory.
#include "tstring.h"

#include "foundation_support.h"
#include "tkeybrd.h"
#include "tscreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace foundation_testing;

namespace {

// Checks TString through its text, its two lengths and the size of the heap block behind it.
// Strings are built with an exact fit or with a maximum, then changed with Set, and the block must
// be one byte larger than the maximum to hold the closing NUL. Failed constructions run in a child
// process with a screen and a keyboard, since they print reports; the child's whole output is then
// compared, which also fixes the order of the reports.
std::string textOf(const TString& s)
{
    // A failed string has a null pointer, from which a std::string must not be built.
    return s.AsCharPtr() != nullptr ? std::string(s.AsCharPtr()) : "<null>";
}

// Asks the memory manager for the size of the string's block, which tells the room really reserved
// apart from what MaxLength() reports.
dword bufferBytes(const TString& s)
{
    return MemMgr.BlockSize(reinterpret_cast<unsigned char*>(s.AsCharPtr()));
}

struct ExactCase {
    const char* text;
    dword length;
};

TEST(TStringTest, ExactFitHoldsTheTextInABufferOfItsOwnSize)
{
    const ExactCase cases[] = {{"", 0}, {"a", 1}, {"Orvane 2.0 Video Driver", 23}};
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.text);
        TString s(c.text);
        EXPECT_TRUE(s.CreatedOK());
        EXPECT_EQ(s.Length(), c.length);
        EXPECT_EQ(s.MaxLength(), c.length);
        EXPECT_EQ(textOf(s), c.text);
        EXPECT_EQ(bufferBytes(s), c.length + 1);
        EXPECT_EQ(s.AsCharPtr()[c.length], '\0');
    }
}

struct BoundedCase {
    std::string text;
    dword maxLength;
    dword expectLength;
    dword expectMax;
    std::string expectText;
};

TEST(TStringTest, BoundedKeepsRoomForTheMaximumAndCutsTheText)
{
    const std::string hundred(100, 'x');
    // A maximum of 0 selects the default length, 80 here: "hello" then has length 5, maximum 80
    // and a block of 81 bytes. With a maximum of 5, "hello world" is cut to "hello".
    const BoundedCase cases[] = {
        {"hello", 0, 5, 80, "hello"},
        {"hello world", 5, 5, 5, "hello"},
        {hundred, 0, 80, 80, std::string(80, 'x')},
        {"abc", 3, 3, 3, "abc"},
        {"abcd", 3, 3, 3, "abc"},
        {"", 10, 0, 10, ""},
        {"a", 1, 1, 1, "a"},
    };
    for (const BoundedCase& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.maxLength));
        TString s(c.text.c_str(), c.maxLength);
        EXPECT_TRUE(s.CreatedOK());
        EXPECT_EQ(s.Length(), c.expectLength);
        EXPECT_EQ(s.MaxLength(), c.expectMax);
        EXPECT_EQ(textOf(s), c.expectText);
        EXPECT_EQ(bufferBytes(s), c.expectMax + 1);
    }
}

TEST(TStringTest, DefaultLengthIsReadAtConstruction)
{
    // A maximum of 0 must pick up this new value, so the text is cut after 12 characters, spaces
    // included.
    TString_Default_Length = 12;
    TString s("a text longer than twelve", 0);
    EXPECT_EQ(s.MaxLength(), 12u);
    EXPECT_EQ(textOf(s), "a text longe");
}

struct SetCase {
    const char* initial;
    const char* next;
    std::string expectText;
};

TEST(TStringTest, SetCutsToTheMaximumAndEndsRightAfterTheText)
{
    // The strings are built with a maximum of 5, whatever the length of the initial text. The last
    // row therefore finds room for "abc" although the string began empty.
    const SetCase cases[] = {
        {"hello", "abcdefgh", "abcde"},
        {"hello", "ab", "ab"},
        {"hello", "", ""},
        {"", "abc", "abc"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(std::string(c.initial) + " <- " + c.next);
        TString s(c.initial, 5);
        EXPECT_TRUE(s.Set(c.next));
        EXPECT_EQ(s.Length(), c.expectText.size());
        EXPECT_EQ(textOf(s), c.expectText);
        // Without a new NUL at this place "ab" set over "hello" would read "abllo".
        EXPECT_EQ(s.AsCharPtr()[c.expectText.size()], '\0');
        EXPECT_EQ(s.MaxLength(), 5u);
    }
}

TEST(TStringTest, ConversionsArePlaceholders)
{
    const char* texts[] = {"123", "-7", "3.5", ""};
    for (const char* t : texts) {
        TString s(t);
        EXPECT_EQ(s.AsDword(), 0u);
        EXPECT_EQ(s.AsInteger(), 0);
        EXPECT_EQ(s.AsFloat(), 0.0);
    }
}

TEST(TStringTest, DestroyingReturnsTheBuffer)
{
    // Notes which address this request gets while no string exists. Getting the same address after
    // the string's scope shows that its block was given back.
    unsigned char* before = MemMgr.Allocate(0, 4);
    MemMgr.DeAllocate(before);
    {
        TString s("some text", 30);
    }
    unsigned char* after = MemMgr.Allocate(0, 4);
    EXPECT_EQ(after, before);
    MemMgr.DeAllocate(after);
}

// A maximum of 4294967295 needs 2^32 bytes, which a 32-bit size cannot say.
TEST(TStringTest, LargestMaximumFailsInsteadOfWrapping)
{
    ScratchDirectory dir;
    startIn(dir);
    child::Result r = runInChild([] {
        TScreen* screen = new TScreen;
        TKeyboard* keyboard = new TKeyboard;  // the reports' key waits return at once
        {
            // One more byte for the NUL would turn 0xFFFFFFFF into 0 in 32 bits, and a tiny block
            // could pass for a huge one.
            TString s("abc", 0xFFFFFFFFu);
            // The failed string still reports length 3 and the requested maximum, though it has no
            // buffer.
            DOS_printf("%d %d %u %u\n", s.CreatedOK(), s.AsCharPtr() == nullptr, s.Length(),
                s.MaxLength());
            // Set must refuse with 0, as there is nothing to write into.
            DOS_printf("%d\n", s.Set("x"));
        }
        // The string's scope has closed by now, so its destructor could still report through the
        // screen and the keyboard.
        delete keyboard;
        delete screen;
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
        "TString::TString(char* st,dword max_length)\n>abc<\nwas not created, must be out of "
        "memory!!!\n\n"
        "0 1 3 4294967295\n0\n"
        "TString::\nTString()\nwas not created okay, Nothing to destroy.\n\n");
}

struct FailureCase {
    const char* name;
    bool bounded;
    std::string expectMessage;
};

// With the static heap full, construction completes as a failed string,
// reports with the constructor's message and destruction has nothing to do.
// The console shows each '~' as a line break, the one in "~TString" too.
TEST(TStringTest, ConstructionWithoutMemoryFailsAndReports)
{
    const FailureCase cases[] = {
        {"exact", false,
            "TString::TString(char* st)\n>abc<\nwas not created, must be out of memory!!!\n\n"},
        {"bounded", true,
            "TString::TString(char* st,dword max_length)\n>abc<\nwas not created, must be out of "
            "memory!!!\n\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        startIn(dir);
        child::Result r = runInChild([&] {
            // Screen and keyboard are made before the heap is filled, so that their own
            // construction does not fail.
            TScreen* screen = new TScreen;
            TKeyboard* keyboard = new TKeyboard;  // the reports' key waits return at once
            {
                // Declared before the string and so destroyed after it: the heap is still full
                // while the string's destructor runs.
                FullStaticHeap full;
                // The chosen constructor builds the string in place. No temporary is destroyed, so
                // the destructor's report appears once.
                TString local = c.bounded ? TString("abc", 8) : TString("abc");
                DOS_printf("[%d %d %u %u]", local.CreatedOK(), local.AsCharPtr() == nullptr,
                    local.Length(), local.MaxLength());
                DOS_printf("[%d]", local.Set("x"));
            }
            delete keyboard;
            delete screen;
        });
        EXPECT_EQ(r.exitCode, 0);
        // The bounded string keeps its requested maximum of 8; the exact one takes the text's
        // length, 3, as its maximum.
        std::string expectLengths = c.bounded ? "[0 1 3 8]" : "[0 1 3 3]";
        EXPECT_EQ(r.out,
            c.expectMessage + expectLengths + "[0]" +
                "TString::\nTString()\nwas not created okay, Nothing to destroy.\n\n");
    }
}

}  // namespace
