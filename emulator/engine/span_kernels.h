// Span kernels specialised per draw: the draws the library's sprites, scaled
// and turned images and 3D scenes make, done sixteen pixels at a time where
// the processor has AVX-512 (span_kernels_avx512.cpp: untextured draws and
// 8-8-8-8 textures), else four at a time where SSE2 is (plain per-pixel
// code elsewhere), with the general routine's exact
// arithmetic (tests/pixels/fast_path_test.cpp proves them equal to it on
// random draws).
//
// They cover 8-8-8-8 buffers without colour or stencil tests, dither, logic
// operation or write masks; blending off, source-alpha-over or source alpha
// added to the destination times the fixed colour B; no texture,
// or one level of a direct-format texture with one filter (nearest or
// bilinear, wrap or clamp, rows or swizzled) under modulate or replace
// without doubling; flat or Gouraud colour, the secondary colour, the depth
// range, the alpha test, fog and the depth test with its write, affine or
// perspective texture coordinates.
#pragma once

#include <cstdint>

#include "engine/fragment_state.h"
#include "engine/span.h"

namespace mirl::emu::engine {

// Draws one span; returns the pixels that reached the buffers.
using SpanKernel = uint32_t (*)(const FragmentState &state, const SpanInput &in);

// The kernel for the draw's state, or nullptr when none covers it.
SpanKernel spanKernelFor(const FragmentState &state);

// The kernels' vector forms: four pixels a step (SSE2, or plain code
// without it) and sixteen (AVX-512).
enum class KernelWidth { Four, Sixteen };
// The widest form this processor runs.
KernelWidth widestSpanKernels();
// Tests hold the kernels chosen from now on to `widest` or narrower forms,
// so that each form is proven on a processor that has a wider one.
void limitSpanKernels(KernelWidth widest);

struct TexelLevel;
// Rows of a sprite for the sixteen-pixel form: `count` rows, row r with v
// `v[r]` (constant along it) and its colour and depth rows found.
struct WideRows {
    int count = 0;
    const float *v = nullptr;
    uint8_t *const *colour = nullptr;
    uint8_t *const *depth = nullptr;
};
// The sixteen-pixel form: the span's colour and depth rows found, `count`
// pixels to draw, `level` null without a texture; with `rows`, the span's
// columns on each of those rows instead.
using WideSpanKernel = uint32_t (*)(const FragmentState &state, const SpanInput &in, const TexelLevel *level,
                                    uint8_t *colour, uint8_t *depth, int count, const WideRows *rows);
// The sixteen-pixel kernel for the draw's state, or nullptr where the
// processor lacks it, the tests hold the kernels narrower, or it does not
// cover the state.
WideSpanKernel wideSpanKernelFor(const FragmentState &state);
constexpr int WIDE_SPAN_KERNEL_COUNT = 15;
extern const WideSpanKernel WIDE_SPAN_KERNELS[WIDE_SPAN_KERNEL_COUNT];  // span_kernels_avx512.cpp

}  // namespace mirl::emu::engine
