// tmemindex.cpp: the free-block index of the memory manager (its
// invariants in tmemindex.h).
#include "tmemindex.h"

#include "tmemmgr.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

unsigned char* bytesOf(MemBlkHead* block) { return reinterpret_cast<unsigned char*>(block); }

}  // namespace

// The smallest block recorded is the smallest that fits a request, one of
// 0 bytes; its footprint, twice the overhead, rounded down to a power of two
// (at most 128) is the granule, so no two recorded blocks start in one.
void TMemFreeIndex::Reset(unsigned char* start, dword size, dword overhead)
{
    base = start;
    smallest = overhead;
    granuleShift = 7;
    while (granuleShift > 0 && (std::uint64_t{1} << granuleShift) > std::uint64_t{2} * overhead)
        --granuleShift;
    // Every level but the root is padded to whole nodes, so each scan covers
    // exactly fanOut entries.
    std::size_t groups = ((std::size_t{size} >> granuleShift) + fanOut) / fanOut;
    startAt.assign(groups * fanOut, 0);
    levelAt.clear();
    std::size_t total = 0, nodes = groups;
    while (true) {
        std::size_t padded = nodes > 1 ? (nodes + fanOut - 1) / fanOut * fanOut : 1;
        levelAt.push_back(total);
        total += padded;
        if (nodes == 1)
            break;
        nodes = padded / fanOut;
    }
    bounds.assign(total, 0);
    top = levelAt.size() - 1;
    scanLevel = 0;
    while (scanLevel < top && levelAt[scanLevel + 1] - levelAt[scanLevel] > scanWidth)
        ++scanLevel;
    entries = 0;
}

// A size's code: the size itself below 16384, above that the next of 512
// equal steps up from its power of two, up to 25600 for 2^32. Codes order as
// the sizes do, so a node whose code is below the request's holds no fit;
// one whose code equals it may hold none where the sizes are rounded.
TMemFreeIndex::Code TMemFreeIndex::codeOf(std::uint64_t size)
{
    if (size < exactCodes)
        return static_cast<Code>(size);
    unsigned power = 63u - static_cast<unsigned>(__builtin_clzll(size));
    unsigned stepShift = power - 9;
    std::uint64_t steps =
        (size - (std::uint64_t{1} << power) + (std::uint64_t{1} << stepShift) - 1) >> stepShift;
    return static_cast<Code>(16384 + (power - 14) * 512 + steps);
}

MemBlkHead* TMemFreeIndex::blockAt(std::size_t granuleIndex) const
{
    return reinterpret_cast<MemBlkHead*>(
        base + (granuleIndex << granuleShift) + startAt[granuleIndex] - 1);
}

std::size_t TMemFreeIndex::granuleOf(MemBlkHead* block) const
{
    return static_cast<std::size_t>(bytesOf(block) - base) >> granuleShift;
}

// Records in block's granule k whether a free block starts there; counts it.
void TMemFreeIndex::mark(std::size_t k, MemBlkHead* block, bool isFreeNow)
{
    std::size_t offset = static_cast<std::size_t>(bytesOf(block) - base);
    bool wasFree = startAt[k] != 0;
    startAt[k] = isFreeNow
        ? static_cast<unsigned char>((offset & ((std::size_t{1} << granuleShift) - 1)) + 1)
        : 0;
    entries += static_cast<dword>(isFreeNow) - static_cast<dword>(wasFree);
}

// The fanOut entries of the level below that node of level (>= 1) covers.
const TMemFreeIndex::Code* TMemFreeIndex::childrenOf(std::size_t level, std::size_t node) const
{
    return &bounds[levelAt[level - 1] + node * fanOut];
}

// The largest of fanOut consecutive codes.
TMemFreeIndex::Code TMemFreeIndex::rowMax(const Code* row) { return rowMaxWith(row, 0, row[0]); }

// A mask of the fanOut consecutive codes that reach need (at least 1), bit
// c for entry c. With SSE2, eight codes per compare and one pack.
unsigned TMemFreeIndex::atLeast(const Code* row, Code need)
{
#ifdef __SSE2__
    const __m128i bar = _mm_set1_epi16(static_cast<short>(need - 1));
    __m128i low = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), bar);
    __m128i high = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)), bar);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
#else
    unsigned hits = 0;
    for (unsigned c = 0; c < fanOut; ++c)
        hits |= static_cast<unsigned>(row[c] >= need) << c;
    return hits;
#endif
}

// A mask of the granules of group where a free block starts, bit c for
// granule c. With SSE2, one compare of the group's 16 bytes.
unsigned TMemFreeIndex::freeIn(std::size_t group) const
{
    const unsigned char* row = &startAt[group * fanOut];
#ifdef __SSE2__
    static_assert(fanOut == 16);
    __m128i empty =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), _mm_setzero_si128());
    return ~static_cast<unsigned>(_mm_movemask_epi8(empty)) & 0xFFFFu;
#else
    unsigned found = 0;
    for (unsigned c = 0; c < fanOut; ++c)
        found |= static_cast<unsigned>(row[c] != 0) << c;
    return found;
#endif
}

// The largest size among the free blocks of one group of granules, found
// in the granules of mask (bit c for granule c).
dword TMemFreeIndex::groupMax(std::size_t group, unsigned found) const
{
    dword best = 0;
    for (; found; found &= found - 1) {
        dword size = blockAt(group * fanOut + static_cast<std::size_t>(__builtin_ctz(found)))->size;
        best = size > best ? size : best;
    }
    return best;
}

// The largest of a row of fanOut codes once the code at lane becomes code.
// The row is read before that code is stored: a wide load over a narrow
// store still in flight would wait for the store to complete. Codes stay
// below 32768, so the signed maximum orders them.
TMemFreeIndex::Code TMemFreeIndex::rowMaxWith(const Code* row, std::size_t lane, Code code)
{
#ifdef __SSE2__
    static_assert(fanOut == 16);
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i eight = _mm_set1_epi16(8);
    __m128i at = _mm_set1_epi16(static_cast<short>(lane));
    __m128i value = _mm_set1_epi16(static_cast<short>(code));
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8));
    __m128i isLow = _mm_cmpeq_epi16(lanes, at);
    __m128i isHigh = _mm_cmpeq_epi16(_mm_add_epi16(lanes, eight), at);
    low = _mm_or_si128(_mm_andnot_si128(isLow, low), _mm_and_si128(isLow, value));
    high = _mm_or_si128(_mm_andnot_si128(isHigh, high), _mm_and_si128(isHigh, value));
    __m128i best = _mm_max_epi16(low, high);
    best = _mm_max_epi16(best, _mm_srli_si128(best, 8));
    best = _mm_max_epi16(best, _mm_srli_si128(best, 4));
    best = _mm_max_epi16(best, _mm_srli_si128(best, 2));
    return static_cast<Code>(_mm_cvtsi128_si32(best));
#else
    Code best = code;
    for (std::size_t c = 0; c < fanOut; ++c)
        best = c != lane && row[c] > best ? row[c] : best;
    return best;
#endif
}

// A block of size became free or grew in group: each code on the way up
// that lies below the size's becomes the size's.
void TMemFreeIndex::raise(std::size_t group, dword size)
{
    Code code = codeOf(size);
    std::size_t node = group;
    for (std::size_t level = 0; level <= top; ++level, node /= fanOut) {
        Code& bound = bounds[levelAt[level] + node];
        if (bound >= code)
            return;
        bound = code;
    }
}

// The largest block of group stopped being free: found holds the group's
// free granules, read before they changed, and extra the code of a block
// recorded there whose header is not written yet (0 for none). The group's
// code is read again from the headers and each node on the way up takes
// its children's largest, until one keeps its code.
void TMemFreeIndex::lower(std::size_t group, unsigned found, Code extra)
{
    Code code = codeOf(groupMax(group, found));
    code = code > extra ? code : extra;
    Code* entry = &bounds[group];
    std::size_t node = group;
    for (std::size_t level = 1; level <= top && *entry != code; ++level) {
        std::size_t parent = node / fanOut;
        Code& bound = bounds[levelAt[level] + parent];
        // A node that was below its parent's code was not what set it.
        if (*entry < bound)
            break;
        Code largest = rowMaxWith(childrenOf(level, parent), node % fanOut, code);
        *entry = code;
        entry = &bound;
        code = largest;
        node = parent;
    }
    *entry = code;
}

// A free block too small to record is handled as one that stops being free.
// It may share its granule with a recorded block, so a granule is cleared
// only for the block it records.
void TMemFreeIndex::Set(MemBlkHead* block, bool isFreeNow)
{
    std::size_t k = granuleOf(block);
    std::size_t group = k / fanOut;
    if (isFreeNow && Records(block->size)) {
        mark(k, block, true);
        raise(group, block->size);
    } else if (startAt[k] && blockAt(k) == block) {
        unsigned found = freeIn(group) & ~(1u << (k % fanOut));
        mark(k, block, false);
        if (codeOf(block->size) >= bounds[group])
            lower(group, found, 0);
    }
}

// The rest is raised first: where it shares the group, or a node on the
// way up, with the block taken, lowering stops there when the rest's code
// is the block's, as it mostly is for a large block.
void TMemFreeIndex::Split(MemBlkHead* block, dword oldSize, MemBlkHead* rest, dword restSize)
{
    std::size_t k = granuleOf(block);
    std::size_t restK = granuleOf(rest);
    std::size_t group = k / fanOut;
    bool wasFree = startAt[k] != 0;
    bool restFits = Records(restSize);
    unsigned found = freeIn(group) & ~(1u << (k % fanOut));
    Code restCode = restFits && restK / fanOut == group ? codeOf(restSize) : 0;
    mark(k, block, false);
    if (restFits) {
        mark(restK, rest, true);
        raise(restK / fanOut, restSize);
    }
    // A used block leaves no code behind; its rest was raised above.
    if (wasFree && codeOf(oldSize) >= bounds[group])
        lower(group, found, restCode);
}

// Starts loading the granules of the groups below a node of level 1, so
// that they arrive while its children's codes are compared.
void TMemFreeIndex::prefetchGroupsOf(std::size_t node) const
{
    const unsigned char* granules = &startAt[node * fanOut * fanOut];
    for (std::size_t at = 0; at < fanOut * fanOut; at += 64)
        __builtin_prefetch(granules + at);
}

// Descends from the root, at each node to its lowest child whose code
// reaches need's: every child passed over holds nothing that fits, so the
// block found is the lowest fit. A group that holds no fit (its sizes were
// rounded up to need's code, or a stray write changed a header) sends the
// search back up to the next candidate after it.
MemBlkHead* TMemFreeIndex::FirstFit(std::uint64_t need, dword& size)
{
    Code code = codeOf(need);
    if (bounds.empty() || bounds[levelAt[top]] < code)
        return nullptr;
    auto want = static_cast<dword>(need);
    // The first descent: every node on the way has a code that reaches the
    // request's, so each level takes its lowest child that does too. It
    // starts with all of a level of few entries at once, instead of steps
    // down to it.
    std::size_t node = 0;
    if (scanLevel < top) {
        const Code* row = &bounds[levelAt[scanLevel]];
        std::size_t rows = (levelAt[scanLevel + 1] - levelAt[scanLevel]) / fanOut;
        std::uint64_t hits = 0;
        for (std::size_t r = 0; r < rows; ++r)
            hits |= std::uint64_t{atLeast(row + r * fanOut, code)} << (r * fanOut);
        node = static_cast<std::size_t>(__builtin_ctzll(hits));
    }
    for (std::size_t level = scanLevel; level > 0; --level) {
        unsigned hits = atLeast(childrenOf(level, node), code);
        node = node * fanOut + static_cast<std::size_t>(__builtin_ctz(hits));
        if (level == 2)
            prefetchGroupsOf(node);
    }
    unsigned found = freeIn(node);
    // The only block of a group whose code is exact has that size: its
    // header need not be read. A group can hold a code but no block only
    // when a bad pointer changed headers behind the index's back.
    if (found != 0 && (found & (found - 1)) == 0 && bounds[node] < exactCodes) {
        size = bounds[node];
        return blockAt(node * fanOut + static_cast<std::size_t>(__builtin_ctz(found)));
    }
    if (MemBlkHead* block = fitIn(node, found, want, size))
        return block;
    return searchAfter(node, code, want, size);
}

// The lowest block among the granules of found (bit c for granule c) of a
// group whose size is at least want, or null; size receives its size. The
// scan is bounded by the group: a header overwritten by a stray write must
// not send it past.
MemBlkHead* TMemFreeIndex::fitIn(std::size_t group, unsigned found, dword want, dword& size) const
{
    for (; found; found &= found - 1) {
        MemBlkHead* block =
            blockAt(group * fanOut + static_cast<std::size_t>(__builtin_ctz(found)));
        if (block->size >= want) {
            size = block->size;
            return block;
        }
    }
    return nullptr;
}

// Goes on from a group that held no fit (its sizes were rounded up to the
// request's code, or a stray write changed a header): back up to the next
// candidate after it, and down again.
MemBlkHead* TMemFreeIndex::searchAfter(std::size_t group, Code code, dword want, dword& size)
{
    std::size_t level = 0, node = group;
    while (true) {
        if (level == top)
            return nullptr;
        ++level;
        unsigned passed =
            static_cast<unsigned>(node % fanOut) + 1;  // children of node already searched
        node /= fanOut;
        while (unsigned hits = atLeast(childrenOf(level, node), code) >> passed << passed) {
            node = node * fanOut + static_cast<std::size_t>(__builtin_ctz(hits));
            passed = 0;
            if (--level > 0)
                continue;
            if (MemBlkHead* block = fitIn(node, freeIn(node), want, size))
                return block;
            break;
        }
    }
}

bool TMemFreeIndex::Holds(MemBlkHead* block) const
{
    std::size_t offset = static_cast<std::size_t>(bytesOf(block) - base);
    std::size_t k = offset >> granuleShift;
    return k < startAt.size() && startAt[k] && blockAt(k) == block;
}

bool TMemFreeIndex::IsConsistent() const
{
    for (std::size_t g = 0; g < startAt.size() / fanOut; ++g)
        if (bounds[g] != codeOf(groupMax(g, freeIn(g))))
            return false;
    for (std::size_t level = 1; level <= top; ++level) {
        std::size_t below = levelAt[level] - levelAt[level - 1];
        for (std::size_t n = 0; n * fanOut < below; ++n)
            if (bounds[levelAt[level] + n] != rowMax(childrenOf(level, n)))
                return false;
    }
    return true;
}
