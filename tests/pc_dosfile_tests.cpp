// DOS file names on the host: letter case, backslashes, the root and "..",
// names that cannot be mapped, exclusive creation and removal.
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "scratch_directory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh directory holding the root "drive", so that names which tried to
// leave the root would land visibly in outer.
class DosFileTest : public ::testing::Test {
protected:
    // create_directory answers false for a directory that already exists, so the assertion also
    // ensures that the root starts out new.
    void SetUp() override
    {
        ASSERT_TRUE(fs::create_directory(root));
        DOS_SetRoot(root.c_str());
    }

    // Bypasses the DOS calls, so a test can set up exact host names, even ones that those calls
    // refuse.
    static void write(const fs::path& path, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the caller goes on.
        std::ofstream(path) << text;
    }
    static std::string read(const char* dosName)
    {
        std::FILE* f = DOS_fopen(dosName, "rb");
        // A marker apart from "" lets tests tell a failed open from an empty file.
        if (!f)
            return "<none>";
        std::string text;
        for (int c; (c = std::fgetc(f)) != EOF;)
            text += static_cast<char>(c);
        std::fclose(f);
        return text;
    }
    static bool create(const char* dosName, const char* mode = "wb")
    {
        std::FILE* f = DOS_fopen(dosName, mode);
        if (!f)
            return false;
        // The file's content is the DOS name that made it, so a later read shows which call wrote
        // it.
        std::fputs(dosName, f);
        std::fclose(f);
        return true;
    }

    ScratchDirectory scratch;
    // Members are initialised in the order of declaration, so scratch must stay above outer, and
    // outer before root.
    const fs::path outer{scratch.path}, root{outer / "drive"};
};

TEST_F(DosFileTest, NamesDifferingOnlyInCaseAreOneFile)
{
    ASSERT_TRUE(create("debug.log", "ab"));
    std::FILE* f = DOS_fopen("DEBUG.LOG", "ab");
    ASSERT_NE(f, nullptr);
    // Lands behind the nine characters already there only if both spellings opened the same file.
    std::fputs("+", f);
    std::fclose(f);
    EXPECT_EQ(read("Debug.Log"), "debug.log+");
    EXPECT_TRUE(fs::exists(root / "debug.log"));
    EXPECT_FALSE(fs::exists(root / "DEBUG.LOG"));
}

TEST_F(DosFileTest, NewFileTakesTheNameAsGiven)
{
    ASSERT_TRUE(create("NewFile.TXT"));
    EXPECT_TRUE(fs::exists(root / "NewFile.TXT"));
}

struct PlaceCase {
    const char* dosName;
    const char* hostPath;  // relative to the root
};

TEST_F(DosFileTest, BackslashRootAndDotDotStayInsideTheRoot)
{
    // The capital letter makes the rows with "sub" and "SUB" find an existing directory whose case
    // differs from theirs.
    fs::create_directory(root / "Sub");
    // A ".." at the root stays there. In the fifth row the first two change nothing, "sub" goes
    // down, the next ".." comes back up and the last stays, which leaves e.txt in the root.
    const PlaceCase cases[] = {
        {"sub\\a.txt", "Sub/a.txt"},
        {"SUB\\..\\b.txt", "b.txt"},
        {"\\c.txt", "c.txt"},
        {"..\\d.txt", "d.txt"},
        {"..\\..\\sub\\..\\..\\e.txt", "e.txt"},
        {"\\sub\\.\\f.txt", "Sub/f.txt"},
        {"C:\\g.txt", "g.txt"},
    };
    for (const PlaceCase& c : cases) {
        EXPECT_TRUE(create(c.dosName)) << c.dosName;
        EXPECT_EQ(read(c.dosName), c.dosName);
        EXPECT_TRUE(fs::exists(root / c.hostPath)) << c.dosName;
    }
    // The only entry in outer is the root itself; a name that escaped would add a second.
    EXPECT_EQ(std::distance(fs::directory_iterator(outer), fs::directory_iterator()), 1);
}

TEST_F(DosFileTest, UnmappableNamesFailToOpenAndRemove)
{
    write(root / "twin.txt", "1");
    write(root / "TWIN.TXT", "2");
    fs::create_directory(root / "dir");
    const std::string tooLong(300, 'a');
    // "twin.txt" is refused although it matches one file exactly, because two host names fit it
    // when case is ignored. "a/b.txt" shows that the host's own separator is not accepted.
    const char* names[] = {"a/b.txt", "a*b.txt", "what?.txt", "", "dir\\", "dir\\\\x.txt",
        tooLong.c_str(), "twin.txt", "..", ".", "nodir\\x.txt", "a\x01.txt"};
    for (const char* name : names) {
        EXPECT_EQ(DOS_fopen(name, "wb"), nullptr) << name;
        EXPECT_EQ(DOS_fopen(name, "rb"), nullptr) << name;
        EXPECT_NE(DOS_remove(name), 0) << name;
    }
    EXPECT_TRUE(fs::exists(root / "twin.txt"));
    EXPECT_TRUE(fs::exists(root / "TWIN.TXT"));
}

TEST_F(DosFileTest, DirectoryInTheFilesPlaceIsNeitherOpenedNorRemoved)
{
    fs::create_directory(root / "debug.log");
    // The write and append modes would normally create a missing file, so they also show that the
    // directory is found despite the different case.
    for (const char* mode : {"rb", "wb", "ab", "r+b"})
        EXPECT_EQ(DOS_fopen("DEBUG.LOG", mode), nullptr) << mode;
    EXPECT_NE(DOS_remove("debug.log"), 0);
    EXPECT_TRUE(fs::is_directory(root / "debug.log"));
}

TEST_F(DosFileTest, SymbolicLinksAreNotFollowed)
{
    fs::create_directory(outer / "elsewhere");
    write(outer / "elsewhere" / "secret.txt", "x");
    // One link stands in the middle of a path and the other at its end, as the two are met at
    // different steps of a lookup.
    fs::create_directory_symlink(outer / "elsewhere", root / "link");
    fs::create_symlink(outer / "elsewhere" / "secret.txt", root / "file.txt");
    EXPECT_EQ(read("link\\secret.txt"), "<none>");
    EXPECT_EQ(read("file.txt"), "<none>");
    EXPECT_FALSE(create("link\\new.txt"));
    EXPECT_FALSE(fs::exists(outer / "elsewhere" / "new.txt"));
}

TEST_F(DosFileTest, ExclusiveCreationFailsWhenTheFileExistsInAnyCase)
{
    EXPECT_TRUE(create("once.dat", "wbx"));
    // The host's own exclusive creation would allow this spelling where case counts, so the
    // existing file has to be found without regard to case first.
    EXPECT_FALSE(create("ONCE.DAT", "wbx"));
    EXPECT_EQ(read("once.dat"), "once.dat");
}

TEST_F(DosFileTest, RemoveDeletesFilesByTheirDosName)
{
    write(root / "Old.Txt", "x");
    EXPECT_EQ(DOS_remove("OLD.TXT"), 0);
    EXPECT_FALSE(fs::exists(root / "Old.Txt"));
    // A second removal must report failure, since nothing of that name is left.
    EXPECT_NE(DOS_remove("OLD.TXT"), 0);
}

TEST_F(DosFileTest, UnknownModesFail)
{
    // "x" is refused with "r" and "a", and a known mode followed by a stray letter fails as a
    // whole.
    for (const char* mode : {"", "q", "rx", "ax", "rbz"})
        EXPECT_EQ(DOS_fopen("x.txt", mode), nullptr) << mode;
    // Refusal has to come before the file is created, which "ax" would otherwise do.
    EXPECT_FALSE(fs::exists(root / "x.txt"));
}

TEST_F(DosFileTest, ModesKeepTheirMeaning)
{
    ASSERT_TRUE(create("m.txt"));
    std::FILE* f = DOS_fopen("M.TXT", "r+b");
    ASSERT_NE(f, nullptr);
    std::fputs("X", f);
    std::fclose(f);
    // "r+b" writes from the start without truncating, so X replaces only the m of "m.txt".
    EXPECT_EQ(read("m.txt"), "X.txt");
    f = DOS_fopen("m.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(read("m.txt"), "");
}

}  // namespace
