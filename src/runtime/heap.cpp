// The run-time heap: one block from the console's user partition, taken at
// the first allocation, carved into 16-byte-aligned chunks.
//
// Each chunk starts with a 16-byte header (its size, the size of the chunk
// before it, a free mark); free chunks are kept on a doubly linked list
// threaded through their payload, and neighbours are merged on free. A zero-
// size header at the end of the block stops forward merging.
//
// What the heap has been through (its size, the bytes in use and their
// peak, the requests it refused) is kept in one record in a section of its
// own, which the console reads for its end-of-run report.
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <cstdint>
#include <cstring>

#include "module_records.h"
#include "runtime/refusal.h"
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

// The block and its chunks; the record below keeps the rest.
struct Heap {
    SceUID block = -1;
    unsigned char *base = nullptr;
    bool failedToObtain = false;
    Chunk *freeList = nullptr;
    size_t liveBlocks = 0;
    size_t allocations = 0;
    unsigned long failCountdown = 0;
};

Heap heap;

// The heap block is at most the user partition, far below 4 GiB, so every
// count of bytes in it fits the record's 32-bit fields.
__attribute__((section(MIRL_HEAP_RECORD_SECTION), used)) mirl::records::HeapRecord heapRecord = {
    RT_HEAP_DEFAULT_SIZE, 0, 0, 0, 0, 0};

// The smallest block that holds one chunk and the end mark.
constexpr size_t MIN_HEAP_BYTES = MIN_CHUNK + HEADER;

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
    heap.block = sceKernelAllocPartitionMemory(SCE_PARTITION_USER, BLOCK_NAME, SCE_SMEM_LOW, heapRecord.size, nullptr);
    void *head = heap.block >= 0 ? sceKernelGetBlockHeadAddr(heap.block) : nullptr;
    if (!head || reinterpret_cast<uintptr_t>(head) % HEADER != 0) {
        if (heap.block >= 0) sceKernelFreePartitionMemory(heap.block);
        heap.block = -1;
        heap.failedToObtain = true;
        rtRefuse("the run-time heap: the console did not give its block of %u bytes; every allocation fails",
                 static_cast<unsigned>(heapRecord.size));
        return false;
    }
    heap.base = static_cast<unsigned char *>(head);
    heapRecord.taken = 1;
    auto *first = reinterpret_cast<Chunk *>(heap.base);
    first->size = static_cast<uint32_t>(heapRecord.size - HEADER);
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

// A request that returns null, counted for the record.
void *refused(size_t size) {
    heapRecord.failedAllocations++;
    const uint32_t request = size >= mirl::records::HEAP_REQUEST_BEYOND_32_BITS
                                 ? mirl::records::HEAP_REQUEST_BEYOND_32_BITS
                                 : static_cast<uint32_t>(size);
    if (request > heapRecord.largestFailedRequest) heapRecord.largestFailedRequest = request;
    return nullptr;
}

// Bytes a chunk needs for `size` payload bytes, or 0 when that cannot be.
size_t chunkSizeFor(size_t size) {
    if (size > heapRecord.size) return 0;
    size_t need = roundUp(size, HEADER) + HEADER;
    return need < MIN_CHUNK ? MIN_CHUNK : need;
}

// Payload bytes of a live chunk (what bytesInUse counts).
size_t payloadBytes(Chunk *chunk) { return chunk->size - HEADER; }

void *commit(Chunk *chunk, size_t need) {
    splitTail(chunk, need);
    heapRecord.bytesInUse += static_cast<uint32_t>(payloadBytes(chunk));
    if (heapRecord.bytesInUse > heapRecord.peakBytesInUse) heapRecord.peakBytesInUse = heapRecord.bytesInUse;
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
    if (!admit()) return refused(size);
    size_t need = chunkSizeFor(size);
    if (need == 0) return refused(size);
    for (Chunk *chunk = heap.freeList; chunk; chunk = chunk->next) {
        if (chunk->size >= need) {
            unlinkFree(chunk);
            return commit(chunk, need);
        }
    }
    return refused(size);
}

extern "C" void *rtMemalign(size_t alignment, size_t size) {
    if (alignment <= HEADER) return rtMalloc(size);
    if ((alignment & (alignment - 1)) != 0 || alignment > heapRecord.size) return refused(size);
    if (!admit()) return refused(size);
    size_t need = chunkSizeFor(size);
    if (need == 0) return refused(size);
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
    return refused(size);
}

extern "C" void *rtCalloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return refused(SIZE_MAX);
    void *block = rtMalloc(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

extern "C" void rtFree(void *block) {
    if (!block || !heap.base) return;
    Chunk *chunk = chunkOf(block);
    heapRecord.bytesInUse -= static_cast<uint32_t>(payloadBytes(chunk));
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
    stats->capacity = heap.base ? heapRecord.size : 0;
    stats->bytesInUse = heapRecord.bytesInUse;
    stats->liveBlocks = heap.liveBlocks;
    stats->allocations = heap.allocations;
    size_t largest = 0;
    for (Chunk *chunk = heap.freeList; chunk; chunk = chunk->next)
        if (payloadBytes(chunk) > largest) largest = payloadBytes(chunk);
    stats->largestFree = heap.base ? largest : 0;
    stats->size = heapRecord.size;
    stats->peakBytesInUse = heapRecord.peakBytesInUse;
    stats->failedAllocations = heapRecord.failedAllocations;
    stats->largestFailedRequest = heapRecord.largestFailedRequest == mirl::records::HEAP_REQUEST_BEYOND_32_BITS
                                      ? SIZE_MAX
                                      : heapRecord.largestFailedRequest;
}

extern "C" int rtHeapSetSize(size_t bytes) {
    if (heap.base) {
        rtRefuse("rtHeapSetSize(%zu): refused: the heap's block of %u bytes is taken already (its size can change "
                 "only before the first allocation)",
                 bytes, static_cast<unsigned>(heapRecord.size));
        return -1;
    }
    // What the console can give in one piece now: the user partition's
    // pool (8 MiB) less what the module holds of it.
    const size_t available = sceKernelMaxFreeMemSize();
    if (bytes < MIN_HEAP_BYTES || bytes > available) {
        if (bytes < MIN_HEAP_BYTES)
            rtRefuse("rtHeapSetSize(%zu): refused: a heap block of less than %zu bytes holds no allocation; the heap "
                     "stays at %u bytes",
                     bytes, MIN_HEAP_BYTES, static_cast<unsigned>(heapRecord.size));
        else
            rtRefuse("rtHeapSetSize(%zu): refused: the console's user memory has at most %zu bytes free in one piece; "
                     "the heap stays at %u bytes",
                     bytes, available, static_cast<unsigned>(heapRecord.size));
        return -1;
    }
    // The partition gives blocks in 256-byte steps, and `available` is one
    // of them, so the rounded size fits too.
    heapRecord.size = static_cast<uint32_t>(roundUp(bytes, HEADER));
    heap.failedToObtain = false;
    return 0;
}

extern "C" void rtHeapFailAllocation(unsigned long n) { heap.failCountdown = n; }

bool rtHeapUnobtainable() { return heap.failedToObtain; }

void rtHeapRelease() {
    if (!heap.base) return;
    sceKernelFreePartitionMemory(heap.block);
    heap = Heap{};
    // What the run went through stays on record; nothing is in use now.
    heapRecord.bytesInUse = 0;
}
