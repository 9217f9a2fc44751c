// tfile.cpp: binary files.
#include "tfile.h"

#include "pc/pcdos.h"

#include <cstdint>

dword TFile::numFilesCreated = 0;

namespace {

constexpr dword NO_POSITION = 0xFFFFFFFFu;  // position queries' failure value
constexpr dword NO_NUMBER = 0xFFFFFFFFu;    // number of a failed construction
constexpr dword LARGEST_POSITION = 0x7FFFFFFFu;

bool hasText(const TString* s) { return s != nullptr && s->CreatedOK(); }

}  // namespace

TFile::TFile(const char* path, const char* name)
    : TObject(name), theFile(nullptr), filePath(nullptr), fileName(nullptr), fileNumber(NO_NUMBER),
      fileMode('b'), isOpen(false), lastTransfer(0)
{
    filePath = new TString(path);
    fileName = new TString(name);
    if (hasText(filePath) && hasText(fileName))
        isOpen = Open();
    createdOK = hasText(filePath) && hasText(fileName) && isOpen;
    if (createdOK) {
        fileNumber = numFilesCreated;
        numFilesCreated = numFilesCreated + 1;
    }
}

TFile::~TFile()
{
    if (createdOK)
        numFilesCreated = numFilesCreated - 1;
    Close();
    delete fileName;
    delete filePath;
}

// Builds path + '\' + name in area; false when a string is missing or the
// result would not fit the area, so no cut name ever reaches the disk.
bool TFile::fullName(char (&area)[fullNameArea]) const
{
    if (!hasText(filePath) || !hasText(fileName))
        return false;
    dword pathLength = filePath->Length();
    dword nameLength = fileName->Length();
    if (std::uint64_t(pathLength) + nameLength + 2 > fullNameArea)
        return false;
    MemCopy(reinterpret_cast<unsigned char*>(area),
        reinterpret_cast<const unsigned char*>(filePath->AsCharPtr()), pathLength);
    area[pathLength] = '\\';
    MemCopy(reinterpret_cast<unsigned char*>(area + pathLength + 1),
        reinterpret_cast<const unsigned char*>(fileName->AsCharPtr()), nameLength);
    area[pathLength + 1 + nameLength] = '\0';
    return true;
}

// Opens the full name for update ("r+b"), or creates it ("wbx": only when
// nothing of that name exists, so an existing file is never emptied). Null
// when the name cannot be built or the stream not opened.
std::FILE* TFile::openStream(bool create) const
{
    char name[fullNameArea];
    if (!fullName(name))
        return nullptr;
    const char update[] = {'r', '+', fileMode, '\0'};
    const char createNew[] = {'w', fileMode, 'x', '\0'};
    return DOS_fopen(name, create ? createNew : update);
}

bool TFile::Exists()
{
    if (isOpen)
        return true;
    std::FILE* probe = openStream(false);
    if (probe == nullptr)
        return false;
    std::fclose(probe);
    return true;
}

bool TFile::Open()
{
    if (isOpen)
        return true;
    theFile = openStream(false);
    if (theFile == nullptr)
        return false;
    isOpen = true;
    lastTransfer = 0;
    return true;
}

bool TFile::Close()
{
    if (!isOpen)
        return false;
    int result = std::fclose(theFile);
    theFile = nullptr;
    isOpen = false;
    return result == 0;
}

// A file that another program created between the look and the creation
// is opened as it is.
bool TFile::Append()
{
    if (isOpen)
        return SeekEOF();
    if (!Exists() && !Create() && !Exists())
        return false;
    if (!Open())
        return false;
    return SeekEOF();
}

bool TFile::Create()
{
    if (Exists())
        return false;
    std::FILE* made = openStream(true);
    if (made == nullptr)
        return false;
    return std::fclose(made) == 0;
}

bool TFile::Delete()
{
    if (isOpen)
        return false;
    char name[fullNameArea];
    if (!fullName(name))
        return false;
    return DOS_remove(name) == 0;
}

// Moves an open stream; the next transfer may go either way.
bool TFile::seekTo(long offset, int whence)
{
    if (!isOpen)
        return false;
    if (std::fseek(theFile, offset, whence) != 0)
        return false;
    lastTransfer = 0;
    return true;
}

bool TFile::Seek(dword pos)
{
    if (pos > LARGEST_POSITION)
        return false;
    return seekTo(static_cast<long>(pos), SEEK_SET);
}

bool TFile::SeekTOF() { return seekTo(0, SEEK_SET); }

bool TFile::SeekEOF() { return seekTo(0, SEEK_END); }

bool TFile::AtTOF()
{
    dword p = FilePos();
    SeekTOF();
    dword q = FilePos();
    Seek(p);
    return q != p;
}

bool TFile::AtEOF()
{
    dword p = FilePos();
    SeekEOF();
    dword q = FilePos();
    Seek(p);
    return q != p;
}

// A stream that was written must be positioned before it is read, and the
// other way round; a seek to the current position does that.
bool TFile::prepareTransfer(char direction)
{
    if (lastTransfer != 0 && lastTransfer != direction && std::fseek(theFile, 0, SEEK_CUR) != 0)
        return false;
    lastTransfer = direction;
    return true;
}

bool TFile::Read(unsigned char* buffer, dword size)
{
    if (!isOpen || !prepareTransfer('r'))
        return false;
    return std::fread(buffer, size, 1, theFile) == 1;
}

bool TFile::Write(const unsigned char* buffer, dword size)
{
    if (!isOpen || !prepareTransfer('w'))
        return false;
    return std::fwrite(buffer, size, 1, theFile) == 1;
}

char* TFile::FileName() const { return fileName != nullptr ? fileName->AsCharPtr() : nullptr; }

char* TFile::FilePath() const { return filePath != nullptr ? filePath->AsCharPtr() : nullptr; }

dword TFile::FilePos()
{
    if (!isOpen)
        return NO_POSITION;
    long pos = std::ftell(theFile);
    if (pos < 0 || static_cast<unsigned long>(pos) > NO_POSITION)
        return NO_POSITION;
    return static_cast<dword>(pos);
}

dword TFile::FileSize()
{
    dword p = FilePos();
    SeekEOF();
    dword size = FilePos();
    Seek(p);
    return size;
}
