/*
 * Turns one draw command into covered pixels. drawPrimitive fetches the vertex records and reads
 * each one once: through mode makes a screen vertex, and transform mode makes a transformed clip
 * vertex. It then prepares the pixel stage and hands the vertices to the rasteriser by primitive
 * type. drawSurface reads control points the same way, tessellates them into a grid and draws the
 * grid through a TransformPath. The executor keeps the previous primitive type, the last
 * attributes and its vertex buffers from one draw to the next.
 */
#include "engine/draw_executor.h"

#include <optional>
#include <span>

#include "engine/model_vertex.h"
#include "engine/patches.h"
#include "engine/pixel_pipeline.h"
#include "engine/rasteriser.h"
#include "engine/texture_sampler.h"
#include "engine/transform_path.h"
#include "engine/vertex_fetch.h"

namespace mirl::emu::engine {
namespace {

// A draw's pixel stage: its texture sampler (when texturing), its pixel
// pipeline and how its primitives are covered.
struct PixelStage {
    TextureSampler sampler;
    PixelPipeline pipeline;
    RasterSetup setup;

    // False when the draw cannot go on (the outcome says why).
    bool prepare(const RegisterFile &registers, const PaletteMemory &palette, DrawOutcome &outcome,
                 uint64_t pixelLimit) {
        // Stays null in clear mode or when texture mapping is off, so the pipeline is prepared
        // without a sampler.
        const TextureSampler *texture = nullptr;
        const bool clear = registers.clearMode().enable();
        if (!clear && registers.textureMapping().enable()) {
            if (!TextureSampler::prepare(registers, palette, sampler, outcome)) return false;
            texture = &sampler;
        }
        if (!PixelPipeline::prepare(registers, texture, pipeline, outcome)) return false;
        // pixelLimit_ starts at UINT64_MAX, so a draw is only cut short once setPixelLimit has
        // lowered it.
        pipeline.setPixelLimit(pixelLimit);
        // The setup points into this same PixelStage, so the stage must outlive any Rasteriser
        // built from it; both are locals of the draw methods.
        setup.pipeline = &pipeline;
        setup.clip = Clip::of(registers);
        setup.gouraud = registers.shading().model() == ShadeModel::Gouraud;
        setup.clear = clear;
        setup.lineAntialias = !clear && registers.lineAntialias().enable();
        return true;
    }
    // The outcome with what the pixels came to.
    DrawOutcome finish(DrawOutcome &outcome) const {
        // Adds to the count rather than replacing it, and cutShort follows the pipeline's
        // exhaustion.
        outcome.pixels += pipeline.pixels();
        outcome.cutShort = pipeline.exhausted();
        return outcome;
    }
};

// A surface's control points: u count x v count, u fastest.
struct SurfacePoints {
    int u = 0, v = 0;
};
// BEZIER takes the Bezier counts; every other command takes the spline counts.
SurfacePoints surfacePoints(const RegisterFile &registers, Command command) {
    if (command == Command::BEZIER)
        return {static_cast<int>(registers.bezier().uCount()), static_cast<int>(registers.bezier().vCount())};
    return {static_cast<int>(registers.spline().uCount()), static_cast<int>(registers.spline().vCount())};
}

// The surface's grid, by the patch division (and the spline's end types).
SurfaceGrid tessellate(const RegisterFile &registers, Command command, SurfacePoints points,
                       std::span<const ModelVertex> controls, const PatchAttributes &attributes) {
    const PatchDivisionWord division = registers.patchDivision();
    const int s = static_cast<int>(division.s()), t = static_cast<int>(division.t());
    // Bezier surfaces ignore the edge types; only splines use them.
    if (command == Command::BEZIER) return tessellateBezier(controls, points.u, points.v, s, t, attributes);
    // Edge type bits: 1 opens the start, 2 the end.
    auto ends = [](uint32_t edges) {
        // For example, edges 3 opens both ends, 0 closes both, and 1 opens only the start.
        return SplineEnds{(edges & 1) ? SplineEnd::Open : SplineEnd::Closed,
                          (edges & 2) ? SplineEnd::Open : SplineEnd::Closed};
    };
    return tessellateSpline(controls, points.u, points.v, ends(registers.spline().uEdges()),
                            ends(registers.spline().vEdges()), s, t, attributes);
}

// What a surface's grid is drawn as (0x37).
PatchPrimitive patchPrimitive(const RegisterFile &registers) {
    // Any other primitive value falls back to triangles.
    switch (registers.patchPrimitive().primitive()) {
    case PatchPrimitiveType::Lines: return PatchPrimitive::Lines;
    case PatchPrimitiveType::Points: return PatchPrimitive::Points;
    default: return PatchPrimitive::Triangles;
    }
}

}  // namespace

DrawOutcome DrawExecutor::drawPrimitive(const RegisterFile &registers, const PaletteMemory &palette,
                                        TransformState &transform, uint32_t vertices, uint32_t indices,
                                        PrimitiveWord primitive) {
    DrawOutcome outcome;
    // Type 7 goes on with the type of the draw before.
    if (primitive.type() != PrimitiveType::Continue) previousType_ = primitive.type();
    // previousType_ starts as Points, so a Continue with no earlier draw is drawn as points.
    outcome.type = previousType_;
    const uint32_t count = primitive.count();
    const VertexLayout layout = vertexLayout(registers.vertexType());
    // The addresses move past what the draw used, drawn or not, as on the console.
    if (layout.indexed)
        outcome.indexBytes = count * layout.indexBytes;
    else
        outcome.vertexBytes = count * layout.size;
    // The byte counts above are already set, so a skipped draw still moves the addresses on: 3
    // vertices of 20 bytes move 60.
    if (!layout.readable) {
        outcome.skip(SkipReason::VertexFormat);
        return outcome;
    }
    // A zero count returns before the pixel stage is prepared, so the pixel count stays 0.
    if (count == 0) return outcome;
    DrawVertices fetched;
    // A false return ends the draw before any vertex is read.
    if (!VertexFetch(layout, vertices, indices).draw(count, numbers_, fetched, outcome)) return outcome;

    // Each vertex read (and transformed) once, in draw order.
    const bool through = layout.type.through();
    // The path is built only in transform mode, and it is kept because it also draws the
    // primitives below.
    std::optional<TransformPath> path;
    // The buffers only grow: each draw uses the first `count`.
    if (through) {
        through_.prepare(layout, registers, last_);
        // The buffer is resized only when it is too small, so a larger earlier draw leaves spare
        // entries, which the spans below exclude.
        if (screen_.size() < count) screen_.resize(count);
        for (uint32_t i = 0; i < count; ++i) screen_[i] = through_.read(fetched.record(i));
    } else {
        path.emplace(registers, transform.matrices.matrices());
        ModelVertexReader reader(registers, layout, last_);
        if (clip_.size() < count) clip_.resize(count);
        for (uint32_t i = 0; i < count; ++i) clip_[i] = path->transform(reader.read(fetched.record(i)));
    }

    PixelStage pixels;
    // Vertices are read before this step, and a failure here returns without finish, so no pixels
    // are counted.
    if (!pixels.prepare(registers, palette, outcome, pixelLimit_)) return outcome;
    Rasteriser rasteriser(pixels.setup, outcome);
    if (through)
        drawScreenPrimitives(outcome.type, std::span<const ScreenVertex>(screen_.data(), count), rasteriser);
    else
        path->draw(outcome.type, std::span<const ClipVertex>(clip_.data(), count), rasteriser, outcome);
    return pixels.finish(outcome);
}

DrawOutcome DrawExecutor::drawSurface(const RegisterFile &registers, const PaletteMemory &palette,
                                      TransformState &transform, uint32_t vertices, uint32_t indices,
                                      Command command) {
    DrawOutcome outcome;
    // A surface always reports Triangles, even when its grid is drawn as lines or points.
    outcome.type = PrimitiveType::Triangles;
    PixelStage pixels;
    // Unlike drawPrimitive, the pixel stage is prepared first, so every later early return still
    // goes through finish.
    if (!pixels.prepare(registers, palette, outcome, pixelLimit_)) return outcome;
    const VertexTypeWord vertexType = registers.vertexType();
    const VertexLayout layout = vertexLayout(vertexType);
    // Surfaces set no vertexBytes or indexBytes; a through-mode surface is reported as
    // NotImplemented.
    if (vertexType.through() || !layout.readable) {
        outcome.skip(vertexType.through() ? SkipReason::NotImplemented : SkipReason::VertexFormat);
        return pixels.finish(outcome);
    }
    const SurfacePoints points = surfacePoints(registers, command);
    // For example, 4 by 4 control points give a count of 16, read with u varying fastest.
    const uint32_t count = static_cast<uint32_t>(points.u * points.v);
    if (count == 0) return pixels.finish(outcome);
    DrawVertices fetched;
    if (!VertexFetch(layout, vertices, indices).draw(count, numbers_, fetched, outcome)) return pixels.finish(outcome);
    ModelVertexReader reader(registers, layout, last_);
    // A fresh vector for each surface, unlike the reused screen_ and clip_ buffers.
    std::vector<ModelVertex> controls(count);
    for (uint32_t i = 0; i < count; ++i) controls[i] = reader.read(fetched.record(i));

    const PatchAttributes attributes{reader.hasTexture(), reader.hasNormal(), reader.hasColour(), reader.weights()};
    const SurfaceGrid grid = tessellate(registers, command, points, controls, attributes);
    // Skipped after the fetch and the reads have already run, and reported as NotImplemented.
    if (grid.tooLarge) {
        outcome.skip(SkipReason::NotImplemented);
        return pixels.finish(outcome);
    }
    Rasteriser rasteriser(pixels.setup, outcome);
    // The facing flag tells surface whether to reverse the grid's winding.
    TransformPath(registers, transform.matrices.matrices())
        .surface(grid, patchPrimitive(registers), registers.patchFacing().reversed(), rasteriser, outcome);
    return pixels.finish(outcome);
}

}  // namespace mirl::emu::engine
