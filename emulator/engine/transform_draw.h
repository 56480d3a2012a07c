// Transform-mode draws: a draw-primitives command, a Bezier patch or a
// spline surface whose vertex type has the through bit clear. The records
// are decoded (model_vertex.h), transformed once each, assembled into the
// primitive type's points, lines, triangles or sprites, clipped and
// projected (transform_path.h), and handed to a PrimitiveSink.
#pragma once

#include <cstdint>
#include <span>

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

// The vertices numbered `numbers` (in draw order; indices already looked
// up) of the records at `records` (host pointer, every numbered record
// readable), assembled into primitives of `type` (never Continue: the caller
// resolves it). The sink counts what it draws.
void drawTransformed(const RegisterFile &registers, TransformState &state, const uint8_t *records,
                     std::span<const uint32_t> numbers, PrimitiveType type, PrimitiveSink &sink);

// A Bezier (0x05) or spline (0x06) command with control points at
// `vertices` (through `indices` when the vertex type is indexed). Sets the
// outcome's fault and skip.
void drawSurface(const RegisterFile &registers, TransformState &state, uint32_t vertices, uint32_t indices,
                 Command command, PrimitiveSink &sink, DrawOutcome &outcome);

}  // namespace mirl::emu::engine
