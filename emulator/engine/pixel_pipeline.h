// The per-fragment pipeline of a draw: every stage from the depth range to
// the store, in the engine's order (depth range, texture function and
// secondary colour, alpha test, fog, colour test, stencil test, depth test,
// stencil operations, depth write, blend with dither, alpha from the
// stencil, logic operation, write masks, conversion), and clear mode.
//
// A pipeline is made once per draw from the registers; it picks one span
// routine for the draw then (span_routines.h), from a table of rows, each
// with the states it covers: clear fills, the library's own 1:1 sprites,
// plain shaded fills, the span kernels, and last the general routine. The
// rasteriser hands it runs of pixels on one row.
#pragma once

#include <cstdint>

#include "engine/draw_outcome.h"
#include "engine/fragment_functions.h"
#include "engine/fragment_state.h"
#include "engine/pixel_format.h"
#include "engine/registers.h"
#include "engine/row_kernels.h"
#include "engine/span.h"
#include "engine/span_kernels.h"

namespace mirl::emu::engine {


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
    using Shade = ShadeFunction;
    using Blend = BlendFunction;

private:
    friend struct SpanRoutines;
    friend struct RoutineTable;
    FragmentState state_;
    Routine routine_ = nullptr;
    RowsRoutine rows_ = nullptr;
    Shade shade_ = nullptr;
    Blend blend_ = nullptr;
    SpanKernel kernel_ = nullptr;  // the kernel routine's
    WideSpanKernel wide_ = nullptr;  // the sixteen-pixel kernel routine's, with the level it reads
    const TexelLevel *level_ = nullptr;
    const char *name_ = "";
    fastpath::SpriteRow sprite_;  // the sprite routine's settings
    float texelsPerPixel_ = -1;   // below 0: from the span
    uint64_t pixels_ = 0;
    uint64_t pixelLimit_ = UINT64_MAX;
};


}  // namespace mirl::emu::engine
