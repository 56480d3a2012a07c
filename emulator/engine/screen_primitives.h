// Hands the transform path's screen primitives to the rasteriser, one
// primitive at a time, with their texture coordinates turned from texture
// units into texels of level 0 (sprites: divided by q as well, since a
// sprite's coordinates run linearly from corner to corner).
#pragma once

#include "engine/draw_outcome.h"
#include "engine/rasteriser.h"
#include "engine/registers.h"
#include "engine/transform_path.h"

namespace mirl::emu::engine {

class PipelineSink : public PrimitiveSink {
public:
    PipelineSink(const RegisterFile &registers, const RasterSetup &setup, DrawOutcome &outcome);

    void point(const ScreenVertex &a) override;
    void line(const ScreenVertex &a, const ScreenVertex &b) override;
    void triangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) override;
    void sprite(const ScreenVertex &a, const ScreenVertex &b) override;
    // Counts the triangles the guard band and the depth range drop.
    void droppedTriangle(ClipDrop why) override;

private:
    ScreenVertex inTexels(ScreenVertex v) const;

    const RasterSetup &setup_;
    DrawOutcome &outcome_;
    float textureWidth_ = 1, textureHeight_ = 1;  // level 0
};

}  // namespace mirl::emu::engine
