/*
 * Runs transform-mode draws from the registers. drawTransformed reads and transforms every listed
 * record once into a ClipVertex, then walks that list in the primitive type's pattern, handing
 * points, lines, triangles or sprites to a TransformPath that clips them and passes them to the
 * sink. drawSurface first rejects through-mode or unreadable vertex types, reaches console memory
 * for the indices and control points (recording a fault in the outcome when it cannot), decodes
 * the control points, tessellates them as a Bezier or spline grid and draws that grid through the
 * same path.
 */
#include "engine/transform_draw.h"

#include <vector>

#include "engine/console_access.h"
#include "engine/model_vertex.h"
#include "engine/patches.h"
#include "engine/vertex_reader.h"

namespace mirl::emu::engine {

void drawTransformed(const RegisterFile &registers, TransformState &state, LastAttributes &last, const uint8_t *records,
                     std::span<const uint32_t> numbers, PrimitiveType type, PrimitiveSink &sink) {
    const VertexLayout layout = vertexLayout(registers.vertexType());
    TransformPath path(registers, state.matrices.matrices());
    ModelVertexReader reader(registers, layout, last);
    const size_t count = numbers.size();
    std::vector<ClipVertex> clip(count);
    // Each entry of numbers is transformed, so an index that appears twice is transformed twice.
    for (size_t i = 0; i < count; ++i) clip[i] = path.transform(reader.read(records + size_t(numbers[i]) * layout.size));

    switch (type) {
    case PrimitiveType::Points:
        for (const ClipVertex &v : clip) path.point(v, sink);
        break;
    case PrimitiveType::Lines:
        // Pairs of vertices: with 5 vertices this draws (0,1) and (2,3) and drops vertex 4.
        for (size_t i = 0; i + 1 < count; i += 2) path.line(clip[i], clip[i + 1], sink);
        break;
    case PrimitiveType::LineStrip:
        for (size_t i = 0; i + 1 < count; ++i) path.line(clip[i], clip[i + 1], sink);
        break;
    case PrimitiveType::Triangles:
        // With 7 vertices this draws (0,1,2) and (3,4,5); the seventh is dropped.
        for (size_t i = 0; i + 2 < count; i += 3) path.triangle(clip[i], clip[i + 1], clip[i + 2], false, sink);
        break;
    case PrimitiveType::TriangleStrip:
        // Odd-numbered strip triangles, such as (1,2,3), carry the flag so the path can treat
        // their winding as reversed.
        for (size_t i = 0; i + 2 < count; ++i) path.triangle(clip[i], clip[i + 1], clip[i + 2], i & 1, sink);
        break;
    case PrimitiveType::TriangleFan:
        // With 5 vertices this draws (0,1,2), (0,2,3) and (0,3,4).
        for (size_t i = 1; i + 1 < count; ++i) path.triangle(clip[0], clip[i], clip[i + 1], false, sink);
        break;
    case PrimitiveType::Sprites:
        for (size_t i = 0; i + 1 < count; i += 2) path.sprite(clip[i], clip[i + 1], sink);
        break;
    case PrimitiveType::Continue: break;
    }
}

void drawSurface(const RegisterFile &registers, TransformState &state, LastAttributes &last, uint32_t vertices, uint32_t indices,
                 Command command, PrimitiveSink &sink, DrawOutcome &outcome) {
    const VertexTypeWord vertexType = registers.vertexType();
    const VertexLayout layout = vertexLayout(vertexType);
    // Through-mode surfaces are skipped as not implemented, unreadable layouts as a vertex-format
    // skip.
    if (vertexType.through() || !layout.readable) {
        outcome.skip(vertexType.through() ? SkipReason::NotImplemented : SkipReason::VertexFormat);
        return;
    }
    const bool bezier = command == Command::BEZIER;
    const int uCount = static_cast<int>(bezier ? registers.bezier().uCount() : registers.spline().uCount());
    const int vCount = static_cast<int>(bezier ? registers.bezier().vCount() : registers.spline().vCount());
    // Example: a 4 by 4 patch needs 16 control points; a zero count returns with nothing recorded
    // in the outcome.
    const uint32_t count = static_cast<uint32_t>(uCount * vCount);
    if (count == 0) return;
    const uint8_t *indexData = nullptr;
    if (layout.indexed) {
        // The size is computed in 64 bits so a large count cannot wrap before the memory check.
        indexData = static_cast<const uint8_t *>(consoleBytes(indices, uint64_t(count) * layout.indexBytes, Access::Read));
        if (!indexData) {
            outcome.reachedOutside(MemoryUse::Indices);
            return;
        }
    }
    std::vector<uint32_t> numbers;
    // Only records up to the largest number are required: with largest 15 and 20-byte records, 320
    // bytes must be readable.
    const uint32_t largest = vertexNumbers(layout, indexData, count, numbers);
    const auto *data =
        static_cast<const uint8_t *>(consoleBytes(vertices, (uint64_t{largest} + 1) * layout.size, Access::Read));
    if (!data) {
        outcome.reachedOutside(MemoryUse::Vertices);
        return;
    }
    ModelVertexReader reader(registers, layout, last);
    std::vector<ModelVertex> points(count);
    for (uint32_t i = 0; i < count; ++i) points[i] = reader.read(data + size_t(numbers[i]) * layout.size);

    PatchAttributes attributes{reader.hasTexture(), reader.hasNormal(), reader.hasColour(), reader.weights()};
    const PatchDivisionWord division = registers.patchDivision();
    const int s = static_cast<int>(division.s()), t = static_cast<int>(division.t());
    SurfaceGrid grid;
    if (bezier) {
        grid = tessellateBezier(points, uCount, vCount, s, t, attributes);
    } else {
        // Edge type bits: 1 opens the start, 2 the end.
        auto ends = [](uint32_t edges) {
            // Example: edges 3 opens both ends, 0 closes both.
            return SplineEnds{(edges & 1) ? SplineEnd::Open : SplineEnd::Closed,
                              (edges & 2) ? SplineEnd::Open : SplineEnd::Closed};
        };
        grid = tessellateSpline(points, uCount, vCount, ends(registers.spline().uEdges()),
                                ends(registers.spline().vEdges()), s, t, attributes);
    }
    // A grid too large to build is reported as not implemented and nothing is drawn.
    if (grid.tooLarge) {
        outcome.skip(SkipReason::NotImplemented);
        return;
    }
    const PatchPrimitiveType drawnAs = registers.patchPrimitive().primitive();
    // Any patch primitive other than lines or points is drawn as triangles.
    PatchPrimitive primitive = drawnAs == PatchPrimitiveType::Lines    ? PatchPrimitive::Lines
                               : drawnAs == PatchPrimitiveType::Points ? PatchPrimitive::Points
                                                                       : PatchPrimitive::Triangles;
    TransformPath(registers, state.matrices.matrices()).surface(grid, primitive, registers.patchFacing().reversed(), sink);
}

}  // namespace mirl::emu::engine
