// tptrlist.h: growable list of untyped pointers.
//
// A slot array from MemMgr's static heap; null marks an empty slot. Every
// slot at index usedSlots or above is empty, slots below it may be holes.
// AddPtr fills the lowest hole first and doubles the array when it is full;
// DelPtr empties one slot and moves nothing. The list never owns what it
// points to. A list whose slot array could not be obtained has no slots and
// refuses every addition.
#pragma once

#include "orvane20.h"
#include "tobject.h"

class TPtrList : public TObject {
public:
    // Allocates size empty slots. A size whose array would not fit a 32-bit
    // block, or an allocation that fails, leaves a list of 0 slots.
    TPtrList(const char* name, dword size);
    // Returns the slot array; the pointed-to objects are not touched.
    ~TPtrList() override;

    // Stores p in the lowest empty slot, doubling the array when none is empty.
    // False when the array cannot grow (no room, 0 slots, or a doubled size
    // beyond 32 bits); the list is then unchanged.
    bool AddPtr(unsigned char* p);
    // Empties the first slot holding p; the end mark drops when that slot was
    // the last one below it. False when p is not in the list.
    bool DelPtr(unsigned char* p);
    // Number of slots below the end mark that hold a pointer.
    dword NumPtrs() const;
    // Slot i below the end mark (null for a hole); null at or above it.
    unsigned char* ElemPtr(dword i) const;

private:
    dword maxPtrs;
    dword usedSlots;
    unsigned char** thePtrs;
};
