// The per-fragment pipeline of a draw: every stage from the depth range to
// the store, in the engine's order (depth range, texture function and
// secondary colour, alpha test, fog, colour test, stencil test, depth test,
// stencil operations, depth write, blend with dither, alpha from the
// stencil, logic operation, write masks, conversion), and clear mode.
//
// A pipeline is made once per draw from the registers; it picks one span
// routine for the draw then: clear fills, the library's own 1:1 sprites
// (opaque or source-alpha-over, with its alpha and depth tests), or the
// general routine. The rasteriser hands it runs of pixels on one row.
#pragma once

#include <cstdint>

#include "engine/draw_outcome.h"
#include "engine/fragment_state.h"
#include "engine/pixel_format.h"
#include "engine/registers.h"
#include "engine/span.h"
#include "engine/span_kernels.h"

namespace mirl::emu::engine {

// The fast paths' row kernels, exposed so that tests can prove them equal to
// the general arithmetic of fragment.h. Each works on `count` pixels of
// 8-8-8-8 colour.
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

class PixelPipeline {
public:
    // Makes the pipeline of one draw. `sampler` is the draw's texture when
    // texturing is on (and the draw is not in clear mode), else nullptr.
    static bool prepare(const RegisterFile &registers, const TextureSampler *sampler, PixelPipeline &out,
                        DrawOutcome &outcome);
    // Makes the pipeline from decoded state (tests, tools); `generalOnly`
    // takes the general routine whatever the state, the reference the fast
    // routines are checked against.
    static PixelPipeline make(const FragmentState &state, bool generalOnly = false);

    // The level-0 texel step per pixel of the primitive about to be drawn,
    // the larger of its u and v gradients (its level of detail before q);
    // without it the level of detail comes from each span's u and v steps.
    void setTexelsPerPixel(float texelsPerPixel) { texelsPerPixel_ = texelsPerPixel; }

    void span(const SpanInput &input) { routine_(*this, input); }
    // The rows of a sprite, as their spans would give them one by one.
    void sprite(const SpanInput &first, const SpriteRows &rows) { rows_(*this, first, rows); }

    const FragmentState &state() const { return state_; }
    // Pixels that reached the draw or depth buffer so far.
    uint64_t pixels() const { return pixels_; }
    // The draw stops (between primitives) once this many pixels are drawn:
    // the end of the run has come in console time.
    void setPixelLimit(uint64_t limit) { pixelLimit_ = limit; }
    bool exhausted() const { return pixels_ >= pixelLimit_; }
    // Name of the span routine chosen for the draw (tests, statistics).
    const char *routineName() const { return name_; }

    using Routine = void (*)(PixelPipeline &, const SpanInput &);
    using RowsRoutine = void (*)(PixelPipeline &, const SpanInput &, const SpriteRows &);
    // The texture function (primary, texel, environment, secondary colours)
    // and the blend (fragment, destination, dither), chosen with the routine.
    using Shade = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t);
    using Blend = uint32_t (*)(const FragmentState &, uint32_t, uint32_t, int);

private:
    friend struct SpanRoutines;
    FragmentState state_;
    Routine routine_ = nullptr;
    RowsRoutine rows_ = nullptr;
    Shade shade_ = nullptr;
    Blend blend_ = nullptr;
    SpanKernel kernel_ = nullptr;  // the kernel routine's
    const char *name_ = "";
    fastpath::SpriteRow sprite_;  // the sprite routine's settings
    float texelsPerPixel_ = -1;   // below 0: from the span
    uint64_t pixels_ = 0;
    uint64_t pixelLimit_ = UINT64_MAX;
};


}  // namespace mirl::emu::engine
