// memory.cpp: the emulated machine's memory and the platform allocator.
//
// The machine has ORVANE_MEMORY_KB kilobytes (default 32768) of memory, one
// host mapping placed below 4 GB where the host allows it, so that every
// address the engine prints fits eight hexadecimal digits. DOS_malloc hands
// out first-fit ranges of exactly the bytes asked for; the allocator's own
// bookkeeping lives in host memory, outside the machine's. Freed ranges merge
// with their free neighbours, so releasing everything leaves one free range.
//
// The memory is set up on the first DOS_malloc, which the memory manager
// makes during static construction, before anything is printed. A setting
// that is not a whole number from 1 to the build's largest, or that the
// host cannot map, ends the program with a one-line message on standard
// error and exit status 2. The largest is 4194240 (4 GB less 64 KB, so every
// 32-bit count stays in range), and 2097088 (2 GB less 64 KB) where pointers
// are 4 bytes: there the memory is one object, and every offset and pointer
// difference inside an object must fit a ptrdiff_t (the sanitizers check
// it); more does not map reliably beside the program and its libraries
// either.
#include "pc/pcdos.h"
#include "pc/quote.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <sys/mman.h>

namespace {

constexpr std::uint64_t default_memory_kb = 32768;
constexpr std::uint64_t max_memory_kb =
    std::min<std::uint64_t>(4194240, (std::uint64_t{PTRDIFF_MAX} + 1) / 1024 - 64);
constexpr std::uint64_t low_4gb = std::uint64_t{1} << 32;

struct MachineMemory {
    unsigned char* base = nullptr;
    std::size_t bytes = 0;
    std::map<std::size_t, std::size_t> freeRanges;  // offset -> length, address order
    std::map<std::size_t, std::size_t> usedRanges;  // offset -> length
};

[[noreturn]] void failSetting(const char* value, const char* reason)
{
    std::fprintf(stderr,
        "ORVANE_MEMORY_KB=%s: %s; accepted: a whole number of kilobytes from 1 to %llu\n",
        QUOTE_Quoted(value).c_str(), reason, static_cast<unsigned long long>(max_memory_kb));
    std::exit(2);
}

// The setting's value in kilobytes (empty: unset); exits with status 2 when
// it is not valid.
//
// The machine reads this one setting itself, unlike the host's settings
// (host/settings.cpp): a program of the engine alone links no host, and its
// memory manager takes the arena during static initialisation (MemMgr,
// tmemmgr.cpp), before any code of the program could hand a size over,
// while the engine reaches only pcdos.h. The host's settings, read before
// the arena, could hand the size over, but this reader would still be
// needed without a host, so it is the only one. Read at the first use, it
// is checked after the command line and the host's settings, so a run with
// several bad values tells the same one first.
std::uint64_t memorySettingKb()
{
    const char* text = std::getenv("ORVANE_MEMORY_KB");
    if (!text || *text == '\0')
        return default_memory_kb;
    std::uint64_t kb = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            failSetting(text, "not a whole number");
        kb = std::min(kb * 10 + static_cast<std::uint64_t>(*c - '0'), max_memory_kb + 1);
    }
    if (kb == 0 || kb > max_memory_kb)
        failSetting(text, "out of range");
    return kb;
}

// Maps the machine memory below 4 GB when the host lets us, else anywhere.
unsigned char* mapMemory(std::size_t bytes)
{
    constexpr int prot = PROT_READ | PROT_WRITE;
    constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
    void* low = mmap(nullptr, bytes, prot, flags | MAP_32BIT, -1, 0);
    if (low != MAP_FAILED)
        return static_cast<unsigned char*>(low);
#endif
    // A hint at 1 GB often finds room below 4 GB for the larger sizes.
    void* hinted =
        mmap(reinterpret_cast<void*>(std::uintptr_t{1} << 30), bytes, prot, flags, -1, 0);
    if (hinted != MAP_FAILED) {
        if (std::uint64_t{reinterpret_cast<std::uintptr_t>(hinted)} + bytes <= low_4gb)
            return static_cast<unsigned char*>(hinted);
        munmap(hinted, bytes);
    }
    void* anywhere = mmap(nullptr, bytes, prot, flags, -1, 0);
    return anywhere == MAP_FAILED ? nullptr : static_cast<unsigned char*>(anywhere);
}

// The machine memory, set up on first use.
MachineMemory& machine()
{
    static MachineMemory m = [] {
        MachineMemory fresh;
        std::uint64_t kb = memorySettingKb();
        fresh.bytes = static_cast<std::size_t>(kb * 1024);
        fresh.base = mapMemory(fresh.bytes);
        if (!fresh.base) {
            char value[24];
            std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(kb));
            failSetting(value, "this host cannot provide that much memory");
        }
        fresh.freeRanges[0] = fresh.bytes;
        return fresh;
    }();
    return m;
}

}  // namespace

// First fit in address order; null when no free range is large enough or
// the size is 0.
void* DOS_malloc(std::size_t size)
{
    MachineMemory& m = machine();
    if (size == 0)
        return nullptr;
    for (auto it = m.freeRanges.begin(); it != m.freeRanges.end(); ++it) {
        if (it->second < size)
            continue;
        std::size_t offset = it->first;
        std::size_t rest = it->second - size;
        m.freeRanges.erase(it);
        if (rest > 0)
            m.freeRanges[offset + size] = rest;
        m.usedRanges[offset] = size;
        return m.base + offset;
    }
    return nullptr;
}

// Returns a range handed out by DOS_malloc; anything else (null included)
// is ignored, so a stray pointer never corrupts the bookkeeping.
void DOS_free(void* block)
{
    MachineMemory& m = machine();
    auto* p = static_cast<unsigned char*>(block);
    if (!p || p < m.base || p >= m.base + m.bytes)
        return;
    auto used = m.usedRanges.find(static_cast<std::size_t>(p - m.base));
    if (used == m.usedRanges.end())
        return;
    std::size_t offset = used->first;
    std::size_t length = used->second;
    m.usedRanges.erase(used);

    auto next = m.freeRanges.lower_bound(offset);
    if (next != m.freeRanges.end() && next->first == offset + length) {
        length += next->second;
        next = m.freeRanges.erase(next);
    }
    if (next != m.freeRanges.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == offset) {
            prev->second += length;
            return;
        }
    }
    m.freeRanges[offset] = length;
}
