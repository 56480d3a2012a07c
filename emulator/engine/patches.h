// Curved surfaces: Bezier patches (4 x 4 control points sharing their
// edges) and cubic B-spline surfaces, tessellated into a grid of vertices by
// the patch division and then drawn as triangles, lines or points of that
// grid. Control points are decoded vertex records; every attribute they
// carry is evaluated with the same basis as the position.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/transform.h"

namespace mirl::emu::engine {

// A spline end: closed ends pass through the end control point (clamped
// knots), open ends stop short of it (uniform knots).
enum class SplineEnd { Closed, Open };

struct SplineEnds {
    SplineEnd start = SplineEnd::Closed, end = SplineEnd::Closed;
};

// What the control points carry: missing texture coordinates are made from
// the surface parameter (1.0 per patch or spline segment), missing normals
// from the surface's two tangents.
struct PatchAttributes {
    bool texture = false, normal = false, colour = false;
    int weights = 0;
};

// Tessellated surface: columns x rows vertices, row by row.
struct SurfaceGrid {
    std::vector<ModelVertex> vertices;
    int columns = 0, rows = 0;
    bool tooLarge = false;  // refused: more than MAX_SURFACE_VERTICES
};

// The most grid vertices one surface may have (a 255 x 255-point surface
// divided 255 x 255 would be billions): beyond it the surface is refused
// rather than the emulator running out of memory.
constexpr size_t MAX_SURFACE_VERTICES = size_t{1} << 18;

// `points` holds uCount x vCount control points, u fastest. Empty when the
// counts cannot make a surface (fewer than 4, or not enough points).
SurfaceGrid tessellateBezier(std::span<const ModelVertex> points, int uCount, int vCount, int divisionsU,
                             int divisionsV, const PatchAttributes &attributes);
SurfaceGrid tessellateSpline(std::span<const ModelVertex> points, int uCount, int vCount, SplineEnds uEnds,
                             SplineEnds vEnds, int divisionsU, int divisionsV, const PatchAttributes &attributes);

enum class PatchPrimitive { Triangles, Lines, Points };

// Grid vertex indices for the primitive: three per triangle (two per grid
// cell), two per line, one per point. `reversed` flips the triangles'
// winding (the patch facing).
std::vector<uint32_t> surfaceIndices(const SurfaceGrid &grid, PatchPrimitive primitive, bool reversed);

}  // namespace mirl::emu::engine
