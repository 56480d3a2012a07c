// The console's address space inside the host process.
//
// Video memory (2 MiB) lives at its console address 0x04000000 and again at
// the uncached view 0x44000000. The executable is linked with its image at
// the start of user memory (0x08804000); its writable segment is moved onto
// shared memory and mapped a second time at +0x40000000, so the uncached
// view of every static of the module is the same memory, as on the console.
// The user partition's pool is a static array, so it lies in that segment.
#pragma once

#include <mirl/services.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirl::emu {

constexpr uint32_t VRAM_ADDRESS = 0x04000000;
constexpr uint32_t VRAM_BYTES = 0x200000;
constexpr uint32_t PHYSICAL_MASK = 0x1FFFFFFF;
constexpr uint32_t USER_MEMORY_START = 0x08800000;
constexpr uint32_t USER_MEMORY_END = 0x0A000000;
constexpr size_t USER_POOL_BYTES = 8u << 20;

enum class Access { Read, Write };

// The user partition's pool (user_pool.cpp).
extern uint8_t userPoolStorage[USER_POOL_BYTES];

struct Segment {
    uint32_t start;
    uint32_t end;  // exclusive
    bool writable;
};

class Memory {
public:
    // Maps video memory and mirrors the image; the console makes its memory
    // before any other constructor of the program runs. Once per process:
    // the mappings are at fixed addresses.
    Memory();
    Memory(const Memory &) = delete;
    Memory &operator=(const Memory &) = delete;

    // Host pointer to `length` bytes at a console address (cached or
    // uncached view), or nullptr unless all of them are console memory that
    // allows the access. Only video memory and the image count.
    void *translate(uint32_t address, size_t length, Access access) const;

    // Console address of a host pointer into console memory, or 0.
    uint32_t consoleAddress(const void *pointer) const;

    uint8_t *vram() const { return vram_; }
    uint8_t *userPool() const;
    const std::vector<Segment> &imageSegments() const { return segments_; }
    // Empty when the mapping worked, else what went wrong.
    const std::string &error() const { return error_; }

private:
    void mapVideoMemory();
    void mirrorWritableSegment();

    uint8_t *vram_ = nullptr;
    std::vector<Segment> segments_;
    std::string error_;
};

// Convenience for typed access in emulator code.
template <class T>
T *consolePointer(const Memory &memory, uint32_t address, size_t count, Access access) {
    return static_cast<T *>(memory.translate(address, count * sizeof(T), access));
}

}  // namespace mirl::emu
