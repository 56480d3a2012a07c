// Blocks of video memory behind the frame buffers and the depth buffer,
// holding the pixel blocks of images moved there.
#pragma once

#include <mirl/graphics.h>

#include <cstdint>

namespace mirl::video {

// Where an image's pixel block lies.
struct Placement {
    bool videoMemory = false;
    bool swizzled = false;
    uint32_t offset = 0;  // into video memory
};

Placement placementOf(const Color *pixels);
// Releases the video memory of an image being freed (and stops drawing into
// it); false when its pixels are not in video memory.
bool release(const Image *image);
// The address of texel (x, y) of a block of rows `stride` pixels wide in the
// given layout; x and y are multiples of 4 and 8 for a swizzled block.
const Color *texelAddress(const Color *pixels, int stride, bool swizzled, int x, int y);

}  // namespace mirl::video
