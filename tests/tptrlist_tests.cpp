// TPtrList: lowest holes first, the end mark, growth by doubling, refusal at
// 0 slots and when the slot array cannot be had or grown.
#include "tptrlist.h"

#include "foundation_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Distinct non-null pointers to store.
unsigned char items[512];
// Valid for i from 0 to 511. The lists only store and compare these addresses; the bytes behind
// them are not read by the tests.
unsigned char* item(int i) { return &items[i]; }

TEST(TPtrListTest, HundredSlotsTakeHundredThenDouble)
{
    TPtrList list("timers", 100);
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(list.AddPtr(item(i)));
    EXPECT_EQ(list.NumPtrs(), 100u);
    EXPECT_TRUE(list.AddPtr(item(100)));
    EXPECT_EQ(list.ElemPtr(100), item(100));
    EXPECT_EQ(list.NumPtrs(), 101u);
    for (int i = 101; i < 200; i++)
        ASSERT_TRUE(list.AddPtr(item(i)));
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(list.ElemPtr(i), item(i)) << i;
    // The 201st doubles again, to 400 slots.
    EXPECT_TRUE(list.AddPtr(item(200)));
    EXPECT_EQ(list.NumPtrs(), 201u);
    EXPECT_EQ(list.ElemPtr(200), item(200));
    // Index 201 lies inside the 400 slots but above the last one used, so null comes from the end
    // mark and not from the array's size.
    EXPECT_EQ(list.ElemPtr(201), nullptr);
}

// Doubling 0 gives 0 again, so growth can never make room and the first add already fails.
TEST(TPtrListTest, ZeroSlotsNeverAcceptAPointer)
{
    TPtrList list("empty", 0);
    EXPECT_FALSE(list.AddPtr(item(0)));
    EXPECT_FALSE(list.AddPtr(item(1)));
    EXPECT_EQ(list.NumPtrs(), 0u);
    EXPECT_EQ(list.ElemPtr(0), nullptr);
    EXPECT_FALSE(list.DelPtr(item(0)));
}

struct Step {
    char op;  // 'a' add, 'd' delete
    int which;
    bool expect;
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    // Numbers are item indices, as in Step::which, so {3, -1, 2} means item 3, a hole, then item
    // 2.
    std::vector<int> slots;  // expected slot contents below the end mark, -1 a hole
    // Holes are not counted, so this can be smaller than slots.size().
    dword numPtrs;
};

TEST(TPtrListTest, HolesAndTheEndMark)
{
    // In "lowest hole first", deleting items 1 and 0 leaves holes in slots 1 and 0 with item 2 in
    // slot 2. Adding item 3 fills slot 0, although slot 1 was emptied earlier, and two pointers
    // remain.
    const SequenceCase cases[] = {
        {"remove the last", {{'a', 0, true}, {'a', 1, true}, {'a', 25, true}, {'d', 25, true}},
            {0, 1}, 2},
        {"remove the first leaves a hole", {{'a', 0, true}, {'a', 1, true}, {'d', 0, true}},
            {-1, 1}, 1},
        {"a hole is filled first", {{'a', 0, true}, {'a', 1, true}, {'d', 0, true}, {'a', 2, true}},
            {2, 1}, 2},
        {"lowest hole first",
            {{'a', 0, true}, {'a', 1, true}, {'a', 2, true}, {'d', 1, true}, {'d', 0, true},
                {'a', 3, true}},
            {3, -1, 2}, 2},
        {"duplicates fill two slots, one delete empties the first",
            {{'a', 0, true}, {'a', 0, true}, {'d', 0, true}}, {-1, 0}, 1},
        {"delete of an unknown pointer", {{'a', 0, true}, {'d', 7, false}}, {0}, 1},
        {"delete on an empty list", {{'d', 0, false}}, {}, 0},
        {"delete twice", {{'a', 0, true}, {'d', 0, true}, {'d', 0, false}}, {}, 0},
        {"the mark drops one slot only",
            {{'a', 0, true}, {'a', 1, true}, {'a', 2, true}, {'d', 1, true}, {'d', 2, true}},
            {0, -1}, 1},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No case needs more than three slots at once, so four are enough and growth plays no part
        // here.
        TPtrList list("list", 4);
        for (const Step& s : c.steps) {
            bool done = s.op == 'a' ? list.AddPtr(item(s.which)) : list.DelPtr(item(s.which));
            EXPECT_EQ(done, s.expect) << s.op << s.which;
        }
        for (dword i = 0; i < c.slots.size(); i++)
            EXPECT_EQ(list.ElemPtr(i), c.slots[i] < 0 ? nullptr : item(c.slots[i])) << i;
        // Running to 8 passes the four slots of the array, so reads beyond its end must give null
        // as well.
        for (dword i = static_cast<dword>(c.slots.size()); i < 8; i++)
            EXPECT_EQ(list.ElemPtr(i), nullptr) << i;
        EXPECT_EQ(list.NumPtrs(), c.numPtrs);
    }
}

TEST(TPtrListTest, ElemPtrAtOrAboveTheEndMarkIsNull)
{
    TPtrList list("list", 2);
    list.AddPtr(item(0));
    // Index 1 is inside the array but unused, 2 is the first past it, and 0xFFFFFFFF would pass a
    // bounds check that treated it as a signed -1.
    const dword indices[] = {1, 2, 100, 0xFFFFFFFFu};
    for (dword i : indices)
        EXPECT_EQ(list.ElemPtr(i), nullptr) << i;
}

// With the heap full, exactly the slots the last doubling made can be filled.
TEST(TPtrListTest, GrowthDoublesTheSlotCount)
{
    // The fourth add doubles 3 slots to 6 while memory is still available. Items 4 and 5 then fit
    // without allocating, and item 6 would need 12 slots, which the full heap refuses.
    TPtrList list("list", 3);
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(list.AddPtr(item(i)));
    foundation_testing::FullStaticHeap full;
    EXPECT_TRUE(list.AddPtr(item(4)));
    EXPECT_TRUE(list.AddPtr(item(5)));
    EXPECT_FALSE(list.AddPtr(item(6)));
    EXPECT_EQ(list.NumPtrs(), 6u);
}

TEST(TPtrListTest, NoRoomToGrowLeavesTheListAsItWas)
{
    TPtrList list("list", 2);
    ASSERT_TRUE(list.AddPtr(item(0)));
    ASSERT_TRUE(list.AddPtr(item(1)));
    {
        // The heap stays full only for this block; the add after it relies on memory being
        // available again.
        foundation_testing::FullStaticHeap full;
        EXPECT_FALSE(list.AddPtr(item(2)));
        EXPECT_EQ(list.NumPtrs(), 2u);
        EXPECT_EQ(list.ElemPtr(0), item(0));
        EXPECT_EQ(list.ElemPtr(1), item(1));
        EXPECT_EQ(list.ElemPtr(2), nullptr);
        // A hole can still be filled without growing.
        EXPECT_TRUE(list.DelPtr(item(0)));
        EXPECT_TRUE(list.AddPtr(item(3)));
        EXPECT_EQ(list.ElemPtr(0), item(3));
    }
    // The same growth that was refused above now succeeds, so a failed attempt does not stop later
    // ones. Slots 0 and 1 are taken, so the pointer lands in slot 2.
    EXPECT_TRUE(list.AddPtr(item(4)));
    EXPECT_EQ(list.ElemPtr(2), item(4));
}

// Slot counts whose array would need 2^32 bytes or more on this host.
TEST(TPtrListTest, SlotCountsBeyondA32BitBlockFailCleanly)
{
    // With 8-byte pointers, 0x20000000 slots need exactly 2^32 bytes, which is 0 in 32 bits. A
    // size cut off like that could yield a tiny block for a huge list, so each of these counts
    // must end up refusing pointers.
    const dword sizes[] = {0x20000000u, 0x80000000u, 0xFFFFFFFFu};
    for (dword size : sizes) {
        SCOPED_TRACE(size);
        TPtrList list("huge", size);
        EXPECT_FALSE(list.AddPtr(item(0)));
        EXPECT_EQ(list.NumPtrs(), 0u);
        EXPECT_EQ(list.ElemPtr(0), nullptr);
        EXPECT_FALSE(list.DelPtr(item(0)));
    }
}

TEST(TPtrListTest, NoSlotArrayRefusesEverything)
{
    foundation_testing::FullStaticHeap full;
    alignas(TPtrList) unsigned char place[sizeof(TPtrList)];
    // The list object sits on the stack, so the full heap affects what its constructor allocates
    // and not the object itself.
    TPtrList* list = ::new (place) TPtrList("none", 10);
    EXPECT_FALSE(list->AddPtr(item(0)));
    EXPECT_EQ(list->NumPtrs(), 0u);
    EXPECT_EQ(list->ElemPtr(0), nullptr);
    EXPECT_FALSE(list->DelPtr(item(0)));
    list->~TPtrList();
    // The list counts as a TObject, so its destructor must bring the shared counter back to 0 even
    // when it never had a slot array.
    EXPECT_EQ(TObject::nexTObjectId, 0u);
}

TEST(TPtrListTest, DestroyingLeavesThePointedToObjects)
{
    // A real heap block is used rather than item(), because the memory manager can then tell
    // whether the block is still allocated.
    unsigned char* owned = MemMgr.Allocate(16, TMemoryManager_Static_Heap);
    owned[0] = 42;
    TPtrList* list = new TPtrList("list", 1);
    ASSERT_NE(list, nullptr);
    list->AddPtr(owned);
    delete list;
    // The block still reports its 16 bytes after the list is gone: the list gives up its own
    // memory, while whoever allocated the stored pointers must free them.
    EXPECT_EQ(MemMgr.BlockSize(owned), 16u);
    EXPECT_EQ(owned[0], 42);
    EXPECT_NE(MemMgr.DeAllocate(owned), nullptr);  // still in use until now
}

}  // namespace
