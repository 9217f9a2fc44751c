// tmemindex.cpp: the free-block index of the memory manager (its
// invariants in tmemindex.h).
#include "tmemindex.h"

#include "tmemmgr.h"

#include <cassert>
#include <cstddef>

static_assert(offsetof(MemBlkHead, size) == TMemFreeIndex::sizeOffset);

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
    withinGranule = (dword{1} << granuleShift) - 1;
    // Every level but the root is padded to whole nodes, so each scan covers
    // exactly fanOut entries.
    std::size_t groups = ((std::size_t{size} >> granuleShift) + fanOut) / fanOut;
    startAt.assign(groups * fanOut, 0);
    levelAt.clear();
    std::size_t total = 0, nodes = groups;
    while (true) {
        assert(levelAt.size() < maxLevels);
        std::size_t padded = nodes > 1 ? (nodes + fanOut - 1) / fanOut * fanOut : 1;
        levelAt.push_back(total);
        total += padded;
        if (nodes == 1)
            break;
        nodes = padded / fanOut;
    }
    bounds.assign(total, 0);
    top = levelAt.size() - 1;
    granules = startAt.data();
    granuleCount = startAt.size();
    for (std::size_t level = 0; level <= top; ++level)
        levels[level] = &bounds[levelAt[level]];
    levels[top + 1] = &aboveRoot;
    low = 0;
}

// Goes on from a group that held no fit (its sizes were rounded up to the
// request's code, or a stray write changed a header): back up to the next
// candidate after it, and down again.
TMemFreeIndex::Fit TMemFreeIndex::searchAfter(std::size_t group, Code code, dword want)
{
    std::size_t level = 0, node = group;
    while (true) {
        if (level == top)
            return {};
        ++level;
        unsigned passed =
            static_cast<unsigned>(node % fanOut) + 1;  // children of node already searched
        node /= fanOut;
        while (unsigned hits = Rows::AtLeast(childrenOf(level, node), code) >> passed << passed) {
            node = node * fanOut + static_cast<std::size_t>(__builtin_ctz(hits));
            passed = 0;
            if (--level > 0)
                continue;
            if (Fit fit = fitIn(node, freeIn(node), want); fit.block)
                return fit;
            break;
        }
    }
}

bool TMemFreeIndex::Holds(MemBlkHead* block) const
{
    std::size_t offset = static_cast<std::size_t>(bytesOf(block) - base);
    std::size_t k = offset >> granuleShift;
    return k < granuleCount && granules[k] == entryOf(block);
}

dword TMemFreeIndex::Count() const
{
    dword count = 0;
    for (std::size_t g = 0; g < granuleCount / fanOut; ++g)
        count += static_cast<dword>(__builtin_popcount(freeIn(g)));
    return count;
}

bool TMemFreeIndex::IsConsistent(const char*& invariant, std::size_t& offset) const
{
    auto broken = [&](const char* name, std::size_t granule) {
        invariant = name;
        offset = granule << granuleShift;
        return false;
    };
    for (std::size_t k = 0; k < low; ++k)
        if (granules[k])
            return broken("no block recorded below low", k);
    for (std::size_t g = 0; g < granuleCount / fanOut; ++g)
        if (levels[0][g] != codeOf(groupMax(g, freeIn(g))))
            return broken("a group's code is its largest block's", g * fanOut);
    std::size_t granulesPerNode = fanOut;
    for (std::size_t level = 1; level <= top; ++level) {
        granulesPerNode *= fanOut;
        std::size_t below = levelAt[level] - levelAt[level - 1];
        for (std::size_t n = 0; n * fanOut < below; ++n)
            if (levels[level][n] != Rows::Max(childrenOf(level, n)))
                return broken("a node's code is its children's largest", n * granulesPerNode);
    }
    return true;
}
