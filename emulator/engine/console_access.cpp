/*
 * Gives the engine its checked way into console memory. consoleBytes bounds a range against the
 * physical space and, when writes are confined, against video memory, before asking
 * Memory::translate. readableRangeAt finds the whole video-memory or image segment around an
 * address, so list words can be fetched through one host pointer. moveBytes copies with memmove's
 * handling of overlap.
 */
#include "engine/console_access.h"

#include <atomic>
#include <cstring>

#include "console.h"

namespace mirl::emu::engine {
namespace {
// Relaxed ordering: the flag is set once before lists run and guards no other data.
std::atomic<bool> writesConfined{false};
}  // namespace

void confineWritesToVideoMemory(bool confined) { writesConfined.store(confined, std::memory_order_relaxed); }

void *consoleBytes(uint64_t physical, uint64_t length, Access access) {
    // Compares length with the room left rather than adding, so nothing overflows: physical
    // 0x1FFFFFFC with length 8 has 4 bytes of room and is refused. A zero length is refused too.
    if (physical >= PHYSICAL_LIMIT || length == 0 || length > PHYSICAL_LIMIT - physical) return nullptr;
    if (access == Access::Write && writesConfined.load(std::memory_order_relaxed) &&
        (physical < VRAM_ADDRESS || physical + length > uint64_t{VRAM_ADDRESS} + VRAM_BYTES))
        return nullptr;
    return console().memory().translate(static_cast<uint32_t>(physical), static_cast<size_t>(length), access);
}

ConsoleRange readableRangeAt(uint32_t physical) {
    // Masked first, so an address with high bits set maps to its physical alias.
    physical &= PHYSICAL_MASK;
    const Memory &memory = console().memory();
    ConsoleRange range;
    if (physical >= VRAM_ADDRESS && physical < VRAM_ADDRESS + VRAM_BYTES) {
        range.start = VRAM_ADDRESS;
        range.end = VRAM_ADDRESS + VRAM_BYTES;
    } else {
        // With no segment holding the address, start and end stay 0 and host stays null.
        for (const Segment &segment : memory.imageSegments())
            if (physical >= segment.start && physical < segment.end) {
                range.start = segment.start;
                range.end = segment.end;
            }
    }
    // Translate is asked only for a non-empty range; a refusal leaves host null, and contains()
    // then rejects every address.
    if (range.end > range.start)
        range.host = static_cast<const uint8_t *>(memory.translate(range.start, range.end - range.start, Access::Read));
    return range;
}

MIRL_UNCHECKED_ACCESS void moveBytes(uint8_t *destination, const uint8_t *source, size_t length) {
#ifdef MIRL_SANITIZED
    // The library memmove is intercepted and checked; copy by hand.
    volatile uint8_t *to = destination;
    const volatile uint8_t *from = source;
    auto toAddress = reinterpret_cast<uintptr_t>(destination), fromAddress = reinterpret_cast<uintptr_t>(source);
    // Copies forward when the destination starts before the source or past its end, and backward
    // otherwise. With destination = source + 1 the copy runs backward, so every source byte is
    // read before it is overwritten.
    if (toAddress < fromAddress || toAddress >= fromAddress + length) {
        for (size_t i = 0; i < length; ++i) to[i] = from[i];
    } else {
        for (size_t i = length; i-- > 0;) to[i] = from[i];
    }
#else
    std::memmove(destination, source, length);
#endif
}

}  // namespace mirl::emu::engine
