// TFile: every operation on open and closed objects, sizes and positions,
// creation that never empties, the full name, the live-file counter, and
// failures provoked by a directory in the file's place, an unmappable or
// too long name and a full heap.
#include "tfile.h"

#include "foundation_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace foundation_testing;

namespace {

// The largest 32-bit value, which FileSize, FilePos and FileNumber answer when there is no size,
// position or number to give.
constexpr dword kNone = 4294967295u;

class TFileTest : public ::testing::Test {
protected:
    // Members are constructed before the constructor's body runs, so dir already exists when
    // startIn receives it, although it is declared further down.
    TFileTest() { startIn(dir); }
    ScratchDirectory dir;
};

struct ClosedCase {
    const char* name;
    std::function<bool(TFile&)> op;
};

// Operations that need an open stream answer false and change nothing.
TEST_F(TFileTest, ClosedFileRefusesEveryStreamOperation)
{
    // The Read and Write cases capture this byte by reference. It must still be 'x' after the
    // loop, which shows that a refused Read leaves the caller's buffer alone.
    unsigned char byte = 'x';
    const ClosedCase cases[] = {
        {"Seek", [](TFile& f) { return f.Seek(0); }},
        {"SeekTOF", [](TFile& f) { return f.SeekTOF(); }},
        {"SeekEOF", [](TFile& f) { return f.SeekEOF(); }},
        {"Read", [&](TFile& f) { return f.Read(&byte, 1); }},
        {"Write", [&](TFile& f) { return f.Write(&byte, 1); }},
        {"Close", [](TFile& f) { return f.Close(); }},
        {"AtTOF", [](TFile& f) { return f.AtTOF(); }},
        {"AtEOF", [](TFile& f) { return f.AtEOF(); }},
        {"Exists", [](TFile& f) { return f.Exists(); }},
        {"Delete", [](TFile& f) { return f.Delete(); }},
    };
    for (const ClosedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new object, so nothing one operation does can help or hide the next.
        // The file does not exist, so the constructor leaves the object closed.
        TFile f(".", "missing.bin");
        EXPECT_FALSE(c.op(f));
        EXPECT_TRUE(f.IsClosed());
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.FileSize(), kNone);
        EXPECT_EQ(f.FilePos(), kNone);
        // Checked after each case, because a refused operation must not bring the file into being
        // either.
        EXPECT_FALSE(dir.has("missing.bin"));
    }
    EXPECT_EQ(byte, 'x');
}

TEST_F(TFileTest, MissingFileIsClosedUncountedAndUnnumbered)
{
    // Constructing an object for a missing file is no error: it keeps its name and path, but it
    // takes no number and leaves the live-file counter at 0.
    TFile f(".", "missing.bin");
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.IsClosed());
    EXPECT_EQ(f.FileSize(), kNone);
    EXPECT_EQ(TFile::numFilesCreated, 0u);
    EXPECT_EQ(f.FileNumber(), kNone);
    EXPECT_STREQ(f.FileName(), "missing.bin");
    EXPECT_STREQ(f.FilePath(), ".");
}

TEST_F(TFileTest, AppendCreatesOpensAndWritesAtTheEnd)
{
    TFile f(".", "new.bin");
    // The file is not there yet, so this one call both creates and opens it, with size and
    // position 0. The 20 bytes written next move both to 20.
    ASSERT_TRUE(f.Append());
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.FileSize(), 0u);
    EXPECT_EQ(f.FilePos(), 0u);
    EXPECT_TRUE(f.Write(reinterpret_cast<const unsigned char*>("0123456789ABCDEFGHIJ"), 20));
    EXPECT_EQ(f.FileSize(), 20u);
    EXPECT_EQ(f.FilePos(), 20u);
    // Append on the open file moves back to its end.
    ASSERT_TRUE(f.SeekTOF());
    EXPECT_TRUE(f.Append());
    EXPECT_EQ(f.FilePos(), 20u);
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(dir.read("new.bin"), "0123456789ABCDEFGHIJ");
    EXPECT_EQ(TFile::numFilesCreated, 0u);  // created closed: never counted
}

TEST_F(TFileTest, AppendToAnExistingClosedObjectKeepsItsBytes)
{
    // The object is made before the file, so it starts closed. The file then appears behind its
    // back, and Append has to find it, keep its three bytes and stand at position 3, so that "d"
    // makes "abcd".
    TFile f(".", "late.bin");
    dir.write("late.bin", "abc");
    ASSERT_TRUE(f.Append());
    EXPECT_EQ(f.FilePos(), 3u);
    EXPECT_TRUE(f.Write(reinterpret_cast<const unsigned char*>("d"), 1));
    f.Close();
    EXPECT_EQ(dir.read("late.bin"), "abcd");
}

TEST_F(TFileTest, ExistingFileOpensAtTheTop)
{
    dir.write("data.bin", "0123456789");
    TFile f(".", "data.bin");
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.FilePos(), 0u);
    EXPECT_FALSE(f.AtTOF());
    EXPECT_TRUE(f.AtEOF());
    unsigned char byte = 0;
    ASSERT_TRUE(f.Read(&byte, 1));
    EXPECT_EQ(byte, '0');
    EXPECT_TRUE(f.AtTOF());
    EXPECT_EQ(f.FilePos(), 1u);  // the queries put the position back
    ASSERT_TRUE(f.SeekEOF());
    EXPECT_FALSE(f.AtEOF());
    EXPECT_TRUE(f.AtTOF());
    EXPECT_EQ(f.FilePos(), 10u);
}

struct PositionCase {
    // expectPos is the position after the attempt: seekTo itself when the seek succeeds, the old
    // position when it is refused.
    dword seekTo;
    bool expectSeek;
    dword expectPos;
};

// Sizes never move the position; positions above 2147483647 fail.
TEST_F(TFileTest, SeekAndSizeKeepThePosition)
{
    const PositionCase cases[] = {
        {0, true, 0},
        {3, true, 3},
        {10, true, 10},
        {25, true, 25},  // past the end is a position too
        {2147483647u, true, 2147483647u},
        {2147483648u, false, 5},
        {4294967295u, false, 5},
    };
    dir.write("data.bin", "0123456789");
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.seekTo);
        TFile f(".", "data.bin");
        // Starting at 5 makes a refused seek recognisable. Seek(2147483648) answers false and
        // leaves 5, whereas a seek that failed after moving would show some other position.
        ASSERT_TRUE(f.Seek(5));
        EXPECT_EQ(f.Seek(c.seekTo), c.expectSeek);
        EXPECT_EQ(f.FilePos(), c.expectPos);
        EXPECT_EQ(f.FileSize(), 10u);
        // Asked again because FileSize came in between. Measuring the size must put the position
        // back, even to 25 in a file of 10 bytes.
        EXPECT_EQ(f.FilePos(), c.expectPos);
    }
}

TEST_F(TFileTest, TransfersAreAllOrNothing)
{
    dir.write("data.bin", "abc");
    TFile f(".", "data.bin");
    unsigned char buffer[8] = {};
    // A transfer of no bytes counts as a failure, for reading and writing alike, although nothing
    // had to be moved.
    EXPECT_FALSE(f.Read(buffer, 0));
    EXPECT_FALSE(f.Write(buffer, 0));
    EXPECT_FALSE(f.Read(buffer, 5));  // only 3 remain
    // The short read above promises no particular position, so the test goes back to the top
    // before it reads the three bytes there are.
    ASSERT_TRUE(f.SeekTOF());
    EXPECT_TRUE(f.Read(buffer, 3));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
    EXPECT_FALSE(f.Read(buffer, 1));
}

// Reading after writing and writing after reading, with no seek between.
TEST_F(TFileTest, ReadsAndWritesMixOnOneStream)
{
    dir.write("data.bin", "abcdef");
    TFile f(".", "data.bin");
    unsigned char two[2];
    ASSERT_TRUE(f.Read(two, 2));
    // The first read leaves position 2, so "XY" replaces "cd". The next read gets 'e' at position
    // 4, and "Z" replaces 'f' at position 5, which ends at 6 with "abXYeZ". A position lost at any
    // change of direction would alter the final bytes.
    ASSERT_TRUE(f.Write(reinterpret_cast<const unsigned char*>("XY"), 2));
    unsigned char one = 0;
    ASSERT_TRUE(f.Read(&one, 1));
    EXPECT_EQ(one, 'e');
    ASSERT_TRUE(f.Write(reinterpret_cast<const unsigned char*>("Z"), 1));
    EXPECT_EQ(f.FilePos(), 6u);
    f.Close();
    EXPECT_EQ(dir.read("data.bin"), "abXYeZ");
}

TEST_F(TFileTest, CreateNeverEmptiesAnything)
{
    dir.write("kept.bin", "contents");
    TFile existing(".", "kept.bin");
    EXPECT_FALSE(existing.Create());  // open
    existing.Close();
    EXPECT_FALSE(existing.Create());  // closed but there
    EXPECT_EQ(dir.read("kept.bin"), "contents");

    TFile fresh(".", "fresh.bin");
    // Create only makes the empty file and leaves the object closed. The second call below
    // therefore fails because the file now exists, not because the object is open.
    EXPECT_TRUE(fresh.Create());
    EXPECT_TRUE(fresh.IsClosed());
    EXPECT_TRUE(dir.has("fresh.bin"));
    EXPECT_EQ(dir.read("fresh.bin"), "");
    EXPECT_FALSE(fresh.Create());
}

TEST_F(TFileTest, DeleteRemovesOnlyAClosedFile)
{
    dir.write("gone.bin", "x");
    TFile f(".", "gone.bin");
    // The same call gives three answers as the state changes: refused while the file is open, done
    // once it is closed, and refused again when nothing is left to remove.
    EXPECT_FALSE(f.Delete());
    EXPECT_TRUE(dir.has("gone.bin"));
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.Close());
    EXPECT_TRUE(f.Delete());
    EXPECT_FALSE(dir.has("gone.bin"));
    EXPECT_FALSE(f.Delete());
}

// These operations should all fail on a name that is taken by a directory.
struct BlockedCase {
    const char* name;
    std::function<bool(TFile&)> op;
};

// A directory where the file should be cannot be opened for update: it does
// not exist for TFile, is never created over, emptied or removed.
TEST_F(TFileTest, DirectoryInTheFilesPlace)
{
    const BlockedCase cases[] = {
        {"Exists", [](TFile& f) { return f.Exists(); }},
        {"Open", [](TFile& f) { return f.Open(); }},
        {"Append", [](TFile& f) { return f.Append(); }},
        {"Create", [](TFile& f) { return f.Create(); }},
        {"Delete", [](TFile& f) { return f.Delete(); }},
    };
    dir.makeDirectory("debug.log");
    // The file inside shows whether the directory was emptied, replaced or removed, since its
    // contents are read back after every case.
    dir.write("debug.log/inside", "kept");
    for (const BlockedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor already tries the name and must leave the object closed. The operation
        // then has to fail without opening it.
        TFile f(".", "debug.log");
        EXPECT_FALSE(f.IsOpen());
        EXPECT_FALSE(c.op(f));
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.FileSize(), kNone);
        EXPECT_EQ(dir.read("debug.log/inside"), "kept");
    }
    EXPECT_EQ(TFile::numFilesCreated, 0u);
}

struct NameCase {
    const char* name;
    std::string path;
    std::string file;
    // Whether Append can open the name. The answers expected from IsOpen, Exists and Delete follow
    // from it.
    bool expectOpen;
};

// Names that cannot reach a file fail like a file that cannot be opened;
// nothing is created anywhere.
TEST_F(TFileTest, NamesThatCannotMapOrDoNotFit)
{
    // The full name is path, one backslash and name. 200 + 1 + 54 makes 255 characters, which is
    // too long, while 1 + 1 + 252 makes 254, which still fits. The first two cases fail on a '/'
    // in the name or the path instead of on length.
    const NameCase cases[] = {
        {"host separator in the name", ".", "a/b.bin", false},
        {"host path", "/tmp", "outside.bin", false},
        {"full name of 255 characters", std::string(200, 'p'), std::string(54, 'n'), false},
        {"full name of 254 characters fits", ".", std::string(252, 'n'), true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFile f(c.path.c_str(), c.file.c_str());
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.Append(), c.expectOpen);
        EXPECT_EQ(f.IsOpen(), c.expectOpen);
        // The result is ignored, since for the names that never opened Close answers false.
        f.Close();
        // False in every case, but for two reasons: the unusable names cannot be created, and the
        // name that fits already has the file Append made.
        EXPECT_EQ(f.Create(), false);
        EXPECT_EQ(f.Exists(), c.expectOpen);
        EXPECT_EQ(f.Delete(), c.expectOpen);
    }
    // Delete has removed the one file that could be made, so anything left here was created by a
    // name that should have reached nothing.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

struct FullNameCase {
    const char* path;
    const char* name;
    // Where the file must turn up on the host, relative to the scratch directory and with '/' as
    // separator.
    std::string hostName;
};

TEST_F(TFileTest, FullNameIsPathBackslashName)
{
    dir.makeDirectory("sub");
    // In "sub\\..\\.." the first ".." returns to the root and the second has nowhere further to
    // go, so back.bin lands in the scratch directory itself and never above it.
    const FullNameCase cases[] = {
        {".", "debug.log", "debug.log"},
        {"", "root.bin", "root.bin"},  // a leading backslash names the root
        {"sub", "in.bin", "sub/in.bin"},
        {".\\sub", "deep.bin", "sub/deep.bin"},
        {"..", "up.bin", "up.bin"},  // ".." at the root stays there
        {"sub\\..\\..", "back.bin", "back.bin"},
    };
    for (const FullNameCase& c : cases) {
        SCOPED_TRACE(c.hostName);
        TFile f(c.path, c.name);
        ASSERT_TRUE(f.Append());
        // The byte is written through TFile but read back by its host name, which shows where the
        // name really led.
        ASSERT_TRUE(f.Write(reinterpret_cast<const unsigned char*>("!"), 1));
        f.Close();
        EXPECT_EQ(dir.read(c.hostName), "!");
    }
}

TEST_F(TFileTest, NumbersCountTheOpenedFilesAlive)
{
    dir.write("a.bin", "a");
    dir.write("b.bin", "b");
    TFile* a = new TFile(".", "a.bin");
    // An object whose file did not open takes no number, so b gets 1 and not 2. Deleting it must
    // not lower the counter either, which is why the count is checked again right after.
    TFile* missing = new TFile(".", "none.bin");
    TFile* b = new TFile(".", "b.bin");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->FileNumber(), 0u);
    EXPECT_EQ(b->FileNumber(), 1u);
    EXPECT_EQ(TFile::numFilesCreated, 2u);
    delete missing;
    EXPECT_EQ(TFile::numFilesCreated, 2u);
    delete b;
    delete a;
    EXPECT_EQ(TFile::numFilesCreated, 0u);
    // The object ids are counted too, and with all three objects gone that count must be back at
    // 0.
    EXPECT_EQ(TObject::nexTObjectId, 0u);
}

// Without memory for the path and name strings the object names no file;
// every operation fails and nothing touches the disk.
TEST_F(TFileTest, NoMemoryForTheStrings)
{
    dir.write("there.bin", "x");
    Debug_Disable_Flag = 1;  // the strings' reports would need a screen
    FullStaticHeap full;
    // The object lives in a local buffer, aligned for TFile, so that it can exist while the heap
    // is full. The leading :: picks the global placement form over any operator new the class may
    // have.
    alignas(TFile) unsigned char place[sizeof(TFile)];
    TFile* f = ::new (place) TFile(".", "there.bin");
    EXPECT_FALSE(f->IsOpen());
    EXPECT_EQ(f->FileName(), nullptr);
    EXPECT_EQ(f->FilePath(), nullptr);
    EXPECT_FALSE(f->Exists());
    EXPECT_FALSE(f->Open());
    EXPECT_FALSE(f->Append());
    EXPECT_FALSE(f->Create());
    EXPECT_FALSE(f->Delete());
    EXPECT_EQ(f->FileSize(), kNone);
    // An object made by placement new is ended by calling its destructor, since its storage is not
    // the heap's to free. With both strings null the destructor must still work, and it must not
    // lower a counter that never rose.
    f->~TFile();
    EXPECT_EQ(TFile::numFilesCreated, 0u);
    EXPECT_EQ(dir.read("there.bin"), "x");
}

}  // namespace
