#include "engine/pixel_pipeline.h"

#include <algorithm>
#include <cmath>

#include "engine/console_access.h"
#include "engine/fragment.h"
#include "engine/rasteriser.h"
#include "engine/texture_sampler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirl::emu::engine {
namespace {

constexpr uint32_t DEPTH_BYTES = 2;
constexpr uint32_t MAXIMUM_DEPTH = 0xFFFF;
constexpr uint32_t THROUGH_BIT = 1u << 23;

// Registers of the fragment stages that have no name in commands.h yet.
namespace reg {
constexpr uint32_t FOG_ENABLE = 0x1F;
constexpr uint32_t TEXTURE_ENVIRONMENT = 0xCA;
constexpr uint32_t FOG_COLOUR = 0xCF;
constexpr uint32_t MINIMUM_Z = 0xD6;
constexpr uint32_t MAXIMUM_Z = 0xD7;
constexpr uint32_t COLOUR_TEST = 0xD8;
constexpr uint32_t COLOUR_REFERENCE = 0xD9;
constexpr uint32_t COLOUR_TEST_MASK = 0xDA;
constexpr uint32_t STENCIL_TEST = 0xDC;
constexpr uint32_t STENCIL_OPERATIONS = 0xDD;
constexpr uint32_t DITHER_ROW0 = 0xE2;
constexpr uint32_t LOGIC_OP = 0xE6;
constexpr uint32_t COLOUR_WRITE_MASK = 0xE8;
constexpr uint32_t ALPHA_WRITE_MASK = 0xE9;
}  // namespace reg

uint32_t byteAt(uint32_t word, int index) { return (word >> (8 * index)) & 0xFF; }

// Attribute values at pixel i of a span.
uint32_t depthAt(const SpanInput &in, int i) {
    const float z = std::floor(in.z + in.zStep * static_cast<float>(i));
    if (!(z > 0)) return 0;  // NaN too
    return z >= MAXIMUM_DEPTH ? MAXIMUM_DEPTH : static_cast<uint32_t>(z);
}
uint32_t channelAt(float start, float step, int i) {
    const float c = std::floor(start + step * static_cast<float>(i));
    if (!(c > 0)) return 0;
    return c >= 255 ? 255 : static_cast<uint32_t>(c);
}
uint32_t primaryAt(const SpanInput &in, int i) {
    if (!in.gouraud) return in.primary;
    return rgba(channelAt(in.colour[0], in.colourStep[0], i), channelAt(in.colour[1], in.colourStep[1], i),
                channelAt(in.colour[2], in.colourStep[2], i), channelAt(in.colour[3], in.colourStep[3], i));
}
uint32_t secondaryAt(const SpanInput &in, int i) {
    if (!in.gouraud) return in.secondary & 0xFFFFFF;
    return rgba(channelAt(in.specular[0], in.specularStep[0], i), channelAt(in.specular[1], in.specularStep[1], i),
                channelAt(in.specular[2], in.specularStep[2], i), 0);
}

// The stored pixel with only its stencil bits replaced by `stencil`.
uint32_t withStencil(uint32_t old, uint32_t stencil, int format) {
    const uint32_t bits = stencilBits(format);
    return (old & ~bits) | (encodePixel(stencil << 24, format) & bits);
}

}  // namespace

uint8_t *BufferView::row(int y, int x0, int &x1) const {
    x1 = static_cast<int>(std::min<int64_t>(x1, width));
    if (x0 < 0 || y < 0 || x0 >= x1) return nullptr;
    const uint64_t rowStart = offset + uint64_t(y) * width * bytes;
    if (rowStart >= VRAM_BYTES) return nullptr;
    const uint64_t fits = (VRAM_BYTES - rowStart) / bytes;
    if (uint64_t(x1) > fits) x1 = static_cast<int>(fits);
    if (x0 >= x1) return nullptr;
    if (video) return video + rowStart + uint64_t(x0) * bytes;
    return static_cast<uint8_t *>(
        consoleBytes(VRAM_ADDRESS + rowStart + uint64_t(x0) * bytes, uint64_t(x1 - x0) * bytes, Access::Write));
}

FragmentState FragmentState::decode(const Registers &r) {
    FragmentState s;
    s.format = static_cast<int>(r[op::DRAW_FORMAT] & 3);
    // Draw and depth buffers are offsets into video memory.
    s.colour = {bufferAddress(r[op::DRAW_BUFFER], r[op::DRAW_WIDTH]) & (VRAM_BYTES - 1), bufferWidth(r[op::DRAW_WIDTH]),
                static_cast<uint32_t>(bytesPerPixel(s.format))};
    s.depth = {bufferAddress(r[op::DEPTH_BUFFER], r[op::DEPTH_WIDTH]) & (VRAM_BYTES - 1),
               bufferWidth(r[op::DEPTH_WIDTH]), DEPTH_BYTES};
    s.transform = !(r[op::VERTEX_TYPE] & THROUGH_BIT);

    s.minimumZ = r[reg::MINIMUM_Z] & MAXIMUM_DEPTH;
    s.maximumZ = r[reg::MAXIMUM_Z] & MAXIMUM_DEPTH;
    s.depthRange = s.transform && (s.minimumZ > 0 || s.maximumZ < MAXIMUM_DEPTH);
    s.dither = r[op::DITHER_ENABLE] & 1;
    for (uint32_t row = 0; row < 4; ++row) s.ditherRows[row] = r[reg::DITHER_ROW0 + row] & 0xFFFF;
    // A 1 bit in the write masks keeps that bit of the stored pixel.
    s.keepBits = encodePixel((r[reg::COLOUR_WRITE_MASK] & 0xFFFFFF) | (r[reg::ALPHA_WRITE_MASK] & 0xFF) << 24, s.format);

    s.clear = r[op::CLEAR_MODE] & 1;
    if (s.clear) {
        s.clearColour = (r[op::CLEAR_MODE] >> 8) & 1;
        s.clearStencil = (r[op::CLEAR_MODE] >> 9) & 1;
        s.clearDepth = (r[op::CLEAR_MODE] >> 10) & 1;
        return s;
    }

    const uint32_t function = r[op::TEXTURE_FUNCTION];
    s.function = textureFunctionOf(function);
    s.functionAlpha = (function >> 8) & 1;
    s.doubling = (function >> 16) & 1;
    s.environment = r[reg::TEXTURE_ENVIRONMENT] & 0xFFFFFF;

    s.alphaTest = r[op::ALPHA_TEST_ENABLE] & 1;
    s.alphaFunction = r[op::ALPHA_TEST] & 7;
    s.alphaMask = byteAt(r[op::ALPHA_TEST], 2);
    s.alphaReference = byteAt(r[op::ALPHA_TEST], 1) & s.alphaMask;
    s.fog = s.transform && (r[reg::FOG_ENABLE] & 1);
    s.fogColour = r[reg::FOG_COLOUR] & 0xFFFFFF;
    s.colourTest = r[op::COLOR_TEST_ENABLE] & 1;
    s.colourFunction = r[reg::COLOUR_TEST] & 3;
    s.colourMask = r[reg::COLOUR_TEST_MASK] & 0xFFFFFF;
    s.colourReference = r[reg::COLOUR_REFERENCE] & s.colourMask;
    s.stencilTest = r[op::STENCIL_TEST_ENABLE] & 1;
    s.stencilFunction = r[reg::STENCIL_TEST] & 7;
    s.stencilReference = byteAt(r[reg::STENCIL_TEST], 1);
    s.stencilMask = byteAt(r[reg::STENCIL_TEST], 2);
    s.stencilFail = r[reg::STENCIL_OPERATIONS] & 7;
    s.depthFail = (r[reg::STENCIL_OPERATIONS] >> 8) & 7;
    s.depthPass = (r[reg::STENCIL_OPERATIONS] >> 16) & 7;
    s.depthTest = r[op::DEPTH_TEST_ENABLE] & 1;
    s.depthFunction = r[op::DEPTH_TEST] & 7;
    s.depthWrite = s.depthTest && !(r[op::DEPTH_WRITE_MASK] & 1);
    s.equation = (r[op::BLEND] >> 8) & 7;
    s.blending = (r[op::BLEND_ENABLE] & 1) && blend::blendsWith(s.equation);
    s.sourceFactor = blend::factorOf(r[op::BLEND]);
    s.destinationFactor = blend::factorOf(r[op::BLEND] >> 4);
    s.fixedA = r[op::BLEND_FIXED_A] & 0xFFFFFF;
    s.fixedB = r[op::BLEND_FIXED_B] & 0xFFFFFF;
    s.logic = r[op::LOGIC_OP_ENABLE] & 1;
    s.logicOp = r[reg::LOGIC_OP] & 0xF;
    return s;
}

// ---- texture function and blend, specialised ----

namespace {

template <uint32_t Function, bool WithAlpha, bool Doubling>
uint32_t shadeWith(uint32_t primary, uint32_t texel, uint32_t environment, uint32_t secondary) {
    return textureFragment(Function, WithAlpha, Doubling, primary, texel, environment, secondary);
}
template <uint32_t Function>
constexpr PixelPipeline::Shade SHADES_OF[2][2] = {{shadeWith<Function, false, false>, shadeWith<Function, false, true>},
                                                  {shadeWith<Function, true, false>, shadeWith<Function, true, true>}};
constexpr const PixelPipeline::Shade (*SHADES[])[2] = {SHADES_OF<MODULATE>, SHADES_OF<DECAL>, SHADES_OF<BLEND>,
                                                       SHADES_OF<REPLACE>, SHADES_OF<ADD>};

uint32_t unblended(const FragmentState &, uint32_t colour, uint32_t, int dither) { return dithered(colour, dither); }
// The equation fixed, the factors read from the state.
template <uint32_t Equation>
uint32_t blendWith(const FragmentState &s, uint32_t colour, uint32_t destination, int dither) {
    return blend::apply(Equation, s.sourceFactor, s.destinationFactor, s.fixedA, s.fixedB, colour, destination, dither);
}
// Equation and factors fixed.
template <uint32_t Equation, uint32_t Source, uint32_t Destination>
uint32_t blendWithFactors(const FragmentState &s, uint32_t colour, uint32_t destination, int dither) {
    return blend::apply(Equation, Source, Destination, s.fixedA, s.fixedB, colour, destination, dither);
}
constexpr PixelPipeline::Blend BLENDS[] = {blendWith<blend::ADD>,     blendWith<blend::SUBTRACT>,
                                           blendWith<blend::REVERSE_SUBTRACT>, blendWith<blend::MINIMUM>,
                                           blendWith<blend::MAXIMUM>, blendWith<blend::ABSOLUTE>};

PixelPipeline::Blend blendFor(const FragmentState &s) {
    if (!s.blending) return unblended;
    if (s.equation == blend::ADD && s.sourceFactor == blend::SOURCE_ALPHA &&
        s.destinationFactor == blend::ONE_MINUS_SOURCE_ALPHA)
        return blendWithFactors<blend::ADD, blend::SOURCE_ALPHA, blend::ONE_MINUS_SOURCE_ALPHA>;
    if (s.equation == blend::ADD && s.sourceFactor == blend::FIXED && s.destinationFactor == blend::FIXED)
        return blendWithFactors<blend::ADD, blend::FIXED, blend::FIXED>;
    return BLENDS[s.equation];
}

}  // namespace

// ---- span routines ----

struct SpanRoutines {
    // The draw-buffer row of a span and, with the depth test on, its depth
    // row; x1 becomes the end both reach. False when nothing is left.
    static bool rows(const FragmentState &s, const SpanInput &in, int &x1, uint8_t *&colour, uint8_t *&depth) {
        colour = s.colour.row(in.y, in.x0, x1);
        if (!colour) return false;
        if (!s.depthTest) return true;
        int depthEnd = x1;
        depth = s.depth.row(in.y, in.x0, depthEnd);
        x1 = std::min(x1, depthEnd);
        return depth != nullptr;
    }

    // Every stage, per pixel, as the state asks.
    static void general(PixelPipeline &pipeline, const SpanInput &in) {
        const FragmentState &s = pipeline.state_;
        int x1 = in.x1;
        uint8_t *colour = nullptr, *depth = nullptr;
        if (!rows(s, in, x1, colour, depth)) return;
        const int bytes = static_cast<int>(s.colour.bytes);
        int32_t level = 0;
        if (s.sampler && !in.perspective) level = s.sampler->levelOfDetail(in.texelsPerPixel, in.q);
        uint64_t written = 0;
        for (int x = in.x0; x < x1; ++x) {
            const int i = x - in.x0;
            uint8_t *p = colour + size_t(i) * bytes;
            uint8_t *d = depth ? depth + size_t(i) * DEPTH_BYTES : nullptr;
            const uint32_t z = depthAt(in, i);
            if (s.depthRange && (z < s.minimumZ || z > s.maximumZ)) continue;

            const uint32_t primary = primaryAt(in, i), secondary = secondaryAt(in, i);
            uint32_t c;
            if (s.sampler) {
                const float fi = static_cast<float>(i);
                float u = in.u + in.uStep * fi, v = in.v + in.vStep * fi;
                if (in.perspective) {
                    const float q = in.q + in.qStep * fi;
                    u /= q;
                    v /= q;
                    level = s.sampler->levelOfDetail(in.texelsPerPixel, q);
                }
                const uint32_t texel =
                    s.sampler->sample(TextureSampler::toFixed(u), TextureSampler::toFixed(v), level);
                c = pipeline.shade_(primary, texel, s.environment, secondary);
            } else {
                c = untexturedFragment(primary, secondary);
            }
            if (s.alphaTest && !compare(s.alphaFunction, alpha(c) & s.alphaMask, s.alphaReference)) continue;
            if (s.fog) c = fogged(c, channelAt(in.fog, in.fogStep, i), s.fogColour);
            if (s.colourTest && !colourTest(s.colourFunction, c, s.colourReference, s.colourMask)) continue;

            const uint32_t old = loadPixel(p, bytes);
            const uint32_t destination = decodePixel(old, s.format, 0);
            uint32_t stencil = alpha(destination);
            uint32_t failOp = 0;
            bool failed = false;
            if (s.stencilTest &&
                !compare(s.stencilFunction, s.stencilReference & s.stencilMask, stencil & s.stencilMask)) {
                failed = true;
                failOp = s.stencilFail;
            } else if (s.depthTest && !compare(s.depthFunction, z, loadHalf(d))) {
                failed = true;
                failOp = s.depthFail;
            }
            if (failed) {
                if (!s.stencilTest) continue;
                const uint32_t raw = withStencil(old, stencilOperation(failOp, stencil, s.stencilReference, s.format),
                                                 s.format);
                storePixel(p, bytes, (raw & ~s.keepBits) | (old & s.keepBits));
                ++written;
                continue;
            }
            if (s.stencilTest) stencil = stencilOperation(s.depthPass, stencil, s.stencilReference, s.format);
            if (s.depthWrite) storeHalf(d, static_cast<uint16_t>(z));

            const int dither = s.dither ? ditherValue(s.ditherRows, x, in.y) : 0;
            uint32_t out = pipeline.blend_(s, c, destination, dither);
            out = (out & 0xFFFFFF) | stencil << 24;
            if (s.logic) out = logicOperation(s.logicOp, out, destination);
            const uint32_t raw = encodePixel(out, s.format);
            storePixel(p, bytes, (raw & ~s.keepBits) | (old & s.keepBits));
            ++written;
        }
        pipeline.pixels_ += written;
    }

    // Clear mode: the flat colour and its alpha as the stencil, each where
    // its flag asks, under the write masks; z where the depth flag asks.
    static uint32_t clearWriteBits(const FragmentState &s) {
        const uint32_t stencil = stencilBits(s.format);
        const uint32_t bits = (s.clearColour ? pixelBits(s.format) & ~stencil : 0) | (s.clearStencil ? stencil : 0);
        return bits & ~s.keepBits;
    }

    static void clearGeneral(PixelPipeline &pipeline, const SpanInput &in) {
        const FragmentState &s = pipeline.state_;
        int x1 = in.x1;
        uint8_t *colour = s.colour.row(in.y, in.x0, x1);
        uint8_t *depth = nullptr;
        int depthEnd = in.x1;
        if (s.clearDepth) depth = s.depth.row(in.y, in.x0, depthEnd);
        if (!colour) x1 = in.x0;
        if (!depth) depthEnd = in.x0;
        const uint32_t write = clearWriteBits(s);
        const int bytes = static_cast<int>(s.colour.bytes);
        uint64_t written = 0;
        for (int x = in.x0; x < std::max(x1, depthEnd); ++x) {
            const int i = x - in.x0;
            const uint32_t z = depthAt(in, i);
            if (s.depthRange && (z < s.minimumZ || z > s.maximumZ)) continue;
            if (x < depthEnd) storeHalf(depth + size_t(i) * DEPTH_BYTES, static_cast<uint16_t>(z));
            if (x < x1 && write) {
                uint8_t *p = colour + size_t(i) * bytes;
                const uint32_t c = s.dither ? dithered(in.primary, ditherValue(s.ditherRows, x, in.y)) : in.primary;
                storePixel(p, bytes, (loadPixel(p, bytes) & ~write) | (encodePixel(c, s.format) & write));
            }
            ++written;
        }
        pipeline.pixels_ += written;
    }

    // Clear mode without dither or depth range: fills.
    static void clearFill(PixelPipeline &pipeline, const SpanInput &in) {
        const FragmentState &s = pipeline.state_;
        if (s.clearDepth && in.zStep != 0) return clearGeneral(pipeline, in);
        int x1 = in.x1, depthEnd = in.x1;
        uint8_t *colour = s.colour.row(in.y, in.x0, x1);
        uint8_t *depth = s.clearDepth ? s.depth.row(in.y, in.x0, depthEnd) : nullptr;
        int written = 0;
        if (depth) {
            fastpath::fillRow(depth, DEPTH_BYTES, depthEnd - in.x0, depthAt(in, 0), 0);
            written = depthEnd - in.x0;
        }
        const uint32_t write = clearWriteBits(s);
        if (colour && write) {
            fastpath::fillRow(colour, static_cast<int>(s.colour.bytes), x1 - in.x0, encodePixel(in.primary, s.format),
                              ~write & pixelBits(s.format));
        }
        if (colour) written = std::max(written, x1 - in.x0);
        pipeline.pixels_ += uint64_t(written);
    }

    // The library's sprites: 1:1 texels of an 8-8-8-8 level 0 on an
    // 8-8-8-8 buffer; spans that are not 1:1 take the general routine.
    static void sprite(PixelPipeline &pipeline, const SpanInput &in) {
        const FragmentState &s = pipeline.state_;
        const DirectRows &texture = *s.sampler->directRows();
        const bool oneToOne = !in.perspective && in.uStep == 1.0f && in.vStep == 0.0f && in.u >= 0 && in.v >= 0 &&
                              !in.gouraud && (in.secondary & 0xFFFFFF) == 0 && (!s.depthTest || in.zStep == 0);
        const int32_t u0 = oneToOne ? TextureSampler::toFixed(in.u) >> 4 : 0;
        if (!oneToOne || in.x1 - in.x0 > texture.width - u0) return general(pipeline, in);
        int x1 = in.x1;
        uint8_t *colour = nullptr, *depth = nullptr;
        if (!rows(s, in, x1, colour, depth)) return;
        fastpath::SpriteRow row = pipeline.sprite_;
        row.z = depthAt(in, 0);
        const uint8_t *texels = texture.rowAt(TextureSampler::toFixed(in.v)) + size_t(u0) * 4;
        pipeline.pixels_ += fastpath::spriteRow(row, reinterpret_cast<const uint32_t *>(texels),
                                                reinterpret_cast<uint32_t *>(colour),
                                                reinterpret_cast<uint16_t *>(depth), x1 - in.x0);
    }
};

PixelPipeline PixelPipeline::make(const FragmentState &state, bool generalOnly) {
    PixelPipeline p;
    p.state_ = state;
    p.shade_ = SHADES[state.function][state.functionAlpha][state.doubling];
    p.blend_ = blendFor(state);
    // Rows are checked against video memory's bounds; its host address is
    // looked up once.
    auto *video = static_cast<uint8_t *>(consoleBytes(VRAM_ADDRESS, VRAM_BYTES, Access::Write));
    p.state_.colour.video = p.state_.depth.video = video;
    const FragmentState &s = p.state_;
    if (generalOnly) {
        p.routine_ = s.clear ? SpanRoutines::clearGeneral : SpanRoutines::general;
        p.name_ = s.clear ? "clear" : "general";
        return p;
    }
    if (s.clear) {
        const bool fill = !s.dither && !s.depthRange;
        p.routine_ = fill ? SpanRoutines::clearFill : SpanRoutines::clearGeneral;
        p.name_ = fill ? "clear fill" : "clear";
        return p;
    }
    const DirectRows *rows = s.sampler ? s.sampler->directRows() : nullptr;
    const bool sourceAlphaOver = s.equation == blend::ADD && s.sourceFactor == blend::SOURCE_ALPHA &&
                                 s.destinationFactor == blend::ONE_MINUS_SOURCE_ALPHA;
    const bool sprite = rows && rows->format == FORMAT_8888 && s.format == FORMAT_8888 && s.function == REPLACE &&
                        s.functionAlpha && !s.doubling && !s.fog && !s.colourTest && !s.stencilTest && !s.dither &&
                        !s.logic && !s.depthRange && s.keepBits == 0 && (!s.blending || sourceAlphaOver);
    if (sprite) {
        fastpath::SpriteRow &row = p.sprite_;
        row.blend = s.blending;
        row.alphaTest = s.alphaTest;
        row.alphaCompare = fastpath::CompareSet::of(s.alphaFunction);
        row.alphaReference = s.alphaReference;
        row.alphaMask = s.alphaMask;
        row.depthTest = s.depthTest;
        row.depthWrite = s.depthWrite;
        row.depthCompare = fastpath::CompareSet::of(s.depthFunction);
        p.routine_ = SpanRoutines::sprite;
        p.name_ = s.blending ? "sprite source-alpha-over" : "sprite copy";
        return p;
    }
    p.routine_ = SpanRoutines::general;
    p.name_ = "general";
    return p;
}

bool PixelPipeline::prepare(const Registers &registers, const TextureSampler *sampler, PixelPipeline &out,
                            DrawOutcome &) {
    FragmentState state = FragmentState::decode(registers);
    if (!state.clear) state.sampler = sampler;
    out = make(state);
    return true;
}

// ---- row kernels ----

namespace fastpath {

CompareSet CompareSet::of(uint32_t function) {
    CompareSet set;
    set.less = compare(function, 0, 1);
    set.equal = compare(function, 0, 0);
    set.greater = compare(function, 1, 0);
    return set;
}

namespace {

bool passes(const CompareSet &set, uint32_t left, uint32_t right) {
    return left < right ? set.less : (left == right ? set.equal : set.greater);
}

// Source alpha and one minus source alpha, added, the destination's alpha kept.
uint32_t sourceAlphaOver(uint32_t source, uint32_t destination) {
    const uint32_t a = alpha(source), inverse = 255 - a;
    uint32_t out = destination & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (source >> shift) & 0xFF, d = (destination >> shift) & 0xFF;
        const uint32_t v = (((2 * s + 1) * (2 * a + 1)) >> 10) + (((2 * d + 1) * (2 * inverse + 1)) >> 10);
        out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out;
}

}  // namespace

MIRL_UNCHECKED_ACCESS uint32_t spriteRowScalar(const SpriteRow &row, const uint32_t *texels, uint32_t *destination,
                                               uint16_t *depth, int count) {
    const auto *t8 = reinterpret_cast<const uint8_t *>(texels);
    auto *d8 = reinterpret_cast<uint8_t *>(destination);
    auto *z8 = reinterpret_cast<uint8_t *>(depth);
    uint32_t passed = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t t = loadWord(t8 + size_t(i) * 4);
        if (row.alphaTest && !passes(row.alphaCompare, alpha(t) & row.alphaMask, row.alphaReference)) continue;
        if (row.depthTest) {
            if (!passes(row.depthCompare, row.z, loadHalf(z8 + size_t(i) * 2))) continue;
            if (row.depthWrite) storeHalf(z8 + size_t(i) * 2, static_cast<uint16_t>(row.z));
        }
        const uint32_t d = loadWord(d8 + size_t(i) * 4);
        storeWord(d8 + size_t(i) * 4,
                  row.blend ? sourceAlphaOver(t, d) : (t & 0xFFFFFF) | (d & 0xFF000000u));
        ++passed;
    }
    return passed;
}

#if defined(__SSE2__)
namespace {

// Lanes where `left` compares with `right` as the set asks (32-bit lanes
// of values below 2^31).
inline __m128i comparedAs(__m128i left, __m128i right, __m128i less, __m128i equal, __m128i greater) {
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(left, right), less),
                                     _mm_and_si128(_mm_cmpeq_epi32(left, right), equal)),
                        _mm_and_si128(_mm_cmpgt_epi32(left, right), greater));
}
inline __m128i lanes(bool on) { return _mm_set1_epi32(on ? -1 : 0); }
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// ((2c + 1) * (2f + 1)) >> 10 in 16-bit lanes, c and f 0-255, as
// (c * f + ((c + f) >> 1)) >> 8, which is the same for every c and f and
// never leaves 16 bits.
inline __m128i terms(__m128i c, __m128i f) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(c, f), _mm_srli_epi16(_mm_add_epi16(c, f), 1)), 8);
}
inline __m128i overHalf(__m128i s, __m128i d) {  // two pixels in 16-bit lanes
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    return _mm_add_epi16(terms(s, a), terms(d, _mm_sub_epi16(_mm_set1_epi16(255), a)));
}
// The pack saturates the sums at 255.
inline __m128i over(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(overHalf(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)),
                            overHalf(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero)));
}

template <bool Blend, bool AlphaTest, bool DepthTest>
MIRL_UNCHECKED_ACCESS uint32_t spriteRowVector(const SpriteRow &row, const uint32_t *texels, uint32_t *destination,
                                               uint16_t *depth, int count) {
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alphaReference = _mm_set1_epi32(static_cast<int>(row.alphaReference));
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(row.alphaMask));
    const __m128i alphaLess = lanes(row.alphaCompare.less), alphaEqual = lanes(row.alphaCompare.equal),
                  alphaGreater = lanes(row.alphaCompare.greater);
    const __m128i z = _mm_set1_epi32(static_cast<int>(row.z));
    const __m128i depthLess = lanes(row.depthCompare.less), depthEqual = lanes(row.depthCompare.equal),
                  depthGreater = lanes(row.depthCompare.greater), depthWrite = lanes(row.depthWrite);
    const __m128i bias = _mm_set1_epi32(0x8000);
    const __m128i sign16 = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    __m128i passes = _mm_setzero_si128();  // minus the passing pixels, per lane
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(texels + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(destination + i));
        __m128i pass = _mm_set1_epi32(-1);
        if (AlphaTest) {
            const __m128i a = _mm_and_si128(_mm_srli_epi32(t, 24), alphaMask);
            pass = comparedAs(a, alphaReference, alphaLess, alphaEqual, alphaGreater);
        }
        if (DepthTest) {
            const __m128i buffer =
                _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(depth + i)), _mm_setzero_si128());
            pass = _mm_and_si128(pass, comparedAs(z, buffer, depthLess, depthEqual, depthGreater));
            const __m128i written = select(_mm_and_si128(pass, depthWrite), z, buffer);
            // 16-bit values through the signed pack: biased, packed, unbiased.
            const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(written, bias), _mm_setzero_si128()),
                                                 sign16);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(depth + i), packed);
        }
        const __m128i colour = Blend ? over(t, d) : t;
        const __m128i out = select(pass, select(rgb, colour, d), d);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i), out);
        passes = _mm_sub_epi32(passes, pass);
    }
    alignas(16) uint32_t counted[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(counted), passes);
    const uint32_t passed = counted[0] + counted[1] + counted[2] + counted[3];
    return passed + spriteRowScalar(row, texels + i, destination + i, depth ? depth + i : nullptr, count - i);
}

}  // namespace
#endif

uint32_t spriteRow(const SpriteRow &row, const uint32_t *texels, uint32_t *destination, uint16_t *depth, int count) {
#if defined(__SSE2__)
    using Kernel = uint32_t (*)(const SpriteRow &, const uint32_t *, uint32_t *, uint16_t *, int);
    static constexpr Kernel kernels[2][2][2] = {
        {{spriteRowVector<false, false, false>, spriteRowVector<false, false, true>},
         {spriteRowVector<false, true, false>, spriteRowVector<false, true, true>}},
        {{spriteRowVector<true, false, false>, spriteRowVector<true, false, true>},
         {spriteRowVector<true, true, false>, spriteRowVector<true, true, true>}},
    };
    return kernels[row.blend][row.alphaTest][row.depthTest](row, texels, destination, depth, count);
#else
    return spriteRowScalar(row, texels, destination, depth, count);
#endif
}

MIRL_UNCHECKED_ACCESS void fillRow(uint8_t *destination, int bytes, int count, uint32_t value, uint32_t keep) {
    uint8_t *p = destination;
    uint8_t *const end = destination + size_t(count) * bytes;
    auto half = [&](uint8_t *at) { storeHalf(at, static_cast<uint16_t>((loadHalf(at) & keep) | (value & ~keep))); };
    // 2-byte pixels: one pixel up to a 4-byte boundary, then pairs as words.
    if (bytes == 2 && p < end && (reinterpret_cast<uintptr_t>(p) & 2)) {
        half(p);
        p += 2;
    }
    const uint32_t pattern = bytes == 4 ? value : (value & 0xFFFF) * 0x10001u;
    const uint32_t keepPattern = bytes == 4 ? keep : (keep & 0xFFFF) * 0x10001u;
    const size_t words = size_t(end - p) / 4;
    size_t w = 0;
#if defined(__SSE2__)
    if (keepPattern == 0) {
        const __m128i v = _mm_set1_epi32(static_cast<int>(pattern));
        for (; w + 4 <= words; w += 4) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + w * 4), v);
    }
#endif
    for (; w < words; ++w) storeWord(p + w * 4, (loadWord(p + w * 4) & keepPattern) | (pattern & ~keepPattern));
    p += words * 4;
    if (p < end) half(p);
}

}  // namespace fastpath

}  // namespace mirl::emu::engine
