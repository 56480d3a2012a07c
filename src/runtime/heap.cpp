// The run-time heap: one block from the console's user partition, taken at
// the first allocation, carved into 16-byte-aligned chunks.
//
// Each chunk starts with a 16-byte header (its size, the size of the chunk
// before it, a free mark); free chunks are kept on a doubly linked list
// threaded through their payload, and neighbours are merged on free. A zero-
// size header at the end of the block stops forward merging.
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <cstdint>
#include <cstring>

#include "runtime/runtime_internal.h"

namespace {

constexpr size_t HEADER = 16;
constexpr size_t MIN_CHUNK = 32;  // header + two free-list links
constexpr const char *BLOCK_NAME = "block";

struct Chunk {
    uint32_t size;      // bytes, header included; 0 marks the end of the heap
    uint32_t prevSize;  // size of the chunk just below, 0 for the first
    uint32_t isFree;
    uint32_t reserved;
    // Valid only while free:
    Chunk *next;
    Chunk *prev;
};
static_assert(sizeof(uint32_t) * 4 == HEADER);

struct Heap {
    size_t size = RT_HEAP_DEFAULT_SIZE;
    SceUID block = -1;
    unsigned char *base = nullptr;
    bool failedToObtain = false;
    Chunk *freeList = nullptr;
    size_t bytesInUse = 0;
    size_t liveBlocks = 0;
    size_t allocations = 0;
    unsigned long failCountdown = 0;
};

Heap heap;

size_t roundUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

unsigned char *payloadOf(Chunk *chunk) { return reinterpret_cast<unsigned char *>(chunk) + HEADER; }
Chunk *chunkOf(void *payload) { return reinterpret_cast<Chunk *>(static_cast<unsigned char *>(payload) - HEADER); }
Chunk *nextChunk(Chunk *chunk) {
    return reinterpret_cast<Chunk *>(reinterpret_cast<unsigned char *>(chunk) + chunk->size);
}
Chunk *prevChunk(Chunk *chunk) {
    return chunk->prevSize == 0 ? nullptr
                                : reinterpret_cast<Chunk *>(reinterpret_cast<unsigned char *>(chunk) - chunk->prevSize);
}

void unlinkFree(Chunk *chunk) {
    if (chunk->prev) chunk->prev->next = chunk->next;
    else heap.freeList = chunk->next;
    if (chunk->next) chunk->next->prev = chunk->prev;
    chunk->isFree = 0;
}

void linkFree(Chunk *chunk) {
    chunk->isFree = 1;
    chunk->prev = nullptr;
    chunk->next = heap.freeList;
    if (heap.freeList) heap.freeList->prev = chunk;
    heap.freeList = chunk;
}

// Makes `chunk` `size` bytes and turns what is left into a free chunk.
void splitTail(Chunk *chunk, size_t size) {
    size_t rest = chunk->size - size;
    if (rest < MIN_CHUNK) return;
    chunk->size = static_cast<uint32_t>(size);
    Chunk *tail = nextChunk(chunk);
    tail->size = static_cast<uint32_t>(rest);
    tail->prevSize = static_cast<uint32_t>(size);
    nextChunk(tail)->prevSize = static_cast<uint32_t>(rest);
    linkFree(tail);
}

bool obtainBlock() {
    if (heap.base) return true;
    if (heap.failedToObtain) return false;
    heap.size = roundUp(heap.size, HEADER);
    if (heap.size < MIN_CHUNK + HEADER || heap.size > 0x7FFFFFF0) {
        heap.failedToObtain = true;
        return false;
    }
    heap.block = sceKernelAllocPartitionMemory(SCE_PARTITION_USER, BLOCK_NAME, SCE_SMEM_LOW,
                                               static_cast<unsigned int>(heap.size), nullptr);
    void *head = heap.block >= 0 ? sceKernelGetBlockHeadAddr(heap.block) : nullptr;
    if (!head || reinterpret_cast<uintptr_t>(head) % HEADER != 0) {
        if (heap.block >= 0) sceKernelFreePartitionMemory(heap.block);
        heap.block = -1;
        heap.failedToObtain = true;
        return false;
    }
    heap.base = static_cast<unsigned char *>(head);
    auto *first = reinterpret_cast<Chunk *>(heap.base);
    first->size = static_cast<uint32_t>(heap.size - HEADER);
    first->prevSize = 0;
    auto *end = nextChunk(first);
    end->size = 0;
    end->prevSize = first->size;
    end->isFree = 0;
    heap.freeList = nullptr;
    linkFree(first);
    return true;
}

// The fail-the-nth switch and the block itself; false when this request must fail.
bool admit() {
    if (heap.failCountdown != 0 && --heap.failCountdown == 0) return false;
    return obtainBlock();
}

// Bytes a chunk needs for `size` payload bytes, or 0 when that cannot be.
size_t chunkSizeFor(size_t size) {
    if (size > heap.size) return 0;
    size_t need = roundUp(size, HEADER) + HEADER;
    return need < MIN_CHUNK ? MIN_CHUNK : need;
}

// Payload bytes of a live chunk (what bytesInUse counts).
size_t payloadBytes(Chunk *chunk) { return chunk->size - HEADER; }

void *commit(Chunk *chunk, size_t need) {
    splitTail(chunk, need);
    heap.bytesInUse += payloadBytes(chunk);
    heap.liveBlocks++;
    heap.allocations++;
    return payloadOf(chunk);
}

Chunk *merge(Chunk *chunk) {
    Chunk *next = nextChunk(chunk);
    if (next->isFree) {
        unlinkFree(next);
        chunk->size += next->size;
        nextChunk(chunk)->prevSize = chunk->size;
    }
    Chunk *prev = prevChunk(chunk);
    if (prev && prev->isFree) {
        unlinkFree(prev);
        prev->size += chunk->size;
        nextChunk(prev)->prevSize = prev->size;
        chunk = prev;
    }
    return chunk;
}

}  // namespace

extern "C" void *rtMalloc(size_t size) {
    if (!admit()) return nullptr;
    size_t need = chunkSizeFor(size);
    if (need == 0) return nullptr;
    for (Chunk *chunk = heap.freeList; chunk; chunk = chunk->next) {
        if (chunk->size >= need) {
            unlinkFree(chunk);
            return commit(chunk, need);
        }
    }
    return nullptr;
}

extern "C" void *rtMemalign(size_t alignment, size_t size) {
    if (alignment <= HEADER) return rtMalloc(size);
    if ((alignment & (alignment - 1)) != 0 || alignment > heap.size) return nullptr;
    if (!admit()) return nullptr;
    size_t need = chunkSizeFor(size);
    if (need == 0) return nullptr;
    for (Chunk *chunk = heap.freeList; chunk; chunk = chunk->next) {
        uintptr_t payload = reinterpret_cast<uintptr_t>(payloadOf(chunk));
        uintptr_t aligned = roundUp(payload, alignment);
        // A gap in front must be big enough to stand as a free chunk itself.
        if (aligned != payload && aligned - payload < MIN_CHUNK) aligned = roundUp(payload + MIN_CHUNK, alignment);
        uintptr_t end = reinterpret_cast<uintptr_t>(chunk) + chunk->size;
        if (aligned - HEADER + need > end) continue;
        unlinkFree(chunk);
        if (aligned != payload) {
            auto *front = chunk;
            auto *placed = reinterpret_cast<Chunk *>(aligned - HEADER);
            size_t frontSize = aligned - HEADER - reinterpret_cast<uintptr_t>(front);
            placed->size = static_cast<uint32_t>(front->size - frontSize);
            placed->prevSize = static_cast<uint32_t>(frontSize);
            placed->isFree = 0;
            front->size = static_cast<uint32_t>(frontSize);
            nextChunk(placed)->prevSize = placed->size;
            linkFree(front);
            chunk = placed;
        }
        return commit(chunk, need);
    }
    return nullptr;
}

extern "C" void *rtCalloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void *block = rtMalloc(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

extern "C" void rtFree(void *block) {
    if (!block || !heap.base) return;
    Chunk *chunk = chunkOf(block);
    heap.bytesInUse -= payloadBytes(chunk);
    heap.liveBlocks--;
    linkFree(merge(chunk));
}

extern "C" void *rtRealloc(void *block, size_t size) {
    if (!block) return rtMalloc(size);
    if (size == 0) {
        rtFree(block);
        return nullptr;
    }
    Chunk *chunk = chunkOf(block);
    if (payloadBytes(chunk) >= size) return block;
    void *moved = rtMalloc(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, payloadBytes(chunk));
    rtFree(block);
    return moved;
}

extern "C" void rtHeapGetStats(RtHeapStats *stats) {
    stats->capacity = heap.base ? heap.size : 0;
    stats->bytesInUse = heap.bytesInUse;
    stats->liveBlocks = heap.liveBlocks;
    stats->allocations = heap.allocations;
    size_t largest = 0;
    for (Chunk *chunk = heap.freeList; chunk; chunk = chunk->next)
        if (payloadBytes(chunk) > largest) largest = payloadBytes(chunk);
    stats->largestFree = heap.base ? largest : 0;
}

extern "C" int rtHeapSetSize(size_t bytes) {
    if (heap.base) return -1;
    heap.size = bytes;
    heap.failedToObtain = false;
    return 0;
}

extern "C" void rtHeapFailAllocation(unsigned long n) { heap.failCountdown = n; }

void rtHeapRelease() {
    if (!heap.base) return;
    sceKernelFreePartitionMemory(heap.block);
    heap = Heap{heap.size};
}
