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
    TPtrList(const char* name, dword size);
    ~TPtrList() override;

    bool AddPtr(unsigned char* p);
    bool DelPtr(unsigned char* p);
    dword NumPtrs() const;
    unsigned char* ElemPtr(dword i) const;

private:
    dword maxPtrs;
    dword usedSlots;
    unsigned char** thePtrs;
};
