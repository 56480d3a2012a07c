// What the engine fuzz target puts in video memory before every input, so
// that lists (and their seeds, written by the engine tests) can draw
// textured sprites without knowing any address but these: sprite vertices,
// texels for every format and a palette, in the last 4 KiB of video memory.
#pragma once

#include <cstdint>

namespace mirl::fuzz {

constexpr uint32_t FIXTURE_ADDRESS = 0x041FF000;  // physical, in video memory
constexpr uint32_t FIXTURE_BYTES = 0x1000;
constexpr uint32_t FIXTURE_VERTICES = FIXTURE_ADDRESS;          // FixtureVertex pairs
constexpr uint32_t FIXTURE_TEXELS = FIXTURE_ADDRESS + 0x100;    // 2 KiB of texels
constexpr uint32_t FIXTURE_PALETTE = FIXTURE_ADDRESS + 0xC00;   // 1 KiB of palette
constexpr uint32_t FIXTURE_VERTEX_TYPE = 0x800102;              // 16-bit coordinates and position, through mode

struct FixtureVertex {
    uint16_t u, v;
    int16_t x, y, z;
};
// Pairs: magnified (32 texels onto 64 pixels), 1:1, minified (64 onto 16),
// and mirrored.
constexpr FixtureVertex FIXTURE_SPRITES[] = {
    {0, 0, 0, 0, 0},   {32, 32, 64, 64, 0},
    {0, 0, 0, 0, 0},   {16, 16, 16, 16, 0},
    {0, 0, 0, 0, 0},   {64, 64, 16, 16, 0},
    {16, 16, 0, 0, 0}, {0, 0, 24, 24, 0},
};
constexpr uint32_t FIXTURE_SPRITE_VERTICES = sizeof FIXTURE_SPRITES / sizeof FIXTURE_SPRITES[0];

// Texel and palette bytes: a fixed pattern.
constexpr uint8_t fixtureByte(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

}  // namespace mirl::fuzz
