// TTextFile: line ends written by the class, '~'-marked texts, block reads,
// bounded work areas and refusal on a closed file.
#include "ttxtfile.h"

#include "foundation_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace foundation_testing;

namespace {

// Runs TTextFile against real files in a scratch directory and compares exact bytes, so a wrong
// line end or a lost character shows. Write tests go through written(), which appends to
// "out.txt", closes it and returns its contents. Read tests put "in.txt" on disk before
// constructing the object, because they rely on construction alone to open it. Tables of cases
// cover the marked texts, the closed file and the block reads.
class TTextFileTest : public ::testing::Test {
protected:
    // dir is declared further down but is already constructed here, since members are initialised
    // before the constructor body runs.
    TTextFileTest() { startIn(dir); }

    // Writes through a fresh text file on "out.txt" and answers the bytes
    // the file then holds.
    std::string written(const std::function<void(TTextFile&)>& body)
    {
        TTextFile f(".", "out.txt");
        EXPECT_TRUE(f.Append());
        body(f);
        // Closing comes before the read because stream output is buffered, and bytes not yet
        // flushed would be missing from the result.
        f.Close();
        return dir.read("out.txt");
    }

    ScratchDirectory dir;
};

struct FormattedCase {
    std::string text;
    std::string expectBytes;
};

TEST_F(TTextFileTest, WriteFormattedWritesEachMarkedLine)
{
    // Each '~' ends a line, and text after the last one is dropped while the call still answers
    // true: "A~B" leaves only "A\r\n". A '~' inside a destructor's name counts too, so the last
    // case gives three lines.
    const FormattedCase cases[] = {
        {"A~B~", "A\r\nB\r\n"},
        {"A~B", "A\r\n"},
        {"~~", "\r\n\r\n"},
        {"no mark at all", ""},
        {"", ""},
        {"tab\there~", "tab\there\r\n"},
        {"TString::~TString()~x~", "TString::\r\nTString()\r\nx\r\n"},
    };
    for (const FormattedCase& c : cases) {
        SCOPED_TRACE(c.text);
        bool result = false;
        std::string bytes =
            written([&](TTextFile& f) { result = f.WriteFormatted(c.text.c_str()); });
        EXPECT_TRUE(result);
        EXPECT_EQ(bytes, c.expectBytes);
        // Append moves to the end of an existing file, so without this removal the next case would
        // also see this one's bytes.
        std::filesystem::remove(dir.file("out.txt"));
    }
}

// A line longer than the 2048-character line area keeps its first 2047.
TEST_F(TTextFileTest, WriteFormattedCutsOverlongLines)
{
    // The 2953 characters beyond the cut are discarded, not carried into another line, and "short"
    // still comes out as its own line.
    std::string text = std::string(5000, 'L') + "~short~";
    std::string bytes = written([&](TTextFile& f) { EXPECT_TRUE(f.WriteFormatted(text.c_str())); });
    EXPECT_EQ(bytes, std::string(2047, 'L') + "\r\nshort\r\n");
}

TEST_F(TTextFileTest, LineAndTextWrites)
{
    EXPECT_EQ(written([](TTextFile& f) { EXPECT_TRUE(f.WriteLn("")); }), "\r\n");
    std::filesystem::remove(dir.file("out.txt"));
    EXPECT_EQ(written([](TTextFile& f) { EXPECT_TRUE(f.WriteLn("line")); }), "line\r\n");
    std::filesystem::remove(dir.file("out.txt"));
    EXPECT_EQ(written([](TTextFile& f) { EXPECT_FALSE(f.WriteText("")); }), "");
    std::filesystem::remove(dir.file("out.txt"));
    // The '~' has no special meaning to WriteText and reaches the file as it is.
    EXPECT_EQ(written([](TTextFile& f) { EXPECT_TRUE(f.WriteText("a~b")); }), "a~b");
    std::filesystem::remove(dir.file("out.txt"));
    EXPECT_EQ(written([](TTextFile& f) {
        EXPECT_TRUE(f.WriteChar('x'));
        EXPECT_TRUE(f.WriteEoln());
    }),
        "x\r\n");
}

struct ClosedCase {
    const char* name;
    std::function<bool(TTextFile&)> op;
};

TEST_F(TTextFileTest, ClosedFileRefusesEveryOperation)
{
    char buffer[16] = "untouched";
    // An open file accepts a formatted text that is empty or has no mark, so false in those two
    // cases can only come from the closed state.
    const ClosedCase cases[] = {
        {"ReadChar", [&](TTextFile& f) { return f.ReadChar(buffer); }},
        {"WriteChar", [](TTextFile& f) { return f.WriteChar('a'); }},
        {"WriteEoln", [](TTextFile& f) { return f.WriteEoln(); }},
        {"ReadText", [&](TTextFile& f) { return f.ReadText(buffer, 2); }},
        {"WriteText", [](TTextFile& f) { return f.WriteText("abc"); }},
        {"ReadLn", [&](TTextFile& f) { return f.ReadLn(buffer, 4); }},
        {"WriteLn", [](TTextFile& f) { return f.WriteLn("abc"); }},
        {"WriteLn empty", [](TTextFile& f) { return f.WriteLn(""); }},
        {"WriteFormatted", [](TTextFile& f) { return f.WriteFormatted("a~"); }},
        {"WriteFormatted without a mark", [](TTextFile& f) { return f.WriteFormatted("abc"); }},
        {"WriteFormatted empty", [](TTextFile& f) { return f.WriteFormatted(""); }},
    };
    for (const ClosedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTextFile f(".", "closed.txt");
        ASSERT_TRUE(f.IsClosed());
        EXPECT_FALSE(c.op(f));
    }
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_FALSE(dir.has("closed.txt"));
}

TEST_F(TTextFileTest, ReadsAtTheEndAndShortReads)
{
    dir.write("in.txt", "abc");
    TTextFile f(".", "in.txt");
    char buffer[8] = "zzzzzzz";
    EXPECT_FALSE(f.ReadText(buffer, 5));
    ASSERT_TRUE(f.SeekEOF());
    char ch = 'q';
    EXPECT_FALSE(f.ReadChar(&ch));
    EXPECT_EQ(ch, 'q');
    ASSERT_TRUE(f.SeekTOF());
    EXPECT_TRUE(f.ReadChar(&ch));
    EXPECT_EQ(ch, 'a');
    // Refills all 8 bytes, NUL included, as the failed read above may have altered the buffer.
    std::copy_n("zzzzzzz", 8, buffer);
    EXPECT_TRUE(f.ReadText(buffer, 2));
    EXPECT_EQ(std::string(buffer, 3), "bcz");  // no NUL added
}

struct BlockCase {
    std::string bytes;
    dword size;
    bool expect;
    std::string expectText;
    dword expectPos;
};

TEST_F(TTextFileTest, ReadLnReadsABlockNotALine)
{
    // A successful read advances by the full size even when less text is kept: with size 5,
    // "AB\r\nC" yields four characters and the 'C' is consumed. The 3000-byte rows have enough
    // data for both sizes, so the refusal at 2049 shows the limit of 2048 and not a short file.
    const BlockCase cases[] = {
        {"AB\r\nC", 5, true, "AB\r\n", 5},  // st holds at most size - 1 characters
        {"AB\r\nCD", 6, true, "AB\r\nC", 6},
        {std::string("AB\0CD", 5), 5, true, "AB", 5},
        {std::string("\0ABC", 4), 4, true, "", 4},
        {"ABC", 0, false, "untouched", 0},
        {"ABC", 4, false, "untouched", 0},
        {std::string(3000, 'x'), 2049, false, "untouched", 0},
        {std::string(3000, 'x'), 2048, true, std::string(2047, 'x'), 2048},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.size);
        dir.write("in.txt", c.bytes);
        TTextFile f(".", "in.txt");
        std::string st(4096, '\0');
        std::copy_n("untouched", 10, st.begin());
        EXPECT_EQ(f.ReadLn(st.data(), c.size), c.expect);
        EXPECT_EQ(std::string(st.c_str()), c.expectText);
        // Position is compared only after success; the 0 in the refused rows is never checked.
        if (c.expect) {
            EXPECT_EQ(f.FilePos(), c.expectPos);
        }
    }
}

}  // namespace
