// Four 8-8-8-8 pixels at a time in SSE2 registers, with the exact
// arithmetic of fragment.h: the Gouraud colour, the texture function,
// fog, the comparisons, source-alpha-over blending. Each lane of a 32-bit
// vector is one pixel (red in its low byte).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

#include "engine/registers.h"
#include "engine/span.h"

namespace mirl::emu::engine::lanes {

// Attribute a at pixels i .. i + 3 as Attribute::at computes it.
inline __m128 attributeAt(const Attribute &a, __m128 index) {
    return _mm_add_ps(_mm_set1_ps(a.start), _mm_mul_ps(_mm_set1_ps(a.step), index));
}
inline __m128 indexFrom(int i) { return _mm_cvtepi32_ps(_mm_setr_epi32(i, i + 1, i + 2, i + 3)); }

// Values rounded down and held to 0..limit, NaN as 0 (clampedAt): max
// gives its second operand for NaN.
inline __m128i clamped(__m128 value, float limit) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(limit)));
}

// The primary colour of the four pixels from pixel i on: each channel as
// primaryAt computes it, then the 4 x 4 bytes turned from channel order
// into pixel order (the packs clamp to 0..255; NaN and values below 0 give
// 0).
[[gnu::always_inline]] inline __m128i gouraudFour(const SpanInput &in, int i) {
    const __m128 index = indexFrom(i);
    auto channel = [&](const Attribute &a) {
        return _mm_cvttps_epi32(_mm_min_ps(_mm_set1_ps(255.0f), attributeAt(a, index)));
    };
    // Bytes r0-r3 b0-b3 g0-g3 a0-a3, then r g r g ... b a b a ..., then
    // r g b a per pixel.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(channel(in.red), channel(in.blue)),
                                           _mm_packs_epi32(channel(in.green), channel(in.alpha)));
    const __m128i pairs = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
    return _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8));
}

constexpr uint32_t ALPHA = 0xFF000000u;
inline __m128i alphaOf(__m128i colour, __m128i other) {  // colour's RGB, other's alpha
    const __m128i mask = _mm_set1_epi32(static_cast<int>(ALPHA));
    return _mm_or_si128(_mm_andnot_si128(mask, colour), _mm_and_si128(mask, other));
}

// ((c + 1) t) >> 8 on every channel.
[[gnu::always_inline]] inline __m128i modulate(__m128i c, __m128i t) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    auto half = [&](__m128i ch, __m128i th) { return _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(ch, one), th), 8); };
    return _mm_packus_epi16(half(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(t, zero)),
                            half(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(t, zero)));
}

// Each pixel's 32-bit value (0..255) in the four 16-bit channels of its
// pixel: pixels 0 and 1 in `low`, 2 and 3 in `high`.
inline void perChannel(__m128i value, __m128i &low, __m128i &high) {
    const __m128i halves = _mm_packs_epi32(value, value);
    const __m128i pairs = _mm_unpacklo_epi16(halves, halves);
    low = _mm_unpacklo_epi32(pairs, pairs);
    high = _mm_unpackhi_epi32(pairs, pairs);
}

// fogged(): (c f8 + f (255 - f8) + 255) >> 8 on RGB, the alpha kept. Each
// sum stays below 65536.
[[gnu::always_inline]] inline __m128i fogged(__m128i c, __m128i f8, uint32_t fogColour) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    const __m128i fog = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(fogColour)), zero);
    __m128i low, high;
    perChannel(f8, low, high);
    auto half = [&](__m128i ch, __m128i f) {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(ch, f), _mm_mullo_epi16(fog, _mm_sub_epi16(full, f))), full);
        return _mm_srli_epi16(sum, 8);
    };
    const __m128i out = _mm_packus_epi16(half(_mm_unpacklo_epi8(c, zero), low), half(_mm_unpackhi_epi8(c, zero), high));
    return alphaOf(out, c);
}

// compare() on 32-bit lanes holding values below 2^31: all ones where it passes.
[[gnu::always_inline]] inline __m128i compare(TestFunction function, __m128i left, __m128i right) {
    const __m128i ones = _mm_set1_epi32(-1);
    switch (function) {
    case TestFunction::Never: return _mm_setzero_si128();
    case TestFunction::Always: return ones;
    case TestFunction::Equal: return _mm_cmpeq_epi32(left, right);
    case TestFunction::NotEqual: return _mm_xor_si128(_mm_cmpeq_epi32(left, right), ones);
    case TestFunction::Less: return _mm_cmplt_epi32(left, right);
    case TestFunction::LessEqual: return _mm_xor_si128(_mm_cmpgt_epi32(left, right), ones);
    case TestFunction::Greater: return _mm_cmpgt_epi32(left, right);
    default: return _mm_xor_si128(_mm_cmplt_epi32(left, right), ones);
    }
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Source alpha and one minus source alpha, added, clamped; the
// destination's alpha kept: per channel ((2s + 1)(2a + 1)) >> 10 +
// ((2d + 1)(511 - 2a)) >> 10, each product below 2^18 taken from its high
// and low 16 bits.
[[gnu::always_inline]] inline __m128i sourceAlphaOver(__m128i source, __m128i destination) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), top = _mm_set1_epi16(511);
    auto term = [](__m128i x, __m128i f) {
        return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(x, f), 6), _mm_srli_epi16(_mm_mullo_epi16(x, f), 10));
    };
    auto half = [&](__m128i s, __m128i d) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        const __m128i a2 = _mm_add_epi16(a, a);
        const __m128i s2 = _mm_add_epi16(_mm_add_epi16(s, s), one), d2 = _mm_add_epi16(_mm_add_epi16(d, d), one);
        return _mm_add_epi16(term(s2, _mm_add_epi16(a2, one)), term(d2, _mm_sub_epi16(top, a2)));
    };
    const __m128i out = _mm_packus_epi16(half(_mm_unpacklo_epi8(source, zero), _mm_unpacklo_epi8(destination, zero)),
                                         half(_mm_unpackhi_epi8(source, zero), _mm_unpackhi_epi8(destination, zero)));
    return alphaOf(out, destination);
}

// The same with the destination factor the fixed colour B's channel:
// ((2s + 1)(2a + 1)) >> 10 + ((2d + 1)(2b + 1)) >> 10.
[[gnu::always_inline]] inline __m128i sourceAlphaAddFixed(__m128i source, __m128i destination, uint32_t fixed) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i f = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(fixed)), zero);
    const __m128i f2 = _mm_add_epi16(_mm_add_epi16(f, f), one);
    auto term = [](__m128i x, __m128i g) {
        return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(x, g), 6), _mm_srli_epi16(_mm_mullo_epi16(x, g), 10));
    };
    auto half = [&](__m128i s, __m128i d) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        const __m128i s2 = _mm_add_epi16(_mm_add_epi16(s, s), one), d2 = _mm_add_epi16(_mm_add_epi16(d, d), one);
        return _mm_add_epi16(term(s2, _mm_add_epi16(_mm_add_epi16(a, a), one)), term(d2, f2));
    };
    const __m128i out = _mm_packus_epi16(half(_mm_unpacklo_epi8(source, zero), _mm_unpacklo_epi8(destination, zero)),
                                         half(_mm_unpackhi_epi8(source, zero), _mm_unpackhi_epi8(destination, zero)));
    return alphaOf(out, destination);
}

}  // namespace mirl::emu::engine::lanes
#endif
