#include "engine/rasteriser.h"

#include <algorithm>

#include "engine/console_access.h"
#include "engine/pixel_pipeline.h"
#include "engine/texture_sampler.h"
#include "engine/vertex_reader.h"

namespace mirl::emu::engine {
namespace {

// Scissor and region together: the drawing pixels a primitive may cover,
// ends exclusive.
struct Clip {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Clip clipOf(const RegisterFile &r) {
    const CoordinatesWord scissorStart = r.scissorStart(), scissorEnd = r.scissorEnd();
    const CoordinatesWord regionStart = r.regionStart(), regionEnd = r.regionEnd();
    return {static_cast<int>(std::max(scissorStart.x(), regionStart.x())),
            static_cast<int>(std::max(scissorStart.y(), regionStart.y())),
            static_cast<int>(std::min(scissorEnd.x(), regionEnd.x())) + 1,
            static_cast<int>(std::min(scissorEnd.y(), regionEnd.y())) + 1};
}

// A sprite's rows: the pixels whose centres lie inside, [left, right) x
// [top, bottom); colour and depth from the second vertex; texture
// coordinates running from corner to corner, taken at pixel centres.
void drawSprite(PixelPipeline &pipeline, const Clip &clip, uint32_t material, const Vertex &a, const Vertex &b,
                DrawOutcome &outcome) {
    ++outcome.primitives;
    const int left = std::max(std::min(a.x, b.x), clip.x0), right = std::min(std::max(a.x, b.x), clip.x1);
    const int top = std::max(std::min(a.y, b.y), clip.y0), bottom = std::min(std::max(a.y, b.y), clip.y1);
    if (left >= right || top >= bottom) return;
    SpanInput in;
    in.colour = b.hasColour ? b.colour : material;
    in.z.start = static_cast<float>(b.z);
    in.x0 = left;
    in.x1 = right;
    in.u.step = static_cast<float>(b.u - a.u) / static_cast<float>(b.x - a.x);
    in.u.start = static_cast<float>(a.u) + (static_cast<float>(left - a.x) + 0.5f) * in.u.step;
    const float vStep = static_cast<float>(b.v - a.v) / static_cast<float>(b.y - a.y);
    for (int y = top; y < bottom; ++y) {
        in.y = y;
        in.v.start = static_cast<float>(a.v) + (static_cast<float>(y - a.y) + 0.5f) * vStep;
        pipeline.span(in);
    }
}

}  // namespace

DrawOutcome Rasteriser::drawPrimitive(const RegisterFile &registers, const PaletteMemory &palette, uint32_t vertices,
                                      PrimitiveWord primitive) {
    DrawOutcome outcome;
    // Type 7 goes on with the type of the draw before.
    if (primitive.type() != PrimitiveType::Continue) previousType_ = primitive.type();
    outcome.type = previousType_;
    const uint32_t count = primitive.count();
    const VertexTypeWord type = registers.vertexType();
    VertexLayout layout = vertexLayout(type);
    if (!layout.indexed) outcome.vertexBytes = count * layout.size;
    if (!type.through()) {
        outcome.skip(SkipReason::TransformMode);
        return outcome;
    }
    if (outcome.type != PrimitiveType::Sprites) {
        outcome.skip(SkipReason::NotImplemented);
        return outcome;
    }
    if (!layout.supported) {
        outcome.skip(SkipReason::VertexFormat);
        return outcome;
    }
    if (count < 2) return outcome;
    const auto *data = static_cast<const uint8_t *>(consoleBytes(vertices, outcome.vertexBytes, Access::Read));
    if (!data) {
        outcome.fault = true;
        return outcome;
    }
    TextureSampler sampler;
    const TextureSampler *texture = nullptr;
    if (!registers.clearMode().enable() && registers.textureMapping().enable()) {
        if (!TextureSampler::prepare(registers, palette, sampler, outcome)) return outcome;
        texture = &sampler;
    }
    PixelPipeline pipeline;
    if (!PixelPipeline::prepare(registers, texture, pipeline, outcome)) return outcome;
    const Clip clip = clipOf(registers);
    const uint32_t material = registers.materialAmbient().colour() | registers.materialAlpha().alpha() << 24;
    for (uint32_t i = 0; i + 1 < count; i += 2)
        drawSprite(pipeline, clip, material, readVertex(layout, data + size_t(i) * layout.size),
                   readVertex(layout, data + size_t(i + 1) * layout.size), outcome);
    outcome.pixels += pipeline.pixels();
    return outcome;
}

}  // namespace mirl::emu::engine
