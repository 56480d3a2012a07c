// The fields of command words the display-list layer packs in more than one
// place: console addresses split into an address-base word and a 24-bit
// argument, and buffer pointers with their companion width word.
#pragma once

#include <mirl/ge.h>

#include <cstdint>

namespace mirl::ge {

constexpr uint32_t ARGUMENT_MASK = 0xFFFFFF;
constexpr uint32_t HIGH_BYTE_MASK = 0xFF000000;
constexpr uint32_t ADDRESS_BASE_MASK = 0xF0000;  // address bits 24-27, moved to bits 16-19

inline uint32_t addressWord(const void *pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

constexpr uint32_t commandWord(int opcode, uint32_t argument) {
    return static_cast<uint32_t>(opcode) << 24 | (argument & ARGUMENT_MASK);
}

constexpr int32_t low24(uint32_t value) { return static_cast<int32_t>(value & ARGUMENT_MASK); }

// Address bits 24-27 as the argument of an address-base word (and of a
// texture buffer-width word).
constexpr int32_t addressBaseWord(uint32_t address) {
    return static_cast<int32_t>((address >> 8) & ADDRESS_BASE_MASK);
}

// Companion word of a buffer pointer: address bits 24-31 over a 16-bit width.
constexpr int32_t bufferWidthWord(uint32_t address, int width) {
    return static_cast<int32_t>((address & HIGH_BYTE_MASK) >> 8 | static_cast<uint32_t>(width));
}

}  // namespace mirl::ge
