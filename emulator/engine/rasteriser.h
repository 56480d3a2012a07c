// Draws primitives: reads a draw's vertices (the through-mode path),
// assembles them into points, lines, triangles and sprites, and covers
// their pixels by the engine's rules, handing runs of pixels on each row to
// the draw's pixel pipeline.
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

#include <cstdint>
#include <span>
#include <vector>

#include "engine/draw_outcome.h"
#include "engine/registers.h"
#include "engine/screen_vertex.h"
#include "engine/texture_formats.h"
#include "engine/transform_draw.h"
#include "engine/vertex_reader.h"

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

// Assembles `vertices` (in draw order) into primitives of `type` and covers
// them: pairs for lines and sprites, strips and fans sharing vertices.
void rasterise(PrimitiveType type, std::span<const ScreenVertex> vertices, const RasterSetup &setup,
               DrawOutcome &outcome);

class Rasteriser {
public:
    // Executes a draw-primitives command with vertices at the physical
    // address `vertices` (and, for indexed vertex types, indices at
    // `indices`). `palette` is the engine's palette memory (the copy of the
    // last load).
    // `transform` is the state transform-mode draws keep (matrices, ...).
    DrawOutcome drawPrimitive(const RegisterFile &registers, const PaletteMemory &palette, TransformState &transform,
                              uint32_t vertices, uint32_t indices, PrimitiveWord primitive);
    // A Bezier patch or spline surface (transform mode only).
    DrawOutcome drawSurface(const RegisterFile &registers, const PaletteMemory &palette, TransformState &transform,
                            uint32_t vertices, uint32_t indices, Command command);

    // Draws stop once they have drawn this many pixels (the outcome says
    // they were cut short): the end of the run has come in console time.
    void setPixelLimit(uint64_t limit) { pixelLimit_ = limit; }

private:
    uint64_t pixelLimit_ = UINT64_MAX;
    PrimitiveType previousType_ = PrimitiveType::Points;
    LastAttributes last_;                   // the last texture coordinates and normal, for both modes
    ThroughVertexReader reader_;
    std::vector<uint32_t> numbers_;         // reused from draw to draw
    std::vector<ScreenVertex> screen_;
};

}  // namespace mirl::emu::engine
