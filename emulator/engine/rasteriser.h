// Draws primitives with the state held in the engine registers: sprites
// (primitive 6) in through mode, with clear mode, texturing, the texture
// function, alpha and depth tests, blending, scissor and drawing region,
// into a draw buffer of any of the four pixel formats in video memory.
#pragma once

#include <cstdint>

#include "engine/commands.h"

namespace mirl::emu::engine {

constexpr uint32_t PRIMITIVE_SPRITES = 6;

struct DrawOutcome {
    bool unsupported = false;  // some or all of the command was not drawn as asked
    bool fault = false;        // it referred to memory outside console memory
    uint32_t vertexBytes = 0;  // how far the vertex address moves on
    uint64_t sprites = 0;
    uint64_t pixels = 0;       // pixels that reached the draw or depth buffer
};

class Rasteriser {
public:
    // Executes a draw-primitives command (argument: type << 16 | count) with
    // vertices at the physical address `vertices`.
    DrawOutcome drawPrimitive(const Registers &registers, uint32_t vertices, uint32_t argument);
};

}  // namespace mirl::emu::engine
