/*
 * Renders level 0 of the texture that the registers describe as an RGBA picture. The settings are
 * decoded and narrowed to level 0 with the default filters, the engine's sampler is prepared from
 * them, and the middle of each texel is sampled once and split into four bytes. If the sampler
 * cannot be prepared, the result is false with a reason.
 */
#include "texture_picture.h"

#include "engine/pixel_format.h"
#include "engine/texture_sampler.h"

namespace mirl::app {

using namespace mirl::emu::engine;

bool texturePicture(const RegisterFile &registers, const PaletteMemory &palette, Picture &picture, std::string &why) {
    TextureSettings settings = TextureSettings::decode(registers);
    // Level 0 alone, texel by texel.
    settings.maxLevel = 0;
    settings.minifying = settings.magnifying = SamplingFilter{};
    settings.levelMode = TextureLevelMode::Constant;
    settings.bias = 0;
    TextureSampler sampler;
    switch (TextureSampler::prepare(settings, palette, sampler)) {
    case TextureSampler::Status::Ready: break;
    case TextureSampler::Status::Fault: why = "it lies outside console memory"; return false;
    case TextureSampler::Status::Unsupported: why = "a format the engine does not know"; return false;
    }
    const TextureSettings::Level &level = settings.levels[0];
    picture.width = 1 << textureSizeLog2(level.widthLog2);
    picture.height = 1 << textureSizeLog2(level.heightLog2);
    picture.rgba.assign(size_t(picture.width) * picture.height * 4, 0);
    // Texel x is sampled at x * 16 + 8: for x = 3 that is 56, the middle of the fourth texel.
    constexpr int32_t SUBTEXELS = 16;          // the sampler's coordinates are in 1/16 texel
    constexpr int32_t CENTRE = SUBTEXELS / 2;  // the middle of a texel
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t colour = sampler.sample(x * SUBTEXELS + CENTRE, y * SUBTEXELS + CENTRE, 0);
            // The picture is stored row by row, four bytes per texel, in the order red, green,
            // blue, alpha.
            uint8_t *out = &picture.rgba[(size_t(y) * picture.width + x) * 4];
            out[0] = red(colour);
            out[1] = green(colour);
            out[2] = blue(colour);
            out[3] = alpha(colour);
        }
    }
    return true;
}

}  // namespace mirl::app
