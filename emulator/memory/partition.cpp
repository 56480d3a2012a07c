/*
 * Runs the user partition: named blocks placed inside the user pool, recorded by id with their
 * pool offset and rounded size. Every allocation rebuilds the free gaps from the blocks sorted by
 * offset and takes the lowest fitting gap's start or the highest fitting gap's top. One mutex
 * guards the block map, and the svc functions forward to the console's partition.
 */
#include "memory/partition.h"

#include <mirl/services.h>

#include <cstring>
#include <vector>

#include "errors.h"
#include "memory/memory.h"
#include "console.h"
#include "services.h"

namespace mirl::emu {
namespace {

// roundUp needs this to be a power of two: roundUp(1) is 256, roundUp(300) is 512.
constexpr size_t GRANULE = 256;  // blocks start and end on 256-byte boundaries
constexpr size_t MAX_NAME = 31;

size_t roundUp(size_t value) { return (value + GRANULE - 1) & ~(GRANULE - 1); }

}  // namespace

int Partition::allocate(int partition, const char *name, int type, unsigned int size, void *) {
    if (partition != SCE_PARTITION_USER) return ERROR_ILLEGAL_ARGUMENT;
    if (!name) return ERROR_ILLEGAL_ADDRESS;
    if (type != SCE_SMEM_LOW && type != SCE_SMEM_HIGH) return ERROR_ILLEGAL_ARGUMENT;
    // Sizes above the pool are refused before rounding.
    if (size == 0 || size > USER_POOL_BYTES) return ERROR_NO_MEMORY;
    size_t need = roundUp(size);
    std::lock_guard lock(mutex_);
    // The gaps between blocks, lowest first.
    std::vector<std::pair<size_t, size_t>> gaps;
    size_t cursor = 0;
    // Sorted by offset, so the gaps below come out lowest first.
    std::map<size_t, size_t> used;
    for (const auto &[id, block] : blocks_) used[block.offset] = block.size;
    for (const auto &[offset, length] : used) {
        if (offset > cursor) gaps.emplace_back(cursor, offset - cursor);
        cursor = offset + length;
    }
    // The free space after the last block, or the whole pool when there are no blocks.
    if (cursor < USER_POOL_BYTES) gaps.emplace_back(cursor, USER_POOL_BYTES - cursor);
    size_t chosen = SIZE_MAX;
    for (const auto &[offset, length] : gaps) {
        if (length < need) continue;
        if (type == SCE_SMEM_LOW) {
            chosen = offset;
            break;
        }
        // Not breaking keeps the last fitting gap, placed at its top: a gap at 0x1000 of 0x800
        // bytes with need 0x200 gives 0x1600.
        chosen = offset + length - need;
    }
    if (chosen == SIZE_MAX) return ERROR_NO_MEMORY;
    // Ids start at 0x100 and only grow; a freed id is not handed out again.
    int id = nextId_++;
    // The name is cut to 31 characters; the address argument is not used.
    blocks_[id] = {std::string(name, strnlen(name, MAX_NAME)), chosen, need};
    return id;
}

void *Partition::blockHead(int id) {
    std::lock_guard lock(mutex_);
    auto found = blocks_.find(id);
    return found == blocks_.end() ? nullptr : memory_.userPool() + found->second.offset;
}

int Partition::free(int id) {
    std::lock_guard lock(mutex_);
    return blocks_.erase(id) ? 0 : ERROR_UNKNOWN_ID;
}

unsigned int Partition::largestFree() {
    std::lock_guard lock(mutex_);
    std::map<size_t, size_t> used;
    for (const auto &[id, block] : blocks_) used[block.offset] = block.size;
    size_t cursor = 0, largest = 0;
    for (const auto &[offset, length] : used) {
        // Gaps between blocks; with no blocks only the line below runs and the whole 8 MiB pool is
        // the answer.
        largest = std::max(largest, offset - cursor);
        cursor = offset + length;
    }
    largest = std::max(largest, USER_POOL_BYTES - cursor);
    return static_cast<unsigned int>(largest);
}

size_t Partition::blocks() {
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

namespace svc {
SceUID sceKernelAllocPartitionMemory(SceUID partition, const char *name, int type, unsigned int size,
                                     void *address) {
    return console().partition().allocate(partition, name, type, size, address);
}
void *sceKernelGetBlockHeadAddr(SceUID block) { return console().partition().blockHead(block); }
int sceKernelFreePartitionMemory(SceUID block) { return console().partition().free(block); }
unsigned int sceKernelMaxFreeMemSize(void) { return console().partition().largestFree(); }
}  // namespace svc

}  // namespace mirl::emu
