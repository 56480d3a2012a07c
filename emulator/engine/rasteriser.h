// Coverage: the pixels a screen primitive covers, by the engine's rules,
// handed to the draw's pixel pipeline as runs of pixels on a row (span.h)
// with every attribute's value at the first pixel and its step; sprites
// hand over their rows whole.
//
// Coverage (positions in 1/16 pixel, drawing coordinates):
// - triangles: pixel centres (+8/16) inside, top-left fill rule, zero area
//   draws nothing; colour (both colours) and depth screen-linear, or flat
//   from the last vertex of each triangle;
// - sprites: columns from (x + 6) >> 4 and rows from (y + 7) >> 4 up to
//   (v + 7) >> 4 exclusive; colour and depth of the second vertex; texture
//   coordinates linear from corner to corner at pixel centres, their axes
//   swapped when the corners lie on the anti-diagonal;
// - lines: the pixels whose centre line across the major axis the line
//   crosses, the start included and the end left out; attributes linear
//   along the major axis; flat colour from the second vertex;
// - points: the pixel (x >> 4, y >> 4).
// Scissor and region clip every primitive.
#pragma once

#include "engine/draw_outcome.h"
#include "engine/registers.h"
#include "engine/screen_primitives.h"
#include "engine/screen_vertex.h"

namespace mirl::emu::engine {

class PixelPipeline;

// Scissor and region together: the drawing pixels a primitive may cover,
// ends exclusive.
struct Clip {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    static Clip of(const RegisterFile &registers);
};

// How a draw's primitives are covered and shaded.
struct RasterSetup {
    PixelPipeline *pipeline = nullptr;
    Clip clip;
    bool gouraud = false;  // screen-linear colour; else flat from the provoking vertex
    bool clear = false;    // clear mode: flat colour whatever the shading
    bool lineAntialias = false;  // lines' alpha from each pixel's distance to the line (0x25; not in clear mode)
};

// The sink of every draw's screen primitives: each primitive is covered
// and counted in the outcome, until the pipeline has drawn as many pixels as
// the run has time left for.
class Rasteriser final : public PrimitiveSink {
public:
    Rasteriser(const RasterSetup &setup, DrawOutcome &outcome) : setup_(setup), outcome_(outcome) {}

    void point(const ScreenVertex &a) override;
    void line(const ScreenVertex &a, const ScreenVertex &b) override;
    void triangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) override;
    void sprite(const ScreenVertex &a, const ScreenVertex &b) override;
    bool stopped() const override;

private:
    const RasterSetup &setup_;
    DrawOutcome &outcome_;
};

}  // namespace mirl::emu::engine
