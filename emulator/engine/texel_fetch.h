// Texels of one level of a direct-format texture (5-6-5, 5-5-5-1, 4-4-4-4,
// 8-8-8-8; rows or swizzled blocks), nearest or bilinear with 4-bit weights,
// wrap or clamp per axis: the level-0 sampling the span kernels inline.
// Coordinates are in 1/16 texel, as TextureSampler::toFixed gives them; the
// arithmetic is the sampler's own (its tests and the span kernels' tests
// hold both to the same results).
#pragma once

#include <cstdint>

#include "engine/console_access.h"
#include "engine/pixel_format.h"
#include "engine/texture_formats.h"

namespace mirl::emu::engine {

// (a (16 - f) + b f) >> 4 on each 8-bit channel, two channels to a
// multiply: a channel's sum stays below 4096, inside its 16 bits.
constexpr uint32_t lerp16(uint32_t a, uint32_t b, uint32_t f) {
    constexpr uint32_t LANES = 0x00FF00FF;
    const uint32_t g = 16 - f;
    const uint32_t even = (((a & LANES) * g + (b & LANES) * f) >> 4) & LANES;
    const uint32_t odd = ((((a >> 8) & LANES) * g + ((b >> 8) & LANES) * f) >> 4) & LANES;
    return even | odd << 8;
}

// A draw's only level: what sampling needs when every sample reads level 0
// with one filter.
struct TexelLevel {
    const uint8_t *host = nullptr;
    uint32_t pitch = 0;  // bytes per row
    uint32_t widthLog2 = 0, heightLog2 = 0;
    TexelFormat format = TexelFormat::Rgba8888;  // a direct format
    bool swizzled = false;
    bool linear = false;
    bool clampU = false, clampV = false;
};

namespace texels {

constexpr int32_t HALF_TEXEL = 8;  // bilinear taps are centred on texels

inline uint32_t wrap(int32_t i, uint32_t sizeLog2, bool clamp) {
    const int32_t last = (int32_t{1} << sizeLog2) - 1;
    if (!clamp) return static_cast<uint32_t>(i & last);
    return static_cast<uint32_t>(i < 0 ? 0 : (i > last ? last : i));
}

template <TexelFormat F, bool Swizzled>
MIRL_UNCHECKED_ACCESS inline uint32_t at(const TexelLevel &level, uint32_t x, uint32_t y) {
    constexpr uint32_t bytes = texelBits(F) / 8;
    const uint32_t column = x * bytes;
    const uint8_t *p = level.host + (Swizzled ? swizzledOffset(column, y, level.pitch) : y * level.pitch + column);
    if constexpr (bytes == 4)
        return loadWord(p);
    else
        return decodePixel(loadHalf(p), static_cast<int>(F), 255);
}

// The texel (nearest) or the four taps' blend (bilinear) at (u, v).
template <TexelFormat F, bool Swizzled, bool Linear>
inline uint32_t sample(const TexelLevel &level, int32_t u, int32_t v) {
    if constexpr (!Linear) {
        return at<F, Swizzled>(level, wrap(u >> 4, level.widthLog2, level.clampU),
                               wrap(v >> 4, level.heightLog2, level.clampV));
    } else {
        const int32_t lu = u - HALF_TEXEL, lv = v - HALF_TEXEL;
        const auto fu = static_cast<uint32_t>(lu & 15), fv = static_cast<uint32_t>(lv & 15);
        const uint32_t x0 = wrap(lu >> 4, level.widthLog2, level.clampU),
                       x1 = wrap((lu >> 4) + 1, level.widthLog2, level.clampU);
        const uint32_t y0 = wrap(lv >> 4, level.heightLog2, level.clampV),
                       y1 = wrap((lv >> 4) + 1, level.heightLog2, level.clampV);
        const uint32_t upper = lerp16(at<F, Swizzled>(level, x0, y0), at<F, Swizzled>(level, x1, y0), fu);
        const uint32_t lower = lerp16(at<F, Swizzled>(level, x0, y1), at<F, Swizzled>(level, x1, y1), fu);
        return lerp16(upper, lower, fv);
    }
}

}  // namespace texels
}  // namespace mirl::emu::engine
