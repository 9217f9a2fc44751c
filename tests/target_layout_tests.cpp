// target_layout_tests.cpp: the target's numbers where pointers are 4 bytes,
// as on the PC: the event record, the objects' sizes in the static heap,
// the pointer lists' slot arrays and the event diagnostic's use of the
// static heap. The 64-bit build gives pointers 8 bytes, so there each test
// is skipped and says why.
#include "event_diagnostic.h"
#include "pc/machine.h"
#include "tevent.h"
#include "tfile.h"
#include "tkeybrd.h"
#include "tmemmgr.h"
#include "tobject.h"
#include "tptrlist.h"
#include "tscreen.h"
#include "ttimer.h"
#include "foundation_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace {

#define SKIP_UNLESS_TARGET_LAYOUT()                                                                \
    if (sizeof(void*) != 4)                                                                        \
    GTEST_SKIP() << "the target's layout holds where pointers are 4 bytes; here they are "         \
                 << sizeof(void*)

// Four 32-bit fields: the diagnostic copies keyEvent as sizeof(TEvent)
// bytes, exactly these 16.
TEST(TargetLayout, EventRecordIsFourDwordsOfSixteenBytes)
{
    SKIP_UNLESS_TARGET_LAYOUT();
    EXPECT_EQ(sizeof(TEvent), 16u);
    EXPECT_EQ(offsetof(TEvent, theType), 0u);
    EXPECT_EQ(offsetof(TEvent, theEvent), 4u);
    EXPECT_EQ(offsetof(TEvent, theDest), 8u);
    EXPECT_EQ(offsetof(TEvent, theData), 12u);
}

struct HeapObject {
    const char* name;
    unsigned char* (*make)();
    void (*destroy)(unsigned char*);
    dword bytes;  // user bytes of its block, the i386 ABI's size of the class
};

void PrintTo(const HeapObject& c, std::ostream* os) { *os << c.name; }

template <class T>
void destroyAs(unsigned char* p)
{
    delete reinterpret_cast<T*>(p);
}

const HeapObject heapObjects[] = {
    {"TObject", [] { return reinterpret_cast<unsigned char*>(new TObject("object")); },
        destroyAs<TObject>, 16},
    {"TPtrList", [] { return reinterpret_cast<unsigned char*>(new TPtrList("list", 10)); },
        destroyAs<TPtrList>, 28},
    {"TFile", [] { return reinterpret_cast<unsigned char*>(new TFile(".", "layout.dat")); },
        destroyAs<TFile>, 36},
    {"TEvent", [] { return reinterpret_cast<unsigned char*>(new TEvent); }, destroyAs<TEvent>, 16},
};

class ObjectInTheHeap : public ::testing::TestWithParam<HeapObject> {};

TEST_P(ObjectInTheHeap, TakesItsTargetSize)
{
    SKIP_UNLESS_TARGET_LAYOUT();
    ScratchDirectory dir;
    foundation_testing::startIn(dir);
    const HeapObject& c = GetParam();
    unsigned char* p = c.make();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemMgr.BlockSize(p), c.bytes);
    c.destroy(p);
}

INSTANTIATE_TEST_SUITE_P(TargetLayout, ObjectInTheHeap, ::testing::ValuesIn(heapObjects),
    [](const auto& info) { return std::string(info.param.name); });

// The memory manager is a module-level object, never in the heap. Its own
// fields take 68 bytes; beside them it holds the two heaps' free-block
// indexes, host state whose size follows the index's design.
TEST(TargetLayout, MemoryManagerIsItsTargetSize)
{
    SKIP_UNLESS_TARGET_LAYOUT();
    EXPECT_EQ(sizeof(TMemoryManager) - 2 * sizeof(TMemFreeIndex), 68u);
}

// The user bytes of the static heap's last used block: on a fresh heap, the
// one allocated last.
dword lastStaticBlockSize()
{
    MemBlkHead* last = nullptr;
    for (MemBlkHead* b = MemMgr.staticMem; b; b = MemMgr.nextStaticBlock(b))
        if (b->flags & MemBlkHead::isUsed)
            last = b;
    if (!last)
        return 0;
    return MemMgr.BlockSize(
        reinterpret_cast<unsigned char*>(last) + MemBlkHeaderBytes + MemMgr.debugAreaSize);
}

class SlotArray : public ::testing::TestWithParam<dword> {};

// A list of n slots allocates n x 4 bytes after its name, and 2n x 4 once a
// pointer more than n made it double.
TEST_P(SlotArray, TakesFourBytesPerSlot)
{
    SKIP_UNLESS_TARGET_LAYOUT();
    dword slots = GetParam();
    ASSERT_EQ(MemMgr.staticUsed, 0u);
    TPtrList list("slots", slots);
    EXPECT_EQ(lastStaticBlockSize(), slots * 4);
    static unsigned char element;
    for (dword i = 0; i <= slots; ++i)
        ASSERT_TRUE(list.AddPtr(&element)) << i;
    EXPECT_EQ(lastStaticBlockSize(), 2 * slots * 4);
}

INSTANTIATE_TEST_SUITE_P(TargetLayout, SlotArray, ::testing::Values(1u, 16u, 100u, 1000u));

// What tstevent's set-up holds in the static heap while it watches the
// keys: the screen, both drivers and two software timers, their names and
// pointer lists.
TEST(TargetLayout, EventDiagnosticSetUpUsesItsTargetStaticBytes)
{
    SKIP_UNLESS_TARGET_LAYOUT();
    PC_Reset();
    ASSERT_EQ(MemMgr.staticUsed, 0u);
    EventDiagnosticObjects objects = SetUpEventDiagnostic(false);
    EXPECT_EQ(MemMgr.staticUsed, 1876u);
    TakeDownEventDiagnostic(objects, false);
    EXPECT_EQ(MemMgr.staticUsed, 0u);
}

}  // namespace
