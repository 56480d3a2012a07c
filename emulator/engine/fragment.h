// Per-fragment arithmetic of the engine, one plain function per stage: the
// texture function with colour doubling and the secondary colour, fog, the
// comparisons of the alpha, colour, stencil and depth tests, the stencil
// operations in each pixel format, blend factors and equations, dithering
// and logic operations.
//
// These are the general path: the pixel pipeline's specialised routines are
// proven equal to them (tests/engine/fast_path_test.cpp).
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/pixel_format.h"

namespace mirl::emu::engine {

// Comparison functions of the alpha, stencil and depth tests.
enum Compare : uint32_t { NEVER, ALWAYS, EQUAL, NOT_EQUAL, LESS, LESS_EQUAL, GREATER, GREATER_EQUAL };

// `left` compared with `right` (alpha test: alpha with reference; depth
// test: fragment with buffer; stencil test: reference with buffer).
constexpr bool compare(uint32_t function, uint32_t left, uint32_t right) {
    switch (function & 7) {
    case NEVER: return false;
    case ALWAYS: return true;
    case EQUAL: return left == right;
    case NOT_EQUAL: return left != right;
    case LESS: return left < right;
    case LESS_EQUAL: return left <= right;
    case GREATER: return left > right;
    default: return left >= right;
    }
}

constexpr uint32_t clampChannel(int value) { return static_cast<uint32_t>(std::clamp(value, 0, 255)); }

// ---- texture function ----

enum TextureFunction : uint32_t { MODULATE, DECAL, BLEND, REPLACE, ADD };
// Codes 5-7 act as add.
constexpr uint32_t textureFunctionOf(uint32_t code) { return std::min<uint32_t>(code & 7, ADD); }

constexpr uint32_t modulate(uint32_t c, uint32_t t) { return ((c + 1) * t) >> 8; }

// The texture function on primary colour p and texel t with environment
// colour e, the secondary colour s added (both doubled when `doubling`), then
// clamped. With `withAlpha` clear the texel's alpha is ignored.
constexpr uint32_t textureFragment(uint32_t function, bool withAlpha, bool doubling, uint32_t p, uint32_t t,
                                   uint32_t e, uint32_t s) {
    const uint32_t ta = alpha(t), pa = alpha(p);
    uint32_t rgb[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int shift = 8 * i;
        const uint32_t pc = (p >> shift) & 0xFF, tc = (t >> shift) & 0xFF, ec = (e >> shift) & 0xFF;
        switch (function) {
        case MODULATE: rgb[i] = modulate(pc, tc); break;
        case DECAL: rgb[i] = withAlpha ? ((pc + 1) * (255 - ta) + (tc + 1) * ta) >> 8 : tc; break;
        case BLEND: rgb[i] = ((255 - tc) * pc + tc * ec + 255) >> 8; break;
        case REPLACE: rgb[i] = tc; break;
        default: rgb[i] = pc + tc; break;
        }
    }
    uint32_t a = pa;
    if (withAlpha && function != DECAL) a = function == REPLACE ? ta : modulate(pa, ta);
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

// Functions 0-3 only (never, always, equal, not equal).
constexpr bool colourTest(uint32_t function, uint32_t colour, uint32_t reference, uint32_t mask) {
    const bool equal = (colour & mask & 0xFFFFFF) == (reference & mask & 0xFFFFFF);
    switch (function & 3) {
    case NEVER: return false;
    case ALWAYS: return true;
    case EQUAL: return equal;
    default: return !equal;
    }
}

// ---- stencil ----

enum StencilOp : uint32_t { KEEP, ZERO, REPLACE_STENCIL, INVERT, INCREMENT, DECREMENT };

// The stencil value (8-bit, as read from the alpha bits of `format`) after
// an operation. Codes 6 and 7 keep. Increment and decrement step by one
// unit of the format's alpha bits and saturate: the single bit of 5-5-5-1
// is set or cleared, a 4-bit stencil steps by 0x11 (one nibble).
constexpr uint32_t stencilOperation(uint32_t op, uint32_t stencil, uint32_t reference, int format) {
    const int unit = format == FORMAT_5551 ? 255 : (format == FORMAT_4444 ? 0x10 : 1);
    switch (op & 7) {
    case ZERO: return 0;
    case REPLACE_STENCIL: return reference;
    case INVERT: return ~stencil & 0xFF;
    case INCREMENT: return clampChannel(static_cast<int>(stencil) + unit);
    case DECREMENT: return clampChannel(static_cast<int>(stencil) - unit);
    default: return stencil;
    }
}

// ---- blending ----

namespace blend {
enum Factor : uint32_t {
    OTHER_COLOR,  // destination colour as source factor, source colour as destination factor
    ONE_MINUS_OTHER_COLOR,
    SOURCE_ALPHA,
    ONE_MINUS_SOURCE_ALPHA,
    DESTINATION_ALPHA,
    ONE_MINUS_DESTINATION_ALPHA,
    DOUBLE_SOURCE_ALPHA,
    ONE_MINUS_DOUBLE_SOURCE_ALPHA,
    DOUBLE_DESTINATION_ALPHA,
    ONE_MINUS_DOUBLE_DESTINATION_ALPHA,
    FIXED,  // and every code above
};
constexpr uint32_t factorOf(uint32_t code) { return std::min<uint32_t>(code & 0xF, FIXED); }

enum Equation : uint32_t { ADD, SUBTRACT, REVERSE_SUBTRACT, MINIMUM, MAXIMUM, ABSOLUTE };
// Codes 6 and 7 switch blending off.
constexpr bool blendsWith(uint32_t equation) { return (equation & 7) <= ABSOLUTE; }

// One blend term: ((2c + 1) * (2f + 1)) >> 10, rounding toward minus
// infinity; f may be negative (255 - 2a) or above 255 (2a).
constexpr int term(int c, int f) {
    const int product = (2 * c + 1) * (2 * f + 1);
    return product >= 0 ? product >> 10 : -((-product + 1023) >> 10);
}

// The factor of one channel (shift 0, 8 or 16): `other` is the destination
// colour for the source factor and the source colour for the destination
// factor. Doubled alphas are not clamped.
constexpr int factor(uint32_t which, int shift, uint32_t other, uint32_t sourceAlpha, uint32_t destinationAlpha,
                     uint32_t fixed) {
    const int o = static_cast<int>((other >> shift) & 0xFF), sa = static_cast<int>(sourceAlpha),
              da = static_cast<int>(destinationAlpha);
    switch (factorOf(which)) {
    case OTHER_COLOR: return o;
    case ONE_MINUS_OTHER_COLOR: return 255 - o;
    case SOURCE_ALPHA: return sa;
    case ONE_MINUS_SOURCE_ALPHA: return 255 - sa;
    case DESTINATION_ALPHA: return da;
    case ONE_MINUS_DESTINATION_ALPHA: return 255 - da;
    case DOUBLE_SOURCE_ALPHA: return 2 * sa;
    case ONE_MINUS_DOUBLE_SOURCE_ALPHA: return 255 - 2 * sa;
    case DOUBLE_DESTINATION_ALPHA: return 2 * da;
    case ONE_MINUS_DOUBLE_DESTINATION_ALPHA: return 255 - 2 * da;
    default: return static_cast<int>((fixed >> shift) & 0xFF);
    }
}

// One colour channel (shift 0, 8 or 16) of a blend, before the final clamp.
constexpr int channel(uint32_t equation, uint32_t sourceFactor, uint32_t destinationFactor, uint32_t fixedA,
                      uint32_t fixedB, uint32_t source, uint32_t destination, int shift) {
    const int s = static_cast<int>((source >> shift) & 0xFF), d = static_cast<int>((destination >> shift) & 0xFF);
    const uint32_t sa = alpha(source), da = alpha(destination);
    auto sourceTerm = [&] { return term(s, factor(sourceFactor, shift, destination, sa, da, fixedA)); };
    auto destinationTerm = [&] { return term(d, factor(destinationFactor, shift, source, sa, da, fixedB)); };
    switch (equation & 7) {
    case ADD: return sourceTerm() + destinationTerm();
    case SUBTRACT: return sourceTerm() - destinationTerm();
    case REVERSE_SUBTRACT: return destinationTerm() - sourceTerm();
    case MINIMUM: return std::min(s, d);
    case MAXIMUM: return std::max(s, d);
    default: return s > d ? s - d : d - s;
    }
}

// Blends RGB with `dither` added before the one clamp; the result's alpha
// is the destination's (the stencil stage decides it later).
constexpr uint32_t apply(uint32_t equation, uint32_t sourceFactor, uint32_t destinationFactor, uint32_t fixedA,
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

// The signed 4-bit entry of the 4 x 4 matrix (rows in registers) for a
// drawing position.
constexpr int ditherValue(const uint32_t rows[4], int x, int y) {
    const uint32_t entry = (rows[y & 3] >> (4 * (x & 3))) & 0xF;
    return entry >= 8 ? static_cast<int>(entry) - 16 : static_cast<int>(entry);
}

// Without blending: the colour with the dither added, clamped; alpha kept.
constexpr uint32_t dithered(uint32_t colour, int dither) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= clampChannel(static_cast<int>((colour >> shift) & 0xFF) + dither) << shift;
    return out;
}

// ---- logic operation ----

// On the RGB bits of source s and destination d; the alpha is s's.
constexpr uint32_t logicOperation(uint32_t op, uint32_t s, uint32_t d) {
    uint32_t v = 0;
    switch (op & 0xF) {
    case 0: v = 0; break;
    case 1: v = s & d; break;
    case 2: v = s & ~d; break;
    case 3: v = s; break;
    case 4: v = ~s & d; break;
    case 5: v = d; break;
    case 6: v = s ^ d; break;
    case 7: v = s | d; break;
    case 8: v = ~(s | d); break;
    case 9: v = ~(s ^ d); break;
    case 10: v = ~d; break;
    case 11: v = s | ~d; break;
    case 12: v = ~s; break;
    case 13: v = ~s | d; break;
    case 14: v = ~(s & d); break;
    default: v = ~0u; break;
    }
    return (v & 0xFFFFFF) | (s & 0xFF000000u);
}

}  // namespace mirl::emu::engine
