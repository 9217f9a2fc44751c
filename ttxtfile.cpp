// ttxtfile.cpp: characters, lines and '~'-marked texts in files.
#include "ttxtfile.h"

#include <cstring>

TTextFile::TTextFile(const char* path, const char* name) : TFile(path, name) {}

bool TTextFile::ReadChar(char* ch) { return Read(reinterpret_cast<unsigned char*>(ch), 1); }

bool TTextFile::WriteChar(char ch) { return Write(reinterpret_cast<const unsigned char*>(&ch), 1); }

bool TTextFile::WriteEoln()
{
    // Both results are taken before they are combined, because && on the calls themselves would
    // skip the second write.
    bool cr = WriteChar(13);
    bool lf = WriteChar(10);
    return cr && lf;
}

bool TTextFile::ReadText(char* buffer, dword size)
{
    return Read(reinterpret_cast<unsigned char*>(buffer), size);
}

bool TTextFile::WriteText(const char* st)
{
    std::size_t n = std::strlen(st);
    // Without this test the cast would shorten the count: 2^32 + 5 characters would be written as
    // 5.
    if (n > 0xFFFFFFFFu)
        return false;
    return Write(reinterpret_cast<const unsigned char*>(st), static_cast<dword>(n));
}

bool TTextFile::ReadLn(char* st, dword size)
{
    // Keeps size - 1 below from wrapping at 0 and the read inside block.
    if (size == 0 || size > lineArea)
        return false;
    unsigned char block[lineArea];
    if (!Read(block, size))
        return false;
    // With size 5, the bytes a, b, 0, c, d give "ab", and c and d are consumed with the block;
    // "abcde" gives "abcd".
    dword n = 0;
    while (n < size - 1 && block[n] != 0)
        n++;
    MemCopy(reinterpret_cast<unsigned char*>(st), block, n);
    st[n] = '\0';
    return true;
}

bool TTextFile::WriteLn(const char* st)
{
    const char eoln[2] = {13, 10};
    for (const char* c = st; *c != '\0'; c++)
        if (!WriteChar(*c))
            return false;
    return WriteChar(eoln[0]) && WriteChar(eoln[1]);
}

bool TTextFile::WriteFormatted(const char* st)
{
    // Needed up front: a text without '~' reaches no write, so a closed file would otherwise yield
    // true.
    if (IsClosed())
        return false;
    bool result = true;
    char line[lineArea];
    dword n = 0;
    for (const char* c = st; *c != '\0'; c++) {
        if (*c != Debug_End_Of_Line) {
            // Drops the excess and leaves the last element of line for the NUL.
            if (n < lineArea - 1)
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
