// How the engine touches console memory.
//
// The engine sees physical addresses (masked with 0x1FFFFFFF). Everything it
// reads or writes goes through Memory::translate first; what translate
// refuses is an engine fault. The raw loads, stores and copies below are not
// instrumented by AddressSanitizer: a list that runs past its array, or a
// texture address a list got wrong, may legitimately touch the red zones
// that the sanitizer puts between the image's globals. They stay inside
// console memory all the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/memory.h"

namespace mirl::emu::engine {

constexpr uint32_t PHYSICAL_LIMIT = 0x20000000;  // first address past the physical space

// Host pointer for `length` bytes at a physical address, or nullptr when
// they are not all console memory allowing the access. Addresses at or past
// the end of the physical space are refused, never wrapped into it.
void *consoleBytes(uint64_t physical, uint64_t length, Access access);

// Confines every engine write to video memory, a narrowing for the fuzzer,
// which runs arbitrary lists and needs even the module's own statics (its
// harness's list array) left alone; the host's objects are out of reach
// anyway. A write anywhere else is refused like memory that is not there.
// Set once, before lists run.
void confineWritesToVideoMemory(bool confined);

// A run of console memory around an address, for fetching list words
// without a look-up per word: [start, end) physical, host pointer of start.
struct ConsoleRange {
    uint32_t start = 0;
    uint32_t end = 0;
    const uint8_t *host = nullptr;
    bool contains(uint32_t physical, uint32_t length) const {
        return host && physical >= start && uint64_t{physical} + length <= end;
    }
    const uint8_t *at(uint32_t physical) const { return host + (physical - start); }
};
// The readable range holding `physical`, or a range with host == nullptr.
ConsoleRange readableRangeAt(uint32_t physical);

#if defined(__clang__) || defined(__GNUC__)
#define MIRL_UNCHECKED_ACCESS __attribute__((no_sanitize("address")))
#else
#define MIRL_UNCHECKED_ACCESS
#endif

MIRL_UNCHECKED_ACCESS inline uint8_t loadByte(const uint8_t *host) { return *host; }
MIRL_UNCHECKED_ACCESS inline uint32_t loadWord(const uint8_t *host) {
    uint32_t value;
    __builtin_memcpy(&value, host, sizeof value);
    return value;
}
MIRL_UNCHECKED_ACCESS inline uint16_t loadHalf(const uint8_t *host) {
    uint16_t value;
    __builtin_memcpy(&value, host, sizeof value);
    return value;
}
MIRL_UNCHECKED_ACCESS inline void storeWord(uint8_t *host, uint32_t value) {
    __builtin_memcpy(host, &value, sizeof value);
}
MIRL_UNCHECKED_ACCESS inline void storeHalf(uint8_t *host, uint16_t value) {
    __builtin_memcpy(host, &value, sizeof value);
}
// A stored pixel of 2 or 4 bytes.
inline uint32_t loadPixel(const uint8_t *host, int bytes) { return bytes == 4 ? loadWord(host) : loadHalf(host); }
inline void storePixel(uint8_t *host, int bytes, uint32_t value) {
    if (bytes == 4)
        storeWord(host, value);
    else
        storeHalf(host, static_cast<uint16_t>(value));
}
// Overlapping ranges are copied as if through a temporary row.
void moveBytes(uint8_t *destination, const uint8_t *source, size_t length);

}  // namespace mirl::emu::engine
