// The accelerated layer's images placed anywhere, shapes, blend modes, clip
// rectangle, images in video memory and drawing into them, by the pixels
// the emulated engine leaves, against the software references of
// drawing_reference.h. Where the engine's arithmetic rounds differently
// from the reference (edges of triangles, interpolated colours), the test
// says by how much it allows.
#include <gtest/gtest.h>
#include <mirl/ge.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "drawing_reference.h"

namespace {

namespace ref = mirl::test::reference;

// Mask of the three colour channels; image draws are compared as the texel's colour under the
// destination's own alpha byte, i.e. (colour & RGB) | (before & ~RGB).
constexpr Color RGB = 0x00FFFFFF;
// Every blend mode ref::blend is checked against; the blend tests loop over all of them so each
// mode meets the same colours and background.
constexpr int ALL_MODES[] = {GFX_BLEND_ALPHA, GFX_BLEND_ADD, GFX_BLEND_MULTIPLY, GFX_BLEND_SUBTRACT, GFX_BLEND_OPAQUE};

// Each test gets a freshly started engine, a draw buffer filled with a fixed random background,
// and a 40 x 24 image of random texels; before() keeps that background so any pixel can be checked
// against what was there.
class DrawingPixels : public ::testing::Test {
protected:
    // The fixed seed makes background and texels the same on every run, so a failing pixel
    // position repeats.
    void SetUp() override {
        gfxStartup();
        std::mt19937 random(2024);
        // The background covers the whole stride, not just the visible width, so the clip test can
        // check every column of each row.
        background_.resize(FRAME_STRIDE * SCREEN_HEIGHT);
        for (Color &p : background_) p = random();
        // Copies the background into the draw buffer so the first draw of a test starts from known
        // pixels.
        restoreBackground();
        image_ = imageCreate(40, 24);  // a 64 x 32 block
        ASSERT_NE(image_, nullptr);
        // OR-ing in 0x01000000 makes every alpha odd, so no texel starts fully transparent; the
        // margin outside the 40 x 24 picture is filled too.
        for (int i = 0; i < image_->textureWidth * image_->textureHeight; ++i) image_->pixels[i] = random() | 0x01000000;
    }
    // The target goes back to the screen before the image it might name is freed, and the engine
    // is shut down last.
    void TearDown() override {
        gfxSetTarget(nullptr);
        imageFree(image_);
        gfxShutdown();
    }
    // Tests call this between cases so each case draws over the same pixels before() reports.
    void restoreBackground() { std::copy(background_.begin(), background_.end(), screenDrawBuffer()); }
    Color at(int x, int y) const { return screenDrawBuffer()[y * FRAME_STRIDE + x]; }
    Color before(int x, int y) const { return background_[y * FRAME_STRIDE + x]; }
    // Sets one alpha on the whole block, margin included, keeping each texel's colour.
    void setAlpha(Image *image, unsigned alpha) {
        for (int i = 0; i < image->textureWidth * image->textureHeight; ++i)
            image->pixels[i] = (image->pixels[i] & RGB) | alpha << 24;
    }

    Image *image_ = nullptr;
    std::vector<Color> background_;
};

// ---- blend modes, tint and fade, on sprites ----

TEST_F(DrawingPixels, FilledRectanglesBlendByEachMode) {
    // Opaque, half, alpha 1 and alpha 0 colours, so each mode meets both alpha extremes as well as
    // a partial one.
    const Color colors[] = {0xFF336699, 0x80FFFFFF, 0x01FF00FF, 0x00FFFFFF};
    for (int mode : ALL_MODES)
        for (Color color : colors) {
            restoreBackground();
            gfxSetBlendMode(mode);
            gfxFillRect(color, 30, 40, 50, 20);
            // A two-pixel margin around the 50 x 20 rectangle is checked too, so drawing past its
            // half-open edges fails.
            for (int y = 38; y < 62; ++y)
                for (int x = 28; x < 82; ++x) {
                    bool inside = x >= 30 && x < 80 && y >= 40 && y < 60;
                    Color expected = inside ? ref::blend(mode, color, before(x, y)) : before(x, y);
                    ASSERT_EQ(at(x, y), expected) << "mode " << mode << " colour " << std::hex << color << " at " << std::dec
                                                  << x << "," << y;
                }
        }
}

TEST_F(DrawingPixels, TintedAndFadedImagesBlendByEachMode) {
    // White leaves the texel unchanged, black zeroes its colour, and the zero-alpha tint makes the
    // source fully transparent.
    const Color tints[] = {0xFFFFFFFF, 0x80FF8040, 0xFF000000, 0x00FFFFFF};
    // Alpha 200 on every texel, so alpha blending gives a partial mix rather than a plain copy.
    setAlpha(image_, 200);
    for (int mode : ALL_MODES)
        for (Color tint : tints) {
            restoreBackground();
            gfxSetBlendMode(mode);
            gfxSetTint(tint);
            gfxDrawImage(0, 0, 40, 24, image_, 100, 50);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 40; ++x) {
                    // The source colour is the texel multiplied by the tint, then blended by the
                    // mode over what was there.
                    Color source = ref::modulate(tint, ref::texel(image_, x, y));
                    ASSERT_EQ(at(100 + x, 50 + y), ref::blend(mode, source, before(100 + x, 50 + y)))
                        << "mode " << mode << " tint " << std::hex << tint << std::dec << " at " << x << "," << y;
                }
        }
}

// ---- scaled and flipped images ----

TEST_F(DrawingPixels, ScaledAndFlippedImagesSampleTheirNearestTexel) {
    struct Case {
        // Source rectangle, destination rectangle and flip flags of one scaled draw.
        int sx, sy, width, height, dx, dy, dw, dh, flip;
    };
    const Case cases[] = {
        {0, 0, 40, 24, 10, 10, 120, 72, GFX_FLIP_NONE},         // three times
        {4, 2, 32, 20, 10, 10, 16, 10, GFX_FLIP_NONE},          // half
        {1, 1, 30, 20, 10, 10, 77, 13, GFX_FLIP_HORIZONTAL},    // uneven, mirrored
        {0, 3, 40, 21, 10, 10, 40, 21, GFX_FLIP_VERTICAL},      // 1:1, upside down
        {5, 0, 20, 24, 10, 10, 61, 50, GFX_FLIP_HORIZONTAL | GFX_FLIP_VERTICAL},
    };
    // Opaque texels make the expected pixel a plain texel colour under the kept destination alpha.
    setAlpha(image_, 255);
    for (const Case &c : cases) {
        restoreBackground();
        gfxSetImageFlip(c.flip);
        gfxDrawImageScaled(c.sx, c.sy, c.width, c.height, image_, c.dx, c.dy, c.dw, c.dh);
        // u0 is the texel coordinate at the destination's left edge and u1 at its right; a
        // horizontal flip swaps them, and v0 and v1 likewise for a vertical flip.
        double u0 = c.flip & GFX_FLIP_HORIZONTAL ? c.sx + c.width : c.sx, u1 = c.flip & GFX_FLIP_HORIZONTAL ? c.sx : c.sx + c.width;
        double v0 = c.flip & GFX_FLIP_VERTICAL ? c.sy + c.height : c.sy, v1 = c.flip & GFX_FLIP_VERTICAL ? c.sy : c.sy + c.height;
        // One pixel beyond each edge is checked, so the scaled draw must stop at dx + dw and dy +
        // dh.
        for (int y = c.dy - 1; y <= c.dy + c.dh; ++y)
            for (int x = c.dx - 1; x <= c.dx + c.dw; ++x) {
                bool inside = x >= c.dx && x < c.dx + c.dw && y >= c.dy && y < c.dy + c.dh;
                Color sampled = ref::nearest(image_, ref::along(x, c.dx, c.dx + c.dw, u0, u1),
                                             ref::along(y, c.dy, c.dy + c.dh, v0, v1));
                // Outside the destination the sampled value is ignored and the pixel must be
                // untouched.
                Color expected = inside ? (sampled & RGB) | (before(x, y) & ~RGB) : before(x, y);
                ASSERT_EQ(at(x, y), expected) << c.dw << "x" << c.dh << " flip " << c.flip << " at " << x << "," << y;
            }
    }
}

TEST_F(DrawingPixels, BilinearScaledImagesBlendFourTexels) {
    setAlpha(image_, 255);
    gfxSetImageFilter(GFX_FILTER_BILINEAR);
    struct Case {
        int dw, dh;
    };
    // An enlargement, an uneven reduction and a 1:1 draw, all of the whole picture.
    for (Case c : {Case{100, 60}, Case{37, 19}, Case{40, 24}}) {
        restoreBackground();
        gfxDrawImageScaled(0, 0, 40, 24, image_, 20, 30, c.dw, c.dh);
        int largest = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                double u = ref::along(x, 0, c.dw, 0, 40), v = ref::along(y, 0, c.dh, 0, 24);
                Color expected = ref::bilinear(image_, u, v, image_->textureWidth, image_->textureHeight);
                Color drawn = at(20 + x, 30 + y);
                // The engine steps u and v in fixed point: one level either way.
                ASSERT_LE(ref::distance(drawn, expected), 1) << c.dw << "x" << c.dh << " at " << x << "," << y;
                // Filtering changes only the colour; the destination's alpha byte must survive.
                ASSERT_EQ(drawn & ~RGB, before(20 + x, 30 + y) & ~RGB);
                // Records how far the filtered result strays from the nearest texel, to show
                // filtering actually happened.
                largest = std::max(largest, ref::distance(drawn, ref::nearest(image_, u, v)));
            }
        // At 1:1 every pixel centre lands on a texel centre, so the filtered and nearest results
        // may agree and the check is skipped.
        if (c.dw != 40) {
            EXPECT_GT(largest, 8) << "filtered, not nearest";
        }
    }
}

// ---- tiles ----

TEST_F(DrawingPixels, ImagesLargerThan512AreDrawnWholeInTiles) {
    // The 600-wide picture needs a 1024-wide block, which the draw must split at column 512.
    Image *wide = imageCreate(600, 20);  // 1024 x 32: two tiles across
    ASSERT_NE(wide, nullptr);
    std::mt19937 random(5);
    for (int i = 0; i < wide->textureWidth * wide->textureHeight; ++i) wide->pixels[i] = random() | 0xFF000000;
    // Source columns 300 to 699 straddle the tile boundary at 512, drawn 1:1 at (10, 100).
    gfxDrawImage(300, 2, 400, 16, wide, 10, 100);
    for (int y = 99; y <= 116; ++y)
        for (int x = 9; x <= 410; ++x) {
            bool inside = x >= 10 && x < 410 && y >= 100 && y < 116;
            Color expected = inside ? (ref::texel(wide, 300 + x - 10, 2 + y - 100) & RGB) | (before(x, y) & ~RGB) : before(x, y);
            ASSERT_EQ(at(x, y), expected) << x << "," << y;
        }
    restoreBackground();
    gfxDrawImageScaled(0, 0, 600, 20, wide, 0, 200, 300, 40);  // half across, twice down
    for (int y = 200; y < 240; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(at(x, y) & RGB, ref::texel(wide, 2 * x + 1, (y - 200) / 2) & RGB) << x << "," << y;
    imageFree(wide);
}

// ---- the clip rectangle ----

TEST_F(DrawingPixels, NothingIsDrawnOutsideTheClip) {
    setAlpha(image_, 255);
    // The clip is the half-open rectangle [50, 80) x [60, 80); every draw below, the screen clear
    // included, must stay inside it.
    gfxSetClip(50, 60, 30, 20);
    gfxFillRect(0xFF0000FF, 0, 0, 480, 272);
    gfxDrawImageScaled(0, 0, 40, 24, image_, 40, 50, 80, 48);
    gfxCopyImage(0, 0, 40, 24, image_, 70, 75);
    screenClear(0xFF00FF00);
    gfxFillRect(0xFFFF0000, 55, 65, 5, 5);
    // Every pixel of every row outside the clip, stride columns too, must still be the background.
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < FRAME_STRIDE; ++x) {
            bool inside = x >= 50 && x < 80 && y >= 60 && y < 80;
            if (!inside) {
                ASSERT_EQ(at(x, y), before(x, y)) << x << "," << y;
            }
        }
    EXPECT_EQ(at(50, 60) & RGB, 0x00FF00u) << "the clear, clipped";
    EXPECT_EQ(at(79, 79) & RGB, 0x00FF00u);
    // (57, 67) lies in the small red fill, drawn after the clear, so it shows the last draw wins
    // inside the clip.
    EXPECT_EQ(at(57, 67) & RGB, 0xFF0000u);
    // After the reset a pixel far outside the old clip is drawn again.
    gfxResetClip();
    gfxFillRect(0xFFFFFFFF, 0, 0, 1, 1);
    EXPECT_EQ(at(0, 0) & RGB, RGB);
}

// ---- images in video memory, drawing into an image ----

TEST_F(DrawingPixels, ImagesInVideoMemoryDrawAsFromMainMemory) {
    setAlpha(image_, 255);
    gfxSetImageFilter(GFX_FILTER_BILINEAR);
    gfxDrawImage(0, 0, 40, 24, image_, 10, 10);
    gfxDrawImageScaled(0, 0, 40, 24, image_, 100, 10, 90, 50);
    // The frame drawn from main memory, filter on, is the reference both video memory layouts must
    // match pixel for pixel.
    std::vector<Color> fromMain(screenDrawBuffer(), screenDrawBuffer() + FRAME_STRIDE * SCREEN_HEIGHT);
    for (int layout : {GFX_LAYOUT_LINEAR, GFX_LAYOUT_SWIZZLED}) {
        ASSERT_EQ(gfxImageToVideoMemory(image_, layout), 1);
        restoreBackground();
        gfxDrawImage(0, 0, 40, 24, image_, 10, 10);
        gfxDrawImageScaled(0, 0, 40, 24, image_, 100, 10, 90, 50);
        for (int i = 0; i < FRAME_STRIDE * SCREEN_HEIGHT; ++i)
            ASSERT_EQ(screenDrawBuffer()[i], fromMain[i]) << "layout " << layout << " at " << i % FRAME_STRIDE << "," << i / FRAME_STRIDE;
        // Back to main memory so the next layout's move starts from the same place.
        ASSERT_EQ(gfxImageToMainMemory(image_), 1);
    }
}

TEST_F(DrawingPixels, DrawingIntoAnImageThenDrawingTheImage) {
    // The image must be in video memory before gfxSetTarget accepts it.
    Image *minimap = imageCreate(100, 60);
    ASSERT_NE(minimap, nullptr);
    ASSERT_EQ(gfxImageToVideoMemory(minimap, GFX_LAYOUT_LINEAR), 1);
    setAlpha(image_, 255);

    // Drawing into the image and then drawing the image onto the screen happen in one frame, so
    // the second draw must see the results of the first.
    gfxBeginFrame();
    ASSERT_EQ(gfxSetTarget(minimap), 1);
    gfxFrameClear(0xFF102030);
    gfxFrameFillRect(0x80FFFFFF, 10, 10, 20, 20);
    gfxFrameDrawImageScaled(0, 0, 40, 24, image_, 50, 30, 20, 12);
    gfxFrameFillRect(0xFF0000FF, 95, 55, 20, 20);  // cut at the image's picture
    ASSERT_EQ(gfxSetTarget(nullptr), 1);
    gfxFrameDrawImage(0, 0, 100, 60, minimap, 200, 100);
    gfxEndFrame();

    // Rebuilds the image's expected pixels in draw order: clear, half-alpha white square,
    // half-size picture, then the red fill.
    auto expectedInImage = [&](int x, int y) {
        Color pixel = 0xFF102030;
        if (x >= 10 && x < 30 && y >= 10 && y < 30) pixel = ref::blend(GFX_BLEND_ALPHA, 0x80FFFFFF, pixel);
        // Halving 40 x 24 into 20 x 12 maps pixel (x, y) to texel (2(x - 50) + 1, 2(y - 30) + 1);
        // the opaque alpha is the cleared image's, which drawing keeps.
        if (x >= 50 && x < 70 && y >= 30 && y < 42) pixel = (ref::texel(image_, 2 * (x - 50) + 1, 2 * (y - 30) + 1) & RGB) | 0xFF000000;
        // Only pixels inside the 100 x 60 picture are asked for, so the red fill needs no upper
        // bounds here.
        if (x >= 95 && y >= 55) pixel = 0xFF0000FF;
        return pixel;
    };
    // The whole block is checked: texels outside the picture must stay 0, untouched by the clear
    // and by the fill that runs past it.
    for (int y = 0; y < minimap->textureHeight; ++y)
        for (int x = 0; x < minimap->textureWidth; ++x) {
            Color expected = x < 100 && y < 60 ? expectedInImage(x, y) : 0u;
            ASSERT_EQ(minimap->pixels[y * minimap->textureWidth + x], expected) << x << "," << y;
        }
    for (int y = 99; y <= 160; ++y)
        for (int x = 199; x <= 300; ++x) {
            bool inside = x >= 200 && x < 300 && y >= 100 && y < 160;
            // The image drawn on the screen at 1:1 shows its colours under the screen's own alpha.
            Color expected = inside ? (expectedInImage(x - 200, y - 100) & RGB) | (before(x, y) & ~RGB) : before(x, y);
            ASSERT_EQ(at(x, y), expected) << x << "," << y;
        }
    imageFree(minimap);
}

// ---- triangles: rotated images, gradients, lines, polygons ----

// A point is well inside a convex polygon when it lies at least `margin`
// pixels inside every edge, and well outside when `margin` outside one.
double signedDistance(double px, double py, double ax, double ay, double bx, double by) {
    // Distance of p from the line through a and b, signed by side: a = (0, 0), b = (1, 0), p = (0,
    // 2) gives (1 * 2 - 0) / 1 = 2.
    return ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / std::hypot(bx - ax, by - ay);
}

// Returns 1 when the point is at least margin inside every edge of a convex polygon, -1 when it is
// at least margin outside some edge, and 0 in the band between, which tests leave unchecked.
int side(double px, double py, const std::vector<GfxPoint> &polygon, double margin) {
    // The sign of this sum gives the winding, so inside comes out positive for either vertex
    // order; the square (0,0),(1,0),(1,1),(0,1) sums to -2, sign 1, and its centre is 0.5 inside
    // each edge.
    double orientation = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const GfxPoint &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
        orientation += (b.x - a.x) * (b.y + a.y);
    }
    double sign = orientation < 0 ? 1 : -1;
    // The smallest signed distance over all edges decides: inside a convex polygon every edge is
    // positive.
    double nearest = 1e9;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const GfxPoint &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
        nearest = std::min(nearest, sign * signedDistance(px, py, a.x, a.y, b.x, b.y));
    }
    if (nearest >= margin) return 1;
    if (nearest <= -margin) return -1;
    return 0;
}

// A destination rectangle turned by angle about the pivot: its corners on
// the screen, and the unturned point a pixel centre comes from.
struct Turn {
    float dx, dy, dw, dh, angle, pivotX, pivotY;

    // Corners in order top-left, top-right, bottom-right, bottom-left, each rotated by angle about
    // the pivot.
    std::vector<GfxPoint> quad() const {
        std::vector<GfxPoint> corners;
        for (auto [lx, ly] : {std::pair{dx, dy}, {dx + dw, dy}, {dx + dw, dy + dh}, {dx, dy + dh}}) {
            double rx = lx - pivotX, ry = ly - pivotY;
            corners.push_back(GfxPoint{float(pivotX + rx * std::cos(angle) - ry * std::sin(angle)),
                                       float(pivotY + rx * std::sin(angle) + ry * std::cos(angle))});
        }
        return corners;
    }
    // Rotates the pixel centre by minus angle about the pivot, giving the point of the unturned
    // rectangle it comes from.
    std::pair<double, double> back(int x, int y) const {
        double rx = x + 0.5 - pivotX, ry = y + 0.5 - pivotY;
        return {pivotX + rx * std::cos(angle) + ry * std::sin(angle), pivotY - rx * std::sin(angle) + ry * std::cos(angle)};
    }
};

TEST_F(DrawingPixels, RotatedImagesSampleTheTurnedTexel) {
    setAlpha(image_, 255);
    // An 80 x 48 destination turned 0.6 radians about its centre (220, 124), with a tint that
    // scales each channel.
    const Turn turn{180, 100, 80, 48, 0.6f, 220, 124};
    gfxSetTint(0xFFC0E0FF);
    gfxDrawImageRotated(0, 0, 40, 24, image_, turn.dx, turn.dy, turn.dw, turn.dh, turn.angle, turn.pivotX, turn.pivotY);
    std::vector<GfxPoint> quad = turn.quad();
    int checked = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            // A one-pixel margin keeps the edge pixels, where triangle edge rounding may differ,
            // out of both checks.
            int where = side(x + 0.5, y + 0.5, quad, 1.0);
            if (where < 0) {
                ASSERT_EQ(at(x, y), before(x, y)) << x << "," << y;
            }
            if (where <= 0) continue;
            // Back to the source: turn the pixel centre back about the pivot.
            auto [lx, ly] = turn.back(x, y);
            // Unturned destination position scaled to texels: 40 texels over 80 pixels across, 24
            // over 48 down.
            double u = (lx - turn.dx) * 40 / turn.dw, v = (ly - turn.dy) * 24 / turn.dh;
            // Texture coordinates interpolated across a triangle round: leave
            // out centres within 1/16 texel of a texel's edge.
            if (std::fabs(u - std::round(u)) < 0.0625 || std::fabs(v - std::round(v)) < 0.0625) continue;
            Color expected = ref::modulate(0xFFC0E0FF, ref::nearest(image_, u, v));
            ASSERT_EQ(at(x, y) & RGB, expected & RGB) << x << "," << y;
            ++checked;
        }
    // The quad covers 80 x 48 = 3840 pixels; at least 2000 must survive the skips for the test to
    // mean anything.
    EXPECT_GT(checked, 2000);
}

TEST_F(DrawingPixels, GradientRectanglesBlendTheirCorners) {
    const Color tl = 0xFF0000FF, tr = 0xFF00FF00, bl = 0xFFFF0000, br = 0xFFFFFFFF;
    // A 200 x 100 rectangle whose diagonal from top-left to bottom-right splits it into the two
    // drawn triangles.
    const int x0 = 40, y0 = 30, w = 200, h = 100;
    gfxFillGradientRect(tl, tr, bl, br, x0, y0, w, h);
    for (int y = y0 - 1; y <= y0 + h; ++y)
        for (int x = x0 - 1; x <= x0 + w; ++x) {
            bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            if (!inside) {
                ASSERT_EQ(at(x, y), before(x, y)) << x << "," << y;
                continue;
            }
            // Barycentric on the triangle of the pixel centre's side of the diagonal.
            double s = (x + 0.5 - x0) / w, t = (y + 0.5 - y0) / h;
            int expected[4];
            for (int i = 0; i < 3; ++i) {
                double a = ref::channel(tl, i), b = ref::channel(tr, i), c = ref::channel(bl, i), d = ref::channel(br, i);
                // s >= t is the top-right triangle (top-left, top-right, bottom-right), else the
                // bottom-left one; at s = t = 0.5 both give (a + d) / 2.
                double value = s >= t ? a + s * (b - a) + t * (d - b) : a + t * (c - a) + s * (d - c);
                expected[i] = static_cast<int>(value);
            }
            expected[3] = 0;
            // Colours step in fixed point across each triangle: two levels either way.
            ASSERT_LE(ref::distance(at(x, y), ref::pack(expected)), 2) << x << "," << y;
        }
}

TEST_F(DrawingPixels, LinesDrawBothEndsAndStayOnTheLine) {
    struct Case {
        int x0, y0, x1, y1;
    };
    // Horizontal, vertical drawn upward, diagonal, shallow drawn leftward, steep, and a single
    // point.
    const Case cases[] = {{10, 10, 100, 10}, {20, 200, 20, 30}, {50, 50, 150, 150}, {300, 20, 200, 70},
                          {400, 260, 420, 100}, {5, 5, 5, 5}};
    for (const Case &c : cases) {
        restoreBackground();
        gfxDrawLine(c.x0, c.y0, c.x1, c.y1, 0xFF00FFFF);
        int drawn = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                if (at(x, y) == before(x, y)) continue;
                ++drawn;
                // A drawn line pixel is the line colour under the kept destination alpha.
                ASSERT_EQ(at(x, y), (before(x, y) & ~RGB) | 0x00FFFF) << x << "," << y;
                double length = std::hypot(c.x1 - c.x0, c.y1 - c.y0);
                double off = length == 0 ? std::hypot(x - c.x0, y - c.y0)
                                         : std::fabs(signedDistance(x, y, c.x0, c.y0, c.x1, c.y1));
                // Each drawn pixel lies within 0.75 of the ideal line, or of the point when both
                // ends coincide.
                ASSERT_LE(off, 0.75) << "case " << c.x0 << "," << c.y0 << ": pixel " << x << "," << y;
            }
        // One pixel per step along the longer axis plus one: (10, 10) to (100, 10) gives 91, the
        // single point 1.
        EXPECT_EQ(drawn, std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0)) + 1) << c.x0 << "," << c.y0;
        EXPECT_NE(at(c.x0, c.y0), before(c.x0, c.y0));
        EXPECT_NE(at(c.x1, c.y1), before(c.x1, c.y1));
    }
}

TEST_F(DrawingPixels, PolygonsAndTrianglesCoverTheirInside) {
    std::vector<GfxPoint> hexagon;
    // Six corners 60 degrees apart at radius 90 about (240, 136); the triangle's fractional
    // corners test edge coverage off whole pixels.
    for (int i = 0; i < 6; ++i)
        hexagon.push_back(GfxPoint{float(240 + 90 * std::cos(i * 1.0471976)), float(136 + 90 * std::sin(i * 1.0471976))});
    const std::vector<GfxPoint> triangle = {{10.25f, 10.5f}, {100.75f, 30}, {40, 120.5f}};
    for (int mode : {GFX_BLEND_ALPHA, GFX_BLEND_ADD}) {
        restoreBackground();
        gfxSetBlendMode(mode);
        gfxFillPolygon(0xC0204080, hexagon.data(), 6);
        gfxFillTriangle(0xFF00FF00, triangle[0].x, triangle[0].y, triangle[1].x, triangle[1].y, triangle[2].x,
                        triangle[2].y);
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                // The hexagon and the triangle do not overlap, so a pixel well inside one must
                // show only that shape's blend.
                int inHexagon = side(x + 0.5, y + 0.5, hexagon, 0.6), inTriangle = side(x + 0.5, y + 0.5, triangle, 0.6);
                if (inHexagon < 0 && inTriangle < 0) {
                    ASSERT_EQ(at(x, y), before(x, y)) << x << "," << y;
                }
                if (inHexagon > 0) {
                    ASSERT_EQ(at(x, y), ref::blend(mode, 0xC0204080, before(x, y))) << x << "," << y;
                }
                if (inTriangle > 0) {
                    ASSERT_EQ(at(x, y), ref::blend(mode, 0xFF00FF00, before(x, y))) << x << "," << y;
                }
            }
    }
    // A shaded fan: each corner's colour at that corner.
    restoreBackground();
    gfxSetBlendMode(GFX_BLEND_OPAQUE);
    const GfxShadedPoint fan[4] = {{100, 100, 0xFF0000FF}, {200, 100, 0xFF00FF00}, {200, 200, 0xFFFF0000}, {100, 200, 0xFF0000FF}};
    gfxFillShadedPolygon(fan, 4);
    // Each corner's pixel is sampled just inside the fan, since the pixels at 200 lie past the
    // half-open edge.
    EXPECT_LE(ref::distance(at(100, 100), 0xFF0000FF), 3);
    EXPECT_LE(ref::distance(at(199, 101), 0xFF00FF00), 6);
    EXPECT_LE(ref::distance(at(199, 199), 0xFFFF0000), 6);
}

// ---- images one or two pixels wide ----

// The engine reads texture rows at least 16 bytes apart; rows of one or two
// pixels must still give their own texels all the way down, in every image
// draw and across the 512-row tiles.
TEST_F(DrawingPixels, NarrowImagesDrawEveryRowFromTheirOwnTexels) {
    struct Size {
        int width, height;
    };
    // One and two pixels wide, below and above the 512-row tile height.
    for (Size size : {Size{1, 100}, Size{2, 100}, Size{1, 600}, Size{2, 600}}) {
        Image *narrow = imageCreate(size.width, size.height);
        ASSERT_NE(narrow, nullptr);
        std::mt19937 random(size.width * 1000 + size.height);
        for (int i = 0; i < narrow->textureWidth * narrow->textureHeight; ++i) narrow->pixels[i] = random() | 0xFF000000;
        // Rows crossing the tile boundary at 512 in the tall ones.
        int sy = size.height > 512 ? 400 : 0, rows = size.height > 512 ? 200 : 100;
        // Names the size in failure messages, as all three draws share the loops.
        std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);

        restoreBackground();
        gfxDrawImage(0, sy, size.width, rows, narrow, 10, 20);
        for (int y = 19; y <= 20 + rows; ++y)
            for (int x = 9; x <= 10 + size.width; ++x) {
                bool inside = x >= 10 && x < 10 + size.width && y >= 20 && y < 20 + rows;
                Color expected = inside ? (ref::texel(narrow, x - 10, sy + y - 20) & RGB) | (before(x, y) & ~RGB) : before(x, y);
                ASSERT_EQ(at(x, y), expected) << name << " 1:1 at " << x << "," << y;
            }

        restoreBackground();
        // Twice as tall, except the 200-row case, which stays 1:1 down so it fits on the screen.
        const int dw = 12, dh = 2 * rows > 250 ? rows : 2 * rows;
        gfxDrawImageScaled(0, sy, size.width, rows, narrow, 30, 10, dw, dh);
        for (int y = 9; y <= 10 + dh; ++y)
            for (int x = 29; x <= 30 + dw; ++x) {
                bool inside = x >= 30 && x < 30 + dw && y >= 10 && y < 10 + dh;
                Color sampled = ref::nearest(narrow, ref::along(x, 30, 30 + dw, 0, size.width),
                                             ref::along(y, 10, 10 + dh, sy, sy + rows));
                Color expected = inside ? (sampled & RGB) | (before(x, y) & ~RGB) : before(x, y);
                ASSERT_EQ(at(x, y), expected) << name << " scaled at " << x << "," << y;
            }

        restoreBackground();
        // A tall 40 x 150 destination turned 0.4 radians about (220, 135).
        const Turn turn{200, 60, 40, 150, 0.4f, 220, 135};
        gfxDrawImageRotated(0, sy, size.width, rows, narrow, turn.dx, turn.dy, turn.dw, turn.dh, turn.angle, turn.pivotX,
                            turn.pivotY);
        std::vector<GfxPoint> quad = turn.quad();
        int checked = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 100; x < 340; ++x) {
                int where = side(x + 0.5, y + 0.5, quad, 1.0);
                if (where < 0) {
                    ASSERT_EQ(at(x, y), before(x, y)) << name << " rotated at " << x << "," << y;
                }
                if (where <= 0) continue;
                auto [lx, ly] = turn.back(x, y);
                // The rows start at sy, so the texel row is offset by it before the nearest
                // lookup.
                double u = (lx - turn.dx) * size.width / turn.dw, v = sy + (ly - turn.dy) * rows / turn.dh;
                if (std::fabs(u - std::round(u)) < 0.0625 || std::fabs(v - std::round(v)) < 0.0625) continue;
                ASSERT_EQ(at(x, y) & RGB, ref::nearest(narrow, u, v) & RGB) << name << " rotated at " << x << "," << y;
                ++checked;
            }
        // More than 3000 pixels must be checked even after the edge and texel-boundary skips.
        EXPECT_GT(checked, 3000) << name;
        imageFree(narrow);
    }
}

// A frame of many narrow draws spans several list buffers: each padded copy
// must still be in place when the engine reads it, into the screen and into
// an image.
TEST_F(DrawingPixels, NarrowImagesInAFrameThatFillsSeveralLists) {
    Image *narrow = imageCreate(1, 600);  // 1 x 1024: two tiles down
    Image *target = imageCreate(64, 64);
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(gfxImageToVideoMemory(target, GFX_LAYOUT_LINEAR), 1);
    std::mt19937 random(11);
    for (int i = 0; i < narrow->textureWidth * narrow->textureHeight; ++i) narrow->pixels[i] = random() | 0xFF000000;
    const int passes = 3;  // 8 or 16 KiB of copies per draw: some 17 lists of 1 MiB
    gfxBeginFrame();
    ASSERT_EQ(gfxSetTarget(target), 1);
    // Column x of the target takes 64 rows starting at row 500 + x, so most columns cross the tile
    // boundary at 512.
    for (int x = 0; x < 64; ++x) gfxFrameDrawImage(0, 500 + x, 1, 64, narrow, x, 0);
    ASSERT_EQ(gfxSetTarget(nullptr), 1);
    for (int pass = 0; pass < passes; ++pass)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            // Odd columns are drawn 1:1 from row 300 + x % 7; even columns stretch SCREEN_HEIGHT /
            // 2 rows from row x % 5 to twice their height.
            if (x % 2)
                gfxFrameDrawImage(0, 300 + x % 7, 1, SCREEN_HEIGHT, narrow, x, 0);
            else
                gfxFrameDrawImageScaled(0, x % 5, 1, SCREEN_HEIGHT / 2, narrow, x, 0, 1, SCREEN_HEIGHT);
        }
    gfxEndFrame();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            // Drawing keeps the target's alpha, 0 in a new image.
            ASSERT_EQ(target->pixels[y * target->textureWidth + x], ref::texel(narrow, 0, 500 + x + y) & RGB) << x << "," << y;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            // An even column's pixel y reads texel row x % 5 + y / 2, the row its stretched draw
            // samples.
            Color texel = x % 2 ? ref::texel(narrow, 0, 300 + x % 7 + y) : ref::texel(narrow, 0, x % 5 + y / 2);
            ASSERT_EQ(at(x, y), (texel & RGB) | (before(x, y) & ~RGB)) << x << "," << y;
        }
    imageFree(target);
    imageFree(narrow);
}

}  // namespace
