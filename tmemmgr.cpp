// tmemmgr.cpp: the memory manager (block format and invariants in tmemmgr.h).
#include "tmemmgr.h"

#include "pc/pcdos.h"
#include "tscreen.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

dword TMemoryManager_Min_Total_RAM = 8192;
dword TMemoryManager_Min_Static_RAM = 2048;
bool TMemoryManager_Error_Checking_Enabled = true;
dword TMemoryManager_Error_Checking_Mask = 0xDEADC0DE;
constexpr dword DEFAULT_GUARD_WORDS = 2;
dword TMemoryManager_Error_Checking_Depth = DEFAULT_GUARD_WORDS;
bool TMemoryManager_Call_Checking = false;

TMemoryManager MemMgr __attribute__((init_priority(STARTORDER_MEMORY_MANAGER)));

namespace {

constexpr dword PROBE_TABLE_ENTRIES = 16384;
constexpr dword PROBE_CHUNK_SIZES[] = {1048576, 524288, 262144, 131072, 65536};
constexpr dword PROBE_STEP = 65536;

dword loadDword(const unsigned char* at)
{
    dword v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void storeDword(unsigned char* at, dword v) { std::memcpy(at, &v, sizeof v); }

constexpr dword DEFAULT_GUARD_BYTES = DEFAULT_GUARD_WORDS * MemBlkGuardWordBytes;

unsigned char* bytesOf(MemBlkHead* block) { return reinterpret_cast<unsigned char*>(block); }

// Writes mask into both guard areas, of guard bytes each, of the block of
// size user bytes at at.
void writeGuards(unsigned char* at, dword size, dword guard, dword mask)
{
    unsigned char* upper = at + MemBlkHeaderBytes + guard + size;
    // The default depth, written out: the loop's count and test cost more
    // than its four stores.
    if (guard == DEFAULT_GUARD_BYTES) {
        storeDword(at + MemBlkHeaderBytes, mask);
        storeDword(at + MemBlkHeaderBytes + MemBlkGuardWordBytes, mask);
        storeDword(upper, mask);
        storeDword(upper + MemBlkGuardWordBytes, mask);
        return;
    }
    for (dword i = 0; i < guard; i += MemBlkGuardWordBytes) {
        storeDword(at + MemBlkHeaderBytes + i, mask);
        storeDword(upper + i, mask);
    }
}

// Writes a whole block at at: header, guard areas, trailing size. Every
// value comes in as an argument, so none is read back from the bytes just
// stored.
void writeBlock(unsigned char* at, unsigned char flags, dword size, dword guard, dword mask)
{
    at[0] = flags;
    storeDword(at + 1, size);
    writeGuards(at, size, guard, mask);
    storeDword(at + MemBlkHeaderBytes + 2 * guard + size, size);
}

// Guard bytes on each side of a block for the current configuration, wide
// enough that a huge depth cannot wrap.
std::uint64_t configuredGuardBytes()
{
    return TMemoryManager_Error_Checking_Enabled
        ? std::uint64_t{TMemoryManager_Error_Checking_Depth} * MemBlkGuardWordBytes
        : 0;
}

// Whether an arena of total bytes holds the configured static heap and a
// cached heap, each at least one empty block.
bool layoutFits(std::uint64_t total)
{
    std::uint64_t blockOverhead = 2 * configuredGuardBytes() + MemBlkOverheadBytes;
    std::uint64_t staticBytes = std::uint64_t{TMemoryManager_Min_Static_RAM} * 1024;
    return staticBytes >= blockOverhead && total >= staticBytes + blockOverhead;
}

// ORVANE_HEAP_CHECK: 1 turns heap checking on, 0 off; unset or empty keeps
// the default. Any other value stops the program with status 2 and one line
// on standard error that quotes it as every setting's refusal does: cut
// after SETTING_SHOWN_BYTES, backslash and double quote escaped, bytes outside
// printable ASCII as \xHH.
constexpr std::size_t SETTING_SHOWN_BYTES = 200;  // of a refused value
void readCallCheckingSetting()
{
    const char* value = std::getenv("ORVANE_HEAP_CHECK");
    if (value == nullptr || value[0] == '\0')
        return;
    if ((value[0] == '0' || value[0] == '1') && value[1] == '\0') {
        TMemoryManager_Call_Checking = value[0] == '1';
        return;
    }
    std::fputs("ORVANE_HEAP_CHECK=\"", stderr);
    std::size_t length = std::strlen(value);
    std::size_t shown = length < SETTING_SHOWN_BYTES ? length : SETTING_SHOWN_BYTES;
    for (std::size_t i = 0; i < shown; ++i) {
        auto byte = static_cast<unsigned char>(value[i]);
        if (byte == '\\' || byte == '"')
            std::fprintf(stderr, "\\%c", byte);
        else if (byte >= 0x20 && byte < 0x7F)
            std::fputc(byte, stderr);
        else
            std::fprintf(stderr, "\\x%02x", byte);
    }
    std::fprintf(stderr,
        "\"%s: not 0 or 1; accepted: 1 (check each DeAllocate, ReAllocate and "
        "BlockSize) or 0\n",
        shown < length ? "..." : "");
    std::exit(2);
}

// The block dumps' key wait while no keyboard driver has put its own.
void waitForSystemKey() { getch(); }

const char* yesNo(unsigned char flags, unsigned char flag) { return (flags & flag) ? "Yes" : "No"; }

}  // namespace

void (*TMemoryManager_Dump_Key_Wait)() = waitForSystemKey;

// ---- Construction and layout ----------------------------------------------

TMemoryManager::TMemoryManager()
    : debugAreaSize(0), mem(nullptr), memAddr(0), memAvail(0), memUsed(0), memFree(0),
      staticMem(nullptr), staticMemAddr(0), staticAvail(0), staticUsed(0), staticFree(0),
      cacheMem(nullptr), cacheMemAddr(0), cacheAvail(0), cacheUsed(0), cacheFree(0), ownsMem(true)
{
    readCallCheckingSetting();
    allocateAllAvailableMemory();
    debugAreaSize = static_cast<dword>(configuredGuardBytes());
    // The indexes live in host memory, not in the arena: a host that cannot
    // hold them ends the program here, saying so, rather than before main
    // through an uncaught exception.
    try {
        createStaticHeap();
        createCachedHeap();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr,
            "TMemoryManager: the host cannot provide the free-block indexes of a %lu-byte "
            "arena\n",
            static_cast<unsigned long>(memAvail));
        std::exit(1);
    }
}

TMemoryManager::TMemoryManager(unsigned char* memory, dword size)
    : debugAreaSize(0), mem(nullptr), memAddr(0), memAvail(0), memUsed(0), memFree(0),
      staticMem(nullptr), staticMemAddr(0), staticAvail(0), staticUsed(0), staticFree(0),
      cacheMem(nullptr), cacheMemAddr(0), cacheAvail(0), cacheUsed(0), cacheFree(0), ownsMem(false)
{
    if (!memory || !layoutFits(size))
        return;
    mem = memory;
    memAddr = reinterpret_cast<std::uintptr_t>(memory);
    memAvail = size;
    memFree = size;
    debugAreaSize = static_cast<dword>(configuredGuardBytes());
    createStaticHeap();
    createCachedHeap();
}

TMemoryManager::~TMemoryManager() { deAllocateAllUsedMemory(); }

// Probes the platform allocator in chunks of 1 MB down to 64 KB, then takes
// the total found as one block, lowering it by 64 KB while that fails. The
// table keeps each chunk as a 32-bit offset from the table itself.
void TMemoryManager::allocateAllAvailableMemory()
{
    auto* table =
        static_cast<std::uint32_t*>(DOS_malloc(PROBE_TABLE_ENTRIES * sizeof(std::uint32_t)));
    if (!table) {
        DOS_printf("TMemoryManager::TMemoryManager()\n\t\t\t\t before checking memory size, could "
                   "not allocate 16384 void pointers");
        std::exit(1);
    }
    auto tableAddr = reinterpret_cast<std::uintptr_t>(table);
    std::uint64_t total = PROBE_TABLE_ENTRIES * sizeof(std::uint32_t);
    dword count = 0;
    for (dword chunkSize : PROBE_CHUNK_SIZES) {
        while (count < PROBE_TABLE_ENTRIES) {
            void* chunk = DOS_malloc(chunkSize);
            if (!chunk)
                break;
            auto chunkAddr = reinterpret_cast<std::uintptr_t>(chunk);
            if (chunkAddr < tableAddr || chunkAddr - tableAddr > 0xFFFFFFFFu) {
                DOS_free(chunk);  // cannot be recorded in 32 bits
                break;
            }
            table[count++] = static_cast<std::uint32_t>(chunkAddr - tableAddr);
            total += chunkSize;
        }
    }
    while (count > 0)
        DOS_free(reinterpret_cast<void*>(tableAddr + table[--count]));
    DOS_free(table);

    std::uint64_t minimum = std::uint64_t{TMemoryManager_Min_Total_RAM} * 1024;
    void* arena = DOS_malloc(total);
    while (!arena) {
        total -= PROBE_STEP;
        if (total <= minimum)
            break;
        arena = DOS_malloc(total);
    }
    if (arena && total > minimum && total <= 0xFFFFFFFFu && layoutFits(total)) {
        mem = static_cast<unsigned char*>(arena);
        memAddr = reinterpret_cast<std::uintptr_t>(arena);
        memAvail = static_cast<dword>(total);
        memUsed = 0;
        memFree = memAvail;
        return;
    }
    DOS_free(arena);
    DOS_printf("TMemoryManager::AllocateAllAvailableMemory()\n\t\t\t\tThis program requires at "
               "least %d bytes (%d megabytes) of RAM\n",
        static_cast<int>(TMemoryManager_Min_Total_RAM * 1024),
        static_cast<int>(TMemoryManager_Min_Total_RAM / 1024));
    std::exit(1);
}

// The fields keep their values: blocks still in use simply cease to exist.
void TMemoryManager::deAllocateAllUsedMemory()
{
    if (mem && ownsMem)
        DOS_free(mem);
}

TMemoryManager::Heap TMemoryManager::staticHeap()
{
    return {MemBlkHead::isStatic, MemBlkHead::isCached, staticMem, staticMemAddr, staticAvail,
        staticUsed, staticFree, staticIndex};
}

TMemoryManager::Heap TMemoryManager::cachedHeap()
{
    return {MemBlkHead::isCached, MemBlkHead::isStatic, cacheMem, cacheMemAddr, cacheAvail,
        cacheUsed, cacheFree, cacheIndex};
}

// Fills a heap's fields and lays it out as one free block.
void TMemoryManager::layOutHeap(const Heap& heap, unsigned char* start, dword size)
{
    heap.first = reinterpret_cast<MemBlkHead*>(start);
    heap.start = reinterpret_cast<std::uintptr_t>(start);
    heap.avail = size;
    heap.used = 0;
    heap.free = size - overhead();
    writeBlock(start, MemBlkHead::isFree | heap.flag, heap.free, debugAreaSize,
        TMemoryManager_Error_Checking_Mask);
    heap.index.Reset(start, size, overhead());
    heap.index.Set(heap.first, true);
}

void TMemoryManager::createStaticHeap()
{
    layOutHeap(staticHeap(), mem, TMemoryManager_Min_Static_RAM * 1024);
}

void TMemoryManager::createCachedHeap()
{
    layOutHeap(cachedHeap(), mem + staticAvail, memAvail - staticAvail);
}

// ---- Blocks ---------------------------------------------------------------

unsigned char* TMemoryManager::userOf(MemBlkHead* block) const
{
    return bytesOf(block) + MemBlkHeaderBytes + debugAreaSize;
}

// The offset from heap's start just past a block of size user bytes at
// block, which starts inside heap: below 2^34, so the sum cannot wrap.
inline std::uint64_t TMemoryManager::endOf(
    const Heap& heap, const MemBlkHead* block, dword size) const
{
    std::uint64_t offset = reinterpret_cast<std::uintptr_t>(block) - heap.start;
    return offset + size + heap.index.BlockOverhead();
}

// Whether a block of size user bytes at address at lies wholly inside heap.
// An address before the heap gives a difference of at least its size.
inline bool TMemoryManager::fits(const Heap& heap, std::uintptr_t at, dword size) const
{
    std::uint64_t offset = at - heap.start;
    return offset < heap.avail && offset + heap.index.BlockOverhead() + size <= heap.avail;
}

// Whether the block at address at, with the size its header gives, lies
// wholly inside heap. The header is read only once it is known to lie there.
inline bool TMemoryManager::holds(const Heap& heap, std::uintptr_t at) const
{
    return fits(heap, at, 0) && fits(heap, at, reinterpret_cast<MemBlkHead*>(at)->size);
}

// The block of a user pointer, or null when that block does not lie wholly
// inside one of the heaps; isStaticBlock says which heap, by address, since
// the flags of a pointer not handed out may say anything.
inline MemBlkHead* TMemoryManager::blockOf(unsigned char* p, bool& isStaticBlock)
{
    isStaticBlock = isStaticPointer(p);
    return blockIn(isStaticBlock ? staticHeap() : cachedHeap(), p);
}

// The address of a user pointer's block header.
inline std::uintptr_t TMemoryManager::headerAt(unsigned char* p) const
{
    return reinterpret_cast<std::uintptr_t>(p) - MemBlkHeaderBytes - debugAreaSize;
}

// Whether p's block would start inside the static heap.
inline bool TMemoryManager::isStaticPointer(unsigned char* p) const
{
    std::uintptr_t at = headerAt(p);
    return at - staticMemAddr < staticAvail;
}

// The block of a user pointer, or null when that block does not lie wholly
// inside heap.
inline MemBlkHead* TMemoryManager::blockIn(const Heap& heap, unsigned char* p) const
{
    std::uintptr_t at = headerAt(p);
    return holds(heap, at) ? reinterpret_cast<MemBlkHead*>(at) : nullptr;
}

// Writes the guard pattern into both guard areas of a block whose size is set.
void TMemoryManager::setDebugArea(MemBlkHead* block)
{
    if (block)
        writeGuards(bytesOf(block), block->size, debugAreaSize, TMemoryManager_Error_Checking_Mask);
}

// 0 both guard areas intact (also for null), 1 lower damaged, 2 upper, 3 both.
unsigned long TMemoryManager::validateBlock(MemBlkHead* block)
{
    if (!block)
        return 0;
    unsigned char* lower = bytesOf(block) + MemBlkHeaderBytes;
    unsigned char* upper = lower + debugAreaSize + block->size;
    unsigned long result = 0;
    for (dword i = 0; i < debugAreaSize; i += MemBlkGuardWordBytes) {
        if (loadDword(lower + i) != TMemoryManager_Error_Checking_Mask)
            result |= 1;
        if (loadDword(upper + i) != TMemoryManager_Error_Checking_Mask)
            result |= 2;
    }
    return result;
}

// The block after block (not null) in its heap, or null at the heap's end
// or when it would not lie wholly inside the heap.
inline MemBlkHead* TMemoryManager::nextBlock(const Heap& heap, MemBlkHead* block)
{
    if (!(block->flags & MemBlkHead::hasNext))
        return nullptr;
    // The offset next comes from a block inside the heap, so it is below
    // 2^34 (endOf) and no sum here wraps: of holds' tests only the two
    // that can fail are made. The header is read once an empty block at
    // next would end inside the heap.
    std::uint64_t next = endOf(heap, block, block->size);
    std::uint64_t emptyEnd = next + heap.index.BlockOverhead();
    if (emptyEnd > heap.avail)
        return nullptr;
    auto* after = reinterpret_cast<MemBlkHead*>(heap.start + static_cast<std::uintptr_t>(next));
    return emptyEnd + after->size <= heap.avail ? after : nullptr;
}

// The block before block (not null) in its heap, found through its
// trailing size; null when it would start before the heap or its size does
// not end it at block, so a merge with it never reaches past block.
inline MemBlkHead* TMemoryManager::prevBlock(const Heap& heap, MemBlkHead* block)
{
    if (!(block->flags & MemBlkHead::hasPrev))
        return nullptr;
    std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(block) - heap.start;
    if (offset < heap.index.BlockOverhead())
        return nullptr;
    dword size = loadDword(bytesOf(block) - MemBlkTrailerBytes);
    std::uint64_t footprint = std::uint64_t{size} + heap.index.BlockOverhead();
    if (offset < footprint)
        return nullptr;
    auto* before = reinterpret_cast<MemBlkHead*>(bytesOf(block) - footprint);
    return before->size == size ? before : nullptr;
}

// First fit in address order: the lowest free block whose size can hold the
// request and a further empty block. A request whose footprint passes 32
// bits fits nowhere.
TMemFreeIndex::Fit TMemoryManager::firstFreeBlockGreaterThan(const Heap& heap, dword size)
{
    std::uint64_t need = std::uint64_t{size} + heap.index.BlockOverhead();
    return need > 0xFFFFFFFFu ? TMemFreeIndex::Fit{} : heap.index.FirstFit(need);
}

// Turns block, of old bytes, at least size + overhead, into a used block of
// size bytes followed by a free remainder, which may be empty. The flags'
// meaningful bits follow from where the blocks lie; only the spare bits are
// read, the block's from its own flags and the remainder's from the byte
// its header lands on. That byte mostly falls on a line the cache does not
// hold, so the line is requested first and the index is updated while it
// comes. Where block, used, takes in the free neighbour from, of fromSize
// bytes, and old counts both, the index moves from's record to the
// remainder: the merged block is never recorded nor written, since the
// split rewrites every byte a merge would have written. A used block that
// only shrinks passes itself as from, with no free bytes: the index then
// records the remainder alone. A block that the index has just found
// passes its fit, so that the index need not look for it again.
void TMemoryManager::splitBlock(const Heap& heap, MemBlkHead* block, dword size, dword old,
    MemBlkHead* from, dword fromSize, const TMemFreeIndex::Fit* fit)
{
    const dword guard = debugAreaSize, over = heap.index.BlockOverhead();
    const dword mask = TMemoryManager_Error_Checking_Mask;
    auto* rest = reinterpret_cast<MemBlkHead*>(bytesOf(block) + size + over);
    const dword restSize = old - size - over;
    __builtin_prefetch(rest, 1);
    const bool isLast = endOf(heap, block, old) >= heap.avail;
    const unsigned char blockSpare = block->flags & MemBlkHead::spareBits;
    if (fit)
        heap.index.Split(*fit, rest, restSize);
    else if (from)
        heap.index.Shift(from, fromSize, rest, restSize);
    else
        heap.index.Split(block, old, rest, restSize);
    const unsigned char restSpare = rest->flags & MemBlkHead::spareBits;
    writeBlock(bytesOf(block),
        blockSpare | MemBlkHead::isUsed | heap.flag | MemBlkHead::hasNext |
            (block != heap.first ? MemBlkHead::hasPrev : 0),
        size, guard, mask);
    writeBlock(bytesOf(rest),
        restSpare | MemBlkHead::isFree | heap.flag | MemBlkHead::hasPrev |
            (isLast ? 0 : MemBlkHead::hasNext),
        restSize, guard, mask);
}

// Makes first and the blocks after it up to and including last one free
// block of size bytes: its flags are first's, but for hasNext, which is
// last's. The index is updated once, before first's header changes.
void TMemoryManager::joinBlocks(const Heap& heap, MemBlkHead* first, MemBlkHead* last, dword size)
{
    heap.index.Merge(first, last, size);
    writeBlock(bytesOf(first),
        (first->flags & ~(MemBlkHead::isUsed | heap.otherFlag | MemBlkHead::hasNext)) |
            MemBlkHead::isFree | heap.flag | (last->flags & MemBlkHead::hasNext),
        size, debugAreaSize, TMemoryManager_Error_Checking_Mask);
}

// Joins first with the block directly after it (neither null) into one
// free block.
void TMemoryManager::mergeBlocks(const Heap& heap, MemBlkHead* first, MemBlkHead* second)
{
    joinBlocks(heap, first, second, first->size + second->size + heap.index.BlockOverhead());
}

// The index records only blocks whose header lies inside the heap, but a
// bad pointer may have changed a size since: a block is split only when it
// ends inside the heap. The fit's block is the one allocated, its size the
// free block's that was split; no block when none fits.
TMemFreeIndex::Fit TMemoryManager::allocateBlock(const Heap& heap, dword size)
{
    TMemFreeIndex::Fit fit = firstFreeBlockGreaterThan(heap, size);
    if (!fit.block || endOf(heap, fit.block, fit.size) > heap.avail)
        return {};
    splitBlock(heap, fit.block, size, fit.size, nullptr, 0, &fit);
    return fit;
}

// Frees block and merges it with free neighbours, all in one rewrite of
// the merged block (not null); null when it was free.
MemBlkHead* TMemoryManager::deallocateBlock(const Heap& heap, MemBlkHead* block)
{
    if (block->flags & MemBlkHead::isFree)
        return nullptr;
    MemBlkHead* before = prevBlock(heap, block);
    MemBlkHead* after = nextBlock(heap, block);
    releaseBlock(heap, block, before, after);
    return block;
}

// Frees block, used, between before and after, its neighbours as prevBlock
// and nextBlock find them (either null), and merges it with the free ones.
void TMemoryManager::releaseBlock(
    const Heap& heap, MemBlkHead* block, MemBlkHead* before, MemBlkHead* after)
{
    // The merged block's ends and size are gathered as each neighbour is
    // looked at, so that no flag of a join is kept for later tests.
    MemBlkHead* first = block;
    MemBlkHead* last = block;
    dword size = block->size;
    if (before && (before->flags & MemBlkHead::isFree)) {
        first = before;
        size += before->size + heap.index.BlockOverhead();
    }
    if (after && (after->flags & MemBlkHead::isFree)) {
        last = after;
        size += after->size + heap.index.BlockOverhead();
    }
    // Also inside a merged block the header says free, so that a second
    // release through the same pointer changes nothing.
    block->flags = (block->flags & ~MemBlkHead::isUsed) | MemBlkHead::isFree;
    if (first == last) {
        heap.index.Set(block, true);
        return;
    }
    joinBlocks(heap, first, last, size);
}

// Whether the free block of fit lies wholly before from or wholly past
// to's header (from at or before to): then taking it changed none of the
// bytes a release of a block between them reads, the headers from from's
// to to's and the trailing sizes between.
inline bool TMemoryManager::isApart(const Heap& heap, const TMemFreeIndex::Fit& fit,
    const MemBlkHead* from, const MemBlkHead* to) const
{
    std::uint64_t start = reinterpret_cast<std::uintptr_t>(fit.block) - heap.start;
    return endOf(heap, fit.block, fit.size) <=
        reinterpret_cast<std::uintptr_t>(from) - heap.start ||
        start >= reinterpret_cast<std::uintptr_t>(to) - heap.start + MemBlkHeaderBytes;
}

// Resizes in place into a free follower, else moves down into a free
// predecessor, else relocates; block unchanged when there is no room.
MemBlkHead* TMemoryManager::reallocateBlock(const Heap& heap, MemBlkHead* block, dword size)
{
    dword old = block->size;
    if (size == old)
        return block;
    bool shrinking = size < old;
    if (shrinking && old - size >= heap.index.BlockOverhead()) {
        splitBlock(heap, block, size, old, block, 0);
        return block;
    }
    // The neighbours are looked at only once a split in place cannot serve.
    MemBlkHead* after = nextBlock(heap, block);
    if (after && (after->flags & MemBlkHead::isFree) &&
        (shrinking || std::uint64_t{after->size} + old > size)) {
        splitBlock(
            heap, block, size, old + after->size + heap.index.BlockOverhead(), after, after->size);
        return block;
    }
    MemBlkHead* before = prevBlock(heap, block);
    if (before && (before->flags & MemBlkHead::isFree) &&
        (shrinking || std::uint64_t{before->size} + old > size)) {
        // The copy reaches neither before's header nor the remainder's.
        dword beforeSize = before->size;
        MemCopy(userOf(before), userOf(block), shrinking ? size : old);
        splitBlock(
            heap, before, size, beforeSize + old + heap.index.BlockOverhead(), before, beforeSize);
        return before;
    }
    TMemFreeIndex::Fit moved = allocateBlock(heap, size);
    if (!moved.block)
        return block;
    MemCopy(userOf(moved.block), userOf(block), shrinking ? size : old);
    // The split and the copy write only inside the free block taken, so
    // block and its neighbours are as they were found. On a heap a bad
    // pointer damaged, that block may overlap them, and the copy may have
    // changed block's header: the release then looks at them again.
    if (isApart(heap, moved, before ? before : block, after ? after : block))
        releaseBlock(heap, block, before, after);
    else if (holds(heap, reinterpret_cast<std::uintptr_t>(block)))
        deallocateBlock(heap, block);
    return moved.block;
}

// The named twins: each heap's block operations; they take null blocks.
MemBlkHead* TMemoryManager::firstStaticFreeBlockGreaterThan(dword size)
{
    return firstFreeBlockGreaterThan(staticHeap(), size).block;
}
MemBlkHead* TMemoryManager::firstCachedFreeBlockGreaterThan(dword size)
{
    return firstFreeBlockGreaterThan(cachedHeap(), size).block;
}
void TMemoryManager::splitStaticBlock(MemBlkHead* block, dword size)
{
    splitBlock(staticHeap(), block, size, block->size);
}
void TMemoryManager::splitCachedBlock(MemBlkHead* block, dword size)
{
    splitBlock(cachedHeap(), block, size, block->size);
}
void TMemoryManager::mergeStaticBlocks(MemBlkHead* first, MemBlkHead* second)
{
    if (first && second)
        mergeBlocks(staticHeap(), first, second);
}
void TMemoryManager::mergeCachedBlocks(MemBlkHead* first, MemBlkHead* second)
{
    if (first && second)
        mergeBlocks(cachedHeap(), first, second);
}
MemBlkHead* TMemoryManager::nextStaticBlock(MemBlkHead* block)
{
    return block ? nextBlock(staticHeap(), block) : nullptr;
}
MemBlkHead* TMemoryManager::nextCachedBlock(MemBlkHead* block)
{
    return block ? nextBlock(cachedHeap(), block) : nullptr;
}
MemBlkHead* TMemoryManager::prevStaticBlock(MemBlkHead* block)
{
    return block ? prevBlock(staticHeap(), block) : nullptr;
}
MemBlkHead* TMemoryManager::prevCachedBlock(MemBlkHead* block)
{
    return block ? prevBlock(cachedHeap(), block) : nullptr;
}
MemBlkHead* TMemoryManager::allocateStaticBlock(dword size)
{
    return allocateBlock(staticHeap(), size).block;
}
MemBlkHead* TMemoryManager::allocateCachedBlock(dword size)
{
    return allocateBlock(cachedHeap(), size).block;
}
MemBlkHead* TMemoryManager::deallocateStaticBlock(MemBlkHead* block)
{
    return block ? deallocateBlock(staticHeap(), block) : nullptr;
}
MemBlkHead* TMemoryManager::deallocateCachedBlock(MemBlkHead* block)
{
    return block ? deallocateBlock(cachedHeap(), block) : nullptr;
}
MemBlkHead* TMemoryManager::reallocateStaticBlock(MemBlkHead* block, dword size)
{
    return block ? reallocateBlock(staticHeap(), block, size) : nullptr;
}
MemBlkHead* TMemoryManager::reallocateCachedBlock(MemBlkHead* block, dword size)
{
    return block ? reallocateBlock(cachedHeap(), block, size) : nullptr;
}

// ---- The public operations ------------------------------------------------

// A block of size from heap, its footprint counted as used.
unsigned char* TMemoryManager::allocateIn(const Heap& heap, dword size)
{
    MemBlkHead* block = allocateBlock(heap, size).block;
    if (!block)
        return nullptr;
    heap.used += size + heap.index.BlockOverhead();
    heap.free -= size + heap.index.BlockOverhead();
    return userOf(block);
}

// The allocation path is one function: the manager's search and split and
// the index's functions, defined in its header, are inlined into it, once
// for each heap, so that each copy knows its heap's flags and fields.
__attribute__((flatten)) unsigned char* TMemoryManager::Allocate(dword size, dword heap)
{
    return heap == TMemoryManager_Static_Heap ? allocateIn(staticHeap(), size)
                                              : allocateIn(cachedHeap(), size);
}

// Releases p's block of heap, its footprint counted as free; p, or null.
// A free block is refused here, where its flags are read anyway, so that
// the release's result needs no test.
unsigned char* TMemoryManager::deallocateIn(const Heap& heap, unsigned char* p)
{
    std::uintptr_t at = headerAt(p);
    if (!holds(heap, at))
        return nullptr;
    auto* block = reinterpret_cast<MemBlkHead*>(at);
    if (block->flags & MemBlkHead::isFree)
        return nullptr;
    dword footprint = block->size + heap.index.BlockOverhead();
    deallocateBlock(heap, block);
    heap.used -= footprint;
    heap.free += footprint;
    return p;
}

// The release path is one function too, inlined once for each heap as the
// allocation path is. Under checking the whole call is out of line, so
// that p is not kept across the check.
__attribute__((flatten)) unsigned char* TMemoryManager::DeAllocate(unsigned char* p)
{
    if (TMemoryManager_Call_Checking) [[unlikely]]
        return checkedDeAllocate(p);
    return isStaticPointer(p) ? deallocateIn(staticHeap(), p) : deallocateIn(cachedHeap(), p);
}

// A released block is refused as a second release is: resizing it would
// hand out memory the index still offers.
unsigned char* TMemoryManager::reallocateIn(const Heap& heap, unsigned char* p, dword size)
{
    std::uintptr_t at = headerAt(p);
    if (!holds(heap, at))
        return p;
    auto* block = reinterpret_cast<MemBlkHead*>(at);
    if (block->flags & MemBlkHead::isFree)
        return p;
    dword old = block->size;
    MemBlkHead* result = reallocateBlock(heap, block, size);
    // Modular arithmetic: a shrink takes from used and gives to free.
    dword grown = result->size - old;
    heap.used += grown;
    heap.free -= grown;
    return userOf(result);
}

// Resizing is written once for both heaps and built once for each, as
// allocation and release are.
__attribute__((flatten)) unsigned char* TMemoryManager::ReAllocate(unsigned char* p, dword size)
{
    if (TMemoryManager_Call_Checking) [[unlikely]]
        checkCall("ReAllocate", p);
    return isStaticPointer(p) ? reallocateIn(staticHeap(), p, size)
                              : reallocateIn(cachedHeap(), p, size);
}

// Under checking the whole call is out of line, so that BlockSize itself
// needs no stack frame for the check.
dword TMemoryManager::BlockSize(unsigned char* p)
{
    if (TMemoryManager_Call_Checking) [[unlikely]]
        return checkedBlockSize(p);
    bool isStaticBlock;
    MemBlkHead* block = blockOf(p, isStaticBlock);
    return block ? block->size : 0;
}

// ---- Heap dumps -----------------------------------------------------------

void TMemoryManager::dumpStats()
{
    DOS_printf("The TMemoryManager object was setup using the following :\n\n"
               "TMemoryManager_Min_Total_RAM            = %d Kb\n"
               "TMemoryManager_Min_Static_RAM           = %d Kb\n"
               "TMemoryManager_Error_Checking_Enabled   = %s\n"
               "TMemoryManager_Error_Checking_Mask      = %X\n\n",
        static_cast<int>(TMemoryManager_Min_Total_RAM),
        static_cast<int>(TMemoryManager_Min_Static_RAM),
        TMemoryManager_Error_Checking_Enabled ? "true" : "false",
        TMemoryManager_Error_Checking_Mask);
}

// Addresses print as their low 32 bits, the target's address width.
void TMemoryManager::dumpMemStats()
{
    DOS_printf("The TMemoryManager object has detected the following :\n\n"
               "mem           = %P\n"
               "memAddr       = %X\n"
               "memAvail      = %d bytes\n"
               "memUsed       = %d bytes\n"
               "memFree       = %d bytes\n\n",
        static_cast<void*>(mem), static_cast<dword>(memAddr), static_cast<int>(memAvail),
        static_cast<int>(memUsed), static_cast<int>(memFree));
}

void TMemoryManager::dumpStaticStats()
{
    DOS_printf("The TMemoryManager object has used static ram as follows :\n\n"
               "staticMem     = %P\n"
               "staticMemAddr = %X\n"
               "staticAvail   = %d bytes\n"
               "staticUsed    = %d bytes\n"
               "staticFree    = %d bytes\n\n",
        static_cast<void*>(staticMem), static_cast<dword>(staticMemAddr),
        static_cast<int>(staticAvail), static_cast<int>(staticUsed), static_cast<int>(staticFree));
}

void TMemoryManager::dumpCachedStats()
{
    DOS_printf("The TMemoryManager object has used cached ram as follows :\n\n"
               "cacheMem      = %P\n"
               "cacheMemAddr  = %X\n"
               "cacheAvail    = %d bytes\n"
               "cacheUsed     = %d bytes\n"
               "cacheFree     = %d bytes\n\n",
        static_cast<void*>(cacheMem), static_cast<dword>(cacheMemAddr),
        static_cast<int>(cacheAvail), static_cast<int>(cacheUsed), static_cast<int>(cacheFree));
}

// Prints one block under number, then waits for a key (not for null).
void TMemoryManager::dumpBlock(MemBlkHead* block, unsigned long number)
{
    static const char* const debugLines[] = {
        "                DEBUG  : OKAY\n",
        "                DEBUG  : LOWER MEMORY ADDRESS CORRUPTED!!!\n",
        "                DEBUG  : UPPER MEMORY ADDRESS CORRUPTED!!!\n",
        "                DEBUG  : BOTH LOWER & UPPER MEMORY ADDRESSES CORRUPTED!!!\n",
    };
    dword shown = static_cast<dword>(number);
    if (!block) {
        DOS_printf("--- attempting to dump NULL block # %X ---\n", shown);
        return;
    }
    unsigned char f = block->flags;
    DOS_printf("--- block # %X ---\n", shown);
    DOS_printf("                SIZE   : %lu\n", block->size);
    DOS_printf("                USED   : %s\n", yesNo(f, MemBlkHead::isUsed));
    DOS_printf("                FREE   : %s\n", yesNo(f, MemBlkHead::isFree));
    DOS_printf("                STATIC : %s\n", yesNo(f, MemBlkHead::isStatic));
    DOS_printf("                CACHED : %s\n", yesNo(f, MemBlkHead::isCached));
    DOS_printf("                NEXT   : %s\n", yesNo(f, MemBlkHead::hasNext));
    DOS_printf("                PREV   : %s\n", yesNo(f, MemBlkHead::hasPrev));
    DOS_printf("%s", debugLines[validateBlock(block)]);
    DOS_printf("\n\n");
    TMemoryManager_Dump_Key_Wait();
}

// A pointer whose block does not lie inside a heap dumps as the null block.
void TMemoryManager::dumpBlock(unsigned char* p)
{
    bool isStaticBlock;
    dumpBlock(blockOf(p, isStaticBlock), 0xFFFF);
}

// Prints a heap's blocks in address order; stops before the first block
// after the first whose guard areas are damaged, and before a block that
// does not lie inside the heap.
void TMemoryManager::dumpBlocks(const Heap& heap, const char* title)
{
    DOS_printf("\n\n\n\n");
    DOS_printf("%s", title);
    if (!heap.first || !holds(heap, heap.start))
        return;
    unsigned long number = 0;
    for (MemBlkHead* block = heap.first;;) {
        dumpBlock(block, number);
        block = nextBlock(heap, block);
        if (!block || validateBlock(block) != 0)
            return;
        ++number;
    }
}

void TMemoryManager::dumpStaticBlocks()
{
    dumpBlocks(staticHeap(), ">>>>>>>> WALKING THE STATIC HEAP <<<<<<<<<<<<\n");
}

void TMemoryManager::dumpCachedBlocks()
{
    dumpBlocks(cachedHeap(), ">>>>>>>> WALKING THE CACHED HEAP <<<<<<<<<<<<\n");
}

// ---- Heap checker ---------------------------------------------------------

namespace {

const char* heapName(unsigned char flag)
{
    return flag == MemBlkHead::isStatic ? "static" : "cached";
}

}  // namespace

// The first invariant of its layout broken by the block at offset at of
// heap, an offset inside it, or null: the block lies in the heap, its flags
// say used or free, its heap and its place, and its trailing size is its
// size. Nothing is read outside the heap.
const char* TMemoryManager::blockFault(const Heap& heap, std::uint64_t at)
{
    if (heap.avail - at < overhead())
        return "block inside the heap";
    auto* block = reinterpret_cast<MemBlkHead*>(heap.start + static_cast<std::uintptr_t>(at));
    unsigned char f = block->flags;
    std::uint64_t footprint = std::uint64_t{block->size} + overhead();
    if (at + footprint > heap.avail)
        return "block inside the heap";
    if (bool(f & MemBlkHead::isUsed) == bool(f & MemBlkHead::isFree))
        return "used xor free";
    if (!(f & heap.flag) || (f & heap.otherFlag))
        return "its heap's flag";
    if (bool(f & MemBlkHead::hasPrev) != (at != 0))
        return "hasPrev iff not first";
    if (bool(f & MemBlkHead::hasNext) != (at + footprint != heap.avail))
        return "hasNext iff not last";
    if (loadDword(bytesOf(block) + footprint - MemBlkTrailerBytes) != block->size)
        return "trailing size = size";
    return nullptr;
}

// Walks a heap from its first block: every block's layout and guards, the
// index recording exactly the free blocks that could fit a request, the
// used counter the sum of the used footprints, the counters' sum, and the
// index's own consistency. The first broken one goes into fault.
bool TMemoryManager::checkHeap(const Heap& heap, MemHeapFault& fault)
{
    fault = {nullptr, heapName(heap.flag), 0};
    auto broken = [&fault](const char* invariant, std::uint64_t at) {
        fault.invariant = invariant;
        fault.offset = static_cast<dword>(at);
        return false;
    };
    if (!heap.first)
        return heap.avail == 0 || broken("a first block", 0);
    std::uint64_t usedSum = 0;
    dword freeBlocks = 0;
    std::uint64_t at = 0;  // the block's offset in the heap
    while (at < heap.avail) {
        if (const char* invariant = blockFault(heap, at))
            return broken(invariant, at);
        auto* block = reinterpret_cast<MemBlkHead*>(heap.start + static_cast<std::uintptr_t>(at));
        unsigned long guards = validateBlock(block);
        if (guards != 0)
            return broken(guards & 1 ? "lower guard intact" : "upper guard intact", at);
        bool used = block->flags & MemBlkHead::isUsed;
        bool recorded = !used && heap.index.Records(block->size);
        if (heap.index.Holds(block) != recorded)
            return broken("the index records the free blocks that fit", at);
        std::uint64_t footprint = std::uint64_t{block->size} + overhead();
        usedSum += used ? footprint : 0;
        freeBlocks += recorded ? 1 : 0;
        at += footprint;
    }
    if (usedSum != heap.used)
        return broken("used = sum of used footprints", heap.avail);
    if (heap.used + std::uint64_t{heap.free} != heap.avail - std::uint64_t{overhead()})
        return broken("used + free = avail - 2G - 9", heap.avail);
    if (heap.index.Count() != freeBlocks)
        return broken("the index counts its blocks", heap.avail);
    const char* invariant = nullptr;
    std::size_t offset = 0;
    return heap.index.IsConsistent(invariant, offset) || broken(invariant, offset);
}

namespace {

bool stoppingAtBadCall = false;  // calls made while the program stops are not checked

// Stops the program at a bad call, its text formatted as DOS_printf does:
// through the debug channel's fatal message while a screen object exists,
// else, or when the channel is disabled, on standard error; status 1.
[[noreturn]] void stopAtBadCall(const char* format, ...)
{
    char text[256];
    std::va_list args;
    va_start(args, format);
    DOS_vsprintf(text, sizeof text, format, args);
    va_end(args);
    stoppingAtBadCall = true;
    if (TheScreen != nullptr)
        DebugMsg(Debug_Fatal, "%s", text);
    std::fprintf(stderr, "%s\n", text);
    std::exit(1);
}

}  // namespace

// Returns only when p is the user pointer of a used block of its heap (by
// address, as for every call) with both guards intact: the walk from the
// heap's first block, checking each block's layout on the way, must land on
// p's block. Kept out of line, so that the calls pay one branch when
// checking is off.
__attribute__((noinline, cold)) void TMemoryManager::checkCall(const char* call, unsigned char* p)
{
    if (stoppingAtBadCall)
        return;
    void* shown = p;
    if (p == nullptr)
        stopAtBadCall("TMemoryManager::%s(%P): a null pointer", call, shown);
    std::uintptr_t at = headerAt(p);
    bool inStatic = isStaticPointer(p);
    if (!inStatic && at - cacheMemAddr >= cacheAvail)
        stopAtBadCall("TMemoryManager::%s(%P): outside both heaps", call, shown);
    Heap heap = inStatic ? staticHeap() : cachedHeap();
    const char* name = heapName(heap.flag);
    const std::uint64_t target = at - heap.start;
    std::uint64_t offset = 0, before = 0;
    while (offset < target) {
        if (const char* invariant = blockFault(heap, offset))
            stopAtBadCall("TMemoryManager::%s(%P): the %s heap is damaged before it: the block at "
                          "offset %lu breaks \"%s\"",
                call, shown, name, static_cast<dword>(offset), invariant);
        before = offset;
        auto* block =
            reinterpret_cast<MemBlkHead*>(heap.start + static_cast<std::uintptr_t>(before));
        offset += std::uint64_t{block->size} + overhead();
    }
    if (offset != target) {
        auto* container =
            reinterpret_cast<MemBlkHead*>(heap.start + static_cast<std::uintptr_t>(before));
        void* user = userOf(container);
        stopAtBadCall(
            "TMemoryManager::%s(%P): not a block start of the %s heap (inside the %s block at %P)",
            call, shown, name, (container->flags & MemBlkHead::isUsed) ? "used" : "free", user);
    }
    auto* block = reinterpret_cast<MemBlkHead*>(at);
    if ((block->flags & (MemBlkHead::isUsed | MemBlkHead::isFree)) == MemBlkHead::isFree)
        stopAtBadCall("TMemoryManager::%s(%P): block already released", call, shown);
    if (const char* invariant = blockFault(heap, offset))
        stopAtBadCall("TMemoryManager::%s(%P): its block breaks \"%s\"", call, shown, invariant);
    static const char* const guardDamage[] = {
        nullptr, "lower guard damaged", "upper guard damaged", "lower and upper guards damaged"};
    if (unsigned long guards = validateBlock(block))
        stopAtBadCall("TMemoryManager::%s(%P): %s", call, shown, guardDamage[guards]);
}

// DeAllocate of a pointer that checkCall let through.
__attribute__((noinline, cold)) unsigned char* TMemoryManager::checkedDeAllocate(unsigned char* p)
{
    checkCall("DeAllocate", p);
    return isStaticPointer(p) ? deallocateIn(staticHeap(), p) : deallocateIn(cachedHeap(), p);
}

// BlockSize of a pointer that checkCall let through: a used block's size.
__attribute__((noinline, cold)) dword TMemoryManager::checkedBlockSize(unsigned char* p)
{
    checkCall("BlockSize", p);
    return reinterpret_cast<MemBlkHead*>(headerAt(p))->size;
}

bool TMemoryManager::checkHeaps(MemHeapFault& fault)
{
    return checkHeap(staticHeap(), fault) && checkHeap(cachedHeap(), fault);
}

bool TMemoryManager::checkHeaps()
{
    MemHeapFault fault;
    return checkHeaps(fault);
}

// ---- Allocation operators -------------------------------------------------

void* MemMgrNew(std::size_t size) noexcept
{
    return size > 0xFFFFFFFFu
        ? nullptr
        : MemMgr.Allocate(static_cast<dword>(size), TMemoryManager_Static_Heap);
}

void MemMgrDelete(void* p) noexcept
{
    if (p)
        MemMgr.DeAllocate(static_cast<unsigned char*>(p));
}

// ---- Memory utilities -----------------------------------------------------

void MemCopy(unsigned char* dst, const unsigned char* src, dword count)
{
    std::size_t i = 0;
    // Unrolled, the loop's count is kept once for four units instead of for
    // each; the units are still read and written one at a time, in order.
#pragma GCC unroll 4
    for (dword n = count / 4; n > 0; --n, i += 4) {
        std::uint32_t unit;
        std::memcpy(&unit, src + i, 4);
        std::memcpy(dst + i, &unit, 4);
    }
    if (count & 2) {
        std::uint16_t unit;
        std::memcpy(&unit, src + i, 2);
        std::memcpy(dst + i, &unit, 2);
        i += 2;
    }
    if (count & 1)
        dst[i] = src[i];
}

void MemSet(unsigned char* dst, unsigned char value, dword count)
{
    std::uint32_t unit = value * 0x01010101u;
    std::size_t i = 0;
    for (dword n = count / 4; n > 0; --n, i += 4)
        std::memcpy(dst + i, &unit, 4);
    if (count & 2) {
        std::memcpy(dst + i, &unit, 2);
        i += 2;
    }
    if (count & 1)
        dst[i] = value;
}

void MemSet(unsigned char* dst, std::uint16_t value, dword count)
{
    std::uint32_t unit = value * 0x00010001u;
    std::size_t i = 0;
    for (dword n = count / 2; n > 0; --n, i += 4)
        std::memcpy(dst + i, &unit, 4);
    if (count & 1)
        std::memcpy(dst + i, &value, 2);
}

void MemSet(std::uint32_t* dst, std::uint32_t value, dword count)
{
    auto* bytes = reinterpret_cast<unsigned char*>(dst);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(bytes + 4 * i, &value, 4);
}

bool MemCmp(const unsigned char* a, const unsigned char* b, dword count)
{
    std::size_t i = 0;
    for (dword n = count / 4; n > 0; --n, i += 4) {
        std::uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        if (x != y)
            return false;
    }
    if (count & 2) {
        std::uint16_t x, y;
        std::memcpy(&x, a + i, 2);
        std::memcpy(&y, b + i, 2);
        if (x != y)
            return false;
        i += 2;
    }
    return (count & 1) ? a[i] == b[i] : true;
}
