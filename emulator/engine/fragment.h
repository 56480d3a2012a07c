// Per-pixel operations of the engine: texture function, colour doubling,
// the eight comparisons of the alpha and depth tests, and blending.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/pixel_format.h"

namespace mirl::emu::engine {

constexpr uint32_t TEXTURE_MODULATE = 0;
constexpr uint32_t TEXTURE_REPLACE = 3;

// Comparison functions of the alpha and depth tests.
enum Compare : uint32_t { NEVER, ALWAYS, EQUAL, NOT_EQUAL, LESS, LESS_EQUAL, GREATER, GREATER_EQUAL };

constexpr bool compare(uint32_t function, uint32_t value, uint32_t reference) {
    switch (function & 7) {
    case NEVER: return false;
    case ALWAYS: return true;
    case EQUAL: return value == reference;
    case NOT_EQUAL: return value != reference;
    case LESS: return value < reference;
    case LESS_EQUAL: return value <= reference;
    case GREATER: return value > reference;
    default: return value >= reference;
    }
}

// Modulate: (c + 1) * t >> 8 per channel; replace: the texel. With the RGB
// component only, the alpha stays the vertex's.
constexpr uint32_t modulate(uint32_t c, uint32_t t) { return ((c + 1) * t) >> 8; }

constexpr uint32_t textureFunction(uint32_t function, bool withAlpha, uint32_t colour, uint32_t texel) {
    uint32_t out;
    if (function == TEXTURE_REPLACE) {
        out = texel & 0xFFFFFF;
    } else {
        out = rgba(modulate(red(colour), red(texel)), modulate(green(colour), green(texel)),
                   modulate(blue(colour), blue(texel)), 0);
    }
    uint32_t a = alpha(colour);
    if (withAlpha) a = function == TEXTURE_REPLACE ? alpha(texel) : modulate(alpha(colour), alpha(texel));
    return out | a << 24;
}

constexpr uint32_t doubled(uint32_t colour) {
    auto twice = [](uint32_t c) { return std::min<uint32_t>(255, c * 2); };
    return rgba(twice(red(colour)), twice(green(colour)), twice(blue(colour)), alpha(colour));
}

// Blend factors (source and destination numbering), equations.
namespace blend {
constexpr uint32_t OTHER_COLOR = 0;  // destination colour as source factor, source colour as destination factor
constexpr uint32_t ONE_MINUS_OTHER_COLOR = 1;
constexpr uint32_t SOURCE_ALPHA = 2;
constexpr uint32_t ONE_MINUS_SOURCE_ALPHA = 3;
constexpr uint32_t DESTINATION_ALPHA = 4;
constexpr uint32_t ONE_MINUS_DESTINATION_ALPHA = 5;
constexpr uint32_t DOUBLE_SOURCE_ALPHA = 6;
constexpr uint32_t ONE_MINUS_DOUBLE_SOURCE_ALPHA = 7;
constexpr uint32_t DOUBLE_DESTINATION_ALPHA = 8;
constexpr uint32_t ONE_MINUS_DOUBLE_DESTINATION_ALPHA = 9;
constexpr uint32_t FIXED = 10;
constexpr uint32_t LAST_FACTOR = FIXED;

constexpr uint32_t ADD = 0;
constexpr uint32_t SUBTRACT = 1;
constexpr uint32_t REVERSE_SUBTRACT = 2;
constexpr uint32_t MINIMUM = 3;
constexpr uint32_t MAXIMUM = 4;
constexpr uint32_t ABSOLUTE = 5;
constexpr uint32_t LAST_EQUATION = ABSOLUTE;

// One blend term: ((2c + 1) * (2f + 1)) >> 10.
constexpr uint32_t term(uint32_t c, uint32_t f) { return ((2 * c + 1) * (2 * f + 1)) >> 10; }

// The factor as a colour (one value per channel; alpha unused).
constexpr uint32_t factor(uint32_t which, uint32_t other, uint32_t sourceAlpha, uint32_t destinationAlpha,
                          uint32_t fixed) {
    auto all = [](uint32_t v) { return rgba(v, v, v, 0); };
    switch (which) {
    case OTHER_COLOR: return other & 0xFFFFFF;
    case ONE_MINUS_OTHER_COLOR: return ~other & 0xFFFFFF;
    case SOURCE_ALPHA: return all(sourceAlpha);
    case ONE_MINUS_SOURCE_ALPHA: return all(255 - sourceAlpha);
    case DESTINATION_ALPHA: return all(destinationAlpha);
    case ONE_MINUS_DESTINATION_ALPHA: return all(255 - destinationAlpha);
    case DOUBLE_SOURCE_ALPHA: return all(std::min<uint32_t>(255, 2 * sourceAlpha));
    case ONE_MINUS_DOUBLE_SOURCE_ALPHA: return all(255 - std::min<uint32_t>(255, 2 * sourceAlpha));
    case DOUBLE_DESTINATION_ALPHA: return all(std::min<uint32_t>(255, 2 * destinationAlpha));
    case ONE_MINUS_DOUBLE_DESTINATION_ALPHA: return all(255 - std::min<uint32_t>(255, 2 * destinationAlpha));
    default: return fixed & 0xFFFFFF;
    }
}

// The common case, spelt out: source alpha and one minus source alpha, added.
inline uint32_t sourceAlphaOver(uint32_t source, uint32_t destination) {
    const uint32_t a = alpha(source), inverse = 255 - a;
    uint32_t out = destination & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t v = term((source >> shift) & 0xFF, a) + term((destination >> shift) & 0xFF, inverse);
        out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out;
}

// Applies `combine` to each colour channel of source and destination (and
// of the two factors), clamping to 0-255.
template <class Combine>
inline uint32_t perChannel(uint32_t source, uint32_t destination, uint32_t fs, uint32_t fd, Combine combine) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int v = combine(static_cast<int>((source >> shift) & 0xFF), static_cast<int>((destination >> shift) & 0xFF),
                        (fs >> shift) & 0xFF, (fd >> shift) & 0xFF);
        out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
    }
    return out;
}

// Blends RGB; the result's alpha is the destination's (the stencil).
// Factors and equation must be in range (checked per draw).
inline uint32_t apply(uint32_t equation, uint32_t sourceFactor, uint32_t destinationFactor, uint32_t fixedA,
                      uint32_t fixedB, uint32_t source, uint32_t destination) {
    const uint32_t sa = alpha(source), da = alpha(destination);
    auto terms = [&](auto combine) {
        uint32_t fs = factor(sourceFactor, destination, sa, da, fixedA);
        uint32_t fd = factor(destinationFactor, source, sa, da, fixedB);
        return perChannel(source, destination, fs, fd, [&](int s, int d, uint32_t f, uint32_t g) {
            return combine(static_cast<int>(term(static_cast<uint32_t>(s), f)),
                           static_cast<int>(term(static_cast<uint32_t>(d), g)));
        });
    };
    auto raw = [&](auto combine) {
        return perChannel(source, destination, 0, 0, [&](int s, int d, uint32_t, uint32_t) { return combine(s, d); });
    };
    uint32_t rgb;
    switch (equation) {
    case ADD: rgb = terms([](int s, int d) { return s + d; }); break;
    case SUBTRACT: rgb = terms([](int s, int d) { return s - d; }); break;
    case REVERSE_SUBTRACT: rgb = terms([](int s, int d) { return d - s; }); break;
    case MINIMUM: rgb = raw([](int s, int d) { return std::min(s, d); }); break;
    case MAXIMUM: rgb = raw([](int s, int d) { return std::max(s, d); }); break;
    default: rgb = raw([](int s, int d) { return s > d ? s - d : d - s; }); break;
    }
    return rgb | da << 24;
}
}  // namespace blend

}  // namespace mirl::emu::engine
