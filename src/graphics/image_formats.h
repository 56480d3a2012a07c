// The texel formats of images: how many bits a texel takes, how a block of
// each format is laid out, and the one decoding of a texel into a colour
// that software reads and the engine share (channels widened by repeating
// their top bits).
#pragma once

#include <mirl/graphics.h>

#include <cstddef>
#include <cstdint>

namespace mirl::formats {

// The engine reads texture rows a whole number of 16-byte units apart.
constexpr size_t ROW_UNIT_BYTES = 16;

bool known(int format);
bool compact(int format);
bool paletted(int format);
int texelBits(int format);
// Entries of a palette format's palette: 16 or 256; 0 for the others.
int paletteEntries(int format);
// The engine's texture format (GE_PIXEL_* and the palette formats 4 and 5).
int engineFormat(int format);
const char *name(int format);

// The block width a picture of `width` texels takes in a format: the power of
// two at or above it, raised so that a row fills at least one 16-byte unit.
int blockWidth(int width, int format);
// Bytes of a block; 0 when it would not fit a size_t.
size_t blockBytes(int textureWidth, int textureHeight, int format);
inline size_t blockBytes(const Image *image) {
    return blockBytes(image->textureWidth, image->textureHeight, image->format);
}
// Bytes of one row of the block.
size_t rowBytes(const Image *image);

// The texel at (x, y) of a block in rows, as a colour; (x, y) lies in the block.
Color texel(const Image *image, int x, int y);
// `count` texels of row y from column x, as colours.
void readRow(const Image *image, int x, int y, int count, Color *out);

// A colour in a direct 16-bit format, each channel rounded to the nearest
// value the format holds.
uint32_t encode16(Color color, int format);
Color decode16(uint32_t raw, int format);

}  // namespace mirl::formats
