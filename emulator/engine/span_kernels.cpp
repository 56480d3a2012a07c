/*
 * Provides span kernels: specialised pixel loops for the fragment states of plain 8888 drawing,
 * chosen per state by spanKernelFor and wideSpanKernelFor. spanKernelFor returns null for any
 * state outside that set. Otherwise it returns span<Untextured> or one of sixteen
 * span<LevelZero<...>> instances, picked by level 0's format, swizzling and filter. Each span gets
 * its row pointers from spanRows, then draws four pixels at a time with SSE2 (fourPixels) or one
 * at a time otherwise (onePixel), and returns how many pixels it wrote. wideSpanKernelFor gives
 * entries of WIDE_SPAN_KERNELS only on processors with AVX-512 and while the test-set limit allows
 * sixteen.
 */
#include "engine/span_kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "engine/console_access.h"
#include "engine/fragment.h"
#include "engine/fragment_lanes.h"
#include "engine/texel_fetch.h"
#include "engine/texture_sampler.h"

namespace mirl::emu::engine {
namespace {

constexpr uint32_t DEPTH_LIMIT = 0xFFFF;

// The blends the kernels do (equation add, source alpha as the source
// factor): none, one minus source alpha, or the fixed colour B as the
// destination factor.
enum class Blending { Off, SourceAlphaOver, SourceAlphaAddFixed };

// What the kernels decide per span rather than per kernel (one kernel per
// texel source keeps the code small): the texture function and the blend.
struct Choice {
    TextureFunction function = TextureFunction::Modulate;  // modulate or replace
    Blending blend = Blending::Off;
    // Any destination factor other than OneMinusSourceAlpha maps to the fixed-B blend.
    // spanKernelFor has already rejected every other equation and factor, so only Fixed reaches
    // that branch.
    static Choice of(const FragmentState &s) {
        Choice choice;
        choice.function = s.function;
        if (s.blending)
            choice.blend = s.destinationFactor == BlendFactor::OneMinusSourceAlpha ? Blending::SourceAlphaOver
                                                                                   : Blending::SourceAlphaAddFixed;
        return choice;
    }
};

// As the general routine takes them: attribute values rounded down and held
// to 0..limit; the primary colour; texture coordinates in 1/16 texel.
uint32_t clampedAt(const Attribute &attribute, int i, uint32_t limit) {
    const float value = attribute.at(i);
    // The negated test sends NaN as well as zero and negatives to 0; for example, 12.7 gives 12,
    // and 300.0 with limit 255 gives 255.
    if (!(value > 0)) return 0;
    return value >= static_cast<float>(limit) ? limit : static_cast<uint32_t>(value);
}
uint32_t primaryAt(const SpanInput &in, int i) {
    // Flat colour is returned as it stands; only Gouraud spans evaluate the four channels at the
    // pixel.
    if (!in.gouraud) return in.colour;
    return rgba(clampedAt(in.red, i, 255), clampedAt(in.green, i, 255), clampedAt(in.blue, i, 255),
                clampedAt(in.alpha, i, 255));
}
void coordinatesAt(const SpanInput &in, int i, int32_t &u, int32_t &v) {
    float fu = in.u.at(i), fv = in.v.at(i);
    // Perspective spans divide by q at each pixel before the conversion to 1/16 texel.
    if (in.perspective) {
        const float q = in.q.at(i);
        fu /= q;
        fv /= q;
    }
    u = TextureSampler::toFixed(fu);
    v = TextureSampler::toFixed(fv);
}

// One pixel, as the general routine draws it for the states the kernels
// cover: the portable form, and the vector form's reference.
template <class Texels>
MIRL_UNCHECKED_ACCESS bool onePixel(const FragmentState &s, const Choice &choice, const TexelLevel *level,
                                    const SpanInput &in, int i, uint8_t *p, uint8_t *d) {
    // z is evaluated only when a depth test or depth range needs it.
    const uint32_t z = s.depthTest || s.depthRange ? clampedAt(in.z, i, DEPTH_LIMIT) : 0;
    // The range check comes first, so a pixel outside it writes neither depth nor colour and is
    // not counted.
    if (s.depthRange && (z < s.minimumZ || z > s.maximumZ)) return false;
    const uint32_t primary = primaryAt(in, i), secondary = in.secondary & 0xFFFFFF;
    uint32_t c;
    if constexpr (Texels::TEXTURED) {
        int32_t u, v;
        coordinatesAt(in, i, u, v);
        c = textureFragment(choice.function, s.functionAlpha, false, primary, Texels::sample(*level, u, v), s.environment,
                            secondary);
    } else {
        c = untexturedFragment(primary, secondary);
    }
    // The alpha test sees the colour after texturing and the secondary colour but before fog.
    if (s.alphaTest && !compare(s.alphaFunction, alpha(c) & s.alphaMask, s.alphaReference)) return false;
    if (s.fog) c = fogged(c, clampedAt(in.fog, i, 255), s.fogColour);
    // The depth test follows the alpha test, so depth is written only for pixels that passed every
    // earlier test.
    if (s.depthTest) {
        if (!compare(s.depthFunction, z, loadHalf(d))) return false;
        if (s.depthWrite) storeHalf(d, static_cast<uint16_t>(z));
    }
    const uint32_t destination = loadWord(p);
    uint32_t out = c;
    if (choice.blend == Blending::SourceAlphaOver)
        out = blend::apply(BlendEquation::Add, BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha, 0, 0, c,
                           destination);
    else if (choice.blend == Blending::SourceAlphaAddFixed)
        out = blend::apply(BlendEquation::Add, BlendFactor::SourceAlpha, BlendFactor::Fixed, 0, s.fixedB, c,
                           destination);
    // The destination's alpha byte is kept whether or not the span blends.
    storeWord(p, (out & 0xFFFFFF) | (destination & 0xFF000000u));
    return true;
}

#if defined(__SSE2__)
// TextureSampler::toFixed on four coordinates: 1/16 texel, truncated toward
// zero, held to +-2^30, NaN as 0.
[[gnu::always_inline]] inline __m128i toFixedFour(__m128 texels) {
    // For example, 2.5 texels becomes 40. The low-limit select is applied last because a NaN lane
    // also sets the not-below-high mask; the andnot with the NaN mask then turns that lane into 0
    // instead of -2^30.
    const __m128 limit = _mm_set1_ps(1 << 30), low = _mm_set1_ps(-(1 << 30));
    const __m128 k = _mm_mul_ps(texels, _mm_set1_ps(TextureSampler::SUBTEXELS));
    const __m128i notAboveLow = _mm_castps_si128(_mm_cmpngt_ps(k, low));  // NaN too
    const __m128i nan = _mm_castps_si128(_mm_cmpunord_ps(k, k));
    const __m128i notBelowHigh = _mm_castps_si128(_mm_cmpnlt_ps(k, limit));
    __m128i r = lanes::select(notBelowHigh, _mm_set1_epi32(1 << 30), _mm_cvttps_epi32(k));
    return lanes::select(notAboveLow, _mm_andnot_si128(nan, _mm_set1_epi32(-(1 << 30))), r);
}

// texels::wrap on four texel indices.
[[gnu::always_inline]] inline __m128i wrapFour(__m128i i, uint32_t sizeLog2, bool clamp) {
    const __m128i last = _mm_set1_epi32((1 << sizeLog2) - 1);
    // Repeat masks by size - 1; for example, with sizeLog2 3, index 9 becomes 1 and -1 becomes 7.
    if (!clamp) return _mm_and_si128(i, last);
    // Clamping first zeroes negative lanes, then holds lanes above the last index to it.
    const __m128i positive = _mm_andnot_si128(_mm_cmplt_epi32(i, _mm_setzero_si128()), i);
    return lanes::select(_mm_cmpgt_epi32(positive, last), last, positive);
}

// The four taps of four pixels blended as lerp16 blends them, upper and
// lower pairs by the u weight, then the two by the v weight, in 16-bit
// channels throughout.
[[gnu::always_inline]] inline __m128i bilinearFour(__m128i t00, __m128i t10, __m128i t01, __m128i t11, __m128i wu,
                                                   __m128i wv) {
    // Each lerp is (a*(16-f) + b*f) >> 4 in 16-bit lanes; with channels at most 255 and f at most
    // 15 the sum stays under 4096. For example, a=0, b=255 and f=8 give 127. The low unpack holds
    // pixels 0-1, the high holds 2-3, and _mm_packus_epi16 packs them back to bytes.
    const __m128i zero = _mm_setzero_si128(), sixteen = _mm_set1_epi16(16);
    __m128i uLow, uHigh, vLow, vHigh;
    lanes::perChannel(wu, uLow, uHigh);
    lanes::perChannel(wv, vLow, vHigh);
    auto lerp = [&](__m128i a, __m128i b, __m128i f) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(sixteen, f)), _mm_mullo_epi16(b, f)), 4);
    };
    auto half = [&](auto unpack, __m128i fu, __m128i fv) {
        const __m128i upper = lerp(unpack(t00, zero), unpack(t10, zero), fu);
        const __m128i lower = lerp(unpack(t01, zero), unpack(t11, zero), fu);
        return lerp(upper, lower, fv);
    };
    return _mm_packus_epi16(half([](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }, uLow, vLow),
                            half([](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }, uHigh, vHigh));
}

// texels::sample on four pixels: the coordinates, taps and weights as
// vectors, the texels read one by one (every tap lies inside the level).
template <TexelFormat F, bool Swizzled, bool Linear>
[[gnu::always_inline]] inline __m128i sampleFour(const TexelLevel &level, __m128 u, __m128 v) {
    __m128i fu = toFixedFour(u), fv = toFixedFour(v);
    alignas(16) uint32_t x0[4], y0[4];
    auto read = [&](uint32_t x, uint32_t y) { return texels::at<F, Swizzled>(level, x, y); };
    if constexpr (!Linear) {
        // Nearest: the arithmetic shift floors the 1/16-texel value, so negative coordinates take
        // the texel below before wrapping.
        _mm_store_si128(reinterpret_cast<__m128i *>(x0), wrapFour(_mm_srai_epi32(fu, 4), level.widthLog2, level.clampU));
        _mm_store_si128(reinterpret_cast<__m128i *>(y0), wrapFour(_mm_srai_epi32(fv, 4), level.heightLog2, level.clampV));
        // Built in registers: four narrow stores read back as one vector
        // would stall the load.
        return _mm_setr_epi32(static_cast<int>(read(x0[0], y0[0])), static_cast<int>(read(x0[1], y0[1])),
                              static_cast<int>(read(x0[2], y0[2])), static_cast<int>(read(x0[3], y0[3])));
    } else {
        const __m128i half = _mm_set1_epi32(texels::HALF_TEXEL), fifteen = _mm_set1_epi32(15), one = _mm_set1_epi32(1);
        fu = _mm_sub_epi32(fu, half);
        fv = _mm_sub_epi32(fv, half);
        // After the half-texel shift the high bits give the first tap and the low four bits the
        // weight; for example, 37 gives column 2 and weight 5. The second tap is the first plus
        // one, wrapped on its own, so it can land on column 0 or on the same last column.
        const __m128i iu = _mm_srai_epi32(fu, 4), iv = _mm_srai_epi32(fv, 4);
        alignas(16) uint32_t x1[4], y1[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(x0), wrapFour(iu, level.widthLog2, level.clampU));
        _mm_store_si128(reinterpret_cast<__m128i *>(x1), wrapFour(_mm_add_epi32(iu, one), level.widthLog2, level.clampU));
        _mm_store_si128(reinterpret_cast<__m128i *>(y0), wrapFour(iv, level.heightLog2, level.clampV));
        _mm_store_si128(reinterpret_cast<__m128i *>(y1), wrapFour(_mm_add_epi32(iv, one), level.heightLog2, level.clampV));
        const __m128i wu = _mm_and_si128(fu, fifteen), wv = _mm_and_si128(fv, fifteen);
        if constexpr (F == TexelFormat::Rgba8888 && !Swizzled) {
            // Rows of words: where every pixel's second column is the one
            // after its first (no wrap or clamp between them), both come in
            // one 8-byte load.
            const __m128i x0s = _mm_load_si128(reinterpret_cast<const __m128i *>(x0));
            const __m128i x1s = _mm_load_si128(reinterpret_cast<const __m128i *>(x1));
            // The byte mask is 0xFFFF only when all four lanes compare equal, that is, no pixel's
            // pair straddles a wrap or clamp.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(x1s, _mm_add_epi32(x0s, one))) == 0xFFFF) {
                auto pairs = [&](const uint32_t *y, __m128i &left, __m128i &right) {
                    auto pair = [&](int k) {
                        // The level's pitch is in bytes; each load takes two adjacent 32-bit
                        // texels.
                        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(level.host + size_t(y[k]) * level.pitch +
                                                                                size_t(x0[k]) * 4));
                    };
                    const __m128 a = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(0), pair(1)));
                    const __m128 b = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(2), pair(3)));
                    // Each of a and b holds two pixels' (left, right) pairs; the shuffles collect
                    // the four left texels and the four right texels.
                    left = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
                    right = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
                };
                __m128i t00, t10, t01, t11;
                pairs(y0, t00, t10);
                pairs(y1, t01, t11);
                return bilinearFour(t00, t10, t01, t11, wu, wv);
            }
        }
        auto taps = [&](const uint32_t *x, const uint32_t *y) {
            return _mm_setr_epi32(static_cast<int>(read(x[0], y[0])), static_cast<int>(read(x[1], y[1])),
                                  static_cast<int>(read(x[2], y[2])), static_cast<int>(read(x[3], y[3])));
        };
        // The general path reads all sixteen taps one at a time through texels::at.
        return bilinearFour(taps(x0, y0), taps(x1, y0), taps(x0, y1), taps(x1, y1), wu, wv);
    }
}

// Indexed by the 4-bit pass mask from _mm_movemask_ps; the entry is what fourPixels returns as its
// count of pixels written.
constexpr uint8_t BITS_IN[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

#endif

// Where the colours come from: no texture, or level 0 of one format and
// layout through one filter.
struct Untextured {
    static constexpr bool TEXTURED = false;
    // Never reached in a textured branch: both pixel routines check TEXTURED first.
    static uint32_t sample(const TexelLevel &, int32_t, int32_t) { return 0; }
#if defined(__SSE2__)
    static __m128i sampleFour(const TexelLevel &, __m128, __m128) { return _mm_setzero_si128(); }
#endif
};
template <TexelFormat F, bool Swizzled, bool Linear>
struct LevelZero {
    static constexpr bool TEXTURED = true;
    static uint32_t sample(const TexelLevel &level, int32_t u, int32_t v) {
        return texels::sample<F, Swizzled, Linear>(level, u, v);
    }
#if defined(__SSE2__)
    [[gnu::always_inline]] static __m128i sampleFour(const TexelLevel &level, __m128 u, __m128 v) {
        return engine::sampleFour<F, Swizzled, Linear>(level, u, v);
    }
#endif
};

#if defined(__SSE2__)
// Four pixels from pixel i on (`lanes` of them real): their colours,
// tests and blend as vectors; texels fetched one by one.
template <class Texels>
[[gnu::always_inline]] MIRL_UNCHECKED_ACCESS inline uint32_t fourPixels(const FragmentState &s, const Choice &choice, const TexelLevel *level, const SpanInput &in, int i,
                                          int lanes, uint8_t *p, uint8_t *d) {
    // Unlike onePixel, colour is computed in every lane and each test only clears lanes from the
    // pass mask.
    const __m128 index = lanes::indexFrom(i);
    __m128i c = in.gouraud ? lanes::gouraudFour(in, i) : _mm_set1_epi32(static_cast<int>(in.colour));
    const __m128i secondary = _mm_set1_epi32(static_cast<int>(in.secondary & 0xFFFFFF));
    if constexpr (Texels::TEXTURED) {
        __m128 u = lanes::attributeAt(in.u, index), v = lanes::attributeAt(in.v, index);
        if (in.perspective) {
            const __m128 q = lanes::attributeAt(in.q, index);
            u = _mm_div_ps(u, q);
            v = _mm_div_ps(v, q);
        }
        const __m128i t = Texels::sampleFour(*level, u, v);
        const __m128i shaded = choice.function == TextureFunction::Modulate ? lanes::modulate(c, t) : t;
        c = s.functionAlpha ? shaded : lanes::alphaOf(shaded, c);
    }
    // Saturating byte add of the secondary colour, so each channel tops out at 255.
    c = _mm_adds_epu8(c, secondary);  // the secondary colour's alpha is 0

    // Only real lanes start as passing; for example, lanes 3 gives lanes 0, 1 and 2.
    __m128i pass = _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(lanes));
    const __m128i z = s.depthTest || s.depthRange ? lanes::clamped(lanes::attributeAt(in.z, index), DEPTH_LIMIT)
                                                  : _mm_setzero_si128();
    if (s.depthRange)
        pass = _mm_andnot_si128(_mm_or_si128(_mm_cmplt_epi32(z, _mm_set1_epi32(static_cast<int>(s.minimumZ))),
                                             _mm_cmpgt_epi32(z, _mm_set1_epi32(static_cast<int>(s.maximumZ)))),
                                pass);
    if (s.alphaTest)
        pass = _mm_and_si128(pass, lanes::compare(s.alphaFunction,
                                                  _mm_and_si128(_mm_srli_epi32(c, 24), _mm_set1_epi32(static_cast<int>(s.alphaMask))),
                                                  _mm_set1_epi32(static_cast<int>(s.alphaReference))));
    if (s.fog) c = lanes::fogged(c, lanes::clamped(lanes::attributeAt(in.fog, index), 255), s.fogColour);

    alignas(16) uint32_t pixels[4] = {};
    const bool whole = lanes == 4;
    // A partial group copies its real pixels into a local array, so no vector load or store goes
    // past the span's end.
    if (!whole)
        for (int k = 0; k < lanes; ++k) pixels[k] = loadWord(p + size_t(k) * 4);
    if (s.depthTest) {
        alignas(16) uint16_t depths[8] = {};
        if (!whole)
            for (int k = 0; k < lanes; ++k) depths[k] = loadHalf(d + size_t(k) * 2);
        const __m128i old = _mm_unpacklo_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(whole ? d : reinterpret_cast<uint8_t *>(depths))),
            _mm_setzero_si128());
        pass = _mm_and_si128(pass, lanes::compare(s.depthFunction, z, old));
        if (s.depthWrite) {
            // Low halves sign-extended, so that the signed pack keeps them.
            const __m128i wide = _mm_srai_epi32(_mm_slli_epi32(lanes::select(pass, z, old), 16), 16);
            if (whole) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_packs_epi32(wide, wide));
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(depths), _mm_packs_epi32(wide, wide));
                for (int k = 0; k < lanes; ++k) storeHalf(d + size_t(k) * 2, depths[k]);
            }
        }
    }
    const int passed = _mm_movemask_ps(_mm_castsi128_ps(pass));
    // With no lane passing, the colour row is left unread and unwritten; any depth rewrite has
    // already happened.
    if (passed == 0) return 0;
    const __m128i destination = whole ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(p))
                                      : _mm_load_si128(reinterpret_cast<const __m128i *>(pixels));
    __m128i out = lanes::alphaOf(c, destination);
    if (choice.blend == Blending::SourceAlphaOver)
        out = lanes::sourceAlphaOver(c, destination);
    else if (choice.blend == Blending::SourceAlphaAddFixed)
        out = lanes::sourceAlphaAddFixed(c, destination, s.fixedB);
    // Failing lanes store the destination back unchanged.
    const __m128i result = lanes::select(pass, out, destination);
    if (whole) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), result);
    } else {
        _mm_store_si128(reinterpret_cast<__m128i *>(pixels), result);
        for (int k = 0; k < lanes; ++k) storeWord(p + size_t(k) * 4, pixels[k]);
    }
    return BITS_IN[passed];
}
#endif

template <class Texels>
uint32_t span(const FragmentState &s, const SpanInput &in) {
    int x1 = in.x1;
    uint8_t *colour = nullptr, *depth = nullptr;
    // x1 is a local copy given to spanRows, and count is taken from it afterwards, not from in.x1;
    // a false return ends the span with nothing drawn.
    if (!spanRows(s, in, x1, colour, depth)) return 0;
    const TexelLevel *level = Texels::TEXTURED ? s.sampler->singleLevel() : nullptr;
    const Choice choice = Choice::of(s);
    const int count = x1 - in.x0;
    uint32_t written = 0;
#if defined(__SSE2__)
    // Copies the compiler can keep in registers: the stores to the buffers
    // could otherwise alias them.
    const SpanInput local = in;
    // Untextured spans copy an empty level that Untextured::sampleFour never reads.
    const TexelLevel texture = level ? *level : TexelLevel{};
    // For example, count 10 runs groups at 0, 4 and 8 with 4, 4 and 2 real lanes.
    for (int i = 0; i < count; i += 4)
        written += fourPixels<Texels>(s, choice, &texture, local, i, std::min(4, count - i),
                                                       colour + size_t(i) * 4, depth ? depth + size_t(i) * 2 : nullptr);
#else
    for (int i = 0; i < count; ++i)
        written += onePixel<Texels>(s, choice, level, in, i, colour + size_t(i) * 4,
                                                     depth ? depth + size_t(i) * 2 : nullptr);
#endif
    return written;
}

// ---- the table ----

// By format (the four direct ones), layout and filter.
template <size_t... Index>
constexpr auto texturedTable(std::index_sequence<Index...>) {
    // Index / 4 is the format, bit 1 the swizzling and bit 0 the filter; for example, 6 is format
    // 1, swizzled, nearest. spanKernelFor builds its index the same way.
    return std::array<SpanKernel, sizeof...(Index)>{
        span<LevelZero<static_cast<TexelFormat>(Index / 4), (Index / 2) % 2 == 1, Index % 2 == 1>>...};
}
constexpr auto TEXTURED_KERNELS = texturedTable(std::make_index_sequence<16>{});

#if defined(__SSE2__)
bool processorHasAvx512() {
    // Computed once on first call.
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
}
#endif

// Set by tests, read as draws begin on any thread.
std::atomic<KernelWidth> limit{KernelWidth::Sixteen};

}  // namespace

KernelWidth widestSpanKernels() {
#if defined(__SSE2__)
    // Builds without SSE2 and processors without AVX-512 both report Four.
    if (processorHasAvx512()) return KernelWidth::Sixteen;
#endif
    return KernelWidth::Four;
}

// Relaxed ordering: readers need only the value, not ordering with other memory.
void limitSpanKernels(KernelWidth widest) { limit.store(widest, std::memory_order_relaxed); }

SpanKernel spanKernelFor(const FragmentState &s) {
    // Any of these states sends the draw to the general routine.
    if (s.clear || s.format != FORMAT_8888 || s.colourTest || s.stencilTest || s.dither || s.logic || s.keepBits != 0)
        return nullptr;
    // Blending is covered only as an Add equation with SourceAlpha as the source factor and
    // OneMinusSourceAlpha or Fixed as the destination factor.
    if (s.blending && (s.equation != BlendEquation::Add || s.sourceFactor != BlendFactor::SourceAlpha ||
                       (s.destinationFactor != BlendFactor::OneMinusSourceAlpha &&
                        s.destinationFactor != BlendFactor::Fixed)))
        return nullptr;
    const TexelLevel *level = s.sampler ? s.sampler->singleLevel() : nullptr;
    // A textured state needs a single level, no doubling and a modulate or replace function.
    if (s.sampler && (!level || s.doubling ||
                      (s.function != TextureFunction::Modulate && s.function != TextureFunction::Replace)))
        return nullptr;
    if (!level) return span<Untextured>;
    const size_t index = static_cast<size_t>(level->format) * 4 + size_t{level->swizzled} * 2 + size_t{level->linear};
    return TEXTURED_KERNELS[index];
}

WideSpanKernel wideSpanKernelFor(const FragmentState &s) {
#if defined(__SSE2__)
    // Wide kernels need the limit left at Sixteen, a processor with AVX-512, and a state
    // spanKernelFor accepts.
    if (limit.load(std::memory_order_relaxed) != KernelWidth::Sixteen || widestSpanKernels() != KernelWidth::Sixteen || !spanKernelFor(s))
        return nullptr;
    const TexelLevel *level = s.sampler ? s.sampler->singleLevel() : nullptr;
    if (level && level->format != TexelFormat::Rgba8888) return nullptr;
    // Source 0 is untextured, 1-4 are Rgba8888 by swizzling and filter; for example, swizzled and
    // linear with the fixed blend gives source 4, blend 2, index 14.
    const int source = !level ? 0 : 1 + 2 * int{level->swizzled} + int{level->linear};
    const int blend = !s.blending ? 0 : s.destinationFactor == BlendFactor::OneMinusSourceAlpha ? 1 : 2;
    return WIDE_SPAN_KERNELS[source * 3 + blend];
#else
    (void)s;
    return nullptr;
#endif
}

}  // namespace mirl::emu::engine
