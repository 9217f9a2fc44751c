// tmemmgr.h: the memory manager, its allocation operators and the memory
// utilities.
//
// MemMgr takes one arena from the platform allocator before main runs and
// divides it into the static heap (TMemoryManager_Min_Static_RAM kilobytes at
// the arena's start) and the cached heap (the rest). Each heap is a gapless
// sequence of blocks; a block with n user bytes occupies n + 2G + 9 bytes:
//
//   offset 0          flags        1 byte (isUsed ... hasPrev below)
//   offset 1          size         4 bytes, n, unaligned
//   offset 5          lower guard  G bytes of the guard pattern
//   offset 5 + G      user area    n bytes, byte-aligned only
//   offset 5 + G + n  upper guard  G bytes of the guard pattern
//   offset 5 + 2G + n trailing     4 bytes, n again
//
// G is TMemoryManager_Error_Checking_Depth x 4, or 0 with checking off.
// Flags bits 6 and 7 carry no meaning; no operation tests them, and
// operations that rewrite the flags leave them as they find them (a split's
// remainder keeps those of the byte its header lands on).
// Invariants, which checkHeaps verifies, naming the first one broken and where:
// 1. Blocks tile the heap, each used xor free, of its heap, hasPrev/hasNext iff not first/last.
// 2. Trailing size = size, guards intact; used = sum of used footprints = avail - 2G - 9 - free.
// 3. The index records exactly the free blocks that can hold a request, its codes true to sizes.
// Allocation is first fit in address order and always splits; a release
// merges with free neighbours.
//
// The first fit is found through an index of each heap's free blocks
// (tmemindex.h), kept in host memory beside the heap (never inside it); on a
// heap whose headers are intact it answers exactly what a walk from the
// heap's first block answers.
// A free block too small for a request is passed over whatever its guard
// state; checkHeaps verifies the invariants and the index.
//
// Every bound is checked on offsets from the heap's start, in 64 bits, never
// on addresses: a sum of an address and a size read from a damaged header
// could wrap where addresses are 32 bits wide (the arena may sit just below
// 4 GB).
//
// DeAllocate, ReAllocate and BlockSize take any pointer. p's block (the
// header 5 + G bytes below p) counts only when it lies wholly inside one
// heap, header, guards, size and trailing size; which heap is told by its
// address, never by its flags. A neighbour is followed only when it lies
// wholly inside the heap too, and a predecessor only when its size ends it
// at the block that led to it. So a pointer that Allocate did not return
// (interior, stale, near the arena's end) can damage blocks, counters and
// the index's agreement with them, all of which checkHeaps and the dumps
// report, but no operation reads or writes outside the arena or the index's
// host arrays.
//
// Under TMemoryManager_Call_Checking the three calls take only the user
// pointer of a used block of its heap with both guards intact, which a walk
// from the heap's first block confirms: the first call with any other
// pointer is reported with the pointer and what is wrong, and the program
// stops, as a fatal debug message stops it.
#pragma once

#include "orvane20.h"
#include "tmemindex.h"

#include <cstddef>
#include <cstdint>

// The heap selectors of Allocate: the static heap, and the cached heap (any
// value but the static heap's selects it).
constexpr dword TMemoryManager_Static_Heap = 4;
constexpr dword TMemoryManager_Cached_Heap = 8;

// Configuration, read when a TMemoryManager is constructed.
extern dword TMemoryManager_Min_Total_RAM;          // kilobytes; the arena must be larger
extern dword TMemoryManager_Min_Static_RAM;         // kilobytes: the static heap's exact size
extern bool TMemoryManager_Error_Checking_Enabled;  // blocks carry guard areas
extern dword TMemoryManager_Error_Checking_Mask;    // the guard pattern
extern dword TMemoryManager_Error_Checking_Depth;   // guard words on each side
// Heap checking: while set, DeAllocate, ReAllocate and BlockSize check their
// pointer first and stop the program with status 1 at the first bad one,
// saying which call, the pointer and what is wrong, through DebugMsg while
// TheScreen exists and the channel is not disabled, else on standard error.
// Off by default; MemMgr's construction sets it when ORVANE_HEAP_CHECK is 1
// (refusing any value but 0 and 1 with status 2), and a program may set or
// clear it at any time.
extern bool TMemoryManager_Call_Checking;
// How a block dump waits for a key: the runtime's getch, unless the keyboard
// driver, whose handler keeps keys out of the system's buffer, put its own.
extern void (*TMemoryManager_Dump_Key_Wait)();

#pragma pack(push, 1)
// The first five bytes of every block.
struct MemBlkHead {
    static constexpr unsigned char isUsed = 1;
    static constexpr unsigned char isFree = 2;
    static constexpr unsigned char isStatic = 4;
    static constexpr unsigned char isCached = 8;
    static constexpr unsigned char hasNext = 16;
    static constexpr unsigned char hasPrev = 32;
    // Bits 6 and 7 carry no meaning; no operation tests them, and operations
    // that rewrite the flags leave them as they find them.
    static constexpr unsigned char spareBits = 0xC0;

    unsigned char flags;
    dword size;
};
#pragma pack(pop)
static_assert(sizeof(MemBlkHead) == 5);

// The block format's sizes: a block of n user bytes with guard areas of G
// bytes each takes n + 2G + MemBlkOverheadBytes.
constexpr dword MemBlkHeaderBytes = sizeof(MemBlkHead);  // flags and size
constexpr dword MemBlkTrailerBytes = 4;                  // the trailing size
constexpr dword MemBlkOverheadBytes = MemBlkHeaderBytes + MemBlkTrailerBytes;
constexpr dword MemBlkGuardWordBytes = 4;  // a guard area is Depth words of these

// The first invariant the heap checker found broken: its name, the heap and
// the offset from that heap's start of the block, or of the index's granule,
// where it fails (the heap's size for the counters, checked at its end).
struct MemHeapFault {
    const char* invariant;  // null when every invariant holds
    const char* heap;       // "static" or "cached"
    dword offset;
};

class TMemoryManager {
public:
    // Probes the platform allocator, takes the arena and lays out both heaps.
    // Ends the program with status 1 and a message when memory is short.
    TMemoryManager();
    // Lays out both heaps on size bytes at memory, which the caller keeps
    // and which is never freed here. No heaps exist (every allocation fails)
    // when the static heap and a cached heap of one empty block do not fit.
    TMemoryManager(unsigned char* memory, dword size);
    ~TMemoryManager();
    TMemoryManager(const TMemoryManager&) = delete;
    TMemoryManager& operator=(const TMemoryManager&) = delete;

    // A new block of exactly size user bytes from the static heap
    // (TMemoryManager_Static_Heap) or the cached heap (any other value);
    // null when none fits.
    unsigned char* Allocate(dword size, dword heap);
    // Releases p's block; p, or null when it was already free (or p's block
    // does not lie inside a heap) and nothing changed.
    unsigned char* DeAllocate(unsigned char* p);
    // Resizes p's block keeping its content; the block now holding the data,
    // p itself with its old size when there is no room (or p's block is
    // free or does not lie inside a heap, and nothing changed).
    unsigned char* ReAllocate(unsigned char* p, dword size);
    // User bytes of p's block; 0 when that block does not lie inside a heap.
    dword BlockSize(unsigned char* p);
    // (Under TMemoryManager_Call_Checking these three stop the program,
    // saying why, at a p that is not a used block's user pointer with both
    // guards intact, instead of answering as above.)

    // The operations below are the block format's steps, public for the
    // checks and dumps that tests and tools run: each takes a block header of
    // the heap its name says and trusts it. They report nothing.
    void allocateAllAvailableMemory();
    void deAllocateAllUsedMemory();
    void createStaticHeap();
    void createCachedHeap();
    void setDebugArea(MemBlkHead* block);
    unsigned long validateBlock(MemBlkHead* block);

    MemBlkHead* firstStaticFreeBlockGreaterThan(dword size);
    MemBlkHead* firstCachedFreeBlockGreaterThan(dword size);
    void splitStaticBlock(MemBlkHead* block, dword size);
    void splitCachedBlock(MemBlkHead* block, dword size);
    void mergeStaticBlocks(MemBlkHead* first, MemBlkHead* second);
    void mergeCachedBlocks(MemBlkHead* first, MemBlkHead* second);
    MemBlkHead* nextStaticBlock(MemBlkHead* block);
    MemBlkHead* nextCachedBlock(MemBlkHead* block);
    MemBlkHead* prevStaticBlock(MemBlkHead* block);
    MemBlkHead* prevCachedBlock(MemBlkHead* block);
    MemBlkHead* allocateStaticBlock(dword size);
    MemBlkHead* allocateCachedBlock(dword size);
    MemBlkHead* deallocateStaticBlock(MemBlkHead* block);
    MemBlkHead* deallocateCachedBlock(MemBlkHead* block);
    MemBlkHead* reallocateStaticBlock(MemBlkHead* block, dword size);
    MemBlkHead* reallocateCachedBlock(MemBlkHead* block, dword size);

    // Heap dumps on standard output; the block dumps wait for a key each.
    void dumpStats();
    void dumpMemStats();
    void dumpStaticStats();
    void dumpCachedStats();
    void dumpBlock(MemBlkHead* block, unsigned long number);
    void dumpBlock(unsigned char* p);
    void dumpStaticBlocks();
    void dumpCachedBlocks();

    // Both heaps satisfy every invariant and their indexes agree with them;
    // the second form also says, in fault, which invariant broke first, and
    // where (its invariant is null when none did).
    bool checkHeaps();
    bool checkHeaps(MemHeapFault& fault);

    dword debugAreaSize;
    unsigned char* mem;
    std::uintptr_t memAddr;
    dword memAvail;
    dword memUsed;
    dword memFree;
    MemBlkHead* staticMem;
    std::uintptr_t staticMemAddr;
    dword staticAvail;
    dword staticUsed;
    dword staticFree;
    MemBlkHead* cacheMem;
    std::uintptr_t cacheMemAddr;
    dword cacheAvail;
    dword cacheUsed;
    dword cacheFree;

private:
    // One heap's flags, fields and index, so each block operation is
    // written once for both heaps.
    struct Heap {
        unsigned char flag;
        unsigned char otherFlag;
        MemBlkHead*& first;
        std::uintptr_t& start;
        dword& avail;
        dword& used;
        dword& free;
        TMemFreeIndex& index;
    };
    Heap staticHeap();
    Heap cachedHeap();

    // The bytes a block takes besides its user bytes. The block steps read
    // their heap index's copy (TMemFreeIndex::BlockOverhead) instead: one
    // load, where this sum is a load and an add again after each store into
    // the heap's bytes, since such a store may alias debugAreaSize.
    dword overhead() const { return 2 * debugAreaSize + MemBlkOverheadBytes; }
    unsigned char* userOf(MemBlkHead* block) const;
    std::uint64_t endOf(const Heap& heap, const MemBlkHead* block, dword size) const;
    bool fits(const Heap& heap, std::uintptr_t at, dword size) const;
    bool holds(const Heap& heap, std::uintptr_t at) const;
    std::uintptr_t headerAt(unsigned char* p) const;
    MemBlkHead* blockOf(unsigned char* p, bool& isStaticBlock);
    bool isStaticPointer(unsigned char* p) const;
    MemBlkHead* blockIn(const Heap& heap, unsigned char* p) const;
    void layOutHeap(const Heap& heap, unsigned char* start, dword size);

    TMemFreeIndex::Fit firstFreeBlockGreaterThan(const Heap& heap, dword size);
    void splitBlock(const Heap& heap, MemBlkHead* block, dword size, dword old,
        MemBlkHead* from = nullptr, dword fromSize = 0, const TMemFreeIndex::Fit* fit = nullptr);
    void joinBlocks(const Heap& heap, MemBlkHead* first, MemBlkHead* last, dword size);
    void mergeBlocks(const Heap& heap, MemBlkHead* first, MemBlkHead* second);
    MemBlkHead* nextBlock(const Heap& heap, MemBlkHead* block);
    MemBlkHead* prevBlock(const Heap& heap, MemBlkHead* block);
    TMemFreeIndex::Fit allocateBlock(const Heap& heap, dword size);
    unsigned char* allocateIn(const Heap& heap, dword size);
    MemBlkHead* deallocateBlock(const Heap& heap, MemBlkHead* block);
    void releaseBlock(const Heap& heap, MemBlkHead* block, MemBlkHead* before, MemBlkHead* after);
    bool isApart(const Heap& heap, const TMemFreeIndex::Fit& fit, const MemBlkHead* from,
        const MemBlkHead* to) const;
    unsigned char* deallocateIn(const Heap& heap, unsigned char* p);
    MemBlkHead* reallocateBlock(const Heap& heap, MemBlkHead* block, dword size);
    unsigned char* reallocateIn(const Heap& heap, unsigned char* p, dword size);
    void dumpBlocks(const Heap& heap, const char* title);
    const char* blockFault(const Heap& heap, std::uint64_t at);
    bool checkHeap(const Heap& heap, MemHeapFault& fault);
    void checkCall(const char* call, unsigned char* p);
    unsigned char* checkedDeAllocate(unsigned char* p);
    dword checkedBlockSize(unsigned char* p);

    bool ownsMem;  // mem came from the platform allocator and goes back to it
    TMemFreeIndex staticIndex;
    TMemFreeIndex cacheIndex;
};

extern TMemoryManager MemMgr;

// The engine's allocation operators: engine classes put TMEMMGR_OPERATORS in
// their public section, so their objects come from MemMgr's static heap and a
// new-expression yields null, running no constructor, when there is no room.
// The host's C++ runtime keeps the host allocator.
void* MemMgrNew(
    std::size_t size) noexcept;       // static heap; null for size >= 2^32; null for size >= 2^32
void MemMgrDelete(void* p) noexcept;  // null ignored, else MemMgr.DeAllocate
#define TMEMMGR_OPERATORS                                                                          \
    static void* operator new(std::size_t size) noexcept { return MemMgrNew(size); }               \
    static void operator delete(void* p) noexcept { MemMgrDelete(p); }

// Memory utilities: 32-bit units first, then at most one 16-bit unit and one
// byte, in ascending address order. MemCopy copies forward, so it may move
// data to a lower address inside an overlapping range.
void MemCopy(unsigned char* dst, const unsigned char* src, dword count);
void MemSet(unsigned char* dst, unsigned char value, dword count);         // count bytes
void MemSet(unsigned char* dst, std::uint16_t value, dword count);         // count 16-bit units
void MemSet(std::uint32_t* dst, std::uint32_t value, dword count);         // count 32-bit units
bool MemCmp(const unsigned char* a, const unsigned char* b, dword count);  // true when equal
