// format_tests.cpp: the runtime's formatted output: the target's pointer
// conversions, its 32-bit long, and output bounded by the buffer.
#include "foundation_support.h"
#include "orvane20.h"
#include "pc/pcdos.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>

namespace {

// DOS_vsprintf into a buffer of size bytes (filled with '#' beforehand);
// the buffer's whole content and the result.
struct Formatted {
    std::string buffer;
    int result;
};

Formatted format(std::size_t size, const char* f, ...)
{
    std::string buffer(size, '#');
    std::va_list args;
    va_start(args, f);
    int result = DOS_vsprintf(buffer.data(), size, f, args);
    va_end(args);
    return {buffer, result};
}

std::string text(const Formatted& f) { return f.buffer.substr(0, f.buffer.find('\0')); }

void* address(std::uintptr_t a) { return reinterpret_cast<void*>(a); }

TEST(Format, PointersPrintEightHexadecimalDigits)
{
    EXPECT_EQ(text(format(64, "%p", nullptr)), "00000000");
    EXPECT_EQ(text(format(64, "%p", address(0xABCDEF))), "00abcdef");
    EXPECT_EQ(text(format(64, "%P", address(0xABCDEF))), "00ABCDEF");
    EXPECT_EQ(text(format(64, "%P", address(0x8000F00D))), "8000F00D");
    EXPECT_EQ(text(format(64, "[%10P][%-10p]", address(0x1234), address(0x1234))),
        "[  00001234][00001234  ]");
}

TEST(Format, LongTakesAThirtyTwoBitArgument)
{
    dword big = 4000000000u;
    dword minusFive = static_cast<dword>(-5);
    EXPECT_EQ(text(format(64, "%lu %ld %lX %lx", big, minusFive, dword{0xDEADBEEF}, dword{255})),
        "4000000000 -5 DEADBEEF ff");
    // The next argument is read where it belongs after a 32-bit long.
    EXPECT_EQ(text(format(64, "%lu|%s", dword{7}, "after")), "7|after");
}

TEST(Format, OtherConversionsAreTheCLibrarys)
{
    struct Case {
        Formatted got;
        const char* expected;
    } cases[] = {
        {format(64, "%d %s %c %X %u", -12, "str", 'x', 0xBEEFu, 3u), "-12 str x BEEF 3"},
        {format(64, "%5d|%-5s|%05X|%+d", 42, "ab", 0x1Fu, 3), "   42|ab   |0001F|+3"},
        {format(64, "%*d|%-*d|%.*s", 4, 7, 3, 8, 2, "xyz"), "   7|8  |xy"},
        {format(64, "%.2f %e", 3.14159, 1000.0), "3.14 1.000000e+03"},
        {format(64, "%lld %hd %zu", -9000000000LL, 70000, std::size_t{5}), "-9000000000 4464 5"},
        {format(64, "100%% %q %"), "100% %q %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.got), c.expected);
}

TEST(Format, BufferBoundsTheText)
{
    Formatted cut = format(5, "abcdefgh");
    EXPECT_EQ(cut.buffer, std::string("abcd\0", 5));
    EXPECT_EQ(cut.result, 4);
    Formatted exact = format(9, "%s", "abcdefgh");
    EXPECT_EQ(exact.buffer, std::string("abcdefgh\0", 9));
    EXPECT_EQ(exact.result, 8);
    Formatted none = format(0, "abc");
    EXPECT_EQ(none.result, 0);
    Formatted room = format(4, "%P", address(0x12345678));
    EXPECT_EQ(room.buffer, std::string("123\0", 4));
}

// The program's own buffered stdout and the unbuffered console share
// standard output: what the program printed first comes out first.
TEST(Console, ProgramPrintfBeforeAHeapDumpComesOutFirst)
{
    child::Result r = foundation_testing::runInChild([] {
        std::printf("the program's own line\n");
        MemMgr.dumpStats();
        std::printf("the program's last line\n");
        std::fflush(stdout);
    });
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("the program's own line\nThe TMemoryManager object was setup", 0), 0u)
        << r.out;
    EXPECT_EQ(r.out.find("the program's last line\n"), r.out.size() - 24) << r.out;
}

}  // namespace
