// What the rasteriser hands the pixel pipeline: one run of covered pixels on
// a row, with every attribute's value at the first pixel's centre and its
// change per pixel to the right. The rasteriser has already applied the
// scissor, the region and flat shading; the pipeline computes attribute i of
// the run as start + i * step (never by accumulation), so a span gives the
// same pixels however it is split.
#pragma once

#include <cstdint>

namespace mirl::emu::engine {

struct Attribute {
    float start = 0;  // at the centre of pixel (x0, y)
    float step = 0;   // per pixel to the right
    constexpr float at(int i) const { return start + step * static_cast<float>(i); }
};

struct SpanInput {
    int y = 0;
    int x0 = 0, x1 = 0;  // drawing columns [x0, x1), inside the draw buffer's row

    // Primary colour: `colour` when flat (sprites, flat shading, clear mode),
    // else the four channels 0..255, screen-linear.
    bool gouraud = false;
    uint32_t colour = 0;
    Attribute red, green, blue, alpha;
    uint32_t secondary = 0;  // specular colour, flat (0 without separate specular)

    Attribute z;            // depth, screen-linear; the pipeline floors and clamps to 0..65535
    Attribute fog;          // 0..255 (transform mode only; 255 = none)

    // Texture coordinates: affine texels of level 0 (through mode), or u/w,
    // v/w and q = 1/w when `perspective` (u = u/q per pixel).
    bool perspective = false;
    Attribute u, v, q;
};

}  // namespace mirl::emu::engine
