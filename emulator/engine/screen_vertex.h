// A vertex ready for the rasteriser: made by the through-mode path (straight
// from the record) or by the transform path (transformed, lit, projected).
#pragma once

#include <cstdint>

namespace mirl::emu::engine {

struct ScreenVertex {
    int32_t x = 0, y = 0;     // drawing position in 1/16 pixel (12.4); the offset already taken off in transform mode
    float z = 0;              // depth 0..65535 (clamped or checked by the path that made it)
    float u = 0, v = 0;       // through mode: texels of level 0; transform mode: u/w, v/w in texture units
    float q = 1;              // 1/w for perspective-correct texture coordinates (1 in through mode)
    uint32_t primary = 0;     // RGBA 8888, red in byte 0
    uint32_t secondary = 0;   // specular colour (0 unless lighting with separate specular)
    uint8_t fog = 255;        // 8-bit fog factor, 255 = no fog
};

constexpr int32_t SUBPIXELS = 16;  // 12.4 positions
constexpr int32_t SUBPIXEL_BITS = 4;

}  // namespace mirl::emu::engine
