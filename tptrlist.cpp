// tptrlist.cpp: growable pointer lists.
#include "tptrlist.h"

#include "tmemmgr.h"

#include <cstdint>

namespace {

// Keeps raw pointers in one array taken from MemMgr's static heap, where a null slot is a free
// one. Adding fills the first null slot and doubles the array when none is left; deleting nulls a
// slot in place, so the other pointers keep their indexes.
constexpr std::uint64_t LARGEST_BLOCK = 0xFFFFFFFFu;  // block sizes are 32-bit

}  // namespace

TPtrList::TPtrList(const char* name, dword size)
    : TObject(name), maxPtrs(0), usedSlots(0), thePtrs(nullptr)
{
    std::uint64_t bytes = std::uint64_t(size) * sizeof(unsigned char*);
    // The 64-bit product cannot wrap before this test. On either early return maxPtrs stays 0 and
    // thePtrs null, so AddPtr answers false.
    if (bytes > LARGEST_BLOCK)
        return;
    thePtrs = reinterpret_cast<unsigned char**>(
        MemMgr.Allocate(static_cast<dword>(bytes), TMemoryManager_Static_Heap));
    if (thePtrs == nullptr)
        return;
    maxPtrs = size;
    for (dword i = 0; i < maxPtrs; i++)
        thePtrs[i] = nullptr;
}

TPtrList::~TPtrList()
{
    if (thePtrs != nullptr)
        MemMgr.DeAllocate(reinterpret_cast<unsigned char*>(thePtrs));
}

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
    if (grown > LARGEST_BLOCK)
        return false;
    unsigned char* block =
        MemMgr.ReAllocate(reinterpret_cast<unsigned char*>(thePtrs), static_cast<dword>(grown));
    thePtrs = reinterpret_cast<unsigned char**>(block);
    // Without room ReAllocate returns the old block at its old size, so only the size reveals
    // failure; the list is then unchanged.
    if (MemMgr.BlockSize(block) <= old)
        return false;
    maxPtrs = maxPtrs * 2;
    thePtrs[usedSlots] = p;
    usedSlots = usedSlots + 1;
    for (dword i = usedSlots; i < maxPtrs; i++)
        thePtrs[i] = nullptr;
    return true;
}

bool TPtrList::DelPtr(unsigned char* p)
{
    if (usedSlots == 0)
        return false;
    for (dword i = 0; i < usedSlots; i++) {
        if (thePtrs[i] == p) {
            thePtrs[i] = nullptr;
            // Steps back one slot only: with three pointers, deleting index 1 and then 2 leaves
            // usedSlots at 2 with slot 1 null.
            if (i == usedSlots - 1)
                usedSlots = usedSlots - 1;
            return true;
        }
    }
    return false;
}

dword TPtrList::NumPtrs() const
{
    dword n = 0;
    for (dword i = 0; i < usedSlots; i++)
        if (thePtrs[i] != nullptr)
            n++;
    return n;
}

unsigned char* TPtrList::ElemPtr(dword i) const { return i < usedSlots ? thePtrs[i] : nullptr; }
