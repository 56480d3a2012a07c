#include "engine/span_kernels.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/console_access.h"
#include "engine/fragment.h"
#include "engine/fragment_lanes.h"
#include "engine/texel_fetch.h"
#include "engine/texture_sampler.h"

namespace mirl::emu::engine {
namespace {

constexpr uint32_t DEPTH_LIMIT = 0xFFFF;

// As the general routine takes them: attribute values rounded down and held
// to 0..limit; the primary colour; texture coordinates in 1/16 texel.
uint32_t clampedAt(const Attribute &attribute, int i, uint32_t limit) {
    const float value = attribute.at(i);
    if (!(value > 0)) return 0;
    return value >= static_cast<float>(limit) ? limit : static_cast<uint32_t>(value);
}
uint32_t primaryAt(const SpanInput &in, int i) {
    if (!in.gouraud) return in.colour;
    return rgba(clampedAt(in.red, i, 255), clampedAt(in.green, i, 255), clampedAt(in.blue, i, 255),
                clampedAt(in.alpha, i, 255));
}
void coordinatesAt(const SpanInput &in, int i, int32_t &u, int32_t &v) {
    float fu = in.u.at(i), fv = in.v.at(i);
    if (in.perspective) {
        const float q = in.q.at(i);
        fu /= q;
        fv /= q;
    }
    u = TextureSampler::toFixed(fu);
    v = TextureSampler::toFixed(fv);
}

// Where the colours come from: no texture, or level 0 of one format and
// layout through one filter.
struct Untextured {
    static constexpr bool TEXTURED = false;
    static uint32_t sample(const TexelLevel &, int32_t, int32_t) { return 0; }
};
template <TexelFormat F, bool Swizzled, bool Linear>
struct LevelZero {
    static constexpr bool TEXTURED = true;
    static uint32_t sample(const TexelLevel &level, int32_t u, int32_t v) {
        return texels::sample<F, Swizzled, Linear>(level, u, v);
    }
};

// The draw-buffer row of a span and, with the depth test on, its depth row;
// x1 becomes the end both reach. False when nothing is left.
bool rowsOf(const FragmentState &s, const SpanInput &in, int &x1, uint8_t *&colour, uint8_t *&depth) {
    colour = s.colour.row(in.y, in.x0, x1);
    if (!colour) return false;
    if (!s.depthTest) return true;
    int depthEnd = x1;
    depth = s.depth.row(in.y, in.x0, depthEnd);
    x1 = std::min(x1, depthEnd);
    return depth != nullptr;
}

// One pixel, as the general routine draws it for the states the kernels
// cover: the portable form, and the vector form's reference.
template <class Texels, TextureFunction Function, bool Blend>
MIRL_UNCHECKED_ACCESS bool onePixel(const FragmentState &s, const TexelLevel *level, const SpanInput &in, int i,
                                    uint8_t *p, uint8_t *d) {
    const uint32_t z = s.depthTest ? clampedAt(in.z, i, DEPTH_LIMIT) : 0;
    const uint32_t primary = primaryAt(in, i), secondary = in.secondary & 0xFFFFFF;
    uint32_t c;
    if constexpr (Texels::TEXTURED) {
        int32_t u, v;
        coordinatesAt(in, i, u, v);
        c = textureFragment(Function, s.functionAlpha, false, primary, Texels::sample(*level, u, v), s.environment,
                            secondary);
    } else {
        c = untexturedFragment(primary, secondary);
    }
    if (s.alphaTest && !compare(s.alphaFunction, alpha(c) & s.alphaMask, s.alphaReference)) return false;
    if (s.fog) c = fogged(c, clampedAt(in.fog, i, 255), s.fogColour);
    if (s.depthTest) {
        if (!compare(s.depthFunction, z, loadHalf(d))) return false;
        if (s.depthWrite) storeHalf(d, static_cast<uint16_t>(z));
    }
    const uint32_t destination = loadWord(p);
    const uint32_t out = Blend ? blend::apply(BlendEquation::Add, BlendFactor::SourceAlpha,
                                              BlendFactor::OneMinusSourceAlpha, 0, 0, c, destination)
                               : c;
    storeWord(p, (out & 0xFFFFFF) | (destination & 0xFF000000u));
    return true;
}

#if defined(__SSE2__)
// Four pixels from pixel i on (`lanes` of them real): their colours,
// tests and blend as vectors; texels fetched one by one.
template <class Texels, TextureFunction Function, bool Blend>
MIRL_UNCHECKED_ACCESS uint32_t fourPixels(const FragmentState &s, const TexelLevel *level, const SpanInput &in, int i,
                                          int lanes, uint8_t *p, uint8_t *d) {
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
        alignas(16) float us[4], vs[4];
        alignas(16) uint32_t texels[4] = {};
        _mm_store_ps(us, u);
        _mm_store_ps(vs, v);
        for (int k = 0; k < lanes; ++k)
            texels[k] = Texels::sample(*level, TextureSampler::toFixed(us[k]), TextureSampler::toFixed(vs[k]));
        const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i *>(texels));
        const __m128i shaded = Function == TextureFunction::Modulate ? lanes::modulate(c, t) : t;
        c = s.functionAlpha ? shaded : lanes::alphaOf(shaded, c);
    }
    c = _mm_adds_epu8(c, secondary);  // the secondary colour's alpha is 0

    __m128i pass = _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(lanes));
    if (s.alphaTest)
        pass = _mm_and_si128(pass, lanes::compare(s.alphaFunction,
                                                  _mm_and_si128(_mm_srli_epi32(c, 24), _mm_set1_epi32(static_cast<int>(s.alphaMask))),
                                                  _mm_set1_epi32(static_cast<int>(s.alphaReference))));
    if (s.fog) c = lanes::fogged(c, lanes::clamped(lanes::attributeAt(in.fog, index), 255), s.fogColour);

    alignas(16) uint32_t pixels[4] = {};
    const bool whole = lanes == 4;
    if (whole) {
        _mm_store_si128(reinterpret_cast<__m128i *>(pixels), _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    } else {
        for (int k = 0; k < lanes; ++k) pixels[k] = loadWord(p + size_t(k) * 4);
    }
    if (s.depthTest) {
        alignas(16) uint16_t depths[8] = {};
        for (int k = 0; k < lanes; ++k) depths[k] = loadHalf(d + size_t(k) * 2);
        const __m128i old = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(depths)),
                                               _mm_setzero_si128());
        const __m128i z = lanes::clamped(lanes::attributeAt(in.z, index), DEPTH_LIMIT);
        pass = _mm_and_si128(pass, lanes::compare(s.depthFunction, z, old));
        if (s.depthWrite) {
            // Low halves sign-extended, so that the signed pack keeps them.
            const __m128i wide = _mm_srai_epi32(_mm_slli_epi32(lanes::select(pass, z, old), 16), 16);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(depths), _mm_packs_epi32(wide, wide));
            for (int k = 0; k < lanes; ++k) storeHalf(d + size_t(k) * 2, depths[k]);
        }
    }
    const int passed = _mm_movemask_ps(_mm_castsi128_ps(pass));
    if (passed == 0) return 0;
    const __m128i destination = _mm_load_si128(reinterpret_cast<const __m128i *>(pixels));
    const __m128i out = Blend ? lanes::sourceAlphaOver(c, destination) : lanes::alphaOf(c, destination);
    const __m128i result = lanes::select(pass, out, destination);
    if (whole) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), result);
    } else {
        _mm_store_si128(reinterpret_cast<__m128i *>(pixels), result);
        for (int k = 0; k < lanes; ++k) storeWord(p + size_t(k) * 4, pixels[k]);
    }
    return static_cast<uint32_t>(__builtin_popcount(passed));
}
#endif

template <class Texels, TextureFunction Function, bool Blend>
uint32_t span(const FragmentState &s, const SpanInput &in) {
    int x1 = in.x1;
    uint8_t *colour = nullptr, *depth = nullptr;
    if (!rowsOf(s, in, x1, colour, depth)) return 0;
    const TexelLevel *level = Texels::TEXTURED ? s.sampler->singleLevel() : nullptr;
    const int count = x1 - in.x0;
    uint32_t written = 0;
#if defined(__SSE2__)
    for (int i = 0; i < count; i += 4)
        written += fourPixels<Texels, Function, Blend>(s, level, in, i, std::min(4, count - i), colour + size_t(i) * 4,
                                                       depth ? depth + size_t(i) * 2 : nullptr);
#else
    for (int i = 0; i < count; ++i)
        written += onePixel<Texels, Function, Blend>(s, level, in, i, colour + size_t(i) * 4,
                                                     depth ? depth + size_t(i) * 2 : nullptr);
#endif
    return written;
}

// ---- the table ----

template <class Texels>
constexpr SpanKernel KERNELS_OF[2][2] = {
    {span<Texels, TextureFunction::Modulate, false>, span<Texels, TextureFunction::Modulate, true>},
    {span<Texels, TextureFunction::Replace, false>, span<Texels, TextureFunction::Replace, true>}};
// By format (the four direct ones), layout and filter.
template <size_t... Index>
constexpr auto texturedTable(std::index_sequence<Index...>) {
    return std::array<const SpanKernel (*)[2], sizeof...(Index)>{
        KERNELS_OF<LevelZero<static_cast<TexelFormat>(Index / 4), (Index / 2) % 2 == 1, Index % 2 == 1>>...};
}
constexpr auto TEXTURED_KERNELS = texturedTable(std::make_index_sequence<16>{});

}  // namespace

SpanKernel spanKernelFor(const FragmentState &s) {
    if (s.clear || s.format != FORMAT_8888 || s.colourTest || s.stencilTest || s.dither || s.logic || s.depthRange ||
        s.keepBits != 0)
        return nullptr;
    const bool sourceAlphaOver = s.equation == BlendEquation::Add && s.sourceFactor == BlendFactor::SourceAlpha &&
                                 s.destinationFactor == BlendFactor::OneMinusSourceAlpha;
    if (s.blending && !sourceAlphaOver) return nullptr;
    const bool blend = s.blending;
    if (!s.sampler) return KERNELS_OF<Untextured>[0][blend];
    const TexelLevel *level = s.sampler->singleLevel();
    if (!level || s.doubling) return nullptr;
    size_t function;
    switch (s.function) {
    case TextureFunction::Modulate: function = 0; break;
    case TextureFunction::Replace: function = 1; break;
    default: return nullptr;
    }
    const size_t index = static_cast<size_t>(level->format) * 4 + size_t{level->swizzled} * 2 + size_t{level->linear};
    return TEXTURED_KERNELS[index][function][blend];
}

}  // namespace mirl::emu::engine
