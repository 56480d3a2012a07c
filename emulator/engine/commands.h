// Engine command words: opcode in bits 24-31, 24-bit argument below, and
// the engine registers (one per opcode) they set.
#pragma once

#include <array>
#include <cstdint>

namespace mirl::emu::engine {

constexpr int REGISTER_COUNT = 256;
using Registers = std::array<uint32_t, REGISTER_COUNT>;

constexpr uint32_t ARGUMENT_MASK = 0xFFFFFF;
constexpr uint32_t opcodeOf(uint32_t word) { return word >> 24; }
constexpr uint32_t argumentOf(uint32_t word) { return word & ARGUMENT_MASK; }

namespace op {
constexpr uint32_t NOP = 0x00;
constexpr uint32_t VERTEX_ADDRESS = 0x01;
constexpr uint32_t INDEX_ADDRESS = 0x02;
constexpr uint32_t PRIMITIVE = 0x04;
constexpr uint32_t BEZIER = 0x05;
constexpr uint32_t SPLINE = 0x06;
constexpr uint32_t BOUNDING_BOX = 0x07;
constexpr uint32_t JUMP = 0x08;
constexpr uint32_t CONDITIONAL_JUMP = 0x09;
constexpr uint32_t CALL = 0x0A;
constexpr uint32_t RETURN = 0x0B;
constexpr uint32_t END = 0x0C;
constexpr uint32_t SIGNAL = 0x0E;
constexpr uint32_t FINISH = 0x0F;
constexpr uint32_t BASE = 0x10;
constexpr uint32_t VERTEX_TYPE = 0x12;
constexpr uint32_t REGION_START = 0x15;
constexpr uint32_t REGION_END = 0x16;
constexpr uint32_t TEXTURE_ENABLE = 0x1E;
constexpr uint32_t DITHER_ENABLE = 0x20;
constexpr uint32_t BLEND_ENABLE = 0x21;
constexpr uint32_t ALPHA_TEST_ENABLE = 0x22;
constexpr uint32_t DEPTH_TEST_ENABLE = 0x23;
constexpr uint32_t STENCIL_TEST_ENABLE = 0x24;
constexpr uint32_t COLOR_TEST_ENABLE = 0x27;
constexpr uint32_t LOGIC_OP_ENABLE = 0x28;
constexpr uint32_t MATERIAL_AMBIENT = 0x55;
constexpr uint32_t MATERIAL_ALPHA = 0x58;
constexpr uint32_t DRAW_BUFFER = 0x9C;
constexpr uint32_t DRAW_WIDTH = 0x9D;
constexpr uint32_t DEPTH_BUFFER = 0x9E;
constexpr uint32_t DEPTH_WIDTH = 0x9F;
constexpr uint32_t TEXTURE_ADDRESS0 = 0xA0;
constexpr uint32_t TEXTURE_WIDTH0 = 0xA8;
constexpr uint32_t TRANSFER_SOURCE = 0xB2;
constexpr uint32_t TRANSFER_SOURCE_WIDTH = 0xB3;
constexpr uint32_t TRANSFER_DESTINATION = 0xB4;
constexpr uint32_t TRANSFER_DESTINATION_WIDTH = 0xB5;
constexpr uint32_t TEXTURE_SIZE0 = 0xB8;
constexpr uint32_t TEXTURE_MODE = 0xC2;
constexpr uint32_t TEXTURE_FORMAT = 0xC3;
constexpr uint32_t TEXTURE_FILTER = 0xC6;
constexpr uint32_t TEXTURE_WRAP = 0xC7;
constexpr uint32_t TEXTURE_FUNCTION = 0xC9;
constexpr uint32_t DRAW_FORMAT = 0xD2;
constexpr uint32_t CLEAR_MODE = 0xD3;
constexpr uint32_t SCISSOR_START = 0xD4;
constexpr uint32_t SCISSOR_END = 0xD5;
constexpr uint32_t ALPHA_TEST = 0xDB;
constexpr uint32_t DEPTH_TEST = 0xDE;
constexpr uint32_t BLEND = 0xDF;
constexpr uint32_t BLEND_FIXED_A = 0xE0;
constexpr uint32_t BLEND_FIXED_B = 0xE1;
constexpr uint32_t DEPTH_WRITE_MASK = 0xE7;
constexpr uint32_t TRANSFER_START = 0xEA;
constexpr uint32_t TRANSFER_SOURCE_POSITION = 0xEB;
constexpr uint32_t TRANSFER_DESTINATION_POSITION = 0xEC;
constexpr uint32_t TRANSFER_SIZE = 0xEE;
}  // namespace op

// Opcodes the engine knows: the ones that act (above) and the state
// registers the start-up list resets. Any other opcode is unknown: stored
// in its register, counted and otherwise skipped.
bool isKnownOpcode(uint32_t opcode);

// Address bits 24-27 carried in bits 16-19 of an address-base word (or of a
// texture buffer-width word).
constexpr uint32_t highAddressBits(uint32_t argument) { return (argument << 8) & 0x0F000000; }
// Buffer pointers: bits 0-23 in the pointer word, bits 24-31 in bits 16-23
// of the companion width word.
constexpr uint32_t bufferAddress(uint32_t pointer, uint32_t companion) {
    return ((companion & 0xFF0000) << 8) | (pointer & ARGUMENT_MASK);
}
constexpr uint32_t bufferWidth(uint32_t companion) { return companion & 0xFFFF; }
// 10-bit x and y fields: x | y << 10.
constexpr int fieldX(uint32_t argument) { return static_cast<int>(argument & 0x3FF); }
constexpr int fieldY(uint32_t argument) { return static_cast<int>((argument >> 10) & 0x3FF); }

}  // namespace mirl::emu::engine
