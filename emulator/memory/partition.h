// The user memory partition (partition 2): named blocks carved out of the
// pool at the lowest or highest free address.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "memory/memory.h"

namespace mirl::emu {

class Partition {
public:
    // Hands out blocks of the pool of `memory`.
    explicit Partition(Memory &memory) : memory_(memory) {}
    Partition(const Partition &) = delete;
    Partition &operator=(const Partition &) = delete;

    // Returns a block id, or an error code.
    int allocate(int partition, const char *name, int type, unsigned int size, void *address);
    void *blockHead(int id);
    int free(int id);
    unsigned int largestFree();
    size_t blocks();

private:
    struct Block {
        std::string name;
        size_t offset;
        size_t size;
    };
    Memory &memory_;
    std::mutex mutex_;
    std::map<int, Block> blocks_;
    int nextId_ = 0x100;
};

}  // namespace mirl::emu
