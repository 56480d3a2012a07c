/*
 * Turns the texture registers into TextureSettings, then prepares a TextureSampler once per draw
 * and samples from it per pixel. prepare checks the format and picks the minifying and magnifying
 * functions from a table of template instances, one per format, layout, filter and clamp
 * combination. It works out which mip levels the draw can reach and maps console bytes only for
 * those, expands the palette for indexed formats, and marks two fast paths: one bilinear or
 * nearest level (level_), and plain unswizzled rows read nearest (rows_). Per pixel, levelOfDetail
 * gives d in 1/16 levels, and sample uses d to choose the level or levels and the filter.
 */
#include "engine/texture_sampler.h"

#include "engine/texel_fetch.h"

#include <algorithm>
#include <bit>

namespace mirl::emu::engine {
namespace {

constexpr int32_t LEVEL_STEPS = 16;     // levels of detail in 1/16 level
constexpr int32_t HALF_TEXEL = 8;       // bilinear taps are centred on texels

// log2(x) in 1/16 steps, as the engine takes it from the float's bits: the
// exponent and the top four bits of the mantissa.
int32_t log16(float x) {
    // The float bits of 1.0f (0x3F800000) shifted right by 19 give 0x7F0, which is 2032, so
    // log16(1.0f) is 0 and log16(2.0f) is 16. Between powers the mantissa bits step linearly: 1.5f
    // gives 8. The mask drops the sign bit.
    constexpr int32_t ONE = 127 * LEVEL_STEPS;  // the bits of 1.0f, shifted alike
    return static_cast<int32_t>((std::bit_cast<uint32_t>(x) >> 19) & 0xFFF) - ONE;
}

// The arithmetic is in 64 bits because shifted coordinates can exceed 32 bits. Masking by a
// power-of-two size wraps negatives as well: -1 & 7 is 7.
template <bool Clamp>
uint32_t wrap(int64_t i, uint32_t sizeLog2) {
    const int64_t size = int64_t{1} << sizeLog2;
    if constexpr (Clamp)
        return static_cast<uint32_t>(std::clamp<int64_t>(i, 0, size - 1));
    else
        return static_cast<uint32_t>(i & (size - 1));
}

// Moves a level-0 coordinate into level n's texel grid. A level a quarter as wide has shift -2, so
// 1600 (100 texels) becomes 400 (25 texels).
int64_t toLevel(int32_t coordinate, int32_t shift) {
    return shift >= 0 ? int64_t{coordinate} << shift : int64_t{coordinate} >> -shift;
}

}  // namespace

template <TexelFormat F, bool Swizzled>
uint32_t TextureSampler::fetch(const TextureSampler &sampler, const Level &level, uint32_t x, uint32_t y) {
    if constexpr (F == TexelFormat::Dxt1 || F == TexelFormat::Dxt3 || F == TexelFormat::Dxt5) {
        // For compressed formats the level's pitch counts blocks per row, so the block index is
        // the row of blocks times the pitch plus x / 4.
        const uint8_t *block = level.host + ((y / 4) * level.pitch + x / 4) * blockBytes(F);
        if constexpr (F == TexelFormat::Dxt1) return dxt1Texel(block, x % 4, y % 4);
        if constexpr (F == TexelFormat::Dxt3) return dxt3Texel(block, x % 4, y % 4);
        return dxt5Texel(block, x % 4, y % 4);
    } else {
        constexpr uint32_t bits = texelBits(F);
        // This is the byte within the row. With 4-bit texels two share a byte, so x / 2 picks the
        // byte and x & 1 picks the nibble.
        const uint32_t column = x * bits / 8;
        const uint8_t *at = level.host + (Swizzled ? swizzledOffset(column, y, level.pitch) : y * level.pitch + column);
        uint32_t raw;
        if constexpr (bits == 4)
            raw = (loadByte(at) >> ((x & 1) * 4)) & 15;  // the even texel in the low nibble
        else if constexpr (bits == 8)
            raw = loadByte(at);
        else if constexpr (bits == 16)
            raw = loadHalf(at);
        else
            raw = loadWord(at);
        // The per-level offset is added after the lookup, and the palette mask (255 or 511) keeps
        // the index inside the expanded entries.
        if constexpr (isIndexed(F))
            return sampler.palette_[(sampler.lookup_.index(raw) + level.paletteOffset) & sampler.paletteMask_];
        else
            return decodePixel(raw, static_cast<int>(F), 255);
    }
}

template <TexelFormat F, bool Swizzled, bool Linear, bool ClampU, bool ClampV>
uint32_t TextureSampler::filtered(const TextureSampler &sampler, const Level &level, int32_t u, int32_t v) {
    int64_t lu = toLevel(u, level.uShift), lv = toLevel(v, level.vShift);
    if constexpr (!Linear) {
        return fetch<F, Swizzled>(sampler, level, wrap<ClampU>(lu >> 4, level.widthLog2),
                                  wrap<ClampV>(lv >> 4, level.heightLog2));
    } else {
        // Taps are centred on texels. u = 24 (1.5 texels) becomes 16, with weight 0 on x1, so
        // texel 1 alone is read. u = 32 becomes 24, which blends texels 1 and 2 half and half.
        lu -= HALF_TEXEL;
        lv -= HALF_TEXEL;
        const auto fu = static_cast<uint32_t>(lu & 15), fv = static_cast<uint32_t>(lv & 15);
        // Each tap wraps or clamps on its own. When clamped at an edge, x0 and x1 can be the same
        // texel.
        const uint32_t x0 = wrap<ClampU>(lu >> 4, level.widthLog2), x1 = wrap<ClampU>((lu >> 4) + 1, level.widthLog2);
        const uint32_t y0 = wrap<ClampV>(lv >> 4, level.heightLog2), y1 = wrap<ClampV>((lv >> 4) + 1, level.heightLog2);
        const uint32_t upper = lerp16(fetch<F, Swizzled>(sampler, level, x0, y0), fetch<F, Swizzled>(sampler, level, x1, y0), fu);
        const uint32_t lower = lerp16(fetch<F, Swizzled>(sampler, level, x0, y1), fetch<F, Swizzled>(sampler, level, x1, y1), fu);
        return lerp16(upper, lower, fv);
    }
}

// Index: format, swizzled, linear, clamp u, clamp v (compressed formats
// ignore the layout bit).
template <size_t... Index>
TextureSampler::Filtered TextureSampler::filteredFor(size_t index, std::index_sequence<Index...>) {
    // There are 176 entries, built once per index sequence. Entry i decodes as format i / 16, then
    // bits 3 to 0 are swizzled, linear, clamp u and clamp v.
    static constexpr Filtered table[] = {
        &filtered<static_cast<TexelFormat>(Index / 16), (Index / 8) % 2 == 1, (Index / 4) % 2 == 1,
                  (Index / 2) % 2 == 1, Index % 2 == 1>...};
    return table[index];
}

TextureSampler::Filtered TextureSampler::filteredFor(bool linear) const {
    // Format value 2, swizzled, linear, clamp v only gives 32 + 8 + 4 + 1 = 45.
    const size_t index = static_cast<size_t>(format_) * 16 + size_t{swizzled_} * 8 + size_t{linear} * 4 +
                         size_t{clampU_} * 2 + size_t{clampV_};
    return filteredFor(index, std::make_index_sequence<TEXEL_FORMAT_COUNT * 16>{});
}

TextureSampler::Status TextureSampler::prepare(const TextureSettings &s, const PaletteMemory &palette,
                                               TextureSampler &out) {
    if (static_cast<uint32_t>(s.format) >= TEXEL_FORMAT_COUNT) return Status::Unsupported;
    out.format_ = s.format;
    out.swizzled_ = s.swizzled;
    out.mip_ = s.minifying.mip;
    out.clampU_ = s.clampU;
    out.clampV_ = s.clampV;
    out.minify_ = out.filteredFor(s.minifying.linear);
    out.magnify_ = out.filteredFor(s.magnifying.linear);
    out.maxLevel_ = std::min(s.maxLevel, TEXTURE_LEVELS - 1);
    out.mode_ = s.levelMode;
    out.bias_ = s.bias;
    out.slope_ = s.slope;
    out.lookup_ = s.palette;

    // The levels this draw can reach. Only they are read, so the others'
    // addresses may be anything. In constant mode the level of detail is the
    // bias, so the filter and the levels are known now.
    const bool constant = s.levelMode == TextureLevelMode::Constant;
    // In constant mode d is the bias: above 0 it minifies, and at or below 0 it magnifies. The
    // other modes can do either per pixel.
    const bool minifies = !constant || s.bias > 0, magnifies = !constant || s.bias <= 0;
    const int32_t top = static_cast<int32_t>(out.maxLevel_) * LEVEL_STEPS;
    // A bit per mip level. Magnification always samples level 0.
    uint32_t reachable = magnifies ? 1u : 0u;
    if (minifies) {
        if (s.minifying.mip == MipMode::None) {
            reachable |= 1;
        } else if (!constant) {
            // Every level through maxLevel is reachable: maxLevel 3 gives 0b1111.
            reachable |= (2u << out.maxLevel_) - 1;
        } else {
            const int32_t d = std::clamp(s.bias, 0, top);
            if (s.minifying.mip == MipMode::Nearest) {
                // The levels match sample's choice for d. Nearest rounds, so d = 24 reaches level
                // 2. Linear with d = 24 reaches levels 1 and 2, while d = 32 reaches level 2 only.
                reachable |= 1u << ((d + LEVEL_STEPS / 2) / LEVEL_STEPS);
            } else {
                reachable |= 1u << (d / LEVEL_STEPS);
                if (d % LEVEL_STEPS) reachable |= 2u << (d / LEVEL_STEPS);
            }
        }
    }

    const uint32_t widthLog2 = textureSizeLog2(s.levels[0].widthLog2), heightLog2 = textureSizeLog2(s.levels[0].heightLog2);
    for (uint32_t n = 0; n < TEXTURE_LEVELS; ++n) {
        Level &level = out.levels_[n];
        const TextureSettings::Level &given = s.levels[n];
        level.widthLog2 = textureSizeLog2(given.widthLog2);
        level.heightLog2 = textureSizeLog2(given.heightLog2);
        // Negative for levels smaller than level 0; toLevel uses it to rescale coordinates.
        level.uShift = static_cast<int32_t>(level.widthLog2) - static_cast<int32_t>(widthLog2);
        level.vShift = static_cast<int32_t>(level.heightLog2) - static_cast<int32_t>(heightLog2);
        level.pitch = isCompressed(s.format) ? blocksPerRow(given.bufferWidth) : texelPitch(given.bufferWidth, s.format);
        // With a palette for each level, a 4-bit level n reads entries from n * 16 on.
        level.paletteOffset = (s.paletteEachLevel && s.format == TexelFormat::Clut4) ? n * 16 : 0;
        // Unreachable levels keep a null host pointer, and their addresses are never mapped.
        level.host = nullptr;
        if (!(reachable & (1u << n))) continue;
        // Maps the bytes every texel of the level can read. The first reachable level that is not
        // readable makes the whole prepare return Fault.
        level.host = static_cast<const uint8_t *>(consoleBytes(given.address, levelBytes(s.shapeOf(n)), Access::Read));
        if (!level.host) return Status::Fault;
    }

    if (isIndexed(s.format)) {
        palette.expand(s.palette.format, out.palette_);
        // 256 entries for 8-8-8-8 palettes and 512 otherwise, so the mask is 255 or 511.
        out.paletteMask_ = PaletteMemory::entries(s.palette.format) - 1;
    }

    // One level with one filter: in constant mode the level of detail picks
    // the filter once; otherwise both filters must be the same.
    const bool oneFilter = constant || s.minifying.linear == s.magnifying.linear;
    // The formats at or before Rgba8888 are the direct ones. In constant mode the sign of the bias
    // fixes the filter; otherwise both filters are equal, so the magnifying one stands for both.
    out.single_ = reachable == 1 && s.format <= TexelFormat::Rgba8888 && oneFilter;
    if (out.single_) {
        out.level_ = {out.levels_[0].host, out.levels_[0].pitch, out.levels_[0].widthLog2, out.levels_[0].heightLog2,
                      s.format, s.swizzled, constant ? (s.bias > 0 ? s.minifying.linear : s.magnifying.linear)
                                                     : s.magnifying.linear,
                      s.clampU, s.clampV};
    }
    const bool nearest = (!magnifies || !s.magnifying.linear) && (!minifies || !s.minifying.linear);
    // Plain rows also need no swizzle and no bilinear filter on any reachable path, so texels can
    // be read straight at their row and column.
    out.direct_ = s.format <= TexelFormat::Rgba8888 && !s.swizzled && reachable == 1 && nearest;
    if (out.direct_) {
        const int format = static_cast<int>(s.format);
        out.rows_ = {out.levels_[0].host,      out.levels_[0].pitch, 1 << widthLog2, 1 << heightLog2, format,
                     bytesPerPixel(format), s.clampU, s.clampV};
    }
    return Status::Ready;
}

SamplingFilter SamplingFilter::of(TextureFilter code) {
    switch (code) {
    case TextureFilter::Linear: return {true, MipMode::None};
    case TextureFilter::NearestMipNearest: return {false, MipMode::Nearest};
    case TextureFilter::LinearMipNearest: return {true, MipMode::Nearest};
    case TextureFilter::NearestMipLinear: return {false, MipMode::Linear};
    case TextureFilter::LinearMipLinear: return {true, MipMode::Linear};
    // Nearest filtering without mipmaps.
    default: return {};  // nearest, and the two codes without a meaning (2, 3)
    }
}

TextureSettings TextureSettings::decode(const RegisterFile &r) {
    TextureSettings s;
    for (uint32_t n = 0; n < TEXTURE_LEVELS; ++n) {
        const TextureBufferWidthWord width = r.textureBufferWidth(n);
        const TextureSizeWord size = r.textureSize(n);
        // Each level's address is assembled from its address word and its buffer-width word.
        s.levels[n] = {textureAddress(r.textureAddress(n), width), width.width(), size.widthLog2(), size.heightLog2()};
    }
    s.format = r.textureFormat().format();
    const TextureModeWord mode = r.textureMode();
    s.swizzled = mode.swizzled();
    s.paletteEachLevel = mode.separateCluts();
    s.maxLevel = mode.maxLevel();
    s.minifying = SamplingFilter::of(r.textureFilter().minify());
    s.magnifying = SamplingFilter::of(r.textureFilter().magnify());
    s.clampU = r.textureWrap().clampU();
    s.clampV = r.textureWrap().clampV();
    const TextureLevelWord level = r.textureLevel();
    // The fourth level mode acts as constant.
    s.levelMode = level.mode() == TextureLevelMode::Auto || level.mode() == TextureLevelMode::Slope
                      ? level.mode()
                      : TextureLevelMode::Constant;
    s.bias = level.bias();
    s.slope = r.textureLodSlope().value();
    const ClutFormatWord clut = r.clutFormat();
    // The fields are in PaletteLookup's order: format, shift, mask, start.
    s.palette = {clut.format(), clut.shift(), clut.mask(), clut.start()};
    return s;
}

LevelShape TextureSettings::shapeOf(uint32_t n) const {
    // Sizes pass through textureSizeLog2 exactly as prepare does, so levelBytes covers the texels
    // prepare will fetch.
    return {format, textureSizeLog2(levels[n].widthLog2), textureSizeLog2(levels[n].heightLog2), levels[n].bufferWidth,
            swizzled};
}

bool TextureSampler::prepare(const RegisterFile &registers, const PaletteMemory &palette, TextureSampler &out,
                             DrawOutcome &outcome) {
    const TextureSettings settings = TextureSettings::decode(registers);
    switch (prepare(settings, palette, out)) {
    case Status::Ready: {
        // Compressed formats ignore the swizzle bit.
        const LevelShape shape = settings.shapeOf(0);
        // Records level 0's address, its byte count and whether it is swizzled. Compressed levels
        // count as unswizzled.
        outcome.texture = {settings.levels[0].address, levelBytes(shape), shape.swizzled && !isCompressed(shape.format)};
        return true;
    }
    // A level the draw can reach was not readable console memory.
    case Status::Fault: outcome.reachedOutside(MemoryUse::Texture); return false;
    // A format value past the known formats.
    default: outcome.skip(SkipReason::TextureFormat); return false;
    }
}

int32_t TextureSampler::levelOfDetail(float texelsPerPixel, float q) const {
    switch (mode_) {
    case TextureLevelMode::Constant: return bias_;
    // The result is in 1/16 levels. Slope mode adds one level to log16 of the slope register. With
    // slope 1.0f, q = 1 and bias 0, d is 16, which is level 1.
    case TextureLevelMode::Slope: return LEVEL_STEPS + log16(slope_) - log16(q) + bias_;
    // With 4 texels per pixel, q = 1 and bias 0, d is 32, which is level 2.
    default: return log16(texelsPerPixel) - log16(q) + bias_;
    }
}

uint32_t TextureSampler::sample(int32_t u, int32_t v, int32_t d) const {
    if (d <= 0) return sampleLevel(0, u, v, magnify_);
    if (mip_ == MipMode::None) return sampleLevel(0, u, v, minify_);
    // Capping d at maxLevel * 16 keeps n + 1 within maxLevel below: at the cap f is 0, so the
    // second level is never read.
    d = std::min(d, static_cast<int32_t>(maxLevel_) * LEVEL_STEPS);
    if (mip_ == MipMode::Nearest)
        return sampleLevel(static_cast<uint32_t>((d + LEVEL_STEPS / 2) / LEVEL_STEPS), u, v, minify_);
    const auto n = static_cast<uint32_t>(d / LEVEL_STEPS), f = static_cast<uint32_t>(d % LEVEL_STEPS);
    const uint32_t near = sampleLevel(n, u, v, minify_);
    if (f == 0) return near;
    // The weight f falls on the smaller level: f = 4 mixes 12/16 of level n with 4/16 of level n +
    // 1.
    return lerp16(near, sampleLevel(n + 1, u, v, minify_), f);
}

}  // namespace mirl::emu::engine
