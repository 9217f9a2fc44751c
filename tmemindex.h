// tmemindex.h: the memory manager's index of each heap's free blocks, kept in
// host memory beside the heap (never inside it). Private to the memory
// manager.
//
// Invariants:
// - it records exactly the heap's free blocks of at least the block overhead;
// - at most one recorded block starts in each granule;
// - a granule's entry is 0, or 1 + where in the granule its block starts;
// - a group's code is the code of its largest recorded block's size;
// - every node's code is the largest of its children's;
// - no recorded block starts in a granule below low;
// - codes order as the sizes do, exact below 16384;
// - on a heap whose headers are intact, FirstFit answers what a walk from
//   the heap's first block answers.
#pragma once

#include "orvane20.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

struct MemBlkHead;

// The free blocks of one heap that could hold a request, in address order.
// A request needs its size plus the block overhead, so a smaller free block
// fits no request and is left out. Most of a fragmented heap's free blocks
// are such remnants of splits.
//
// The index has three layers (tmemindex.md draws them and gives the
// measurements behind each choice):
// - granules: the heap in pieces no larger than the smallest recorded
//   block, so at most one recorded block starts in each. A granule's byte
//   says where its block starts, or that none does.
// - groups: 16 granules in a row. A group's code is the code of the size
//   of its largest recorded block.
// - levels: a 16-way tree over the groups. A node's code is the largest
//   of its 16 children's codes.
// A code is a size in 16 bits: exact below 16384, rounded up above. Eight
// codes fit in one SSE2 register, so one compare covers half a row. Sizes
// are read from the blocks' headers, except for a group's only block when
// its group's code is exact.
class TMemFreeIndex {
public:
    // An index points into its own arrays and at its own aboveRoot.
    TMemFreeIndex() = default;
    TMemFreeIndex(const TMemFreeIndex&) = delete;
    TMemFreeIndex& operator=(const TMemFreeIndex&) = delete;
    // Empties the index for a heap of size bytes at start whose blocks each
    // take overhead bytes besides their user bytes.
    void Reset(unsigned char* start, dword size, dword overhead);
    // Records whether block (of this heap) is a free block that could fit a
    // request. Call after writing the header of a block that becomes free
    // or grows, and before rewriting the header of one that stops being free.
    void Set(MemBlkHead* block, bool isFreeNow);
    // Records that block, free or used and oldSize bytes until now, is used
    // and that rest, restSize bytes, starts after it, free: one pass over
    // the tree for both. Reads neither block's header, so it may come
    // before they are written.
    void Split(MemBlkHead* block, dword oldSize, MemBlkHead* rest, dword restSize);
    // Records that the free block from, fromSize bytes, now starts at to
    // with toSize bytes, since a used neighbour grew or moved into it:
    // from's record, if any, goes and to is raised in one pass. A fromSize
    // of 0 stands for no free block: from is a used block that gave up its
    // end, to. Reads neither header.
    void Shift(MemBlkHead* from, dword fromSize, MemBlkHead* to, dword toSize);
    // Records that first, free or used, and the blocks after it up to and
    // including last are one free block of size bytes, first's: last's
    // record, if any, goes and first is raised to size in one pass. Reads
    // last's header but not first's, so it comes before first's header is
    // rewritten. The blocks between are used ones, which have no record.
    void Merge(MemBlkHead* first, MemBlkHead* last, dword size);
    // A free block that FirstFit found: its size and what the index knows
    // of where it lies, so that its split (Split of a Fit) does not work
    // that out again.
    struct Fit {
        MemBlkHead* block;    // null when nothing fits
        dword size;           // the block's size
        std::size_t granule;  // the granule that records it
        unsigned found;       // its group's granules that record a block, bit c for granule c
    };
    // The lowest free block whose size is at least need.
    Fit FirstFit(std::uint64_t need);
    // Split of the block of a fit FirstFit found, with nothing recorded
    // or taken since: the fit says where the block's record lies.
    void Split(const Fit& fit, MemBlkHead* rest, dword restSize);
    // Whether block is recorded as free.
    bool Holds(MemBlkHead* block) const;
    // Whether a free block of size is one the index records.
    bool Records(dword size) const { return size >= smallest; }
    // The block overhead of the heap, as Reset was told it.
    dword BlockOverhead() const { return smallest; }
    // Number of free blocks recorded, counted in the granules.
    dword Count() const;
    // Every group's code matches its headers, every node's code is the
    // largest of its children's and no block is recorded below low. Where
    // one does not hold, invariant names it and offset is that of the first
    // granule it concerns, from the heap's start.
    bool IsConsistent(const char*& invariant, std::size_t& offset) const;

    // Where a block's size lies in its header (the byte after its flags).
    static constexpr std::size_t sizeOffset = 1;

    // A size's code, and the number of entries in a row: a node's children
    // or a group's granules.
    using Code = std::uint16_t;
    static constexpr std::size_t fanOut = 16;

    // The kernels that look at one row of fanOut entries.
    struct ScalarRows {
        // A mask of the codes that reach need (at least 1), bit c for entry c.
        static unsigned AtLeast(const Code* row, Code need);
        // A mask of the granule entries that are not 0, bit c for entry c.
        static unsigned FreeIn(const unsigned char* row);
        // The largest code of the row.
        static Code Max(const Code* row);
    };
#ifdef __SSE2__
    struct Sse2Rows {
        static unsigned AtLeast(const Code* row, Code need);
        static unsigned FreeIn(const unsigned char* row);
        static Code Max(const Code* row);
    };
    using Rows = Sse2Rows;
#else
    using Rows = ScalarRows;
#endif

private:
    static constexpr dword exactCodes = 16384;  // sizes below are their own codes
    // Levels of a heap of 2^32 bytes in granules of 16 (the smallest).
    static constexpr std::size_t maxLevels = 8;

    static Code codeOf(std::uint64_t size);
    static dword sizeOf(const MemBlkHead* block);
    MemBlkHead* blockAt(std::size_t granuleIndex) const;
    std::size_t granuleOf(MemBlkHead* block) const;
    unsigned char entryOf(MemBlkHead* block) const;
    void mark(std::size_t granuleIndex, MemBlkHead* block, bool isFreeNow);
    const Code* childrenOf(std::size_t level, std::size_t node) const;
    unsigned freeIn(std::size_t group) const;
    dword groupMax(std::size_t group, unsigned found) const;
    void raise(std::size_t group, Code code);
    void lower(std::size_t group, unsigned found, Code extra);
    void split(
        std::size_t k, unsigned found, dword oldSize, MemBlkHead* rest, dword restSize, bool isFit);
    Fit searchAfter(std::size_t group, Code code, dword want);
    Fit fitIn(std::size_t group, unsigned found, dword want) const;

    unsigned char* base = nullptr;
    dword granuleShift = 0;
    dword withinGranule = 0;             // the mask of an offset's place in its granule
    dword smallest = 0;                  // the smallest size recorded
    std::vector<unsigned char> startAt;  // 0: no free block, else 1 + offset in the granule
    std::vector<Code> bounds;            // every level, the groups' codes first, the root last
    std::vector<std::size_t> levelAt;    // where each level starts in bounds
    // The arrays' own addresses, so that each step reads one pointer, not a
    // vector and an offset.
    unsigned char* granules = nullptr;  // startAt's entries
    std::size_t granuleCount = 0;
    // Where each level starts, into bounds; the level above the root is
    // aboveRoot, a code no size reaches, so that a climb up the levels
    // stops there without a test of the level. Until Reset the first level
    // is aboveRoot, so that a search stops there at once.
    Code* levels[maxLevels + 1] = {&aboveRoot};
    Code aboveRoot = 0xFFFF;
    std::size_t top = 0;  // the root's level
    std::size_t low = 0;  // no recorded block starts in a granule below
};

// The index's functions on the allocation and release paths are defined
// here, so that the memory manager's operations inline them.

inline dword TMemFreeIndex::sizeOf(const MemBlkHead* block)
{
    dword size;
    std::memcpy(&size, reinterpret_cast<const unsigned char*>(block) + sizeOffset, sizeof size);
    return size;
}

// A size's code: the size itself below 16384, above that the next of 512
// equal steps up from its power of two, up to 25600 for 2^32. Codes order as
// the sizes do, so a node whose code is below the request's holds no fit;
// one whose code equals it may hold none where the sizes are rounded.
// For a size of power p, a step is 2^(p-9) bytes and the code is
// 16384 + (p - 14) * 512 + ceil((size - 2^p) / 2^(p-9)). The 2^p inside the
// ceiling is 512 whole steps, and ceil(x / 2^s) is ((x - 1) >> s) + 1 for
// x of at least 1, so the sum folds into one shift and one constant.
inline TMemFreeIndex::Code TMemFreeIndex::codeOf(std::uint64_t size)
{
    if (size < exactCodes)
        return static_cast<Code>(size);
    // 63 ^ clz is 63 - clz for a count below 64, and builds to one bsr.
    unsigned power = 63u ^ static_cast<unsigned>(__builtin_clzll(size));
    constexpr unsigned foldedBase = 16384 - 15 * 512 + 1;
    return static_cast<Code>((power << 9) + ((size - 1) >> (power - 9)) + foldedBase);
}

inline MemBlkHead* TMemFreeIndex::blockAt(std::size_t granuleIndex) const
{
    return reinterpret_cast<MemBlkHead*>(
        base + (granuleIndex << granuleShift) + granules[granuleIndex] - 1);
}

inline std::size_t TMemFreeIndex::granuleOf(MemBlkHead* block) const
{
    return static_cast<std::size_t>(reinterpret_cast<unsigned char*>(block) - base) >> granuleShift;
}

// The entry of block's granule that records block.
inline unsigned char TMemFreeIndex::entryOf(MemBlkHead* block) const
{
    auto offset = static_cast<std::size_t>(reinterpret_cast<unsigned char*>(block) - base);
    return static_cast<unsigned char>((offset & withinGranule) + 1);
}

// Records in block's granule k whether a free block starts there.
inline void TMemFreeIndex::mark(std::size_t k, MemBlkHead* block, bool isFreeNow)
{
    granules[k] = isFreeNow ? entryOf(block) : 0;
    if (isFreeNow && k < low)
        low = k;
}

// The fanOut entries of the level below that node of level (>= 1) covers.
inline const TMemFreeIndex::Code* TMemFreeIndex::childrenOf(
    std::size_t level, std::size_t node) const
{
    return levels[level - 1] + node * fanOut;
}

// ---- Row kernels ------------------------------------------------------------
// Each kernel looks at one row of fanOut entries at once. ScalarRows is
// plain C++, built on every target; Sse2Rows does the same work with SSE2
// and is built where the target has SSE2. The index calls Rows, which is
// the SSE2 form where there is one. A test checks that the two forms give
// the same answers on random rows.

inline unsigned TMemFreeIndex::ScalarRows::AtLeast(const Code* row, Code need)
{
    unsigned hits = 0;
    for (unsigned c = 0; c < fanOut; ++c)
        hits |= static_cast<unsigned>(row[c] >= need) << c;
    return hits;
}

inline unsigned TMemFreeIndex::ScalarRows::FreeIn(const unsigned char* row)
{
    unsigned found = 0;
    for (unsigned c = 0; c < fanOut; ++c)
        found |= static_cast<unsigned>(row[c] != 0) << c;
    return found;
}

inline TMemFreeIndex::Code TMemFreeIndex::ScalarRows::Max(const Code* row)
{
    Code best = row[0];
    for (std::size_t c = 1; c < fanOut; ++c)
        best = row[c] > best ? row[c] : best;
    return best;
}

#ifdef __SSE2__
static_assert(TMemFreeIndex::fanOut == 16, "the SSE2 kernels take a row in two halves of 8");

// Eight codes per compare (codes stay below 32768, so a signed compare
// orders them), and one pack of both halves' results into a byte mask.
inline unsigned TMemFreeIndex::Sse2Rows::AtLeast(const Code* row, Code need)
{
    const __m128i bar = _mm_set1_epi16(static_cast<short>(need - 1));
    __m128i low = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), bar);
    __m128i high = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)), bar);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

// One compare of the group's 16 granule entries with zero.
inline unsigned TMemFreeIndex::Sse2Rows::FreeIn(const unsigned char* row)
{
    __m128i empty =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), _mm_setzero_si128());
    return ~static_cast<unsigned>(_mm_movemask_epi8(empty)) & 0xFFFFu;
}

// A tree of signed maxima: the halves, then pairs of codes, then codes.
// Each shuffle writes a second register, where a byte shift would need a
// copy of the row first.
inline TMemFreeIndex::Code TMemFreeIndex::Sse2Rows::Max(const Code* row)
{
    __m128i best = _mm_max_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)));
    best = _mm_max_epi16(best, _mm_shuffle_epi32(best, 0x4E));
    best = _mm_max_epi16(best, _mm_shuffle_epi32(best, 0xB1));
    best = _mm_max_epi16(best, _mm_shufflelo_epi16(best, 0xB1));
    return static_cast<Code>(_mm_cvtsi128_si32(best));
}
#endif

// A mask of the granules of group where a free block starts, bit c for
// granule c.
inline unsigned TMemFreeIndex::freeIn(std::size_t group) const
{
    return Rows::FreeIn(&granules[group * fanOut]);
}

// The largest size among the free blocks of group that start in the
// granules of found (bit c for granule c), read from their headers.
inline dword TMemFreeIndex::groupMax(std::size_t group, unsigned found) const
{
    dword best = 0;
    for (; found; found &= found - 1) {
        dword size =
            sizeOf(blockAt(group * fanOut + static_cast<std::size_t>(__builtin_ctz(found))));
        best = size > best ? size : best;
    }
    return best;
}

// The largest block of group stopped being free. The arguments:
// - found: the group's other free granules, read before they changed;
// - extra: the code of a block just recorded in the group whose header is
//   not written yet, or 0.
// The group's code is worked out again from the headers. Then each node on
// the way up takes the largest of its children's codes. The climb stops at
// a node that keeps its code, or one that was below its parent's: the root
// is below aboveRoot.
inline void TMemFreeIndex::lower(std::size_t group, unsigned found, Code extra)
{
    Code code = codeOf(groupMax(group, found));
    code = code > extra ? code : extra;
    Code* entry = &levels[0][group];
    std::size_t node = group;
    for (std::size_t level = 1; *entry != code; ++level) {
        std::size_t parent = node / fanOut;
        Code& bound = levels[level][parent];
        // A node that was below its parent's code was not what set it.
        if (*entry < bound)
            break;
        // Stored before the row is folded, so that the fold takes the row
        // as it stands, with no lane masked out.
        *entry = code;
        code = Rows::Max(childrenOf(level, parent));
        entry = &bound;
        node = parent;
    }
    *entry = code;
}

// A block whose size has code became free or grew in group. Each code on
// the way up that is below code becomes code; the first that is not ends
// the climb, since every code above it is at least as large. The climb
// ends above the root at the latest, at aboveRoot.
inline void TMemFreeIndex::raise(std::size_t group, Code code)
{
    std::size_t node = group;
    for (std::size_t level = 0; levels[level][node] < code; ++level, node /= fanOut)
        levels[level][node] = code;
}

// A free block too small to record is handled as one that stops being
// free. Such a block may share its granule with a recorded block, so a
// granule is cleared only when it records this block.
inline void TMemFreeIndex::Set(MemBlkHead* block, bool isFreeNow)
{
    std::size_t k = granuleOf(block);
    std::size_t group = k / fanOut;
    if (isFreeNow && Records(sizeOf(block))) {
        mark(k, block, true);
        raise(group, codeOf(sizeOf(block)));
    } else if (granules[k] == entryOf(block)) {
        unsigned found = freeIn(group) & ~(1u << (k % fanOut));
        mark(k, block, false);
        if (codeOf(sizeOf(block)) >= levels[0][group])
            lower(group, found, 0);
    }
}

// The rest is recorded and raised first. Then the block taken may have
// been its group's largest, and the group's code comes down (lower),
// unless the rest lies in the same group and has the group's code: then
// the code stands and the group's other headers are not read. This is the
// usual case when a large block, such as the heap's last, is split.
// Where the lowering climbs to a node that the rest's raise reached with
// the same code, it stops there.
// A used block has no record to take down. Its granule is empty: a block
// that can be split spans two overheads, at least a granule, so no other
// block starts there. A lowering then only works out the group's code
// again from its records, the code it has. Only the manager's named twins
// split used blocks, so the allocation does not test for one.
// The block split starts in granule k; found is its group's granules that
// record a block, as they are before the split. isFit says that the block
// is a fit the search found: its record lies at or above low, so its rest
// cannot lie below low and its record needs no test of low.
inline void TMemFreeIndex::split(
    std::size_t k, unsigned found, dword oldSize, MemBlkHead* rest, dword restSize, bool isFit)
{
    std::size_t restK = granuleOf(rest);
    std::size_t group = k / fanOut;
    bool restFits = Records(restSize);
    found &= ~(1u << (k % fanOut));
    Code restCode = restFits ? codeOf(restSize) : 0;
    Code restCodeInGroup = restK / fanOut == group ? restCode : 0;
    granules[k] = 0;
    if (restFits) {
        if (isFit)
            granules[restK] = entryOf(rest);
        else
            mark(restK, rest, true);
        raise(restK / fanOut, restCode);
        // No block starts between the two: when the block taken was the
        // lowest, its rest is now.
        if (low == k)
            low = restK;
    } else if (low == k) {
        // The block's granule records nothing now. The next granule still
        // lies in the heap: a block that can be split ends a granule or
        // more past its start.
        low = k + 1;
    }
    if (restCodeInGroup == levels[0][group])
        return;
    if (codeOf(oldSize) >= levels[0][group])
        lower(group, found, restCodeInGroup);
}

inline void TMemFreeIndex::Split(MemBlkHead* block, dword oldSize, MemBlkHead* rest, dword restSize)
{
    std::size_t k = granuleOf(block);
    split(k, freeIn(k / fanOut), oldSize, rest, restSize, false);
}

inline void TMemFreeIndex::Split(const Fit& fit, MemBlkHead* rest, dword restSize)
{
    split(fit.granule, fit.found, fit.size, rest, restSize, true);
}

// A free block of fromSize has a record when the index records its size:
// such a block is at least a granule long, so no other recorded block
// starts in its granule. Split takes that record. A smaller one has none,
// and its granule may hold the record of a block after it, which stays.
inline void TMemFreeIndex::Shift(MemBlkHead* from, dword fromSize, MemBlkHead* to, dword toSize)
{
    if (Records(fromSize)) {
        Split(from, fromSize, to, toSize);
    } else if (Records(toSize)) {
        std::size_t k = granuleOf(to);
        mark(k, to, true);
        raise(k / fanOut, codeOf(toSize));
    }
}

// Last's record goes, then first is recorded with the merged size. When
// first lies in last's group and the merged size's code is at least
// last's, the group's code cannot fall, so it is not lowered: raising
// first is enough. The compare of the codes, not of the blocks' order,
// decides this, since a bad pointer can make the sizes wrap.
inline void TMemFreeIndex::Merge(MemBlkHead* first, MemBlkHead* last, dword size)
{
    std::size_t k = granuleOf(last);
    std::size_t group = k / fanOut;
    std::size_t firstK = granuleOf(first);
    // Where only the block before joins, last is the used block released,
    // whose granule is mostly empty: the test of the entry alone needs no
    // sum.
    if (granules[k] && granules[k] == entryOf(last)) {
        unsigned found = freeIn(group) & ~(1u << (k % fanOut));
        Code lastCode = codeOf(sizeOf(last));
        bool raisedPast = firstK / fanOut == group && Records(size) && codeOf(size) >= lastCode;
        mark(k, last, false);
        if (!raisedPast && lastCode >= levels[0][group])
            lower(group, found, 0);
    }
    if (Records(size)) {
        mark(firstK, first, true);
        raise(firstK / fanOut, codeOf(size));
    }
}

// The search climbs from low to the lowest node whose code reaches the
// request's, then descends. At each level it takes the lowest child whose
// code reaches the request's. Every child passed over holds nothing that
// fits, so the block found is the lowest fit.
// A group can still hold no fit: its sizes were rounded up to the
// request's code, or a stray write changed a header. The search then goes
// back up to the next candidate after that group (searchAfter).
inline TMemFreeIndex::Fit TMemFreeIndex::FirstFit(std::uint64_t need)
{
    Code code = codeOf(need);
    auto want = static_cast<dword>(need);
    // Nothing is recorded below low. So the first fit lies in the lowest
    // node above low's granule whose code reaches the request's: any other
    // fit starts past that node's end. The climb reads one code a level.
    // It ends, at the latest, at aboveRoot, which no code reaches: then
    // nothing fits.
    std::size_t level = 0;
    std::size_t node = low / fanOut;
    while (levels[level][node] < code) {
        ++level;
        node /= fanOut;
    }
    if (levels[level] == &aboveRoot)
        return {};
    // The descent: every node on the way has a code that reaches the
    // request's, so each level takes its lowest child that does too. The
    // row is named by its first child, not through childrenOf, so that one
    // product serves both the row and the next node.
    for (; level > 0; --level) {
        std::size_t first = node * fanOut;
        unsigned hits = Rows::AtLeast(&levels[level - 1][first], code);
        node = first + static_cast<std::size_t>(__builtin_ctz(hits));
    }
    // In low's group, the lowest recorded block is the first fit when it
    // fits. Its header is read, as the header of a group's only block with
    // an exact code is not: a stray write that changed it shows there.
    if (node == low / fanOut && granules[low]) {
        MemBlkHead* block = blockAt(low);
        if (sizeOf(block) >= want)
            return {block, sizeOf(block), low, freeIn(node)};
    }
    // Worked out here, not before the try at low, so that a search that
    // climbed out of low's group does not keep it across the try.
    unsigned found = freeIn(node);
    // The only block of a group whose code is exact has that size: its
    // header need not be read. A group can hold a code but no block only
    // when a bad pointer changed headers behind the index's back.
    if (found != 0 && (found & (found - 1)) == 0 && levels[0][node] < exactCodes) {
        std::size_t k = node * fanOut + static_cast<std::size_t>(__builtin_ctz(found));
        return {blockAt(k), levels[0][node], k, found};
    }
    if (Fit fit = fitIn(node, found, want); fit.block)
        return fit;
    return searchAfter(node, code, want);
}

// The lowest block among the granules of found (bit c for granule c), a
// group's recorded blocks, whose size is at least want. The scan is
// bounded by the group: a header overwritten by a stray write must not
// send it past.
inline TMemFreeIndex::Fit TMemFreeIndex::fitIn(std::size_t group, unsigned found, dword want) const
{
    for (unsigned left = found; left; left &= left - 1) {
        std::size_t k = group * fanOut + static_cast<std::size_t>(__builtin_ctz(left));
        MemBlkHead* block = blockAt(k);
        if (sizeOf(block) >= want)
            return {block, sizeOf(block), k, found};
    }
    return {};
}
