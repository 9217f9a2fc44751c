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

    explicit TString(const char* st);
    TString(const char* st, dword max_length);
    ~TString();

    bool CreatedOK() const { return createdOK; }
    char* AsCharPtr() const { return theString; }
    dword AsDword() const { return 0; }
    std::int32_t AsInteger() const { return 0; }
    double AsFloat() const { return 0.0; }
    dword Length() const { return length; }
    dword MaxLength() const { return maxLength; }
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
