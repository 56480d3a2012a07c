#include "engine/span_routines.h"

#include <algorithm>
#include <cmath>

#include "engine/console_access.h"
#include "engine/fragment.h"
#include "engine/fragment_lanes.h"
#include "engine/row_kernels.h"
#include "engine/span_kernels.h"
#include "engine/texture_sampler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirl::emu::engine {
namespace {

constexpr uint32_t DEPTH_BYTES = 2;
constexpr uint32_t MAXIMUM_DEPTH = 0xFFFF;

// Attribute values at pixel i of a span, rounded down and clamped to
// 0..limit. Above 0 truncation is rounding down; at or below 0 (and NaN)
// the value is 0 either way.
uint32_t clampedAt(const Attribute &attribute, int i, uint32_t limit) {
    const float value = attribute.at(i);
    if (!(value > 0)) return 0;
    return value >= static_cast<float>(limit) ? limit : static_cast<uint32_t>(value);
}
uint32_t depthAt(const SpanInput &in, int i) { return clampedAt(in.z, i, MAXIMUM_DEPTH); }
uint32_t primaryAt(const SpanInput &in, int i) {
    if (!in.gouraud) return in.colour;
    return rgba(clampedAt(in.red, i, 255), clampedAt(in.green, i, 255), clampedAt(in.blue, i, 255),
                clampedAt(in.alpha, i, 255));
}
// primaryAt for the fill routines: the four channels at once where SSE2
// is, with the same results (truncation is rounding down above 0; the
// packs clamp to 0..255; NaN and values below 0 give 0).
uint32_t primaryAtOnce(const SpanInput &in, int i) {
#if defined(__SSE2__)
    if (!in.gouraud) return in.colour;
    const __m128 start = _mm_setr_ps(in.red.start, in.green.start, in.blue.start, in.alpha.start);
    const __m128 step = _mm_setr_ps(in.red.step, in.green.step, in.blue.step, in.alpha.step);
    // start + step * i as Attribute::at computes it; min keeps NaN (its
    // second operand) and holds large values to 255 before the conversion.
    const __m128 value = _mm_min_ps(_mm_set1_ps(255.0f), _mm_add_ps(start, _mm_mul_ps(step, _mm_set1_ps(static_cast<float>(i)))));
    const __m128i words = _mm_cvttps_epi32(value);
    const __m128i halves = _mm_packs_epi32(words, words);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
#else
    return primaryAt(in, i);
#endif
}


// Level-0 texels per pixel for the level of detail: the primitive's when the
// rasteriser gave it, else the larger change of u and v along the row.
float texelsPerPixel(float primitive, const SpanInput &in) {
    return primitive >= 0 ? primitive : std::max(std::abs(in.u.step), std::abs(in.v.step));
}

// The stored pixel with only its stencil bits replaced by `stencil`.
uint32_t withStencil(uint32_t old, uint32_t stencil, int format) {
    const uint32_t bits = stencilBits(format);
    return (old & ~bits) | (encodePixel(stencil << 24, format) & bits);
}

// The bits a clear writes: the colour's and the stencil's, each where its
// flag asks, under the write masks.
uint32_t clearWriteBits(const FragmentState &s) {
    const uint32_t stencil = stencilBits(s.format);
    const uint32_t bits = (s.clearColour ? pixelBits(s.format) & ~stencil : 0) | (s.clearStencil ? stencil : 0);
    return bits & ~s.keepBits;
}

// Whether a span's texels run 1:1 along its row from inside the
// texture, as the sprite kernel takes them (what is the same for every
// row of a sprite; each row's v is the caller's to check); `u0`
// receives the first texel's column.
bool oneToOneAlongRow(const FragmentState &s, const DirectRows &texture, const SpanInput &in, int32_t &u0) {
    if (in.perspective || in.u.step != 1.0f || !(in.u.start >= 0) || (in.secondary & 0xFFFFFF) != 0 ||
        (s.depthTest && in.z.step != 0))
        return false;
    u0 = TextureSampler::toFixed(in.u.start) >> 4;
    return in.x1 - in.x0 <= texture.width - u0;
}

// The texels of the row at v (0 or above), from column u0.
const uint32_t *texelRow(const DirectRows &texture, float v, int32_t u0) {
    return reinterpret_cast<const uint32_t *>(texture.rowAt(TextureSampler::toFixed(v)) + size_t(u0) * 4);
}

}  // namespace

// Every stage, per pixel, as the state asks.
void SpanRoutines::general(PixelPipeline &pipeline, const SpanInput &in) {
    const FragmentState &s = pipeline.state_;
    int x1 = in.x1;
    uint8_t *colour = nullptr, *depth = nullptr;
    if (!spanRows(s, in, x1, colour, depth)) return;
    const int bytes = static_cast<int>(s.colour.bytes);
    int32_t level = 0;
    if (s.sampler && !in.perspective)
        level = s.sampler->levelOfDetail(texelsPerPixel(pipeline.texelsPerPixel_, in), 1.0f);
    uint64_t written = 0;
    for (int x = in.x0; x < x1; ++x) {
        const int i = x - in.x0;
        uint8_t *p = colour + size_t(i) * bytes;
        uint8_t *d = depth ? depth + size_t(i) * DEPTH_BYTES : nullptr;
        const uint32_t z = s.depthTest || s.depthRange ? depthAt(in, i) : 0;
        if (s.depthRange && (z < s.minimumZ || z > s.maximumZ)) continue;

        const uint32_t primary = primaryAt(in, i), secondary = in.secondary & 0xFFFFFF;
        uint32_t c;
        if (s.sampler) {
            float u = in.u.at(i), v = in.v.at(i);
            if (in.perspective) {
                const float q = in.q.at(i);
                u /= q;
                v /= q;
                level = s.sampler->levelOfDetail(texelsPerPixel(pipeline.texelsPerPixel_, in), q);
            }
            const uint32_t texel =
                s.sampler->sample(TextureSampler::toFixed(u), TextureSampler::toFixed(v), level);
            c = pipeline.shade_(primary, texel, s.environment, secondary);
        } else {
            c = untexturedFragment(primary, secondary);
        }
        if (s.alphaTest && !compare(s.alphaFunction, alpha(c) & s.alphaMask, s.alphaReference)) continue;
        if (s.fog) c = fogged(c, clampedAt(in.fog, i, 255), s.fogColour);
        if (s.colourTest && !colourTest(s.colourFunction, c, s.colourReference, s.colourMask)) continue;

        const uint32_t old = loadPixel(p, bytes);
        const uint32_t destination = decodePixel(old, s.format, 0);
        uint32_t stencil = alpha(destination);
        StencilOperation failOp = StencilOperation::Keep;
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

        const int dither = s.dither ? ditherValue(s.ditherMatrix, x, in.y) : 0;
        uint32_t out = pipeline.blend_(s, c, destination, dither);
        out = (out & 0xFFFFFF) | stencil << 24;
        if (s.logic) out = logicOperation(s.logicOperation, out, destination);
        const uint32_t raw = encodePixel(out, s.format);
        storePixel(p, bytes, (raw & ~s.keepBits) | (old & s.keepBits));
        ++written;
    }
    pipeline.pixels_ += written;
}

void SpanRoutines::clearGeneral(PixelPipeline &pipeline, const SpanInput &in) {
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
        bool reached = false;
        if (x < depthEnd) {
            storeHalf(depth + size_t(i) * DEPTH_BYTES, static_cast<uint16_t>(z));
            reached = true;
        }
        if (x < x1 && write) {
            uint8_t *p = colour + size_t(i) * bytes;
            const uint32_t c = s.dither ? dithered(in.colour, ditherValue(s.ditherMatrix, x, in.y)) : in.colour;
            storePixel(p, bytes, (loadPixel(p, bytes) & ~write) | (encodePixel(c, s.format) & write));
            reached = true;
        }
        written += reached;
    }
    pipeline.pixels_ += written;
}

// Clear mode without dither or depth range: fills.
void SpanRoutines::clearFill(PixelPipeline &pipeline, const SpanInput &in) {
    const FragmentState &s = pipeline.state_;
    if (s.clearDepth && in.z.step != 0) return clearGeneral(pipeline, in);
    clearFillRow(pipeline, in, in.y);
}

// Row y of a clear fill of `in`'s columns, colour and depth.
void SpanRoutines::clearFillRow(PixelPipeline &pipeline, const SpanInput &in, int y) {
    const FragmentState &s = pipeline.state_;
    int x1 = in.x1, depthEnd = in.x1;
    uint8_t *colour = s.colour.row(y, in.x0, x1);
    uint8_t *depth = s.clearDepth ? s.depth.row(y, in.x0, depthEnd) : nullptr;
    int written = 0;
    if (depth) {
        fastpath::fillRow(depth, DEPTH_BYTES, depthEnd - in.x0, depthAt(in, 0), 0);
        written = depthEnd - in.x0;
    }
    const uint32_t write = clearWriteBits(s);
    if (colour && write) {
        fastpath::fillRow(colour, static_cast<int>(s.colour.bytes), x1 - in.x0, encodePixel(in.colour, s.format),
                          ~write & pixelBits(s.format));
    }
    if (colour && write) written = std::max(written, x1 - in.x0);
    pipeline.pixels_ += uint64_t(written);
}

// A clear sprite's rows: the same columns, colour and depth on each
// (what runs down a sprite's rows is a texture coordinate, which clear
// mode does not use).
void SpanRoutines::clearFillRows(PixelPipeline &pipeline, const SpanInput &first, const SpriteRows &rows) {
    const FragmentState &s = pipeline.state_;
    if (s.clearDepth && first.z.step != 0) return rowByRow(pipeline, first, rows);
    for (int y = rows.top; y < rows.bottom; ++y) clearFillRow(pipeline, first, y);
}

// Untextured fills without tests, blending or masks (Gouraud or flat
// triangles, lines, points): the primary colour over the kept stencil.
template <int Format>
void SpanRoutines::shaded(PixelPipeline &pipeline, const SpanInput &in) {
    const FragmentState &s = pipeline.state_;
    int x1 = in.x1;
    uint8_t *colour = s.colour.row(in.y, in.x0, x1);
    if (!colour) return;
    constexpr int bytes = bytesPerPixel(Format);
    constexpr uint32_t stencil = stencilBits(Format);
    const uint32_t secondary = in.secondary & 0xFFFFFF;
    int x = in.x0;
#if defined(__SSE2__)
    if (Format == FORMAT_8888 && in.gouraud) {
        // Four pixels at a time; the secondary colour adds with the
        // clamp of untexturedFragment (its alpha byte is 0).
        const __m128i add = _mm_set1_epi32(static_cast<int>(secondary));
        const __m128i keep = _mm_set1_epi32(static_cast<int>(stencil));
        for (; x + 4 <= x1; x += 4) {
            auto *p = reinterpret_cast<__m128i *>(colour + size_t(x - in.x0) * bytes);
            const __m128i c = _mm_adds_epu8(lanes::gouraudFour(in, x - in.x0), add);
            _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(keep, c), _mm_and_si128(keep, _mm_loadu_si128(p))));
        }
    }
#endif
    for (; x < x1; ++x) {
        const int i = x - in.x0;
        uint8_t *p = colour + size_t(i) * bytes;
        const uint32_t c = untexturedFragment(primaryAtOnce(in, i), secondary);
        storePixel(p, bytes, (encodePixel(c, Format) & ~stencil) | (loadPixel(p, bytes) & stencil));
    }
    pipeline.pixels_ += uint64_t(x1 - in.x0);
}

// The library's sprites: 1:1 texels of an 8-8-8-8 level 0 on an
// 8-8-8-8 buffer; spans that are not 1:1 take the general routine.
void SpanRoutines::sprite(PixelPipeline &pipeline, const SpanInput &in) {
    const FragmentState &s = pipeline.state_;
    const DirectRows &texture = *s.sampler->directRows();
    int32_t u0 = 0;
    if (in.v.step != 0.0f || !(in.v.start >= 0) || !oneToOneAlongRow(s, texture, in, u0))
        return general(pipeline, in);
    int x1 = in.x1;
    uint8_t *colour = nullptr, *depth = nullptr;
    if (!spanRows(s, in, x1, colour, depth)) return;
    fastpath::SpriteRow row = pipeline.sprite_;
    row.z = depthAt(in, 0);
    pipeline.pixels_ += fastpath::spriteRow(row, texelRow(texture, in.v.start, u0),
                                            reinterpret_cast<uint32_t *>(colour),
                                            reinterpret_cast<uint16_t *>(depth), x1 - in.x0);
}

// Any sprite: its rows one by one, through the draw's span routine.
void SpanRoutines::rowByRow(PixelPipeline &pipeline, const SpanInput &first, const SpriteRows &rows) {
    for (int y = rows.top; y < rows.bottom; ++y) pipeline.routine_(pipeline, rows.rowAt(first, y));
}

// The library's sprites whole: what sprite() checks for each row is
// checked once, where it is the same for every row (the texels along x,
// the ends of the colour and depth rows), and the rows go to the row
// kernel in blocks. A row whose texels start above the texture takes
// sprite() itself.
void SpanRoutines::spriteRows(PixelPipeline &pipeline, const SpanInput &first, const SpriteRows &sprite) {
    const FragmentState &s = pipeline.state_;
    const DirectRows &texture = *s.sampler->directRows();
    int32_t u0 = 0;
    uint8_t *colour = nullptr, *depth = nullptr, *lastColour = nullptr, *lastDepth = nullptr;
    int x1 = first.x1, lastX1 = first.x1;
    const bool whole = !sprite.downIsU && oneToOneAlongRow(s, texture, first, u0) && sprite.top < sprite.bottom &&
                       spanRows(s, sprite.rowAt(first, sprite.top), x1, colour, depth) && x1 == first.x1 &&
                       spanRows(s, sprite.rowAt(first, sprite.bottom - 1), lastX1, lastColour, lastDepth) &&
                       lastX1 == first.x1;
    if (!whole) return rowByRow(pipeline, first, sprite);
    fastpath::SpriteRow row = pipeline.sprite_;
    row.z = depthAt(first, 0);
    fastpath::SpriteBlock block;
    block.destinationPitch = s.colour.width;
    block.depthPitch = s.depth.width;
    block.count = first.x1 - first.x0;
    constexpr int BLOCK_ROWS = 64;
    const uint32_t *texels[BLOCK_ROWS];
    block.texels = texels;
    for (int y = sprite.top; y < sprite.bottom;) {
        // Up to BLOCK_ROWS rows whose texels start inside the texture.
        const int blockTop = y;
        int n = 0;
        for (; y < sprite.bottom && n < BLOCK_ROWS; ++y, ++n) {
            const float v = sprite.down.at(y).start;
            if (!(v >= 0)) break;
            texels[n] = texelRow(texture, v, u0);
        }
        if (n > 0) {
            const size_t down = size_t(blockTop - sprite.top);
            block.destination = reinterpret_cast<uint32_t *>(colour) + down * block.destinationPitch;
            block.depth = depth ? reinterpret_cast<uint16_t *>(depth) + down * block.depthPitch : nullptr;
            block.rows = n;
            pipeline.pixels_ += fastpath::spriteBlock(row, block);
        }
        if (n < BLOCK_ROWS && y < sprite.bottom) SpanRoutines::sprite(pipeline, sprite.rowAt(first, y++));
    }
}

// A draw covered by a span kernel (span_kernels.h).
void SpanRoutines::kernel(PixelPipeline &pipeline, const SpanInput &in) {
    pipeline.pixels_ += pipeline.kernel_(pipeline.state_, in);
}

void SpanRoutines::wideKernel(PixelPipeline &pipeline, const SpanInput &in) {
    int x1 = in.x1;
    uint8_t *colour = nullptr, *depth = nullptr;
    if (!spanRows(pipeline.state_, in, x1, colour, depth)) return;
    pipeline.pixels_ += pipeline.wide_(pipeline.state_, in, pipeline.level_, colour, depth, x1 - in.x0, nullptr);
}

// A sprite's rows through the sixteen-pixel kernel in blocks: where its
// first and last rows lie whole in the buffers, so does every row between,
// a pitch apart; each row's v from `down`, as rowAt gives it.
void SpanRoutines::wideKernelRows(PixelPipeline &pipeline, const SpanInput &first, const SpriteRows &sprite) {
    const FragmentState &s = pipeline.state_;
    uint8_t *colour = nullptr, *depth = nullptr, *lastColour = nullptr, *lastDepth = nullptr;
    int x1 = first.x1, lastX1 = first.x1;
    const bool whole = !sprite.downIsU && sprite.top < sprite.bottom &&
                       spanRows(s, sprite.rowAt(first, sprite.top), x1, colour, depth) && x1 == first.x1 &&
                       spanRows(s, sprite.rowAt(first, sprite.bottom - 1), lastX1, lastColour, lastDepth) &&
                       lastX1 == first.x1;
    if (!whole) return rowByRow(pipeline, first, sprite);
    const size_t colourPitch = size_t(s.colour.width) * s.colour.bytes, depthPitch = size_t(s.depth.width) * 2;
    constexpr int BLOCK_ROWS = 64;
    float v[BLOCK_ROWS];
    uint8_t *colours[BLOCK_ROWS], *depths[BLOCK_ROWS];
    SpanInput in = sprite.rowAt(first, sprite.top);
    for (int top = sprite.top; top < sprite.bottom; top += BLOCK_ROWS) {
        const int n = std::min(BLOCK_ROWS, sprite.bottom - top);
        for (int r = 0; r < n; ++r) {
            const size_t down = size_t(top + r - sprite.top);
            v[r] = sprite.down.at(top + r).start;
            colours[r] = colour + down * colourPitch;
            depths[r] = depth ? depth + down * depthPitch : nullptr;
        }
        const WideRows rows{n, v, colours, depths};
        pipeline.pixels_ += pipeline.wide_(s, in, pipeline.level_, colours[0], depths[0], first.x1 - first.x0, &rows);
    }
}

PixelPipeline::Routine SpanRoutines::shadedFor(int format) {
    static constexpr PixelPipeline::Routine SHADED[] = {shaded<FORMAT_5650>, shaded<FORMAT_5551>, shaded<FORMAT_4444>,
                                                        shaded<FORMAT_8888>};
    return SHADED[format];
}

}  // namespace mirl::emu::engine
