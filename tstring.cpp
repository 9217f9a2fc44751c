// tstring.cpp: fixed-capacity heap strings.
#include "tstring.h"

#include <cstring>

dword TString_Default_Length = 80;

namespace {

// Longest text an exact-fit string can hold: its buffer is a 32-bit size.
constexpr dword LONGEST_TEXT = 0xFFFFFFFEu;

}  // namespace

// Takes a buffer of bufferBytes (none when that exceeds a 32-bit size) and
// stores the first length characters of st in it, NUL-terminated.
bool TString::takeBuffer(std::uint64_t bufferBytes, const char* st)
{
    // The size arrives in 64 bits so that a caller's length + 1 can reach 2^32 unwrapped; the test
    // must precede the cast, which would turn that into 0.
    if (bufferBytes > 0xFFFFFFFFu)
        return false;
    theString = reinterpret_cast<char*>(
        MemMgr.Allocate(static_cast<dword>(bufferBytes), TMemoryManager_Static_Heap));
    if (theString == nullptr)
        return false;
    createdOK = true;
    // Relies on the caller having set length already, to less than bufferBytes; otherwise this
    // copy or the NUL after it would run past the buffer.
    MemCopy(reinterpret_cast<unsigned char*>(theString), reinterpret_cast<const unsigned char*>(st),
        length);
    MemSet(reinterpret_cast<unsigned char*>(theString + length), static_cast<unsigned char>(0), 1);
    return true;
}

TString::TString(const char* st) : theString(nullptr), length(0), maxLength(0), createdOK(false)
{
    // The scan goes one past the longest allowed text, so a text that is too long can be told from
    // one that just fits.
    std::size_t n = strnlen(st, LONGEST_TEXT + 1);
    length = n <= LONGEST_TEXT ? static_cast<dword>(n) : LONGEST_TEXT;
    maxLength = length;
    // "abc" gives length 3 and a 4-byte buffer. An overlong text stops at the first test, so its
    // cut length is never used for a copy.
    if (n > LONGEST_TEXT || !takeBuffer(std::uint64_t(length) + 1, st))
        DebugMsg(Debug_Error,
            "TString::TString(char* st)~>%s<~was not created, must be out of memory!!!~", st);
}

TString::TString(const char* st, dword max_length)
    : theString(nullptr), length(0), maxLength(0), createdOK(false)
{
    if (max_length == 0)
        max_length = TString_Default_Length;
    // With a maximum of 4, "abcdef" is stored as "abcd" in 5 bytes. The scan reads at most
    // max_length characters of st.
    length = static_cast<dword>(strnlen(st, max_length));
    maxLength = max_length;
    if (!takeBuffer(std::uint64_t(max_length) + 1, st))
        DebugMsg(Debug_Error,
            "TString::TString(char* st,dword max_length)~>%s<~was not created, must be out of "
            "memory!!!~",
            st);
}

TString::~TString()
{
    if (!createdOK) {
        DebugMsg(Debug_Warning, "TString::~TString()~was not created okay, Nothing to destroy.~");
        return;
    }
    if (theString == nullptr) {
        DebugMsg(Debug_Error,
            "TString::~TString()~the string was created okay, but theString is NULL!~");
        return;
    }
    MemMgr.DeAllocate(reinterpret_cast<unsigned char*>(theString));
}

bool TString::Set(const char* st)
{
    if (theString == nullptr)
        return false;
    // Cutting to maxLength keeps the NUL inside the fixed buffer: with maxLength 3, "hello"
    // becomes "hel" and length 3.
    dword n = static_cast<dword>(strnlen(st, maxLength));
    MemCopy(
        reinterpret_cast<unsigned char*>(theString), reinterpret_cast<const unsigned char*>(st), n);
    length = n;
    MemSet(reinterpret_cast<unsigned char*>(theString + n), static_cast<unsigned char>(0), 1);
    return true;
}
