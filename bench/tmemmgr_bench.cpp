// tmemmgr_bench.cpp: Allocate, DeAllocate and ReAllocate against the host's
// malloc, free and realloc on the same workloads: random sizes from 8 to 256
// bytes, mixed allocation and release, at 100 to 100 000 live blocks; a
// release followed by an allocation as one pair on the cached heap; and a
// game's burst of releases and allocations of small objects on the static
// heap. A heap that does nothing measures the harness's own cost per
// operation, to be taken off the others' figures.
//
// Each iteration releases (or allocates) a batch of random live blocks
// untimed and then times the batch of the operation measured, so the heap
// stays at its number of live blocks. per_op is the time of one call (of
// one pair for the pair).
//
// --calls=N, before the library's own flags, runs each benchmark for a
// fixed number of batches, about N timed calls, whatever the host's speed.
// The workloads drift as they run (each batch leaves the heap a little
// more fragmented), so an instruction count (scripts/count_tmemmgr.sh)
// compares two builds only over the same batches.
#include "bench_args.h"
#include "tmemmgr.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/mman.h>
#include <vector>

namespace {

constexpr dword benchHeapKb = 65536;  // each heap: room for 100 000 blocks and their fragments
constexpr std::size_t benchArenaBytes = std::size_t{benchHeapKb} * 1024 * 2;
constexpr dword staticHeapSelector = 4;
constexpr dword cachedHeapSelector = 8;

struct HostHeap {
    void* Allocate(dword size) { return std::malloc(size); }
    void Release(void* p) { std::free(p); }
    void* Resize(void* p, dword size) { return std::realloc(p, size); }
};

// Out-of-line calls that do nothing, as the other heaps' calls are out of
// line: their time is the harness's.
struct NullHeap {
    __attribute__((noinline)) void* Allocate(dword size)
    {
        benchmark::DoNotOptimize(size);
        return &byte;
    }
    __attribute__((noinline)) void Release(void* p) { benchmark::DoNotOptimize(p); }
    __attribute__((noinline)) void* Resize(void* p, dword size)
    {
        benchmark::DoNotOptimize(size);
        return p;
    }
    unsigned char byte = 0;
};

// A memory manager of its own on an arena of host memory, both heaps of
// benchHeapKb; blocks come from the heap of selector.
template <dword selector>
class EngineHeap {
public:
    EngineHeap() : arena(mapArena()), manager(static_cast<unsigned char*>(arena), benchArenaBytes)
    {}
    ~EngineHeap() { munmap(arena, benchArenaBytes); }
    void* Allocate(dword size) { return manager.Allocate(size, selector); }
    void Release(void* p) { manager.DeAllocate(static_cast<unsigned char*>(p)); }
    void* Resize(void* p, dword size)
    {
        return manager.ReAllocate(static_cast<unsigned char*>(p), size);
    }

private:
    static void* mapArena()
    {
        TMemoryManager_Min_Static_RAM = benchHeapKb;
        return mmap(
            nullptr, benchArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    void* arena;
    TMemoryManager manager;
};
using StaticHeap = EngineHeap<staticHeapSelector>;
using CachedHeap = EngineHeap<cachedHeapSelector>;

// Random sizes from 8 to 256 bytes.
struct AnySize {
    dword operator()(std::mt19937& rng) const { return 8 + static_cast<dword>(rng() % 249); }
};
// The sizes of a game's small objects.
struct ObjectSize {
    dword operator()(std::mt19937& rng) const
    {
        static constexpr dword sizes[] = {16, 24, 40, 64};
        return sizes[rng() % 4];
    }
};

// The live blocks of one workload and its random choices.
template <class Heap, class Size = AnySize>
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
    dword randomSize() { return Size{}(rng); }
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

// The timed calls of one batch, measure(k) for k below n, out of line so
// that an instruction count (scripts/count_tmemmgr.sh) collects exactly
// these calls.
template <class Measure>
__attribute__((noinline)) void timedCalls(std::size_t n, Measure measure)
{
    for (std::size_t k = 0; k < n; ++k)
        measure(k);
}

std::size_t batchFor(std::size_t live) { return std::min<std::size_t>(live, 1000); }

void reportPerOp(benchmark::State& state, std::size_t batch)
{
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(batch),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times measure(k) for each of a batch of picked blocks; before each batch,
// untimed, prepare(k) for each and a fresh random size sizes[k].
template <class Heap, class Size, class Prepare, class Measure>
void runBatches(benchmark::State& state, Workload<Heap, Size>& w, std::vector<dword>& sizes,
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
        timedCalls(sizes.size(), measure);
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

// Times releasing a picked block and allocating one of a fresh size in its
// place, one pair after the other.
template <class Heap>
void BM_ReleaseAllocate(benchmark::State& state)
{
    Workload<Heap> w(static_cast<std::size_t>(state.range(0)));
    std::vector<dword> sizes(batchFor(w.blocks.size()));
    runBatches(
        state, w, sizes, [](std::size_t) {},
        [&](std::size_t k) {
            void*& block = w.blocks[w.order[k]];
            w.heap.Release(block);
            block = w.heap.Allocate(sizes[k]);
        });
}

// A game's shape: 10 000 live objects of 16 to 64 bytes; each burst
// releases 1 000 of them in random order and then allocates 1 000. per_op
// is one release or one allocation.
constexpr std::size_t BURST_SIZE = 1000;
constexpr long BURST_CALLS = 2 * BURST_SIZE;  // timed calls per iteration

template <class Heap>
void BM_GameBurst(benchmark::State& state)
{
    constexpr std::size_t live = 10000, burst = BURST_SIZE;
    Workload<Heap, ObjectSize> w(live);
    std::vector<dword> sizes(burst);
    for (auto _ : state) {
        state.PauseTiming();
        w.pick(burst);
        for (dword& size : sizes)
            size = w.randomSize();
        state.ResumeTiming();
        timedCalls(burst, [&](std::size_t k) { w.heap.Release(w.blocks[w.order[k]]); });
        timedCalls(burst, [&](std::size_t k) { w.blocks[w.order[k]] = w.heap.Allocate(sizes[k]); });
        benchmark::DoNotOptimize(w.blocks.data());
    }
    reportPerOp(state, 2 * burst);
}

// With calls > 0, b runs the iterations that make about calls timed calls,
// perIteration each.
void fixCalls(benchmark::internal::Benchmark* b, long calls, long perIteration)
{
    if (calls > 0)
        b->Iterations(std::max(1L, calls / perIteration));
}

// Registers fn as name/live for live 100 to 100 000.
void registerSizes(const char* name, void (*fn)(benchmark::State&), long calls)
{
    for (long live = 100; live <= 100000; live *= 10)
        fixCalls(benchmark::RegisterBenchmark(name, fn)->Arg(live), calls,
            static_cast<long>(batchFor(static_cast<std::size_t>(live))));
}

void registerAll(long calls)
{
#define ORVANE_BENCH(name, heap) registerSizes(#name "<" #heap ">", name<heap>, calls)
    ORVANE_BENCH(BM_Allocate, NullHeap);
    ORVANE_BENCH(BM_Allocate, HostHeap);
    ORVANE_BENCH(BM_Allocate, StaticHeap);
    ORVANE_BENCH(BM_DeAllocate, NullHeap);
    ORVANE_BENCH(BM_DeAllocate, HostHeap);
    ORVANE_BENCH(BM_DeAllocate, StaticHeap);
    ORVANE_BENCH(BM_ReAllocate, NullHeap);
    ORVANE_BENCH(BM_ReAllocate, HostHeap);
    ORVANE_BENCH(BM_ReAllocate, StaticHeap);
    ORVANE_BENCH(BM_ReleaseAllocate, NullHeap);
    ORVANE_BENCH(BM_ReleaseAllocate, HostHeap);
    ORVANE_BENCH(BM_ReleaseAllocate, CachedHeap);
#undef ORVANE_BENCH
#define ORVANE_BURST(heap)                                                                         \
    fixCalls(benchmark::RegisterBenchmark("BM_GameBurst<" #heap ">", BM_GameBurst<heap>), calls,   \
        BURST_CALLS)
    ORVANE_BURST(NullHeap);
    ORVANE_BURST(HostHeap);
    ORVANE_BURST(StaticHeap);
#undef ORVANE_BURST
}

}  // namespace

int main(int argc, char** argv)
{
    const char* usage = "tmemmgr_bench [--calls=N] [benchmark flags]";
    long calls = 0;
    static constexpr char CALLS_FLAG[] = "--calls=";
    constexpr std::size_t flagLength = sizeof CALLS_FLAG - 1;
    if (argc > 1 && std::strncmp(argv[1], CALLS_FLAG, flagLength) == 0) {
        calls = static_cast<long>(benchNumber(argv[1] + flagLength, 1, 1e9, usage));
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    registerAll(calls);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
