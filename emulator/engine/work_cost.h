// What the engine's work costs in console time: the one table of costs.
//
// The console's engine is published at 664 million pixels and 33 million
// polygons a second; the other costs are choices (the hardware's exact
// figures are not known), kept here and nowhere else, and listed in the
// engine's README. A list's work moves the engine's own clock on by these
// costs while it runs, so a frame whose work exceeds a vertical-blank
// interval misses its blank, as on the console.
#pragma once

#include <cstdint>

#include "engine/registers.h"

namespace mirl::emu::engine {

// Costs in picoseconds of console time.
struct WorkCost {
    // Published: 664 M pixels/s of fill.
    static constexpr uint64_t PIXEL = 1506;
    // Published: 33 M polygons/s; one vertex per polygon of a strip.
    static constexpr uint64_t VERTEX = 30303;
    // Choice: a texel fetch is a quarter of a pixel's cost, so a bilinear
    // (four-texel) pixel costs twice an untextured one.
    static constexpr uint64_t TEXEL = 376;
    // Choice: block transfers move 2 GB/s.
    static constexpr uint64_t TRANSFER_BYTE = 500;
    // Choice: one cycle of a 166 MHz engine per command word.
    static constexpr uint64_t WORD = 6024;

    // The cost of one pixel of a draw in the given state: its fill, and its
    // texel fetches when it samples a texture (four when either filter is
    // linear).
    static uint64_t pixelFor(const RegisterFile &registers) {
        if (registers.clearMode().enable() || !registers.textureMapping().enable()) return PIXEL;
        const TextureFilterWord filter = registers.textureFilter();
        const bool linear = (static_cast<uint32_t>(filter.minify()) & 1) != 0 ||
                            (static_cast<uint32_t>(filter.magnify()) & 1) != 0;
        return PIXEL + (linear ? 4 : 1) * TEXEL;
    }
};

constexpr uint64_t PICOSECONDS_PER_MICROSECOND = 1000000;

}  // namespace mirl::emu::engine
