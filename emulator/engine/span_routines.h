// The span routines a draw's pipeline may take (pixel_pipeline.cpp's table
// chooses one per draw): the general routine, which runs every stage per
// pixel with the arithmetic of fragment.h and is the reference the others
// are proven equal to; clear mode, in general and as fills; plain shaded
// fills; the library's 1:1 sprites, a row or a sprite's rows at a time
// through the row kernels (row_kernels.h); and the span kernels
// (span_kernels.h).
#pragma once

#include "engine/pixel_pipeline.h"
#include "engine/span.h"

namespace mirl::emu::engine {

struct SpanRoutines {
    // Every stage, per pixel, as the state asks.
    static void general(PixelPipeline &pipeline, const SpanInput &in);
    // Clear mode: the flat colour and its alpha as the stencil, each where
    // its flag asks, under the write masks; z where the depth flag asks.
    static void clearGeneral(PixelPipeline &pipeline, const SpanInput &in);
    // Clear mode without dither or depth range: fills, a span or a clear
    // sprite's rows at a time.
    static void clearFill(PixelPipeline &pipeline, const SpanInput &in);
    static void clearFillRows(PixelPipeline &pipeline, const SpanInput &first, const SpriteRows &rows);
    // Untextured fills without tests, blending or masks, for a buffer
    // format.
    static PixelPipeline::Routine shadedFor(int format);
    // The library's sprites: 1:1 texels of an 8-8-8-8 level 0 on an 8-8-8-8
    // buffer, a span or a sprite's rows at a time; spans that are not 1:1
    // take the general routine.
    static void sprite(PixelPipeline &pipeline, const SpanInput &in);
    static void spriteRows(PixelPipeline &pipeline, const SpanInput &first, const SpriteRows &sprite);
    // Any sprite: its rows one by one, through the draw's span routine.
    static void rowByRow(PixelPipeline &pipeline, const SpanInput &first, const SpriteRows &rows);
    // A draw covered by a span kernel: four pixels a step, or sixteen.
    static void kernel(PixelPipeline &pipeline, const SpanInput &in);
    static void wideKernel(PixelPipeline &pipeline, const SpanInput &in);
    static void wideKernelRows(PixelPipeline &pipeline, const SpanInput &first, const SpriteRows &sprite);

private:
    static void clearFillRow(PixelPipeline &pipeline, const SpanInput &in, int y);
    template <int Format>
    static void shaded(PixelPipeline &pipeline, const SpanInput &in);
};

}  // namespace mirl::emu::engine
