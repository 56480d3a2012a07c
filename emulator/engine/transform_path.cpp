/*
 * Builds a draw's screen primitives from clip-space vertices. The constructor reads the transform
 * setup, the clip setup and the level-0 texture size from the registers once. draw and surface run
 * primitive assembly through the ClipPrimitives adapter, which sends each assembled primitive to
 * point, line, triangle or sprite. Those clip it, scale its texture coordinates to texels and pass
 * the result to the sink. surface transforms the grid's vertices first and assembles through the
 * grid's index list. The adapter, not triangle, tallies whole-triangle drops into the DrawOutcome.
 */
#include "engine/transform_path.h"

#include <vector>

#include "engine/texture_sampler.h"
#include "engine/transform_setup.h"

namespace mirl::emu::engine {
namespace {

// The primitives of a draw (or of a surface's grid, through its indices)
// from the assembler to the transform path, drops counted.
template <class VertexAt>
struct ClipPrimitives {
    // Held by reference: the adapter lives for one assemblePrimitives call, so path, sink and
    // outcome must outlive that call.
    const TransformPath &path;
    // Maps an assembled position to its clip vertex: the span entry for draw, the indexed grid
    // vertex for surface.
    VertexAt at;
    PrimitiveSink &sink;
    DrawOutcome &outcome;
    bool stopped() const { return sink.stopped(); }
    void point(size_t i) { path.point(at(i), sink); }
    void line(size_t i, size_t j) { path.line(at(i), at(j), sink); }
    // Only the guard-band and depth-range drops are counted; None and any other ClipDrop value
    // leave the outcome untouched.
    void triangle(size_t i, size_t j, size_t k, bool reversed) {
        const ClipDrop why = path.triangle(at(i), at(j), at(k), reversed, sink);
        if (why == ClipDrop::GuardBand) ++outcome.guardBandDrops;
        if (why == ClipDrop::DepthRange) ++outcome.depthRangeDrops;
    }
    void sprite(size_t i, size_t j) { path.sprite(at(i), at(j), sink); }
};
// Deduction guide, so draw and surface can pass their lambdas without naming the closure type.
template <class VertexAt>
ClipPrimitives(const TransformPath &, VertexAt, PrimitiveSink &, DrawOutcome &) -> ClipPrimitives<VertexAt>;

}  // namespace

TransformPath::TransformPath(const RegisterFile &registers, const Matrices &matrices)
    : transform_(engine::transformSetup(registers, matrices)), clip_(engine::clipSetup(registers)) {
    // The level-0 size is a power of two, so a log2 of 8 from textureSizeLog2 gives a scale of 1u
    // << 8 = 256.
    textureWidth_ = static_cast<float>(1u << textureSizeLog2(registers.textureSize(0).widthLog2()));
    textureHeight_ = static_cast<float>(1u << textureSizeLog2(registers.textureSize(0).heightLog2()));
}

// Texture units run 0..1 across level 0, so with a 256 by 128 texture, u = 0.5 becomes 128 and v =
// 0.5 becomes 64; q is unchanged.
ScreenVertex TransformPath::inTexels(ScreenVertex v) const {
    v.u *= textureWidth_;
    v.v *= textureHeight_;
    return v;
}

void TransformPath::draw(PrimitiveType type, std::span<const ClipVertex> vertices, PrimitiveSink &sink,
                         DrawOutcome &outcome) const {
    // The span is captured by value, so vertices[i] reads the caller's data directly, for i below
    // vertices.size().
    assemblePrimitives(type, vertices.size(),
                       ClipPrimitives{*this, [vertices](size_t i) -> const ClipVertex & { return vertices[i]; }, sink,
                                      outcome});
}

void TransformPath::surface(const SurfaceGrid &grid, PatchPrimitive primitive, bool reversed, PrimitiveSink &sink,
                            DrawOutcome &outcome) const {
    // Each grid vertex is transformed once, however many primitives share it. The vector must
    // outlive the assembly below, because the lambda captures it by reference.
    std::vector<ClipVertex> vertices;
    vertices.reserve(grid.vertices.size());
    for (const ModelVertex &vertex : grid.vertices) vertices.push_back(transform(vertex));
    // The winding choice goes into the index list here, and assembly then counts over indices, not
    // vertices.
    const std::vector<uint32_t> indices = surfaceIndices(grid, primitive, reversed);
    // Patch points and lines keep their own types; every other patch primitive is drawn as a
    // triangle list.
    const PrimitiveType type = primitive == PatchPrimitive::Points  ? PrimitiveType::Points
                               : primitive == PatchPrimitive::Lines ? PrimitiveType::Lines
                                                                    : PrimitiveType::Triangles;
    assemblePrimitives(type, indices.size(),
                       ClipPrimitives{*this,
                                      [&](size_t i) -> const ClipVertex & { return vertices[indices[i]]; },
                                      sink, outcome});
}

void TransformPath::point(const ClipVertex &a, PrimitiveSink &sink) const {
    ScreenVertex out;
    // A point that clipping rejects sends nothing to the sink.
    if (clipPoint(clip_, a, out)) sink.point(inTexels(out));
}

void TransformPath::line(const ClipVertex &a, const ClipVertex &b, PrimitiveSink &sink) const {
    ScreenVertex outA, outB;
    if (clipLine(clip_, a, b, outA, outB)) sink.line(inTexels(outA), inTexels(outB));
}

ClipDrop TransformPath::triangle(const ClipVertex &a, const ClipVertex &b, const ClipVertex &c, bool reversed,
                                 PrimitiveSink &sink) const {
    const ScreenPolygon polygon = clipTriangle(clip_, a, b, c, reversed);
    // A count of 0 means the whole triangle was dropped, and polygon.dropped says why.
    if (polygon.count == 0) return polygon.dropped;
    const ScreenVertex first = inTexels(polygon.vertices[0]);
    // The clipped polygon is fanned from its first vertex: n vertices give n - 2 triangles, so 4
    // give (0,1,2) and (0,2,3).
    for (int i = 1; i + 1 < polygon.count; ++i)
        sink.triangle(first, inTexels(polygon.vertices[static_cast<size_t>(i)]),
                      inTexels(polygon.vertices[static_cast<size_t>(i + 1)]));
    return ClipDrop::None;
}

void TransformPath::sprite(const ClipVertex &a, const ClipVertex &b, PrimitiveSink &sink) const {
    ScreenVertex corners[2];
    if (!clipSprite(clip_, a, b, corners[0], corners[1])) return;
    for (ScreenVertex &corner : corners) {
        corner = inTexels(corner);
        // A sprite interpolates linearly from corner to corner, so the perspective divide happens
        // once here: u = 128 with q = 2 becomes u = 64 with q = 1.
        corner.u /= corner.q;
        corner.v /= corner.q;
        corner.q = 1;
    }
    sink.sprite(corners[0], corners[1]);
}

}  // namespace mirl::emu::engine
