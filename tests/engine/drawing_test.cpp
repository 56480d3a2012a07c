// Drawing: clear mode, textured sprites, texture functions, alpha and depth
// tests, blending, scissor and region, and clipping to the draw buffer.
#include <gtest/gtest.h>
#include <mirl/services.h>

#include <algorithm>
#include <vector>

#include "console.h"
#include "engine/engine.h"
#include "list_builder.h"

namespace {

using mirl::emu::console;
using mirl::emu::Engine;
using namespace mirl::enginetest;

// The draw buffer starts here; at most 64 x 32 pixels of 4 bytes (8192 bytes) are used, far below
// DEPTH_OFFSET, so the colour and depth buffers never overlap.
constexpr uint32_t DRAW_OFFSET = 0x100000;
constexpr uint32_t DEPTH_OFFSET = 0x180000;
constexpr int WIDTH = 64;  // pixels per row of the test buffers
constexpr int ROWS = 32;

// Global, 16-byte aligned storage that the builder writes commands into and the engine reads.
// Tests that loop over cases rebuild the builder on this same array for each case.
alignas(16) uint32_t drawList[8192];
alignas(16) uint32_t texture32[8 * 32];  // 16 x 8 texels used, rows of 32
alignas(16) uint16_t texture16[8 * 32];

// Format 3 is the only 32-bit format; formats 0, 1 and 2 are 16 bits per pixel, so addresses and
// reads switch between uint32_t and uint16_t on this test.
int bytesOf(int format) { return format == 3 ? 4 : 2; }

class EngineDraw : public ::testing::Test {
protected:
    // Runs once per test, so tests that loop over cases must also reset the builder and its state
    // themselves before each case.
    void SetUp() override { list.resetState(); }

    // Fills every pixel of the 64 x 32 buffer, so expectRectangle can tell drawn pixels from
    // untouched ones.
    void fill(int format, uint32_t raw) {
        for (int y = 0; y < ROWS; ++y)
            for (int x = 0; x < WIDTH; ++x) setPixel(format, x, y, raw);
    }
    void setPixel(int format, int x, int y, uint32_t raw) {
        // The row pitch is WIDTH pixels, the same width given to drawBuffer in target, so (x, y)
        // here matches the engine's (x, y).
        uint32_t at = DRAW_OFFSET + static_cast<uint32_t>((y * WIDTH + x) * bytesOf(format));
        if (format == 3)
            *vram<uint32_t>(at) = raw;
        else
            *vram<uint16_t>(at) = static_cast<uint16_t>(raw);
    }
    uint32_t pixel(int format, int x, int y) {
        uint32_t at = DRAW_OFFSET + static_cast<uint32_t>((y * WIDTH + x) * bytesOf(format));
        return format == 3 ? *vram<uint32_t>(at) : *vram<uint16_t>(at);
    }
    void fillDepth(uint16_t value) {
        // Uses the same pitch of WIDTH 16-bit values that target passes to depthBuffer.
        for (int i = 0; i < WIDTH * ROWS; ++i) vram<uint16_t>(DEPTH_OFFSET)[i] = value;
    }
    uint16_t depth(int x, int y) { return vram<uint16_t>(DEPTH_OFFSET)[y * WIDTH + x]; }
    void target(int format) {
        // The clip covers the whole 64 x 32 buffer with inclusive ends, so only the command under
        // test limits what is drawn.
        list.drawBuffer(format, DRAW_OFFSET, WIDTH).depthBuffer(DEPTH_OFFSET, WIDTH).clip(0, 0, WIDTH - 1, ROWS - 1);
    }
    // Ends the list and runs it through runList.
    void run() { runList(list.finishAndEnd()); }
    // Pixels equal to `inside` in [x0, x1) x [y0, y1) and to `outside` elsewhere.
    void expectRectangle(int format, int x0, int y0, int x1, int y1, uint32_t inside, uint32_t outside) {
        // Only the first five wrong pixels are reported, because the check happens before the
        // increment; the count still covers every pixel.
        int wrong = 0;
        for (int y = 0; y < ROWS; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                uint32_t expected = in ? inside : outside;
                if (pixel(format, x, y) != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixel(format, x, y)
                                  << ", expected " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }

    // The list's commands live in drawList, so a new ListBuilder on the same array starts the list
    // over.
    ListBuilder list{drawList, std::size(drawList)};
};

// Colour 0x80C0E0F0: alpha 0x80, blue 0xC0, green 0xE0, red 0xF0.
constexpr uint32_t CLEAR_COLOUR = 0x80C0E0F0;

TEST_F(EngineDraw, ClearWritesColourAndStencilByFlagInEveryFormat) {
    struct Case {
        int format;
        uint32_t before;
        int flags;
        uint32_t after;
    };
    // Flag 1 writes the colour bits, flag 2 the alpha or stencil bits, and 3 both. In 5-6-5 format
    // 0, red 0xF0>>3=0x1E, green 0xE0>>2=0x38<<5, blue 0xC0>>3=0x18<<11 give 0xC71E, and flag 2
    // changes nothing. In format 2, alpha 0x80 gives the top nibble 8, so flag 3 yields 0x8CEF.
    const Case cases[] = {
        {3, 0x11223344, 1, 0x11C0E0F0}, {3, 0x11223344, 2, 0x80223344}, {3, 0x11223344, 3, 0x80C0E0F0},
        {0, 0x1234, 1, 0xC71E},         {0, 0x1234, 2, 0x1234},         {0, 0x1234, 3, 0xC71E},
        {1, 0x1234, 1, 0x639E},         {1, 0x1234, 2, 0x9234},         {1, 0x1234, 3, 0xE39E},
        {2, 0x1234, 1, 0x1CEF},         {2, 0x1234, 2, 0x8234},         {2, 0x1234, 3, 0x8CEF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " flags " << c.flags);
        fill(c.format, c.before);
        // Starting again on drawList keeps commands from the previous case from being run a second
        // time.
        list = ListBuilder(drawList, std::size(drawList));
        list.resetState();
        target(c.format);
        list.clear(c.flags, CLEAR_COLOUR, 0, 2, 1, 10, 5);
        run();
        // The clear's corners (2,1) and (10,5) give the half-open rectangle [2,10) x [1,5).
        expectRectangle(c.format, 2, 1, 10, 5, c.after, c.before);
    }
}

TEST_F(EngineDraw, ClearWritesTheDepthBufferWithFlag4Only) {
    fill(3, 0x11223344);
    fillDepth(0x1111);
    target(3);
    // Flag 4 writes only depth: the colour buffer is unchanged in this rectangle, and the check
    // that follows expects colour only in the second rectangle.
    list.clear(4, CLEAR_COLOUR, 0xBEEF, 3, 2, 7, 9);
    list.clear(1, CLEAR_COLOUR, 0x2222, 20, 2, 24, 9);  // colour only: depth untouched
    run();
    expectRectangle(3, 20, 2, 24, 9, 0x11C0E0F0, 0x11223344);
    for (int y = 0; y < ROWS; ++y)
        for (int x = 0; x < WIDTH; ++x)
            ASSERT_EQ(depth(x, y), (x >= 3 && x < 7 && y >= 2 && y < 9) ? 0xBEEF : 0x1111) << x << "," << y;
}

TEST_F(EngineDraw, SpriteCoversThePixelsWhoseCentresLieInside) {
    fill(3, 0);
    target(3);
    // Corners in either order; right and bottom edges exclusive; empty when flat.
    list.clear(1, 0xFF, 0, 5, 4, 2, 2);
    // Zero width (x from 9 to 9), so nothing is drawn even though the rows span 9 to 20.
    list.clear(1, 0xFF, 0, 9, 9, 9, 20);
    run();
    expectRectangle(3, 2, 2, 5, 4, 0xFF, 0);
}

void makeTexture() {
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 32; ++u) {
            // The multiplication spreads the values, so a texel fetched from the wrong place
            // almost surely fails the comparison.
            uint32_t seed = static_cast<uint32_t>(v * 32 + u) * 2654435761u;
            texture32[v * 32 + u] = seed;
            // The 16-bit texels take bits 8 to 23 of the same value.
            texture16[v * 32 + u] = static_cast<uint16_t>(seed >> 8);
        }
}

TEST_F(EngineDraw, OneToOneTexturedSpriteEqualsTheTexture) {
    // Same texture and draw format: the colour bits are copied exactly and the
    // draw buffer's alpha (stencil) bits are kept.
    for (int format = 0; format < 4; ++format) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        makeTexture();
        // In format 3 the background's alpha byte 0x5A shows whether stencil bits are kept. In the
        // 16-bit formats, all ones sets whatever stencil bits there are.
        uint32_t background = format == 3 ? 0x5A000000u : 0xFFFFu;
        fill(format, background);
        list = ListBuilder(drawList, std::size(drawList));
        list.resetState();
        target(format);
        const void *pixels = format == 3 ? static_cast<const void *>(texture32) : texture16;
        list.texture(pixels, format, 4, 3, 32);
        // Vertices hold (u, v, x, y, z): texels 0..16 x 0..8 land one to one on pixels [5,21) x
        // [3,11).
        list.texturedSprite({0, 0, 5, 3, 0}, {16, 8, 21, 11, 0});
        // A part of the texture elsewhere: texels (4..11, 2..7).
        list.texturedSprite({4, 2, 30, 20, 0}, {12, 8, 38, 26, 0});
        run();
        // These are the stencil bits kept from the draw buffer: the alpha byte in format 3, the
        // top bit in format 1, the top nibble in format 2 and none in format 0.
        uint32_t stencil = format == 3 ? 0xFF000000u : format == 1 ? 0x8000u : format == 2 ? 0xF000u : 0;
        auto texel = [&](int u, int v) { return format == 3 ? texture32[v * 32 + u] : texture16[v * 32 + u]; };
        int wrong = 0;
        for (int y = 0; y < ROWS; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                uint32_t expected = background;
                if (x >= 5 && x < 21 && y >= 3 && y < 11)
                    expected = (texel(x - 5, y - 3) & ~stencil) | (background & stencil);
                if (x >= 30 && x < 38 && y >= 20 && y < 26)
                    expected = (texel(x - 30 + 4, y - 20 + 2) & ~stencil) | (background & stencil);
                if (pixel(format, x, y) != expected) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Modulate with texture alpha on, the base word for the cases below.
constexpr TextureFunctionWord MODULATE = TextureFunctionWord{}.function(TextureFunction::Modulate).alpha(true);

TEST_F(EngineDraw, ModulateMultipliesByTheColourAndDoublingDoubles) {
    struct Case {
        TextureFunctionWord function;
        uint32_t material;  // 0xAABBGGRR
        uint32_t texel;
        uint32_t expected;  // RGB drawn
    };
    // Modulate: (c + 1) * t >> 8 per channel (0xBBGGRR below).
    const Case cases[] = {
        // red (0 + 1) * 0xC0 >> 8 = 0, green 0x100 * 0x80 >> 8 = 0x80, blue 0x81 * 0x40 >> 8 = 0x20
        {MODULATE, 0xFF80FF00, 0xFF4080C0, 0x208000},
        {MODULATE, 0xFFFFFFFF, 0xFF123456, 0x123456},
        // doubled: 0x81 * 0xFF >> 8 = 0x80 -> 0x100, at most 0xFF; 0x50 -> 0xA0; 0x10 -> 0x20
        {MODULATE.doubling(true), 0xFF808080, 0xFF20A0FF, 0x20A0FF},
        {MODULATE.function(TextureFunction::Replace), 0x00000000, 0xFF123456, 0x123456},  // replace ignores the colour
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case &c = cases[i];
        // The sprite spans u 0..1, so only this first texel is read; it is stretched over a 2 x 2
        // pixel square.
        texture32[0] = c.texel;
        fill(3, 0);
        list = ListBuilder(drawList, std::size(drawList));
        list.resetState();
        target(3);
        list.texture(texture32, 3, 0, 0, 32).command(Command::TEXTURE_FUNCTION, c.function);
        list.command(Command::MATERIAL_AMBIENT, ColourWord{}.colour(c.material & 0xFFFFFF))
            .command(Command::MATERIAL_ALPHA, AlphaWord{}.alpha(c.material >> 24));
        list.texturedSprite({0, 0, 1, 1, 0}, {1, 1, 3, 3, 0});
        run();
        // The expected values have a zero alpha byte because the fill's 0 stencil is kept.
        expectRectangle(3, 1, 1, 3, 3, c.expected, 0);
    }
}

// Three texels of alpha 0x7F, 0x80, 0x81 against reference 0x80.
TEST_F(EngineDraw, AlphaTestComparesTexelAlphaWithTheReference) {
    const uint32_t alphas[3] = {0x7F, 0x80, 0x81};
    struct Case {
        uint32_t function, mask;
        bool drawn[3];
    };
    // Functions 0 to 7 read as never, always, equal, not equal, less, less or equal, greater,
    // greater or equal; for example, function 4 draws only the 0x7F texel. With mask 0xF0, 0x80 &
    // 0xF0 and 0x81 & 0xF0 both equal 0x80, but 0x7F & 0xF0 = 0x70, so only the last two pass
    // equal.
    const Case cases[] = {
        {0, 0xFF, {false, false, false}}, {1, 0xFF, {true, true, true}},  {2, 0xFF, {false, true, false}},
        {3, 0xFF, {true, false, true}},   {4, 0xFF, {true, false, false}}, {5, 0xFF, {true, true, false}},
        {6, 0xFF, {false, false, true}},  {7, 0xFF, {false, true, true}},  {2, 0xF0, {false, true, true}},
    };
    // Each texel carries its test alpha over the same colour 0xABCDEF, so a drawn pixel becomes
    // 0x01ABCDEF, keeping the fill's alpha byte.
    for (int i = 0; i < 3; ++i) texture32[i] = alphas[i] << 24 | 0x00ABCDEF;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << c.function << " mask " << c.mask);
        fill(3, 0x01010101);
        list = ListBuilder(drawList, std::size(drawList));
        list.resetState();
        target(3);
        list.texture(texture32, 3, 2, 0, 32);
        list.command(Command::ALPHA_TEST, AlphaTestWord{}
                                              .function(static_cast<TestFunction>(c.function))
                                              .reference(0x80)
                                              .mask(c.mask));
        list.enable(Command::ALPHA_TEST_ENABLE);
        // This is one row at y 0, covering pixels x 0..3 with texels u 0..3.
        list.texturedSprite({0, 0, 0, 0, 0}, {3, 1, 3, 1, 0});
        run();
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixel(3, x, 0), c.drawn[x] ? 0x01ABCDEFu : 0x01010101u) << "texel " << x;
    }
}

TEST_F(EngineDraw, AlphaTestDiscardsTransparentTexels) {
    // Every third texel, starting at u 0, has alpha 0 and fails Greater than reference 0, leaving
    // the fill there.
    for (int u = 0; u < 16; ++u) texture32[u] = (u % 3 == 0 ? 0u : 0xFF000000u) | 0x334455;
    fill(3, 0x01010101);
    target(3);
    list.texture(texture32, 3, 4, 0, 32)
        .command(Command::ALPHA_TEST, AlphaTestWord{}.function(TestFunction::Greater).reference(0).mask(0xFF))
        .enable(Command::ALPHA_TEST_ENABLE);
    // The sprite covers only row y 4, x 0..16, one pixel per texel.
    list.texturedSprite({0, 0, 0, 4, 0}, {16, 1, 16, 5, 0});
    run();
    for (int y = 4; y < 5; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(pixel(3, x, y), x % 3 == 0 ? 0x01010101u : 0x01334455u) << x;
}

// Depth buffer 1000 under three columns drawn at depth 999, 1000 and 1001.
TEST_F(EngineDraw, DepthTestComparesWithTheDepthBufferAndWritesWhenPassing) {
    const uint16_t depths[3] = {999, 1000, 1001};
    struct Case {
        uint32_t function;
        bool drawn[3];
    };
    // This uses the same numbering as the alpha test, with the fragment compared against the
    // stored 1000. Function 4 passes only depth 999, and function 7 passes 1000 and 1001.
    const Case cases[] = {
        {0, {false, false, false}}, {1, {true, true, true}},   {2, {false, true, false}}, {3, {true, false, true}},
        {4, {true, false, false}},  {5, {true, true, false}},  {6, {false, false, true}},  {7, {false, true, true}},
    };
    for (const Case &c : cases) {
        // With the write mask set, a passing column is still coloured, but the depth buffer keeps
        // 1000.
        for (bool writeMasked : {false, true}) {
            SCOPED_TRACE(testing::Message() << "function " << c.function << " mask " << writeMasked);
            fill(3, 0);
            fillDepth(1000);
            list = ListBuilder(drawList, std::size(drawList));
            list.resetState();
            target(3);
            list.command(Command::DEPTH_TEST, DepthTestWord{}.function(static_cast<TestFunction>(c.function)))
                .enable(Command::DEPTH_TEST_ENABLE)
                .command(Command::DEPTH_WRITE_MASK, DepthWriteMaskWord{}.masked(writeMasked));
            for (int i = 0; i < 3; ++i)
                list.sprite({0, static_cast<int16_t>(i), 0, 0, 0},
                            {0xFF0000FFu, static_cast<int16_t>(i + 1), 1, static_cast<int16_t>(depths[i]), 0});
            run();
            for (int i = 0; i < 3; ++i) {
                // Only red 0xFF shows, because the alpha byte stays 0 from the fill.
                EXPECT_EQ(pixel(3, i, 0), c.drawn[i] ? 0x000000FFu : 0u) << "column " << i;
                EXPECT_EQ(depth(i, 0), c.drawn[i] && !writeMasked ? depths[i] : 1000) << "column " << i;
            }
        }
    }
}

// The blend term and equations, computed independently per channel.
uint32_t term(uint32_t c, uint32_t f) { return ((2 * c + 1) * (2 * f + 1)) >> 10; }

TEST_F(EngineDraw, BlendingGivesTheTermFormula) {
    struct Case {
        uint32_t equation, source, destination, fixedA, fixedB;
    };
    // Factor codes as the pick below reads them: 0 the other colour, 1 its complement, 2 source
    // alpha, 3 its complement, 5 one minus destination alpha, 6 twice source alpha, and 10 the
    // fixed colour.
    const Case cases[] = {
        {0, 2, 3, 0, 0},               // source alpha, one minus source alpha, add
        {1, 10, 10, 0x808080, 0x404040},  // fixed factors, subtract
        {2, 10, 10, 0xFFFFFF, 0x204060},  // reverse subtract
        {0, 0, 1, 0, 0},                  // destination colour, one minus source colour
        {3, 2, 3, 0, 0}, {4, 2, 3, 0, 0}, {5, 2, 3, 0, 0},  // min, max, absolute difference
        {0, 6, 5, 0, 0},                  // doubled source alpha, one minus destination alpha
    };
    // The alphas 0xFF, 0x80, 0x00 and 0x40 cover full, half and zero weight.
    const uint32_t sources[] = {0xFF0080FF, 0x80C86432, 0x00FFFFFF, 0x40102030};
    const uint32_t destination = 0x7F3C96FA;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "equation " << c.equation << " factors " << c.source << ","
                                        << c.destination);
        fill(3, destination);
        list = ListBuilder(drawList, std::size(drawList));
        list.resetState();
        target(3);
        list.command(Command::BLEND, BlendWord{}
                                         .source(static_cast<BlendFactor>(c.source))
                                         .destination(static_cast<BlendFactor>(c.destination))
                                         .equation(static_cast<BlendEquation>(c.equation)))
            .command(Command::BLEND_FIXED_A, ColourWord{}.colour(c.fixedA))
            .command(Command::BLEND_FIXED_B, ColourWord{}.colour(c.fixedB))
            .enable(Command::BLENDING);
        for (int i = 0; i < 4; ++i)
            list.sprite({0, static_cast<int16_t>(i), 0, 0, 0}, {sources[i], static_cast<int16_t>(i + 1), 1, 0, 0});
        run();
        for (int i = 0; i < 4; ++i) {
            // Each channel is computed on its own. For case {0,2,3} and source 0xFF0080FF, red
            // gives term(255,255) = 511*511>>10 = 255 plus term(250,0) = 501>>10 = 0, so 255.
            uint32_t s = sources[i], d = destination, sa = s >> 24, da = d >> 24;
            uint32_t expected = d & 0xFF000000u;  // the stencil stays
            for (int shift = 0; shift < 24; shift += 8) {
                int sc = static_cast<int>(s >> shift & 0xFF), dc = static_cast<int>(d >> shift & 0xFF);
                // The source term takes its colour factor from the destination, and the
                // destination term from the source, as the calls below pass them.
                auto pick = [&](uint32_t which, uint32_t other, uint32_t fixed) -> uint32_t {
                    switch (which) {
                    case 0: return other >> shift & 0xFF;
                    case 1: return 255 - (other >> shift & 0xFF);
                    case 2: return sa;
                    case 3: return 255 - sa;
                    case 5: return 255 - da;
                    case 6: return 2 * sa;  // not clamped: up to 510
                    default: return fixed >> shift & 0xFF;
                    }
                };
                int ts = static_cast<int>(term(static_cast<uint32_t>(sc), pick(c.source, d, c.fixedA)));
                int td = static_cast<int>(term(static_cast<uint32_t>(dc), pick(c.destination, s, c.fixedB)));
                // Equations 3 to 5 use the raw channels and ignore the factors.
                int v = c.equation == 0   ? ts + td
                        : c.equation == 1 ? ts - td
                        : c.equation == 2 ? td - ts
                        : c.equation == 3 ? std::min(sc, dc)
                        : c.equation == 4 ? std::max(sc, dc)
                                          : std::abs(sc - dc);
                // Subtraction can go below 0 and the doubled factor above 255, so the result is
                // clamped to a byte.
                expected |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
            }
            EXPECT_EQ(pixel(3, i, 0), expected) << std::hex << "source " << s;
        }
    }
}

TEST_F(EngineDraw, BlendingKnownColours) {
    // Half-transparent white over black with the module's blend: 128 per channel
    // ((511 * 257) >> 10 = 128, plus (1 * 255) >> 10 = 0).
    fill(3, 0xFF000000);
    target(3);
    list.command(Command::BLEND, BlendWord{}
                                     .source(BlendFactor::SourceAlpha)
                                     .destination(BlendFactor::OneMinusSourceAlpha)
                                     .equation(BlendEquation::Add))
        .enable(Command::BLENDING);
    // A 2 x 2 sprite at the origin; its pixel (1,1) is checked.
    list.sprite({0, 0, 0, 0, 0}, {0x80FFFFFF, 2, 2, 0, 0});
    run();
    EXPECT_EQ(pixel(3, 1, 1), 0xFF808080u);
}

TEST_F(EngineDraw, ScissorAndRegionClip) {
    fill(3, 0);
    target(3);
    // Inclusive ends 4..9 and 2..6 become the half-open [4,10) x [2,7) checked below.
    list.scissor(4, 2, 9, 6);  // inclusive ends
    // The clear covers the whole buffer, so the scissor alone decides what is drawn.
    list.clear(1, 0xFF, 0, 0, 0, WIDTH, ROWS);
    run();
    expectRectangle(3, 4, 2, 10, 7, 0xFF, 0);

    fill(3, 0);
    list = ListBuilder(drawList, std::size(drawList));
    list.resetState();
    target(3);
    // Also inclusive: 6..20 and 3..5 become [6,21) x [3,6), inside the 0..63 x 0..31 clip that
    // target sets.
    list.region(6, 3, 20, 5);  // inside the scissor
    list.clear(1, 0xFF, 0, 0, 0, WIDTH, ROWS);
    run();
    expectRectangle(3, 6, 3, 21, 6, 0xFF, 0);
}

TEST_F(EngineDraw, DrawingStaysInsideTheDrawBuffer) {
    // Columns past the buffer width would land on the next row: not drawn.
    fill(3, 0);
    target(3);
    // The clip is widened far past the buffer, so only the buffer's own width of 64 can stop the
    // 60..200 clear.
    list.clip(0, 0, 1023, 1023);
    // Only x 60..63 of rows 2 and 3 are drawn.
    list.clear(1, 0xFF, 0, 60, 2, 200, 4);
    // Negative coordinates start at the buffer's edge.
    list.clear(1, 0xFF, 0, -50, -50, 3, 1);
    run();
    for (int y = 0; y < ROWS; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            bool in = (x >= 60 && y >= 2 && y < 4) || (x < 3 && y < 1);
            ASSERT_EQ(pixel(3, x, y), in ? 0xFFu : 0u) << x << "," << y;
        }
}

TEST_F(EngineDraw, BuffersAtTheEndOfVideoMemoryAreClipped) {
    // Two rows of the draw buffer fit in video memory; the rest is not drawn.
    constexpr uint32_t offset = VRAM_SIZE - 2 * WIDTH * 4;
    // Room is left for exactly two 64-pixel rows of 4 bytes (512 bytes) before VRAM_SIZE.
    for (uint32_t i = 0; i < 2 * WIDTH; ++i) vram<uint32_t>(offset)[i] = 0;
    // The pixel counter is read before the run, so the difference counts only this clear's writes:
    // exactly 128, the two rows that fit.
    uint64_t pixels = console().engine().counters().pixels;
    list.drawBuffer(3, offset, WIDTH).clip(0, 0, 1023, 1023);
    list.clear(1, 0x123456, 0, 0, 0, WIDTH, 200);
    run();
    for (uint32_t i = 0; i < 2 * WIDTH; ++i) ASSERT_EQ(vram<uint32_t>(offset)[i], 0x123456u) << i;
    EXPECT_EQ(console().engine().counters().pixels, pixels + 2 * WIDTH);

    // One row of the depth buffer fits.
    constexpr uint32_t depthOffset = VRAM_SIZE - WIDTH * 2;
    for (uint32_t i = 0; i < WIDTH; ++i) vram<uint16_t>(depthOffset)[i] = 0;
    fill(3, 0);
    list = ListBuilder(drawList, std::size(drawList));
    list.resetState().drawBuffer(3, DRAW_OFFSET, WIDTH).depthBuffer(depthOffset, WIDTH).clip(0, 0, 1023, 1023);
    // Flag 4 writes depth only, so the colour buffer must stay all 0, which the empty rectangle
    // check below confirms.
    list.clear(4, 0x123456, 0x7777, 0, 0, WIDTH, 200);
    run();
    for (uint32_t i = 0; i < WIDTH; ++i) ASSERT_EQ(vram<uint16_t>(depthOffset)[i], 0x7777) << i;
    expectRectangle(3, 0, 0, 0, 0, 0, 0);
}

TEST_F(EngineDraw, UnsupportedAndFaultyDrawsAreCountedAndSkipped) {
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        uint64_t unsupported, faults;
    };
    // Static, so the vertices stay at the same address while the list that points to them runs.
    alignas(4) static ColourVertex vertices[2] = {{0, 0, 0, 0, 0}, {0xFF, 4, 4, 0, 0}};
    const void *at = uncached(vertices);
    // The vertex address is given as a base word plus a low word, both taken from the same
    // uncached address.
    const uint32_t base = word(Command::ADDRESS_BASE, baseOf(at)), low = word(Command::VERTEX_ADDRESS, lowOf(at));
    auto draw = [](PrimitiveType type) { return word(Command::DRAW_PRIMITIVES, PrimitiveWord{}.type(type).count(2)); };
    const uint32_t sprites = draw(PrimitiveType::Sprites), colourVertex = word(Command::VERTEX_TYPE, COLOUR_VERTEX);
    const uint32_t textureOn = word(Command::TEXTURE_MAPPING, EnableWord{}.enable(true));
    // The texture's high address bits go in with the buffer width, as the texture address word
    // carries only the low part.
    const uint32_t textureWidth = word(Command::TEXTURE_BUFFER_WIDTH,
                                       TextureBufferWidthWord{}.width(32).highBits(consoleAddress(texture32) >> 24));
    auto format = [](TexelFormat f) { return word(Command::TEXTURE_FORMAT, TextureFormatWord{}.format(f)); };
    // Each case expects one unsupported or one fault count and, as checked below, no pixel drawn.
    const Case cases[] = {
        {"colour format without a meaning",
         {word(Command::VERTEX_TYPE, COLOUR_VERTEX.colour(ColourFormat{2})), base, low, sprites}, 1, 0},
        {"indices outside console memory",
         {word(Command::VERTEX_TYPE, COLOUR_VERTEX.index(IndexFormat::Int8)), base, low,
          word(Command::ADDRESS_BASE, 0), word(Command::INDEX_ADDRESS, 0x100), sprites},
         0, 1},
        {"vertices outside console memory",
         {colourVertex, word(Command::ADDRESS_BASE, 0), word(Command::VERTEX_ADDRESS, 0x100), sprites}, 0, 1},
        {"texture format without a meaning",
         {colourVertex, word(Command::TEXTURE_ADDRESS, lowOf(texture32)), textureWidth, format(TexelFormat{12}),
          textureOn, base, low, sprites},
         1, 0},
        {"texture outside console memory",
         {colourVertex, word(Command::TEXTURE_ADDRESS, 0), word(Command::TEXTURE_BUFFER_WIDTH, 32),
          format(TexelFormat::Rgba8888), textureOn, base, low, sprites},
         0, 1},
        {"bezier patch of records without a position", {word(Command::BEZIER, BezierWord{}.uCount(4).vCount(4))}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill(3, 0);
        list = ListBuilder(drawList, std::size(drawList));
        list.resetState();
        target(3);
        // Raw words go in after target, so the draw buffer and clip are already set when the draw
        // is reached.
        for (uint32_t w : c.words) list.raw(w);
        // Counters are read before and after the run, so only this case's additions are compared.
        auto before = console().engine().counters();
        run();
        auto after = console().engine().counters();
        EXPECT_EQ(after.unsupported - before.unsupported, c.unsupported);
        EXPECT_EQ(after.faults - before.faults, c.faults);
        expectRectangle(3, 0, 0, 0, 0, 0, 0);
    }
}

}  // namespace
