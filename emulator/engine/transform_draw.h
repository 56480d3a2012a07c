// Transform-mode draws: a draw-primitives command, a Bezier patch or a
// spline surface whose vertex type has the through bit clear. The records
// are decoded (model_vertex.h), transformed once each, assembled into the
// primitive type's points, lines, triangles or sprites, clipped and
// projected (transform_path.h), and handed to a PrimitiveSink.
#pragma once

#include <cstdint>

#include "engine/draw_outcome.h"
#include "engine/matrices.h"
#include "engine/registers.h"
#include "engine/transform_path.h"

namespace mirl::emu::engine {

// What transform-mode draws carry over from one to the next.
struct TransformState {
    MatrixLoader matrices;
    ModelVertex last;  // last texture coordinates and normal read
};

// `type` is never Continue here: the caller resolves it. Sets the outcome's
// vertexBytes, fault and skip; the sink counts what it draws.
void drawTransformed(const RegisterFile &registers, TransformState &state, uint32_t vertices, PrimitiveType type,
                     uint32_t count, PrimitiveSink &sink, DrawOutcome &outcome);

// A Bezier (0x05) or spline (0x06) command with control points at `vertices`.
void drawSurface(const RegisterFile &registers, TransformState &state, uint32_t vertices, Command command,
                 PrimitiveSink &sink, DrawOutcome &outcome);

}  // namespace mirl::emu::engine
