// The executor of a draw: one path from a draw-primitives (or curved
// surface) command to coverage.
//
// 1. Fetch (vertex_fetch.h): the vertex numbers from the index list and the
//    records they read, checked against console memory.
// 2. Vertices: through mode reads each record straight to a screen vertex
//    (vertex_reader.h); transform mode decodes it (model_vertex.h) and
//    transforms it once (transform_path.h). Curved surfaces read their
//    control points the same way and are tessellated (patches.h).
// 3. Pixels: the draw's texture sampler and pixel pipeline, prepared once.
// 4. Primitives: one assembler (primitive_assembly.h) groups the vertices
//    into the primitive type's points, lines, triangles and sprites; in
//    transform mode each is clipped, projected and culled on the way. The
//    screen primitives go to the rasteriser (rasteriser.h), which covers
//    their pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/draw_outcome.h"
#include "engine/matrices.h"
#include "engine/registers.h"
#include "engine/screen_vertex.h"
#include "engine/texture_formats.h"
#include "engine/transform.h"
#include "engine/vertex_reader.h"

namespace mirl::emu::engine {

// What transform-mode draws carry over from one to the next.
struct TransformState {
    MatrixLoader matrices;
};

class DrawExecutor {
public:
    // Executes a draw-primitives command with vertices at the physical
    // address `vertices` (and, for indexed vertex types, indices at
    // `indices`). `palette` is the engine's palette memory (the copy of the
    // last load); `transform` the state transform-mode draws keep.
    DrawOutcome drawPrimitive(const RegisterFile &registers, const PaletteMemory &palette, TransformState &transform,
                              uint32_t vertices, uint32_t indices, PrimitiveWord primitive);
    // A Bezier (0x05) or spline (0x06) surface (transform mode only).
    DrawOutcome drawSurface(const RegisterFile &registers, const PaletteMemory &palette, TransformState &transform,
                            uint32_t vertices, uint32_t indices, Command command);

    // Draws stop once they have drawn this many pixels (the outcome says
    // they were cut short): the end of the run has come in console time.
    void setPixelLimit(uint64_t limit) { pixelLimit_ = limit; }

private:
    uint64_t pixelLimit_ = UINT64_MAX;
    PrimitiveType previousType_ = PrimitiveType::Points;
    LastAttributes last_;  // the last texture coordinates and normal, for both modes
    ThroughVertexReader through_;
    // Reused from draw to draw.
    std::vector<uint32_t> numbers_;
    std::vector<ScreenVertex> screen_;
    std::vector<ClipVertex> clip_;
};

}  // namespace mirl::emu::engine
