#include "engine/transform_path.h"

#include "engine/transform_setup.h"

namespace mirl::emu::engine {

TransformPath::TransformPath(const RegisterFile &registers, const Matrices &matrices)
    : transform_(engine::transformSetup(registers, matrices)), clip_(engine::clipSetup(registers)) {}

void TransformPath::point(const ClipVertex &a, PrimitiveSink &sink) const {
    ScreenVertex out;
    if (clipPoint(clip_, a, out)) sink.point(out);
}

void TransformPath::line(const ClipVertex &a, const ClipVertex &b, PrimitiveSink &sink) const {
    ScreenVertex outA, outB;
    if (clipLine(clip_, a, b, outA, outB)) sink.line(outA, outB);
}

void TransformPath::triangle(const ClipVertex &a, const ClipVertex &b, const ClipVertex &c, bool reversed,
                             PrimitiveSink &sink) const {
    ScreenPolygon polygon = clipTriangle(clip_, a, b, c, reversed);
    if (polygon.count == 0) sink.droppedTriangle(polygon.dropped);
    for (int i = 1; i + 1 < polygon.count; ++i)
        sink.triangle(polygon.vertices[0], polygon.vertices[static_cast<size_t>(i)],
                      polygon.vertices[static_cast<size_t>(i + 1)]);
}

void TransformPath::sprite(const ClipVertex &a, const ClipVertex &b, PrimitiveSink &sink) const {
    ScreenVertex outA, outB;
    if (clipSprite(clip_, a, b, outA, outB)) sink.sprite(outA, outB);
}

void TransformPath::surface(const SurfaceGrid &grid, PatchPrimitive primitive, bool reversed,
                            PrimitiveSink &sink) const {
    std::vector<ClipVertex> vertices;
    vertices.reserve(grid.vertices.size());
    for (const ModelVertex &vertex : grid.vertices) vertices.push_back(transform(vertex));
    std::vector<uint32_t> indices = surfaceIndices(grid, primitive, reversed);
    switch (primitive) {
    case PatchPrimitive::Points:
        for (uint32_t i : indices) point(vertices[i], sink);
        break;
    case PatchPrimitive::Lines:
        for (size_t i = 0; i + 1 < indices.size(); i += 2) line(vertices[indices[i]], vertices[indices[i + 1]], sink);
        break;
    case PatchPrimitive::Triangles:
        for (size_t i = 0; i + 2 < indices.size(); i += 3)
            triangle(vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]], false, sink);
        break;
    }
}

}  // namespace mirl::emu::engine
