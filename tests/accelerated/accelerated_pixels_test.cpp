// Accelerated drawing in the emulated console, by the pixels it leaves in
// video memory and on the LCD.
#include <gtest/gtest.h>
#include <mirl/ge.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "console.h"
#include "display/display.h"

namespace {

using mirl::emu::console;
using mirl::emu::Display;

// Masks off the alpha byte. Sprites keep the frame buffer's alpha byte, which is the stencil, so
// expected sprite pixels are the source colour with that byte cleared to the 0 left by the clear.
constexpr uint32_t RGB = 0x00FFFFFF;
// A marker filled in before drawing. A pixel that still holds it afterwards was never written by
// the operation under test.
constexpr Color SENTINEL = 0x5EADBEEF;
// Count of Color words in one frame buffer, including the padding columns between SCREEN_WIDTH and
// FRAME_STRIDE; buffer(1) starts this many words after buffer(0).
constexpr size_t FRAME_PIXELS = FRAME_BYTES / sizeof(Color);

// Index 0 and 1 are the two frame buffers. The out-of-range test treats the first FRAME_PIXELS / 2
// words at index 2 as the depth buffer.
Color *buffer(int index) { return frameBufferBase + index * FRAME_PIXELS; }

// Writes every word of the buffer, padding columns included, so later loops over FRAME_STRIDE can
// tell padding that was written from padding that was not.
void fillFrame(Color *frame, Color color) {
    for (size_t i = 0; i < FRAME_PIXELS; ++i) frame[i] = color;
}

// Each test starts with the layer started, both frame buffers zeroed and a 150 x 20 image of
// seeded random texels. The alpha bytes are random too, so texels are mixed translucent and
// transparent until makeOpaque runs.
class AcceleratedPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // Start-up comes first, so the zero fills below are what the tests find, whatever
        // start-up's own clear wrote.
        gfxStartup();
        // Alpha 0 everywhere: the engine's clear and sprites keep the alpha
        // byte (the stencil) of 32-bit frame buffers.
        fillFrame(buffer(0), 0);
        fillFrame(buffer(1), 0);
        // The picture is 150 x 20, but its texel block is larger; textureWidth and textureHeight
        // give the block, and rows are textureWidth texels long.
        image_ = imageCreate(150, 20);
        ASSERT_NE(image_, nullptr);
        // A fixed seed makes the texels the same on every run, so a failure names the same pixel
        // values each time.
        std::mt19937 random(1234);
        // Fills the whole block, padding included, so a read from the wrong column or row finds a
        // random value rather than a zero.
        for (int i = 0; i < image_->textureWidth * image_->textureHeight; ++i) image_->pixels[i] = random();
    }
    void TearDown() override {
        imageFree(image_);
        gfxShutdown();
    }
    // Alpha 255 on every texel: each one passes the alpha test and blends to exactly its own
    // colour, so expectations need only mask off the alpha byte.
    void makeOpaque() {
        for (int i = 0; i < image_->textureWidth * image_->textureHeight; ++i) image_->pixels[i] |= 0xFF000000;
    }
    // Indexes by textureWidth, the block's row length, not by the picture's width of 150.
    Color pixel(int x, int y) const { return image_->pixels[y * image_->textureWidth + x]; }

    Image *image_ = nullptr;
};

// A full-screen clear writes the visible columns of the draw buffer only: the padding columns and
// the displayed buffer keep the sentinel.
TEST_F(AcceleratedPixels, ScreenClearFillsTheVisibleDrawnBuffer) {
    fillFrame(buffer(0), SENTINEL);
    fillFrame(buffer(1), SENTINEL);
    screenClear(0xFF336699);
    Color *drawn = screenDrawBuffer();
    // Right after start-up, buffer 1 is drawn and buffer 0 is displayed.
    ASSERT_EQ(drawn, buffer(1));
    // Runs over FRAME_STRIDE rather than SCREEN_WIDTH so that the padding columns are checked as
    // well.
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < FRAME_STRIDE; ++x) {
            // Colour, stencil (the alpha byte, to 0) and depth are cleared.
            Color expected = x < SCREEN_WIDTH ? 0x00336699 : SENTINEL;
            ASSERT_EQ(drawn[y * FRAME_STRIDE + x], expected) << x << "," << y;
        }
    // The displayed buffer is checked whole, padding included.
    for (size_t i = 0; i < FRAME_PIXELS; ++i) ASSERT_EQ(buffer(0)[i], SENTINEL) << "the displayed buffer stays";
}

// Software drawing leaves alpha 255 behind; the clear takes every pixel it
// covers back to alpha 0, in both forms and within a clip rectangle.
TEST_F(AcceleratedPixels, ClearsGiveAlphaZeroWhateverSoftwareDrawingLeft) {
    // One clear per case: which form runs, and the clip rectangle it runs under.
    struct Case {
        const char *what;
        bool frame;
        int clipX, clipY, clipWidth, clipHeight;  // a width of 0: no clip
    };
    const Case cases[] = {
        {"screenClear", false, 0, 0, 0, 0},
        {"gfxFrameClear", true, 0, 0, 0, 0},
        {"screenClear in a clip", false, 100, 50, 40, 30},
        {"gfxFrameClear in a clip", true, 7, 200, 300, 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A software fill of the whole stride leaves alpha 255 in every pixel, which the clear
        // must then take back to 0.
        screenFillRect(0xFFFFFFFF, 0, 0, FRAME_STRIDE, SCREEN_HEIGHT);
        ASSERT_EQ(screenGetPixel(0, 0), 0xFFFFFFFFu);
        // A clip is set only for cases with a positive width; the others clear the whole screen.
        if (c.clipWidth > 0) gfxSetClip(c.clipX, c.clipY, c.clipWidth, c.clipHeight);
        if (c.frame) {
            gfxBeginFrame();
            gfxFrameClear(0xFF80C0E0);
            EXPECT_EQ(gfxEndFrame(), 0);
        } else {
            screenClear(0xFF80C0E0);
        }
        // Reset before the next case's fill, so each case starts unclipped.
        gfxResetClip();
        // The cleared rectangle is the clip when there is one, otherwise the visible screen; for
        // the third case that is x 100 to 139 and y 50 to 79.
        const int x0 = c.clipWidth > 0 ? c.clipX : 0, y0 = c.clipWidth > 0 ? c.clipY : 0;
        const int x1 = c.clipWidth > 0 ? c.clipX + c.clipWidth : SCREEN_WIDTH;
        const int y1 = c.clipWidth > 0 ? c.clipY + c.clipHeight : SCREEN_HEIGHT;
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < FRAME_STRIDE; ++x) {
                const bool cleared = x >= x0 && x < x1 && y >= y0 && y < y1;
                // Inside the rectangle: the clear colour with alpha 0. Outside it, padding columns
                // included: the white fill with alpha 255.
                ASSERT_EQ(screenGetPixel(x, y), cleared ? 0x0080C0E0u : 0xFFFFFFFFu) << x << "," << y;
            }
    }
}

TEST_F(AcceleratedPixels, OpaqueImageLandsPixelForPixel) {
    makeOpaque();
    // The clear also puts depth to 0, which sprites need to pass the depth test.
    screenClear(0);
    const int dx = 100, dy = 50;
    gfxDrawImage(0, 0, 150, 20, image_, dx, dy);
    Color *drawn = screenDrawBuffer();
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            bool inside = x >= dx && x < dx + 150 && y >= dy && y < dy + 20;
            // The alpha byte of the frame buffer is the stencil: drawing keeps it (0 after the clear).
            Color expected = inside ? pixel(x - dx, y - dy) & RGB : 0;
            ASSERT_EQ(drawn[y * FRAME_STRIDE + x], expected) << x << "," << y;
        }
}

// A checkerboard of opaque texels where x + y is odd and alpha-0 texels where it is even; only
// those two alpha values occur.
TEST_F(AcceleratedPixels, TransparentPixelsLeaveTheBufferUntouched) {
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 150; ++x) {
            Color &p = image_->pixels[y * image_->textureWidth + x];
            p = (x + y) % 2 ? (p | 0xFF000000) : (p & RGB);
        }
    // Background with alpha 0, so an untouched pixel and a drawn one differ only in colour.
    screenClear(0x00203040);
    // Source rectangle (10, 5) of 120 x 15 goes to (7, 9). For example, pixel (7, 9) takes texel
    // (10, 5), where x + y = 15 is odd, so it is opaque.
    gfxDrawImage(10, 5, 120, 15, image_, 7, 9);
    Color *drawn = screenDrawBuffer();
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 120; ++x) {
            Color source = pixel(10 + x, 5 + y);
            // A nonzero alpha byte means opaque here, which gives the source colour with alpha 0;
            // an alpha of 0 leaves the clear colour.
            Color expected = source >> 24 ? source & RGB : 0x00203040;
            ASSERT_EQ(drawn[(9 + y) * FRAME_STRIDE + 7 + x], expected) << x << "," << y;
        }
}

// No clear and no makeOpaque: the block copy ignores depth and alpha, so every bit of each texel,
// random alpha included, must arrive unchanged.
TEST_F(AcceleratedPixels, CopyImageCopiesTheRectangleBitForBit) {
    Color *drawn = screenDrawBuffer();
    fillFrame(drawn, SENTINEL);
    const int sx = 5, sy = 3, width = 100, height = 15, dx = 200, dy = 100;
    gfxCopyImage(sx, sy, width, height, image_, dx, dy);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < FRAME_STRIDE; ++x) {
            bool inside = x >= dx && x < dx + width && y >= dy && y < dy + height;
            Color expected = inside ? pixel(sx + x - dx, sy + y - dy) : SENTINEL;
            ASSERT_EQ(drawn[y * FRAME_STRIDE + x], expected) << x << "," << y;
        }
}

// Three frame forms are queued between begin and end, and all of them must be on the buffer once
// gfxEndFrame returns.
TEST_F(AcceleratedPixels, FrameListDrawsEverythingByItsEnd) {
    makeOpaque();
    gfxBeginFrame();
    gfxFrameClear(0xFF0000FF);
    gfxFrameDrawImage(0, 0, 150, 20, image_, 0, 0);
    gfxFrameCopyImage(0, 0, 150, 20, image_, 300, 200);
    EXPECT_EQ(gfxEndFrame(), 0);
    Color *drawn = screenDrawBuffer();
    // The sprite keeps the clear's alpha byte of 0, so only its colour shows.
    EXPECT_EQ(drawn[0], pixel(0, 0) & RGB);
    EXPECT_EQ(drawn[19 * FRAME_STRIDE + 149], pixel(149, 19) & RGB);
    // Row 20, just below the sprite: the clear colour with the alpha byte cleared.
    EXPECT_EQ(drawn[20 * FRAME_STRIDE], 0x000000FFu);
    EXPECT_EQ(drawn[200 * FRAME_STRIDE + 300], pixel(0, 0)) << "the copy keeps the alpha byte";
    // The copy's far corner: (300 + 149, 200 + 19) holds texel (149, 19).
    EXPECT_EQ(drawn[219 * FRAME_STRIDE + 449], pixel(149, 19));
    // The last visible pixel lies outside both the sprite and the copy, so only the clear reached
    // it.
    EXPECT_EQ(drawn[271 * FRAME_STRIDE + 479], 0x000000FFu);
}

TEST_F(AcceleratedPixels, PresentShowsWhatWasDrawnOnTheLcd) {
    makeOpaque();
    screenClear(0xFF102030);
    gfxDrawImage(0, 0, 150, 20, image_, 40, 60);
    Color *drawn = screenDrawBuffer();
    screenPresent();
    // The present swaps the roles: the buffer just drawn is displayed, and the other one becomes
    // the draw buffer.
    EXPECT_EQ(screenDisplayBuffer(), drawn);
    EXPECT_NE(screenDrawBuffer(), drawn);
    // The emulated display's current frame-buffer address after the present.
    EXPECT_EQ(console().display().current().address, 0x04088000u);
    // Waits for a vertical blank so that the LCD shows the newly displayed buffer.
    sceDisplayWaitVblankStart();
    std::vector<uint8_t> lcd = console().display().lcd();
    ASSERT_EQ(lcd.size(), size_t{480} * 272 * 4);
    // LCD pixels are 4 bytes each, with red, green and blue in bytes 0 to 2. The fourth byte is
    // dropped, so the result compares with a Color masked by RGB.
    auto lcdPixel = [&](int x, int y) {
        const uint8_t *p = &lcd[(y * 480 + x) * 4];
        return static_cast<Color>(p[0] | p[1] << 8 | p[2] << 16);
    };
    EXPECT_EQ(lcdPixel(0, 0), 0x102030u);
    EXPECT_EQ(lcdPixel(479, 271), 0x102030u);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 150; ++x) ASSERT_EQ(lcdPixel(40 + x, 60 + y), pixel(x, y) & RGB) << x << "," << y;

    // The next clear goes to the other buffer; the LCD keeps the frame.
    screenClear(0xFF000000);
    // The presented buffer is untouched by the next clear.
    EXPECT_EQ(drawn[0], 0x102030u);
    // A clear colour of 0xFF000000 comes out as 0, because the clear's alpha byte is replaced by
    // the stencil value 0.
    EXPECT_EQ(screenDrawBuffer()[0], 0u);
}

// Rectangles reaching past the screen or the image never write outside
// the visible part of the drawn buffer.
TEST_F(AcceleratedPixels, OutOfRangeRectanglesStayInsideTheDrawnBuffer) {
    makeOpaque();
    screenClear(0);
    Color *drawn = screenDrawBuffer();
    // Only the padding columns of the draw buffer get the sentinel; the visible part stays 0 from
    // the clear.
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = SCREEN_WIDTH; x < FRAME_STRIDE; ++x) drawn[y * FRAME_STRIDE + x] = SENTINEL;
    fillFrame(buffer(0), SENTINEL);
    // Snapshot of the depth buffer. Neither copies nor sprites may change it.
    std::vector<Color> depth(buffer(2), buffer(2) + FRAME_PIXELS / 2);

    // Only the 10 x 7 corner fits on the screen: 480 - 470 columns and 272 - 265 rows.
    gfxCopyImage(0, 0, 150, 20, image_, 470, 265);
    // Larger than both the image block and the screen, and starting off-screen: screen pixel (0,
    // 0) receives texel (100, 5).
    gfxCopyImage(0, 0, 600, 600, image_, -100, -5);
    // Wholly off the screen, so nothing may be written.
    gfxCopyImage(0, 0, 64, 8, image_, 1000, 1000);
    // Crosses the bottom edge: rows 262 to 271 are drawn, so row 271 holds texel row 9.
    gfxDrawImage(0, 0, 150, 20, image_, 300, 262);
    // Crosses the right edge: columns 420 to 479 are drawn, so column 479 holds texel column 59.
    gfxDrawImage(0, 0, 150, 20, image_, 420, 0);
    // A destination far past the screen, which must draw nothing.
    gfxDrawImage(0, 0, 150, 20, image_, 0x7FFF0000, 0x10000);

    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = SCREEN_WIDTH; x < FRAME_STRIDE; ++x)
            ASSERT_EQ(drawn[y * FRAME_STRIDE + x], SENTINEL) << x << "," << y;
    for (size_t i = 0; i < FRAME_PIXELS; ++i) ASSERT_EQ(buffer(0)[i], SENTINEL) << "the other buffer stays";
    EXPECT_EQ(std::vector<Color>(buffer(2), buffer(2) + FRAME_PIXELS / 2), depth) << "the depth buffer stays";
    // What fits was drawn: the corner pieces.
    EXPECT_EQ(drawn[265 * FRAME_STRIDE + 470], pixel(0, 0));
    // (479 - 470, 271 - 265) gives texel (9, 6).
    EXPECT_EQ(drawn[271 * FRAME_STRIDE + 479], pixel(9, 6));
    // (449 - 300, 271 - 262) gives texel (149, 9), drawn as a sprite and so masked.
    EXPECT_EQ(drawn[271 * FRAME_STRIDE + 449], pixel(149, 9) & RGB);
    EXPECT_EQ(drawn[19 * FRAME_STRIDE + 479], pixel(59, 19) & RGB);
    // From the 600 x 600 copy at (-100, -5); none of the later sprites covers (0, 0).
    EXPECT_EQ(drawn[0], pixel(100, 5));
}

}  // namespace

namespace {

// Start-up clears the depth buffer to 0xFFFF and sprites lie at depth 0
// under a greater-or-equal depth test: nothing is drawn until a clear
// (depth 0) has run. Block copies ignore depth.
TEST_F(AcceleratedPixels, SpritesNeedAClearAfterStartup) {
    // Runs straight after SetUp, so the depth buffer still holds start-up's 0xFFFF.
    makeOpaque();
    gfxDrawImage(0, 0, 150, 20, image_, 0, 0);
    // Still 0: the sprite failed the depth test.
    EXPECT_EQ(screenDrawBuffer()[0], 0u);
    gfxCopyImage(0, 0, 150, 20, image_, 0, 0);
    // The copy wrote even though depth is still 0xFFFF.
    EXPECT_EQ(screenDrawBuffer()[0], pixel(0, 0));
    screenClear(0);
    // Zeroes the whole draw buffer, padding included, so the check below cannot be met by the
    // copy's texel left over from before.
    fillFrame(screenDrawBuffer(), 0);
    gfxDrawImage(0, 0, 150, 20, image_, 0, 0);
    // After the clear the same sprite draws, with the stencil's alpha of 0.
    EXPECT_EQ(screenDrawBuffer()[0], pixel(0, 0) & RGB);
}

}  // namespace

namespace {

// Block copies from a block wider than the transfer's 10-bit positions: a
// 2000-pixel-wide picture (a 2048-wide block) copied from columns past 1024.
TEST_F(AcceleratedPixels, CopiesFromAWideImageReadTheRightColumns) {
    // A 2000-pixel-wide picture in a 2048-wide block.
    Image *wide = imageCreate(2000, 6);
    ASSERT_NE(wide, nullptr);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < wide->textureWidth; ++x) wide->pixels[y * wide->textureWidth + x] = 0xFF000000u | y << 16 | x;
    Color *drawn = screenDrawBuffer();
    fillFrame(drawn, SENTINEL);
    struct Case {
        int sx, sy, width, height, dx, dy;
    };
    // Cases: wholly past column 1024; straddling it (columns 1021 to 1029); and columns 1998 to
    // 2037, which run past the picture's 2000 but stay inside the 2048-wide block.
    const Case cases[] = {{1500, 1, 100, 4, 10, 10}, {1021, 0, 9, 6, 10, 30}, {1998, 2, 40, 3, 10, 50}};
    for (const Case &c : cases) {
        gfxCopyImage(c.sx, c.sy, c.width, c.height, wide, c.dx, c.dy);
        // Clips against the block width, not the picture width, so here it leaves every case's
        // width unchanged.
        int width = std::min(c.width, wide->textureWidth - c.sx);
        // Runs one row and one column past each side to check that the pixels around the rectangle
        // keep the sentinel.
        for (int y = -1; y <= c.height; ++y)
            for (int x = -1; x <= width; ++x) {
                bool inside = x >= 0 && x < width && y >= 0 && y < c.height;
                Color expected = inside ? wide->pixels[(c.sy + y) * wide->textureWidth + c.sx + x] : SENTINEL;
                ASSERT_EQ(drawn[(c.dy + y) * FRAME_STRIDE + c.dx + x], expected) << c.sx << ": " << x << "," << y;
            }
    }
    imageFree(wide);
}

// More sprites in one frame than the list buffer holds: the frame goes on
// in a new list and draws every one of them.
TEST_F(AcceleratedPixels, AFrameOf30000SpritesDrawsThemAll) {
    Image *dot = imageCreate(1, 1);
    ASSERT_NE(dot, nullptr);
    dot->pixels[0] = 0xFF3377AA;
    constexpr int SPRITES = 30000;
    gfxBeginFrame();
    gfxFrameClear(0);
    // Fills the screen row by row: 30000 = 62 x 480 + 240, so rows 0 to 61 are full and row 62 is
    // covered up to column 239.
    for (int i = 0; i < SPRITES; ++i) gfxFrameDrawImage(0, 0, 1, 1, dot, i % SCREEN_WIDTH, i / SCREEN_WIDTH);
    gfxEndFrame();
    Color *drawn = screenDrawBuffer();
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
        // Covered pixels hold the dot's colour with alpha 0 from the clear's stencil; the rest
        // keep the clear's 0.
        Color expected = i < SPRITES ? 0x3377AAu : 0u;
        ASSERT_EQ(drawn[(i / SCREEN_WIDTH) * FRAME_STRIDE + i % SCREEN_WIDTH], expected) << i;
    }
    imageFree(dot);
}

}  // namespace
