#include "engine/transform_draw.h"

#include <vector>

#include "engine/console_access.h"
#include "engine/model_vertex.h"
#include "engine/patches.h"
#include "engine/vertex_reader.h"

namespace mirl::emu::engine {
namespace {

// The records of `count` vertices, or null (a fault, or nothing to read).
const uint8_t *records(const VertexLayout &layout, uint32_t vertices, uint32_t count, DrawOutcome &outcome) {
    if (layout.size == 0 || count == 0) return nullptr;
    const auto *data = static_cast<const uint8_t *>(consoleBytes(vertices, uint64_t(count) * layout.size, Access::Read));
    if (!data) outcome.fault = true;
    return data;
}

// A record the transform path cannot read: no position, or an index format
// (indexed transform-mode draws are not read yet).
bool readable(VertexTypeWord type) {
    return type.position() != NumberFormat::None && type.index() == IndexFormat::None;
}

}  // namespace

void drawTransformed(const RegisterFile &registers, TransformState &state, uint32_t vertices, PrimitiveType type,
                     uint32_t count, PrimitiveSink &sink, DrawOutcome &outcome) {
    const VertexTypeWord vertexType = registers.vertexType();
    const VertexLayout layout = vertexLayout(vertexType);
    if (!layout.indexed) outcome.vertexBytes = count * layout.size;
    if (!readable(vertexType)) {
        outcome.skip(SkipReason::VertexFormat);
        return;
    }
    const uint8_t *data = records(layout, vertices, count, outcome);
    if (!data) return;
    TransformPath path(registers, state.matrices.matrices());
    ModelVertexReader reader(registers, layout, state.last);
    std::vector<ClipVertex> clip(count);
    for (uint32_t i = 0; i < count; ++i) clip[i] = path.transform(reader.read(data + size_t(i) * layout.size));

    switch (type) {
    case PrimitiveType::Points:
        for (const ClipVertex &v : clip) path.point(v, sink);
        break;
    case PrimitiveType::Lines:
        for (uint32_t i = 0; i + 1 < count; i += 2) path.line(clip[i], clip[i + 1], sink);
        break;
    case PrimitiveType::LineStrip:
        for (uint32_t i = 0; i + 1 < count; ++i) path.line(clip[i], clip[i + 1], sink);
        break;
    case PrimitiveType::Triangles:
        for (uint32_t i = 0; i + 2 < count; i += 3) path.triangle(clip[i], clip[i + 1], clip[i + 2], false, sink);
        break;
    case PrimitiveType::TriangleStrip:
        for (uint32_t i = 0; i + 2 < count; ++i) path.triangle(clip[i], clip[i + 1], clip[i + 2], i & 1, sink);
        break;
    case PrimitiveType::TriangleFan:
        for (uint32_t i = 1; i + 1 < count; ++i) path.triangle(clip[0], clip[i], clip[i + 1], false, sink);
        break;
    case PrimitiveType::Sprites:
        for (uint32_t i = 0; i + 1 < count; i += 2) path.sprite(clip[i], clip[i + 1], sink);
        break;
    case PrimitiveType::Continue: break;
    }
}

void drawSurface(const RegisterFile &registers, TransformState &state, uint32_t vertices, Command command,
                 PrimitiveSink &sink, DrawOutcome &outcome) {
    const VertexTypeWord vertexType = registers.vertexType();
    if (vertexType.through() || !readable(vertexType)) {
        outcome.skip(vertexType.through() ? SkipReason::NotImplemented : SkipReason::VertexFormat);
        return;
    }
    const bool bezier = command == Command::BEZIER;
    const int uCount = static_cast<int>(bezier ? registers.bezier().uCount() : registers.spline().uCount());
    const int vCount = static_cast<int>(bezier ? registers.bezier().vCount() : registers.spline().vCount());
    const VertexLayout layout = vertexLayout(vertexType);
    const uint32_t count = static_cast<uint32_t>(uCount * vCount);
    const uint8_t *data = records(layout, vertices, count, outcome);
    if (!data) return;
    ModelVertexReader reader(registers, layout, state.last);
    std::vector<ModelVertex> points(count);
    for (uint32_t i = 0; i < count; ++i) points[i] = reader.read(data + size_t(i) * layout.size);

    PatchAttributes attributes{reader.hasTexture(), reader.hasNormal(), reader.hasColour(), reader.weights()};
    const PatchDivisionWord division = registers.patchDivision();
    const int s = static_cast<int>(division.s()), t = static_cast<int>(division.t());
    SurfaceGrid grid;
    if (bezier) {
        grid = tessellateBezier(points, uCount, vCount, s, t, attributes);
    } else {
        // Edge type bits: 1 opens the start, 2 the end.
        auto ends = [](uint32_t edges) {
            return SplineEnds{(edges & 1) ? SplineEnd::Open : SplineEnd::Closed,
                              (edges & 2) ? SplineEnd::Open : SplineEnd::Closed};
        };
        grid = tessellateSpline(points, uCount, vCount, ends(registers.spline().uEdges()),
                                ends(registers.spline().vEdges()), s, t, attributes);
    }
    if (grid.tooLarge) {
        outcome.skip(SkipReason::NotImplemented);
        return;
    }
    PatchPrimitive primitive = registers.patchPrimitive().primitive() == 1   ? PatchPrimitive::Lines
                               : registers.patchPrimitive().primitive() == 2 ? PatchPrimitive::Points
                                                                             : PatchPrimitive::Triangles;
    TransformPath(registers, state.matrices.matrices()).surface(grid, primitive, registers.patchFacing().clockwise(), sink);
}

}  // namespace mirl::emu::engine
