// The pixel pipeline fed spans directly, for the stages that only transformed
// or lit vertices reach: fog, the depth range, the secondary colour (doubled
// with the texture function), Gouraud colour and depth per pixel.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/fragment.h"
#include "engine/pixel_pipeline.h"
#include "engine/texture_sampler.h"
#include "../engine/list_builder.h"
#include "pipeline_fixture.h"

namespace {

using namespace mirl::emu::engine;
using mirl::enginetest::vram;

// Video-memory offsets of the one-row colour and depth buffers; a 16-pixel row of either ends long
// before the other begins.
constexpr uint32_t FRAME = 0x100000, DEPTH = 0x180000;
constexpr int WIDTH = 16;

alignas(16) uint32_t texture[4 * 4];

// Drawing state for already transformed vertices aimed at those two rows; each test switches on
// only the stages it checks on top of this.
FragmentState transformTarget() {
    FragmentState s;
    s.colour = {FRAME, WIDTH, 4};
    s.depth = {DEPTH, WIDTH, 2};
    s.transform = true;
    return s;
}
// Fills every pixel of both rows, so a pixel the pipeline drops keeps a value the tests can tell
// apart from a written one.
void clearRow(uint32_t colour, uint16_t z) {
    for (int x = 0; x < WIDTH; ++x) {
        vram<uint32_t>(FRAME)[x] = colour;
        vram<uint16_t>(DEPTH)[x] = z;
    }
}
uint32_t pixel(int x) { return vram<uint32_t>(FRAME)[x]; }
uint16_t depth(int x) { return vram<uint16_t>(DEPTH)[x]; }

// A flat-coloured span; x1 is exclusive, so row(0, 4, c) covers pixels 0 to 3.
SpanInput row(int x0, int x1, uint32_t colour) {
    SpanInput in;
    in.x0 = x0;
    in.x1 = x1;
    in.colour = colour;
    return in;
}

TEST(EnginePixelPipeline, FogMixesTowardTheFogColourByTheInterpolatedFactor) {
    FragmentState s = transformTarget();
    s.fog = true;
    s.fogColour = 0x0000FF;
    clearRow(0x77000000, 0);
    PixelPipeline pipeline = PixelPipeline::make(s);
    SpanInput in = row(0, 4, 0x80402010);
    in.fog = {0, 85};  // 0, 85, 170, 255
    pipeline.span(in);
    // (c f + fog (255 - f) + 255) >> 8 per channel; 255 is no fog.
    EXPECT_EQ(pixel(0), 0x770000FFu);
    // Red of pixel 1: (16 * 85 + 255 * 170 + 255) >> 8 = 175 = 0xAF; the top byte stays the 0x77
    // the row was cleared to, not the span's 0x80.
    EXPECT_EQ(pixel(1), 0x77160BAFu);
    EXPECT_EQ(pixel(2), 0x772B1660u);
    EXPECT_EQ(pixel(3), 0x77402010u);
}

TEST(EnginePixelPipeline, DepthRangeDropsPixelsOutsideItInDrawingAndClearMode) {
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "clear mode" : "drawing");
        FragmentState s = transformTarget();
        s.depthRange = true;
        s.minimumZ = 0x1000;
        s.maximumZ = 0x1200;
        s.clear = clear;
        s.clearColour = s.clearDepth = true;
        // In drawing mode the depth test passes everything, so only the range can drop a pixel;
        // clear mode writes colour and depth with no depth test.
        s.depthTest = !clear;
        s.depthFunction = TestFunction::Always;
        s.depthWrite = !clear;
        clearRow(0, 0xAAAA);
        PixelPipeline pipeline = PixelPipeline::make(s);
        SpanInput in = row(0, 8, 0xFF0000FF);
        in.z = {0xF00, 0x80};  // 0xF00, 0xF80, 0x1000 ... 0x1200, 0x1280, 0x1300
        pipeline.span(in);
        for (int x = 0; x < 8; ++x) {
            // Both bounds are inclusive: 0x1000 at pixel 2 and 0x1200 at pixel 6 pass, 0x1280 at
            // pixel 7 does not, which leaves the five pixels that pixels() reports.
            bool inside = x >= 2 && x <= 6;
            EXPECT_EQ(pixel(x), inside ? 0xFFu : 0u) << x;
            EXPECT_EQ(depth(x), inside ? 0xF00 + 0x80 * x : 0xAAAA) << x;
        }
        EXPECT_EQ(pipeline.pixels(), 5u);
    }
}

TEST(EnginePixelPipeline, SecondaryColourIsAddedAfterTheTextureFunctionAndDoubledWithIt) {
    for (uint32_t &t : texture) t = 0xFF406080;
    TextureSampler sampler;
    ASSERT_TRUE(mirl::enginetest::directTexture(texture, 2, 2, sampler));
    struct Case {
        const char *what;
        bool textured, doubling;
        uint32_t after;
    };
    // The texel is red 0x80, green 0x60, blue 0x40; the primary is 0x30, 0x20, 0x10; the secondary
    // is 1, 1, 0xF0. Blue 0x40 + 0xF0 clamps to 0xFF, and doubling gives green 2 * (0x60 + 1) =
    // 0xC2.
    const Case cases[] = {
        {"untextured: primary + secondary, clamped", false, false, 0xFF2131},
        {"replace + secondary", true, false, 0xFF6181},
        {"doubled: 2 texel + 2 secondary", true, true, 0xFFC2FF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FragmentState s = transformTarget();
        if (c.textured) s.sampler = &sampler;
        s.function = TextureFunction::Replace;
        s.functionAlpha = true;
        s.doubling = c.doubling;
        clearRow(0, 0);
        PixelPipeline pipeline = PixelPipeline::make(s);
        SpanInput in = row(0, 2, 0x80102030);
        in.secondary = 0x00F00101;
        // Every texel holds the same colour, so u and v only need to stay inside the texture.
        in.u = {0.5f, 1};
        in.v = {0.5f, 0};
        pipeline.span(in);
        EXPECT_EQ(pixel(0), c.after) << std::hex << pixel(0);
        EXPECT_EQ(pixel(1), c.after);
    }
}

TEST(EnginePixelPipeline, GouraudColourAndDepthAreFlooredPerPixel) {
    FragmentState s = transformTarget();
    s.depthTest = true;
    s.depthFunction = TestFunction::Always;
    s.depthWrite = true;
    clearRow(0x5A000000, 0xFFFF);
    PixelPipeline pipeline = PixelPipeline::make(s);
    SpanInput in = row(0, 4, 0);
    in.gouraud = true;
    // Red 0, 10.7, 21.4, 32.1 floors to 0x00, 0x0A, 0x15, 0x20; blue 10.5, 6.5, 2.5, -1.5 gives
    // 0x0A, 6, 2, 0; green 250 to 259 stops at 0xFF.
    in.red = {0, 10.7f};
    in.green = {250, 3};
    in.blue = {10.5f, -4};
    in.z = {-1.5f, 1};  // -1.5, -0.5, 0.5, 1.5: below 0 reads as 0
    pipeline.span(in);
    EXPECT_EQ(pixel(0), 0x5A0AFA00u);
    EXPECT_EQ(pixel(1), 0x5A06FD0Au);
    EXPECT_EQ(pixel(2), 0x5A02FF15u);  // green 256 clamps
    EXPECT_EQ(pixel(3), 0x5A00FF20u);  // blue -1.5 reads as 0
    EXPECT_EQ(depth(0), 0);
    EXPECT_EQ(depth(1), 0);
    EXPECT_EQ(depth(2), 0);
    EXPECT_EQ(depth(3), 1);
}

}  // namespace
