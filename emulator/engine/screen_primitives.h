// Draws the transform path's screen primitives into a draw's pixel
// pipeline: triangles (pixel centres at +8/16, top-left fill rule, every
// attribute on the plane through the three vertices: colour, depth and fog
// screen-linear, texture coordinates as u/w, v/w and 1/w), lines (one pixel
// per step of the major axis), points and sprites (the transform-mode
// corner rule), each clipped to the scissor and the region.
#pragma once

#include <cstdint>

#include "engine/draw_outcome.h"
#include "engine/pixel_pipeline.h"
#include "engine/registers.h"
#include "engine/transform_path.h"

namespace mirl::emu::engine {

// Scissor and region together, ends exclusive.
struct DrawingClip {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class PipelineSink : public PrimitiveSink {
public:
    PipelineSink(const RegisterFile &registers, PixelPipeline &pipeline, DrawOutcome &outcome);

    void point(const ScreenVertex &a) override;
    void line(const ScreenVertex &a, const ScreenVertex &b) override;
    void triangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) override;
    void sprite(const ScreenVertex &a, const ScreenVertex &b) override;

private:
    // A one-pixel span at (x, y) with the vertex's (or interpolated) values.
    void pixel(int x, int y, const ScreenVertex &v);

    PixelPipeline &pipeline_;
    DrawOutcome &outcome_;
    DrawingClip clip_;
    bool gouraud_ = false;
    bool textured_ = false;
    float textureWidth_ = 1, textureHeight_ = 1;  // level 0, texels per texture unit
};

DrawingClip drawingClip(const RegisterFile &registers);

}  // namespace mirl::emu::engine
