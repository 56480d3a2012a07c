// The row kernels of the fast routines: the library's 1:1 sprite rows
// (the texel replaces the colour, an alpha test, a depth test of a
// constant z, source-alpha-over or no blending), in plain per-pixel code
// and through the widest vector form the processor has (chosen once; the
// forms are sprite_row_vector.h's), and the fill of a clear's rows.
// Exposed so that tests can prove them equal to the general arithmetic of
// fragment.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/registers.h"

namespace mirl::emu::engine {

// Each sprite kernel works on `count` pixels of 8-8-8-8 colour.
namespace fastpath {

// Which comparisons pass, as a set: less, equal, greater.
struct CompareSet {
    bool less = false, equal = false, greater = false;
    static CompareSet of(TestFunction function);
};

// The library's sprite: texels replace the colour (RGBA), an optional alpha
// test ((alpha & mask) against the reference), an optional depth test of a
// constant z against the 16-bit depth row (written where the pixel passes
// when `depthWrite`), then source-alpha-over blending or none; the
// destination alpha is kept.
struct SpriteRow {
    bool blend = false;
    bool alphaTest = false;
    CompareSet alphaCompare;
    uint32_t alphaReference = 0, alphaMask = 0xFF;
    bool depthTest = false, depthWrite = false;
    CompareSet depthCompare;
    uint32_t z = 0;
};
// Rows of a sprite for the row kernels: `rows` rows of `count` pixels; row
// r reads its texels from texels[r], and its pixels and depths lie a pitch
// (in pixels) after row r - 1's.
struct SpriteBlock {
    const uint32_t *const *texels = nullptr;
    uint32_t *destination = nullptr;
    uint16_t *depth = nullptr;  // null without the depth test
    size_t destinationPitch = 0, depthPitch = 0;
    int count = 0, rows = 1;
};
// Each returns the number of pixels that passed.
using SpriteKernel = uint32_t (*)(const SpriteRow &row, const SpriteBlock &block);
// The fastest form this processor has (chosen once).
uint32_t spriteBlock(const SpriteRow &row, const SpriteBlock &block);
// One row through it.
uint32_t spriteRow(const SpriteRow &row, const uint32_t *texels, uint32_t *destination, uint16_t *depth, int count);
// The same with plain per-pixel code (the portable build's path, and the
// tails of the vector path's rows).
uint32_t spriteRowScalar(const SpriteRow &row, const uint32_t *texels, uint32_t *destination, uint16_t *depth,
                         int count);
uint32_t spriteBlockScalar(const SpriteRow &row, const SpriteBlock &block);
#if defined(__SSE2__)
// The vector forms (sprite_row_vector.h): SSE2, four pixels at a time;
// AVX2, eight, and AVX-512, sixteen, for processors that have them.
uint32_t spriteBlockSse2(const SpriteRow &row, const SpriteBlock &block);
uint32_t spriteBlockAvx2(const SpriteRow &row, const SpriteBlock &block);
uint32_t spriteBlockAvx512(const SpriteRow &row, const SpriteBlock &block);
#endif

// Fills `count` pixels of `bytes` (2 or 4) with `value`, keeping the bits in
// `keep`.
void fillRow(uint8_t *destination, int bytes, int count, uint32_t value, uint32_t keep);

}  // namespace fastpath

}  // namespace mirl::emu::engine
