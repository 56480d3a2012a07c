// Primitive assembly, once for every draw: the vertices of a draw, in draw
// order, grouped into the points, lines, triangles and sprites of its
// primitive type. Lines and sprites take their vertices in pairs and
// triangles in threes; line strips, triangle strips and fans share them. A
// tail too short for a primitive makes none. The odd triangles of a strip
// are marked reversed: their winding is flipped, which face culling takes
// into account.
#pragma once

#include <cstddef>

#include "engine/registers.h"

namespace mirl::emu::engine {

// Calls, for each primitive of a draw of `count` vertices, to.point(i),
// to.line(i, j), to.triangle(i, j, k, reversed) or to.sprite(i, j) with the
// vertices' places in draw order, and stops as soon as to.stopped().
// `type` is never Continue: the caller resolves it.
template <class Primitives>
void assemblePrimitives(PrimitiveType type, size_t count, Primitives &&to) {
    switch (type) {
    case PrimitiveType::Points:
        for (size_t i = 0; i < count && !to.stopped(); ++i) to.point(i);
        break;
    case PrimitiveType::Lines:
        for (size_t i = 0; i + 1 < count && !to.stopped(); i += 2) to.line(i, i + 1);
        break;
    case PrimitiveType::LineStrip:
        for (size_t i = 0; i + 1 < count && !to.stopped(); ++i) to.line(i, i + 1);
        break;
    case PrimitiveType::Triangles:
        for (size_t i = 0; i + 2 < count && !to.stopped(); i += 3) to.triangle(i, i + 1, i + 2, false);
        break;
    case PrimitiveType::TriangleStrip:
        for (size_t i = 0; i + 2 < count && !to.stopped(); ++i) to.triangle(i, i + 1, i + 2, (i & 1) != 0);
        break;
    case PrimitiveType::TriangleFan:
        for (size_t i = 1; i + 1 < count && !to.stopped(); ++i) to.triangle(0, i, i + 1, false);
        break;
    case PrimitiveType::Sprites:
        for (size_t i = 0; i + 1 < count && !to.stopped(); i += 2) to.sprite(i, i + 1);
        break;
    case PrimitiveType::Continue: break;
    }
}

}  // namespace mirl::emu::engine
