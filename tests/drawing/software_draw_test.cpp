// Software drawing: the exact values of the blend and the coverage mask, the
// walk order of rectangles, the pixel sets of lines, text limits, clipping
// and the graphicsReady gate.
#include <gtest/gtest.h>
#include <mirl/console.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "drawing_support.h"

namespace {

using namespace mirl::test;

using Point = std::pair<int, int>;
using PointSet = std::set<Point>;

// Pixels of a block that differ from `background`, as (x, y).
PointSet changedPixels(const Color *pixels, int width, int height, int stride, Color background) {
    // The scan covers width x height with the given stride, so passing the block width takes in
    // margin or hidden columns. A std::set makes comparisons ignore drawing order and repeated
    // writes.
    PointSet points;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[y * stride + x] != background) points.insert({x, y});
    return points;
}

// The pixels a glyph sets with its top-left corner at (x, y).
PointSet glyphPixels(unsigned char code, int x, int y) {
    // 0x80 >> i reads bit 7 as the leftmost column, the same order referenceText uses with 1 << (7
    // - i).
    PointSet points;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            if (FONT_8X8[code * 8 + j] & (0x80 >> i)) points.insert({x + i, y + j});
    return points;
}

// Every character advances 8 columns with no limit, so callers pass only the characters they
// expect to be drawn.
PointSet textPixels(const char *text, int x, int y) {
    PointSet points;
    for (const char *p = text; *p; ++p, x += 8) {
        PointSet glyph = glyphPixels(static_cast<unsigned char>(*p), x, y);
        points.insert(glyph.begin(), glyph.end());
    }
    return points;
}

class SoftwareDraw : public DrawingTest {};

// ---- blend ----

TEST_F(SoftwareDraw, BlendValues) {
    struct Case {
        Color source, destination, expected;
    };
    // The cases expect an opaque source to be copied unchanged. Otherwise each colour channel is
    // (s * sa >> 8) + (d * (255 - sa) >> 8), and alpha is sa + da capped at 255. For example,
    // 0x80FFFFFF over black gives 255 * 128 >> 8 = 127 per channel and alpha 255, so 0xFF7F7F7F.
    // Alpha 0 over white gives 255 * 255 >> 8 = 254.
    const Case cases[] = {
        {0xFF123456, 0x00ABCDEF, 0xFF123456},  // opaque: copied unchanged
        {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF},
        {0x80FFFFFF, 0xFF000000, 0xFF7F7F7F},
        {0x00000000, 0xFFFFFFFF, 0xFFFEFEFE},  // alpha 0 still rewrites: d - 1
        {0x00FFFFFF, 0x80010203, 0x80000102},
        {0x64000000, 0x64000000, 0xC8000000},  // alphas add: 100 + 100
        {0xC8000000, 0x64000000, 0xFF000000},  // 200 + 100 is limited to 255
        {0xFE000000, 0xFF000000, 0xFF000000},
        // Each product shifted on its own, destination weighted by 255 - sa:
        // red (48*64 >> 8) + (191*64 >> 8) = 12 + 47, green 8 + 95, blue 4 + 190.
        {0x40102030, 0x10FF8040, 0x50C2673B},
        {0xFEFFFFFF, 0x00FFFFFF, 0xFEFDFDFD},  // 253 + 0: never above 254
    };
    const int count = static_cast<int>(std::size(cases));
    ImagePtr source = makeImage(count, 1);
    ImagePtr destination = makeImage(count, 1);
    for (int i = 0; i < count; ++i) {
        imagePutPixel(cases[i].source, i, 0, source.get());
        imagePutPixel(cases[i].destination, i, 0, destination.get());
    }
    // One call blends every case. The images are distinct, so each column depends only on its own
    // pair.
    imageBlendRect(0, 0, count, 1, source.get(), 0, 0, destination.get());
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(imageGetPixel(i, 0, destination.get()), cases[i].expected)
            << std::hex << "source " << cases[i].source << " over " << cases[i].destination;
}

TEST_F(SoftwareDraw, RectanglesWithNothingToDrawChangeNothing) {
    ImagePtr image = makeImage(8, 8);
    // 0x01010101 * i gives each pixel a distinct value in every byte, so any write shows.
    for (int i = 0; i < 64; ++i) image->pixels[i] = 0x01010101u * static_cast<Color>(i);
    std::vector<Color> before = blockOf(image.get());
    // Widths and heights are zero or negative, INT_MIN included. Copy and blend overlap within one
    // image, so any pixel they did draw would show.
    const int sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}, {4, -1}, {0, 0}, {INT_MIN, INT_MIN}};
    for (const auto &size : sizes) {
        imageCopyRect(0, 0, size[0], size[1], image.get(), 2, 2, image.get());
        imageBlendRect(0, 0, size[0], size[1], image.get(), 2, 2, image.get());
        imageFillRect(0xFFFFFFFF, 0, 0, size[0], size[1], image.get());
        screenFillRect(0xFFFFFFFF, 0, 0, size[0], size[1]);
    }
    EXPECT_EQ(blockOf(image.get()), before);
    // Both frame buffers are checked as one range, because buffer 1 follows buffer 0 directly.
    EXPECT_TRUE(std::all_of(frameBuffer(0), frameBuffer(0) + 2 * FRAME_PIXELS,
                            [](Color c) { return c == POISON; }));
}

// ---- copies within one image ----

TEST_F(SoftwareDraw, OverlappingCopiesFollowTheWalkOrder) {
    struct Case {
        const char *what;
        int sx, sy, width, height, dx, dy;
        std::vector<Color> expectedRow0, expectedRow1, expectedRow2;
    };
    // The image is 8 x 4 with pixel (x, y) = 10 * y + x + 1.
    const Case cases[] = {
        {"one pixel right repeats the first pixel", 0, 0, 7, 1, 1, 0,
         {1, 1, 1, 1, 1, 1, 1, 1}, {11, 12, 13, 14, 15, 16, 17, 18}, {21, 22, 23, 24, 25, 26, 27, 28}},
        {"two pixels right repeats the first two", 1, 1, 5, 1, 3, 1,
         {1, 2, 3, 4, 5, 6, 7, 8}, {11, 12, 13, 12, 13, 12, 13, 12}, {21, 22, 23, 24, 25, 26, 27, 28}},
        {"one pixel left shifts the row", 1, 0, 7, 1, 0, 0,
         {2, 3, 4, 5, 6, 7, 8, 8}, {11, 12, 13, 14, 15, 16, 17, 18}, {21, 22, 23, 24, 25, 26, 27, 28}},
        {"one row down repeats the first row", 0, 0, 8, 2, 0, 1,
         {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"one row up shifts the rows", 0, 1, 8, 2, 0, 0,
         {11, 12, 13, 14, 15, 16, 17, 18}, {21, 22, 23, 24, 25, 26, 27, 28}, {21, 22, 23, 24, 25, 26, 27, 28}},
        {"whole rows two rows down, apart from their source, arrive as they were", 0, 0, 8, 1, 0, 2,
         {1, 2, 3, 4, 5, 6, 7, 8}, {11, 12, 13, 14, 15, 16, 17, 18}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"down and right repeats along the diagonal", 0, 0, 3, 2, 1, 1,
         {1, 2, 3, 4, 5, 6, 7, 8}, {11, 1, 2, 3, 15, 16, 17, 18}, {21, 11, 1, 2, 25, 26, 27, 28}},
    };
    // Each case starts from a fresh image. In "two pixels right", row 1 first copies 12 to x 3 and
    // 13 to x 4, then reads x 3 and x 4 again, now 12 and 13. In "one row up", each row is read
    // before it is overwritten, so nothing repeats.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImagePtr image = makeImage(8, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) imagePutPixel(static_cast<Color>(10 * y + x + 1), x, y, image.get());
        imageCopyRect(c.sx, c.sy, c.width, c.height, image.get(), c.dx, c.dy, image.get());
        const std::vector<Color> *expected[] = {&c.expectedRow0, &c.expectedRow1, &c.expectedRow2};
        // Only rows 0 to 2 are compared, since no case writes row 3.
        for (int y = 0; y < 3; ++y) {
            std::vector<Color> row(image->pixels + y * 8, image->pixels + y * 8 + 8);
            EXPECT_EQ(row, *expected[y]) << "row " << y;
        }
    }
}

TEST_F(SoftwareDraw, OverlappingBlendReadsPixelsItHasAlreadyWritten) {
    // Blending a row one pixel right over itself: each step's source is the
    // pixel the previous step wrote, so red fades and the alphas add up.
    ImagePtr image = makeImage(4, 1);
    const Color start[] = {0x400000FF, 0x40000000, 0x40000000, 0x40000000};
    for (int x = 0; x < 4; ++x) imagePutPixel(start[x], x, 0, image.get());
    imageBlendRect(0, 0, 3, 1, image.get(), 1, 0, image.get());
    // red 255*64>>8 = 63, then 63*128>>8 = 31, then 31*192>>8 = 23
    const Color expected[] = {0x400000FF, 0x8000003F, 0xC000001F, 0xFF000017};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(imageGetPixel(x, 0, image.get()), expected[x]) << "x = " << x;
}

TEST_F(SoftwareDraw, CopyKeepsAlphaAndFillCoversTheMargin) {
    ImagePtr source = makeImage(3, 3);
    ImagePtr destination = makeImage(5, 3);  // block 8 x 4
    imagePutPixel(0x00ABCDEF, 1, 1, source.get());
    // Copy is not clipped to the 5 x 3 picture: column 6, row 3 lies in the margin of the 8 x 4
    // block, and the alpha-0 pixel arrives unblended.
    imageCopyRect(1, 1, 1, 1, source.get(), 6, 3, destination.get());  // into the margin
    EXPECT_EQ(imageGetPixel(6, 3, destination.get()), 0x00ABCDEFu);

    // imageFill covers every pixel of the block, margin included.
    imageFill(0x80402010, destination.get());
    EXPECT_EQ(imageGetPixel(destination->textureWidth - 1, destination->textureHeight - 1, destination.get()),
              0x80402010u);
    EXPECT_EQ(blockOf(destination.get()), std::vector<Color>(8 * 4, 0x80402010));
}

TEST_F(SoftwareDraw, FillRectCoversExactlyItsRectangle) {
    ImagePtr image = makeImage(16, 8);
    // Five columns from 3 and four rows from 2 give columns 3 to 7 and rows 2 to 5, and nothing
    // else.
    imageFillRect(0xFF0000FF, 3, 2, 5, 4, image.get());
    PointSet expected;
    for (int y = 2; y < 6; ++y)
        for (int x = 3; x < 8; ++x) expected.insert({x, y});
    EXPECT_EQ(changedPixels(image->pixels, 16, 8, 16, 0), expected);

    // The screen form addresses the drawn buffer (1) with stride 512,
    // hidden columns included.
    screenFillRect(0xFF00FF00, 478, 270, 34, 2);
    // 478 + 34 = 512, so the rectangle runs through hidden columns 480 to 511 up to the end of the
    // stride.
    PointSet screenExpected;
    for (int y = 270; y < 272; ++y)
        for (int x = 478; x < 512; ++x) screenExpected.insert({x, y});
    EXPECT_EQ(changedPixels(frameBuffer(1), 512, 272, 512, POISON), screenExpected);
    EXPECT_TRUE(changedPixels(frameBuffer(0), 512, 272, 512, POISON).empty());
}

TEST_F(SoftwareDraw, SinglePixelsUseTheDrawnBuffer) {
    screenPutPixel(0x11223344, 5, 7);
    // Here screenPutPixel writes buffer 1 at y * 512 + x.
    EXPECT_EQ(frameBuffer(1)[7 * 512 + 5], 0x11223344u);
    EXPECT_EQ(screenGetPixel(5, 7), 0x11223344u);
    screenPutPixel(0x55667788, 511, 271);
    EXPECT_EQ(frameBuffer(1)[271 * 512 + 511], 0x55667788u);

    // Index 1 makes buffer 0 the drawn one. screenGetPixel reads the drawn buffer, which still
    // holds POISON there.
    displayBufferIndex = 1;
    EXPECT_EQ(screenGetPixel(5, 7), POISON);  // buffer 0 is now the drawn one
    screenPutPixel(0x99AABBCC, 5, 7);
    EXPECT_EQ(frameBuffer(0)[7 * 512 + 5], 0x99AABBCCu);

    ImagePtr image = makeImage(5, 5);
    imagePutPixel(0xDEADBEEF, 4, 3, image.get());
    // Image pixels use the block width as stride: (4, 3) of a 5 x 5 image with an 8-wide block is
    // index 3 * 8 + 4.
    EXPECT_EQ(image->pixels[3 * 8 + 4], 0xDEADBEEFu);
    EXPECT_EQ(imageGetPixel(4, 3, image.get()), 0xDEADBEEFu);
}

// ---- coverage mask ----

TEST_F(SoftwareDraw, MaskValues) {
    struct Case {
        Color color, destination;
        unsigned char coverage;
        Color expected;
    };
    // For coverage k, the cases expect each channel as c * k / 255 + d * (255 - k) / 255, with the
    // two quotients truncated separately. The destination's alpha is kept and the colour's alpha
    // is ignored. For example, red 255 at k 128 over green 255 gives red 128 and green 255 * 127 /
    // 255 = 127, so 0xFF007F80.
    const Case cases[] = {
        {0x000000FF, 0xFF00FF00, 128, 0xFF007F80},
        {0x000000FF, 0xFF00FF00, 255, 0xFF0000FF},
        {0x000000FF, 0xFF00FF00, 0, 0xFF00FF00},
        {0xFF0000FF, 0x3400FF00, 255, 0x340000FF},  // the target keeps its alpha
        {0x800000FF, 0x00FFFFFF, 128, 0x007F7FFF},
        // The two quotients are taken apart: 1*254/255 + 1*1/255 = 0, not 1.
        {0x00010101, 0xFF010101, 1, 0xFF000000},
        {0xFFFFFFFF, 0x00000000, 1, 0x00010101},
        {0x00646464, 0xC0C8C8C8, 77, 0xC0A9A9A9},  // 200*178/255 + 100*77/255 = 139 + 30
        {0x00804020, 0x12102030, 200, 0x12673823},
    };
    const int count = static_cast<int>(std::size(cases));
    ImagePtr image = makeImage(count, 1);
    std::vector<unsigned char> coverage;
    for (int i = 0; i < count; ++i) {
        imagePutPixel(cases[i].destination, i, 0, image.get());
        coverage.push_back(cases[i].coverage);
    }
    // One mask value per case, each drawn in its own colour.
    for (int i = 0; i < count; ++i) {
        // Each case is a 1 x 1 mask at its own column, so each can use its own colour.
        CoverageMask mask{1, 1, 1, &coverage[i]};
        imageDrawMask(&mask, i, 0, cases[i].color, image.get());
        EXPECT_EQ(imageGetPixel(i, 0, image.get()), cases[i].expected)
            << std::hex << "colour " << cases[i].color << " coverage " << std::dec << int(cases[i].coverage)
            << " over " << std::hex << cases[i].destination;
    }
}

TEST_F(SoftwareDraw, MaskOnTheScreenIsClippedPerPixel) {
    std::vector<unsigned char> data(4 * 4, 255);
    CoverageMask mask{4, 4, 4, data.data()};
    struct Case {
        int x, y;
        PointSet expected;
    };
    // Only the part of the 4 x 4 mask inside the visible 480 x 272 is drawn. At (478, 270) that is
    // a 2 x 2 corner, and at (477, -3) only the mask's last row, on row 0. At x 480 nothing is
    // drawn, although columns 480 to 511 exist in the stride.
    const Case cases[] = {
        {-2, -2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {478, 270, {{478, 270}, {479, 270}, {478, 271}, {479, 271}}},
        {477, -3, {{477, 0}, {478, 0}, {479, 0}}},
        {-4, 0, {}},
        {480, 0, {}},
        {0, 272, {}},
    };
    for (const Case &c : cases) {
        // Both buffers are refilled with POISON before each case, so each result stands alone.
        std::fill_n(frameBuffer(0), 2 * FRAME_PIXELS, POISON);
        screenDrawMask(&mask, c.x, c.y, 0xFFFFFFFF);
        EXPECT_EQ(changedPixels(frameBuffer(1), 512, 272, 512, POISON), c.expected) << c.x << ", " << c.y;
        EXPECT_TRUE(changedPixels(frameBuffer(0), 512, 272, 512, POISON).empty());
    }
}

TEST_F(SoftwareDraw, MaskReadsRowsByPitchAndClipsToThePicture) {
    // A 3 x 2 mask stored with pitch 5 (two bytes of padding per row, which
    // must never be read as coverage), on a 5 x 3 image whose block is 8 x 4.
    std::vector<unsigned char> data = {255, 0, 255, 9, 9, 0, 255, 255, 9, 9};
    CoverageMask mask{2, 3, 5, data.data()};
    ImagePtr image = makeImage(5, 3);
    // The mask rows are 255, 0, 255 and then 0, 255, 255. At (3, 1) the first row sets (3, 1) and
    // leaves (4, 1) at coverage 0, the second sets (4, 2), and column 5 is clipped in both.
    imageDrawMask(&mask, 3, 1, 0xFF0000FF, image.get());
    // Columns 5 and beyond are margin: clipped although inside the block.
    EXPECT_EQ(changedPixels(image->pixels, 8, 4, 8, 0), (PointSet{{3, 1}, {4, 2}}));

    // A height of 0 or a width of -1 must draw nothing.
    CoverageMask empty{0, 3, 5, data.data()};
    CoverageMask narrow{2, -1, 5, data.data()};
    std::vector<Color> before = blockOf(image.get());
    imageDrawMask(&empty, 0, 0, 0xFFFFFFFF, image.get());
    imageDrawMask(&narrow, 0, 0, 0xFFFFFFFF, image.get());
    EXPECT_EQ(blockOf(image.get()), before);
}

// Masks and text must never write outside their target, wherever they are
// placed: the buffer is surrounded by guard pixels that must stay as they are.
TEST_F(SoftwareDraw, ClippedOperationsNeverLeaveTheirTarget) {
    constexpr int CLIP_W = 13, CLIP_H = 11, STRIDE = 20, GUARD = 64;
    constexpr Color GUARD_COLOR = 0x0BADF00D;
    std::vector<unsigned char> data(9 * 9);
    // The values wrap modulo 256, giving varied coverage across the mask.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(37 * i + 1);
    CoverageMask mask{9, 9, 9, data.data()};
    // Positions include both ends of int, where adding the mask or cell size overflows, and values
    // around 0 and the 13 x 11 clip edges. Every x is paired with every y.
    const int positions[] = {INT_MIN, INT_MIN + 1, -1000000, -9, -8, -1, 0, 1, 4, 5, 6, 12, 13,
                             1000000, INT_MAX - 8, INT_MAX - 7, INT_MAX - 1, INT_MAX};
    for (int x : positions) {
        for (int y : positions) {
            // GUARD pixels before and after, plus columns 13 to 19 of each row, form the outside
            // that must keep GUARD_COLOR.
            std::vector<Color> buffer(GUARD + STRIDE * CLIP_H + GUARD, GUARD_COLOR);
            Color *pixels = buffer.data() + GUARD;
            for (int row = 0; row < CLIP_H; ++row)
                for (int column = 0; column < CLIP_W; ++column) pixels[row * STRIDE + column] = 0xFF000000;
            imageDrawMaskOnBuffer(&mask, x, y, 0xFFFFFFFF, pixels, CLIP_W, CLIP_H, STRIDE);
            for (size_t i = 0; i < buffer.size(); ++i) {
                long index = static_cast<long>(i) - GUARD;
                // index / STRIDE and index % STRIDE give the row and column within the buffer.
                bool inside = index >= 0 && index / STRIDE < CLIP_H && index % STRIDE < CLIP_W;
                if (!inside) {
                    ASSERT_EQ(buffer[i], GUARD_COLOR) << "mask at " << x << ", " << y;
                }
            }
        }
    }

    // Text on an image: the margin of the block is its guard.
    ImagePtr image = makeImage(21, 13);  // block 32 x 16
    for (int x : positions) {
        for (int y : positions) {
            fillBlock(image.get(), GUARD_COLOR);
            for (int row = 0; row < 13; ++row)
                for (int column = 0; column < 21; ++column) image->pixels[row * 32 + column] = 0;
            // Code 219 sets all 64 pixels of its cell, as EveryCodeDrawsItsOwnGlyph checks, so any
            // cell drawn into the margin shows.
            imageDrawText(x, y, "\xDB\xDB\xDB\xDB", 0xFFFFFFFF, image.get());
            for (int row = 0; row < 16; ++row)
                for (int column = 0; column < 32; ++column)
                    if (row >= 13 || column >= 21) {
                        ASSERT_EQ(image->pixels[row * 32 + column], GUARD_COLOR) << "text at " << x << ", " << y;
                    }
        }
    }
    // And on the screen: nothing beyond the visible 480 x 272 of buffer 1.
    for (int x : positions) {
        // Every screen call here draws into buffer 1. They accumulate, and the result is checked
        // once after all positions.
        for (int y : positions) {
            screenDrawText(x, y, "\xDB\xDB", 0xFFFFFFFF);
            screenDrawMask(&mask, x, y, 0xFFFFFFFF);
        }
    }
    for (int row = 0; row < 272; ++row)
        for (int column = 480; column < 512; ++column)
            ASSERT_EQ(frameBuffer(1)[row * 512 + column], POISON) << column << ", " << row;
    EXPECT_TRUE(changedPixels(frameBuffer(0), 512, 272, 512, POISON).empty());
}

// ---- lines ----

TEST_F(SoftwareDraw, LinePixelSetsInBothDirections) {
    struct Case {
        int x0, y0, x1, y1;
        PointSet expected;
    };
    // The error term starts at 0, and a minor step is already taken at 0, so both directions step
    // on their first move. Forward (0, 0) to (2, 1) sets (1, 1), while the reverse sets (1, 0).
    // Ties such as (0, 0) to (3, 3) go y-major and give the diagonal either way.
    const Case cases[] = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {5, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {2, 1, 0, 0, {{2, 1}, {1, 0}, {0, 0}}},  // another set than the forward line
        {0, 0, 1, 2, {{0, 0}, {1, 1}, {1, 2}}},
        {1, 2, 0, 0, {{1, 2}, {0, 1}, {0, 0}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {3, 3, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
        {7, 7, 7, 7, {{7, 7}}},
        {0, 0, 0, 3, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {0, 3, 0, 0, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {6, 4, 2, 4, {{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {1, 3, 0, 0, {{1, 3}, {1, 2}, {0, 1}, {0, 0}}},
        {4, 0, 0, 1, {{4, 0}, {3, 0}, {2, 1}, {1, 1}, {0, 1}}},
        {0, 1, 4, 0, {{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 0}}},
    };
    for (const Case &c : cases) {
        ImagePtr image = makeImage(10, 10);
        imageDrawLine(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF, image.get());
        // The image is 10 x 10, and its whole 16 x 16 block is scanned.
        EXPECT_EQ(changedPixels(image->pixels, 16, 16, 16, 0), c.expected)
            << "(" << c.x0 << ", " << c.y0 << ") to (" << c.x1 << ", " << c.y1 << ")";
    }
}

TEST_F(SoftwareDraw, ScreenLineUsesTheDrawnBufferAndItsStride) {
    screenDrawLine(470, 100, 511, 102, 0xFF00FF00);
    PointSet drawn = changedPixels(frameBuffer(1), 512, 272, 512, POISON);
    // From 470 to 511 the line is x-major with one pixel per column, so it has 42 pixels and ends
    // in hidden column 511.
    EXPECT_EQ(drawn.size(), 42u);
    EXPECT_TRUE(drawn.count({470, 100}) && drawn.count({511, 102}));
    EXPECT_TRUE(changedPixels(frameBuffer(0), 512, 272, 512, POISON).empty());
}

// ---- text ----

TEST_F(SoftwareDraw, ScreenTextLimits) {
    struct Case {
        int x, y;
        const char *text;
        int glyphsDrawn;
    };
    // A cell fits while x + 7 <= 479 and y + 7 <= 271, so x 472 fits and 473 does not. "AAA" at
    // 464 draws cells at 464 and 472 and stops at 480.
    const Case cases[] = {
        {472, 0, "A", 1},  {473, 0, "A", 0},   {0, 264, "A", 1},   {0, 265, "A", 0},
        {472, 264, "A", 1}, {-1, 0, "A", 0},   {0, -1, "A", 0},    {-8, 0, "AA", 0},  // stops at the first
        {464, 10, "AAA", 2}, {0, 0, "", 0},
    };
    for (const Case &c : cases) {
        // Only buffer 1 is refilled, and the expectation is the first glyphsDrawn characters.
        std::fill_n(frameBuffer(1), FRAME_PIXELS, POISON);
        screenDrawText(c.x, c.y, c.text, 0xFFFFFFFF);
        std::string drawn(c.text, c.glyphsDrawn);
        EXPECT_EQ(changedPixels(frameBuffer(1), 512, 272, 512, POISON), textPixels(drawn.c_str(), c.x, c.y))
            << "\"" << c.text << "\" at " << c.x << ", " << c.y;
    }
}

TEST_F(SoftwareDraw, SixtyOneCharactersDrawSixtyGlyphs) {
    std::string text(61, '0');
    // 60 cells of 8 fill x 0 to 479, and the 61st would start at 480.
    screenDrawText(0, 100, text.c_str(), 0xFF0000FF);
    EXPECT_EQ(changedPixels(frameBuffer(1), 512, 272, 512, POISON), textPixels(text.substr(0, 60).c_str(), 0, 100));
}

TEST_F(SoftwareDraw, ImageTextStopsAtTheFirstCellThatDoesNotFit) {
    ImagePtr image = makeImage(16, 9);  // block 16 x 16
    // y 1 + 7 = 8 stays inside height 9. Cells at 0 and 8 fit width 16, and the third, at 16,
    // stops the text.
    imageDrawText(0, 1, "AaA", 0xFFFFFFFF, image.get());
    EXPECT_EQ(changedPixels(image->pixels, 16, 16, 16, 0), textPixels("Aa", 0, 1));

    ImagePtr wider = makeImage(23, 8);  // a third cell would end in column 23
    imageDrawText(0, 0, "A0A", 0xFFFFFFFF, wider.get());
    EXPECT_EQ(changedPixels(wider->pixels, 32, 8, 32, 0), textPixels("A0", 0, 0));
    ImagePtr shorter = makeImage(16, 7);
    // Only 7 rows are visible and 0 + 7 is not below 7, so nothing is drawn, although the 8-row
    // block has room.
    imageDrawText(0, 0, "A", 0xFFFFFFFF, shorter.get());
    EXPECT_EQ(changedPixels(shorter->pixels, 16, 8, 16, 0), PointSet{});
}

TEST_F(SoftwareDraw, TextHasNoBackgroundAndSpacesAdvance) {
    ImagePtr image = makeImage(32, 8);
    fillBlock(image.get(), 0x12345678);
    imageDrawText(0, 0, " A", 0xFFFFFFFF, image.get());
    // The expectation holds only the cell of A at x 8, so the space's cell must keep its
    // background.
    EXPECT_EQ(changedPixels(image->pixels, 32, 8, 32, 0x12345678), textPixels("A", 8, 0));
}

TEST_F(SoftwareDraw, EveryCodeDrawsItsOwnGlyph) {
    // Codes 1-255 (0 ends the text), one per cell, compared with the font
    // itself; the block and square of codes 219 and 254 have known shapes.
    ImagePtr image = makeImage(64, 8);
    for (int code = 1; code < 256; ++code) {
        fillBlock(image.get(), 0);
        char text[2] = {static_cast<char>(code), 0};
        // At x 1 every glyph's 8 columns fit the 64-wide picture, and the block is cleared before
        // each code.
        imageDrawText(1, 0, text, 0xFFFFFFFF, image.get());
        ASSERT_EQ(changedPixels(image->pixels, 64, 8, 64, 0), glyphPixels(static_cast<unsigned char>(code), 1, 0))
            << "code " << code;
    }
    EXPECT_EQ(glyphPixels(219, 0, 0).size(), 64u);
    EXPECT_EQ(glyphPixels(254, 0, 0).size(), 18u);
}

// ---- the graphicsReady gate ----

TEST_F(SoftwareDraw, GatedOperationsWaitForTheEngineOthersDrawIntoBufferOne) {
    // With graphicsReady cleared, the screen fill, screen text and image text below must change
    // nothing.
    graphicsReady = 0;
    ImagePtr image = makeImage(16, 16);
    std::vector<Color> imageBefore = blockOf(image.get());

    screenFillRect(0xFFFFFFFF, 0, 0, 100, 100);
    screenDrawText(0, 0, "A0a", 0xFFFFFFFF);
    imageDrawText(0, 0, "A0a", 0xFFFFFFFF, image.get());
    EXPECT_EQ(blockOf(image.get()), imageBefore);
    EXPECT_TRUE(changedPixels(frameBuffer(1), 512, 272, 512, POISON).empty());

    // Single pixels, lines and masks still draw into buffer 1 while graphicsReady is 0.
    screenPutPixel(0xFF0000FF, 10, 10);
    screenDrawLine(20, 20, 23, 20, 0xFF00FF00);
    unsigned char full = 255;
    CoverageMask mask{1, 1, 1, &full};
    screenDrawMask(&mask, 30, 30, 0x00FF0000);
    EXPECT_EQ(changedPixels(frameBuffer(1), 512, 272, 512, POISON),
              (PointSet{{10, 10}, {20, 20}, {21, 20}, {22, 20}, {23, 20}, {30, 30}}));
    EXPECT_EQ(frameBuffer(1)[30 * 512 + 30], 0x5AFF0000u);  // the poison's alpha is kept
    // screenGetPixel reads back the pixel just put.
    EXPECT_EQ(screenGetPixel(10, 10), 0xFF0000FFu);
    EXPECT_TRUE(changedPixels(frameBuffer(0), 512, 272, 512, POISON).empty());
}

}  // namespace
