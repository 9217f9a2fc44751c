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
    TTextFile(const char* path, const char* name);
    ~TTextFile() override = default;

    bool ReadChar(char* ch);
    bool WriteChar(char ch);
    bool WriteEoln();
    bool ReadText(char* buffer, dword size);
    bool WriteText(const char* st);
    bool ReadLn(char* st, dword size);
    bool WriteLn(const char* st);
    bool WriteFormatted(const char* st);

    static constexpr dword kLineArea = 2048;  // WriteFormatted's line, ReadLn's block
};
