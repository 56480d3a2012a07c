// Images drawn by the engine anywhere: scaled, flipped, rotated about a
// point, tinted and faded, filtered nearest or bilinear, and cut into tiles
// of at most 512 x 512 texels, the largest texture the engine takes.
#include "graphics/accelerated_images.h"

#include <mirl/ge.h>
#include <mirl/graphics.h>
#include <mirl/services.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "graphics/accelerated_geometry.h"
#include "graphics/image_formats.h"
#include "graphics/video_memory.h"

namespace mirl::accelerated {
namespace {

bool finite(const ImagePlacement &p) {
    return std::isfinite(p.dx) && std::isfinite(p.dy) && std::isfinite(p.dw) && std::isfinite(p.dh) &&
           std::isfinite(p.angle) && std::isfinite(p.pivotX) && std::isfinite(p.pivotY);
}

// From the source rectangle to the screen: the rectangle's share of the
// destination (mirrored by the flips), then the turn about the pivot.
class SourceToScreen {
public:
    SourceToScreen(int sx, int sy, int width, int height, const ImagePlacement &p, int flip)
        : sx_(sx), sy_(sy), width_(width), height_(height), p_(p), flip_(flip), cos_(std::cos(p.angle)),
          sin_(std::sin(p.angle)) {}

    void place(int x, int y, Corner &c) const {
        double a = double(x - sx_) / width_, b = double(y - sy_) / height_;
        if (flip_ & GFX_FLIP_HORIZONTAL) a = 1 - a;
        if (flip_ & GFX_FLIP_VERTICAL) b = 1 - b;
        double lx = p_.dx + a * p_.dw, ly = p_.dy + b * p_.dh;
        if (p_.angle != 0) {
            double rx = lx - p_.pivotX, ry = ly - p_.pivotY;
            lx = p_.pivotX + rx * cos_ - ry * sin_;
            ly = p_.pivotY + rx * sin_ + ry * cos_;
        }
        c.x = static_cast<float>(lx);
        c.y = static_cast<float>(ly);
    }

private:
    int sx_, sy_, width_, height_;
    ImagePlacement p_;
    int flip_;
    double cos_, sin_;
};

void appendTile(const Image *image, const Tile &tile, int x0, int y0, int x1, int y1, const SourceToScreen &map,
                bool rotated) {
    appendTileTexture(image, tile, false);
    Corner corners[4];
    const int xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        corners[i] = corner(0, 0, drawMode().tint);
        map.place(xs[i], ys[i], corners[i]);
        corners[i].u = static_cast<float>(xs[i] - tile.x);
        corners[i].v = static_cast<float>(ys[i] - tile.y);
    }
    if (rotated) {
        emitPolygon(corners, 4, true);
        return;
    }
    // Unturned: a sprite from its top-left to its bottom-right corner on the
    // screen, whichever source corners the flips put there.
    int topLeft = 0, bottomRight = 0;
    for (int i = 1; i < 4; ++i) {
        if (corners[i].x <= corners[topLeft].x && corners[i].y <= corners[topLeft].y) topLeft = i;
        if (corners[i].x >= corners[bottomRight].x && corners[i].y >= corners[bottomRight].y) bottomRight = i;
    }
    emitSprite(corners[topLeft], corners[bottomRight], true);
}

// Bilinear filtering takes each pixel from two texels along each axis, so a
// pixel near the edge of a tile of 512 needs its neighbour's texel, which
// the tile's texture does not hold: clamped there, it would repeat the edge
// and leave a band half a texel wide at each seam. Along an axis of more
// than 512 texels the textures are therefore 512 texels long and start every
// 256 (a start any layout and format can take), and each draws only its
// middle half (the first from 0, the last to the end): every pixel then lies
// at least 128 texels inside the texture it is drawn from.
struct AxisPiece {
    int textureStart, textureLength, from, to;
};
constexpr int OVERLAP_STEP = MAX_TILE_SIDE / 2;

int axisPieceCount(int length) { return length <= MAX_TILE_SIDE ? 1 : length / OVERLAP_STEP - 1; }

AxisPiece axisPiece(int length, int k) {
    if (length <= MAX_TILE_SIDE) return AxisPiece{0, length, 0, length};
    const int start = k * OVERLAP_STEP, last = axisPieceCount(length) - 1;
    return AxisPiece{start, MAX_TILE_SIDE, k == 0 ? 0 : start + OVERLAP_STEP / 2,
                     k == last ? length : start + OVERLAP_STEP * 3 / 2};
}

// Calls f(texture, part) for every overlapping texture whose drawn part the
// rectangle of the block touches; `part` is that share of the rectangle.
template <class F>
void forEachOverlappingTile(const Image *image, int sx, int sy, int width, int height, F f) {
    for (int r = 0; r < axisPieceCount(image->textureHeight); ++r) {
        const AxisPiece row = axisPiece(image->textureHeight, r);
        const int y0 = std::max({sy, row.from, 0}), y1 = std::min(sy + height, row.to);
        if (y0 >= y1) continue;
        for (int c = 0; c < axisPieceCount(image->textureWidth); ++c) {
            const AxisPiece column = axisPiece(image->textureWidth, c);
            const int x0 = std::max({sx, column.from, 0}), x1 = std::min(sx + width, column.to);
            if (x0 >= x1) continue;
            f(Tile{column.textureStart, row.textureStart, column.textureLength, row.textureLength},
              Tile{x0, y0, x1 - x0, y1 - y0});
        }
    }
}

void drawPlaced(Form form, int sx, int sy, int width, int height, const Image *image, const ImagePlacement &p) {
    if (!drawableImage(image) || width <= 0 || height <= 0 || !finite(p) || !(p.dw > 0) || !(p.dh > 0)) return;
    if (!gateOpen(form) || drawingArea().empty()) return;
    video::Placement placement = video::placementOf(image->pixels);
    // Main memory is cached (the texels, or a palette); the engine reads memory itself.
    if (!placement.videoMemory || image->palette) sceKernelDcacheWritebackInvalidateAll();
    begin(form);
    ensureRoom(STATE_WORDS);
    applyState(modeState(image));
    applySurface();
    appendPalette(image);
    SourceToScreen map(sx, sy, width, height, p, drawMode().flip);
    bool rotated = p.angle != 0;
    if (drawMode().filter == GFX_FILTER_BILINEAR) {
        forEachOverlappingTile(image, sx, sy, width, height, [&](const Tile &tile, const Tile &part) {
            appendTile(image, tile, part.x, part.y, part.x + part.width, part.y + part.height, map, rotated);
        });
    } else {
        forEachTile(image, sx, sy, width, height, [&](const Tile &tile) {
            int x0 = std::max({sx, tile.x, 0}), y0 = std::max({sy, tile.y, 0});
            int x1 = std::min(sx + width, tile.x + tile.width), y1 = std::min(sy + height, tile.y + tile.height);
            if (x0 < x1 && y0 < y1) appendTile(image, tile, x0, y0, x1, y1, map, rotated);
        });
    }
    end(form);
}

// The engine reads texture rows a whole number of 16-byte units apart, so
// a block whose rows are narrower (one or two pixels) cannot be textured in
// place: its lower rows would come from the memory after it. Such a tile is
// copied into the list, each row padded to 16 bytes, and textured from
// there. The room for the tile's draw is taken with the copy, so that the
// list is not ended and restarted over the copy before the engine reads it.
bool needsPaddedRows(const Image *image, bool swizzled) {
    // A swizzled block stores every row as a full 16-byte unit already, and
    // so do compact images (image_formats.h).
    return !swizzled && formats::rowBytes(image) < TEXTURE_PITCH_BYTES;
}

void appendPaddedTexture(const Image *image, const Tile &tile) {
    size_t bytes = static_cast<size_t>(tile.height) * TEXTURE_PITCH_BYTES;
    // The copy starts on the next 16-byte boundary within the reservation.
    size_t reserved = bytes + TEXTURE_PITCH_BYTES - sizeof(uint32_t);
    ensureRoom(DRAW_WORDS + reserved / sizeof(uint32_t) + TEXTURE_WORDS + MAX_TEXTURED_QUAD_WORDS);
    auto start = reinterpret_cast<uintptr_t>(geListReserve(static_cast<int>(reserved)));
    auto *rows = reinterpret_cast<Color *>((start + TEXTURE_PITCH_BYTES - 1) & ~uintptr_t{TEXTURE_PITCH_BYTES - 1});
    std::memset(rows, 0, bytes);
    for (int y = 0; y < tile.height; ++y)
        std::memcpy(rows + static_cast<size_t>(y) * PADDED_ROW_PIXELS,
                    video::texelAddress(image, false, tile.x, tile.y + y),
                    static_cast<size_t>(tile.width) * sizeof(Color));
    geSetTexture(0, tile.width, tile.height, PADDED_ROW_PIXELS, rows);
}

}  // namespace

bool drawableImage(const Image *image) {
    return image && image->pixels && image->textureWidth > 0 && image->textureHeight > 0 &&
           image->textureWidth <= MAX_TEXTURE_BLOCK_WIDTH && image != target() && formats::known(image->format) &&
           (!formats::paletted(image->format) || image->palette);
}

bool singleTile(const Image *image) {
    return image->textureWidth <= MAX_TILE_SIDE && image->textureHeight <= MAX_TILE_SIDE;
}

Tile tileAt(const Image *image, int x, int y) {
    int tx = x - x % MAX_TILE_SIDE, ty = y - y % MAX_TILE_SIDE;
    return Tile{tx, ty, std::min(MAX_TILE_SIDE, image->textureWidth - tx), std::min(MAX_TILE_SIDE, image->textureHeight - ty)};
}

void appendTileTexture(const Image *image, const Tile &tile, bool withScale) {
    bool swizzled = video::placementOf(image->pixels).swizzled;
    if (needsPaddedRows(image, swizzled)) {
        appendPaddedTexture(image, tile);
    } else {
        ensureRoom(TEXTURE_WORDS);
        geSetTexture(0, tile.width, tile.height, image->textureWidth,
                     video::texelAddress(image, swizzled, tile.x, tile.y));
    }
    if (withScale)
        geSetTextureScale(1.0f / static_cast<float>(tile.width), 1.0f / static_cast<float>(tile.height));
}

void drawImagePlaced(Form form, int sx, int sy, int width, int height, const Image *image,
                     const ImagePlacement &placement) {
    drawPlaced(form, sx, sy, width, height, image, placement);
}

}  // namespace mirl::accelerated

using namespace mirl::accelerated;

extern "C" void gfxDrawImageScaled(int sx, int sy, int width, int height, const Image *image, int dx, int dy, int dw,
                                   int dh) {
    if (refusedInFrame("gfxDrawImageScaled", "gfxFrameDrawImageScaled")) return;
    drawPlaced(Form::Standalone, sx, sy, width, height, image,
               ImagePlacement{float(dx), float(dy), float(dw), float(dh), 0, 0, 0});
}

extern "C" void gfxFrameDrawImageScaled(int sx, int sy, int width, int height, const Image *image, int dx, int dy,
                                        int dw, int dh) {
    drawPlaced(Form::Frame, sx, sy, width, height, image,
               ImagePlacement{float(dx), float(dy), float(dw), float(dh), 0, 0, 0});
}

extern "C" void gfxDrawImageRotated(int sx, int sy, int width, int height, const Image *image, float dx, float dy,
                                    float dw, float dh, float angle, float pivotX, float pivotY) {
    if (refusedInFrame("gfxDrawImageRotated", "gfxFrameDrawImageRotated")) return;
    drawPlaced(Form::Standalone, sx, sy, width, height, image, ImagePlacement{dx, dy, dw, dh, angle, pivotX, pivotY});
}

extern "C" void gfxFrameDrawImageRotated(int sx, int sy, int width, int height, const Image *image, float dx,
                                         float dy, float dw, float dh, float angle, float pivotX, float pivotY) {
    drawPlaced(Form::Frame, sx, sy, width, height, image, ImagePlacement{dx, dy, dw, dh, angle, pivotX, pivotY});
}
