// tptrlist.cpp: growable pointer lists.
#include "tptrlist.h"

#include "tmemmgr.h"

#include <cstdint>

namespace {

constexpr std::uint64_t kLargestBlock = 0xFFFFFFFFu;  // block sizes are 32-bit

}  // namespace

// Allocates size empty slots. A size whose array would not fit a 32-bit
// block, or an allocation that fails, leaves a list of 0 slots.
TPtrList::TPtrList(const char* name, dword size)
    : TObject(name), maxPtrs(0), usedSlots(0), thePtrs(nullptr)
{
    std::uint64_t bytes = std::uint64_t(size) * sizeof(unsigned char*);
    if (bytes > kLargestBlock)
        return;
    thePtrs = reinterpret_cast<unsigned char**>(MemMgr.Allocate(static_cast<dword>(bytes), 4));
    if (thePtrs == nullptr)
        return;
    maxPtrs = size;
    for (dword i = 0; i < maxPtrs; i++)
        thePtrs[i] = nullptr;
}

// Returns the slot array; the pointed-to objects are not touched.
TPtrList::~TPtrList()
{
    if (thePtrs != nullptr)
        MemMgr.DeAllocate(reinterpret_cast<unsigned char*>(thePtrs));
}

// Stores p in the lowest empty slot, doubling the array when none is empty.
// False when the array cannot grow (no room, 0 slots, or a doubled size
// beyond 32 bits); the list is then unchanged.
bool TPtrList::AddPtr(unsigned char* p)
{
    for (dword i = 0; i < maxPtrs; i++) {
        if (thePtrs[i] == nullptr) {
            if (i >= usedSlots)
                usedSlots = usedSlots + 1;
            thePtrs[i] = p;
            return true;
        }
    }
    if (thePtrs == nullptr)
        return false;
    dword old = MemMgr.BlockSize(reinterpret_cast<unsigned char*>(thePtrs));
    std::uint64_t grown = std::uint64_t(old) + std::uint64_t(maxPtrs) * sizeof(unsigned char*);
    if (grown > kLargestBlock)
        return false;
    unsigned char* block =
        MemMgr.ReAllocate(reinterpret_cast<unsigned char*>(thePtrs), static_cast<dword>(grown));
    thePtrs = reinterpret_cast<unsigned char**>(block);
    if (MemMgr.BlockSize(block) <= old)
        return false;
    maxPtrs = maxPtrs * 2;
    thePtrs[usedSlots] = p;
    usedSlots = usedSlots + 1;
    for (dword i = usedSlots; i < maxPtrs; i++)
        thePtrs[i] = nullptr;
    return true;
}

// Empties the first slot holding p; the end mark drops when that slot was
// the last one below it. False when p is not in the list.
bool TPtrList::DelPtr(unsigned char* p)
{
    if (usedSlots == 0)
        return false;
    for (dword i = 0; i < usedSlots; i++) {
        if (thePtrs[i] == p) {
            thePtrs[i] = nullptr;
            if (i == usedSlots - 1)
                usedSlots = usedSlots - 1;
            return true;
        }
    }
    return false;
}

// Number of slots below the end mark that hold a pointer.
dword TPtrList::NumPtrs() const
{
    dword n = 0;
    for (dword i = 0; i < usedSlots; i++)
        if (thePtrs[i] != nullptr)
            n++;
    return n;
}

// Slot i below the end mark (null for a hole); null at or above it.
unsigned char* TPtrList::ElemPtr(dword i) const { return i < usedSlots ? thePtrs[i] : nullptr; }
