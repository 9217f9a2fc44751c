// ttxtfile.h: text operations on a TFile.
//
// Lines end with the bytes 13, 10, written by the class itself (the streams
// stay untranslated). WriteFormatted writes a debug text, whose lines end
// with '~', as such lines. Every operation answers false on a closed file.
#pragma once

#include "orvane20.h"
#include "tfile.h"

class TTextFile : public TFile {
public:
    // As TFile's: opens the file when it can be opened for update.
    TTextFile(const char* path, const char* name);
    ~TTextFile() override = default;

    // One byte read into ch, or written; false at the end or on a failure.
    bool ReadChar(char* ch);
    bool WriteChar(char ch);
    // Writes 13 then 10; the second is tried even when the first failed.
    bool WriteEoln();
    // Exactly size bytes into buffer, no NUL added.
    bool ReadText(char* buffer, dword size);
    // The whole text in one transfer; the empty text transfers nothing: false.
    bool WriteText(const char* st);
    // Reads a block of exactly size bytes (at most lineArea) and hands st its
    // text: the bytes before the block's first NUL, cut to size - 1 characters
    // so that a destination of size bytes always holds it with its NUL. Line
    // ends are ordinary bytes here. False, st untouched, for a short block, a
    // size of 0 or one larger than the work area.
    bool ReadLn(char* st, dword size);
    // The characters one byte at a time, then 13 and 10; stops at the first
    // failed write.
    bool WriteLn(const char* st);
    // Writes each line that a '~' ends, as a line of its own; what follows the
    // last '~' is not written. A line longer than the line area keeps its first
    // lineArea - 1 characters. A failed line does not stop the later ones.
    bool WriteFormatted(const char* st);

    static constexpr dword lineArea = 2048;  // WriteFormatted's line, ReadLn's block
};
