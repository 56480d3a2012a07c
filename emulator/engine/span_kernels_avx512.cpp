// The span kernels sixteen pixels at a time with AVX-512 (with its byte,
// word and 256-bit forms), for untextured draws and 8-8-8-8 textures (rows
// or swizzled, nearest or bilinear): the arithmetic of span_kernels.cpp's
// four-pixel form, one pixel to a 32-bit lane, with mask registers for the
// tests and masked loads and stores for the ends of spans.
//
// Bilinear taps of a level at most 64 texels wide come from its rows held
// in vectors, read by lane permutes: the two rows of a span along a row of
// texels (scaled sprites), or up to three rows that sixteen pixels' taps
// lie among (3D scenes' spans run nearly along rows). Other texels come by
// gathers: bilinear taps in pairs (a texel and its right neighbour in one
// 64-bit load) for the pixels whose pair lies side by side, one by one for
// those whose pair wraps or is clamped. The bilinear blend takes the two
// taps of a row at once (their bytes interleaved, multiplied and added by
// weight in one instruction), then the two rows, in 16-bit channels, with
// the sampler's rounding. A sprite's rows come in blocks, sharing their
// columns and weights.
//
// Built with AVX-512 enabled for this file only, and run only where the
// processor has it. It calls no inline function of another header, nor
// another header's constructors (the linker keeps one copy of those,
// perhaps this file's): its callers find the rows and the level, and its
// own structures are built without constructors (address-checked builds
// call those out of line, and this file's stack is not checked). Floating-point products are never fused into
// additions here (-ffp-contract=off), so attributes round as elsewhere.
#if defined(__AVX512BW__) && defined(__AVX512VL__)
#include <immintrin.h>

#include "engine/span_kernels.h"
#include "engine/texel_fetch.h"

namespace mirl::emu::engine {
namespace {

using V = __m512i;
using Mask = __mmask16;

constexpr float DEPTH_LIMIT = 65535.0f;
// The alpha bytes of sixteen pixels.
constexpr __mmask64 ALPHA_BYTES = 0x8888888888888888ull;

enum class Blending { Off, SourceAlphaOver, SourceAlphaAddFixed };

[[gnu::always_inline]] inline V splat(uint32_t value) { return _mm512_set1_epi32(static_cast<int>(value)); }

// start + step * i, rounded as Attribute::at rounds it.
[[gnu::always_inline]] inline __m512 at(const Attribute &a, __m512 index) {
    return _mm512_add_ps(_mm512_set1_ps(a.start), _mm512_mul_ps(_mm512_set1_ps(a.step), index));
}
// Rounded down and held to 0..limit, NaN as 0: max gives its second
// operand for NaN.
[[gnu::always_inline]] inline V clamped(__m512 value, float limit) {
    return _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(value, _mm512_setzero_ps()), _mm512_set1_ps(limit)));
}

// colour's RGB, other's alpha.
[[gnu::always_inline]] inline V alphaOf(V colour, V other) { return _mm512_mask_blend_epi8(ALPHA_BYTES, colour, other); }

// compare() on lanes: the lanes of `live` where it passes.
[[gnu::always_inline]] inline Mask compare(TestFunction function, V left, V right, Mask live) {
    switch (function) {
    case TestFunction::Never: return 0;
    case TestFunction::Always: return live;
    case TestFunction::Equal: return _mm512_mask_cmp_epu32_mask(live, left, right, _MM_CMPINT_EQ);
    case TestFunction::NotEqual: return _mm512_mask_cmp_epu32_mask(live, left, right, _MM_CMPINT_NE);
    case TestFunction::Less: return _mm512_mask_cmp_epu32_mask(live, left, right, _MM_CMPINT_LT);
    case TestFunction::LessEqual: return _mm512_mask_cmp_epu32_mask(live, left, right, _MM_CMPINT_LE);
    case TestFunction::Greater: return _mm512_mask_cmp_epu32_mask(live, left, right, _MM_CMPINT_NLE);
    default: return _mm512_mask_cmp_epu32_mask(live, left, right, _MM_CMPINT_NLT);
    }
}

// Each pixel's 16-bit value (low half of its lane) in the four 16-bit
// channels of its pixel, for the pixels the byte unpacks put in their low
// and high halves (the first two and the last two of each 128-bit quarter).
[[gnu::always_inline]] inline void perChannel(V value, V &low, V &high) {
    const V both = _mm512_or_si512(value, _mm512_slli_epi32(value, 16));
    low = _mm512_unpacklo_epi32(both, both);
    high = _mm512_unpackhi_epi32(both, both);
}

// The primary colour: each channel clamped as primaryAt clamps it.
[[gnu::always_inline]] inline V gouraud(const SpanInput &in, __m512 index) {
    const V red = clamped(at(in.red, index), 255), green = clamped(at(in.green, index), 255);
    const V blue = clamped(at(in.blue, index), 255), alpha = clamped(at(in.alpha, index), 255);
    return _mm512_or_si512(_mm512_or_si512(red, _mm512_slli_epi32(green, 8)),
                           _mm512_or_si512(_mm512_slli_epi32(blue, 16), _mm512_slli_epi32(alpha, 24)));
}

// ((c + 1) t) >> 8 on every channel.
[[gnu::always_inline]] inline V modulate(V c, V t) {
    const V zero = _mm512_setzero_si512(), one = _mm512_set1_epi16(1);
    auto half = [&](V ch, V th) { return _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_add_epi16(ch, one), th), 8); };
    return _mm512_packus_epi16(half(_mm512_unpacklo_epi8(c, zero), _mm512_unpacklo_epi8(t, zero)),
                               half(_mm512_unpackhi_epi8(c, zero), _mm512_unpackhi_epi8(t, zero)));
}

// fogged(): (c f + fog (255 - f) + 255) >> 8 on RGB, the alpha kept.
[[gnu::always_inline]] inline V fogged(V c, V f8, uint32_t fogColour) {
    const V zero = _mm512_setzero_si512(), full = _mm512_set1_epi16(255);
    const V fog = _mm512_unpacklo_epi8(splat(fogColour), zero);
    V low, high;
    perChannel(f8, low, high);
    auto half = [&](V ch, V f) {
        const V sum = _mm512_add_epi16(
            _mm512_add_epi16(_mm512_mullo_epi16(ch, f), _mm512_mullo_epi16(fog, _mm512_sub_epi16(full, f))), full);
        return _mm512_srli_epi16(sum, 8);
    };
    const V out =
        _mm512_packus_epi16(half(_mm512_unpacklo_epi8(c, zero), low), half(_mm512_unpackhi_epi8(c, zero), high));
    return alphaOf(out, c);
}

// Source alpha and one minus source alpha (or the fixed colour B), added,
// clamped; the destination's alpha kept. Each channel unpacked above the
// byte 128 is 128 (2x + 1), so that its high product with 2f + 1 is
// ((2x + 1)(2f + 1)) >> 9, and each term ((2x + 1)(2f + 1)) >> 10 that
// halved.
template <Blending B>
[[gnu::always_inline]] inline V blend(V source, V destination, uint32_t fixed) {
    const V low = _mm512_set1_epi8(static_cast<char>(0x80)), one = _mm512_set1_epi16(1);
    const V fixedFactor = _mm512_or_si512(
        _mm512_slli_epi16(_mm512_unpacklo_epi8(splat(fixed), _mm512_setzero_si512()), 1), one);  // 2b + 1
    auto half = [&](V s, V d) {
        const V sourceFactor = _mm512_srli_epi16(_mm512_shufflehi_epi16(_mm512_shufflelo_epi16(s, 0xFF), 0xFF), 7);
        const V destinationFactor =
            B == Blending::SourceAlphaOver ? _mm512_sub_epi16(_mm512_set1_epi16(512), sourceFactor) : fixedFactor;
        return _mm512_add_epi16(_mm512_srli_epi16(_mm512_mulhi_epu16(s, sourceFactor), 1),
                                _mm512_srli_epi16(_mm512_mulhi_epu16(d, destinationFactor), 1));
    };
    const V out = _mm512_packus_epi16(half(_mm512_unpacklo_epi8(low, source), _mm512_unpacklo_epi8(low, destination)),
                                      half(_mm512_unpackhi_epi8(low, source), _mm512_unpackhi_epi8(low, destination)));
    return alphaOf(out, destination);
}

// TextureSampler::toFixed: 1/16 texel, truncated toward zero, held to
// +-2^30, NaN as 0. Where every value lies inside the range (known for the
// span when `plain`, else checked), the conversion alone.
[[gnu::always_inline]] inline V toFixed(__m512 texels, bool plain) {
    const __m512 k = _mm512_mul_ps(texels, _mm512_set1_ps(16.0f));
    const __m512 limit = _mm512_set1_ps(1 << 30), low = _mm512_set1_ps(-(1 << 30));
    if (plain || _mm512_cmp_ps_mask(_mm512_abs_ps(k), limit, _CMP_LT_OQ) == 0xFFFF) return _mm512_cvttps_epi32(k);
    V r = _mm512_mask_mov_epi32(_mm512_cvttps_epi32(k), _mm512_cmp_ps_mask(k, limit, _CMP_NLT_UQ), splat(1 << 30));
    r = _mm512_mask_mov_epi32(r, _mm512_cmp_ps_mask(k, low, _CMP_NGT_UQ), splat(static_cast<uint32_t>(-(1 << 30))));
    return _mm512_mask_mov_epi32(r, _mm512_cmp_ps_mask(k, k, _CMP_UNORD_Q), _mm512_setzero_si512());
}

// texels::wrap on texel indices.
[[gnu::always_inline]] inline V wrap(V i, uint32_t sizeLog2, bool clamp) {
    const V last = splat((1u << sizeLog2) - 1);
    if (!clamp) return _mm512_and_si512(i, last);
    return _mm512_min_epi32(_mm512_max_epi32(i, _mm512_setzero_si512()), last);
}

// Byte offsets of texels (x, y) in the level.
template <bool Swizzled>
[[gnu::always_inline]] inline V offsets(const TexelLevel &level, V x, V y) {
    const V column = _mm512_slli_epi32(x, 2);
    if constexpr (!Swizzled) {
        return _mm512_add_epi32(_mm512_mullo_epi32(y, splat(level.pitch)), column);
    } else {
        // swizzledOffset(): blocks of 16 bytes by 8 rows, in rows of blocks.
        const V blockRow = _mm512_mullo_epi32(_mm512_srli_epi32(y, 3), splat(level.pitch / SWIZZLE_BLOCK_WIDTH));
        const V block = _mm512_add_epi32(blockRow, _mm512_srli_epi32(column, 4));
        return _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(block, 7),
                                                 _mm512_slli_epi32(_mm512_and_si512(y, splat(7)), 4)),
                                _mm512_and_si512(column, splat(15)));
    }
}

[[gnu::always_inline]] inline V gather(const TexelLevel &level, V offset) {
    return _mm512_i32gather_epi32(offset, level.host, 1);
}

// Sixteen pixels' texels (x, y) and their right neighbours, which lie in
// the next four bytes except in the lanes of `apart`: eight 8-byte loads a
// vector, the left and the right texels drawn apart, then the lanes of
// `apart` each from its own two offsets.
[[gnu::always_inline]] inline void gatherPairs(const TexelLevel &level, V offset, V rightOffset, Mask apart, V &left,
                                               V &right) {
    const V zero = _mm512_setzero_si512();
    const Mask together = static_cast<Mask>(~apart);
    const V first = _mm512_mask_i32gather_epi64(zero, static_cast<__mmask8>(together),
                                                _mm512_castsi512_si256(offset), level.host, 1);
    const V second = _mm512_mask_i32gather_epi64(zero, static_cast<__mmask8>(together >> 8),
                                                 _mm512_extracti64x4_epi64(offset, 1), level.host, 1);
    const V even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    left = _mm512_permutex2var_epi32(first, even, second);
    right = _mm512_permutex2var_epi32(first, _mm512_add_epi32(even, splat(1)), second);
    if (apart != 0) {
        left = _mm512_mask_i32gather_epi32(left, apart, offset, level.host, 1);
        right = _mm512_mask_i32gather_epi32(right, apart, rightOffset, level.host, 1);
    }
}

// lerp16 of two taps by each pixel's weight f (0..15) on all channels, in
// the 16-bit channels of the low and high halves: the bytes of a and b
// interleaved, multiplied by 16 - f and f and added pairwise.
[[gnu::always_inline]] inline void tapWeights(V f, V &weightLow, V &weightHigh) {
    perChannel(_mm512_or_si512(_mm512_sub_epi32(splat(16), f), _mm512_slli_epi32(f, 8)), weightLow, weightHigh);
}
[[gnu::always_inline]] inline void lerpTaps(V a, V b, V weightLow, V weightHigh, V &low, V &high) {
    low = _mm512_srli_epi16(_mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), weightLow), 4);
    high = _mm512_srli_epi16(_mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), weightHigh), 4);
}
[[gnu::always_inline]] inline void lerpTaps(V a, V b, V f, V &low, V &high) {
    V weightLow, weightHigh;
    tapWeights(f, weightLow, weightHigh);
    lerpTaps(a, b, weightLow, weightHigh, low, high);
}

// lerp16 of two rows already in 16-bit channels.
[[gnu::always_inline]] inline V lerpRows(V upper, V lower, V g, V inverse) {
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(upper, inverse), _mm512_mullo_epi16(lower, g)), 4);
}

// The two rows a span's bilinear taps read when v stays the same along it
// and the level is at most 64 texels wide: both rows in vectors, read by
// lane permutes instead of loads, with the rows' weight.
struct RowPair {
    V upper[4], lower[4];
    bool wide;          // over 32 texels
    V weight, inverse;  // the lower row's weight and the upper's, per 16-bit channel
};

// Level 0's rows of the bilinear taps at v (a span's constant v), as
// sample() finds them.
[[gnu::always_inline]] inline void loadRows(const TexelLevel &level, float v, bool plain, RowPair &rows) {
    const V fv = _mm512_sub_epi32(toFixed(_mm512_set1_ps(v), plain), splat(texels::HALF_TEXEL));
    const V iv = _mm512_srai_epi32(fv, 4);
    const auto y0 = static_cast<uint32_t>(_mm512_cvtsi512_si32(wrap(iv, level.heightLog2, level.clampV)));
    const auto y1 = static_cast<uint32_t>(
        _mm512_cvtsi512_si32(wrap(_mm512_add_epi32(iv, splat(1)), level.heightLog2, level.clampV)));
    const auto g = static_cast<short>(_mm512_cvtsi512_si32(fv) & 15);
    rows.weight = _mm512_set1_epi16(g);
    rows.inverse = _mm512_set1_epi16(static_cast<short>(16 - g));
    const int width = 1 << level.widthLog2;
    rows.wide = width > 32;
    for (int k = 0; k < 4; ++k) {
        const int n = width - 16 * k;
        const Mask present = n >= 16 ? Mask(0xFFFF) : n > 0 ? static_cast<Mask>((1u << n) - 1) : Mask(0);
        rows.upper[k] = _mm512_maskz_loadu_epi32(present, level.host + size_t(y0) * level.pitch + size_t(k) * 64);
        rows.lower[k] = _mm512_maskz_loadu_epi32(present, level.host + size_t(y1) * level.pitch + size_t(k) * 64);
    }
}

// The texels at columns x of a row held in vectors.
[[gnu::always_inline]] inline V column(const V *row, V x, bool wide) {
    const V low = _mm512_permutex2var_epi32(row[0], x, row[1]);
    if (!wide) return low;
    return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(x, splat(32)), low,
                                   _mm512_permutex2var_epi32(row[2], x, row[3]));
}

// Three rows of a level at most 64 texels wide held in vectors, for the
// bilinear taps of sixteen pixels whose rows lie among them (3D scenes'
// spans often run nearly along a row of texels); each loaded again only
// when its row changes.
struct RowCache {
    int32_t number[3];  // the rows held, -1 for none
    V row[3][4];

    [[gnu::always_inline]] void hold(const TexelLevel &level, int32_t first, int32_t next, int32_t after) {
        const int32_t wanted[3] = {first, next, after};
        const int width = 1 << level.widthLog2;
        for (int r = 0; r < 3; ++r) {
            if (number[r] == wanted[r]) continue;
            number[r] = wanted[r];
            for (int k = 0; k < 4; ++k) {
                const int n = width - 16 * k;
                const Mask present = n >= 16 ? Mask(0xFFFF) : n > 0 ? static_cast<Mask>((1u << n) - 1) : Mask(0);
                row[r][k] = _mm512_maskz_loadu_epi32(present, level.host + size_t(wanted[r]) * level.pitch + size_t(k) * 64);
            }
        }
    }
};

// What the bilinear taps of sixteen pixels along a row of texels take from
// u: their columns and weights, the same on every row of a sprite.
struct Columns {
    V x0, x1, weightLow, weightHigh;
};
[[gnu::always_inline]] inline Columns columnsAt(const TexelLevel &level, __m512 u, bool plain) {
    const V fu = _mm512_sub_epi32(toFixed(u, plain), splat(texels::HALF_TEXEL));
    const V iu = _mm512_srai_epi32(fu, 4);
    Columns c;
    c.x0 = wrap(iu, level.widthLog2, level.clampU);
    c.x1 = wrap(_mm512_add_epi32(iu, splat(1)), level.widthLog2, level.clampU);
    tapWeights(_mm512_and_si512(fu, splat(15)), c.weightLow, c.weightHigh);
    return c;
}

// texels::sample for an 8-8-8-8 level; `rows` where the span's taps read
// two rows held in vectors, `cache` where they may come from a RowCache;
// `live` the pixels that count.
// `columns`, where given, are columnsAt(level, u).
template <bool Swizzled, bool Linear>
[[gnu::always_inline]] inline V sample(const TexelLevel &level, __m512 u, __m512 v, bool plain, const RowPair *rows,
                                       RowCache *cache, Mask live, const Columns *columns) {
    if constexpr (Linear && !Swizzled) {
        if (rows) {
            const Columns c = columns ? *columns : columnsAt(level, u, plain);
            V upperLow, upperHigh, lowerLow, lowerHigh;
            lerpTaps(column(rows->upper, c.x0, rows->wide), column(rows->upper, c.x1, rows->wide), c.weightLow,
                     c.weightHigh, upperLow, upperHigh);
            lerpTaps(column(rows->lower, c.x0, rows->wide), column(rows->lower, c.x1, rows->wide), c.weightLow,
                     c.weightHigh, lowerLow, lowerHigh);
            return _mm512_packus_epi16(lerpRows(upperLow, lowerLow, rows->weight, rows->inverse),
                                       lerpRows(upperHigh, lowerHigh, rows->weight, rows->inverse));
        }
    }
    V fu = toFixed(u, plain), fv = toFixed(v, plain);
    if constexpr (!Linear) {
        const V x = wrap(_mm512_srai_epi32(fu, 4), level.widthLog2, level.clampU);
        const V y = wrap(_mm512_srai_epi32(fv, 4), level.heightLog2, level.clampV);
        return gather(level, offsets<Swizzled>(level, x, y));
    } else {
        const V half = splat(texels::HALF_TEXEL), one = splat(1), fifteen = splat(15);
        fu = _mm512_sub_epi32(fu, half);
        fv = _mm512_sub_epi32(fv, half);
        const V iu = _mm512_srai_epi32(fu, 4), iv = _mm512_srai_epi32(fv, 4);
        const V x0 = wrap(iu, level.widthLog2, level.clampU);
        const V x1 = wrap(_mm512_add_epi32(iu, one), level.widthLog2, level.clampU);
        const V y0 = wrap(iv, level.heightLog2, level.clampV);
        const V y1 = wrap(_mm512_add_epi32(iv, one), level.heightLog2, level.clampV);
        const V wu = _mm512_and_si512(fu, fifteen), wv = _mm512_and_si512(fv, fifteen);
        // Side by side in memory: the next column, and for swizzled
        // texels not across a block's edge (16 bytes, four texels).
        Mask apart = _mm512_cmpneq_epi32_mask(x1, _mm512_add_epi32(x0, one));
        if constexpr (Swizzled) apart |= _mm512_cmpeq_epi32_mask(_mm512_and_si512(x0, splat(3)), splat(3));
        V t00 = _mm512_setzero_si512(), t10 = t00, t01 = t00, t11 = t00;
        // Every live pixel's rows the first pixel's two, or the second of
        // them and the one after: the taps from the three rows in vectors.
        bool held = false;
        if constexpr (!Swizzled) {
            if (cache) {
                const int32_t first = _mm512_cvtsi512_si32(y0), next = _mm512_cvtsi512_si32(y1);
                const V lastLane = splat(static_cast<uint32_t>(31 - __builtin_clz(live)));
                const int32_t after = _mm512_cvtsi512_si32(_mm512_permutexvar_epi32(lastLane, y1));
                const Mask onFirst =
                    _mm512_cmpeq_epi32_mask(y0, splat(first)) & _mm512_cmpeq_epi32_mask(y1, splat(next));
                const Mask onNext = _mm512_cmpeq_epi32_mask(y0, splat(next)) & _mm512_cmpeq_epi32_mask(y1, splat(after));
                if (((onFirst | onNext) & live) == live) {
                    cache->hold(level, first, next, after);
                    const bool wide = level.widthLog2 > 5;
                    t00 = column(cache->row[0], x0, wide);
                    t10 = column(cache->row[0], x1, wide);
                    const V middle0 = column(cache->row[1], x0, wide), middle1 = column(cache->row[1], x1, wide);
                    if ((onFirst & live) == live) {
                        t01 = middle0;
                        t11 = middle1;
                    } else {
                        t00 = _mm512_mask_blend_epi32(onFirst, middle0, t00);
                        t10 = _mm512_mask_blend_epi32(onFirst, middle1, t10);
                        t01 = _mm512_mask_blend_epi32(onFirst, column(cache->row[2], x0, wide), middle0);
                        t11 = _mm512_mask_blend_epi32(onFirst, column(cache->row[2], x1, wide), middle1);
                    }
                    held = true;
                }
            }
        }
        if (!held) {
            gatherPairs(level, offsets<Swizzled>(level, x0, y0), offsets<Swizzled>(level, x1, y0), apart, t00, t10);
            gatherPairs(level, offsets<Swizzled>(level, x0, y1), offsets<Swizzled>(level, x1, y1), apart, t01, t11);
        }
        V upperLow, upperHigh, lowerLow, lowerHigh;
        lerpTaps(t00, t10, wu, upperLow, upperHigh);
        lerpTaps(t01, t11, wu, lowerLow, lowerHigh);
        V gLow, gHigh, inverseLow, inverseHigh;
        perChannel(wv, gLow, gHigh);
        perChannel(_mm512_sub_epi32(splat(16), wv), inverseLow, inverseHigh);
        return _mm512_packus_epi16(lerpRows(upperLow, lowerLow, gLow, inverseLow),
                                   lerpRows(upperHigh, lowerHigh, gHigh, inverseHigh));
    }
}

// The stages of the state the kernels read per pixel.
struct Stages {
    bool functionAlpha, depthRange, alphaTest, fog, depthTest, depthWrite;
    TestFunction alphaFunction, depthFunction;
    uint32_t minimumZ, maximumZ, alphaMask, alphaReference, fogColour, fixedB;
};

// One span, sixteen pixels a step, or with `rows` a sprite's rows, each
// the span with its own v and its own colour and depth rows a pitch after
// the last's; `level` is null without a texture.
template <bool Textured, bool Swizzled, bool Linear, Blending B>
MIRL_UNCHECKED_ACCESS uint32_t span(const FragmentState &state, const SpanInput &input, const TexelLevel *level,
                                    uint8_t *colour, uint8_t *depth, int count, const WideRows *rows) {
    // Copies the compiler can keep in registers: the stores to the buffers
    // could otherwise alias them.
    SpanInput in = input;
    const Stages s{state.functionAlpha, state.depthRange,    state.alphaTest,      state.fog,
                   state.depthTest,     state.depthWrite,    state.alphaFunction,  state.depthFunction,
                   state.minimumZ,      state.maximumZ,      state.alphaMask,      state.alphaReference,
                   state.fogColour,     state.fixedB};
    const TexelLevel texture = level ? *level : TexelLevel{};
    const bool modulating = state.function == TextureFunction::Modulate;
    const V secondary = splat(in.secondary & 0xFFFFFF);
    const bool depthNeeded = s.depthTest || s.depthRange;
    const __m512 iota = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const float last = static_cast<float>((count + 15) / 16 * 16 - 1);
    auto inside = [](float value) { return value > -(1 << 25) && value < (1 << 25); };
    RowCache held;  // kept from row to row: the level does not change within a draw
    held.number[0] = held.number[1] = held.number[2] = -1;
    // A sprite's rows along rows of texels share their columns: found on
    // the first row, for spans of up to COLUMN_GROUPS steps.
    constexpr int COLUMN_GROUPS = 16;
    Columns columns[COLUMN_GROUPS];
    bool columnsFound = false;
    const bool shareColumns = rows && rows->count > 1 && count <= 16 * COLUMN_GROUPS;
    uint32_t written = 0;
    const int rowCount = rows ? rows->count : 1;
    for (int r = 0; r < rowCount; ++r) {
        if (rows) {
            in.v = {rows->v[r], 0};
            colour = rows->colour[r];
            depth = rows->depth[r];
        }
        // Without perspective, u and v run monotonically along the span:
        // where both ends of the steps the span takes lie well inside
        // toFixed's range, every value between them does.
        const bool plain = !in.perspective && inside(in.u.start) && inside(in.v.start) &&
                           inside(in.u.start + in.u.step * last) && inside(in.v.start + in.v.step * last);
        // Bilinear rows of a narrow level along a span whose v stays the
        // same (scaled sprites): the two rows in vectors.
        RowPair pair;
        const RowPair *rowPair = nullptr;
        RowCache *cache = nullptr;
        if constexpr (Textured && Linear && !Swizzled) {
            if (!in.perspective && in.v.step == 0.0f && texture.widthLog2 <= 6) {
                loadRows(texture, in.v.start, plain, pair);
                rowPair = &pair;
            } else if (texture.widthLog2 <= 6) {
                cache = &held;
            }
        }
        for (int i = 0; i < count; i += 16) {
            const int left = count - i;
            const Mask live = left >= 16 ? Mask(0xFFFF) : static_cast<Mask>((1u << left) - 1);
            const __m512 index = _mm512_add_ps(_mm512_set1_ps(static_cast<float>(i)), iota);
            V c = in.gouraud ? gouraud(in, index) : splat(in.colour);
            if constexpr (Textured) {
                __m512 u = at(in.u, index), v = at(in.v, index);
                if (in.perspective) {
                    const __m512 q = at(in.q, index);
                    u = _mm512_div_ps(u, q);
                    v = _mm512_div_ps(v, q);
                }
                const Columns *shared = nullptr;
                if constexpr (Linear && !Swizzled) {
                    if (rowPair && shareColumns) {
                        if (!columnsFound) columns[i / 16] = columnsAt(texture, u, plain);
                        shared = &columns[i / 16];
                    }
                }
                const V t = sample<Swizzled, Linear>(texture, u, v, plain, rowPair, cache, live, shared);
                const V shaded = modulating ? modulate(c, t) : t;
                c = s.functionAlpha ? shaded : alphaOf(shaded, c);
            }
            c = _mm512_adds_epu8(c, secondary);  // the secondary colour's alpha is 0

            Mask pass = live;
            const V z = depthNeeded ? clamped(at(in.z, index), DEPTH_LIMIT) : _mm512_setzero_si512();
            if (s.depthRange)
                pass = _mm512_mask_cmp_epu32_mask(pass, z, splat(s.minimumZ), _MM_CMPINT_NLT) &
                       _mm512_mask_cmp_epu32_mask(pass, z, splat(s.maximumZ), _MM_CMPINT_LE);
            if (s.alphaTest)
                pass = compare(s.alphaFunction, _mm512_and_si512(_mm512_srli_epi32(c, 24), splat(s.alphaMask)),
                               splat(s.alphaReference), pass);
            if (s.fog) c = fogged(c, clamped(at(in.fog, index), 255), s.fogColour);
            uint8_t *p = colour + size_t(i) * 4;
            if (s.depthTest) {
                uint8_t *d = depth + size_t(i) * 2;
                const V old = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(live, d));
                pass = compare(s.depthFunction, z, old, pass);
                if (s.depthWrite) _mm256_mask_storeu_epi16(d, pass, _mm512_cvtepi32_epi16(z));
            }
            if (pass == 0) continue;
            const V destination = _mm512_maskz_loadu_epi32(pass, p);
            const V out = B == Blending::Off ? alphaOf(c, destination) : blend<B>(c, destination, s.fixedB);
            _mm512_mask_storeu_epi32(p, pass, out);
            written += static_cast<uint32_t>(__builtin_popcount(pass));
        }
        columnsFound = columnsFound || (rowPair && shareColumns);
    }
    return written;
}

}  // namespace

// By texel source (none; rows, nearest and bilinear; swizzled, nearest and
// bilinear), then blend (off, source-alpha-over, source alpha added to the
// fixed colour).
extern const WideSpanKernel WIDE_SPAN_KERNELS[WIDE_SPAN_KERNEL_COUNT] = {
    span<false, false, false, Blending::Off>, span<false, false, false, Blending::SourceAlphaOver>,
    span<false, false, false, Blending::SourceAlphaAddFixed>, span<true, false, false, Blending::Off>,
    span<true, false, false, Blending::SourceAlphaOver>,      span<true, false, false, Blending::SourceAlphaAddFixed>,
    span<true, false, true, Blending::Off>,                   span<true, false, true, Blending::SourceAlphaOver>,
    span<true, false, true, Blending::SourceAlphaAddFixed>,   span<true, true, false, Blending::Off>,
    span<true, true, false, Blending::SourceAlphaOver>,       span<true, true, false, Blending::SourceAlphaAddFixed>,
    span<true, true, true, Blending::Off>,                    span<true, true, true, Blending::SourceAlphaOver>,
    span<true, true, true, Blending::SourceAlphaAddFixed>};

}  // namespace mirl::emu::engine
#endif
