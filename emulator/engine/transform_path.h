// The transform path of one draw: made once from the registers and the
// matrices, it transforms decoded vertices into clip space, and turns
// clip-space primitives (and tessellated curved surfaces) into screen
// primitives: clipped, projected and culled (clipping.h), their texture
// coordinates turned from texture units into texels of level 0 (sprites
// divided by q as well, since a sprite's coordinates run linearly from
// corner to corner). Screen primitives go to a PrimitiveSink.
#pragma once

#include <span>

#include "engine/clipping.h"
#include "engine/draw_outcome.h"
#include "engine/patches.h"
#include "engine/registers.h"
#include "engine/screen_primitives.h"
#include "engine/screen_vertex.h"
#include "engine/transform.h"

namespace mirl::emu::engine {

class TransformPath {
public:
    TransformPath(const RegisterFile &registers, const Matrices &matrices);

    ClipVertex transform(const ModelVertex &vertex) const { return transformVertex(transform_, vertex); }

    // The primitives of `type` (never Continue) over clip-space vertices in
    // draw order, assembled as every draw's are (primitive_assembly.h); the
    // triangles the guard band or the depth range drop whole are counted in
    // `outcome`.
    void draw(PrimitiveType type, std::span<const ClipVertex> vertices, PrimitiveSink &sink,
              DrawOutcome &outcome) const;
    // A tessellated surface: its vertices transformed once, then drawn as
    // the triangles, lines or points of its grid.
    void surface(const SurfaceGrid &grid, PatchPrimitive primitive, bool reversed, PrimitiveSink &sink,
                 DrawOutcome &outcome) const;

    // One primitive each. `reversed`: an odd triangle of a strip, culled by
    // its flipped winding. A triangle cut by the near plane reaches the sink
    // as a fan of two; a triangle that does not reach it at all says why.
    void point(const ClipVertex &a, PrimitiveSink &sink) const;
    void line(const ClipVertex &a, const ClipVertex &b, PrimitiveSink &sink) const;
    ClipDrop triangle(const ClipVertex &a, const ClipVertex &b, const ClipVertex &c, bool reversed,
                      PrimitiveSink &sink) const;
    void sprite(const ClipVertex &a, const ClipVertex &b, PrimitiveSink &sink) const;

    const TransformSetup &transformSetup() const { return transform_; }
    const ClipSetup &clipSetup() const { return clip_; }

private:
    ScreenVertex inTexels(ScreenVertex v) const;

    TransformSetup transform_;
    ClipSetup clip_;
    float textureWidth_ = 1, textureHeight_ = 1;  // level 0, as sampling reads it
};

}  // namespace mirl::emu::engine
