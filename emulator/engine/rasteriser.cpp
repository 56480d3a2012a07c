#include "engine/rasteriser.h"

#include <algorithm>

#include "engine/console_access.h"
#include "engine/pixel_pipeline.h"
#include "engine/texture_sampler.h"
#include "engine/vertex_reader.h"

namespace mirl::emu::engine {
namespace {

constexpr uint32_t TEXTURE_LEVEL_LOG2_LIMIT = 9;  // textures of up to 512 x 512 texels

// The draw's texture, level 0 of a direct format, read from the registers.
TextureSampler::Status prepareTexture(const Registers &r, TextureSampler &sampler) {
    TextureSettings settings;
    uint32_t format = r[op::TEXTURE_FORMAT] & 0xF;
    TextureSettings::Level &level = settings.levels[0];
    level.widthLog2 = r[op::TEXTURE_SIZE0] & 0xF;
    level.heightLog2 = (r[op::TEXTURE_SIZE0] >> 8) & 0xF;
    if (format > FORMAT_8888 || (r[op::TEXTURE_MODE] & 1) || level.widthLog2 > TEXTURE_LEVEL_LOG2_LIMIT ||
        level.heightLog2 > TEXTURE_LEVEL_LOG2_LIMIT)
        return TextureSampler::Status::Unsupported;
    settings.format = static_cast<TexelFormat>(format);
    level.address = highAddressBits(r[op::TEXTURE_WIDTH0]) | (r[op::TEXTURE_ADDRESS0] & ARGUMENT_MASK);
    level.bufferWidth = bufferWidth(r[op::TEXTURE_WIDTH0]);
    settings.clampU = r[op::TEXTURE_WRAP] & 1;
    settings.clampV = (r[op::TEXTURE_WRAP] >> 8) & 1;
    const uint32_t minifying = r[op::TEXTURE_FILTER] & 7;
    settings.minifying.linear = minifying == 1 || minifying == 5 || minifying == 7;
    settings.magnifying.linear = (r[op::TEXTURE_FILTER] >> 8) & 1;
    settings.levelMode = LevelMode::Constant;
    static const PaletteMemory noPalette;
    return TextureSampler::prepare(settings, noPalette, sampler);
}

void drawSprite(PixelPipeline &pipeline, int clipX0, int clipY0, int clipX1, int clipY1, uint32_t material,
                const Vertex &a, const Vertex &b, DrawOutcome &outcome) {
    ++outcome.sprites;
    // Pixels whose centres lie inside: [left, right) x [top, bottom).
    int left = std::max(std::min(a.x, b.x), clipX0), right = std::min(std::max(a.x, b.x), clipX1);
    int top = std::max(std::min(a.y, b.y), clipY0), bottom = std::min(std::max(a.y, b.y), clipY1);
    if (left >= right || top >= bottom) return;
    SpanInput in;
    in.primary = b.hasColour ? b.colour : material;
    in.z = static_cast<float>(b.z);
    in.x0 = left;
    in.x1 = right;
    // Texture coordinates run from corner to corner, sampled at pixel centres.
    const float uStep = static_cast<float>(b.u - a.u) / static_cast<float>(b.x - a.x);
    const float vStep = static_cast<float>(b.v - a.v) / static_cast<float>(b.y - a.y);
    in.uStep = uStep;
    in.u = static_cast<float>(a.u) + (static_cast<float>(left - a.x) + 0.5f) * uStep;
    for (int y = top; y < bottom; ++y) {
        in.y = y;
        in.v = static_cast<float>(a.v) + (static_cast<float>(y - a.y) + 0.5f) * vStep;
        pipeline.span(in);
    }
}

}  // namespace

DrawOutcome Rasteriser::drawPrimitive(const Registers &registers, uint32_t vertices, uint32_t argument) {
    DrawOutcome outcome;
    uint32_t type = (argument >> 16) & 7;
    uint32_t count = argument & 0xFFFF;
    VertexLayout layout = vertexLayout(registers[op::VERTEX_TYPE]);
    if (!layout.indexed) outcome.vertexBytes = count * layout.size;
    if (type != PRIMITIVE_SPRITES || !layout.supported) {
        outcome.unsupported = true;
        return outcome;
    }
    if (count < 2) return outcome;
    const auto *data = static_cast<const uint8_t *>(consoleBytes(vertices, outcome.vertexBytes, Access::Read));
    if (!data) {
        outcome.fault = true;
        return outcome;
    }
    const Registers &r = registers;
    TextureSampler sampler;
    const TextureSampler *texture = nullptr;
    if (!(r[op::CLEAR_MODE] & 1) && (r[op::TEXTURE_ENABLE] & 1)) {
        switch (prepareTexture(r, sampler)) {
        case TextureSampler::Status::Ready: texture = &sampler; break;
        case TextureSampler::Status::Unsupported: outcome.unsupported = true; return outcome;
        case TextureSampler::Status::Fault: outcome.fault = true; return outcome;
        }
    }
    PixelPipeline pipeline;
    if (!PixelPipeline::prepare(r, texture, pipeline, outcome)) return outcome;
    const int clipX0 = std::max(fieldX(r[op::SCISSOR_START]), fieldX(r[op::REGION_START]));
    const int clipY0 = std::max(fieldY(r[op::SCISSOR_START]), fieldY(r[op::REGION_START]));
    const int clipX1 = std::min(fieldX(r[op::SCISSOR_END]), fieldX(r[op::REGION_END])) + 1;
    const int clipY1 = std::min(fieldY(r[op::SCISSOR_END]), fieldY(r[op::REGION_END])) + 1;
    const uint32_t material = (r[op::MATERIAL_AMBIENT] & 0xFFFFFF) | (r[op::MATERIAL_ALPHA] & 0xFF) << 24;
    for (uint32_t i = 0; i + 1 < count; i += 2)
        drawSprite(pipeline, clipX0, clipY0, clipX1, clipY1, material,
                   readVertex(layout, data + size_t(i) * layout.size),
                   readVertex(layout, data + size_t(i + 1) * layout.size), outcome);
    outcome.pixels += pipeline.pixels();
    return outcome;
}

}  // namespace mirl::emu::engine
