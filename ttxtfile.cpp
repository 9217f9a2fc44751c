// ttxtfile.cpp: characters, lines and '~'-marked texts in files.
#include "ttxtfile.h"

#include <cstring>

TTextFile::TTextFile(const char* path, const char* name) : TFile(path, name) {}

bool TTextFile::ReadChar(char* ch) { return Read(reinterpret_cast<unsigned char*>(ch), 1); }

bool TTextFile::WriteChar(char ch) { return Write(reinterpret_cast<const unsigned char*>(&ch), 1); }

// Writes 13 then 10; the second is tried even when the first failed.
bool TTextFile::WriteEoln()
{
    bool cr = WriteChar(13);
    bool lf = WriteChar(10);
    return cr && lf;
}

// Exactly size bytes into buffer, no NUL added.
bool TTextFile::ReadText(char* buffer, dword size)
{
    return Read(reinterpret_cast<unsigned char*>(buffer), size);
}

// The whole text in one transfer; the empty text transfers nothing: false.
bool TTextFile::WriteText(const char* st)
{
    std::size_t n = std::strlen(st);
    if (n > 0xFFFFFFFFu)
        return false;
    return Write(reinterpret_cast<const unsigned char*>(st), static_cast<dword>(n));
}

// Reads a block of exactly size bytes (at most kLineArea) and hands st its
// text: the bytes before the block's first NUL, cut to size - 1 characters
// so that a destination of size bytes always holds it with its NUL. Line
// ends are ordinary bytes here. False, st untouched, for a short block, a
// size of 0 or one larger than the work area.
bool TTextFile::ReadLn(char* st, dword size)
{
    if (size == 0 || size > kLineArea)
        return false;
    unsigned char block[kLineArea];
    if (!Read(block, size))
        return false;
    dword n = 0;
    while (n < size - 1 && block[n] != 0)
        n++;
    MemCopy(reinterpret_cast<unsigned char*>(st), block, n);
    st[n] = '\0';
    return true;
}

// The characters one byte at a time, then 13 and 10; stops at the first
// failed write.
bool TTextFile::WriteLn(const char* st)
{
    const char eoln[2] = {13, 10};
    for (const char* c = st; *c != '\0'; c++)
        if (!WriteChar(*c))
            return false;
    return WriteChar(eoln[0]) && WriteChar(eoln[1]);
}

// Writes each line that a '~' ends, as a line of its own; what follows the
// last '~' is not written. A line longer than the line area keeps its first
// kLineArea - 1 characters. A failed line does not stop the later ones.
bool TTextFile::WriteFormatted(const char* st)
{
    if (IsClosed())
        return false;
    bool result = true;
    char line[kLineArea];
    dword n = 0;
    for (const char* c = st; *c != '\0'; c++) {
        if (*c != Debug_End_Of_Line) {
            if (n < kLineArea - 1)
                line[n++] = *c;
            continue;
        }
        line[n] = '\0';
        if (!WriteLn(line))
            result = false;
        n = 0;
    }
    return result;
}
