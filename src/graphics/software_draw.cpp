// Software drawing into images and the drawn frame buffer: rectangle copies,
// alpha blending, fills, single pixels, coverage masks, lines and 8x8 text.
//
// Every operation walks its pixels with running pointers, one pixel along a
// row and one stride from row to row, and produces exactly the integer
// results the library promises (the blend's shifts by 8, the mask's separate
// divisions by 255). Only the mask and text operations clip; the others trust
// their caller to stay inside the pixel block.
#include <mirl/console.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr Color ALPHA_MASK = 0xFF000000u;
constexpr Color RED_BLUE_MASK = 0x00FF00FFu;  // two 16-bit lanes, one channel each
constexpr Color GREEN_MASK = 0x0000FF00u;
constexpr unsigned OPAQUE = 255;
constexpr int GLYPH_SIZE = 8;

Color *rowStart(Color *pixels, int x, int y, int stride) {
    return pixels + static_cast<ptrdiff_t>(y) * stride + x;
}

const Color *rowStart(const Color *pixels, int x, int y, int stride) {
    return pixels + static_cast<ptrdiff_t>(y) * stride + x;
}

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

// ---- alpha blend ----

// One pixel of the blend: an opaque source replaces the destination; any
// other source is weighted by sa and the destination by 255 - sa, each
// product shifted down by 8 on its own. Red and blue are worked in two 16-bit
// lanes of one word: each product is at most 255 * 255 and so stays in its
// lane, and each lane's sum is at most 254, so nothing carries across.
inline Color blendTranslucent(Color s, Color d) {
    unsigned sa = s >> 24;
    unsigned da = d >> 24;
    unsigned dw = OPAQUE - sa;
    Color rb = ((((s & RED_BLUE_MASK) * sa) >> 8) & RED_BLUE_MASK) + ((((d & RED_BLUE_MASK) * dw) >> 8) & RED_BLUE_MASK);
    Color g = ((((s & GREEN_MASK) * sa) >> 8) & GREEN_MASK) + ((((d & GREEN_MASK) * dw) >> 8) & GREEN_MASK);
    unsigned alpha = std::min(da + sa, OPAQUE);
    return rb | g | alpha << 24;
}

inline Color blendPixel(Color s, Color d) { return (s >> 24) == OPAQUE ? s : blendTranslucent(s, d); }

// A row whose source and destination do not overlap at all: the order of
// reads and writes cannot matter, so the compiler may work several pixels at
// once.
void blendRowApart(const Color *__restrict source, Color *__restrict destination, int width) {
    int i = 0;
    for (; i + GROUP <= width; i += GROUP) {
        Color opaque = ALPHA_MASK;
        for (int k = 0; k < GROUP; ++k) opaque &= source[i + k];
        if (opaque == ALPHA_MASK) {
            // A run of opaque pixels is a plain copy.
            for (int k = 0; k < GROUP; ++k) destination[i + k] = source[i + k];
        } else {
            // Worked as a group; opaque pixels among them still take the
            // source unchanged.
            for (int k = 0; k < GROUP; ++k) {
                Color s = source[i + k];
                Color blended = blendTranslucent(s, destination[i + k]);
                destination[i + k] = (s >> 24) == OPAQUE ? s : blended;
            }
        }
    }
    for (; i < width; ++i) destination[i] = blendPixel(source[i], destination[i]);
}

// A row that overlaps its own source: strictly one pixel after another, each
// source pixel read just before its destination pixel is written.
void blendRowInOrder(const Color *source, Color *destination, int width) {
    for (int i = 0; i < width; ++i) destination[i] = blendPixel(source[i], destination[i]);
}

// ---- coverage mask ----

// floor(x / 255) for 0 <= x <= 255 * 255, worked on two 16-bit lanes at once:
// (x + 1 + (x >> 8)) >> 8 equals x / 255 over that range, and no lane
// reaches 2^16 on the way, so the lanes never carry into each other.
constexpr Color divide255Lanes(Color lanes) {
    return ((lanes + 0x00010001u + ((lanes >> 8) & RED_BLUE_MASK)) >> 8) & RED_BLUE_MASK;
}

constexpr bool divide255Exact() {
    for (Color x = 0; x <= 255 * 255; ++x) {
        if (divide255Lanes(x) != x / 255) return false;
        if (divide255Lanes(x << 16) != (x / 255) << 16) return false;
    }
    return true;
}
static_assert(divide255Exact(), "the lane division by 255 must be exact for every product of two bytes");

// out_c = d_c * (255 - m) / 255 + k_c * m / 255 for red, green and blue, each
// quotient taken on its own; the target keeps its alpha.
inline Color maskPixel(Color d, Color k, unsigned m) {
    unsigned dw = OPAQUE - m;
    Color rb = divide255Lanes((d & RED_BLUE_MASK) * dw) + divide255Lanes((k & RED_BLUE_MASK) * m);
    Color g = divide255Lanes(((d >> 8) & 0xFFu) * dw) + divide255Lanes(((k >> 8) & 0xFFu) * m);
    return rb | g << 8 | (d & ALPHA_MASK);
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

}  // namespace

// ---- rectangles ----

extern "C" void imageCopyRect(int sx, int sy, int width, int height, const Image *source, int dx, int dy,
                              Image *destination) {
    if (width <= 0 || height <= 0) return;
    const Color *from = rowStart(source->pixels, sx, sy, source->textureWidth);
    Color *to = rowStart(destination->pixels, dx, dy, destination->textureWidth);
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
    if (width <= 0 || height <= 0) return;
    const Color *from = rowStart(source->pixels, sx, sy, source->textureWidth);
    Color *to = rowStart(destination->pixels, dx, dy, destination->textureWidth);
    for (int row = 0; row < height; ++row, from += source->textureWidth, to += destination->textureWidth) {
        ptrdiff_t apart = to - from;
        if (apart >= width || apart <= -width)
            blendRowApart(from, to, width);
        else
            blendRowInOrder(from, to, width);
    }
}

extern "C" void imageFill(Color color, Image *image) {
    // The block is one run of pixels: its rows follow each other without gaps.
    fillRows(color, image->pixels, image->textureWidth, image->textureHeight, image->textureWidth);
}

extern "C" void imageFillRect(Color color, int x, int y, int width, int height, Image *image) {
    fillRows(color, rowStart(image->pixels, x, y, image->textureWidth), width, height, image->textureWidth);
}

extern "C" void screenFillRect(Color color, int x, int y, int width, int height) {
    if (!graphicsReady) return;
    fillRows(color, rowStart(screenDrawBuffer(), x, y, FRAME_STRIDE), width, height, FRAME_STRIDE);
}

// ---- single pixels ----

extern "C" void screenPutPixel(Color color, int x, int y) { *rowStart(screenDrawBuffer(), x, y, FRAME_STRIDE) = color; }

extern "C" void imagePutPixel(Color color, int x, int y, Image *image) {
    *rowStart(image->pixels, x, y, image->textureWidth) = color;
}

extern "C" Color screenGetPixel(int x, int y) { return *rowStart(screenDrawBuffer(), x, y, FRAME_STRIDE); }

extern "C" Color imageGetPixel(int x, int y, const Image *image) {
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
    for (long long r = r0; r < r1; ++r, coverage += mask->pitch, target += stride) {
        // The formula itself keeps the pixel at coverage 0 and gives the
        // colour at 255, so every value takes the same path: no branches for
        // anti-aliased edges to mispredict, and groups the compiler can work
        // in vector registers.
        int c = 0;
        for (; c + GROUP <= columns; c += GROUP)
            for (int k = 0; k < GROUP; ++k) target[c + k] = maskPixel(target[c + k], color, coverage[c + k]);
        for (; c < columns; ++c) target[c] = maskPixel(target[c], color, coverage[c]);
    }
}

extern "C" void imageDrawMask(const CoverageMask *mask, int x, int y, Color color, Image *image) {
    imageDrawMaskOnBuffer(mask, x, y, color, image->pixels, image->width, image->height, image->textureWidth);
}

extern "C" void screenDrawMask(const CoverageMask *mask, int x, int y, Color color) {
    imageDrawMaskOnBuffer(mask, x, y, color, screenDrawBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE);
}

// ---- lines ----

extern "C" void imageDrawLineOnBuffer(int x0, int y0, int x1, int y1, Color color, Color *pixels, int stride) {
    const long long dx = static_cast<long long>(x1) - x0;
    const long long dy = static_cast<long long>(y1) - y0;
    const long long adx = dx < 0 ? -dx : dx;
    const long long ady = dy < 0 ? -dy : dy;
    const ptrdiff_t stepX = dx >= 0 ? 1 : -1;
    const ptrdiff_t stepY = dy >= 0 ? stride : -static_cast<ptrdiff_t>(stride);
    Color *p = rowStart(pixels, x0, y0, stride);
    *p = color;
    if (ady < adx) {
        // x is the major axis: one pixel per column, adx of them after the first.
        long long err = 2 * ady - adx;
        for (long long n = adx; n > 0; --n) {
            p += stepX;
            if (err >= 0) {
                p += stepY;
                err -= 2 * adx;
            }
            *p = color;
            err += 2 * ady;
        }
    } else {
        // y is the major axis (equal lengths included): one pixel per row.
        long long err = 2 * adx - ady;
        for (long long n = ady; n > 0; --n) {
            p += stepY;
            if (err >= 0) {
                p += stepX;
                err -= 2 * ady;
            }
            *p = color;
            err += 2 * adx;
        }
    }
}

extern "C" void screenDrawLine(int x0, int y0, int x1, int y1, Color color) {
    imageDrawLineOnBuffer(x0, y0, x1, y1, color, screenDrawBuffer(), FRAME_STRIDE);
}

extern "C" void imageDrawLine(int x0, int y0, int x1, int y1, Color color, Image *image) {
    imageDrawLineOnBuffer(x0, y0, x1, y1, color, image->pixels, image->textureWidth);
}

// ---- text ----

extern "C" void imageDrawText(int x, int y, const char *text, Color color, Image *image) {
    if (!graphicsReady) return;
    drawText(x, y, text, color, image->pixels, image->width, image->height, image->textureWidth);
}

extern "C" void screenDrawText(int x, int y, const char *text, Color color) {
    if (!graphicsReady) return;
    // A cell fits when 0 <= x <= 472 and 0 <= y <= 264.
    drawText(x, y, text, color, screenDrawBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE);
}
