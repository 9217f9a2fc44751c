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
    // Makes exact-fit copies of path and name and opens the file when it can be
    // opened for update. Only a complete, open object is counted and numbered.
    TFile(const char* path, const char* name);
    // Uncounts a numbered file, closes it and returns its strings.
    ~TFile() override;

    // True when the file is open or can be opened for update.
    bool Exists();
    // Whether a stream is open on the file.
    bool IsOpen() const { return isOpen; }
    bool IsClosed() const { return !isOpen; }
    // Opens for update at the top; an open file stays where it is.
    bool Open();
    // Closes an open file; true when the close reported no error.
    bool Close();
    // Opens the file, creating it empty when missing, and moves to its end.
    bool Append();
    // Makes a new empty file and leaves the object closed: Open must follow
    // to read or write it. False for an open file and whenever anything of
    // that name exists already.
    bool Create();
    // Removes the file from disk; never an open one.
    bool Delete();
    // Positions travel as signed 32-bit offsets: above 2147483647 fails.
    bool Seek(dword pos);
    // To the top or to the end of an open file; false when closed.
    bool SeekTOF();
    bool SeekEOF();
    // True when the position is not the top; false there and when closed.
    bool AtTOF();
    // True when the position is not the end; false there and when closed.
    bool AtEOF();
    // Reads exactly size bytes; a short read, or a size of 0, answers false.
    bool Read(unsigned char* buffer, dword size);
    // Writes exactly size bytes; a short write, or a size of 0, answers false.
    bool Write(const unsigned char* buffer, dword size);
    // The name and the path as given, null when their string was not made.
    char* FileName() const;
    char* FilePath() const;
    // Size of an open file, leaving the position where it was; 4294967295 when
    // closed.
    dword FileSize();
    // Order among the files alive at construction; 4294967295 for a file
    // object that was not complete and open then.
    dword FileNumber() const { return fileNumber; }
    // Current position of an open file; 4294967295 when closed, when the stream
    // fails, and for a position beyond what 32 bits can say.
    dword FilePos();

    static dword numFilesCreated;  // file objects alive whose construction succeeded

private:
    static constexpr dword fullNameArea = 256;  // full-name work area, NUL included

    bool fullName(char (&area)[fullNameArea]) const;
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
