// Blocks of video memory behind the frame buffers and the depth buffer,
// holding the pixel blocks of images moved there.
#pragma once

#include <mirl/graphics.h>

#include <cstddef>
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
// The address of texel (x, y) of the image's block in the given layout; for
// a swizzled block x starts a 16-byte unit and y is a multiple of 8.
const void *texelAddress(const Image *image, bool swizzled, int x, int y);
// Why a block for the image found no room (its bytes, video memory's free
// bytes and largest piece, or the table of blocks full), on the standard
// error stream.
void refuseForRoom(const char *operation, const Image *image, size_t bytes);
// Gives an image record without texels a zeroed block of video memory, in
// rows; false (and the refusal said) when there is no room.
bool placeInVideoMemory(Image *image, const char *operation);

}  // namespace mirl::video
