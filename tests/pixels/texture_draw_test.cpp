// Textured sprites as a program draws them: lists written with the module's
// own encoder (ge.h; registers without a state operation by their names),
// drawn by the engine, pixels read back from video memory and compared with
// values worked out by hand: palettes latched at their load, the swizzled
// layout, compressed blocks, bilinear filtering with wrap and clamp, and
// mipmap levels chosen by scale and bias.
#include <gtest/gtest.h>
#include <mirl/ge.h>

#include <cstdint>
#include <cstring>

#include "console.h"
#include "engine/engine.h"
#include "engine/registers.h"
#include "../ge/ge_fixture.h"
#include "../engine/list_builder.h"

namespace {

using namespace mirl::emu::engine;
using mirl::emu::console;
using mirl::emu::Engine;
using mirl::enginetest::vram;

constexpr uint32_t FRAME = 0x100000;  // video-memory offset of the test draw buffer
constexpr int WIDTH = 16, ROWS = 8;
constexpr uint32_t BACKGROUND = 0xFF000000;
enum : int { REPLACE = 3, RGBA = 1 };
enum : int { NEAREST = 0, LINEAR = 1, NEAREST_MIP_NEAREST = 4 };

alignas(16) uint32_t listBuffer[4096];
alignas(16) uint32_t texels[64];
alignas(16) uint32_t levelTexels[3][16];
alignas(16) uint32_t palette[16];

template <RegisterWord Word>
void emit(Command command, Word fields) {
    geEmit(static_cast<int>(opcode(command)), static_cast<int32_t>(fields.word));
}
void emit(Command command, uint32_t argument) { geEmit(static_cast<int>(opcode(command)), static_cast<int32_t>(argument)); }

class TextureDraw : public ::testing::Test {
protected:
    void SetUp() override {
        mirl::test::freshGeLayer();
        for (int i = 0; i < WIDTH * ROWS; ++i) vram<uint32_t>(FRAME)[i] = BACKGROUND;
    }

    // A list with every register at its start-up value, a WIDTH x ROWS
    // 8888 draw buffer, texturing on with texels replacing the colour.
    void begin() {
        mirl::enginetest::beginStartupList(listBuffer);
        geSetDrawBuffer(GE_PIXEL_8888, FRAME, WIDTH);
        geSetRegion(0, 0, WIDTH, ROWS);
        geSetScissor(0, 0, WIDTH, ROWS);
        geEnableState(GE_STATE_SCISSOR_TEST);
        geEnableState(GE_STATE_TEXTURE_2D);
        geSetTextureFunction(REPLACE, RGBA);
    }
    void end() {
        geListEnd();
        ASSERT_EQ(geSync(GE_SYNC_DRAW, 0), 0);
    }
    // Texels [u0, u1) x [v0, v1) onto pixels [x0, x1) x [y0, y1).
    static void sprite(int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1) {
        auto *v = static_cast<GeSpriteVertex *>(geListReserve(2 * sizeof(GeSpriteVertex)));
        auto u16 = [](int value) { return static_cast<uint16_t>(value); };
        auto s16 = [](int value) { return static_cast<int16_t>(value); };
        v[0] = {u16(u0), u16(v0), s16(x0), s16(y0), 0};
        v[1] = {u16(u1), u16(v1), s16(x1), s16(y1), 0};
        geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_SPRITE, 2, nullptr, v);
    }
    static uint32_t pixel(int x, int y = 0) { return vram<uint32_t>(FRAME)[y * WIDTH + x]; }
    // The colour channels only: drawing keeps the stored alpha (the stencil).
    static uint32_t rgb(int x, int y = 0) { return pixel(x, y) & 0xFFFFFF; }
};

// An 8-bit-index texture of entries 0-3 drawn 1:1 with the palette copied
// by the load command; the copy stays until the next load.
TEST_F(TextureDraw, PalettesAreLatchedWhenTheLoadRuns) {
    const uint32_t first[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080};
    const uint32_t second[4] = {0x111111, 0x222222, 0x333333, 0x444444};
    std::memcpy(palette, first, sizeof first);
    auto *indices = reinterpret_cast<uint8_t *>(texels);
    for (uint8_t i = 0; i < 4; ++i) indices[i] = i;
    auto draw = [&](bool load) {
        begin();
        const uint32_t at = mirl::enginetest::consoleAddress(palette);
        emit(Command::CLUT_ADDRESS, at & ARGUMENT_MASK);
        emit(Command::CLUT_ADDRESS_HIGH, AddressBaseWord{}.highBits(at >> 24));
        emit(Command::CLUT_FORMAT, ClutFormatWord{}.format(PixelFormat::Rgba8888).mask(0xFF));
        if (load) emit(Command::CLUT_LOAD, ClutLoadWord{}.blocks(2));  // 64 bytes: 16 entries
        geFlushTexture();
        emit(Command::TEXTURE_SYNC, 0);
        geSetTexture(0, 4, 1, 16, texels);
        geSetTextureFormat(static_cast<int>(TexelFormat::Clut8), 0, 0, 0);
        sprite(0, 0, 4, 1, 0, 0, 4, 1);
        end();
    };
    const auto before = console().engine().counters();
    draw(true);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rgb(x), first[x]) << x;
    std::memcpy(palette, second, sizeof second);
    draw(false);  // flush and sync do not reload it
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rgb(x), first[x]) << x;
    draw(true);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rgb(x), second[x]) << x;
    const auto after = console().engine().counters();
    EXPECT_EQ(after.unknown, before.unknown);
    EXPECT_EQ(after.unsupported, before.unsupported);
    EXPECT_EQ(after.faults, before.faults);
}

TEST_F(TextureDraw, SwizzledTexturesDrawAsTheirLinearImage) {
    // 8 x 8 texels of 8888: rows of 32 bytes, stored as two 16-byte x 8-row
    // blocks, the left block's eight rows first.
    uint32_t image[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) image[y][x] = static_cast<uint32_t>(y * 0x100000 + x * 0x1010 + 0x0F);
    for (int block = 0; block < 2; ++block)
        for (int y = 0; y < 8; ++y) std::memcpy(&texels[block * 32 + y * 4], &image[y][block * 4], 16);
    begin();
    geSetTexture(0, 8, 8, 8, texels);
    geSetTextureFormat(GE_PIXEL_8888, 0, 0, 1);
    sprite(0, 0, 8, 8, 0, 0, 8, 8);
    end();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(rgb(x, y), image[y][x] & 0xFFFFFF) << x << "," << y;
}

TEST_F(TextureDraw, CompressedBlocksDrawTheirColoursAndTransparentBlack) {
    // One DXT1 block with c0 <= c1: row 0 takes codes 0, 1, 2, 3 (the last
    // transparent black, which the alpha test drops); rows 1-3 code 1.
    const uint8_t block[8] = {0xE4, 0x55, 0x55, 0x55, 0x1F, 0x00, 0x00, 0xF8};
    std::memcpy(texels, block, sizeof block);
    begin();
    geSetAlphaTest(static_cast<int>(TestFunction::Greater), 0, 0xFF);
    geEnableState(GE_STATE_ALPHA_TEST);
    geSetTexture(0, 4, 4, 4, texels);
    geSetTextureFormat(static_cast<int>(TexelFormat::Dxt1), 0, 0, 0);
    sprite(0, 0, 4, 4, 0, 0, 4, 4);
    end();
    // c0 = blue 31 and c1 = red 31, widened by shifting: 0xF8; their mean 0x7C.
    const uint32_t row0[4] = {0xF80000, 0x0000F8, 0x7C007C, BACKGROUND & 0xFFFFFF};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rgb(x), row0[x]) << x;
    for (int y = 1; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(rgb(x, y), 0x0000F8u) << x << "," << y;
}

// Two texels (reds 0 and 160) stretched over four pixels: the pixel centres
// fall at texels 0.25, 0.75, 1.25 and 1.75, so the taps are a texel apart
// with weights of 4 or 12 sixteenths; the tap left of texel 0 and right of
// texel 1 repeats or clamps.
TEST_F(TextureDraw, BilinearScaledSpritesWeighTexelsInSixteenths) {
    texels[0] = 0xFF000000;
    texels[1] = 0xFF0000A0;
    texels[4] = texels[5] = 0xFFFFFFFF;  // row 1: weight 0 on every pixel
    struct Case {
        bool clampU;
        uint32_t reds[4];
    } cases[] = {
        {true, {0, 40, 120, 160}},
        {false, {40, 40, 120, 120}},
    };
    for (const Case &c : cases) {
        begin();
        geSetTexture(0, 2, 2, 4, texels);
        geSetTextureFormat(GE_PIXEL_8888, 0, 0, 0);
        geSetTextureFilter(LINEAR, LINEAR);
        emit(Command::TEXTURE_WRAP, TextureWrapWord{}.clampU(c.clampU).clampV(true));
        sprite(0, 0, 4, 1, 0, 0, 2, 1);
        end();
        for (int x = 0; x < 4; ++x) EXPECT_EQ(rgb(x), c.reds[x]) << x << (c.clampU ? " clamp" : " repeat");
    }
}

// Level 0 red (4 x 4), level 1 green (2 x 2), level 2 blue (1 x 1); four
// texels drawn onto 4, 2 or 1 pixels with mip-nearest filtering.
TEST_F(TextureDraw, MipLevelsFollowTheSpriteScaleAndTheBias) {
    constexpr uint32_t RED = 0xFF0000FF, GREEN = 0xFF00FF00, BLUE = 0xFFFF0000;
    for (uint32_t &t : levelTexels[0]) t = RED;
    for (uint32_t &t : levelTexels[1]) t = GREEN;
    for (uint32_t &t : levelTexels[2]) t = BLUE;
    struct Case {
        int pixels;
        TextureLevelMode mode;
        int bias;  // sixteenths of a level
        uint32_t colour;
    } cases[] = {
        {4, TextureLevelMode::Auto, 0, RED},         {2, TextureLevelMode::Auto, 0, GREEN},
        {1, TextureLevelMode::Auto, 0, BLUE},        {1, TextureLevelMode::Auto, -16, GREEN},
        {2, TextureLevelMode::Auto, -9, RED},        {4, TextureLevelMode::Constant, 32, BLUE},
        {1, TextureLevelMode::Constant, 0, RED},
    };
    for (const Case &c : cases) {
        begin();
        geSetTexture(0, 4, 4, 4, levelTexels[0]);
        geSetTexture(1, 2, 2, 4, levelTexels[1]);
        geSetTexture(2, 1, 1, 4, levelTexels[2]);
        geSetTextureFormat(GE_PIXEL_8888, 2, 0, 0);
        geSetTextureFilter(NEAREST_MIP_NEAREST, NEAREST);
        emit(Command::TEXTURE_LEVEL, TextureLevelWord{}.mode(c.mode).bias(c.bias));
        sprite(0, 0, c.pixels, c.pixels, 0, 0, 4, 4);
        end();
        EXPECT_EQ(pixel(0) & 0xFFFFFF, c.colour & 0xFFFFFF) << c.pixels << " pixels, bias " << c.bias;
    }
}

}  // namespace
