// Software drawing into images and the drawn frame buffer: rectangle copies,
// alpha blending, fills, single pixels, coverage masks, lines and 8x8 text.
//
// Every operation walks its pixels with running pointers, one pixel along a
// row and one stride from row to row, and produces exactly the integer
// results the library promises (the blend's shifts by 8, the mask's separate
// divisions by 255). The blend and mask rows themselves live in
// pixel_rows.cpp, in a portable form and vector forms chosen once for the
// processor.
//
// Every operation clips once per call, before its walk: rectangles, single
// pixels and lines to the pixel block (textureWidth x textureHeight of an
// image, the margin included; 512 x 272 of a frame buffer), masks and text
// to the picture (width x height; 480 x 272). Inside the target a clipped
// operation sets exactly the pixels the unclipped one would.
#include <mirl/console.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/image_formats.h"
#include "graphics/line_walk.h"
#include "graphics/pixel_rows.h"
#include "runtime/refusal.h"

namespace {

constexpr int GLYPH_SIZE = 8;

Color *rowStart(Color *pixels, int x, int y, int stride) {
    return pixels + static_cast<ptrdiff_t>(y) * stride + x;
}

const Color *rowStart(const Color *pixels, int x, int y, int stride) {
    return pixels + static_cast<ptrdiff_t>(y) * stride + x;
}

bool inside(int x, int y, int width, int height) { return x >= 0 && x < width && y >= 0 && y < height; }

// ---- clipping ----

// One axis of a rectangle walk cut to two targets: the offsets c of
// 0..length-1 with 0 <= a + c < limitA and 0 <= b + c < limitB, as the first
// position on each side and their number (0 when none is left). Worked in 64
// bits so that positions near the ends of the int range clip instead of
// wrapping.
struct Span {
    int a, b, length;
};

Span clipSpan(int length, int a, int limitA, int b, int limitB) {
    const long long first = std::max({0LL, -static_cast<long long>(a), -static_cast<long long>(b)});
    const long long end = std::min({static_cast<long long>(length), static_cast<long long>(limitA) - a,
                                    static_cast<long long>(limitB) - b});
    if (end <= first) return Span{0, 0, 0};
    return Span{static_cast<int>(a + first), static_cast<int>(b + first), static_cast<int>(end - first)};
}

Span clipSpan(int length, int position, int limit) { return clipSpan(length, position, limit, position, limit); }

// ---- fills ----

// Rows are worked in groups of a fixed number of pixels, then the rest one
// by one: a fixed group is what lets the compiler use vector registers
// without further checks.
constexpr int GROUP = 8;

void fillRow(Color *row, int width, Color color) {
    int i = 0;
    for (; i + GROUP <= width; i += GROUP)
        for (int k = 0; k < GROUP; ++k) row[i + k] = color;
    for (; i < width; ++i) row[i] = color;
}

void fillRows(Color color, Color *row, int width, int height, int stride) {
    if (width <= 0 || height <= 0) return;
    for (; height > 0; --height, row += stride) fillRow(row, width, color);
}

void fillClipped(Color color, int x, int y, int width, int height, Color *pixels, int blockWidth, int blockHeight,
                 int stride) {
    const Span columns = clipSpan(width, x, blockWidth), rows = clipSpan(height, y, blockHeight);
    if (columns.length == 0 || rows.length == 0) return;
    fillRows(color, rowStart(pixels, columns.a, rows.a, stride), columns.length, rows.length, stride);
}

// ---- lines ----

void drawWalk(const mirl::graphics::LineWalk &walk, Color color, Color *pixels, int stride) {
    const ptrdiff_t stepX = walk.signX, stepY = walk.signY * static_cast<ptrdiff_t>(stride);
    const ptrdiff_t majorStep = walk.xMajor ? stepX : stepY, minorStep = walk.xMajor ? stepY : stepX;
    const long long twiceMajor = 2 * walk.major, twiceMinor = 2 * walk.minor;
    long long error = walk.error;
    Color *p = rowStart(pixels, walk.x, walk.y, stride);
    *p = color;
    for (long long n = walk.steps; n > 0; --n) {
        p += majorStep;
        if (error >= 0) {
            p += minorStep;
            error -= twiceMajor;
        }
        *p = color;
        error += twiceMinor;
    }
}

void drawLineClipped(int x0, int y0, int x1, int y1, Color color, Color *pixels, int width, int height, int stride) {
    mirl::graphics::LineWalk walk = mirl::graphics::lineWalk(x0, y0, x1, y1);
    if (mirl::graphics::clipLineWalk(walk, width, height)) drawWalk(walk, color, pixels, stride);
}

// ---- text ----

// Draws the set bits of one glyph at `cell` (its top-left pixel); the caller
// has made sure the whole 8x8 cell lies inside the target.
void drawGlyph(unsigned char code, Color color, Color *cell, int stride) {
    const unsigned char *rows = FONT_8X8 + code * GLYPH_SIZE;
    for (int j = 0; j < GLYPH_SIZE; ++j, cell += stride) {
        unsigned bits = rows[j];
        for (int i = 0; bits != 0; ++i, bits = (bits << 1) & 0xFFu)
            if (bits & 0x80u) cell[i] = color;
    }
}

// Draws text until its end or until a cell does not lie wholly inside the
// columns 0..clipWidth-1 and rows 0..clipHeight-1 of the target.
void drawText(int x, int y, const char *text, Color color, Color *pixels, int clipWidth, int clipHeight,
              int stride) {
    // 64-bit arithmetic: positions near the ends of the int range must fail
    // the test, not wrap into it.
    long long cellX = x;
    if (y < 0 || static_cast<long long>(y) + (GLYPH_SIZE - 1) >= clipHeight) return;
    Color *row = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (const auto *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p, cellX += GLYPH_SIZE) {
        if (cellX < 0 || cellX + (GLYPH_SIZE - 1) >= clipWidth) return;
        drawGlyph(*p, color, row + cellX, stride);
    }
}

// ---- rectangles ----

// A rectangle of one block and its place in another, clipped so that both
// lie in their blocks: its first pixel on each side and its size.
struct RectPair {
    const Color *from;
    Color *to;
    int width, height;
};

RectPair clipRectPair(int sx, int sy, int width, int height, const Image *source, int dx, int dy,
                      Image *destination) {
    const Span columns = clipSpan(width, sx, source->textureWidth, dx, destination->textureWidth);
    const Span rows = clipSpan(height, sy, source->textureHeight, dy, destination->textureHeight);
    return {rowStart(source->pixels, columns.a, rows.a, source->textureWidth),
            rowStart(destination->pixels, columns.b, rows.b, destination->textureWidth), columns.length,
            rows.length};
}

// Compact images are read, texel by texel widened to 32 bits, never drawn into.
bool refusedCompact(const char *operation, const Image *image) {
    if (!image || !mirl::formats::compact(image->format)) return false;
    rtRefuse("%s refused: the image's texels are %s; software drawing draws into 32-bit images (imageCopyRect from "
             "it into an imageCreate image gives one)",
             operation, mirl::formats::name(image->format));
    return true;
}

// A copy or blend from a compact source: its rows widened a run at a time.
void moveFromCompact(int sx, int sy, int width, int height, const Image *source, int dx, int dy, Image *destination,
                     bool blend) {
    const Span columns = clipSpan(width, sx, source->textureWidth, dx, destination->textureWidth);
    const Span rows = clipSpan(height, sy, source->textureHeight, dy, destination->textureHeight);
    constexpr int RUN = 64;
    Color run[RUN];
    const mirl::graphics::BlendRow blendRow = mirl::graphics::pixelRows().blend;
    for (int r = 0; r < rows.length; ++r)
        for (int c = 0; c < columns.length; c += RUN) {
            const int count = std::min(RUN, columns.length - c);
            mirl::formats::readRow(source, columns.a + c, rows.a + r, count, run);
            Color *to = rowStart(destination->pixels, columns.b + c, rows.b + r, destination->textureWidth);
            if (blend)
                blendRow(run, to, count);
            else
                std::memcpy(to, run, static_cast<size_t>(count) * sizeof(Color));
        }
}

}  // namespace

// A pixel is copied or blended only where both its source and its
// destination lie in their blocks.
extern "C" void imageCopyRect(int sx, int sy, int width, int height, const Image *source, int dx, int dy,
                              Image *destination) {
    if (refusedCompact("imageCopyRect", destination)) return;
    if (mirl::formats::compact(source->format)) {
        moveFromCompact(sx, sy, width, height, source, dx, dy, destination, false);
        return;
    }
    const RectPair pair = clipRectPair(sx, sy, width, height, source, dx, dy, destination);
    if (pair.width == 0 || pair.height == 0) return;
    width = pair.width;
    height = pair.height;
    const Color *from = pair.from;
    Color *to = pair.to;
    // Whole rows of two blocks of the same width, apart from each other: the
    // rectangle is one run of pixels on both sides and moves as one block.
    const ptrdiff_t pixels = static_cast<ptrdiff_t>(width) * height;
    if (source->textureWidth == width && destination->textureWidth == width &&
        (to - from >= pixels || from - to >= pixels)) {
        std::memcpy(to, from, static_cast<size_t>(pixels) * sizeof(Color));
        return;
    }
    for (int row = 0; row < height; ++row, from += source->textureWidth, to += destination->textureWidth) {
        // Left to right, each pixel read just before it is written: when the
        // destination starts inside the source row, further right, the copy
        // picks up pixels it has already written and repeats them.
        // Otherwise the order cannot show and the row moves as one block.
        ptrdiff_t ahead = to - from;
        if (ahead > 0 && ahead < width) {
            for (int i = 0; i < width; ++i) to[i] = from[i];
        } else {
            std::memmove(to, from, static_cast<size_t>(width) * sizeof(Color));
        }
    }
}

extern "C" void imageBlendRect(int sx, int sy, int width, int height, const Image *source, int dx, int dy,
                               Image *destination) {
    if (refusedCompact("imageBlendRect", destination)) return;
    if (mirl::formats::compact(source->format)) {
        moveFromCompact(sx, sy, width, height, source, dx, dy, destination, true);
        return;
    }
    const RectPair pair = clipRectPair(sx, sy, width, height, source, dx, dy, destination);
    if (pair.width == 0 || pair.height == 0) return;
    width = pair.width;
    height = pair.height;
    const Color *from = pair.from;
    Color *to = pair.to;
    const mirl::graphics::BlendRow blendRow = mirl::graphics::pixelRows().blend;
    for (int row = 0; row < height; ++row, from += source->textureWidth, to += destination->textureWidth) {
        ptrdiff_t apart = to - from;
        if (apart >= width || apart <= -width)
            blendRow(from, to, width);
        else
            mirl::graphics::blendRowInOrder(from, to, width);
    }
}

extern "C" void imageFill(Color color, Image *image) {
    if (refusedCompact("imageFill", image)) return;
    // The block is one run of pixels: its rows follow each other without gaps.
    fillRows(color, image->pixels, image->textureWidth, image->textureHeight, image->textureWidth);
}

extern "C" void imageFillRect(Color color, int x, int y, int width, int height, Image *image) {
    if (refusedCompact("imageFillRect", image)) return;
    fillClipped(color, x, y, width, height, image->pixels, image->textureWidth, image->textureHeight,
                image->textureWidth);
}

extern "C" void screenFillRect(Color color, int x, int y, int width, int height) {
    if (!graphicsReady) return;
    fillClipped(color, x, y, width, height, screenDrawBuffer(), FRAME_STRIDE, SCREEN_HEIGHT, FRAME_STRIDE);
}

// ---- single pixels ----

extern "C" void screenPutPixel(Color color, int x, int y) {
    if (inside(x, y, FRAME_STRIDE, SCREEN_HEIGHT)) *rowStart(screenDrawBuffer(), x, y, FRAME_STRIDE) = color;
}

extern "C" void imagePutPixel(Color color, int x, int y, Image *image) {
    if (refusedCompact("imagePutPixel", image)) return;
    if (inside(x, y, image->textureWidth, image->textureHeight))
        *rowStart(image->pixels, x, y, image->textureWidth) = color;
}

extern "C" Color screenGetPixel(int x, int y) {
    return inside(x, y, FRAME_STRIDE, SCREEN_HEIGHT) ? *rowStart(screenDrawBuffer(), x, y, FRAME_STRIDE) : 0;
}

extern "C" Color imageGetPixel(int x, int y, const Image *image) {
    if (!inside(x, y, image->textureWidth, image->textureHeight)) return 0;
    if (mirl::formats::compact(image->format)) return mirl::formats::texel(image, x, y);
    return *rowStart(static_cast<const Color *>(image->pixels), x, y, image->textureWidth);
}

// ---- coverage mask ----

extern "C" void imageDrawMaskOnBuffer(const CoverageMask *mask, int x, int y, Color color, Color *pixels,
                                      int clipWidth, int clipHeight, int stride) {
    if (mask->height <= 0 || mask->width <= 0) return;
    // The mask values whose target lies inside the clip: columns c0..c1-1
    // and rows r0..r1-1 of the mask. Worked in 64 bits so that positions near
    // the ends of the int range clip instead of wrapping.
    long long c0 = std::max(0LL, -static_cast<long long>(x));
    long long c1 = std::min(static_cast<long long>(mask->width), static_cast<long long>(clipWidth) - x);
    long long r0 = std::max(0LL, -static_cast<long long>(y));
    long long r1 = std::min(static_cast<long long>(mask->height), static_cast<long long>(clipHeight) - y);
    if (c0 >= c1 || r0 >= r1) return;
    const int columns = static_cast<int>(c1 - c0);
    const unsigned char *coverage = mask->data + r0 * mask->pitch + c0;
    Color *target = pixels + (y + r0) * stride + (x + c0);
    const mirl::graphics::MaskRow maskRow = mirl::graphics::pixelRows().mask;
    for (long long r = r0; r < r1; ++r, coverage += mask->pitch, target += stride)
        maskRow(coverage, color, target, columns);
}

extern "C" void imageDrawMask(const CoverageMask *mask, int x, int y, Color color, Image *image) {
    if (refusedCompact("imageDrawMask", image)) return;
    imageDrawMaskOnBuffer(mask, x, y, color, image->pixels, image->width, image->height, image->textureWidth);
}

extern "C" void screenDrawMask(const CoverageMask *mask, int x, int y, Color color) {
    imageDrawMaskOnBuffer(mask, x, y, color, screenDrawBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE);
}

// ---- lines ----

extern "C" void imageDrawLineOnBuffer(int x0, int y0, int x1, int y1, Color color, Color *pixels, int stride) {
    // The buffer's size is not known here: every pixel of the line is set.
    drawWalk(mirl::graphics::lineWalk(x0, y0, x1, y1), color, pixels, stride);
}

extern "C" void screenDrawLine(int x0, int y0, int x1, int y1, Color color) {
    drawLineClipped(x0, y0, x1, y1, color, screenDrawBuffer(), FRAME_STRIDE, SCREEN_HEIGHT, FRAME_STRIDE);
}

extern "C" void imageDrawLine(int x0, int y0, int x1, int y1, Color color, Image *image) {
    if (refusedCompact("imageDrawLine", image)) return;
    drawLineClipped(x0, y0, x1, y1, color, image->pixels, image->textureWidth, image->textureHeight,
                    image->textureWidth);
}

// ---- text ----

extern "C" void imageDrawText(int x, int y, const char *text, Color color, Image *image) {
    if (refusedCompact("imageDrawText", image)) return;
    if (!graphicsReady) return;
    drawText(x, y, text, color, image->pixels, image->width, image->height, image->textureWidth);
}

extern "C" void screenDrawText(int x, int y, const char *text, Color color) {
    if (!graphicsReady) return;
    // A cell fits when 0 <= x <= 472 and 0 <= y <= 264.
    drawText(x, y, text, color, screenDrawBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE);
}
