// Texture state: each level's address, buffer width and size, the format,
// scale and offset, filter, wrap, level of detail, function and environment
// colour, palettes, and transform mode's texture mapping. Each operation
// appends its words to the current list.
#include <mirl/ge.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "ge/words.h"

namespace {

using namespace mirl::ge;

constexpr uint32_t LOG2_FIELD_MASK = 0x3FF;
// The level count is the number of TEXTURE_ADDRESS registers; geSetTexture drops any level outside
// it.
constexpr uint32_t TEXTURE_LEVELS = RegisterOf<Command::TEXTURE_ADDRESS>::COUNT;
// The level bias is kept in sixteenths of a level, in a signed byte.
constexpr float BIAS_STEPS_PER_LEVEL = 16;
// A bias of 2.5 becomes 40 sixteenths. A bias of 10 would be 160 and is clamped to 127, and -10 is
// clamped to -128.
constexpr float BIAS_LOWEST = -128, BIAS_HIGHEST = 127;

GeContext &currentContext() { return geContexts[geCurrentContext]; }

}  // namespace

extern "C" int geLog2(int value) {
    // Floor of log2 over the low 10 bits only: 256 and 300 both give 8, while 1024 masks to 0,
    // whose 32 leading zeros give -1.
    return 31 - std::countl_zero(static_cast<uint32_t>(value) & LOG2_FIELD_MASK);
}

extern "C" void geSetTexture(int level, int width, int height, int bufferWidth, const void *address) {
    // The engine has eight levels; another level has no register.
    if (level < 0 || static_cast<uint32_t>(level) >= TEXTURE_LEVELS) return;
    uint32_t where = addressWord(address);
    auto index = static_cast<uint32_t>(level);
    emit<Command::TEXTURE_ADDRESS>(lowAddress(where), index);
    // Both words take the same level index, and the width word is built from the full address as
    // well as the width.
    emit<Command::TEXTURE_BUFFER_WIDTH>(textureBufferWidth(where, static_cast<uint32_t>(bufferWidth)), index);
    emit<Command::TEXTURE_SIZE>(TextureSizeWord{}
                                    .widthLog2(static_cast<uint32_t>(geLog2(width)))
                                    .heightLog2(static_cast<uint32_t>(geLog2(height))),
                                index);
    // Each texture change ends with a flush word; geSetTextureFormat does the same.
    geFlushTexture();
}

extern "C" void geSetTextureFormat(int pixelFormat, int maxLevel, int modeByte, int swizzled) {
    // The format is remembered in the context as well as sent.
    currentContext().texturePixelFormat = pixelFormat;
    // Only bit 0 of swizzled and bit 0 of modeByte are used.
    emit<Command::TEXTURE_MODE>(TextureModeWord{}
                                    .swizzled(swizzled & 1)
                                    .separateCluts(modeByte & 1)
                                    .maxLevel(static_cast<uint32_t>(maxLevel)));
    emit<Command::TEXTURE_FORMAT>(TextureFormatWord{}.format(static_cast<TexelFormat>(pixelFormat)));
    geFlushTexture();
}

extern "C" void geSetTextureScale(float u, float v) {
    emitFloat<Command::TEXTURE_SCALE_U>(u);
    emitFloat<Command::TEXTURE_SCALE_V>(v);
}

extern "C" void geSetTextureFilter(int minifying, int magnifying) {
    emit<Command::TEXTURE_FILTER>(TextureFilterWord{}
                                      .minify(static_cast<TextureFilter>(minifying))
                                      .magnify(static_cast<TextureFilter>(magnifying)));
}

extern "C" void geSetTextureFunction(int function, int component) {
    GeContext &context = currentContext();
    context.textureFunction =
        TextureFunctionWord{}.function(static_cast<TextureFunction>(function)).alpha(component & 1).word;
    // The context keeps the function without doubling. ORing doublingBits back in keeps
    // GE_STATE_FRAGMENT_2X in effect across function changes.
    emit<Command::TEXTURE_FUNCTION>(TextureFunctionWord{context.textureFunction | context.doublingBits});
}

extern "C" void geFlushTexture(void) { emit<Command::TEXTURE_FLUSH>(EmptyWord{}); }

extern "C" void geSyncTexture(void) { emit<Command::TEXTURE_SYNC>(EmptyWord{}); }

extern "C" void geSetTextureWrap(int u, int v) {
    // Only GE_TEXTURE_CLAMP sets a clamp field; any other value leaves it clear, as
    // GE_TEXTURE_REPEAT does.
    emit<Command::TEXTURE_WRAP>(TextureWrapWord{}.clampU(u == GE_TEXTURE_CLAMP).clampV(v == GE_TEXTURE_CLAMP));
}

extern "C" void geSetTextureOffset(float u, float v) {
    emitFloat<Command::TEXTURE_OFFSET_U>(u);
    emitFloat<Command::TEXTURE_OFFSET_V>(v);
}

extern "C" void geSetTextureLevelMode(int mode, float bias) {
    // NaN counts as no bias.
    float steps = std::isnan(bias) ? 0 : std::clamp(bias * BIAS_STEPS_PER_LEVEL, BIAS_LOWEST, BIAS_HIGHEST);
    // Converting to int truncates toward zero, so a bias of 0.99 (15.84 sixteenths) gives 15.
    emit<Command::TEXTURE_LEVEL>(
        TextureLevelWord{}.mode(static_cast<TextureLevelMode>(mode)).bias(static_cast<int32_t>(steps)));
}

extern "C" void geSetTextureSlope(float slope) { emitFloat<Command::TEXTURE_LOD_SLOPE>(slope); }

extern "C" void geSetTextureEnvColor(uint32_t color) { emit<Command::TEXTURE_ENV_COLOR>(ColourWord{}.colour(color)); }

// ---- palettes ----

extern "C" void geLoadClut(int blocks, const void *palette) {
    const uint32_t where = addressWord(palette);
    // The palette address is split: its high part goes to CLUT_ADDRESS_HIGH and its low part to
    // CLUT_ADDRESS, and both are sent before the load word.
    emit<Command::CLUT_ADDRESS_HIGH>(addressBase(where));
    emit<Command::CLUT_ADDRESS>(lowAddress(where));
    emit<Command::CLUT_LOAD>(ClutLoadWord{}.blocks(static_cast<uint32_t>(blocks)));
}

extern "C" void geSetClutMode(int pixelFormat, int shift, int mask, int start) {
    emit<Command::CLUT_FORMAT>(ClutFormatWord{}
                                   .format(static_cast<PixelFormat>(pixelFormat))
                                   .shift(static_cast<uint32_t>(shift))
                                   .mask(static_cast<uint32_t>(mask))
                                   .start(static_cast<uint32_t>(start)));
}

// ---- texture mapping (transform mode) ----

extern "C" void geSetTextureMapping(int mode, int from) {
    // mode and from are cast straight to their enums, so they take the GE_TEXTURE_MAP_ and
    // GE_TEXTURE_FROM_ names.
    emit<Command::TEXTURE_MAP_MODE>(
        TextureMapWord{}.mode(static_cast<TextureMapMode>(mode)).projection(static_cast<TextureProjection>(from)));
}

extern "C" void geSetTextureShadeLights(int lightU, int lightV) {
    emit<Command::TEXTURE_SHADE_LIGHTS>(
        ShadeLightsWord{}.u(static_cast<uint32_t>(lightU)).v(static_cast<uint32_t>(lightV)));
}
