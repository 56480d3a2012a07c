// Each drawing operation against a plain per-pixel version written here from
// the rules, on seeded random images, rectangles, masks, lines and texts. The
// whole block is compared, margin included, so stray writes show as well.
#include <gtest/gtest.h>
#include <mirl/console.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "drawing_support.h"

namespace {

using namespace mirl::test;

// Each randomized test below runs this many cases, and each test seeds its own generator with a
// fixed value. A failing case therefore comes back the same on every run, and its message names
// it.
constexpr int CASES = 400;

// A plain block of pixels: the reference works on these.
struct Block {
    // textureWidth and textureHeight are the whole block, and textureWidth is also its row stride.
    // width and height are the visible picture, which only the text and mask references clip
    // against.
    int textureWidth = 0, textureHeight = 0, width = 0, height = 0;
    std::vector<Color> pixels;
    // Row-major lookup as y * textureWidth + x, with y widened to size_t before the multiply.
    // Callers keep x and y inside the block, margin included, because nothing here checks them.
    Color &at(int x, int y) { return pixels[static_cast<size_t>(y) * textureWidth + x]; }
};

// The image's four sizes and its pixels, as returned by blockOf, go into a Block that owns its
// vector. The reference can then change that Block while the image waits for the real operation.
Block blockFrom(const Image *image) {
    return {image->textureWidth, image->textureHeight, image->width, image->height, blockOf(image)};
}

// ---- the reference operations (the per-pixel formulas are in drawing_support.h) ----

// Copy or blend, one pixel after another in the walk order, both on the
// same block when `same` is set.
void referenceRect(bool blend, int sx, int sy, int w, int h, Block &source, int dx, int dy, Block &destination) {
    // Rows run top to bottom and each row left to right. When both Blocks are one, a later step
    // can read a pixel an earlier step wrote: copying a row one pixel right gives 1, 1, 1, ...,
    // because each step reads the value just written to its left.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            Color s = source.at(sx + c, sy + r);
            Color &d = destination.at(dx + c, dy + r);
            // s is read by value first, so even when s and d name the same pixel the blend sees
            // its old value on both sides.
            d = blend ? referenceBlend(s, d) : s;
        }
}

// Each step moves one pixel along the major axis, which is x only when ady < adx, so ties and
// verticals go y-major. err starts at 2 * minor - major, and a minor step is taken whenever err >=
// 0, before the pixel is set. Tracing (0, 0) to (5, 2) sets (0, 0), (1, 0), (2, 1), (3, 1), (4, 2)
// and (5, 2). Because err 0 already steps, (0, 0) to (2, 1) sets (1, 1) while its reverse sets (1,
// 0).
void referenceLine(int x0, int y0, int x1, int y1, Color color, Block &block) {
    int dx = x1 - x0, dy = y1 - y0;
    int adx = std::abs(dx), ady = std::abs(dy);
    int sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    // The first endpoint is set before either loop, so a line of one point still gets its pixel.
    block.at(x0, y0) = color;
    if (ady < adx) {
        int err = 2 * ady - adx, x = x0 + sx, y = y0;
        for (;;) {
            if (err >= 0) {
                y += sy;
                err -= 2 * adx;
            }
            block.at(x, y) = color;
            err += 2 * ady;
            // The end test comes after the write, so the column x1 is always drawn, and x advances
            // only when another pixel follows.
            if (x == x1) break;
            x += sx;
        }
    } else {
        // Here ady >= adx, so y0 == y1 means both endpoints coincide. Without this return, y would
        // start one row past y1, never equal it, and the loop would run out of the block.
        if (y0 == y1) return;
        int err = 2 * adx - ady, y = y0 + sy, x = x0;
        for (;;) {
            if (err >= 0) {
                x += sx;
                err -= 2 * ady;
            }
            block.at(x, y) = color;
            err += 2 * adx;
            if (y == y1) break;
            y += sy;
        }
    }
}

// The font holds 8 bytes per code, one per glyph row, with bit 7 as the leftmost column. Only set
// bits are written, so the cell gets no background. Reading through unsigned char keeps codes 128
// to 255 positive as indexes.
void referenceText(int x, int y, const std::string &text, Color color, Block &block) {
    for (unsigned char code : text) {
        // The whole 8 x 8 cell must lie in the visible picture, not merely in the block. On width
        // 16, cells at x 0 and 8 fit (8 + 7 = 15) and one at 16 ends the text. Since the test
        // comes before each character, text starting at x -8 draws nothing, not even cells that
        // would land inside.
        if (x < 0 || x + 7 >= block.width || y < 0 || y + 7 >= block.height) return;
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i)
                if (FONT_8X8[code * 8 + j] & (1 << (7 - i))) block.at(x + i, y + j) = color;
        x += 8;
    }
}

// ---- random inputs ----

class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    // Both bounds are inclusive.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
    Color word() { return static_cast<Color>(engine_()); }
    // Alpha 0, 255 and everything between all turn up often.
    Color pixel() {
        // Red, green and blue are random. Alpha is 0 in a quarter of draws, 255 in a quarter, and
        // uniform from 0 to 255 in the remaining half.
        Color rgb = word() & 0x00FFFFFF;
        switch (between(0, 3)) {
            case 0: return rgb;
            case 1: return rgb | 0xFF000000u;
            default: return rgb | static_cast<Color>(between(0, 255)) << 24;
        }
    }
    unsigned char coverage() {
        // The same split applies to coverage: 0, 255, or any byte.
        switch (between(0, 3)) {
            case 0: return 0;
            case 1: return 255;
            default: return static_cast<unsigned char>(between(0, 255));
        }
    }
    // Visible sizes run from 1 up to the given maxima. Every pixel of the block, margin included,
    // gets a random value, so a write outside the intended pixels almost always alters one.
    ImagePtr image(int maxWidth, int maxHeight) {
        ImagePtr image = makeImage(between(1, maxWidth), between(1, maxHeight));
        for (int i = 0; i < image->textureWidth * image->textureHeight; ++i) image->pixels[i] = pixel();
        return image;
    }

private:
    std::mt19937 engine_;
};

std::string describe(const char *what, int a, int b, int c, int d) {
    return std::string(what) + " " + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ", " +
           std::to_string(d);
}

class AgainstReference : public DrawingTest {};

TEST_F(AgainstReference, CopyAndBlendRectangles) {
    Random random(0x5EED0001);
    for (int n = 0; n < CASES; ++n) {
        // Even cases copy and odd ones blend. About one case in three works within a single image.
        const bool blend = n % 2 == 1;
        const bool same = random.between(0, 2) == 0;  // within one image, often overlapping
        ImagePtr source = random.image(40, 24);
        ImagePtr other = same ? nullptr : random.image(40, 24);
        Image *destination = same ? source.get() : other.get();
        // Rectangles anywhere in the blocks, margins included.
        int w = random.between(0, std::min(source->textureWidth, destination->textureWidth));
        // Sizes may be 0 and go up to the smaller of the two blocks, so a rectangle can cover a
        // whole block.
        int h = random.between(0, std::min(source->textureHeight, destination->textureHeight));
        // max(w, 1) keeps each start a pixel of the block when a size is 0, and exact when the
        // size fills the block. With a block 32 wide, w 32 allows only sx 0, while w 0 allows sx
        // from 0 to 31.
        int sx = random.between(0, source->textureWidth - std::max(w, 1));
        int sy = random.between(0, source->textureHeight - std::max(h, 1));
        int dx = random.between(0, destination->textureWidth - std::max(w, 1));
        int dy = random.between(0, destination->textureHeight - std::max(h, 1));
        // Half of the single-image cases put the destination within 3 columns and 2 rows of the
        // source, clamped into the block, so the rectangles overlap in every direction.
        if (same && random.between(0, 1)) {  // a near neighbour of the source
            dx = std::clamp(sx + random.between(-3, 3), 0, destination->textureWidth - std::max(w, 1));
            dy = std::clamp(sy + random.between(-2, 2), 0, destination->textureHeight - std::max(h, 1));
        }
        Block expectedSource = blockFrom(source.get());
        // With one image, expected is expectedSource itself, so the reference reads and writes one
        // Block just as the real operation does. Otherwise expected is a second snapshot, taken
        // from the destination.
        Block expectedOther = same ? Block{} : blockFrom(destination);
        Block &expected = same ? expectedSource : expectedOther;
        referenceRect(blend, sx, sy, w, h, expectedSource, dx, dy, expected);
        if (blend)
            imageBlendRect(sx, sy, w, h, source.get(), dx, dy, destination);
        else
            imageCopyRect(sx, sy, w, h, source.get(), dx, dy, destination);
        std::string what = describe(blend ? "blend" : "copy", sx, sy, w, h) + " to " + std::to_string(dx) + ", " +
                           std::to_string(dy) + (same ? " in one image" : "");
        // ASSERT ends the test at the first failing case, and the message names its rectangle and
        // placement.
        ASSERT_EQ(blockOf(destination), expected.pixels) << what;
        // With two images, the source must come out unchanged as well.
        if (!same) {
            ASSERT_EQ(blockOf(source.get()), expectedSource.pixels) << what << ": source changed";
        }
    }
}

TEST_F(AgainstReference, FillRectangles) {
    Random random(0x5EED0002);
    for (int n = 0; n < CASES; ++n) {
        ImagePtr image = random.image(70, 20);
        // Sizes -1 and 0 are included. The reference loops draw nothing for them, so the real fill
        // must change nothing either.
        int w = random.between(-1, image->textureWidth);
        int h = random.between(-1, image->textureHeight);
        int x = random.between(0, image->textureWidth - std::max(w, 1));
        int y = random.between(0, image->textureHeight - std::max(h, 1));
        // The colour is any word, alpha included, and the expected block takes it as it is, with
        // no blending.
        Color color = random.word();
        Block expected = blockFrom(image.get());
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) expected.at(x + c, y + r) = color;
        imageFillRect(color, x, y, w, h, image.get());
        ASSERT_EQ(blockOf(image.get()), expected.pixels) << describe("fill", x, y, w, h);
    }
}

TEST_F(AgainstReference, CoverageMasks) {
    Random random(0x5EED0003);
    for (int n = 0; n < CASES; ++n) {
        ImagePtr image = random.image(40, 30);
        // Sizes run from -1 to 20. The pitch adds 0 to 5 padding bytes per row, and those bytes
        // hold random coverage too, so stepping rows by the wrong amount reads other values and
        // shows.
        int height = random.between(-1, 20), width = random.between(-1, 20);
        int pitch = std::max(width, 0) + random.between(0, 5);
        // The one extra byte keeps the vector from being empty when height is 0 or -1.
        std::vector<unsigned char> data(static_cast<size_t>(std::max(height, 0)) * pitch + 1);
        for (auto &value : data) value = random.coverage();
        CoverageMask mask{height, width, pitch, data.data()};
        // Often partly outside the picture on any side.
        int x = random.between(-22, image->width + 2), y = random.between(-22, image->height + 2);
        Color color = random.word();
        Block expected = blockFrom(image.get());
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                int tx = x + c, ty = y + r;
                // Clipping is against the visible picture, so margin pixels past width or height
                // must stay as they are.
                if (tx < 0 || tx >= expected.width || ty < 0 || ty >= expected.height) continue;
                expected.at(tx, ty) = referenceMask(expected.at(tx, ty), color, data[r * pitch + c]);
            }
        imageDrawMask(&mask, x, y, color, image.get());
        ASSERT_EQ(blockOf(image.get()), expected.pixels)
            << describe("mask", x, y, width, height) << " on " << image->width << " x " << image->height;
    }
}

TEST_F(AgainstReference, Lines) {
    Random random(0x5EED0004);
    for (int n = 0; n < CASES; ++n) {
        ImagePtr image = random.image(64, 48);
        // Endpoints lie anywhere in the block, margin included, because lines are not clipped to
        // the visible picture.
        int x0 = random.between(0, image->textureWidth - 1), y0 = random.between(0, image->textureHeight - 1);
        int x1 = random.between(0, image->textureWidth - 1), y1 = random.between(0, image->textureHeight - 1);
        // Every fourth case makes |dy| equal |dx| unless clamping cuts it, so the tie, which goes
        // y-major, is exercised.
        if (n % 4 == 0) y1 = std::clamp(y0 + (x1 - x0), 0, image->textureHeight - 1);  // diagonals and ties
        Color color = random.word();
        Block expected = blockFrom(image.get());
        referenceLine(x0, y0, x1, y1, color, expected);
        imageDrawLine(x0, y0, x1, y1, color, image.get());
        ASSERT_EQ(blockOf(image.get()), expected.pixels) << describe("line", x0, y0, x1, y1);
    }
}

TEST_F(AgainstReference, Text) {
    Random random(0x5EED0005);
    for (int n = 0; n < CASES; ++n) {
        ImagePtr image = random.image(64, 24);
        std::string text;
        // Texts have 0 to 9 characters with codes from 1 to 255; a 0 would end the C string passed
        // to imageDrawText.
        for (int length = random.between(0, 9); length > 0; --length)
            text += static_cast<char>(random.between(1, 255));
        // Starts from -10 to past the picture exercise the per-cell stop on every side.
        int x = random.between(-10, image->width + 2), y = random.between(-10, image->height + 2);
        Color color = random.word();
        Block expected = blockFrom(image.get());
        referenceText(x, y, text, color, expected);
        imageDrawText(x, y, text.c_str(), color, image.get());
        ASSERT_EQ(blockOf(image.get()), expected.pixels)
            << describe("text", x, y, static_cast<int>(text.size()), 0) << " on " << image->width << " x "
            << image->height;
    }
}

// The screen forms reach the same workers with stride 512 and 480 x 272.
TEST_F(AgainstReference, ScreenForms) {
    Random random(0x5EED0006);
    // expected starts as a copy of buffer 1, the one the screen forms draw into here. It is kept
    // across all steps, so each step's expectation builds on every earlier one.
    Block expected{FRAME_STRIDE, SCREEN_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT,
                   std::vector<Color>(frameBuffer(1), frameBuffer(1) + FRAME_PIXELS)};
    // One 16 x 16 buffer with pitch 16 is refilled and reused for each mask.
    std::vector<unsigned char> data(16 * 16);
    for (int n = 0; n < CASES; ++n) {
        Color color = random.word();
        switch (n % 4) {
            case 0: {
                // x up to 511 lets lines reach the hidden columns 480 to 511, which screen lines
                // do not clip.
                int x0 = random.between(0, 511), y0 = random.between(0, 271);
                int x1 = random.between(0, 511), y1 = random.between(0, 271);
                referenceLine(x0, y0, x1, y1, color, expected);
                screenDrawLine(x0, y0, x1, y1, color);
                break;
            }
            case 1: {
                for (auto &value : data) value = random.coverage();
                CoverageMask mask{random.between(1, 16), random.between(1, 16), 16, data.data()};
                // Masks up to 16 pixels on a side may stick out on any side of the 480 x 272
                // picture.
                int x = random.between(-16, 490), y = random.between(-16, 280);
                for (int r = 0; r < mask.height; ++r)
                    for (int c = 0; c < mask.width; ++c) {
                        int tx = x + c, ty = y + r;
                        if (tx >= 0 && tx < SCREEN_WIDTH && ty >= 0 && ty < SCREEN_HEIGHT)
                            expected.at(tx, ty) = referenceMask(expected.at(tx, ty), color, data[r * 16 + c]);
                    }
                screenDrawMask(&mask, x, y, color);
                break;
            }
            case 2: {
                // One code is repeated up to 70 times. At most 60 cells fit across 480 columns, so
                // long texts stop at the right edge.
                std::string text(random.between(0, 70), static_cast<char>(random.between(1, 255)));
                int x = random.between(-8, 480), y = random.between(-8, 272);
                referenceText(x, y, text, color, expected);
                screenDrawText(x, y, text.c_str(), color);
                break;
            }
            default: {
                int w = random.between(0, 64), h = random.between(0, 32);
                // Fills may also cover hidden columns, up to 511.
                int x = random.between(0, 512 - std::max(w, 1)), y = random.between(0, 272 - std::max(h, 1));
                for (int r = 0; r < h; ++r)
                    for (int c = 0; c < w; ++c) expected.at(x + c, y + r) = color;
                screenFillRect(color, x, y, w, h);
                break;
            }
        }
        // The check runs after every step, so the message names the first step that differs.
        ASSERT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), frameBuffer(1))) << "step " << n;
    }
    // Buffer 0 must still hold POISON everywhere: no screen form wrote to the buffer not being
    // drawn.
    EXPECT_TRUE(std::all_of(frameBuffer(0), frameBuffer(0) + FRAME_PIXELS, [](Color c) { return c == POISON; }));
}

}  // namespace
