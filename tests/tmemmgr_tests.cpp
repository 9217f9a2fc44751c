// tmemmgr_tests.cpp: the memory manager on small heaps of its own (layout,
// placement, splits, merges, resizes, counters, guards, both heaps), the
// real MemMgr's probe and allocation operators, the dumps' texts and the
// memory utilities.
#include "host/power.h"
#include "pc/machine.h"
#include "pc/pcdos.h"
#include "orvane20.h"
#include "tkeybrd.h"
#include "tptrlist.h"
#include "tscreen.h"
#include "tstring.h"
#include "tmemmgr.h"
#include "foundation_support.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using foundation_testing::runInChild;

constexpr dword G = 2 * MemBlkGuardWordBytes;      // guard bytes per side with the default depth
constexpr dword OV = MemBlkOverheadBytes + 2 * G;  // block overhead with the defaults

// One block of a heap as the walk sees it.
struct Blk {
    dword size;
    bool used;
    bool operator==(const Blk&) const = default;
};
void PrintTo(const Blk& b, std::ostream* os) { *os << (b.used ? "U" : "F") << b.size; }
constexpr bool U = true;
constexpr bool F = false;

MemBlkHead* headOf(unsigned char* p, dword guard = G)
{
    return reinterpret_cast<MemBlkHead*>(p - MemBlkHeaderBytes - guard);
}
unsigned char* userOf(MemBlkHead* b, dword guard = G)
{
    return reinterpret_cast<unsigned char*>(b) + MemBlkHeaderBytes + guard;
}

// Both heaps intact, as checkHeaps answers; where not, the message names
// the invariant broken first and where. Both forms must agree.
::testing::AssertionResult heapsIntact(TMemoryManager& m)
{
    MemHeapFault fault;
    bool intact = m.checkHeaps(fault);
    if (intact != m.checkHeaps())
        return ::testing::AssertionFailure() << "the two forms of checkHeaps disagree";
    if (intact != (fault.invariant == nullptr))
        return ::testing::AssertionFailure() << "checkHeaps' answer and its fault disagree";
    if (intact)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the " << fault.heap << " heap breaks \""
                                         << fault.invariant << "\" at offset " << fault.offset;
}

// The name of a case of a suite over both heaps: the case's, then the heap's.
const auto nameWithHeap = [](const auto& info) {
    return std::string(std::get<0>(info.param).name) +
        (std::get<1>(info.param) == TMemoryManager_Static_Heap ? "_Static" : "_Cached");
};

// Fresh heaps on memory of the test's own. The static heap is staticKb
// kilobytes and the cached heap the rest; the configuration is restored
// afterwards.
class Heaps : public ::testing::Test {
protected:
    TMemoryManager& layOut(dword bytes = 2048, dword staticKb = 1)
    {
        TMemoryManager_Min_Static_RAM = staticKb;
        memory.assign(bytes, 0);
        mm.emplace(memory.data(), bytes);
        return *mm;
    }
    void TearDown() override
    {
        TMemoryManager_Min_Static_RAM = savedStatic;
        TMemoryManager_Error_Checking_Enabled = savedEnabled;
        TMemoryManager_Error_Checking_Depth = savedDepth;
        TMemoryManager_Call_Checking = savedCallChecking;
    }

    bool isStatic(dword heap) const { return heap == TMemoryManager_Static_Heap; }
    MemBlkHead* first(dword heap) { return isStatic(heap) ? mm->staticMem : mm->cacheMem; }
    MemBlkHead* next(dword heap, MemBlkHead* b)
    {
        return isStatic(heap) ? mm->nextStaticBlock(b) : mm->nextCachedBlock(b);
    }
    dword used(dword heap) { return isStatic(heap) ? mm->staticUsed : mm->cacheUsed; }
    dword free(dword heap) { return isStatic(heap) ? mm->staticFree : mm->cacheFree; }

    std::vector<Blk> blocks(dword heap)
    {
        std::vector<Blk> out;
        for (MemBlkHead* b = first(heap); b; b = next(heap, b))
            out.push_back({b->size, (b->flags & MemBlkHead::isUsed) != 0});
        return out;
    }
    MemBlkHead* nth(dword heap, std::size_t n)
    {
        MemBlkHead* b = first(heap);
        while (b && n--)
            b = next(heap, b);
        return b;
    }

    // The first fit as a plain walk from the heap's first block finds it,
    // passing over free blocks that are too small whatever their guards.
    MemBlkHead* walkFit(dword heap, dword size)
    {
        std::uint64_t need = std::uint64_t{size} + mm->debugAreaSize * 2 + MemBlkOverheadBytes;
        for (MemBlkHead* b = first(heap); b; b = next(heap, b))
            if ((b->flags & MemBlkHead::isFree) && b->size >= need)
                return b;
        return nullptr;
    }

    std::vector<unsigned char> memory;
    std::optional<TMemoryManager> mm;

private:
    dword savedStatic = TMemoryManager_Min_Static_RAM;
    bool savedEnabled = TMemoryManager_Error_Checking_Enabled;
    dword savedDepth = TMemoryManager_Error_Checking_Depth;
    // Bad pointers are these tests' business: off, whatever ORVANE_HEAP_CHECK said.
    bool savedCallChecking = std::exchange(TMemoryManager_Call_Checking, false);
};

// ---- Layout ---------------------------------------------------------------

TEST_F(Heaps, LayoutMakesOneFreeBlockPerHeap)
{
    TMemoryManager& m = layOut(3072, 1);
    EXPECT_EQ(m.debugAreaSize, G);
    EXPECT_EQ(m.mem, memory.data());
    EXPECT_EQ(m.memAvail, 3072u);
    EXPECT_EQ(m.memUsed, 0u);
    EXPECT_EQ(m.memFree, 3072u);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(m.staticMem), memory.data());
    EXPECT_EQ(m.staticMemAddr, m.memAddr);
    EXPECT_EQ(m.staticAvail, 1024u);
    EXPECT_EQ(m.staticUsed, 0u);
    EXPECT_EQ(m.staticFree, 999u);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(m.cacheMem), memory.data() + 1024);
    EXPECT_EQ(m.cacheAvail, 2048u);
    EXPECT_EQ(m.cacheFree, 2023u);
    EXPECT_EQ(m.staticMem->flags, MemBlkHead::isFree | MemBlkHead::isStatic);
    EXPECT_EQ(m.cacheMem->flags, MemBlkHead::isFree | MemBlkHead::isCached);
    EXPECT_EQ(blocks(TMemoryManager_Static_Heap), (std::vector<Blk>{{999, F}}));
    EXPECT_EQ(blocks(TMemoryManager_Cached_Heap), (std::vector<Blk>{{2023, F}}));
    EXPECT_EQ(m.validateBlock(m.staticMem), 0u);
    EXPECT_TRUE(heapsIntact(m));
}

TEST_F(Heaps, DefaultStaticHeapHoldsTwoMegabytes)
{
    TMemoryManager& m = layOut(2097152 + 65536, 2048);
    EXPECT_EQ(m.staticMem->size, 2097127u);
    EXPECT_EQ(m.staticFree, 2097127u);
    EXPECT_EQ(m.cacheMem->size, 65536u - 25);

    unsigned char* p = m.Allocate(100, TMemoryManager_Static_Heap);
    EXPECT_EQ(p, memory.data() + 13);
    EXPECT_EQ(blocks(TMemoryManager_Static_Heap), (std::vector<Blk>{{100, U}, {2097102 - 100, F}}));
    EXPECT_EQ(m.staticUsed, 125u);
    EXPECT_EQ(m.staticFree, 2097102u - 100);
}

TEST_F(Heaps, SettingsThatDoNotFitLayOutNoHeaps)
{
    struct Case {
        dword bytes;
        dword staticKb;
    } cases[] = {{1024, 1}, {1048, 1}, {4096, 0}, {4096, 8}};
    for (const Case& c : cases) {
        TMemoryManager& m = layOut(c.bytes, c.staticKb);
        EXPECT_EQ(m.mem, nullptr) << c.bytes << " " << c.staticKb;
        EXPECT_EQ(m.Allocate(0, TMemoryManager_Static_Heap), nullptr);
        EXPECT_EQ(m.Allocate(0, TMemoryManager_Cached_Heap), nullptr);
        EXPECT_TRUE(heapsIntact(m));
    }
    // One empty cached block is the least that fits.
    EXPECT_NE(layOut(1049, 1).mem, nullptr);
    EXPECT_EQ(blocks(TMemoryManager_Cached_Heap), (std::vector<Blk>{{0, F}}));
}

TEST_F(Heaps, WithoutCheckingBlocksHaveNoGuards)
{
    TMemoryManager_Error_Checking_Enabled = false;
    TMemoryManager& m = layOut(2048, 1);
    EXPECT_EQ(m.debugAreaSize, 0u);
    EXPECT_EQ(m.staticFree, 1015u);
    unsigned char* a = m.Allocate(10, TMemoryManager_Static_Heap);
    unsigned char* b = m.Allocate(0, TMemoryManager_Static_Heap);
    EXPECT_EQ(a, memory.data() + MemBlkHeaderBytes);
    EXPECT_EQ(b, a + 10 + MemBlkOverheadBytes);
    std::vector<unsigned char> before = memory;
    m.setDebugArea(headOf(a, 0));
    EXPECT_EQ(memory, before);
    a[-1] ^= 0xFF;  // the size's top byte: a guard would sit here with checking on
    EXPECT_EQ(m.validateBlock(headOf(a, 0)), 0u);
}

// ---- Allocation -----------------------------------------------------------

TEST_F(Heaps, FirstAllocationLandsAtTheHeapStart)
{
    for (dword n : {0u, 1u, 7u, 500u, 974u}) {
        TMemoryManager& m = layOut();
        unsigned char* p = m.Allocate(n, TMemoryManager_Static_Heap);
        EXPECT_EQ(p, memory.data() + MemBlkHeaderBytes + G) << n;
        EXPECT_EQ(m.BlockSize(p), n);
        EXPECT_EQ(blocks(TMemoryManager_Static_Heap), (std::vector<Blk>{{n, U}, {974 - n, F}}))
            << n;
        EXPECT_EQ(m.staticUsed, n + OV);
        EXPECT_EQ(m.staticFree, 974 - n);
        EXPECT_TRUE(heapsIntact(m));
    }
}

TEST_F(Heaps, ARequestMustLeaveRoomForAnEmptyBlock)
{
    TMemoryManager& m = layOut();
    EXPECT_EQ(m.Allocate(975, TMemoryManager_Static_Heap), nullptr);
    EXPECT_EQ(m.staticUsed, 0u);
    EXPECT_EQ(m.staticFree, 999u);
    EXPECT_EQ(blocks(TMemoryManager_Static_Heap), (std::vector<Blk>{{999, F}}));
}

TEST_F(Heaps, ZeroByteBlocksAreDistinct)
{
    TMemoryManager& m = layOut();
    unsigned char* a = m.Allocate(0, TMemoryManager_Static_Heap);
    unsigned char* b = m.Allocate(0, TMemoryManager_Static_Heap);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + OV);
    EXPECT_EQ(m.BlockSize(a), 0u);
    EXPECT_EQ(m.staticUsed, 2 * OV);
    EXPECT_EQ(blocks(TMemoryManager_Static_Heap), (std::vector<Blk>{{0, U}, {0, U}, {949, F}}));
}

// A free block of exactly the request's footprint is taken (leaving an empty
// remainder); one byte less and it is passed over.
TEST_F(Heaps, FirstFitTakesTheLowestBlockThatCanSplit)
{
    struct Case {
        dword request;
        std::vector<Blk> after;
        std::size_t at;
    } cases[] = {
        {25, {{25, U}, {0, F}, {10, U}, {889, F}}, 0},
        {26, {{50, F}, {10, U}, {26, U}, {838, F}}, 2},
        {0, {{0, U}, {25, F}, {10, U}, {889, F}}, 0},
    };
    for (const Case& c : cases) {
        TMemoryManager& m = layOut();
        unsigned char* hole = m.Allocate(50, TMemoryManager_Static_Heap);
        m.Allocate(10, TMemoryManager_Static_Heap);
        m.DeAllocate(hole);
        unsigned char* p = m.Allocate(c.request, TMemoryManager_Static_Heap);
        EXPECT_EQ(blocks(TMemoryManager_Static_Heap), c.after) << c.request;
        EXPECT_EQ(p, userOf(nth(TMemoryManager_Static_Heap, c.at)));
        EXPECT_TRUE(heapsIntact(m));
    }
}

// Flags bits 6 and 7 survive a split: the block split keeps its own, the
// remainder takes those of the byte its header lands on. A 100-byte used
// block shrunk to 75 puts the remainder's header on its user byte 87; a
// 10-byte allocation from a heap's free block puts it on that block's user
// byte 22.
TEST_F(Heaps, SplitKeepsFlagsBitsSixAndSeven)
{
    struct Case {
        const char* name;
        bool shrink;                // else an allocation from the fresh free block
        unsigned char blockBits;    // or-ed into the flags of the block split
        unsigned char restByte;     // the byte under the remainder's header
        unsigned char blockStatic;  // flags after, static heap
        unsigned char restStatic;
        unsigned char blockCached;  // flags after, cached heap
        unsigned char restCached;
    } cases[] = {
        {"ShrinkKeepsBothBits", true, 0xC0, 0x00, 0xD5, 0x36, 0xD9, 0x3A},
        {"ShrinkRemainderTakesBit7", true, 0x00, 0x80, 0x15, 0xB6, 0x19, 0xBA},
        {"ShrinkRemainderIgnoresLowBits", true, 0x40, 0x3F, 0x55, 0x36, 0x59, 0x3A},
        {"AllocateKeepsBit6", false, 0x40, 0x00, 0x55, 0x26, 0x59, 0x2A},
        {"AllocateRemainderTakesBothBits", false, 0x80, 0xFF, 0x95, 0xE6, 0x99, 0xEA},
        {"AllocateWithoutBitsSetsNone", false, 0x00, 0x3F, 0x15, 0x26, 0x19, 0x2A},
    };
    for (const Case& c : cases) {
        for (dword heap : {TMemoryManager_Static_Heap, TMemoryManager_Cached_Heap}) {
            SCOPED_TRACE(std::string(c.name) + (isStatic(heap) ? " static" : " cached"));
            TMemoryManager& m = layOut();
            MemBlkHead* block = first(heap);
            if (c.shrink) {
                unsigned char* p = m.Allocate(100, heap);
                ASSERT_EQ(p, userOf(block));
                block->flags |= c.blockBits;
                p[87] = c.restByte;
                ASSERT_EQ(m.ReAllocate(p, 75), p);
            } else {
                block->flags |= c.blockBits;
                userOf(block)[22] = c.restByte;
                ASSERT_EQ(m.Allocate(10, heap), userOf(block));
            }
            MemBlkHead* rest = next(heap, block);
            ASSERT_NE(rest, nullptr);
            EXPECT_EQ(block->flags, isStatic(heap) ? c.blockStatic : c.blockCached);
            EXPECT_EQ(rest->flags, isStatic(heap) ? c.restStatic : c.restCached);
            EXPECT_TRUE(heapsIntact(m));
        }
    }
}

TEST_F(Heaps, SelectorFourIsTheStaticHeapAnyOtherTheCachedHeap)
{
    for (dword selector : {4u, 0u, 1u, 8u, 5u, 0xFFFFFFFFu}) {
        TMemoryManager& m = layOut();
        unsigned char* p = m.Allocate(40, selector);
        dword heap = selector == TMemoryManager_Static_Heap ? TMemoryManager_Static_Heap
                                                            : TMemoryManager_Cached_Heap;
        dword other = selector == TMemoryManager_Static_Heap ? TMemoryManager_Cached_Heap
                                                             : TMemoryManager_Static_Heap;
        ASSERT_EQ(p, userOf(first(heap))) << selector;
        EXPECT_TRUE(headOf(p)->flags &
            (selector == TMemoryManager_Static_Heap ? MemBlkHead::isStatic : MemBlkHead::isCached));
        EXPECT_EQ(used(heap), 40 + OV);
        EXPECT_EQ(used(other), 0u);

        p = m.ReAllocate(p, 20);
        EXPECT_EQ(used(heap), 20 + OV);
        EXPECT_EQ(m.DeAllocate(p), p);
        EXPECT_EQ(used(heap), 0u);
        EXPECT_EQ(free(heap), 999u);
        EXPECT_EQ(free(other), 999u);
        EXPECT_EQ(blocks(heap), (std::vector<Blk>{{999, F}}));
        EXPECT_TRUE(heapsIntact(m));
    }
}

// size + overhead passes 32 bits for these: they fit nowhere, on every path.
TEST_F(Heaps, RequestsNearFourGigabytesFail)
{
    for (dword heap : {TMemoryManager_Static_Heap, TMemoryManager_Cached_Heap}) {
        for (dword size :
            {0xFFFFFFFFu, 0xFFFFFFFFu - 23, 0xFFFFFFFFu - 24, 0xFFFFFFFFu - 25, 0x80000000u}) {
            TMemoryManager& m = layOut();
            unsigned char* p = m.Allocate(16, heap);
            std::vector<Blk> before = blocks(heap);
            EXPECT_EQ(m.Allocate(size, heap), nullptr) << size;
            EXPECT_EQ(m.ReAllocate(p, size), p) << size;
            EXPECT_EQ(m.BlockSize(p), 16u);
            EXPECT_EQ(blocks(heap), before);
            EXPECT_EQ(used(heap), 16 + OV);
            EXPECT_TRUE(heapsIntact(m));
        }
    }
}

// ---- Release --------------------------------------------------------------

TEST_F(Heaps, ReleaseMergesWithFreeNeighbours)
{
    struct Case {
        std::vector<int> order;
        std::vector<Blk> after;
    } cases[] = {
        {{1}, {{10, U}, {20, F}, {30, U}, {40, U}, {799, F}}},
        {{0, 2, 1}, {{10 + 20 + 30 + 2 * OV, F}, {40, U}, {799, F}}},
        {{3}, {{10, U}, {20, U}, {30, U}, {40 + 799 + OV, F}}},
        {{2, 1}, {{10, U}, {20 + 30 + OV, F}, {40, U}, {799, F}}},
    };
    for (const Case& c : cases) {
        TMemoryManager& m = layOut();
        unsigned char* p[] = {m.Allocate(10, TMemoryManager_Static_Heap),
            m.Allocate(20, TMemoryManager_Static_Heap), m.Allocate(30, TMemoryManager_Static_Heap),
            m.Allocate(40, TMemoryManager_Static_Heap)};
        for (int i : c.order)
            EXPECT_EQ(m.DeAllocate(p[i]), p[i]);
        EXPECT_EQ(blocks(TMemoryManager_Static_Heap), c.after);
        EXPECT_TRUE(heapsIntact(m));
    }
}

TEST_F(Heaps, ReleasingEverythingInAnyOrderLeavesOneBlock)
{
    std::vector<int> order = {0, 1, 2, 3, 4};
    do {
        TMemoryManager& m = layOut();
        std::vector<unsigned char*> p;
        for (dword n : {5u, 0u, 60u, 17u, 3u})
            p.push_back(m.Allocate(n, TMemoryManager_Static_Heap));
        for (int i : order)
            m.DeAllocate(p[i]);
        ASSERT_EQ(blocks(TMemoryManager_Static_Heap), (std::vector<Blk>{{999, F}}));
        EXPECT_EQ(m.staticUsed, 0u);
        EXPECT_EQ(m.staticFree, 999u);
        EXPECT_TRUE(heapsIntact(m));
    } while (std::next_permutation(order.begin(), order.end()));
}

// Also when the block was merged into a free neighbour, its old header
// inside the merged block says free. A resize of it, smaller or larger, is
// refused as a pointer the heaps did not hand out is: it answers the pointer.
TEST_F(Heaps, SecondReleaseOrAResizeOfAReleasedBlockChangesNothing)
{
    struct Case {
        std::vector<int> released;  // the last one is released again
        dword used;
    } cases[] = {
        {{0}, 3 * (10 + OV)},     // no free neighbour
        {{0, 1}, 2 * (10 + OV)},  // merged into its predecessor
        {{2, 1}, 2 * (10 + OV)},  // merged with its follower
        {{0, 2, 1}, 10 + OV},     // merged with both
    };
    for (const Case& c : cases) {
        TMemoryManager& m = layOut();
        unsigned char* p[] = {m.Allocate(10, TMemoryManager_Static_Heap),
            m.Allocate(10, TMemoryManager_Static_Heap), m.Allocate(10, TMemoryManager_Static_Heap),
            m.Allocate(10, TMemoryManager_Static_Heap)};
        for (int i : c.released)
            EXPECT_EQ(m.DeAllocate(p[i]), p[i]);
        std::vector<Blk> after = blocks(TMemoryManager_Static_Heap);
        unsigned char* released = p[c.released.back()];
        EXPECT_EQ(m.DeAllocate(released), nullptr);
        EXPECT_EQ(m.ReAllocate(released, 4), released);
        EXPECT_EQ(m.ReAllocate(released, 200), released);
        EXPECT_EQ(blocks(TMemoryManager_Static_Heap), after);
        EXPECT_EQ(m.staticUsed, c.used);
        EXPECT_TRUE(heapsIntact(m));
    }
}

TEST_F(Heaps, PointersOutsideTheHeapsAreRefused)
{
    TMemoryManager& m = layOut();
    unsigned char outside[64] = {};
    for (unsigned char* p : {static_cast<unsigned char*>(nullptr), outside + 32, memory.data()}) {
        EXPECT_EQ(m.DeAllocate(p), nullptr);
        EXPECT_EQ(m.ReAllocate(p, 8), p);
        EXPECT_EQ(m.BlockSize(p), 0u);
    }
    EXPECT_EQ(blocks(TMemoryManager_Static_Heap), (std::vector<Blk>{{999, F}}));
    EXPECT_TRUE(heapsIntact(m));
}

// ---- Resize ---------------------------------------------------------------

constexpr dword FILL = 0xFFFFFFFF;  // the rest of the heap, leaving an empty block

struct ResizeCase {
    const char* name;
    std::vector<dword> sizes;  // allocated in order
    std::vector<int> freed;    // then released
    int target;                // the block resized
    dword newSize;
    std::vector<Blk> after;  // FILL: the filler's size
    std::size_t resultAt;    // index of the block now holding the data
};

const ResizeCase resizeCases[] = {
    {"SameSizeChangesNothing", {100, FILL}, {}, 0, 100, {{100, U}, {FILL, U}, {0, F}}, 0},
    {"GrowIntoFreeFollower", {100, 100, FILL}, {1}, 0, 150, {{150, U}, {50, F}, {FILL, U}, {0, F}},
        0},
    {"GrowWhenFollowerIsExactlyLargeEnoughMovesDown", {150, 100, 100, FILL}, {0, 2}, 1, 200,
        {{200, U}, {50, F}, {100, F}, {FILL, U}, {0, F}}, 0},
    {"GrowWhenFollowerIsExactlyLargeEnoughRelocates", {100, 100, 10, 300, 10, FILL}, {1, 3}, 0, 200,
        {{100 + 100 + OV, F}, {10, U}, {200, U}, {75, F}, {10, U}, {FILL, U}, {0, F}}, 2},
    {"GrowIntoFreePredecessor", {150, 100, FILL}, {0}, 1, 200,
        {{200, U}, {50, F}, {FILL, U}, {0, F}}, 0},
    {"GrowByRelocating", {100, 10, 300, 10, FILL}, {2}, 0, 200,
        {{100, F}, {10, U}, {200, U}, {75, F}, {10, U}, {FILL, U}, {0, F}}, 2},
    {"GrowWithoutRoomKeepsTheBlock", {100, FILL}, {}, 0, 200, {{100, U}, {FILL, U}, {0, F}}, 0},
    {"ShrinkByAnOverheadLeavesAFreeBlockBehind", {100, 100, FILL}, {1}, 0, 75,
        {{75, U}, {0, F}, {100, F}, {FILL, U}, {0, F}}, 0},
    {"ShrinkByLessJoinsTheFreeFollower", {100, 100, FILL}, {1}, 0, 90,
        {{90, U}, {110, F}, {FILL, U}, {0, F}}, 0},
    {"ShrinkByLessMovesIntoFreePredecessor", {50, 100, FILL}, {0}, 1, 90,
        {{90, U}, {60, F}, {FILL, U}, {0, F}}, 0},
    {"ShrinkByLessRelocatesWithoutFreeNeighbours", {100, 10, 200, 10, FILL}, {2}, 0, 90,
        {{100, F}, {10, U}, {90, U}, {85, F}, {10, U}, {FILL, U}, {0, F}}, 2},
    {"ShrinkByLessWithoutRoomKeepsTheBlock", {100, FILL}, {}, 0, 90, {{100, U}, {FILL, U}, {0, F}},
        0},
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class Resize : public Heaps, public ::testing::WithParamInterface<std::tuple<ResizeCase, dword>> {};

TEST_P(Resize, KeepsContentAndLandsWhereExpected)
{
    const auto& [c, heap] = GetParam();
    TMemoryManager& m = layOut(2048, 1);
    std::vector<unsigned char*> p;
    dword left = 999;
    dword filler = 0;
    for (dword size : c.sizes) {
        dword n = size == FILL ? left - OV : size;
        filler = size == FILL ? n : filler;
        p.push_back(m.Allocate(n, heap));
        ASSERT_NE(p.back(), nullptr);
        for (dword i = 0; i < n; ++i)
            p.back()[i] = static_cast<unsigned char>(i * 7 + 1);
        left -= n + OV;
    }
    for (int i : c.freed)
        m.DeAllocate(p[i]);
    dword old = m.BlockSize(p[c.target]);
    dword usedBefore = used(heap);

    unsigned char* r = m.ReAllocate(p[c.target], c.newSize);

    std::vector<Blk> expected = c.after;
    for (Blk& b : expected)
        b.size = b.size == FILL ? filler : b.size;
    EXPECT_EQ(blocks(heap), expected);
    ASSERT_EQ(r, userOf(nth(heap, c.resultAt)));
    dword kept = std::min(old, m.BlockSize(r));
    for (dword i = 0; i < kept; ++i)
        ASSERT_EQ(r[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    EXPECT_EQ(used(heap), usedBefore + m.BlockSize(r) - old);
    EXPECT_TRUE(heapsIntact(m));
}

INSTANTIATE_TEST_SUITE_P(BothHeaps, Resize,
    ::testing::Combine(::testing::ValuesIn(resizeCases),
        ::testing::Values(TMemoryManager_Static_Heap, TMemoryManager_Cached_Heap)),
    nameWithHeap);

// A shrink in place leaves its rest free beside a free follower. A rest too
// small to be recorded may start in the granule that records the follower:
// growing into the rest must leave that record, so the follower is still
// found.
TEST_F(Heaps, GrowIntoAnUnrecordedRestKeepsTheFollowersRecord)
{
    constexpr dword heap = TMemoryManager_Static_Heap;
    TMemoryManager& m = layOut();
    unsigned char* a = m.Allocate(100, heap);
    unsigned char* follower = m.Allocate(100, heap);
    ASSERT_NE(m.Allocate(100, heap), nullptr);
    m.DeAllocate(follower);
    a = m.ReAllocate(a, 100 - OV - 2);
    ASSERT_EQ(blocks(heap),
        (std::vector<Blk>{
            {100 - OV - 2, U}, {2, F}, {100, F}, {100, U}, {blocks(heap).back().size, F}}));

    EXPECT_EQ(m.ReAllocate(a, 100 - OV - 1), a);

    EXPECT_TRUE(heapsIntact(m));
    MemBlkHead* fit = walkFit(heap, 60);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(m.Allocate(60, heap), userOf(fit));
    EXPECT_EQ(userOf(fit), follower);
}

// ---- Guards ---------------------------------------------------------------

TEST_F(Heaps, GuardDamageIsReportedBySide)
{
    constexpr int n = 12;
    struct Case {
        std::vector<int> offsets;  // bytes changed, relative to the user pointer
        unsigned long expected;
    } cases[] = {
        {{0}, 0}, {{n - 1}, 0}, {{-1}, 1}, {{n}, 2}, {{-1, n}, 3},
        {{-int(G)}, 1},                            // first lower guard word
        {{n + int(G - MemBlkGuardWordBytes)}, 2},  // last upper guard word
        {{-int(G), n + int(G) - 1}, 3},            // first lower and last upper word
    };
    for (const Case& c : cases) {
        TMemoryManager& m = layOut();
        unsigned char* p = m.Allocate(n, TMemoryManager_Static_Heap);
        for (int off : c.offsets)
            p[off] ^= 0x5A;
        EXPECT_EQ(m.validateBlock(headOf(p)), c.expected) << c.offsets[0];
        m.setDebugArea(headOf(p));
        EXPECT_EQ(m.validateBlock(headOf(p)), 0u);
    }
    EXPECT_EQ(mm->validateBlock(nullptr), 0u);
    mm->setDebugArea(nullptr);
}

TEST_F(Heaps, DamagedSmallFreeBlockIsPassedOver)
{
    TMemoryManager& m = layOut();
    unsigned char* small = m.Allocate(10, TMemoryManager_Static_Heap);
    m.Allocate(10, TMemoryManager_Static_Heap);
    m.DeAllocate(small);
    small[-1] ^= 0xFF;
    EXPECT_EQ(m.validateBlock(headOf(small)), 1u);
    EXPECT_EQ(
        m.Allocate(20, TMemoryManager_Static_Heap), userOf(nth(TMemoryManager_Static_Heap, 2)));
    EXPECT_EQ(
        m.Allocate(0, TMemoryManager_Static_Heap), userOf(nth(TMemoryManager_Static_Heap, 3)));
}

TEST_F(Heaps, StepsStopAtTheHeapEnds)
{
    TMemoryManager& m = layOut();
    unsigned char* a = m.Allocate(10, TMemoryManager_Static_Heap);
    MemBlkHead* last = m.nextStaticBlock(headOf(a));
    EXPECT_EQ(m.prevStaticBlock(headOf(a)), nullptr);
    EXPECT_EQ(m.nextStaticBlock(last), nullptr);
    EXPECT_EQ(m.prevStaticBlock(last), headOf(a));
    EXPECT_EQ(m.nextCachedBlock(m.cacheMem), nullptr);
    EXPECT_EQ(m.prevCachedBlock(m.cacheMem), nullptr);
    EXPECT_EQ(m.nextStaticBlock(nullptr), nullptr);
}

// The named twins take the null block their searches answer when nothing
// fits, answer null for it and change nothing.
TEST_F(Heaps, NamedTwinsTakeANullBlock)
{
    TMemoryManager& m = layOut();
    m.Allocate(10, TMemoryManager_Static_Heap);
    m.Allocate(10, TMemoryManager_Cached_Heap);
    dword staticUsed = m.staticUsed, cacheUsed = m.cacheUsed;
    EXPECT_EQ(m.reallocateStaticBlock(nullptr, 20), nullptr);
    EXPECT_EQ(m.reallocateCachedBlock(nullptr, 20), nullptr);
    EXPECT_EQ(m.deallocateStaticBlock(nullptr), nullptr);
    EXPECT_EQ(m.deallocateCachedBlock(nullptr), nullptr);
    EXPECT_EQ(m.prevCachedBlock(nullptr), nullptr);
    m.mergeStaticBlocks(nullptr, m.staticMem);
    m.mergeCachedBlocks(m.cacheMem, nullptr);
    EXPECT_EQ(m.staticUsed, staticUsed);
    EXPECT_EQ(m.cacheUsed, cacheUsed);
    EXPECT_TRUE(heapsIntact(m));
}

// The named twins split a free block their search found and a used block
// alike: the used part leaves the index and the rest joins it, so the next
// first fit lands in the rest. The twins keep no counters; the test moves
// the footprints itself before the heap checker runs.
TEST_F(Heaps, NamedTwinsSplitFreeAndUsedBlocks)
{
    TMemoryManager& m = layOut();
    for (dword heap : {TMemoryManager_Static_Heap, TMemoryManager_Cached_Heap}) {
        SCOPED_TRACE(isStatic(heap) ? "static" : "cached");
        dword& usedCount = isStatic(heap) ? m.staticUsed : m.cacheUsed;
        dword& freeCount = isStatic(heap) ? m.staticFree : m.cacheFree;
        auto split = [&](MemBlkHead* b, dword size) {
            isStatic(heap) ? m.splitStaticBlock(b, size) : m.splitCachedBlock(b, size);
        };
        dword total = blocks(heap)[0].size;
        unsigned char* a = m.Allocate(100, heap);
        m.Allocate(10, heap);

        // A used block gives up its end: 40 bytes stay, the rest is free.
        split(headOf(a), 40);
        usedCount -= 100 - 40;
        freeCount += 100 - 40;
        dword rest = 100 - 40 - OV;
        dword last = total - 100 - 10 - 2 * OV;
        EXPECT_EQ(blocks(heap), (std::vector<Blk>{{40, U}, {rest, F}, {10, U}, {last, F}}));
        EXPECT_TRUE(heapsIntact(m));
        EXPECT_EQ(m.Allocate(rest - OV, heap), a + 40 + OV);
        EXPECT_EQ(
            blocks(heap), (std::vector<Blk>{{40, U}, {rest - OV, U}, {0, F}, {10, U}, {last, F}}));

        // The heap's last block, found by the twins' search, is split.
        MemBlkHead* found = isStatic(heap) ? m.firstStaticFreeBlockGreaterThan(20)
                                           : m.firstCachedFreeBlockGreaterThan(20);
        ASSERT_EQ(found, nth(heap, 4));
        split(found, 20);
        usedCount += 20 + OV;
        freeCount -= 20 + OV;
        EXPECT_EQ(blocks(heap).back(), (Blk{last - 20 - OV, F}));
        EXPECT_TRUE(heapsIntact(m));
        EXPECT_EQ(headOf(m.Allocate(0, heap)), nth(heap, 5));
        EXPECT_TRUE(heapsIntact(m));
    }
}

// ---- Heap checker -----------------------------------------------------------

// A static heap of 4 KB holding a (600 bytes, at offset 0), b (40, free, at
// 625, alone in the index's second group of 512 bytes), c (10, at 690), d
// (400, at 725) and its free rest (at 1150); a cached heap holding e (10, at
// 0). Each block is named by its start.
struct CheckerScene {
    TMemoryManager& m;
    unsigned char *a, *b, *c, *d, *rest, *e;
};

unsigned char* startOf(unsigned char* p) { return reinterpret_cast<unsigned char*>(headOf(p)); }

void setSize(unsigned char* block, dword size)
{
    std::memcpy(block + offsetof(MemBlkHead, size), &size, sizeof size);
}

void setTrailingSize(unsigned char* block, dword size)
{
    dword own;
    std::memcpy(&own, block + offsetof(MemBlkHead, size), sizeof own);
    std::memcpy(block + MemBlkHeaderBytes + 2 * G + own, &size, sizeof size);
}

// A block written whole, as the manager writes one: flags, size, guards and
// trailing size.
void rewrite(TMemoryManager& m, unsigned char* block, unsigned char flags, dword size)
{
    block[0] = flags;
    setSize(block, size);
    m.setDebugArea(reinterpret_cast<MemBlkHead*>(block));
    setTrailingSize(block, size);
}

struct BrokenInvariant {
    const char* name;
    void (*breakIt)(CheckerScene&);
    const char* invariant;
    const char* heap;
    dword offset;
};

void PrintTo(const BrokenInvariant& c, std::ostream* os) { *os << c.name; }

constexpr unsigned char usedStaticBetween =
    MemBlkHead::isUsed | MemBlkHead::isStatic | MemBlkHead::hasNext | MemBlkHead::hasPrev;

const BrokenInvariant brokenInvariants[] = {
    // The blocks' flags.
    {"UsedAndFree", [](CheckerScene& s) { s.a[0] |= MemBlkHead::isFree; }, "used xor free",
        "static", 0},
    {"NeitherUsedNorFree", [](CheckerScene& s) { s.c[0] &= ~MemBlkHead::isUsed; }, "used xor free",
        "static", 690},
    {"TheOtherHeapsFlagToo", [](CheckerScene& s) { s.c[0] |= MemBlkHead::isCached; },
        "its heap's flag", "static", 690},
    {"NoHeapFlag", [](CheckerScene& s) { s.c[0] &= ~MemBlkHead::isStatic; }, "its heap's flag",
        "static", 690},
    {"PrevOnTheFirst", [](CheckerScene& s) { s.a[0] |= MemBlkHead::hasPrev; },
        "hasPrev iff not first", "static", 0},
    {"NoPrevAfterTheFirst", [](CheckerScene& s) { s.c[0] &= ~MemBlkHead::hasPrev; },
        "hasPrev iff not first", "static", 690},
    {"NoNextBeforeTheLast", [](CheckerScene& s) { s.c[0] &= ~MemBlkHead::hasNext; },
        "hasNext iff not last", "static", 690},
    {"NextOnTheLast", [](CheckerScene& s) { s.rest[0] |= MemBlkHead::hasNext; },
        "hasNext iff not last", "static", 1150},
    // Sizes and guards.
    {"TrailingSize", [](CheckerScene& s) { setTrailingSize(s.c, 11); }, "trailing size = size",
        "static", 690},
    {"SizePastTheHeapEnd", [](CheckerScene& s) { setSize(s.rest, 2922); }, "block inside the heap",
        "static", 1150},
    {"LowerGuard", [](CheckerScene& s) { s.a[MemBlkHeaderBytes] ^= 0x5A; }, "lower guard intact",
        "static", 0},
    {"UpperGuard", [](CheckerScene& s) { s.c[MemBlkHeaderBytes + G + 10] ^= 0x5A; },
        "upper guard intact", "static", 690},
    {"BothGuardsNameTheLower",
        [](CheckerScene& s) {
            s.d[MemBlkHeaderBytes] ^= 0x5A;
            s.d[MemBlkHeaderBytes + G + 400] ^= 0x5A;
        },
        "lower guard intact", "static", 725},
    {"AFreeBlocksGuard", [](CheckerScene& s) { s.b[MemBlkHeaderBytes + G + 40] ^= 0x5A; },
        "upper guard intact", "static", 625},
    // The counters, checked at the heap's end.
    {"UsedCounter",
        [](CheckerScene& s) {
            s.m.staticUsed += 1;
            s.m.staticFree -= 1;
        },
        "used = sum of used footprints", "static", 4096},
    {"FreeCounter", [](CheckerScene& s) { s.m.staticFree += 1; }, "used + free = avail - 2G - 9",
        "static", 4096},
    // The index against the blocks.
    {"UsedBlockTheIndexHolds",
        [](CheckerScene& s) { s.b[0] = (s.b[0] & ~MemBlkHead::isFree) | MemBlkHead::isUsed; },
        "the index records the free blocks that fit", "static", 625},
    {"FreeBlockTheIndexLacks",
        [](CheckerScene& s) { s.d[0] = (s.d[0] & ~MemBlkHead::isUsed) | MemBlkHead::isFree; },
        "the index records the free blocks that fit", "static", 725},
    {"RecordedBlockHiddenInsideAnother",
        [](CheckerScene& s) {
            rewrite(s.m, s.a, MemBlkHead::isUsed | MemBlkHead::isStatic | MemBlkHead::hasNext,
                600 + OV + 40);
            s.m.staticUsed += 40 + OV;
            s.m.staticFree -= 40 + OV;
        },
        "the index counts its blocks", "static", 4096},
    {"FreeBlockGrownBehindTheIndex",
        [](CheckerScene& s) {
            rewrite(s.m, s.b,
                MemBlkHead::isFree | MemBlkHead::isStatic | MemBlkHead::hasNext |
                    MemBlkHead::hasPrev,
                50);
            rewrite(s.m, s.b + 50 + OV, usedStaticBetween, 0);
            s.m.staticUsed -= 10;
            s.m.staticFree += 10;
        },
        "a group's code is its largest block's", "static", 512},
    // The cached heap, checked once the static one holds.
    {"CachedTrailingSize", [](CheckerScene& s) { setTrailingSize(s.e, 0); }, "trailing size = size",
        "cached", 0},
    {"CachedHeapWithoutAFirstBlock", [](CheckerScene& s) { s.m.cacheMem = nullptr; },
        "a first block", "cached", 0},
};

class HeapChecker : public Heaps, public ::testing::WithParamInterface<BrokenInvariant> {};

// Each invariant broken on purpose, alone: the checker answers false and
// names it, its heap and the offset of the block (or of the index's group,
// or the heap's end for the counters) where it fails.
TEST_P(HeapChecker, NamesTheBrokenInvariant)
{
    const BrokenInvariant& c = GetParam();
    TMemoryManager& m = layOut(8192, 4);
    unsigned char* a = m.Allocate(600, TMemoryManager_Static_Heap);
    unsigned char* b = m.Allocate(40, TMemoryManager_Static_Heap);
    unsigned char* cBlock = m.Allocate(10, TMemoryManager_Static_Heap);
    unsigned char* d = m.Allocate(400, TMemoryManager_Static_Heap);
    unsigned char* e = m.Allocate(10, TMemoryManager_Cached_Heap);
    ASSERT_EQ(m.DeAllocate(b), b);
    CheckerScene s{
        m, startOf(a), startOf(b), startOf(cBlock), startOf(d), startOf(d) + 400 + OV, startOf(e)};
    ASSERT_EQ(s.b - s.a, 625);
    ASSERT_EQ(s.rest - s.a, 1150);
    ASSERT_TRUE(heapsIntact(m));

    c.breakIt(s);
    MemHeapFault fault;
    EXPECT_FALSE(m.checkHeaps(fault));
    EXPECT_FALSE(m.checkHeaps());
    ASSERT_NE(fault.invariant, nullptr);
    EXPECT_STREQ(fault.invariant, c.invariant);
    EXPECT_STREQ(fault.heap, c.heap);
    EXPECT_EQ(fault.offset, c.offset);
}

INSTANTIATE_TEST_SUITE_P(OneAtATime, HeapChecker, ::testing::ValuesIn(brokenInvariants),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Heaps, IntactHeapsHaveNoFault)
{
    TMemoryManager& m = layOut();
    MemHeapFault fault{"stale", "stale", 7};
    EXPECT_TRUE(m.checkHeaps(fault));
    EXPECT_EQ(fault.invariant, nullptr);
}

// ---- Pointers the heaps did not hand out ----------------------------------

// Heaps on an arena of two pages between two inaccessible ones, the static
// heap on the first and the cached heap on the second: a read or write
// before the static heap or past the cached heap faults in every build, as
// one past the index's host arrays does under the sanitizers.
constexpr dword page = 4096;

class GuardedHeaps : public Heaps {
protected:
    static constexpr dword arenaBytes = 2 * page;

    void SetUp() override
    {
        void* mapped =
            mmap(nullptr, arenaBytes + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        region = static_cast<unsigned char*>(mapped);
        arena = region + page;
        ASSERT_EQ(mprotect(arena, arenaBytes, PROT_READ | PROT_WRITE), 0);
    }
    void TearDown() override
    {
        mm.reset();
        if (region)
            munmap(region, arenaBytes + 2 * page);
        Heaps::TearDown();
    }
    TMemoryManager& layOutGuarded()
    {
        std::memset(arena, 0, arenaBytes);
        TMemoryManager_Min_Static_RAM = page / 1024;
        mm.emplace(arena, arenaBytes);
        return *mm;
    }

    unsigned char* region = nullptr;
    unsigned char* arena = nullptr;
};

// One heap with three used blocks at its start, a (40 bytes), b (200 bytes
// of zeros, where headers are forged) and c (40 bytes), before its free rest.
struct Scene {
    TMemoryManager& m;
    dword heap;
    unsigned char* start;     // the heap's first byte
    unsigned char* end;       // one past its last
    unsigned char flag;       // the heap's flag
    unsigned char otherFlag;  // the other heap's
    unsigned char* a;
    unsigned char* b;
    unsigned char* c;
};

// Writes a block header (flags, size) at at, and before it the trailing size
// of the block it says precedes it; returns the forged block's user pointer.
unsigned char* forge(unsigned char* at, unsigned char flags, dword size, dword sizeBefore)
{
    std::memcpy(at - MemBlkTrailerBytes, &sizeBefore, MemBlkTrailerBytes);
    at[0] = flags;
    std::memcpy(at + offsetof(MemBlkHead, size), &size, sizeof size);
    return at + MemBlkHeaderBytes + G;
}

constexpr unsigned char usedBetween =
    MemBlkHead::isUsed | MemBlkHead::hasNext | MemBlkHead::hasPrev;
constexpr unsigned char freeBetween =
    MemBlkHead::isFree | MemBlkHead::hasNext | MemBlkHead::hasPrev;
constexpr dword forgedAt = 100;  // in b

enum class Outcome {
    Refused,    // all three refuse the pointer and nothing changes
    StaysFree,  // its block is free as released: releasing it changes nothing
    Damage,     // it may change the heaps, but only inside the arena
};

struct BadPointer {
    const char* name;
    Outcome outcome;
    unsigned char* (*make)(Scene&);
};

void PrintTo(const BadPointer& c, std::ostream* os) { *os << c.name; }

const BadPointer badPointers[] = {
    // Interior: into a block's header, guards and data.
    {"OneByteIn", Outcome::Damage, [](Scene& s) { return s.a + 1; }},
    {"ThreeBytesIn", Outcome::Damage, [](Scene& s) { return s.a + 3; }},
    {"IntoTheUpperGuard", Outcome::Damage, [](Scene& s) { return s.a + 42; }},
    {"IntoTheNextHeader", Outcome::Damage, [](Scene& s) { return s.b - 3; }},
    // Interior, onto headers forged in b's data.
    {"ForgedBlockOfTheOtherHeap", Outcome::Damage,
        [](Scene& s) { return forge(s.b + forgedAt, usedBetween | s.otherFlag, 10, 10); }},
    {"ForgedHugeBlock", Outcome::Refused,
        [](Scene& s) {
            return forge(s.b + forgedAt, usedBetween | s.flag, 0xFFFFFFFF, 0xFFFFFFFF);
        }},
    {"ForgedBlockOneBytePastTheHeapEnd", Outcome::Refused,
        [](Scene& s) {
            unsigned char* at = s.b + forgedAt;
            return forge(at, usedBetween | s.flag, static_cast<dword>(s.end - at) - OV + 1, 10);
        }},
    {"ForgedBlockEndingAtTheHeapEnd", Outcome::Damage,
        [](Scene& s) {
            unsigned char* at = s.b + forgedAt;
            return forge(at, MemBlkHead::isUsed | MemBlkHead::hasPrev | s.flag,
                static_cast<dword>(s.end - at) - OV, 10);
        }},
    {"ForgedPredecessorBeforeTheHeapStart", Outcome::Damage,
        [](Scene& s) {
            unsigned char* at = s.b + forgedAt;
            return forge(at, usedBetween | s.flag, 10, static_cast<dword>(at - s.start));
        }},
    {"ForgedFreePredecessorLargerThanItsTrailingSize", Outcome::Damage,
        [](Scene& s) {
            unsigned char* at = s.b + forgedAt;
            forge(at - 10 - OV, freeBetween | s.flag, 0xFFFF0000, 0);
            return forge(at, usedBetween | s.flag, 10, 10);
        }},
    {"ForgedFreeFollowerLargerThanTheHeap", Outcome::Damage,
        [](Scene& s) {
            unsigned char* at = s.b + forgedAt;
            forge(at + 10 + OV, freeBetween | s.flag, 0xFFFF0000, 10);
            return forge(at, MemBlkHead::isUsed | MemBlkHead::hasNext | s.flag, 10, 0);
        }},
    {"ForgedFreeNeighboursThatFit", Outcome::Damage,
        [](Scene& s) {
            unsigned char* at = s.b + forgedAt;
            forge(at - 10 - OV, freeBetween | s.flag, 10, 0);
            forge(at + 10 + OV, freeBetween | s.flag, 20, 10);
            return forge(at, usedBetween | s.flag, 10, 10);
        }},
    // In the free rest, where a resize that moves the block takes its room:
    // both headers lie a few bytes into the moved block's user bytes, so
    // the copy lays the block's own data over them, and neither says what
    // it said before the move.
    {"ForgedNeighboursInTheRoomAMoveTakes", Outcome::Damage,
        [](Scene& s) {
            unsigned char* rest = s.c + 40 + G + MemBlkTrailerBytes;
            unsigned char* before = rest + MemBlkHeaderBytes + G + 7;
            forge(before, freeBetween | s.flag, 10, 0);
            unsigned char* p = forge(before + 10 + OV, usedBetween | s.flag, 200, 10);
            std::memset(p, 0x7F, 200);
            return p;
        }},
    // Stale: released, and released with its room taken again.
    {"Released", Outcome::StaysFree,
        [](Scene& s) {
            s.m.DeAllocate(s.b);
            return s.b;
        }},
    {"ReleasedAndMerged", Outcome::StaysFree,
        [](Scene& s) {
            s.m.DeAllocate(s.a);
            s.m.DeAllocate(s.b);
            return s.b;
        }},
    {"ReleasedAndTakenAgainWithZeros", Outcome::Damage,
        [](Scene& s) {
            s.m.DeAllocate(s.a);
            s.m.DeAllocate(s.b);
            std::memset(s.m.Allocate(40 + 200, s.heap), 0, 40 + 200);
            return s.b;
        }},
    {"ReleasedAndTakenAgainWithOnes", Outcome::Refused,
        [](Scene& s) {
            s.m.DeAllocate(s.a);
            s.m.DeAllocate(s.b);
            std::memset(s.m.Allocate(40 + 200, s.heap), 0xFF, 40 + 200);
            return s.b;
        }},
    // At the heap's end (for the cached heap, the arena's).
    {"HeaderOnTheLastByte", Outcome::Refused,
        [](Scene& s) { return s.end - 1 + MemBlkHeaderBytes + G; }},
    {"HeaderAcrossTheEnd", Outcome::Refused,
        [](Scene& s) { return s.end - 3 + MemBlkHeaderBytes + G; }},
    {"NoRoomForAnEmptyBlock", Outcome::Refused,
        [](Scene& s) { return s.end - OV + 1 + MemBlkHeaderBytes + G; }},
    {"EmptyBlockEndingAtTheEnd", Outcome::Damage,
        [](Scene& s) { return s.end - OV + MemBlkHeaderBytes + G; }},
    {"UserPointerAtTheEnd", Outcome::Refused, [](Scene& s) { return s.end; }},
    // Outside.
    {"Null", Outcome::Refused, [](Scene&) { return static_cast<unsigned char*>(nullptr); }},
    {"JustBeforeTheHeap", Outcome::Refused, [](Scene& s) { return s.start - 1; }},
    {"InsideTheFirstHeader", Outcome::Refused, [](Scene& s) { return s.start + 3; }},
    {"APagePastTheHeap", Outcome::Refused, [](Scene& s) { return s.end + page; }},
    {"ElsewhereInTheHost", Outcome::Refused,
        [](Scene&) {
            static unsigned char elsewhere[64];
            return elsewhere + 32;
        }},
};

enum class Call { DeAllocate, BlockSize, ReAllocate };

const struct {
    const char* name;
    Call call;
    dword size;
} calls[] = {
    {"DeAllocate", Call::DeAllocate, 0},
    {"BlockSize", Call::BlockSize, 0},
    {"ReAllocate to 0", Call::ReAllocate, 0},
    {"ReAllocate to 20", Call::ReAllocate, 20},
    {"ReAllocate to 600", Call::ReAllocate, 600},
    {"ReAllocate to 5000", Call::ReAllocate, 5000},
};

class BadPointers : public GuardedHeaps,
                    public ::testing::WithParamInterface<std::tuple<BadPointer, dword>> {
protected:
    Scene makeScene(dword heap)
    {
        TMemoryManager& m = layOutGuarded();
        bool st = isStatic(heap);
        auto* start = reinterpret_cast<unsigned char*>(first(heap));
        Scene s{m, heap, start, start + (st ? m.staticAvail : m.cacheAvail),
            st ? MemBlkHead::isStatic : MemBlkHead::isCached,
            st ? MemBlkHead::isCached : MemBlkHead::isStatic, m.Allocate(40, heap),
            m.Allocate(200, heap), m.Allocate(40, heap)};
        std::memset(s.a, 0x11, 40);
        std::memset(s.b, 0, 200);
        std::memset(s.c, 0x33, 40);
        return s;
    }

    // The heaps' own work after the pointer: allocations in both until they
    // fail, resizes and releases of what they handed out. After a pointer
    // that damaged them it stays inside the arena too; on intact heaps every
    // answer keeps them intact.
    void goOn(Scene& s, bool intact)
    {
        std::vector<unsigned char*> handedOut = {s.a, s.c};
        for (dword n = 0; n < 40; ++n)
            for (dword heap : {TMemoryManager_Static_Heap, TMemoryManager_Cached_Heap})
                if (unsigned char* p = s.m.Allocate(n * 37 % 300, heap))
                    handedOut.push_back(p);
        for (std::size_t i = 0; i < handedOut.size(); i += 3)
            handedOut[i] = s.m.ReAllocate(handedOut[i], static_cast<dword>(i * 53 % 700));
        for (unsigned char* p : handedOut) {
            s.m.BlockSize(p);
            s.m.DeAllocate(p);
        }
        ::testing::AssertionResult intactNow = heapsIntact(s.m);
        if (intact) {
            EXPECT_TRUE(intactNow);
        }
    }
};

// Each call, on a fresh heap with the pointer made: what a refused pointer
// answers, nothing changed by what must not change anything, and no access
// outside the arena by anything (the guard pages and the sanitizers catch
// one).
TEST_P(BadPointers, StayInsideTheArena)
{
    const auto& [c, heap] = GetParam();
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        Scene s = makeScene(heap);
        unsigned char* p = c.make(s);
        std::vector<unsigned char> bytesBefore(arena, arena + arenaBytes);
        const dword countersBefore[] = {
            s.m.staticUsed, s.m.staticFree, s.m.cacheUsed, s.m.cacheFree};
        std::uintptr_t answer = 0, refusal = 0;
        switch (call.call) {
        case Call::DeAllocate: answer = reinterpret_cast<std::uintptr_t>(s.m.DeAllocate(p)); break;
        case Call::BlockSize: answer = s.m.BlockSize(p); break;
        case Call::ReAllocate:
            answer = reinterpret_cast<std::uintptr_t>(s.m.ReAllocate(p, call.size));
            refusal = reinterpret_cast<std::uintptr_t>(p);
            break;
        }
        const dword countersAfter[] = {
            s.m.staticUsed, s.m.staticFree, s.m.cacheUsed, s.m.cacheFree};
        bool unchanged = std::equal(bytesBefore.begin(), bytesBefore.end(), arena) &&
            std::equal(countersBefore, countersBefore + 4, countersAfter);
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(answer, refusal);
            EXPECT_TRUE(unchanged);
            EXPECT_TRUE(heapsIntact(s.m));
        }
        if (c.outcome == Outcome::StaysFree && call.call == Call::DeAllocate) {
            EXPECT_EQ(answer, 0u);
            EXPECT_TRUE(unchanged);
        }
        if (call.call == Call::BlockSize) {
            EXPECT_TRUE(unchanged);
        }
        goOn(s, c.outcome == Outcome::Refused);
    }
}

INSTANTIATE_TEST_SUITE_P(BothHeaps, BadPointers,
    ::testing::Combine(::testing::ValuesIn(badPointers),
        ::testing::Values(TMemoryManager_Static_Heap, TMemoryManager_Cached_Heap)),
    nameWithHeap);

// A stray write that changed the size of a heap's lowest free block, which
// the index then offers first. Where the damaged size says that block ends,
// as an address modulo 2^32: the size is what takes it there from the
// block, so the address sum wraps wherever pointers are 4 bytes.
struct DamagedEnd {
    const char* name;
    std::uintptr_t (*end)(std::uintptr_t heapStart, std::uintptr_t heapEnd);
};

void PrintTo(const DamagedEnd& c, std::ostream* os) { *os << c.name; }

const DamagedEnd damagedEnds[] = {
    {"OneBytePastTheHeap", [](std::uintptr_t, std::uintptr_t end) { return end + 1; }},
    // For the static heap in the page before the arena, for the cached
    // heap in the static heap's last bytes.
    {"EightBytesBeforeTheHeap", [](std::uintptr_t start, std::uintptr_t) { return start - 8; }},
    // A size of 2^32 - 1: the block's own header.
    {"InsideItsOwnHeader", [](std::uintptr_t start, std::uintptr_t) { return start + OV - 1; }},
};

class DamagedFreeBlock : public GuardedHeaps,
                         public ::testing::WithParamInterface<std::tuple<DamagedEnd, dword>> {};

// The block is split only when it ends inside its heap: the request fails
// and nothing in the arena changes, in the 32-bit build too.
TEST_P(DamagedFreeBlock, IsNotSplitPastTheHeap)
{
    const auto& [c, heap] = GetParam();
    TMemoryManager& m = layOutGuarded();
    MemBlkHead* block = first(heap);
    auto start = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t end = start + (isStatic(heap) ? m.staticAvail : m.cacheAvail);
    auto size = static_cast<dword>(c.end(start, end) - start - OV);
    std::memcpy(
        reinterpret_cast<unsigned char*>(block) + offsetof(MemBlkHead, size), &size, sizeof size);
    std::vector<unsigned char> bytesBefore(arena, arena + arenaBytes);

    EXPECT_EQ(m.Allocate(10, heap), nullptr);
    EXPECT_TRUE(std::equal(bytesBefore.begin(), bytesBefore.end(), arena));
    EXPECT_FALSE(m.checkHeaps());
}

INSTANTIATE_TEST_SUITE_P(BothHeaps, DamagedFreeBlock,
    ::testing::Combine(::testing::ValuesIn(damagedEnds),
        ::testing::Values(TMemoryManager_Static_Heap, TMemoryManager_Cached_Heap)),
    nameWithHeap);

// ---- Call checking ------------------------------------------------------------

// A pointer as the runtime's %P prints it.
std::string pointerText(const void* p)
{
    char text[24];
    std::snprintf(text, sizeof text, "%08llX",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

// A static heap of 1 KB holding a (40 bytes), b (200 bytes of zeros) and c
// (40 bytes) before its free rest; a cached heap holding e (40 bytes).
struct CallScene {
    TMemoryManager& m;
    unsigned char *a, *b, *c, *e;
};

struct BadCall {
    const char* name;
    unsigned char* (*make)(CallScene&);
    std::string (*what)(CallScene&);
};

void PrintTo(const BadCall& c, std::ostream* os) { *os << c.name; }

const BadCall badCalls[] = {
    {"InteriorPointer", [](CallScene& s) { return s.a + 1; },
        [](CallScene& s) {
            return "not a block start of the static heap (inside the used block at " +
                pointerText(s.a) + ")";
        }},
    {"ForgedHeader",
        [](CallScene& s) { return forge(s.b + 100, usedBetween | MemBlkHead::isStatic, 10, 10); },
        [](CallScene& s) {
            return "not a block start of the static heap (inside the used block at " +
                pointerText(s.b) + ")";
        }},
    {"ReleasedBlock",
        [](CallScene& s) {
            s.m.DeAllocate(s.b);
            return s.b;
        },
        [](CallScene&) { return std::string("block already released"); }},
    {"ReleasedAndMergedBlock",
        [](CallScene& s) {
            s.m.DeAllocate(s.a);
            s.m.DeAllocate(s.b);
            return s.b;
        },
        [](CallScene& s) {
            return "not a block start of the static heap (inside the free block at " +
                pointerText(s.a) + ")";
        }},
    {"DamagedLowerGuard",
        [](CallScene& s) {
            s.b[-1] ^= 0x5A;
            return s.b;
        },
        [](CallScene&) { return std::string("lower guard damaged"); }},
    {"DamagedUpperGuard",
        [](CallScene& s) {
            s.b[200] ^= 0x5A;
            return s.b;
        },
        [](CallScene&) { return std::string("upper guard damaged"); }},
    {"DamagedGuards",
        [](CallScene& s) {
            s.b[-int(G)] ^= 0x5A;
            s.b[200 + G - 1] ^= 0x5A;
            return s.b;
        },
        [](CallScene&) { return std::string("lower and upper guards damaged"); }},
    {"DamagedTrailingSize",
        [](CallScene& s) {
            s.b[200 + G] ^= 0x5A;
            return s.b;
        },
        [](CallScene&) { return std::string("its block breaks \"trailing size = size\""); }},
    {"DamagedBlockBefore",
        [](CallScene& s) {
            s.a[40 + G] ^= 0x5A;
            return s.c;
        },
        [](CallScene&) {
            return std::string("the static heap is damaged before it: the block at offset 0 "
                               "breaks \"trailing size = size\"");
        }},
    {"InteriorPointerOfTheCachedHeap", [](CallScene& s) { return s.e + 2; },
        [](CallScene& s) {
            return "not a block start of the cached heap (inside the used block at " +
                pointerText(s.e) + ")";
        }},
    {"OutsideBothHeaps",
        [](CallScene&) {
            static unsigned char elsewhere[64];
            return elsewhere + 32;
        },
        [](CallScene&) { return std::string("outside both heaps"); }},
    {"Null", [](CallScene&) { return static_cast<unsigned char*>(nullptr); },
        [](CallScene&) { return std::string("a null pointer"); }},
};

class CallChecking : public Heaps, public ::testing::WithParamInterface<BadCall> {
protected:
    CallScene makeScene()
    {
        TMemoryManager& m = layOut(2048, 1);
        CallScene s{m, m.Allocate(40, TMemoryManager_Static_Heap),
            m.Allocate(200, TMemoryManager_Static_Heap), m.Allocate(40, TMemoryManager_Static_Heap),
            m.Allocate(40, TMemoryManager_Cached_Heap)};
        std::memset(s.b, 0, 200);
        return s;
    }
};

// Each call with the pointer, in a child with checking on and no screen
// object: it stops with status 1 and one line on standard error naming the
// call, the pointer and what is wrong, before changing anything.
TEST_P(CallChecking, StopsAtTheBadCall)
{
    const BadCall& c = GetParam();
    const struct {
        const char* name;
        void (*call)(TMemoryManager&, unsigned char*);
    } calls[] = {
        {"DeAllocate", [](TMemoryManager& m, unsigned char* p) { m.DeAllocate(p); }},
        {"ReAllocate", [](TMemoryManager& m, unsigned char* p) { m.ReAllocate(p, 20); }},
        {"BlockSize", [](TMemoryManager& m, unsigned char* p) { m.BlockSize(p); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        CallScene s = makeScene();
        unsigned char* p = c.make(s);
        child::Result r = child::run(
            [&] {
                TMemoryManager_Call_Checking = true;
                call.call(s.m, p);
                return 0;
            },
            {});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err,
            "TMemoryManager::" + std::string(call.name) + "(" + pointerText(p) + "): " + c.what(s) +
                "\n");
        EXPECT_EQ(r.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(EachCall, CallChecking, ::testing::ValuesIn(badCalls),
    [](const auto& info) { return std::string(info.param.name); });

// Allocations, releases that merge, resizes in place, down and by moving,
// and size queries on both heaps, through the manager and through engine
// objects on MemMgr: with checking on, nothing is printed and nothing stops.
TEST_F(Heaps, GoodCallsPassSilentlyWithChecking)
{
    child::Result r = child::run(
        [this] {
            TMemoryManager_Call_Checking = true;
            TMemoryManager& m = layOut(4096, 2);
            for (dword heap : {TMemoryManager_Static_Heap, TMemoryManager_Cached_Heap}) {
                unsigned char* p[6];
                for (dword i = 0; i < 6; ++i)
                    p[i] = m.Allocate(10 + 30 * i, heap);
                m.DeAllocate(p[1]);
                m.DeAllocate(p[3]);
                p[2] = m.ReAllocate(p[2], 5);    // shrinks in place
                p[2] = m.ReAllocate(p[2], 120);  // grows into its free neighbour
                p[4] = m.ReAllocate(p[4], 60);   // moves down into its free predecessor
                p[0] = m.ReAllocate(p[0], 600);  // moves
                for (int i : {0, 2, 4, 5})
                    if (m.BlockSize(p[i]) == 0 || m.DeAllocate(p[i]) != p[i])
                        return 2;
            }
            TPtrList* list = new TPtrList("checked", 4);
            for (int i = 0; i < 100; ++i)
                list->AddPtr(nullptr);
            TString* text = new TString("checked", 20);
            delete text;
            delete list;
            return heapsIntact(m) && heapsIntact(MemMgr) ? 0 : 3;
        },
        {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

// With a screen object the report is a fatal debug message, shown on the
// console; with the channel disabled it goes to standard error instead.
TEST_F(Heaps, WithAScreenTheReportGoesThroughTheDebugChannel)
{
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "channel disabled" : "channel on");
        TMemoryManager& m = layOut();
        unsigned char* a = m.Allocate(40, TMemoryManager_Static_Heap);
        m.DeAllocate(a);
        child::Result r = child::run(
            [&] {
                new TScreen;
                Debug_Disable_Flag = disabled;
                TMemoryManager_Call_Checking = true;
                m.DeAllocate(a);
                return 0;
            },
            {});
        std::string line =
            "TMemoryManager::DeAllocate(" + pointerText(a) + "): block already released\n";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, disabled ? "" : line);
        EXPECT_EQ(r.err, disabled ? line : "");
    }
}

// MemMgr's construction takes the switch from ORVANE_HEAP_CHECK: 1 on, 0
// off, unset or empty as it was; anything else stops the program with status
// 2 and one line quoting the value as every setting's refusal does.
TEST(CallCheckingSetting, IsReadWhenMemMgrIsConstructed)
{
    const std::string longValue(300, '2');
    const struct {
        std::optional<std::string> value;
        bool before;
        int status;  // 10 checking on, 11 off
        std::string err;
    } cases[] = {
        {"1", false, 10, ""},
        {"0", true, 11, ""},
        {"", true, 10, ""},
        {std::nullopt, false, 11, ""},
        {"yes", false, 2,
            "ORVANE_HEAP_CHECK=\"yes\": not 0 or 1; accepted: 1 (check each DeAllocate, "
            "ReAllocate and BlockSize) or 0\n"},
        {"\x1b"
         "1\\\"",
            false, 2,
            "ORVANE_HEAP_CHECK=\"\\x1b1\\\\\\\"\": not 0 or 1; accepted: 1 (check each "
            "DeAllocate, ReAllocate and BlockSize) or 0\n"},
        {longValue, false, 2,
            "ORVANE_HEAP_CHECK=\"" + longValue.substr(0, 200) +
                "\"...: not 0 or 1; accepted: 1 (check each DeAllocate, ReAllocate and "
                "BlockSize) or 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("unset"));
        child::Options options;
        options.environment.emplace_back("ORVANE_HEAP_CHECK", c.value);
        child::Result r = child::run(
            [&] {
                TMemoryManager_Call_Checking = c.before;
                MemMgr.deAllocateAllUsedMemory();
                TMemoryManager probed;
                return TMemoryManager_Call_Checking ? 10 : 11;
            },
            options);
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

// ---- Index against the walk ---------------------------------------------

struct Live {
    unsigned char* p;
    dword size;
    unsigned char seed;
};

bool holds(const Live& b)
{
    for (dword i = 0; i < b.size; ++i)
        if (b.p[i] != static_cast<unsigned char>(b.seed + i))
            return false;
    return true;
}

void fill(const Live& b)
{
    for (dword i = 0; i < b.size; ++i)
        b.p[i] = static_cast<unsigned char>(b.seed + i);
}

// Under each guard configuration, since the block overhead sets both the
// index's granule and the smallest free block it records, and on heaps
// whose searches start from one row of the index or from several.
TEST_F(Heaps, RandomOperationsLandWhereTheWalkSays)
{
    const struct {
        bool checking;
        dword depth;
        dword staticKb;
    } configurations[] = {
        {true, 2, 20}, {false, 2, 20}, {true, 1, 20}, {true, 6, 20}, {true, 2, 256}};
    for (const auto& c : configurations) {
        SCOPED_TRACE(testing::Message()
            << "checking " << c.checking << ", depth " << c.depth << ", " << c.staticKb << " KB");
        TMemoryManager_Error_Checking_Enabled = c.checking;
        TMemoryManager_Error_Checking_Depth = c.depth;
        TMemoryManager& m = layOut(2 * c.staticKb * 1024, c.staticKb);
        const dword guard = m.debugAreaSize;
        std::mt19937 rng(20261220);
        std::vector<Live> live;
        for (int op = 0; op < 30000; ++op) {
            dword heap = rng() % 4 == 0 ? TMemoryManager_Cached_Heap : TMemoryManager_Static_Heap;
            dword size = rng() % 8 == 0 ? rng() % 2000 : rng() % 300;
            unsigned choice = rng() % 10;
            if (choice < 5 || live.empty()) {
                MemBlkHead* expected = walkFit(heap, size);
                unsigned char* p = m.Allocate(size, heap);
                ASSERT_EQ(p, expected ? userOf(expected, guard) : nullptr) << op;
                if (p) {
                    live.push_back({p, size, static_cast<unsigned char>(rng())});
                    fill(live.back());
                }
            } else if (choice < 8) {
                std::size_t i = rng() % live.size();
                ASSERT_TRUE(holds(live[i])) << op;
                ASSERT_EQ(m.DeAllocate(live[i].p), live[i].p);
                live[i] = live.back();
                live.pop_back();
            } else {
                Live& b = live[rng() % live.size()];
                MemBlkHead* head = headOf(b.p, guard);
                dword blockHeap = (head->flags & MemBlkHead::isStatic) ? TMemoryManager_Static_Heap
                                                                       : TMemoryManager_Cached_Heap;
                MemBlkHead* expected = walkFit(blockHeap, size);
                MemBlkHead* before = (blockHeap == TMemoryManager_Static_Heap)
                    ? m.prevStaticBlock(head)
                    : m.prevCachedBlock(head);
                unsigned char* r = m.ReAllocate(b.p, size);
                bool relocated = r != b.p && !(before && r == userOf(before, guard));
                if (relocated) {
                    ASSERT_EQ(r, expected ? userOf(expected, guard) : nullptr) << op;
                }
                b.size = std::min(b.size, m.BlockSize(r));
                b.p = r;
                ASSERT_TRUE(holds(b)) << op;
                b.size = m.BlockSize(r);
                fill(b);
            }
            ASSERT_TRUE(heapsIntact(m)) << op;
        }
        for (const Live& b : live)
            EXPECT_TRUE(holds(b));
    }
}

// A request only the taken largest block could have held must fail, and
// what remains of it must still be found, across several levels of the
// index; sizes of this order share codes with requests near them.
TEST_F(Heaps, TakenLargestBlockLeavesNoFitBehind)
{
    TMemoryManager& m = layOut(8 << 20, 20);
    ASSERT_NE(m.Allocate(100, TMemoryManager_Cached_Heap), nullptr);
    unsigned char* hole = m.Allocate(3000000, TMemoryManager_Cached_Heap);
    ASSERT_NE(m.Allocate(100, TMemoryManager_Cached_Heap), nullptr);
    ASSERT_NE(m.Allocate(m.cacheFree - 2 * OV - 1000, TMemoryManager_Cached_Heap), nullptr);
    ASSERT_EQ(m.DeAllocate(hole), hole);
    const struct {
        dword size;
        bool fits;
    } steps[] = {{2000000, true}, {2500000, false}, {999990, false}, {900000, true}, {900, true}};
    for (const auto& step : steps) {
        MemBlkHead* expected = walkFit(TMemoryManager_Cached_Heap, step.size);
        ASSERT_EQ(expected != nullptr, step.fits) << step.size;
        EXPECT_EQ(m.Allocate(step.size, TMemoryManager_Cached_Heap),
            expected ? userOf(expected) : nullptr)
            << step.size;
        EXPECT_TRUE(heapsIntact(m)) << step.size;
    }
}

// Large free blocks a little smaller than a request share its rounded code
// in the index; the search passes over each of them, however far apart, to
// the lowest block that really fits.
TEST_F(Heaps, RoundedSizesStillFindTheLowestFit)
{
    const dword n = 1001148;  // within one 1024-byte step of the index's codes
    const dword holes[] = {n - 600, n - 1, n};
    struct Case {
        dword need;  // free bytes the request takes, guards and sizes included
        int hole;    // index into holes, -1 for none
    } cases[] = {{n, 2}, {n - 1, 1}, {n - 599, 1}, {n - 600, 0}, {n + 1, -1}};
    for (const Case& c : cases) {
        TMemoryManager& m = layOut(8 << 20, 20);
        std::vector<unsigned char*> holeAt;
        for (dword size : holes) {
            ASSERT_NE(m.Allocate(100, TMemoryManager_Cached_Heap), nullptr);
            holeAt.push_back(m.Allocate(size, TMemoryManager_Cached_Heap));
        }
        ASSERT_NE(m.Allocate(100, TMemoryManager_Cached_Heap), nullptr);
        ASSERT_NE(m.Allocate(m.cacheFree - 2 * OV - 1000, TMemoryManager_Cached_Heap), nullptr);
        for (unsigned char* p : holeAt)
            ASSERT_EQ(m.DeAllocate(p), p);
        dword request = c.need - OV;
        MemBlkHead* expected = walkFit(TMemoryManager_Cached_Heap, request);
        ASSERT_EQ(expected, c.hole < 0 ? nullptr : headOf(holeAt[c.hole])) << c.need;
        EXPECT_EQ(
            m.Allocate(request, TMemoryManager_Cached_Heap), c.hole < 0 ? nullptr : holeAt[c.hole])
            << c.need;
        EXPECT_TRUE(heapsIntact(m)) << c.need;
    }
}

// ---- The real MemMgr --------------------------------------------------------

TEST(MemMgr, ProbeTakesTheWholeMachineMemory)
{
    EXPECT_EQ(MemMgr.memAvail, 32768u * 1024);
    EXPECT_EQ(MemMgr.staticAvail, 2097152u);
    EXPECT_EQ(MemMgr.staticFree, 2097127u);
    EXPECT_EQ(MemMgr.cacheMem->size, MemMgr.memAvail - 2097152 - 25);
    EXPECT_LT(std::uint64_t{MemMgr.memAddr} + MemMgr.memAvail, std::uint64_t{1} << 32)
        << "machine memory above 4 GB";
    EXPECT_TRUE(heapsIntact(MemMgr));
}

// The machine allocator counts exactly the bytes asked for: with everything
// but blocked bytes free, the probe finds the rest at its 64 KB granularity.
TEST(MemMgr, ProbeFindsWhatIsLeftToSixtyFourKilobytes)
{
    const std::size_t machine = MemMgr.memAvail;
    struct Case {
        std::size_t blocked;
        dword found;
    } cases[] = {
        {machine - 8454144, 8454144},
        {machine - 8454144 - 65535, 8454144},
        {1, static_cast<dword>(machine - 65536)},
        {100000, static_cast<dword>(machine - 131072)},
    };
    MemMgr.deAllocateAllUsedMemory();
    for (const Case& c : cases) {
        void* blocker = DOS_malloc(c.blocked);
        ASSERT_NE(blocker, nullptr);
        {
            TMemoryManager probed;
            EXPECT_EQ(probed.memAvail, c.found) << c.blocked;
            EXPECT_EQ(probed.mem, static_cast<unsigned char*>(blocker) + c.blocked);
        }
        DOS_free(blocker);
    }
    MemMgr.allocateAllAvailableMemory();
}

TEST(MemMgrDeathTest, ArenaOfExactlyTheMinimumIsRefused)
{
    MemMgr.deAllocateAllUsedMemory();
    void* blocker = DOS_malloc(MemMgr.memAvail - 8388608);
    ASSERT_NE(blocker, nullptr);
    EXPECT_EXIT({ TMemoryManager probed; }, ::testing::ExitedWithCode(1), "");
}

TEST(MemMgrDeathTest, NoRoomForTheProbeTableEndsTheProgram)
{
    MemMgr.deAllocateAllUsedMemory();
    void* blocker = DOS_malloc(MemMgr.memAvail - 65535);
    ASSERT_NE(blocker, nullptr);
    EXPECT_EXIT({ TMemoryManager probed; }, ::testing::ExitedWithCode(1), "");
}

// An engine class: its objects come from MemMgr's static heap.
struct Counted {
    TMEMMGR_OPERATORS
    Counted() { ++constructed; }
    ~Counted() { ++destroyed; }
    static inline int constructed = 0;
    static inline int destroyed = 0;
    char payload[40];
};

TEST(MemMgr, EngineObjectsComeFromTheStaticHeap)
{
    Counted* c = new Counted;
    ASSERT_NE(c, nullptr);
    auto* p = reinterpret_cast<unsigned char*>(c);
    EXPECT_EQ(p, MemMgr.mem + MemBlkHeaderBytes + G);
    EXPECT_EQ(MemMgr.BlockSize(p), sizeof(Counted));
    EXPECT_EQ(MemMgr.staticUsed, sizeof(Counted) + OV);
    delete c;
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_EQ(MemMgr.staticUsed, 0u);
    delete static_cast<Counted*>(nullptr);
    EXPECT_TRUE(heapsIntact(MemMgr));
}

TEST(MemMgr, FullStaticHeapYieldsNullWithoutConstructing)
{
    ASSERT_NE(MemMgr.Allocate(MemMgr.staticFree - OV, TMemoryManager_Static_Heap), nullptr);
    EXPECT_EQ(new Counted, nullptr);
    EXPECT_EQ(Counted::constructed, 0);
    EXPECT_NE(MemMgr.Allocate(10, TMemoryManager_Cached_Heap), nullptr);
}

TEST(MemMgr, RequestsOfFourGigabytesOrMoreYieldNull)
{
    // Where pointers are 4 bytes a size_t cannot say 4 GB or more: the largest
    // request it can say stands for them.
    for (std::uint64_t size :
        {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 10, std::uint64_t{0xFFFFFFFF}}) {
        if (sizeof(void*) == 4 && size > 0xFFFFFFFF)
            continue;
        EXPECT_EQ(MemMgrNew(static_cast<std::size_t>(size)), nullptr) << size;
    }
    EXPECT_EQ(MemMgr.staticUsed, 0u);
    MemMgrDelete(nullptr);
}

// ---- Dumps ------------------------------------------------------------------

// Keys for the dumps' waits, one Enter press and release each.
void queueKeys(int n)
{
    while (n-- > 0)
        KBC_Send({0x1C, 0x9C});
}

std::string hex(std::uintptr_t v, const char* f = "%X")
{
    char text[32];
    std::snprintf(text, sizeof text, f, static_cast<unsigned>(v));
    return text;
}

std::string blockText(dword number, dword size, const char* flags, const char* debug = "OKAY")
{
    const char* labels[] = {"USED  ", "FREE  ", "STATIC", "CACHED", "NEXT  ", "PREV  "};
    std::string t = "--- block # " + hex(number) +
        " ---\n                SIZE   : " + std::to_string(size) + "\n";
    for (int i = 0; i < 6; ++i)
        t += std::string("                ") + labels[i] + " : " +
            (flags[i] == 'Y' ? "Yes" : "No") + "\n";
    return t + "                DEBUG  : " + debug + "\n\n\n";
}

const std::string staticTitle = "\n\n\n\n>>>>>>>> WALKING THE STATIC HEAP <<<<<<<<<<<<\n";

TEST(Dumps, NullBlockPrintsOneLineAndDoesNotWait)
{
    queueKeys(1);
    StdoutCapture out;
    MemMgr.dumpBlock(static_cast<MemBlkHead*>(nullptr), 7);
    EXPECT_EQ(out.stop(), "--- attempting to dump NULL block # 7 ---\n");
    EXPECT_EQ(kbhit(), 1);
}

TEST(Dumps, FreshStaticHeapWalkShowsOneFreeBlockAndWaitsForOneKey)
{
    queueKeys(2);
    StdoutCapture out;
    MemMgr.dumpStaticBlocks();
    EXPECT_EQ(out.stop(), staticTitle + blockText(0, 2097127, "NYYNNN"));
    EXPECT_EQ(kbhit(), 1);
    getch();
    EXPECT_EQ(kbhit(), 0);
}

TEST(Dumps, WalkNumbersBlocksInHexadecimal)
{
    for (int i = 0; i < 10; ++i)
        MemMgr.Allocate(i, TMemoryManager_Static_Heap);
    queueKeys(11);
    StdoutCapture out;
    MemMgr.dumpStaticBlocks();
    std::string expected = staticTitle + blockText(0, 0, "YNYNYN");
    for (dword i = 1; i < 10; ++i)
        expected += blockText(i, i, "YNYNYY");
    expected += blockText(10, 2097127 - 45 * 1 - 10 * OV, "NYYNNY");
    EXPECT_EQ(out.stop(), expected);
    EXPECT_NE(expected.find("--- block # A ---"), std::string::npos);
    EXPECT_EQ(kbhit(), 0);
}

TEST(Dumps, WalkEndsBeforeADamagedBlock)
{
    unsigned char* p[3];
    for (unsigned char*& q : p)
        q = MemMgr.Allocate(8, TMemoryManager_Static_Heap);
    p[2][8 + G - 1] ^= 0xFF;  // last upper guard word of block 2
    queueKeys(3);
    StdoutCapture out;
    MemMgr.dumpStaticBlocks();
    MemMgr.dumpBlock(p[2]);
    EXPECT_EQ(out.stop(),
        staticTitle + blockText(0, 8, "YNYNYN") + blockText(1, 8, "YNYNYY") +
            blockText(0xFFFF, 8, "YNYNYY", "UPPER MEMORY ADDRESS CORRUPTED!!!"));
}

TEST(Dumps, BlockDebugLineNamesTheDamagedSide)
{
    struct Case {
        std::vector<int> offsets;
        const char* text;
    } cases[] = {
        {{-1}, "LOWER MEMORY ADDRESS CORRUPTED!!!"},
        {{4}, "UPPER MEMORY ADDRESS CORRUPTED!!!"},
        {{-1, 4}, "BOTH LOWER & UPPER MEMORY ADDRESSES CORRUPTED!!!"},
    };
    bool firstBlock = true;
    for (const Case& c : cases) {
        unsigned char* p = MemMgr.Allocate(4, TMemoryManager_Cached_Heap);
        for (int off : c.offsets)
            p[off] ^= 0xFF;
        queueKeys(1);
        StdoutCapture out;
        MemMgr.dumpBlock(p);
        EXPECT_EQ(out.stop(), blockText(0xFFFF, 4, firstBlock ? "YNNYYN" : "YNNYYY", c.text));
        firstBlock = false;
    }
}

TEST(Dumps, StatsPrintTheSettingsAndCounters)
{
    MemMgr.Allocate(100, TMemoryManager_Static_Heap);
    MemMgr.Allocate(50, TMemoryManager_Cached_Heap);
    StdoutCapture out;
    MemMgr.dumpStats();
    MemMgr.dumpMemStats();
    MemMgr.dumpStaticStats();
    MemMgr.dumpCachedStats();
    std::string base = hex(MemMgr.memAddr, "%08X");
    std::string cache = hex(MemMgr.cacheMemAddr, "%08X");
    EXPECT_EQ(out.stop(),
        "The TMemoryManager object was setup using the following :\n\n"
        "TMemoryManager_Min_Total_RAM            = 8192 Kb\n"
        "TMemoryManager_Min_Static_RAM           = 2048 Kb\n"
        "TMemoryManager_Error_Checking_Enabled   = true\n"
        "TMemoryManager_Error_Checking_Mask      = " +
            hex(TMemoryManager_Error_Checking_Mask) +
            "\n\n"
            "The TMemoryManager object has detected the following :\n\n"
            "mem           = " +
            base +
            "\n"
            "memAddr       = " +
            hex(MemMgr.memAddr) +
            "\n"
            "memAvail      = 33554432 bytes\n"
            "memUsed       = 0 bytes\n"
            "memFree       = 33554432 bytes\n\n"
            "The TMemoryManager object has used static ram as follows :\n\n"
            "staticMem     = " +
            base +
            "\n"
            "staticMemAddr = " +
            hex(MemMgr.memAddr) +
            "\n"
            "staticAvail   = 2097152 bytes\n"
            "staticUsed    = 125 bytes\n"
            "staticFree    = 2097002 bytes\n\n"
            "The TMemoryManager object has used cached ram as follows :\n\n"
            "cacheMem      = " +
            cache +
            "\n"
            "cacheMemAddr  = " +
            hex(MemMgr.cacheMemAddr) +
            "\n"
            "cacheAvail    = 31457280 bytes\n"
            "cacheUsed     = 75 bytes\n"
            "cacheFree     = 31457180 bytes\n\n");
}

// While the keyboard driver owns vector 09h the dumps wait through its key
// state; a driver object whose handler is removed leaves the wait to getch.
TEST(DumpKeyWait, DriverWithItsHandlerRemovedLeavesTheWaitToTheSystemBuffer)
{
    PC_Reset();
    TScreen screen;  // the driver's destructor reports the removed handler
    auto* keyboard = new TKeyboard;
    keyboard->removeISR();
    queueKeys(2);
    StdoutCapture out;
    MemMgr.dumpBlock(MemMgr.staticMem, 0);
    EXPECT_EQ(kbhit(), 1);
    delete keyboard;
    out.stop();
}

// Runs a block dump in a child with the keyboard driver installed and the
// machine in real time, standard input holding typed text and staying open.
// The child exits 0 when the wait ended with the key state flushed and
// nothing left in the system's buffer.
child::Result dumpWithDriverInChild(const char* typed, unsigned timeoutSeconds)
{
    return runInChild(
        [timeoutSeconds] {
            int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, STDOUT_FILENO);
            TKeyboard keyboard;
            PC_PowerOn();
            alarm(timeoutSeconds);
            MemMgr.dumpBlock(MemMgr.staticMem, 0);
            bool nothingInSystemBuffer = kbhit() == 0;
            bool stateFlushed = keyCnt == 0 && keyTable[0x1E] == kbdNeither;
            PC_PowerOff();
            return nothingInSystemBuffer && stateFlushed ? 0 : 1;
        },
        child::Input::piped(typed, true));
}

TEST(DumpKeyWait, InstalledDriverEndsTheWaitAtOnePressAndRelease)
{
    child::Result r = dumpWithDriverInChild("a", 20);
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal;
}

TEST(DumpKeyWait, InstalledDriverKeepsWaitingWithoutAKey)
{
    child::Result r = dumpWithDriverInChild("", 2);
    EXPECT_EQ(r.signal, SIGALRM) << "exit code " << r.exitCode;
}

// ---- Memory utilities -------------------------------------------------------

TEST(MemUtilities, CopyMovesExactlyCountBytes)
{
    // Every count up to ten units and a half: each length of the tail and
    // each number of units left over by four.
    for (dword count = 0; count <= 42; ++count) {
        unsigned char src[48], dst[48];
        for (int i = 0; i < 48; ++i) {
            src[i] = static_cast<unsigned char>(i + 1);
            dst[i] = 0xEE;
        }
        MemCopy(dst, src, count);
        for (dword i = 0; i < 48; ++i)
            ASSERT_EQ(dst[i], i < count ? src[i] : 0xEE) << count << " " << i;
    }
}

TEST(MemUtilities, CopyMovesDataDownInsideAnOverlap)
{
    for (dword distance : {1u, 2u, 3u, 4u, 13u}) {
        unsigned char buf[64];
        for (int i = 0; i < 64; ++i)
            buf[i] = static_cast<unsigned char>(i);
        MemCopy(buf + 20 - distance, buf + 20, 40);
        for (dword i = 0; i < 40; ++i)
            ASSERT_EQ(buf[20 - distance + i], 20 + i) << distance;
    }
}

TEST(MemUtilities, SetWritesInItsOwnUnits)
{
    struct Case {
        int width;
        dword count;
        std::vector<unsigned char> expected;  // then 0xEE
    } cases[] = {
        {1, 0, {}},
        {1, 6, {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}},
        {1, 7, {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}},
        {2, 3, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
        {2, 2, {0x34, 0x12, 0x34, 0x12}},
        {4, 3, {0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        unsigned char buf[20];
        std::memset(buf, 0xEE, sizeof buf);
        unsigned char* at = buf + 1;  // unaligned
        if (c.width == 1)
            MemSet(at, static_cast<unsigned char>(0xAB), c.count);
        else if (c.width == 2)
            MemSet(at, static_cast<std::uint16_t>(0x1234), c.count);
        else
            MemSet(reinterpret_cast<std::uint32_t*>(at), 0x12345678u, c.count);
        EXPECT_EQ(buf[0], 0xEE);
        for (std::size_t i = 0; i + 1 < sizeof buf; ++i)
            ASSERT_EQ(at[i], i < c.expected.size() ? c.expected[i] : 0xEE)
                << c.width << "x" << c.count << " @" << i;
    }
}

TEST(MemUtilities, CompareSeesEveryByte)
{
    struct Case {
        dword count;
        int differAt;  // -1: equal
        bool equal;
    } cases[] = {
        {0, 0, true},
        {8, -1, true},
        {7, 6, false},
        {6, 6, true},
        {6, 4, false},
        {6, 5, false},
        {5, 4, false},
        {4, 3, false},
        {9, 0, false},
        {9, 8, false},
        {9, 9, true},
    };
    for (const Case& c : cases) {
        unsigned char a[12], b[12];
        for (int i = 0; i < 12; ++i)
            a[i] = b[i] = static_cast<unsigned char>(i * 3);
        if (c.differAt >= 0)
            b[c.differAt] ^= 1;
        EXPECT_EQ(MemCmp(a, b, c.count), c.equal) << c.count << " " << c.differAt;
    }
}

}  // namespace
