// tfile.h: binary files on the runtime's buffered streams.
//
// A TFile names one file by a directory path and a file name; on disk it is
// the DOS name path + '\' + name, which the emulated PC maps into the
// directory the program started in. Bytes pass untranslated. Every failure
// comes back as false, or 4294967295 from the position queries; the object
// stays closed or open as before. A file object whose path or name string
// could not be made, or whose full name does not fit 254 characters, names
// no file: everything on it fails as for a file that cannot be opened.
#pragma once

#include "orvane20.h"
#include "tobject.h"
#include "tstring.h"

#include <cstdio>

class TFile : public TObject {
public:
    TFile(const char* path, const char* name);
    ~TFile() override;

    bool Exists();
    bool IsOpen() const { return isOpen; }
    bool IsClosed() const { return !isOpen; }
    bool Open();
    bool Close();
    bool Append();
    bool Create();
    bool Delete();
    bool Seek(dword pos);
    bool SeekTOF();
    bool SeekEOF();
    bool AtTOF();
    bool AtEOF();
    bool Read(unsigned char* buffer, dword size);
    bool Write(const unsigned char* buffer, dword size);
    char* FileName() const;
    char* FilePath() const;
    dword FileSize();
    dword FileNumber() const { return fileNumber; }
    dword FilePos();

    static dword numFilesCreated;  // file objects alive whose construction succeeded

private:
    static constexpr dword kFullNameArea = 256;  // full-name work area, NUL included

    bool fullName(char (&area)[kFullNameArea]) const;
    std::FILE* openStream(bool create) const;
    bool seekTo(long offset, int whence);
    bool prepareTransfer(char direction);

    std::FILE* theFile;
    TString* filePath;
    TString* fileName;
    dword fileNumber;
    char fileMode;
    bool isOpen;
    char lastTransfer;  // 'r' or 'w' after a transfer, 0 after open or seek
};
