// Images wider or taller than the engine's largest texture (512 texels)
// are drawn in several textures; scaled with bilinear filtering they show
// no seam: each pixel near a tile edge mixes the texels either side of it,
// as within a tile.
#include <gtest/gtest.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A ramp of 16 steps a texel across the seam at `seam`, flat elsewhere.
int ramp(int position, int seam) { return std::clamp((position - (seam - 8)) * 16, 0, 255); }

// The channel bilinear filtering gives at source position u (texel centres at i + 0.5).
double filtered(double u, int seam) {
    const double at = u - 0.5;
    const int i = static_cast<int>(std::floor(at));
    const double f = at - i;
    return ramp(i, seam) * (1 - f) + ramp(i + 1, seam) * f;
}

class TileSeams : public ::testing::Test {
protected:
    void SetUp() override { gfxStartup(); }
    void TearDown() override {
        gfxResetDrawMode();
        gfxShutdown();
    }
};

TEST_F(TileSeams, BilinearScalingAcrossTileEdgesHasNoBand) {
    struct Case {
        const char *name;
        int width, height;
        bool alongX;
        int layout;
    };
    const Case cases[] = {
        {"across, in rows", 1024, 8, true, GFX_LAYOUT_LINEAR},
        {"across, swizzled in video memory", 1024, 8, true, GFX_LAYOUT_SWIZZLED},
        {"down", 8, 1024, false, GFX_LAYOUT_LINEAR},
    };
    constexpr int SCALE = 10, SPAN = 16;
    for (const Case &c : cases) {
        for (int seam : {256, 512, 768}) {
            SCOPED_TRACE(std::string(c.name) + ", the edge at " + std::to_string(seam));
            Image *image = imageCreate(c.width, c.height);
            ASSERT_NE(image, nullptr);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    image->pixels[y * image->textureWidth + x] = 0xFF000000u | ramp(c.alongX ? x : y, seam);
            if (c.layout == GFX_LAYOUT_SWIZZLED) {
                ASSERT_EQ(gfxImageToVideoMemory(image, c.layout), 1);
            }
            screenClear(0);
            gfxSetImageFilter(GFX_FILTER_BILINEAR);
            const int sx = c.alongX ? seam - SPAN / 2 : 0, sy = c.alongX ? 0 : seam - SPAN / 2;
            const int w = c.alongX ? SPAN : 8, h = c.alongX ? 8 : SPAN;
            gfxDrawImageScaled(sx, sy, w, h, image, 0, 0, w * SCALE, h * SCALE);
            const Color *screen = screenDrawBuffer();
            for (int i = 0; i < SPAN * SCALE; ++i) {
                const double u = (c.alongX ? sx : sy) + (i + 0.5) / SCALE;
                const int got = static_cast<int>((c.alongX ? screen[4 * SCALE * FRAME_STRIDE + i]
                                                           : screen[i * FRAME_STRIDE + 4 * SCALE]) &
                                                 0xFF);
                ASSERT_NEAR(got, filtered(u, seam), 3) << "at " << u;
            }
            imageFree(image);
        }
    }
}

}  // namespace
