// The fragment stages as a program meets them: lists written with the
// module's own encoder (ge.h), drawn by the engine, pixels read back from
// video memory and compared with values worked out by hand from the
// engine's arithmetic. One table per stage: texture function, alpha test,
// colour test, stencil test and operations in each pixel format, depth
// write, blend factors and equations, dithering, logic operations, write
// masks and clear mode.
#include <gtest/gtest.h>
#include <mirl/ge.h>

#include <cstdint>

#include "engine/engine.h"
#include "../ge/ge_fixture.h"
#include "../engine/list_builder.h"

namespace {

using mirl::enginetest::vram;

constexpr uint32_t FRAME = 0x100000;  // video-memory offsets of the test draw and depth buffers
constexpr uint32_t DEPTH = 0x180000;
constexpr int WIDTH = 16, ROWS = 4;

using namespace mirl::emu::engine;

// Registers that have no state operation in the display-list layer.
void emit(Command command, uint32_t argument) {
    geEmit(static_cast<int>(opcode(command)), static_cast<int32_t>(argument));
}
template <RegisterWord Word>
void emit(Command command, Word word) {
    emit(command, word.word);
}

// The display-list layer's codes.
enum : int { NEVER, ALWAYS, EQUAL, NOT_EQUAL, LESS, LESS_EQUAL, GREATER, GREATER_EQUAL };
enum : int { KEEP, ZERO, REPLACE, INVERT, INCREMENT, DECREMENT };
enum : int { MODULATE, DECAL, BLEND, REPLACE_TEXEL, ADD };
enum : int { COMPONENT_RGB, COMPONENT_RGBA };

alignas(16) uint32_t listBuffer[8192];
alignas(16) uint32_t texels[4 * 4];
alignas(16) uint32_t smallerTexels[4 * 2];  // level 1: 2 x 2 texels in rows of 4

class FragmentStages : public ::testing::Test {
protected:
    void SetUp() override {
        mirl::test::freshGeLayer();
        geContexts[GE_LIST_IMMEDIATE].doublingBits = 0;
    }

    // Opens a list that puts every register back to its start-up value and
    // draws into a WIDTH x ROWS buffer of `format`.
    void begin(int format) {
        format_ = format;
        mirl::enginetest::beginStartupList(listBuffer);
        geSetDrawBuffer(format, FRAME, WIDTH);
        geSetDepthBuffer(DEPTH, WIDTH);
        geSetRegion(0, 0, WIDTH, ROWS);
        geSetScissor(0, 0, WIDTH, ROWS);
        geEnableState(GE_STATE_SCISSOR_TEST);
    }
    void end() {
        geListEnd();
        ASSERT_EQ(geSync(GE_SYNC_DRAW, 0), 0);
    }

    // A sprite of one colour over [x0, x1) x [y0, y1) at depth z.
    void sprite(uint32_t colour, int x0 = 0, int x1 = 1, int y0 = 0, int y1 = 1, int z = 0) {
        auto *v = static_cast<GeClearVertex *>(geListReserve(2 * sizeof(GeClearVertex)));
        v[0] = {0, static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(z), 0};
        v[1] = {colour, static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(z), 0};
        geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_CLEAR, 2, nullptr, v);
    }
    // A 4 x 4 texture of one texel, mapped 1:1 onto [0, 4) x [0, 1).
    void texturedSprite(uint32_t texel) {
        for (uint32_t &t : texels) t = texel;
        geSetTexture(0, 4, 4, 4, texels);
        geSetTextureFormat(GE_PIXEL_8888, 0, 0, 0);
        geEnableState(GE_STATE_TEXTURE_2D);
        auto *v = static_cast<GeSpriteVertex *>(geListReserve(2 * sizeof(GeSpriteVertex)));
        v[0] = {0, 0, 0, 0, 0};
        v[1] = {4, 1, 4, 1, 0};
        geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_SPRITE, 2, nullptr, v);
    }

    int bytes() const { return format_ == GE_PIXEL_8888 ? 4 : 2; }
    uint32_t pixel(int x, int y = 0) const {
        uint32_t at = FRAME + static_cast<uint32_t>((y * WIDTH + x) * bytes());
        return bytes() == 4 ? *vram<uint32_t>(at) : *vram<uint16_t>(at);
    }
    void fill(int format, uint32_t raw) {
        format_ = format;
        for (int y = 0; y < ROWS; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                uint32_t at = FRAME + static_cast<uint32_t>((y * WIDTH + x) * bytes());
                if (bytes() == 4)
                    *vram<uint32_t>(at) = raw;
                else
                    *vram<uint16_t>(at) = static_cast<uint16_t>(raw);
            }
    }
    void fillDepth(uint16_t value) {
        for (int i = 0; i < WIDTH * ROWS; ++i) vram<uint16_t>(DEPTH)[i] = value;
    }
    uint16_t depth(int x, int y = 0) const { return vram<uint16_t>(DEPTH)[y * WIDTH + x]; }

    int format_ = GE_PIXEL_8888;
};

// Primary colour (the material colour: sprite vertices without colour)
// 0x80402010, texel 0xC0FF8040, environment colour 0x204060. The fragment's
// alpha is seen through an alpha test for equality; the stored alpha is the
// stencil, which drawing keeps.
TEST_F(FragmentStages, TextureFunctionsCombinePrimaryTexelAndEnvironment) {
    struct Case {
        int function, component;
        bool doubling;
        uint32_t rgb, alpha;
    };
    const Case cases[] = {
        {MODULATE, COMPONENT_RGBA, false, 0x401004, 0x60},  // ((p + 1) t) >> 8, alpha too
        {MODULATE, COMPONENT_RGB, false, 0x401004, 0x80},   // the primary alpha
        {DECAL, COMPONENT_RGBA, false, 0xCF6834, 0x80},     // mixed by the texel alpha
        {DECAL, COMPONENT_RGB, false, 0xFF8040, 0x80},
        {BLEND, COMPONENT_RGBA, false, 0x203024, 0x60},     // ((255 - t) p + t e + 255) >> 8
        {REPLACE_TEXEL, COMPONENT_RGBA, false, 0xFF8040, 0xC0},
        {REPLACE_TEXEL, COMPONENT_RGB, false, 0xFF8040, 0x80},
        {ADD, COMPONENT_RGBA, false, 0xFFA050, 0x60},       // p + t, clamped
        {6, COMPONENT_RGBA, false, 0xFFA050, 0x60},         // codes above add act as add
        {MODULATE, COMPONENT_RGBA, true, 0x802008, 0x60},   // doubled colour, alpha not doubled
        {ADD, COMPONENT_RGB, true, 0xFFFFA0, 0x80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << c.function << " component " << c.component
                                        << (c.doubling ? " doubled" : ""));
        SetUp();
        fill(GE_PIXEL_8888, 0x5A000000);
        begin(GE_PIXEL_8888);
        geSetMaterialColor(0x80402010);
        emit(Command::TEXTURE_ENV_COLOR, 0x204060);
        geSetTextureFunction(c.function, c.component);
        if (c.doubling) geEnableState(GE_STATE_FRAGMENT_2X);
        geSetAlphaTest(EQUAL, static_cast<int>(c.alpha), 0xFF);
        geEnableState(GE_STATE_ALPHA_TEST);
        texturedSprite(0xC0FF8040);
        end();
        EXPECT_EQ(pixel(0), 0x5A000000 | c.rgb) << std::hex << pixel(0);
        EXPECT_EQ(pixel(3), 0x5A000000 | c.rgb);
        EXPECT_EQ(pixel(4), 0x5A000000u);
    }
}

// The level of detail takes the larger texel step of both axes: a sprite
// squeezed only vertically (4 texel rows per pixel) minifies.
TEST_F(FragmentStages, ASpriteSqueezedVerticallyTakesTheSmallerLevel) {
    for (uint32_t &t : texels) t = 0xFF0000FF;
    for (uint32_t &t : smallerTexels) t = 0xFF00FF00;
    fill(GE_PIXEL_8888, 0);
    begin(GE_PIXEL_8888);
    geSetTexture(0, 4, 4, 4, texels);
    geSetTexture(1, 2, 2, 4, smallerTexels);
    geSetTextureFormat(GE_PIXEL_8888, 1, 0, 0);
    geSetTextureFilter(4, 0);  // nearest within a level, nearest level
    geSetTextureFunction(REPLACE_TEXEL, COMPONENT_RGBA);
    geEnableState(GE_STATE_TEXTURE_2D);
    auto *v = static_cast<GeSpriteVertex *>(geListReserve(2 * sizeof(GeSpriteVertex)));
    v[0] = {0, 0, 0, 0, 0};
    v[1] = {4, 4, 4, 1, 0};
    geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_SPRITE, 2, nullptr, v);
    end();
    EXPECT_EQ(pixel(0), 0x00FF00u) << std::hex << pixel(0);
    EXPECT_EQ(pixel(3), 0x00FF00u);
}

TEST_F(FragmentStages, AlphaTestComparesTheMaskedAlphaWithTheMaskedReference) {
    struct Case {
        int function, reference, mask;
        bool drawn;
    };
    // Fragment alpha 0x84.
    const Case cases[] = {
        {NEVER, 0, 0xFF, false},          {ALWAYS, 0, 0xFF, true},         {EQUAL, 0x84, 0xFF, true},
        {EQUAL, 0x80, 0xFF, false},       {EQUAL, 0x8F, 0xF0, true},       {NOT_EQUAL, 0x84, 0xFF, false},
        {LESS, 0x85, 0xFF, true},         {LESS, 0x84, 0xFF, false},       {LESS_EQUAL, 0x84, 0xFF, true},
        {GREATER, 0x83, 0xFF, true},      {GREATER, 0x84, 0xFF, false},    {GREATER_EQUAL, 0x84, 0xFF, true},
        {GREATER_EQUAL, 0x85, 0xFF, false}, {GREATER, 0x0F, 0x0F, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << c.function << " reference " << c.reference << " mask "
                                        << c.mask);
        fill(GE_PIXEL_8888, 0);
        begin(GE_PIXEL_8888);
        geSetAlphaTest(c.function, c.reference, c.mask);
        geEnableState(GE_STATE_ALPHA_TEST);
        sprite(0x84112233);
        end();
        EXPECT_EQ(pixel(0), c.drawn ? 0x112233u : 0u);
    }
}

TEST_F(FragmentStages, ColourTestComparesTheMaskedColour) {
    struct Case {
        int function;
        uint32_t reference, mask;
        bool drawn;
    };
    const Case cases[] = {
        {NEVER, 0x563412, 0xFFFFFF, false},    {ALWAYS, 0, 0, true},
        {EQUAL, 0x563412, 0xFFFFFF, true},     {EQUAL, 0x563413, 0xFFFFFF, false},
        {EQUAL, 0x563413, 0xFFFFFE, true},     {NOT_EQUAL, 0x563413, 0xFFFFFF, true},
        {NOT_EQUAL, 0xFF3412, 0x00FFFF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << c.function << std::hex << " reference " << c.reference);
        fill(GE_PIXEL_8888, 0);
        begin(GE_PIXEL_8888);
        emit(Command::COLOR_TEST_FUNCTION, ColourTestWord{}.function(static_cast<TestFunction>(c.function)));
        emit(Command::COLOR_TEST_REFERENCE, c.reference);
        emit(Command::COLOR_TEST_MASK, c.mask);
        geEnableState(GE_STATE_COLOR_TEST);
        sprite(0xFF563412);
        end();
        EXPECT_EQ(pixel(0), c.drawn ? 0x563412u : 0u);
    }
}

// Colour 0x80FF8000 drawn over one pixel whose alpha bits hold the stencil.
// In 5-6-5 that colour is 0xFC00, in 5-5-5-1 0x7E00 (+ bit 15), in 4-4-4-4
// 0x0F80 (+ the top nibble).
TEST_F(FragmentStages, StencilTestAndOperationsUseEachFormatsAlphaBits) {
    struct Case {
        const char *what;
        int format;
        uint32_t before;
        bool stencil;
        int function;
        uint32_t reference, mask;
        int stencilFail, depthFail, depthPass;
        int depthFunction;  // -1: no depth test
        uint32_t alphaWriteMask;
        uint32_t after;
    };
    const Case cases[] = {
        {"replace on pass", 3, 0x10203040, true, ALWAYS, 0x77, 0xFF, KEEP, KEEP, REPLACE, -1, 0, 0x77FF8000},
        {"reference on the left: 0x20 < 0x10 fails", 3, 0x10203040, true, LESS, 0x20, 0xFF, INCREMENT, KEEP, KEEP,
         -1, 0, 0x11203040},
        {"0x20 > 0x10 passes", 3, 0x10203040, true, GREATER, 0x20, 0xFF, KEEP, KEEP, DECREMENT, -1, 0, 0x0FFF8000},
        {"masked compare", 3, 0x10203040, true, EQUAL, 0x1F, 0xF0, KEEP, KEEP, INVERT, -1, 0, 0xEFFF8000},
        {"depth fails: zfail", 3, 0x10203040, true, ALWAYS, 0, 0xFF, KEEP, ZERO, INVERT, NEVER, 0, 0x00203040},
        {"no depth test: zpass", 3, 0x10203040, true, ALWAYS, 0, 0xFF, KEEP, ZERO, KEEP, -1, 0, 0x10FF8000},
        {"increment saturates", 3, 0xFF203040, true, NEVER, 0, 0xFF, INCREMENT, KEEP, KEEP, -1, 0, 0xFF203040},
        {"decrement saturates", 3, 0x00203040, true, NEVER, 0, 0xFF, DECREMENT, KEEP, KEEP, -1, 0, 0x00203040},
        {"codes 6 and 7 keep", 3, 0x10203040, true, NEVER, 0x55, 0xFF, 6, KEEP, KEEP, -1, 0, 0x10203040},
        {"alpha write mask", 3, 0x10203040, true, ALWAYS, 0xFF, 0xFF, KEEP, KEEP, REPLACE, -1, 0xF0, 0x1FFF8000},
        {"stencil test off keeps alpha", 3, 0x10203040, false, ALWAYS, 0xFF, 0xFF, KEEP, KEEP, REPLACE, -1, 0,
         0x10FF8000},
        {"4-bit increment", 2, 0x7123, true, NEVER, 0, 0xFF, INCREMENT, KEEP, KEEP, -1, 0, 0x8123},
        {"4-bit increment saturates", 2, 0xF123, true, NEVER, 0, 0xFF, INCREMENT, KEEP, KEEP, -1, 0, 0xF123},
        {"4-bit decrement", 2, 0x7123, true, NEVER, 0, 0xFF, DECREMENT, KEEP, KEEP, -1, 0, 0x6123},
        {"4-bit decrement saturates", 2, 0x0123, true, NEVER, 0, 0xFF, DECREMENT, KEEP, KEEP, -1, 0, 0x0123},
        {"4-bit replace", 2, 0x7123, true, ALWAYS, 0x9C, 0xFF, KEEP, KEEP, REPLACE, -1, 0, 0x9F80},
        {"4-bit read as nibble x 17", 2, 0x7123, true, LESS, 0x66, 0xFF, KEEP, KEEP, INVERT, -1, 0, 0x8F80},
        {"1-bit increment sets", 1, 0x0123, true, NEVER, 0, 0xFF, INCREMENT, KEEP, KEEP, -1, 0, 0x8123},
        {"1-bit decrement clears", 1, 0x8123, true, NEVER, 0, 0xFF, DECREMENT, KEEP, KEEP, -1, 0, 0x0123},
        {"1-bit invert", 1, 0x8123, true, ALWAYS, 0, 0xFF, KEEP, KEEP, INVERT, -1, 0, 0x7E00},
        {"1-bit replace takes bit 7", 1, 0x0123, true, ALWAYS, 0x80, 0xFF, KEEP, KEEP, REPLACE, -1, 0, 0xFE00},
        {"1-bit replace, bit 7 clear", 1, 0x8123, true, ALWAYS, 0x7F, 0xFF, KEEP, KEEP, REPLACE, -1, 0, 0x7E00},
        {"5-6-5 reads 0", 0, 0x1234, true, EQUAL, 0, 0xFF, KEEP, KEEP, REPLACE, -1, 0, 0xFC00},
        {"5-6-5 is never written", 0, 0x1234, true, EQUAL, 1, 0xFF, INCREMENT, KEEP, KEEP, -1, 0, 0x1234},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.format, c.before);
        fillDepth(0x1000);
        begin(c.format);
        emit(Command::STENCIL_TEST, StencilTestWord{}
                                        .function(static_cast<TestFunction>(c.function))
                                        .reference(c.reference)
                                        .mask(c.mask));
        emit(Command::STENCIL_OPERATION, StencilOperationWord{}
                                             .fail(static_cast<StencilOperation>(c.stencilFail))
                                             .depthFail(static_cast<StencilOperation>(c.depthFail))
                                             .depthPass(static_cast<StencilOperation>(c.depthPass)));
        if (c.stencil) geEnableState(GE_STATE_STENCIL_TEST);
        if (c.depthFunction >= 0) {
            geSetDepthTest(c.depthFunction);
            geEnableState(GE_STATE_DEPTH_TEST);
        }
        emit(Command::ALPHA_WRITE_MASK, c.alphaWriteMask);
        sprite(0x80FF8000, 0, 1, 0, 1, 0x2000);
        end();
        EXPECT_EQ(pixel(0), c.after) << std::hex << pixel(0);
        EXPECT_EQ(depth(0), 0x1000) << "a failed pixel writes no depth";
    }
}

TEST_F(FragmentStages, DepthIsWrittenOnlyWithTheTestOnAndTheMaskClear) {
    struct Case {
        bool test, masked;
        uint16_t after;
    };
    const Case cases[] = {{true, false, 0x1234}, {true, true, 0x4321}, {false, false, 0x4321}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "test " << c.test << " masked " << c.masked);
        fill(GE_PIXEL_8888, 0);
        fillDepth(0x4321);
        begin(GE_PIXEL_8888);
        geSetDepthTest(ALWAYS);
        if (c.test) geEnableState(GE_STATE_DEPTH_TEST);
        emit(Command::DEPTH_WRITE_MASK, DepthWriteMaskWord{}.masked(c.masked));
        sprite(0xFF0000FF, 0, 2, 0, 1, 0x1234);
        end();
        EXPECT_EQ(depth(1), c.after);
        EXPECT_EQ(pixel(1), 0xFFu);
    }
}

// Source 0xC0406080 over destination 0x30A0B0C0: each term is
// ((2c + 1)(2f + 1)) >> 10, rounded down, with the doubled alphas and
// 255 - 2a unclamped; one clamp at the end.
TEST_F(FragmentStages, BlendFactorsAndEquationsFollowTheTermArithmetic) {
    struct Case {
        const char *what;
        int equation, source, destination;
        uint32_t fixedA, fixedB, after;
    };
    const Case cases[] = {
        {"255 - 2 As is negative above 127", 2, 7, 4, 0, 0, 0x303F5265},
        {"2 Ad and 255 - 2 Ad", 0, 8, 9, 0, 0, 0x307B91A7},
        {"2 As goes past 255", 0, 6, 10, 0, 0, 0x306090C1},
        {"codes above 10 are the fixed colours", 0, 13, 12, 0x808080, 0x404040, 0x30485C70},
        {"equation 6 switches blending off", 6, 2, 3, 0, 0, 0x30406080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fill(GE_PIXEL_8888, 0x30A0B0C0);
        begin(GE_PIXEL_8888);
        geSetBlend(c.equation, c.source, c.destination, c.fixedA, c.fixedB);
        geEnableState(GE_STATE_BLEND);
        sprite(0xC0406080);
        end();
        EXPECT_EQ(pixel(0), c.after) << std::hex << pixel(0);
    }
}

// Matrix entries are added to R, G and B by (x & 3, y & 3), before the
// final clamp and before a 16-bit format drops the low bits.
TEST_F(FragmentStages, DitherIsAddedBeforeTheClampInEveryFormat) {
    const int32_t matrix[16] = {-8, -1, 0, 7, 1, 2, 3, 4, -4, -3, -2, -1, 5, 6, -7, -6};
    auto expected8888 = [&](uint32_t colour, int x, int y) {
        int d = matrix[(y & 3) * 4 + (x & 3)];
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8)
            out |= static_cast<uint32_t>(std::clamp(static_cast<int>((colour >> shift) & 0xFF) + d, 0, 255)) << shift;
        return out;
    };
    {
        SCOPED_TRACE("8888, clamped both ways");
        fill(GE_PIXEL_8888, 0);
        begin(GE_PIXEL_8888);
        geSetDither(matrix);
        geEnableState(GE_STATE_DITHER);
        sprite(0xFFFF80FA, 0, 8, 0, 4);
        end();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(x, y), expected8888(0xFF80FA, x, y)) << x << "," << y;
    }
    {
        SCOPED_TRACE("5-6-5 truncates after the dither");
        fill(GE_PIXEL_5650, 0);
        begin(GE_PIXEL_5650);
        geSetDither(matrix);
        geEnableState(GE_STATE_DITHER);
        sprite(0xFF000084, 0, 2);  // red 0x84: -8 gives 0x7C (0x0F), -1 gives 0x83 (0x10)
        end();
        EXPECT_EQ(pixel(0), 0x0Fu);
        EXPECT_EQ(pixel(1), 0x10u);
    }
    {
        SCOPED_TRACE("with blending the sum is clamped once, after the dither");
        fill(GE_PIXEL_8888, 0x00000082);
        begin(GE_PIXEL_8888);
        geSetDither(matrix);
        geEnableState(GE_STATE_DITHER);
        geSetBlend(0, 10, 10, 0xFFFFFF, 0xFFFFFF);  // s + d
        geEnableState(GE_STATE_BLEND);
        sprite(0xFF000082, 0, 1);  // red 130 + 130 - 8
        end();
        EXPECT_EQ(pixel(0), 0xFCu);
    }
    {
        SCOPED_TRACE("clear mode");
        fill(GE_PIXEL_8888, 0);
        begin(GE_PIXEL_8888);
        geSetDither(matrix);
        geEnableState(GE_STATE_DITHER);
        geSetClearColor(0x00808080);
        geClear(GE_CLEAR_COLOR);
        end();
        EXPECT_EQ(pixel(0, 0), 0x787878u);
        EXPECT_EQ(pixel(3, 1), 0x848484u);
    }
}

TEST_F(FragmentStages, LogicOperationsCombineRgbAndKeepTheStencil) {
    // Source 0xF0CC3C, destination 0xAA55FF (stencil 0x11).
    const uint32_t expected[16] = {0x000000, 0xA0443C, 0x508800, 0xF0CC3C, 0x0A11C3, 0xAA55FF, 0x5A99C3, 0xFADDFF,
                                   0x052200, 0xA5663C, 0x55AA00, 0xF5EE3C, 0x0F33C3, 0xAF77FF, 0x5FBBC3, 0xFFFFFF};
    for (int op = 0; op < 16; ++op) {
        SCOPED_TRACE(testing::Message() << "operation " << op);
        fill(GE_PIXEL_8888, 0x11AA55FF);
        begin(GE_PIXEL_8888);
        emit(Command::LOGIC_OPERATION, LogicOperationWord{}.operation(static_cast<LogicOperation>(op)));
        geEnableState(GE_STATE_COLOR_LOGIC_OP);
        sprite(0x80F0CC3C);
        end();
        EXPECT_EQ(pixel(0), 0x11000000 | expected[op]) << std::hex << pixel(0);
    }
}

// A 1 bit of a write mask keeps that bit of the stored pixel; 16-bit formats
// take the top bits of each channel of the masks.
TEST_F(FragmentStages, WriteMasksKeepBitsInDrawingAndClearMode) {
    struct Case {
        const char *what;
        int format;
        uint32_t before, colourMask, alphaMask;
        bool clear;
        uint32_t after;
    };
    const Case cases[] = {
        {"8888 drawing", 3, 0x5A123456, 0x0F00F0, 0x00, false, 0x5AF2FF5F},
        {"8888 clear, stencil masked", 3, 0x5A123456, 0x000000, 0xF0, true, 0x5FFFFFFF},
        {"5-6-5: red's top 5 bits, green's top 6", 0, 0x0000, 0x0000F8, 0x00, false, 0xFFE0},
        {"5-5-5-1 clear keeps bit 15 by the alpha mask", 1, 0x0000, 0x000000, 0x80, true, 0x7FFF},
        {"4-4-4-4 clear, blue's low bits are kept", 2, 0x0000, 0x0F0000, 0x00, true, 0xFFFF},
        {"4-4-4-4 blue's top nibble masked", 2, 0x0000, 0xF00000, 0x00, true, 0xF0FF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.format, c.before);
        begin(c.format);
        emit(Command::COLOR_WRITE_MASK, c.colourMask);
        emit(Command::ALPHA_WRITE_MASK, c.alphaMask);
        if (c.clear) {
            geSetClearColor(0xFFFFFFFF);
            geContexts[GE_LIST_IMMEDIATE].clearStencil = 0xFF;
            geClear(GE_CLEAR_COLOR | GE_CLEAR_STENCIL);
        } else {
            sprite(0xFFFFFFFF);
        }
        end();
        EXPECT_EQ(pixel(0), c.after) << std::hex << pixel(0);
    }
}

// Clear mode reaches every primitive the engine draws; here the colour,
// stencil and depth flags each write only their own bits, with the tests,
// texture and blending of the state left out.
TEST_F(FragmentStages, ClearModeWritesOnlyWhatItsFlagsSelect) {
    struct Case {
        int flags;
        uint32_t after;
        uint16_t depth;
    };
    const Case cases[] = {{0, 0x5A123456, 0x4321}, {GE_CLEAR_COLOR, 0x5AC0E0F0, 0x4321},
                          {GE_CLEAR_STENCIL, 0x01123456, 0x4321}, {GE_CLEAR_DEPTH, 0x5A123456, 0x0777},
                          {GE_CLEAR_COLOR | GE_CLEAR_STENCIL | GE_CLEAR_DEPTH, 0x01C0E0F0, 0x0777}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        fill(GE_PIXEL_8888, 0x5A123456);
        fillDepth(0x4321);
        begin(GE_PIXEL_8888);
        // State a clear ignores: a failing alpha test, blending, a failing depth test.
        geSetAlphaTest(NEVER, 0, 0xFF);
        geEnableState(GE_STATE_ALPHA_TEST);
        geSetBlend(0, 10, 10, 0, 0);
        geEnableState(GE_STATE_BLEND);
        geSetDepthTest(NEVER);
        geEnableState(GE_STATE_DEPTH_TEST);
        geSetClearColor(0x80C0E0F0);
        geContexts[GE_LIST_IMMEDIATE].clearStencil = 1;
        geSetClearDepth(0x0777);
        geClear(c.flags);
        end();
        EXPECT_EQ(pixel(5, 2), c.after) << std::hex << pixel(5, 2);
        EXPECT_EQ(depth(5, 2), c.depth);
    }
}

}  // namespace
