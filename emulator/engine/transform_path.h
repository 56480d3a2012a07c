// The transform path of one draw: made once from the registers and the
// matrices, it transforms decoded vertices into clip space and turns
// clip-space primitives (and tessellated curved surfaces) into screen
// primitives for the rasteriser, which receives them through a
// PrimitiveSink.
#pragma once

#include "engine/clipping.h"
#include "engine/patches.h"
#include "engine/registers.h"
#include "engine/screen_vertex.h"
#include "engine/transform.h"

namespace mirl::emu::engine {

// Where screen primitives go.
class PrimitiveSink {
public:
    virtual ~PrimitiveSink() = default;
    virtual void point(const ScreenVertex &a) = 0;
    virtual void line(const ScreenVertex &a, const ScreenVertex &b) = 0;
    virtual void triangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) = 0;
    virtual void sprite(const ScreenVertex &a, const ScreenVertex &b) = 0;
    // A triangle that does not reach the screen, and why.
    virtual void droppedTriangle(ClipDrop why) { (void)why; }
};

class TransformPath {
public:
    TransformPath(const RegisterFile &registers, const Matrices &matrices);

    ClipVertex transform(const ModelVertex &vertex) const { return transformVertex(transform_, vertex); }

    void point(const ClipVertex &a, PrimitiveSink &sink) const;
    void line(const ClipVertex &a, const ClipVertex &b, PrimitiveSink &sink) const;
    // `reversed`: an odd triangle of a strip, culled by its flipped winding.
    // A triangle cut by the near plane reaches the sink as a fan of two.
    void triangle(const ClipVertex &a, const ClipVertex &b, const ClipVertex &c, bool reversed,
                  PrimitiveSink &sink) const;
    void sprite(const ClipVertex &a, const ClipVertex &b, PrimitiveSink &sink) const;

    // A tessellated surface: its vertices transformed once, then drawn as
    // the triangles, lines or points of its grid.
    void surface(const SurfaceGrid &grid, PatchPrimitive primitive, bool reversed, PrimitiveSink &sink) const;

    const TransformSetup &transformSetup() const { return transform_; }
    const ClipSetup &clipSetup() const { return clip_; }

private:
    TransformSetup transform_;
    ClipSetup clip_;
};

}  // namespace mirl::emu::engine
