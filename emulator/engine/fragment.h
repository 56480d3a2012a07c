// Per-fragment arithmetic of the engine, one plain function per stage: the
// texture function with colour doubling and the secondary colour, fog, the
// comparisons of the alpha, colour, stencil and depth tests, the stencil
// operations in each pixel format, blend factors and equations, dithering
// and logic operations.
//
// These are the general path: the pixel pipeline's specialised routines are
// proven equal to them (tests/pixels/fast_path_test.cpp).
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/pixel_format.h"
#include "engine/registers.h"

namespace mirl::emu::engine {

// `left` compared with `right` (alpha test: alpha with reference; depth
// test: fragment with buffer; stencil test: reference with buffer).
constexpr bool compare(TestFunction function, uint32_t left, uint32_t right) {
    switch (function) {
    case TestFunction::Never: return false;
    case TestFunction::Always: return true;
    case TestFunction::Equal: return left == right;
    case TestFunction::NotEqual: return left != right;
    case TestFunction::Less: return left < right;
    case TestFunction::LessEqual: return left <= right;
    case TestFunction::Greater: return left > right;
    default: return left >= right;
    }
}

constexpr uint32_t clampChannel(int value) { return static_cast<uint32_t>(std::clamp(value, 0, 255)); }

// ---- texture function ----

// Codes 5-7 act as add.
constexpr TextureFunction textureFunctionOf(TextureFunction code) { return std::min(code, TextureFunction::Add); }

constexpr uint32_t modulate(uint32_t c, uint32_t t) { return ((c + 1) * t) >> 8; }

// The texture function on primary colour p and texel t with environment
// colour e, the secondary colour s added (both doubled when `doubling`), then
// clamped. With `withAlpha` clear the texel's alpha is ignored.
constexpr uint32_t textureFragment(TextureFunction function, bool withAlpha, bool doubling, uint32_t p, uint32_t t,
                                   uint32_t e, uint32_t s) {
    const uint32_t ta = alpha(t), pa = alpha(p);
    uint32_t rgb[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int shift = 8 * i;
        const uint32_t pc = (p >> shift) & 0xFF, tc = (t >> shift) & 0xFF, ec = (e >> shift) & 0xFF;
        switch (function) {
        case TextureFunction::Modulate: rgb[i] = modulate(pc, tc); break;
        case TextureFunction::Decal: rgb[i] = withAlpha ? ((pc + 1) * (255 - ta) + (tc + 1) * ta) >> 8 : tc; break;
        case TextureFunction::Blend: rgb[i] = ((255 - tc) * pc + tc * ec + 255) >> 8; break;
        case TextureFunction::Replace: rgb[i] = tc; break;
        default: rgb[i] = pc + tc; break;
        }
    }
    uint32_t a = pa;
    if (withAlpha && function != TextureFunction::Decal) a = function == TextureFunction::Replace ? ta : modulate(pa, ta);
    const uint32_t scale = doubling ? 2 : 1;
    uint32_t out = a << 24;
    for (int i = 0; i < 3; ++i)
        out |= clampChannel(static_cast<int>(scale * (rgb[i] + ((s >> (8 * i)) & 0xFF)))) << (8 * i);
    return out;
}

// Without texturing: the primary colour plus the secondary colour, clamped.
constexpr uint32_t untexturedFragment(uint32_t p, uint32_t s) {
    uint32_t out = p & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= clampChannel(static_cast<int>(((p >> shift) & 0xFF) + ((s >> shift) & 0xFF))) << shift;
    return out;
}

// ---- fog ----

// f8 = 255 is no fog; the alpha is not fogged.
constexpr uint32_t fogged(uint32_t colour, uint32_t f8, uint32_t fogColour) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (colour >> shift) & 0xFF, f = (fogColour >> shift) & 0xFF;
        out |= ((c * f8 + f * (255 - f8) + 255) >> 8) << shift;
    }
    return out;
}

// ---- colour test ----

// Never, always, equal or not equal.
constexpr bool colourTest(TestFunction function, uint32_t colour, uint32_t reference, uint32_t mask) {
    const bool equal = (colour & mask & 0xFFFFFF) == (reference & mask & 0xFFFFFF);
    switch (function) {
    case TestFunction::Never: return false;
    case TestFunction::Always: return true;
    case TestFunction::Equal: return equal;
    default: return !equal;
    }
}

// ---- stencil ----

// The stencil value (8-bit, as read from the alpha bits of `format`) after
// an operation. Codes 6 and 7 keep. Increment and decrement step by one
// unit of the format's alpha bits and saturate: the single bit of 5-5-5-1
// is set or cleared, a 4-bit stencil steps by 0x11 (one nibble).
constexpr uint32_t stencilOperation(StencilOperation op, uint32_t stencil, uint32_t reference, int format) {
    const int unit = format == FORMAT_5551 ? 255 : (format == FORMAT_4444 ? 0x10 : 1);
    switch (op) {
    case StencilOperation::Zero: return 0;
    case StencilOperation::Replace: return reference;
    case StencilOperation::Invert: return ~stencil & 0xFF;
    case StencilOperation::Increment: return clampChannel(static_cast<int>(stencil) + unit);
    case StencilOperation::Decrement: return clampChannel(static_cast<int>(stencil) - unit);
    default: return stencil;
    }
}

// ---- blending ----

namespace blend {
// Codes 11-15 act as the fixed colour.
constexpr BlendFactor factorOf(BlendFactor code) { return std::min(code, BlendFactor::Fixed); }
// Codes 6 and 7 switch blending off.
constexpr bool blendsWith(BlendEquation equation) { return equation <= BlendEquation::AbsoluteDifference; }

// One blend term: ((2c + 1) * (2f + 1)) >> 10, rounding toward minus
// infinity; f may be negative (255 - 2a) or above 255 (2a).
constexpr int term(int c, int f) {
    const int product = (2 * c + 1) * (2 * f + 1);
    return product >= 0 ? product >> 10 : -((-product + 1023) >> 10);
}

// The factor of one channel (shift 0, 8 or 16): `other` is the destination
// colour for the source factor and the source colour for the destination
// factor. Doubled alphas are not clamped.
constexpr int factor(BlendFactor which, int shift, uint32_t other, uint32_t sourceAlpha, uint32_t destinationAlpha,
                     uint32_t fixed) {
    const int o = static_cast<int>((other >> shift) & 0xFF), sa = static_cast<int>(sourceAlpha),
              da = static_cast<int>(destinationAlpha);
    switch (factorOf(which)) {
    case BlendFactor::OtherColour: return o;
    case BlendFactor::OneMinusOtherColour: return 255 - o;
    case BlendFactor::SourceAlpha: return sa;
    case BlendFactor::OneMinusSourceAlpha: return 255 - sa;
    case BlendFactor::DestinationAlpha: return da;
    case BlendFactor::OneMinusDestinationAlpha: return 255 - da;
    case BlendFactor::DoubleSourceAlpha: return 2 * sa;
    case BlendFactor::OneMinusDoubleSourceAlpha: return 255 - 2 * sa;
    case BlendFactor::DoubleDestinationAlpha: return 2 * da;
    case BlendFactor::OneMinusDoubleDestinationAlpha: return 255 - 2 * da;
    default: return static_cast<int>((fixed >> shift) & 0xFF);
    }
}

// One colour channel (shift 0, 8 or 16) of a blend, before the final clamp.
constexpr int channel(BlendEquation equation, BlendFactor sourceFactor, BlendFactor destinationFactor, uint32_t fixedA,
                      uint32_t fixedB, uint32_t source, uint32_t destination, int shift) {
    const int s = static_cast<int>((source >> shift) & 0xFF), d = static_cast<int>((destination >> shift) & 0xFF);
    const uint32_t sa = alpha(source), da = alpha(destination);
    auto sourceTerm = [&] { return term(s, factor(sourceFactor, shift, destination, sa, da, fixedA)); };
    auto destinationTerm = [&] { return term(d, factor(destinationFactor, shift, source, sa, da, fixedB)); };
    switch (equation) {
    case BlendEquation::Add: return sourceTerm() + destinationTerm();
    case BlendEquation::Subtract: return sourceTerm() - destinationTerm();
    case BlendEquation::ReverseSubtract: return destinationTerm() - sourceTerm();
    case BlendEquation::Minimum: return std::min(s, d);
    case BlendEquation::Maximum: return std::max(s, d);
    default: return s > d ? s - d : d - s;
    }
}

// Blends RGB with `dither` added before the one clamp; the result's alpha
// is the destination's (the stencil stage decides it later).
constexpr uint32_t apply(BlendEquation equation, BlendFactor sourceFactor, BlendFactor destinationFactor, uint32_t fixedA,
                         uint32_t fixedB, uint32_t source, uint32_t destination, int dither = 0) {
    uint32_t out = destination & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= clampChannel(channel(equation, sourceFactor, destinationFactor, fixedA, fixedB, source, destination,
                                    shift) +
                            dither)
               << shift;
    return out;
}
}  // namespace blend

// ---- dithering ----

// The entry of the 4 x 4 matrix for a drawing position.
constexpr int ditherValue(const int8_t matrix[4][4], int x, int y) { return matrix[y & 3][x & 3]; }

// Without blending: the colour with the dither added, clamped; alpha kept.
constexpr uint32_t dithered(uint32_t colour, int dither) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= clampChannel(static_cast<int>((colour >> shift) & 0xFF) + dither) << shift;
    return out;
}

// ---- logic operation ----

// On the RGB bits of source s and destination d; the alpha is s's.
constexpr uint32_t logicOperation(LogicOperation op, uint32_t s, uint32_t d) {
    uint32_t v = 0;
    switch (op) {
    case LogicOperation::Clear: v = 0; break;
    case LogicOperation::And: v = s & d; break;
    case LogicOperation::AndReverse: v = s & ~d; break;
    case LogicOperation::Copy: v = s; break;
    case LogicOperation::AndInverted: v = ~s & d; break;
    case LogicOperation::Noop: v = d; break;
    case LogicOperation::Xor: v = s ^ d; break;
    case LogicOperation::Or: v = s | d; break;
    case LogicOperation::Nor: v = ~(s | d); break;
    case LogicOperation::Equivalent: v = ~(s ^ d); break;
    case LogicOperation::Invert: v = ~d; break;
    case LogicOperation::OrReverse: v = s | ~d; break;
    case LogicOperation::CopyInverted: v = ~s; break;
    case LogicOperation::OrInverted: v = ~s | d; break;
    case LogicOperation::Nand: v = ~(s & d); break;
    default: v = ~0u; break;
    }
    return (v & 0xFFFFFF) | (s & 0xFF000000u);
}

}  // namespace mirl::emu::engine
