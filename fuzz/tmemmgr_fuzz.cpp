// tmemmgr_fuzz.cpp: the memory manager against a model of its two heaps.
//
// Each input lays out fresh heaps (4 KB static, 12 KB cached) on an arena
// between two inaccessible pages, under one of four guard configurations,
// and runs the steps it encodes: allocations in either heap, releases,
// resizes and size queries of the blocks handed out, writes into their
// data, and the same three calls with pointers the heaps did not hand out
// (inside blocks, released, near either end of a heap, outside the arena).
//
// The model holds each heap's blocks in address order and does what the
// manager documents: first fit that always splits, a release merging with
// free neighbours, a resize in place, into a free follower, into a free
// predecessor or by moving. After every step the heap checker must pass and
// the heaps, the counters and each call's answer must be the model's.
//
// A pointer whose block does not lie inside a heap must be refused and
// change nothing, as must a release of a free block, and a size query never
// changes anything. Any other call with a bad pointer may damage the heaps:
// from then on the input only goes on, with the checker run after every
// step, for the guard pages and the sanitizers to catch an access outside.
#include "fuzz/fuzz_check.h"
#include "tmemmgr.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/mman.h>
#include <vector>

namespace {

constexpr std::size_t page = 4096;
constexpr dword staticKb = 4;
constexpr dword arenaBytes = 4 * page;

unsigned char* mapArena()
{
    void* region =
        mmap(nullptr, arenaBytes + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        std::abort();
    auto* arena = static_cast<unsigned char*>(region) + page;
    if (mprotect(arena, arenaBytes, PROT_READ | PROT_WRITE) != 0)
        std::abort();
    return arena;
}

unsigned char* const arena = mapArena();

int step = 0;

dword loadDword(std::uintptr_t at)
{
    dword v;
    std::memcpy(&v, reinterpret_cast<const void*>(at), 4);
    return v;
}

struct ModelBlock {
    dword size;
    bool used;
};

// One heap as the manager documents it.
class ModelHeap {
public:
    ModelHeap(std::uintptr_t start, dword avail, dword overhead, dword guard)
        : start(start), avail(avail), over(overhead),
          guard(guard), blocks{{avail - overhead, false}}
    {}

    std::uintptr_t userOf(std::size_t i) const
    {
        std::uintptr_t at = start;
        for (std::size_t j = 0; j < i; ++j)
            at += blocks[j].size + over;
        return at + MemBlkHeaderBytes + guard;
    }
    // The block whose user pointer is p, or -1.
    long blockAt(std::uintptr_t p) const
    {
        std::uintptr_t at = start + MemBlkHeaderBytes + guard;
        for (std::size_t j = 0; j < blocks.size() && at <= p; ++j) {
            if (at == p)
                return static_cast<long>(j);
            at += blocks[j].size + over;
        }
        return -1;
    }
    dword freeBytes() const { return avail - over - used; }

    // The index of the new block, or -1.
    long allocate(dword size)
    {
        long i = firstFit(size);
        if (i >= 0) {
            split(static_cast<std::size_t>(i), size);
            used += size + over;
        }
        return i;
    }
    void release(std::size_t i)
    {
        used -= blocks[i].size + over;
        markFree(i);
    }
    // The index of the block now holding the data.
    std::size_t resize(std::size_t i, dword size)
    {
        dword old = blocks[i].size;
        if (size == old)
            return i;
        bool afterFree = i + 1 < blocks.size() && !blocks[i + 1].used;
        bool beforeFree = i > 0 && !blocks[i - 1].used;
        bool shrinking = size < old;
        std::size_t at = i;
        if (shrinking && old - size >= over) {
            split(i, size);
        } else if (afterFree && (shrinking || std::uint64_t{blocks[i + 1].size} + old > size)) {
            merge(i);
            split(i, size);
        } else if (beforeFree && (shrinking || std::uint64_t{blocks[i - 1].size} + old > size)) {
            merge(i - 1);
            at = i - 1;
            split(at, size);
        } else {
            long j = firstFit(size);
            if (j < 0)
                return i;
            split(static_cast<std::size_t>(j), size);
            std::uintptr_t moved = userOf(static_cast<std::size_t>(j));
            markFree(static_cast<std::size_t>(j) < i ? i + 1 : i);
            at = static_cast<std::size_t>(blockAt(moved));
        }
        used += size - old;
        return at;
    }

    const std::uintptr_t start;
    const dword avail;
    const dword over;
    const dword guard;
    std::vector<ModelBlock> blocks;
    dword used = 0;

private:
    long firstFit(dword size) const
    {
        std::uint64_t need = std::uint64_t{size} + over;
        for (std::size_t j = 0; j < blocks.size(); ++j)
            if (!blocks[j].used && blocks[j].size >= need)
                return static_cast<long>(j);
        return -1;
    }
    void split(std::size_t i, dword size)
    {
        dword rest = blocks[i].size - size - over;
        blocks[i] = {size, true};
        blocks.insert(blocks.begin() + static_cast<long>(i) + 1, {rest, false});
    }
    void merge(std::size_t i)
    {
        blocks[i] = {blocks[i].size + blocks[i + 1].size + over, false};
        blocks.erase(blocks.begin() + static_cast<long>(i) + 1);
    }
    void markFree(std::size_t i)
    {
        blocks[i].used = false;
        if (i > 0 && !blocks[i - 1].used)
            merge(--i);
        if (i + 1 < blocks.size() && !blocks[i + 1].used)
            merge(i);
    }
};

// A block handed out, with the bytes it must hold.
struct Live {
    unsigned char* p;
    int heap;  // 0 static, 1 cached
    std::vector<unsigned char> bytes;
};

struct Configuration {
    bool checking;
    dword depth;
};
constexpr Configuration configurations[] = {{true, 2}, {false, 2}, {true, 1}, {true, 3}};

enum class Call { DeAllocate, ReAllocate, BlockSize };

class Run {
public:
    Run(FuzzedDataProvider& in, const Configuration& c) : in(in)
    {
        TMemoryManager_Error_Checking_Enabled = c.checking;
        TMemoryManager_Error_Checking_Depth = c.depth;
        TMemoryManager_Min_Static_RAM = staticKb;
        std::memset(arena, 0, arenaBytes);
        mm.emplace(arena, arenaBytes);
        guard = mm->debugAreaSize;
        over = 2 * guard + MemBlkOverheadBytes;
        model[0].emplace(mm->staticMemAddr, mm->staticAvail, over, guard);
        model[1].emplace(mm->cacheMemAddr, mm->cacheAvail, over, guard);
    }

    void Go()
    {
        agrees();
        for (step = 1; in.remaining_bytes() > 0; ++step) {
            switch (in.ConsumeIntegralInRange(0, 9)) {
            case 0:
            case 1:
            case 2: allocate(); break;
            case 3: release(); break;
            case 4: resize(); break;
            case 5: sizeOf(); break;
            case 6: write(); break;
            default: badPointer(); break;
            }
            if (damaged)
                mm->checkHeaps();
            else
                agrees();
        }
        if (!damaged)
            for (const Live& b : live)
                check(std::equal(b.bytes.begin(), b.bytes.end(), b.p), "a block lost its data");
    }

private:
    dword size()
    {
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return in.ConsumeIntegralInRange<dword>(0, 64);
        case 1: return in.ConsumeIntegralInRange<dword>(0, 600);
        case 2: return in.ConsumeIntegralInRange<dword>(0, arenaBytes);
        default: return 0xFFFFFFFFu - in.ConsumeIntegralInRange<dword>(0, 64);
        }
    }
    Live* pick()
    {
        if (live.empty())
            return nullptr;
        return &live[in.ConsumeIntegralInRange<std::size_t>(0, live.size() - 1)];
    }
    void fill(Live& b, std::size_t from)
    {
        for (std::size_t k = from; k < b.bytes.size(); ++k)
            b.bytes[k] = static_cast<unsigned char>(step * 31 + k);
        if (!damaged)
            std::copy(b.bytes.begin() + static_cast<long>(from), b.bytes.end(), b.p + from);
    }

    void allocate()
    {
        int heap = in.ConsumeBool() ? 0 : 1;
        static constexpr dword cachedSelectors[] = {0, 1, 5, 8, 0xFFFFFFFFu};
        dword selector = heap == 0 ? TMemoryManager_Static_Heap
                                   : cachedSelectors[in.ConsumeIntegralInRange(0, 4)];
        dword n = size();
        unsigned char* p = mm->Allocate(n, selector);
        if (!damaged) {
            long i = model[heap]->allocate(n);
            check(reinterpret_cast<std::uintptr_t>(p) ==
                    (i < 0 ? 0 : model[heap]->userOf(static_cast<std::size_t>(i))),
                "Allocate answered another block than the model's");
        }
        if (p && !damaged) {
            live.push_back({p, heap, std::vector<unsigned char>(n)});
            fill(live.back(), 0);
        } else if (p) {
            live.push_back({p, heap, {}});
        }
    }

    void release()
    {
        Live* b = pick();
        if (!b)
            return;
        if (!damaged) {
            check(std::equal(b->bytes.begin(), b->bytes.end(), b->p), "a block lost its data");
            model[b->heap]->release(static_cast<std::size_t>(
                model[b->heap]->blockAt(reinterpret_cast<std::uintptr_t>(b->p))));
        }
        unsigned char* answer = mm->DeAllocate(b->p);
        check(damaged || answer == b->p, "DeAllocate refused a block handed out");
        remember(b->p);
        *b = std::move(live.back());
        live.pop_back();
    }

    void resize()
    {
        Live* b = pick();
        if (!b)
            return;
        dword n = size();
        unsigned char* r = mm->ReAllocate(b->p, n);
        if (damaged) {
            b->p = r;
            return;
        }
        ModelHeap& h = *model[b->heap];
        std::size_t at = h.resize(
            static_cast<std::size_t>(h.blockAt(reinterpret_cast<std::uintptr_t>(b->p))), n);
        check(reinterpret_cast<std::uintptr_t>(r) == h.userOf(at),
            "ReAllocate answered another block than the model's");
        std::size_t kept = std::min<std::size_t>(b->bytes.size(), h.blocks[at].size);
        check(std::equal(b->bytes.begin(), b->bytes.begin() + static_cast<long>(kept), r),
            "ReAllocate lost data");
        if (r != b->p)
            remember(b->p);
        b->p = r;
        b->bytes.resize(h.blocks[at].size);
        fill(*b, kept);
    }

    void sizeOf()
    {
        Live* b = pick();
        if (!b)
            return;
        dword n = mm->BlockSize(b->p);
        check(damaged || n == b->bytes.size(), "BlockSize is not the block's size");
    }

    // Bytes of the input into a block's data, where the bad pointers below
    // find their headers. Kept inside the arena once the heaps are damaged.
    void write()
    {
        Live* b = pick();
        if (!b)
            return;
        std::size_t length = damaged ? 64 : b->bytes.size();
        std::size_t from = in.ConsumeIntegralInRange<std::size_t>(0, length);
        std::vector<unsigned char> data =
            in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<std::size_t>(0, 16));
        for (std::size_t k = 0; k < data.size() && from + k < length; ++k) {
            unsigned char* at = b->p + from + k;
            if (at < arena || at >= arena + arenaBytes)
                break;
            *at = data[k];
            if (!damaged)
                b->bytes[from + k] = data[k];
        }
    }

    void remember(unsigned char* p)
    {
        if (released.size() == 16)
            released.erase(released.begin());
        released.push_back(p);
    }

    std::uintptr_t heapStart(int h) const { return h == 0 ? mm->staticMemAddr : mm->cacheMemAddr; }
    std::uintptr_t heapEnd(int h) const
    {
        return heapStart(h) + (h == 0 ? mm->staticAvail : mm->cacheAvail);
    }

    std::uintptr_t badAddress()
    {
        std::uintptr_t user = MemBlkHeaderBytes + guard;
        int h = in.ConsumeBool() ? 0 : 1;
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            if (Live* b = pick())
                return reinterpret_cast<std::uintptr_t>(b->p) +
                    in.ConsumeIntegralInRange<int>(-int(user) - 8, 64);
            return heapStart(h) + user;
        case 1:
            if (!released.empty())
                return reinterpret_cast<std::uintptr_t>(
                    released[in.ConsumeIntegralInRange<std::size_t>(0, released.size() - 1)]);
            return 0;
        case 2:
            return heapEnd(h) + user - in.ConsumeIntegralInRange<std::uintptr_t>(0, 2 * over + 8);
        case 3:
            return heapStart(h) + user +
                in.ConsumeIntegralInRange<int>(-int(user) - 8, int(over) + 8);
        case 4: {
            static unsigned char elsewhere[64];
            const std::uintptr_t outside[] = {0, reinterpret_cast<std::uintptr_t>(arena) - 1,
                reinterpret_cast<std::uintptr_t>(arena) + arenaBytes + user,
                reinterpret_cast<std::uintptr_t>(elsewhere) + 32, ~std::uintptr_t{0}};
            return outside[in.ConsumeIntegralInRange(0, 4)];
        }
        default:
            return reinterpret_cast<std::uintptr_t>(arena) +
                in.ConsumeIntegralInRange<dword>(0, arenaBytes);
        }
    }

    void badPointer()
    {
        std::uintptr_t address = badAddress();
        auto* p = reinterpret_cast<unsigned char*>(address);
        Call call = static_cast<Call>(in.ConsumeIntegralInRange(0, 2));
        dword n = call == Call::ReAllocate ? size() : 0;
        for (const Live& b : live)
            if (b.p == p)
                return;  // handed out after all
        // Where the block would lie, by the documented rule: the heap by
        // address, then room for the header's size to its end.
        std::uintptr_t at = address - MemBlkHeaderBytes - guard;
        int h = at - mm->staticMemAddr < mm->staticAvail ? 0 : 1;
        std::uintptr_t offset = at - heapStart(h), avail = heapEnd(h) - heapStart(h);
        bool inside = offset < avail && avail - offset >= over &&
            avail - offset - over >= loadDword(at + offsetof(MemBlkHead, size));
        dword headerSize = inside ? loadDword(at + offsetof(MemBlkHead, size)) : 0;
        bool isFree = inside && (*reinterpret_cast<unsigned char*>(at) & MemBlkHead::isFree);
        bool mustNotChange = !inside || call == Call::BlockSize ||
            (isFree && (call == Call::DeAllocate || call == Call::ReAllocate));
        std::vector<unsigned char> before(arena, arena + arenaBytes);
        switch (call) {
        case Call::DeAllocate: {
            unsigned char* r = mm->DeAllocate(p);
            check(damaged || !mustNotChange || r == nullptr,
                "DeAllocate took a pointer it must refuse");
            break;
        }
        case Call::ReAllocate: {
            unsigned char* r = mm->ReAllocate(p, n);
            check(damaged || !mustNotChange || r == p, "ReAllocate took a pointer it must refuse");
            break;
        }
        case Call::BlockSize:
            check(damaged || mm->BlockSize(p) == headerSize,
                "BlockSize of a bad pointer is not its header's size");
            break;
        }
        if (damaged)
            return;
        if (mustNotChange)
            check(std::equal(before.begin(), before.end(), arena),
                "a call that must change nothing changed the arena");
        else
            damaged = true;
    }

    // The heap checker passes, and the heaps, counters and layout are the model's.
    void agrees()
    {
        MemHeapFault fault;
        check(mm->checkHeaps(fault), "step %d: the %s heap breaks \"%s\" at offset %lu", step,
            fault.heap, fault.invariant, static_cast<unsigned long>(fault.offset));
        check(mm->staticUsed == model[0]->used && mm->staticFree == model[0]->freeBytes(),
            "static counters");
        check(mm->cacheUsed == model[1]->used && mm->cacheFree == model[1]->freeBytes(),
            "cached counters");
        for (int h = 0; h < 2; ++h) {
            MemBlkHead* b = h == 0 ? mm->staticMem : mm->cacheMem;
            for (const ModelBlock& m : model[h]->blocks) {
                check(b && b->size == m.size && bool(b->flags & MemBlkHead::isUsed) == m.used,
                    "the heap is not the model's");
                b = h == 0 ? mm->nextStaticBlock(b) : mm->nextCachedBlock(b);
            }
            check(!b, "the heap has more blocks than the model");
        }
    }

    FuzzedDataProvider& in;
    std::optional<TMemoryManager> mm;
    std::optional<ModelHeap> model[2];
    dword guard = 0;
    dword over = 0;
    std::vector<Live> live;
    std::vector<unsigned char*> released;
    bool damaged = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const Configuration& c = configurations[in.ConsumeIntegralInRange(0, 3)];
    Run(in, c).Go();
    return 0;
}
