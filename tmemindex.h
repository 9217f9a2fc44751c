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
// - codes order as the sizes do, exact below 16384;
// - on a heap whose headers are intact, FirstFit answers what a walk from
//   the heap's first block answers.
#pragma once

#include "orvane20.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct MemBlkHead;

// The free blocks of one heap that could hold a request, in address order.
// A request needs its size plus the block overhead, so a smaller free block
// fits none and is left out: most of a fragmented heap's free blocks are
// such remnants of splits. The heap is cut into granules no larger than the
// smallest recorded block; over groups of 16 granules a 16-way tree holds
// the largest free size below each node as a 16-bit code (rounded up above
// 16384), so that one compare covers half a row. Sizes are read from the
// blocks' headers, but for a group's only block when its code, below 16384,
// is its size.
class TMemFreeIndex {
public:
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
    // The lowest free block whose size is at least need, or null; size
    // receives that block's size.
    MemBlkHead* FirstFit(std::uint64_t need, dword& size);
    // Whether block is recorded as free.
    bool Holds(MemBlkHead* block) const;
    // Whether a free block of size is one the index records.
    bool Records(dword size) const { return size >= smallest; }
    // Number of free blocks recorded.
    dword Count() const { return entries; }
    // Every group's code matches its headers and every node's code is the
    // largest of its children's.
    bool IsConsistent() const;

private:
    static constexpr std::size_t fanOut = 16;
    static constexpr dword exactCodes = 16384;            // sizes below are their own codes
    static constexpr std::size_t scanWidth = 4 * fanOut;  // entries a search compares at once
    using Code = std::uint16_t;

    static Code codeOf(std::uint64_t size);
    MemBlkHead* blockAt(std::size_t granuleIndex) const;
    std::size_t granuleOf(MemBlkHead* block) const;
    void mark(std::size_t granuleIndex, MemBlkHead* block, bool isFreeNow);
    const Code* childrenOf(std::size_t level, std::size_t node) const;
    static Code rowMax(const Code* row);
    static unsigned atLeast(const Code* row, Code need);
    unsigned freeIn(std::size_t group) const;
    dword groupMax(std::size_t group, unsigned found) const;
    static Code rowMaxWith(const Code* row, std::size_t lane, Code code);
    void raise(std::size_t group, dword size);
    void lower(std::size_t group, unsigned found, Code extra);
    void prefetchGroupsOf(std::size_t node) const;
    MemBlkHead* searchAfter(std::size_t group, Code code, dword want, dword& size);
    MemBlkHead* fitIn(std::size_t group, unsigned found, dword want, dword& size) const;

    unsigned char* base = nullptr;
    dword granuleShift = 0;
    dword smallest = 0;                  // the smallest size recorded
    std::vector<unsigned char> startAt;  // 0: no free block, else 1 + offset in the granule
    std::vector<Code> bounds;            // every level, the groups' codes first, the root last
    std::vector<std::size_t> levelAt;    // where each level starts in bounds
    std::size_t top = 0;                 // the root's level
    std::size_t scanLevel = 0;           // the lowest level of at most scanWidth entries
    dword entries = 0;
};
