// Texture sampling, chosen once per draw: which levels a draw can reach,
// their bytes checked once, a texel fetch specialised on format and layout,
// then per pixel the level of detail, the filter (nearest or bilinear with
// 4-bit weights), wrap or clamp per axis and per tap, and the blend of two
// levels for mip-linear filtering.
//
// Coordinates are in 1/16 texel of level 0 (through mode gives level-0
// texels; transformed coordinates are multiplied by the level-0 size), and
// each level scales them by its own size. The level of detail D is in 1/16
// levels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/draw_outcome.h"
#include "engine/pixel_format.h"
#include "engine/registers.h"
#include "engine/texel_fetch.h"
#include "engine/texture_formats.h"

namespace mirl::emu::engine {

constexpr uint32_t TEXTURE_LEVELS = 8;
constexpr uint32_t MAX_TEXTURE_SIZE_LOG2 = 9;  // 512 x 512 texels

// A level's size exponent (0xB8+n) as the engine reads it: above 9 it is 9.
// Sampling and the transform path's texture units both use this.
constexpr uint32_t textureSizeLog2(uint32_t exponent) {
    return exponent < MAX_TEXTURE_SIZE_LOG2 ? exponent : MAX_TEXTURE_SIZE_LOG2;
}

// One filter as sampling uses it: nearest or bilinear within a level, and
// how levels are used.
enum class MipMode : uint32_t { None, Nearest, Linear };
struct SamplingFilter {
    bool linear = false;
    MipMode mip = MipMode::None;
    static SamplingFilter of(TextureFilter code);
};

// Everything a draw's texture sampling depends on, decoded from the
// registers.
struct TextureSettings {
    struct Level {
        uint32_t address = 0;  // physical
        uint32_t bufferWidth = 0;
        uint32_t widthLog2 = 0, heightLog2 = 0;
    };
    std::array<Level, TEXTURE_LEVELS> levels{};
    TexelFormat format = TexelFormat::Rgba8888;
    bool swizzled = false;
    bool paletteEachLevel = false;  // 4-bit indices: level n adds 16 n to the index
    uint32_t maxLevel = 0;          // 0-7
    SamplingFilter minifying, magnifying;
    bool clampU = false, clampV = false;
    TextureLevelMode levelMode = TextureLevelMode::Auto;
    int32_t bias = 0;    // 1/16 levels, -128..127
    float slope = 0.0f;  // slope mode: level 0 spans this many texels per pixel at q = 1
    PaletteLookup palette;

    static TextureSettings decode(const RegisterFile &registers);
    // Level n as it lies in memory (size exponents above 9 read as 9).
    LevelShape shapeOf(uint32_t n) const;
};

// Nearest sampling of an unswizzled direct-format level 0: what the
// library's own sprites use, kept to a row pointer and a column per pixel.
struct DirectRows {
    const uint8_t *host = nullptr;
    uint32_t pitch = 0;
    int width = 1, height = 1;
    int format = 3;  // pixel format 0-3
    int bytes = 4;
    bool clampU = false, clampV = false;

    static int wrap(int i, int size, bool clamp) {
        if (!clamp) return i & (size - 1);
        return i < 0 ? 0 : (i >= size ? size - 1 : i);
    }
    // Coordinates in 1/16 texel.
    const uint8_t *rowAt(int32_t v) const { return host + size_t(wrap(v >> 4, height, clampV)) * pitch; }
    uint32_t texel(const uint8_t *row, int32_t u) const {
        return decodePixel(loadPixel(row + size_t(wrap(u >> 4, width, clampU)) * bytes, bytes), format, 255);
    }
};

class TextureSampler {
public:
    enum class Status { Ready, Unsupported, Fault };

    // Makes a sampler for one draw. Fault when a level the draw can reach
    // is not all readable console memory.
    static Status prepare(const TextureSettings &settings, const PaletteMemory &palette, TextureSampler &out);
    // The same from the registers; false (with the fault or the skip in the
    // outcome) when the draw cannot be textured.
    static bool prepare(const RegisterFile &registers, const PaletteMemory &palette, TextureSampler &out,
                        DrawOutcome &outcome);

    // The level of detail before clamping (the bias included), from the
    // largest texture-coordinate gradient in level-0 texels per pixel and q
    // (1 in through mode).
    int32_t levelOfDetail(float texelsPerPixel, float q) const;
    // True when the level of detail does not depend on the pixel (constant
    // level mode): levelOfDetail(anything, anything) is that value.
    bool constantLevel() const { return mode_ == TextureLevelMode::Constant; }

    // RGBA 8-8-8-8 colour at (u, v), 1/16 texel of level 0, level of detail d.
    uint32_t sample(int32_t u, int32_t v, int32_t d) const;

    // When every sample is a nearest texel of an unswizzled direct-format
    // level 0, the rows for a fast path; nullptr otherwise.
    const DirectRows *directRows() const { return direct_ ? &rows_ : nullptr; }
    // When every sample reads level 0 of a direct format with one filter
    // (whatever the level of detail), that level; nullptr otherwise.
    const TexelLevel *singleLevel() const { return single_ ? &level_ : nullptr; }

    // A texture coordinate in texels as 1/16 texel, truncated toward zero
    // (out-of-range values are held to a range where wrapping still works;
    // NaN reads as 0). Inline: the span routines take it once per row.
    static constexpr int32_t SUBTEXELS = 16;
    static int32_t toFixed(float texels) {
        constexpr float FIXED_LIMIT = 1 << 30;  // far beyond any texture, still exact to wrap
        const float k = texels * SUBTEXELS;
        if (!(k > -FIXED_LIMIT)) return k != k ? 0 : -static_cast<int32_t>(FIXED_LIMIT);
        if (!(k < FIXED_LIMIT)) return static_cast<int32_t>(FIXED_LIMIT);
        return static_cast<int32_t>(k);  // toward zero
    }

private:
    struct Level {
        const uint8_t *host = nullptr;
        uint32_t pitch = 0;  // bytes per row (blocks per row for compressed formats)
        uint32_t widthLog2 = 0, heightLog2 = 0;
        int32_t uShift = 0, vShift = 0;  // level-0 coordinates to this level's: << when positive, >> when negative
        uint32_t paletteOffset = 0;
    };
    // One level sampled by one filter: chosen per draw by format, layout,
    // filter and wrap, so that nothing of them is decided per texel.
    using Filtered = uint32_t (*)(const TextureSampler &, const Level &, int32_t u, int32_t v);
    template <TexelFormat F, bool Swizzled>
    static uint32_t fetch(const TextureSampler &, const Level &, uint32_t x, uint32_t y);
    template <TexelFormat F, bool Swizzled, bool Linear, bool ClampU, bool ClampV>
    static uint32_t filtered(const TextureSampler &, const Level &, int32_t u, int32_t v);
    template <size_t... Index>
    static Filtered filteredFor(size_t index, std::index_sequence<Index...>);
    Filtered filteredFor(bool linear) const;

    uint32_t sampleLevel(uint32_t n, int32_t u, int32_t v, Filtered filter) const {
        return levels_[n].host ? filter(*this, levels_[n], u, v) : 0;  // prepare checks every level a draw can reach
    }

    std::array<Level, TEXTURE_LEVELS> levels_{};
    TexelFormat format_ = TexelFormat::Rgba8888;
    bool swizzled_ = false;
    Filtered minify_ = nullptr, magnify_ = nullptr;
    MipMode mip_ = MipMode::None;  // of the minifying filter
    bool clampU_ = false, clampV_ = false;
    uint32_t maxLevel_ = 0;
    TextureLevelMode mode_ = TextureLevelMode::Auto;
    int32_t bias_ = 0;
    float slope_ = 0.0f;
    PaletteLookup lookup_;
    uint32_t paletteMask_ = 0;
    std::array<uint32_t, 512> palette_{};
    bool direct_ = false;
    DirectRows rows_;
    bool single_ = false;
    TexelLevel level_;
};

}  // namespace mirl::emu::engine
