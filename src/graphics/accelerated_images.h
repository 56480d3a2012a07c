// Images as textures: the tiles the engine can take (at most 512 x 512
// texels each) and the image draws placed anywhere, scaled or rotated.
#pragma once

#include <mirl/graphics.h>

#include <algorithm>

#include "graphics/accelerated_core.h"

namespace mirl::accelerated {

constexpr int MAX_TILE_SIDE = 512;             // the texture size field holds log2 of at most 512
constexpr int MAX_TEXTURE_BLOCK_WIDTH = 1024;  // the texture buffer width field holds 11 bits
constexpr int MAX_TARGET_SIDE = 1024;          // region and scissor hold 10-bit coordinates
// The texture words of a tile: address, buffer width, size, flush, and the scale.
constexpr size_t TEXTURE_WORDS = 6;
// The engine reads texture rows a multiple of 16 bytes apart; narrower rows
// are padded to one such unit, four pixels.
constexpr size_t TEXTURE_PITCH_BYTES = 16;
constexpr int PADDED_ROW_PIXELS = static_cast<int>(TEXTURE_PITCH_BYTES / sizeof(Color));

// A tile of an image block: its corner and size in texels (powers of two).
struct Tile {
    int x, y, width, height;
};

// An image the engine can texture from: rows of at most 1024 texels, and not
// the image being drawn into.
bool drawableImage(const Image *image);
bool singleTile(const Image *image);
Tile tileAt(const Image *image, int x, int y);

// Calls f for every tile that the rectangle of the block touches, row by row.
template <class F>
void forEachTile(const Image *image, int sx, int sy, int width, int height, F f) {
    int x0 = std::max(sx, 0), y0 = std::max(sy, 0);
    int x1 = std::min(sx + width, image->textureWidth), y1 = std::min(sy + height, image->textureHeight);
    for (int y = y0 - y0 % MAX_TILE_SIDE; y < y1; y += MAX_TILE_SIDE)
        for (int x = x0 - x0 % MAX_TILE_SIDE; x < x1; x += MAX_TILE_SIDE) f(tileAt(image, x, y));
}

// The texture words of a tile, with the texture scale when asked for (the
// 1:1 sprites have always sent it). A tile of rows narrower than 16 bytes is
// textured from a padded copy in the list, with room left for the one sprite
// or four-cornered polygon that draws it.
void appendTileTexture(const Image *image, const Tile &tile, bool withScale);

// Where a source rectangle lands: the destination rectangle, turned by
// angle radians about the pivot.
struct ImagePlacement {
    float dx, dy, dw, dh;
    float angle, pivotX, pivotY;
};
void drawImagePlaced(Form form, int sx, int sy, int width, int height, const Image *image,
                     const ImagePlacement &placement);

}  // namespace mirl::accelerated
