// What the rasteriser hands the pixel pipeline: one run of covered pixels on
// a row, with every attribute's value at the first pixel's centre and its
// change per pixel to the right. The rasteriser has already applied the
// scissor, the region and flat shading; the pipeline computes attribute i of
// the run as start + i * step (never by accumulation), so a span gives the
// same pixels however it is split.
#pragma once

#include <cstdint>

#include "engine/screen_vertex.h"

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

// A texture coordinate along one screen axis of a sprite, from ta at
// position pa to tb at pb (positions in 1/16 pixel): at(p) is its value at
// the centre of pixel p, and its change per pixel.
struct Ramp {
    float from = 0, start = 0, step = 0;
    Ramp(int32_t pa, int32_t pb, float ta, float tb)
        : from(static_cast<float>(pa) / SUBPIXELS), start(ta),
          step((tb - ta) / (static_cast<float>(pb) / SUBPIXELS - from)) {}
    Attribute at(int p) const { return {start + (static_cast<float>(p) + 0.5f - from) * step, step}; }
};

// The rows [top, bottom) of a sprite: each row's span is `first` with its
// y, and with the coordinate that runs down the rows (v, or u when the
// sprite is turned) taken from `down` at that row, constant along the row.
struct SpriteRows {
    int top = 0, bottom = 0;
    Ramp down;
    bool downIsU = false;
    SpanInput rowAt(SpanInput first, int y) const {
        first.y = y;
        Attribute &along = downIsU ? first.u : first.v;
        along = {down.at(y).start, 0};
        return first;
    }
};

}  // namespace mirl::emu::engine
