// The user memory partition (partition 2): named blocks carved out of the
// pool at the lowest or highest free address.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace mirl::emu {

class Partition {
public:
    static Partition &instance();

    // Returns a block id, or an error code.
    int allocate(int partition, const char *name, int type, unsigned int size, void *address);
    void *blockHead(int id);
    int free(int id);
    unsigned int largestFree();
    size_t blocks();

private:
    Partition() = default;
    struct Block {
        std::string name;
        size_t offset;
        size_t size;
    };
    std::mutex mutex_;
    std::map<int, Block> blocks_;
    int nextId_ = 0x100;
};

}  // namespace mirl::emu
