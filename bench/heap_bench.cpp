// The run-time heap against glibc malloc on the same allocate/free mixes.
#include <benchmark/benchmark.h>
#include <mirl/runtime.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// One step of the mix: slot indexes the 64-entry pointer table, and size is only meaningful for
// allocations.
struct Operation {
    bool allocate;
    size_t size;
    size_t slot;
};

// A fixed mix: up to 64 live blocks of 16 bytes to 4 KiB, 55 % allocations.
std::vector<Operation> mix() {
    std::mt19937 random(42);
    std::vector<Operation> operations;
    std::vector<bool> live(64, false);
    for (int i = 0; i < 4096; ++i) {
        size_t slot = random() % live.size();
        if (!live[slot]) {
            // Sizes run from 16 + 0 = 16 to 16 + 4079 = 4095 bytes.
            operations.push_back({true, 16 + random() % 4080, slot});
            live[slot] = true;
        } else {
            operations.push_back({false, 0, slot});
            live[slot] = false;
        }
    }
    // Freeing what is still live ends each pass with an empty table, so the next pass never
    // overwrites a pointer it has not released.
    for (size_t slot = 0; slot < live.size(); ++slot)
        if (live[slot]) operations.push_back({false, 0, slot});
    return operations;
}

template <void *(*Allocate)(size_t), void (*Release)(void *)>
void run(benchmark::State &state) {
    // Built once, with a fixed seed, so both allocators replay exactly the same sequence.
    static const std::vector<Operation> operations = mix();
    std::vector<void *> slots(64, nullptr);
    for (auto _ : state) {
        for (const auto &op : operations) {
            if (op.allocate) {
                slots[op.slot] = Allocate(op.size);
                benchmark::DoNotOptimize(slots[op.slot]);
            } else {
                Release(slots[op.slot]);
            }
        }
    }
    // Items count frees as well as allocations.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * operations.size()));
}

// Wrappers give the host allocator the exact function types the template parameters take.
void *hostMalloc(size_t size) { return std::malloc(size); }
void hostFree(void *block) { std::free(block); }

BENCHMARK(run<rtMalloc, rtFree>)->Name("Heap/RunTimeHeap/MixedSizes");
BENCHMARK(run<hostMalloc, hostFree>)->Name("Heap/GlibcMalloc/MixedSizes");

template <void *(*Allocate)(size_t), void (*Release)(void *)>
void pairs(benchmark::State &state) {
    for (auto _ : state) {
        // One fixed 64-byte block per iteration, freed at once.
        void *block = Allocate(64);
        benchmark::DoNotOptimize(block);
        Release(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(pairs<rtMalloc, rtFree>)->Name("Heap/RunTimeHeap/AllocateFree64");
BENCHMARK(pairs<hostMalloc, hostFree>)->Name("Heap/GlibcMalloc/AllocateFree64");

}  // namespace
