// Shared set-up of the tests that drive the pixel pipeline directly: a
// sampler over an 8-8-8-8 texture in console memory, nearest, level 0 only.
#pragma once

#include <cstdint>

#include "engine/texture_sampler.h"
#include "../engine/list_builder.h"

namespace mirl::enginetest {

// Rows of 2^widthLog2 texels. False when the sampler refuses the texture.
inline bool directTexture(const uint32_t *texels, uint32_t widthLog2, uint32_t heightLog2,
                          emu::engine::TextureSampler &sampler) {
    using namespace emu::engine;
    TextureSettings settings;
    settings.levels[0] = {consoleAddress(texels), 1u << widthLog2, widthLog2, heightLog2};
    settings.levelMode = TextureLevelMode::Constant;
    static const PaletteMemory palette;
    return TextureSampler::prepare(settings, palette, sampler) == TextureSampler::Status::Ready;
}

}  // namespace mirl::enginetest
