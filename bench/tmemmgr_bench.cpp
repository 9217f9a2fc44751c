// tmemmgr_bench.cpp: Allocate, DeAllocate and ReAllocate against the host's
// malloc, free and realloc on the same workloads: random sizes from 8 to 256
// bytes, mixed allocation and release, at 100 to 100 000 live blocks.
//
// Each iteration releases (or allocates) a batch of random live blocks
// untimed and then times the batch of the operation measured, so the heap
// stays at its number of live blocks. per_op is the time of one call.
#include "tmemmgr.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sys/mman.h>
#include <vector>

namespace {

constexpr dword benchStaticKb = 65536;  // room for 100 000 blocks and their fragments
constexpr std::size_t benchArenaBytes = std::size_t{benchStaticKb} * 1024 + 65536;

struct HostHeap {
    void* Allocate(dword size) { return std::malloc(size); }
    void Release(void* p) { std::free(p); }
    void* Resize(void* p, dword size) { return std::realloc(p, size); }
};

// A memory manager of its own on an arena of host memory.
class EngineHeap {
public:
    EngineHeap() : arena(mapArena()), manager(static_cast<unsigned char*>(arena), benchArenaBytes)
    {}
    ~EngineHeap() { munmap(arena, benchArenaBytes); }
    void* Allocate(dword size) { return manager.Allocate(size, 4); }
    void Release(void* p) { manager.DeAllocate(static_cast<unsigned char*>(p)); }
    void* Resize(void* p, dword size)
    {
        return manager.ReAllocate(static_cast<unsigned char*>(p), size);
    }

private:
    static void* mapArena()
    {
        TMemoryManager_Min_Static_RAM = benchStaticKb;
        return mmap(
            nullptr, benchArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    void* arena;
    TMemoryManager manager;
};

// The live blocks of one workload and its random choices.
template <class Heap>
class Workload {
public:
    explicit Workload(std::size_t live) : blocks(live), order(live), rng(1994)
    {
        for (std::size_t i = 0; i < live; ++i) {
            blocks[i] = heap.Allocate(randomSize());
            order[i] = i;
        }
    }
    ~Workload()
    {
        for (void* p : blocks)
            heap.Release(p);
    }
    dword randomSize() { return 8 + static_cast<dword>(rng() % 249); }
    // Picks n distinct live blocks at random (the first n of order).
    void pick(std::size_t n)
    {
        for (std::size_t k = 0; k < n; ++k)
            std::swap(order[k], order[k + rng() % (order.size() - k)]);
    }

    Heap heap;
    std::vector<void*> blocks;
    std::vector<std::size_t> order;
    std::mt19937 rng;
};

std::size_t batchFor(std::size_t live) { return std::min<std::size_t>(live, 1000); }

void reportPerOp(benchmark::State& state, std::size_t batch)
{
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(batch),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times measure(k) for each of a batch of picked blocks; before each batch,
// untimed, prepare(k) for each and a fresh random size sizes[k].
template <class Heap, class Prepare, class Measure>
void runBatches(benchmark::State& state, Workload<Heap>& w, std::vector<dword>& sizes,
    Prepare prepare, Measure measure)
{
    for (auto _ : state) {
        state.PauseTiming();
        w.pick(sizes.size());
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            sizes[k] = w.randomSize();
            prepare(k);
        }
        state.ResumeTiming();
        for (std::size_t k = 0; k < sizes.size(); ++k)
            measure(k);
        benchmark::DoNotOptimize(w.blocks.data());
    }
    reportPerOp(state, sizes.size());
}

// Releases picked blocks untimed, then times allocating them again.
template <class Heap>
void BM_Allocate(benchmark::State& state)
{
    Workload<Heap> w(static_cast<std::size_t>(state.range(0)));
    std::vector<dword> sizes(batchFor(w.blocks.size()));
    runBatches(
        state, w, sizes, [&](std::size_t k) { w.heap.Release(w.blocks[w.order[k]]); },
        [&](std::size_t k) { w.blocks[w.order[k]] = w.heap.Allocate(sizes[k]); });
}

// Times releasing picked blocks; the next batch allocates them again first.
template <class Heap>
void BM_DeAllocate(benchmark::State& state)
{
    Workload<Heap> w(static_cast<std::size_t>(state.range(0)));
    std::vector<dword> sizes(batchFor(w.blocks.size()));
    std::vector<std::size_t> released;
    runBatches(
        state, w, sizes,
        [&](std::size_t k) {
            if (k == 0) {
                for (std::size_t i : released)
                    w.blocks[i] = w.heap.Allocate(w.randomSize());
                released.clear();
            }
            released.push_back(w.order[k]);
        },
        [&](std::size_t k) { w.heap.Release(w.blocks[w.order[k]]); });
    for (std::size_t i : released)
        w.blocks[i] = w.heap.Allocate(w.randomSize());
}

// Times resizing picked blocks to fresh random sizes.
template <class Heap>
void BM_ReAllocate(benchmark::State& state)
{
    Workload<Heap> w(static_cast<std::size_t>(state.range(0)));
    std::vector<dword> sizes(batchFor(w.blocks.size()));
    runBatches(
        state, w, sizes, [](std::size_t) {},
        [&](std::size_t k) {
            w.blocks[w.order[k]] = w.heap.Resize(w.blocks[w.order[k]], sizes[k]);
        });
}

#define ORVANE_BENCH(name, heap)                                                                   \
    BENCHMARK_TEMPLATE(name, heap)->RangeMultiplier(10)->Range(100, 100000)

ORVANE_BENCH(BM_Allocate, HostHeap);
ORVANE_BENCH(BM_Allocate, EngineHeap);
ORVANE_BENCH(BM_DeAllocate, HostHeap);
ORVANE_BENCH(BM_DeAllocate, EngineHeap);
ORVANE_BENCH(BM_ReAllocate, HostHeap);
ORVANE_BENCH(BM_ReAllocate, EngineHeap);

}  // namespace

BENCHMARK_MAIN();
