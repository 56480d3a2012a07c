// Draws primitives with the state held in the engine registers: sprites
// (primitive 6) in through mode, with clear mode, texturing, the texture
// function, alpha and depth tests, blending, scissor and drawing region,
// into a draw buffer of any of the four pixel formats in video memory.
#pragma once

#include <cstdint>

#include "engine/draw_outcome.h"
#include "engine/registers.h"

namespace mirl::emu::engine {

class Rasteriser {
public:
    // Executes a draw-primitives command with vertices at the physical
    // address `vertices`.
    DrawOutcome drawPrimitive(const RegisterFile &registers, uint32_t vertices, PrimitiveWord primitive);

private:
    PrimitiveType previousType_ = PrimitiveType::Points;
};

}  // namespace mirl::emu::engine
