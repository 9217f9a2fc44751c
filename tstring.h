// tstring.h: the engine's heap string.
//
// A TString holds a text in one buffer from MemMgr's static heap whose
// capacity (maxLength characters plus the NUL) is fixed at construction and
// never grows: longer texts are cut to maxLength. A string whose buffer could
// not be obtained stays failed for its whole life (CreatedOK false,
// AsCharPtr null, Set refused) and says so through DebugMsg.
#pragma once

#include "orvane20.h"
#include "tmemmgr.h"

#include <cstdint>

extern dword TString_Default_Length;  // maximum length when 0 is asked for (80)

class TString {
public:
    TMEMMGR_OPERATORS

    // Exact fit: the buffer holds st and its NUL. A text too long for a 32-bit
    // length fails like an allocation that finds no room.
    explicit TString(const char* st);
    // Bounded: the buffer always has room for max_length characters (0 means
    // TString_Default_Length) and st is cut to that. A maximum of 4294967295
    // would need a buffer of 2^32 bytes, which wraps to 0 in 32 bits: it fails.
    TString(const char* st, dword max_length);
    // Returns the buffer; a failed string has nothing to return and says so.
    ~TString();

    // Whether the buffer was obtained; the text (null for a failed string),
    // its length and the fixed capacity. The conversions are not made: 0.
    bool CreatedOK() const { return createdOK; }
    char* AsCharPtr() const { return theString; }
    dword AsDword() const { return 0; }
    std::int32_t AsInteger() const { return 0; }
    double AsFloat() const { return 0.0; }
    dword Length() const { return length; }
    dword MaxLength() const { return maxLength; }
    // Stores st cut to maxLength; false only for a string without a buffer.
    bool Set(const char* st);

    TString(const TString&) = delete;
    TString& operator=(const TString&) = delete;

private:
    bool takeBuffer(std::uint64_t bufferBytes, const char* st);

    char* theString;
    dword length;
    dword maxLength;
    bool createdOK;
};
