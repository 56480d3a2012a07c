// Accelerated drawing, by the lists it builds and the services it calls:
// start-up, clears, the buffer swap, image sprites and block copies, the
// gates, and the guards against rectangles the engine cannot take.
#include <gtest/gtest.h>
#include <mirl/ge.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../ge/ge_spy.h"
#include "layer_fixture.h"
#include "console.h"

namespace {

using mirl::test::ServiceCall;
using mirl::test::ServiceSpy;
using mirl::test::word;
using Words = std::vector<uint32_t>;

// The immediate list's context. Its listStart and listCursor bound the words the tests read back.
const GeContext &immediate() { return geContexts[GE_LIST_IMMEDIATE]; }
using mirl::test::listWords;
// The low 24 bits of an address, the part carried by an address word.
uint32_t low24(const void *pointer) { return static_cast<uint32_t>(word(pointer)) & 0xFFFFFF; }
// Moves address bits 24 to 27 down to bits 16 to 19, the place a base word carries them; for
// example, 0x4A123456 gives 0xA0000.
uint32_t base(const void *pointer) { return (static_cast<uint32_t>(word(pointer)) >> 8) & 0xF0000; }

// The two corner vertices of one sprite rectangle, in list order.
struct Sprite {
    GeSpriteVertex first, second;
};

// The sprites of the last immediate list: every 20-byte reservation
// followed by its draw words.
std::vector<Sprite> listSprites() {
    // Walks the list for jump pairs. A word with top byte 0x10 carries the base and is followed by
    // one with top byte 0x08 carrying the target's low 24 bits; the words between the pair and the
    // target are an inline data block.
    std::vector<Sprite> sprites;
    const uint32_t *words = immediate().listStart;
    size_t count = immediate().listCursor - words;
    for (size_t i = 0; i + 1 < count;) {
        if (words[i] >> 24 == 0x10 && words[i + 1] >> 24 == 0x08) {
            const uint32_t *block = words + i + 2;
            // Block length from the jump target minus the block's own address. A target 20 bytes
            // past the block gives 5 words, which is two sprite vertices.
            size_t blockWords = ((words[i + 1] & 0xFFFFFF) - low24(block)) / 4;
            // Only 5-word blocks are sprites. Others, such as the clear's 6-word block, are
            // skipped without being recorded.
            if (blockWords == 5) {
                Sprite sprite;
                std::memcpy(&sprite, block, sizeof sprite);
                const uint32_t *draw = block + 5;
                // The four words after the block must draw from it: a fixed first word, the
                // block's base and address words, and a fixed last word.
                EXPECT_EQ(draw[0], 0x12800102u);
                EXPECT_EQ(draw[1], 0x10000000u | base(block));
                EXPECT_EQ(draw[2], 0x01000000u | low24(block));
                EXPECT_EQ(draw[3], 0x04060002u);
                sprites.push_back(sprite);
            }
            // Jumps past the whole block so vertex data is never read as commands.
            i += 2 + blockWords;
        } else {
            ++i;
        }
    }
    return sprites;
}

// Tests get image_ as a 150 x 20 picture from the started-layer fixture.
class Accelerated : public mirl::test::StartedLayer<150, 20> {};  // a 256 x 32 block

TEST(AcceleratedStartup, BuildsThe66WordListThenShowsTheDisplayAndOpensTheGate) {
    // Shuts down first so that start-up runs from the state shutdown leaves. Setting the index to
    // 1 checks that start-up puts it back to 0.
    gfxShutdown();
    displayBufferIndex = 1;
    // Spy started before start-up, so every service call start-up makes is recorded.
    ServiceSpy spy;
    gfxStartup();

    EXPECT_EQ(displayBufferIndex, 0);
    EXPECT_EQ(graphicsReady, 1);
    const uint32_t *start = immediate().listStart;
    EXPECT_EQ(word(start) % 16, 0u) << "the list buffer is 16-byte aligned";
    EXPECT_EQ(word(start) & 0x40000000, 0x40000000u) << "written through the uncached view";
    // The 18 words before the block are the 14 setup words, the two display-region words, and the
    // jump pair. The clear's two vertices take 6 words, and the jump lands right after them.
    const uint32_t *block = start + 18;  // the clear's vertices
    const uint32_t *afterBlock = block + 6;
    // block[0] to block[5] are copied from the list itself here; their contents are checked as
    // vertices further down.
    Words expected = {
        0xE2001D0C, 0xE300F3E2, 0xE4000C1D, 0xE500E2F3, 0x36001010, 0x53000007, 0x5B3F8000, 0x483F8000, 0x493F8000,
        0xD2000003, 0x9C088000, 0x9D000200, 0x9E110000, 0x9F000200,  // draw buffer, depth behind it
        0x15000000, 0x16043DDF,                                      // region of the display
        0x10000000 | base(afterBlock), 0x08000000 | low24(afterBlock), block[0], block[1], block[2], block[3],
        block[4], block[5], 0xD3000501, 0x1280011C, 0x10000000 | base(block), 0x01000000 | low24(block), 0x04060002,
        0xD3000000,                                      // clear of colour and depth
        0x9E110000, 0x9F000200,                          // depth buffer
        0x4C007100, 0x4D007780,                          // offset
        0x42437000, 0x43C30800, 0x45450000, 0x46450000,  // viewport
        0x44C69C40, 0x4746EA60, 0xD6002710, 0xD700C350,  // depth range
        0xD4000000, 0xD5043DDF,                          // scissor on
        0xDBFF0006, 0x22000001, 0xDE000007, 0x23000001,  // alpha and depth tests
        0x9B000001, 0x50000001,                          // front face, smooth shading
        0x1D000001, 0x1E000001, 0x1C000001,              // culling, texture mapping, clipping
        0xC2000000, 0xC3000003, 0xCB000000, 0xC9000103, 0xC6000000,  // textures
        0x55FFFFFF, 0x580000FF,                                      // material
        0x21000001, 0xDF000032, 0xE0000000, 0xE1000000,              // blending
        0x0F000000, 0x0C000000,
    };
    // Guards against the table losing or gaining a word.
    ASSERT_EQ(expected.size(), 66u);
    EXPECT_EQ(listWords(), expected);
    GeClearVertex vertices[2];
    std::memcpy(vertices, block, sizeof vertices);
    // The second vertex of start-up's clear: colour 0 at the far corner 480 x 272, with depth
    // 0xFFFF. After start-up, sprites therefore fail the depth test until a clear runs.
    EXPECT_EQ(vertices[1].color, 0u);
    EXPECT_EQ(vertices[1].x, 480);
    EXPECT_EQ(vertices[1].y, 272);
    EXPECT_EQ(static_cast<uint16_t>(vertices[1].z), 0xFFFF);

    // The expected order: a first list queued and synced, then the 66-word list queued stalled at
    // its start and released by the stall-address updates. After a draw sync and a vertical blank,
    // the display is set last.
    auto calls = spy.calls();
    std::vector<std::string> names;
    for (const ServiceCall &call : calls) names.push_back(call.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "sceGeSetCallback", "sceGeEdramGetAddr", "sceGeListEnQueue",
                         "sceKernelCreateEventFlag:SceGuSignal", "sceGeListSync", "sceGeListEnQueue",
                         "sceDisplaySetMode", "sceGeListUpdateStallAddr", "sceGeListUpdateStallAddr",
                         "sceGeListUpdateStallAddr", "sceGeDrawSync", "sceDisplayWaitVblankStart",
                         "sceDisplaySetFrameBuf"}));
    ASSERT_EQ(calls.size(), 13u);
    EXPECT_EQ(calls[5].arguments[0], word(start));
    // Queued with its stall address equal to its start, so the engine waits until the list is
    // released.
    EXPECT_EQ(calls[5].arguments[1], word(start)) << "waits at its start";
    // The last stall update releases all 66 words.
    EXPECT_EQ(calls[9].arguments[1], word(start + 66)) << "released to its end";
    // Shows buffer 0's address, matching displayBufferIndex 0, with a stride of 512.
    EXPECT_EQ(calls[12], (ServiceCall{"sceDisplaySetFrameBuf", {0x04000000, 512, 3, 1}}));
    // The gate was still closed during the last service call; graphicsReady turns 1 only after it.
    EXPECT_EQ(calls[12].graphicsReadyAtCall, 0) << "the gate opens last";
    EXPECT_EQ(geCallEndMode, 0);
    gfxShutdown();
}

// Shutdown only clears graphicsReady. It makes no service call and leaves geFrame and the display
// index as they were.
TEST(AcceleratedStartup, ShutdownOnlyClosesTheGate) {
    gfxStartup();
    ServiceSpy spy;
    GeFrameSettings frame = geFrame;
    gfxShutdown();
    EXPECT_EQ(graphicsReady, 0);
    EXPECT_TRUE(spy.calls().empty());
    EXPECT_EQ(std::memcmp(&frame, &geFrame, sizeof frame), 0);
    EXPECT_EQ(displayBufferIndex, 0);
}

// A clear draws through the immediate list and waits once.
TEST_F(Accelerated, ScreenClearBuilds18Words) {
    ServiceSpy spy;
    screenClear(0xFF0000FF);
    Words words = listWords();
    ASSERT_EQ(words.size(), 18u);
    const uint32_t *block = immediate().listStart + 4;
    EXPECT_EQ(Words(words.begin(), words.begin() + 2), (Words{0x9C088000, 0x9D000200}));
    // Words 2 to 9 are the jump pair and the six-word vertex block, which therefore begins at list
    // word 4.
    EXPECT_EQ(Words(words.begin() + 10, words.end()),
              (Words{0xD3000701, 0x1280011C, 0x10000000 | base(block), 0x01000000 | low24(block), 0x04060002,
                     0xD3000000, 0x0F000000, 0x0C000000}))
        << "clear mode with the colour, stencil and depth flags";
    GeClearVertex vertices[2];
    std::memcpy(vertices, block, sizeof vertices);
    // The clear's 0xFF alpha becomes the stencil value 0; red, green and blue are kept.
    EXPECT_EQ(vertices[1].color, 0x000000FFu) << "alpha replaced by the clear stencil";
    // Both vertices at depth 0, so sprites drawn after a clear pass the depth test.
    EXPECT_EQ(vertices[0].z, 0);
    EXPECT_EQ(vertices[1].z, 0);
    EXPECT_EQ(spy.callsOf("sceGeDrawSync").size(), 1u);
    // The clear makes no cache write-back, unlike the image draws, which start with one.
    EXPECT_EQ(spy.callsOf("sceKernelDcacheWritebackInvalidateAll").size(), 0u);
}

TEST_F(Accelerated, FrameClearTakesTheSameClearModeWord) {
    gfxBeginFrame();
    gfxFrameClear(0xFF0000FF);
    gfxEndFrame();
    Words words = listWords();
    // One clear-mode word and one leaving clear mode, exactly as in screenClear.
    EXPECT_EQ(std::count(words.begin(), words.end(), 0xD3000701u), 1) << "colour, stencil and depth";
    EXPECT_EQ(std::count(words.begin(), words.end(), 0xD3000000u), 1);
}

TEST_F(Accelerated, PresentAndClearAlternateTheDrawBuffers) {
    ServiceSpy spy;
    Color *buffer0 = frameBufferBase;
    // FRAME_BYTES / 4 Color words past buffer 0, the same offset as FRAME_PIXELS.
    Color *buffer1 = frameBufferBase + FRAME_BYTES / 4;
    struct Step {
        uint32_t resent;        // draw-buffer word of the next clear
        uint64_t shown;         // address passed to the display at the present
        Color *drawnAfter;      // screenDrawBuffer after the present
        int indexAfter;
    };
    // After start-up buffer 1 is drawn, so the first present shows buffer 1 and leaves buffer 0 to
    // draw; each later present flips back.
    const Step steps[] = {
        {0x9C088000, 0x04088000, buffer0, 1},
        {0x9C000000, 0x04000000, buffer1, 0},
        {0x9C088000, 0x04088000, buffer0, 1},
    };
    for (const Step &step : steps) {
        screenClear(0);
        EXPECT_EQ(listWords()[0], step.resent);
        // Drops the clear's calls so only the present's calls are compared.
        spy.clear();
        screenPresent();
        EXPECT_EQ(spy.calls(), (std::vector<ServiceCall>{{"sceDisplaySetFrameBuf", {step.shown, 512, 3, 0}}}));
        EXPECT_EQ(displayBufferIndex, step.indexAfter);
        EXPECT_EQ(screenDrawBuffer(), step.drawnAfter);
        // The engine's draw-buffer offset follows the index: 0x88000 while index 0 leaves buffer 1
        // to draw, 0 while index 1 leaves buffer 0.
        EXPECT_EQ(geFrame.drawBuffer, step.indexAfter ? 0u : 0x88000u) << "the engine draws where the library does";
    }
}

TEST_F(Accelerated, GatesWhileTheLayerIsOff) {
    gfxShutdown();
    // Set to 1 so that a present running while the gate is closed would show as a change.
    displayBufferIndex = 1;
    // The emulator's count of data-cache write-backs, compared afterwards to prove none ran.
    uint64_t writebacks = mirl::emu::dataCacheWritebacks();
    ServiceSpy spy;
    screenClear(0xFFFFFFFF);
    screenPresent();
    gfxDrawImage(0, 0, 10, 10, image_, 0, 0);
    gfxCopyImage(0, 0, 10, 10, image_, 0, 0);
    EXPECT_TRUE(spy.calls().empty());
    EXPECT_EQ(displayBufferIndex, 1);
    EXPECT_EQ(mirl::emu::dataCacheWritebacks(), writebacks);

    // A frame opened while the layer is off takes no frame-form words.
    gfxBeginFrame();
    // Words the closed-gate gfxBeginFrame left, the baseline for the frame forms below.
    size_t opened = listWords().size();
    gfxFrameClear(0xFFFFFFFF);
    gfxFrameDrawImage(0, 0, 10, 10, image_, 0, 0);
    gfxFrameCopyImage(0, 0, 10, 10, image_, 0, 0);
    EXPECT_EQ(listWords().size(), opened);
    gfxEndFrame();
    EXPECT_EQ(spy.callsOf("sceKernelDcacheWritebackInvalidateAll").size(), 0u);
    // Back to the index start-up leaves.
    displayBufferIndex = 0;
}

// Without gfxBeginFrame, the frame forms add nothing and call no service, and gfxEndFrame returns
// 0.
TEST_F(Accelerated, FrameFormsNeedAnOpenFrame) {
    ServiceSpy spy;
    gfxFrameClear(0xFFFFFFFF);
    gfxFrameDrawImage(0, 0, 10, 10, image_, 0, 0);
    gfxFrameCopyImage(0, 0, 10, 10, image_, 0, 0);
    EXPECT_EQ(gfxEndFrame(), 0);
    EXPECT_TRUE(spy.calls().empty());
}

TEST_F(Accelerated, FrameListGathersTheFrameFormsAndWaitsOnce) {
    ServiceSpy spy;
    gfxBeginFrame();
    gfxFrameClear(0xFF00FF00);
    gfxFrameCopyImage(0, 0, 16, 16, image_, 0, 0);
    gfxFrameDrawImage(0, 0, 16, 16, image_, 0, 0);
    // No wait while the frame is open; the single wait comes at gfxEndFrame.
    EXPECT_TRUE(spy.callsOf("sceGeDrawSync").empty());
    gfxEndFrame();
    EXPECT_EQ(spy.callsOf("sceGeListEnQueue").size(), 1u);
    EXPECT_EQ(spy.callsOf("sceGeDrawSync").size(), 1u);
    // One write-back for each of the two image forms; the clear makes none.
    EXPECT_EQ(spy.callsOf("sceKernelDcacheWritebackInvalidateAll").size(), 2u);
    // A 16-pixel-wide draw fits in one strip, so one sprite.
    EXPECT_EQ(listSprites().size(), 1u);
    EXPECT_EQ(gfxEndFrame(), 0) << "the frame is closed";
}

TEST_F(Accelerated, ImagesAreDrawnIn64PixelStrips) {
    struct Case {
        int width;
        std::vector<int> strips;
    };
    // Widths are split into 64-pixel strips with the remainder last, as 150 gives 64, 64, 22;
    // widths of 0 or below make no sprite.
    const Case cases[] = {{150, {64, 64, 22}}, {64, {64}}, {65, {64, 1}}, {1, {1}}, {0, {}}, {-5, {}}};
    for (const Case &c : cases) {
        gfxBeginFrame();
        gfxFrameDrawImage(3, 2, c.width, 18, image_, 10, 30);
        gfxEndFrame();
        Words words = listWords();
        // Re-sent draw buffer, then the texture words.
        ASSERT_GE(words.size(), 8u);
        // The list opens with the two re-sent draw-buffer words, then six texture words with the
        // image's address, its base and its row width of 256.
        EXPECT_EQ(Words(words.begin() + 2, words.begin() + 8),
                  (Words{0xA0000000 | low24(image_->pixels), 0xA8000000 | base(image_->pixels) | 256, 0xB8000508,
                         0xCB000000, 0x483B8000, 0x493D0000}))
            << c.width;
        std::vector<Sprite> sprites = listSprites();
        ASSERT_EQ(sprites.size(), c.strips.size()) << c.width;
        int x = 0;
        for (size_t i = 0; i < sprites.size(); ++i) {
            const Sprite &s = sprites[i];
            // Strips follow one another: u starts at 3 and x at 10, each moving on by the strip's
            // width.
            EXPECT_EQ(s.first.u, 3 + x);
            EXPECT_EQ(s.first.v, 2);
            EXPECT_EQ(s.first.x, 10 + x);
            EXPECT_EQ(s.first.y, 30);
            EXPECT_EQ(s.second.u, 3 + x + c.strips[i]);
            // v runs from 2 to 2 + 18, and y from 30 to 48.
            EXPECT_EQ(s.second.v, 20);
            EXPECT_EQ(s.second.x, 10 + x + c.strips[i]);
            EXPECT_EQ(s.second.y, 48);
            EXPECT_EQ(s.first.z | s.second.z, 0);
            x += c.strips[i];
        }
        if (c.width <= 0) {
            // Two draw-buffer words, six texture words and the two closing words.
            EXPECT_EQ(words.size(), 2u + 6u + 2u) << "only the texture words";
        }
    }
}

TEST_F(Accelerated, DrawImageWritesTheCacheBackThenRunsItsOwnList) {
    ServiceSpy spy;
    gfxDrawImage(0, 0, 150, 20, image_, 0, 0);
    auto names = spy.names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "sceKernelDcacheWritebackInvalidateAll");
    EXPECT_EQ(names[1], "sceGeListEnQueue");
    EXPECT_EQ(names.back(), "sceGeDrawSync");
    // The 150-pixel-wide image needs three strips.
    EXPECT_EQ(listSprites().size(), 3u);
    // The list ends with the same closing word as start-up's list.
    EXPECT_EQ(listWords().back(), 0x0C000000u);
}

TEST_F(Accelerated, CopiesGoToTheDrawnBufferByBlockTransfer) {
    gfxBeginFrame();
    gfxFrameCopyImage(1, 2, 100, 20, image_, 30, 40);
    gfxEndFrame();
    Words words = listWords();
    // Two draw-buffer words, eight transfer words and two closing words.
    ASSERT_EQ(words.size(), 2u + 8u + 2u);
    EXPECT_EQ(Words(words.begin() + 2, words.begin() + 10),
              (Words{0xB2000000 | low24(image_->pixels),
                     0xB3000000 | ((static_cast<uint32_t>(word(image_->pixels)) & 0xFF000000) >> 8) | 256, 0xEB000801,
                     0xB4088000, 0xB5440200, 0xEC00A01E, 0xEE004C63, 0xEA000001}));

    ServiceSpy spy;
    screenPresent();
    gfxCopyImage(1, 2, 100, 20, image_, 30, 40);
    // The destination word now names buffer 0.
    EXPECT_EQ(listWords()[2 + 3], 0xB4000000u) << "after a present the other buffer is drawn";
    auto names = spy.names();
    // The present's display call comes first, then write-back, list, and the final draw sync.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[1], "sceKernelDcacheWritebackInvalidateAll");
    EXPECT_EQ(names[2], "sceGeListEnQueue");
    EXPECT_EQ(names[4], "sceGeDrawSync");
}

// ---- rectangles the engine cannot take ----

// The texture buffer width holds at most 1024 texels: wider blocks cannot
// be textured at all and are refused without an engine call.
TEST_F(Accelerated, BlocksWiderThan1024AreRefused) {
    // A 1100-pixel picture lies in a 2048-wide block, wider than a texture row can be.
    Image *wide = imageCreate(1100, 1);  // 2048 x 1
    ASSERT_NE(wide, nullptr);
    ServiceSpy spy;
    gfxDrawImage(0, 0, 600, 1, wide, 0, 0);
    gfxDrawImageScaled(0, 0, 600, 1, wide, 0, 0, 100, 1);
    gfxBeginFrame();
    size_t opened = listWords().size();
    gfxFrameDrawImage(0, 0, 600, 1, wide, 0, 0);
    gfxFrameDrawImageRotated(0, 0, 600, 1, wide, 0, 0, 600, 1, 0.5f, 0, 0);
    // Neither frame form adds words.
    EXPECT_EQ(listWords().size(), opened);
    gfxEndFrame();
    // Only gfxEndFrame's own list is queued; the two immediate draws queue none.
    EXPECT_EQ(spy.callsOf("sceGeListEnQueue").size(), 1u) << "only the frame's own list";
    EXPECT_TRUE(spy.callsOf("sceKernelDcacheWritebackInvalidateAll").empty());
    imageFree(wide);
}

// Blocks larger than 512 are drawn in tiles of at most 512 x 512 texels,
// each with its own texture words; u and v count from the tile's corner.
TEST_F(Accelerated, LargeImagesAreDrawnInTiles) {
    // In both cases a 30 x 10 rectangle crosses the border at 512 between two tiles, so two
    // sprites, one per tile.
    struct Case {
        int width, height;        // of the picture
        int sx, sy;               // a 30 x 10 rectangle across the tiles' border
        int tileStep;             // pixels from the first tile's corner to the second's
        uint32_t sizeWord;        // of each tile
        GeSpriteVertex first[2];  // the first tile's sprite (u, v, x, y)
        GeSpriteVertex second[2];
    };
    // First case: columns 500 to 511 come from the first tile at x 100 to 111, and columns 0 to 17
    // from the next tile at x 112 to 129. Second case: rows 505 to 511 give 7 rows in the first
    // tile, then rows 0 to 2 in the next.
    const Case cases[] = {
        {600, 20, 500, 5, 512, 0xB8000509, {{500, 5, 100, 100, 0}, {512, 15, 112, 110, 0}},
         {{0, 5, 112, 100, 0}, {18, 15, 130, 110, 0}}},
        {20, 600, 2, 505, 512 * 32, 0xB8000905, {{2, 505, 100, 100, 0}, {32, 512, 130, 107, 0}},
         {{2, 0, 100, 107, 0}, {32, 3, 130, 110, 0}}},
    };
    for (const Case &c : cases) {
        Image *large = imageCreate(c.width, c.height);
        ASSERT_NE(large, nullptr);
        gfxBeginFrame();
        gfxFrameDrawImage(c.sx, c.sy, 30, 10, large, 100, 100);
        gfxEndFrame();
        Words words = listWords();
        Words textures;
        for (size_t i = 0; i + 2 < words.size(); ++i)
            if (words[i] >> 24 == 0xA0) {
                textures.push_back(words[i]);
                // Each tile keeps the whole block's row length, so a tile is addressed by its
                // corner within the same rows.
                EXPECT_EQ(words[i + 1] & 0xFFFF, static_cast<uint32_t>(large->textureWidth)) << "rows of the whole block";
                EXPECT_EQ(words[i + 2], c.sizeWord);
            }
        // The second tile's address lies tileStep texels past the first: 512 columns across, or
        // 512 rows of 32 texels down.
        EXPECT_EQ(textures, (Words{0xA0000000 | low24(large->pixels), 0xA0000000 | low24(large->pixels + c.tileStep)}));
        std::vector<Sprite> sprites = listSprites();
        ASSERT_EQ(sprites.size(), 2u);
        auto same = [](const GeSpriteVertex &a, const GeSpriteVertex &b) {
            return a.u == b.u && a.v == b.v && a.x == b.x && a.y == b.y;
        };
        EXPECT_TRUE(same(sprites[0].first, c.first[0]) && same(sprites[0].second, c.first[1])) << c.width;
        EXPECT_TRUE(same(sprites[1].first, c.second[0]) && same(sprites[1].second, c.second[1])) << c.width;
        imageFree(large);
    }
}

TEST_F(Accelerated, CopiesAreClippedToTheImageAndTheScreen) {
    struct Case {
        const char *what;
        int sx, sy, width, height, dx, dy;
        bool copies;
        uint32_t source, destination, size;  // position and size words
    };
    // dx or dy past the screen, a zero or negative size, and dx + width too large for an int each
    // mean nothing is copied.
    const Case cases[] = {
        {"inside", 0, 0, 256, 32, 0, 0, true, 0xEB000000, 0xEC000000, 0xEE007CFF},
        {"left and bottom edges", 0, 0, 300, 40, -10, 250, true, 0xEB00000A, 0xEC03E800, 0xEE0054F5},
        {"past the image block", 200, 30, 100, 10, 0, 0, true, 0xEB0078C8, 0xEC000000, 0xEE000437},
        {"right edge of the screen", 0, 0, 64, 8, 450, 0, true, 0xEB000000, 0xEC0001C2, 0xEE001C1D},
        {"negative source", -4, -2, 8, 8, 100, 100, true, 0xEB000000, 0xEC019868, 0xEE001403},
        {"beyond a 10-bit position", 0, 0, 64, 8, 1000, 0, false, 0, 0, 0},
        {"below the screen", 0, 0, 64, 8, 0, 272, false, 0, 0, 0},
        {"zero width", 0, 0, 0, 8, 0, 0, false, 0, 0, 0},
        {"negative height", 0, 0, 8, -1, 0, 0, false, 0, 0, 0},
        {"huge width", 0, 0, 0x7FFFFFFF, 8, 0x7FFFFFF0, 0, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        ServiceSpy spy;
        gfxCopyImage(c.sx, c.sy, c.width, c.height, image_, c.dx, c.dy);
        if (!c.copies) {
            EXPECT_TRUE(spy.calls().empty()) << c.what << ": nothing to copy, no engine call";
            continue;
        }
        Words words = listWords();
        // In the twelve words, index 4 is the source position, 7 the destination position and 8
        // the size, as in the copy list above.
        ASSERT_EQ(words.size(), 12u) << c.what;
        EXPECT_EQ(words[4], c.source) << c.what;
        EXPECT_EQ(words[7], c.destination) << c.what;
        EXPECT_EQ(words[8], c.size) << c.what;
    }
}

TEST_F(Accelerated, SpritesAreClippedToTheImageAndTheScreen) {
    gfxBeginFrame();
    // Four draws give five sprites. Clipped at the left edge, the first draw is 140 wide, so three
    // strips (64, 64, 12). The second is clipped to 80 wide and 12 high, so two strips. The last
    // two draw nothing.
    gfxFrameDrawImage(0, 0, 150, 20, image_, -10, 0);  // left edge
    gfxFrameDrawImage(0, 0, 150, 20, image_, 400, 260);  // right and bottom edges
    gfxFrameDrawImage(0, 0, 150, 20, image_, 480, 0);    // wholly off the screen
    gfxFrameDrawImage(0, 0, 150, 20, image_, 0x7FFF0000, 0);
    gfxEndFrame();
    std::vector<Sprite> sprites = listSprites();
    ASSERT_EQ(sprites.size(), 5u);
    // The first strip starts 10 texels into the image, at screen x 0.
    EXPECT_EQ(sprites[0].first.u, 10);
    EXPECT_EQ(sprites[0].first.x, 0);
    EXPECT_EQ(sprites[2].second.u, 150);
    EXPECT_EQ(sprites[2].second.x, 140);
    // sprites[3] and [4] are the second draw's strips, x 400 to 464 and 464 to 480.
    EXPECT_EQ(sprites[3].first.x, 400);
    EXPECT_EQ(sprites[4].second.x, 480);
    EXPECT_EQ(sprites[4].second.u, 80);
    EXPECT_EQ(sprites[4].second.y, 272);
    // Clipped at 272 - 260 = 12 rows.
    EXPECT_EQ(sprites[4].second.v, 12);
}

}  // namespace

namespace {

// A frame's list never runs past the list buffer: the frame is split into
// lists that each start at the buffer's start and are waited for in turn.
TEST_F(Accelerated, LongFramesStayInsideTheListBuffer) {
    // The list buffer's size in bytes: 1 << 18 words.
    constexpr size_t BUFFER_BYTES = 1 << 20;
    ServiceSpy spy;
    gfxBeginFrame();
    const uint32_t *start = immediate().listStart;
    for (int i = 0; i < 30000; ++i) gfxFrameDrawImage(0, 0, 1, 1, image_, i % 480, i / 480);
    // When the buffer fills mid-frame, the running list is waited for before the buffer is reused,
    // so there is at most one wait before the end.
    EXPECT_LE(spy.callsOf("sceGeDrawSync").size(), 1u) << "one wait per full buffer";
    gfxEndFrame();
    auto queued = spy.callsOf("sceGeListEnQueue");
    ASSERT_EQ(queued.size(), 2u);
    // Every list is queued at the buffer's start address, so no list runs past the buffer's end.
    for (const ServiceCall &call : queued) EXPECT_EQ(call.arguments[0], word(start)) << "every list starts the buffer";
    for (const ServiceCall &call : spy.callsOf("sceGeListUpdateStallAddr")) {
        ASSERT_GT(call.arguments[1], word(start));
        // Each release point lies inside the buffer.
        ASSERT_LE(call.arguments[1], word(start) + BUFFER_BYTES);
    }
    // One wait for the full buffer and one at gfxEndFrame.
    EXPECT_EQ(spy.callsOf("sceGeDrawSync").size(), 2u);
    // The second list goes on drawing into the same buffer.
    EXPECT_EQ(listWords()[0], 0x9C088000u);
}

// Copies from a block wider than 1024 pixels move the source position into
// the address, so that the 10-bit position field never wraps.
TEST_F(Accelerated, WideSourcesMoveThePositionIntoTheAddress) {
    // 2000 pixels wide in a 2048-wide block, so rows are 2048 texels apart.
    Image *wide = imageCreate(2000, 8);  // a 2048 x 8 block
    ASSERT_NE(wide, nullptr);
    struct Case {
        int sx, sy;
        const Color *source;  // the transfer's source address
        uint32_t position;
    };
    // Column 1500 moves wholly into the address, since 1500 texels is a multiple of 16 bytes.
    // Column 1027 moves one row and 1024 columns in, leaving 3 for the position. Column 1000 fits,
    // but 1000 + 30 passes 1024, so it moves too.
    const Case cases[] = {
        {100, 2, wide->pixels, 0xEB000864},                   // within the fields: as before
        {1500, 3, wide->pixels + 3 * 2048 + 1500, 0xEB000000},  // column on a 16-byte boundary
        {1027, 1, wide->pixels + 2048 + 1024, 0xEB000003},
        {1000, 0, wide->pixels + 1000, 0xEB000000},  // the end passes 1024
    };
    for (const Case &c : cases) {
        gfxCopyImage(c.sx, c.sy, 30, 4, wide, 0, 0);
        Words words = listWords();
        ASSERT_EQ(words.size(), 12u);
        EXPECT_EQ(words[2], 0xB2000000 | low24(c.source)) << c.sx;
        // The base word carries the source's top address byte, with the block's row width of 2048.
        EXPECT_EQ(words[3], 0xB3000000 | ((static_cast<uint32_t>(word(c.source)) & 0xFF000000) >> 8) | 2048) << c.sx;
        EXPECT_EQ(words[4], c.position) << c.sx;
    }
    imageFree(wide);
}

// An image two pixels wide is textured from a copy in the list with rows of
// 16 bytes. Wherever the frame's list buffer runs out, the copy, its
// texture words and the draw that reads them stay in one list: a list
// started between them would be written over the copy.
TEST_F(Accelerated, NarrowImageCopiesStayInTheListOfTheirDraw) {
    // The list buffer in words, and the two closing words gfxEndFrame needs.
    constexpr size_t LIST_WORDS = 1 << 18, CLOSING_WORDS = 2;
    constexpr uint32_t ADDRESS_MASK = 0x0FFFFFFF;
    // 32 rows of 16 bytes make the 512-byte copy the list must hold.
    Image *narrow = imageCreate(2, 20);  // a 2 x 32 block: a copy of 512 bytes
    ASSERT_NE(narrow, nullptr);
    // Varied opaque texels, so a misplaced texel in the copy shows as a mismatch.
    for (int i = 0; i < 2 * 32; ++i) narrow->pixels[i] = 0xFF000000u | static_cast<Color>(i * 2654435761u >> 8);
    enum Draw { OneToOne, Scaled, RotatedAcrossTheEdge };
    // Each draw form is tried with 0 to 299 words left before the closing words, so the buffer
    // runs out at every point within the copy, its texture words and the draw.
    for (Draw draw : {OneToOne, Scaled, RotatedAcrossTheEdge})
        for (size_t room = 0; room < 300; ++room) {
            gfxBeginFrame();
            size_t used = static_cast<size_t>(immediate().listCursor - immediate().listStart);
            ASSERT_LT(used + room + CLOSING_WORDS, LIST_WORDS);
            // NOP padding leaves exactly `room` free words before the closing words.
            for (size_t i = used + room + CLOSING_WORDS; i < LIST_WORDS; ++i) geEmit(GE_CMD_NOP, 0);
            if (draw == OneToOne) gfxFrameDrawImage(0, 0, 2, 20, narrow, 100, 100);
            if (draw == Scaled) gfxFrameDrawImageScaled(0, 0, 2, 20, narrow, 100, 100, 7, 45);
            if (draw == RotatedAcrossTheEdge) gfxFrameDrawImageRotated(0, 0, 2, 20, narrow, -5, 250, 30, 60, 0.7f, 0, 260);
            Words words = listWords();
            // The last texture words and the draw after them, in the open list.
            size_t address = words.size(), width = words.size(), drawn = words.size();
            for (size_t i = 0; i < words.size(); ++i) {
                // A new texture address resets `drawn`, so `drawn` ends up as a draw that follows
                // the last texture address.
                if (words[i] >> 24 == GE_CMD_TEXTURE_ADDRESS0) address = i, drawn = words.size();
                if (words[i] >> 24 == 0xA8) width = i;
                if (words[i] >> 24 == 0x04 && address < words.size()) drawn = i;
            }
            ASSERT_LT(address, words.size()) << "room " << room << " draw " << draw;
            ASSERT_LT(drawn, words.size()) << "room " << room << " draw " << draw;
            // A row width of 4 texels is the 16-byte rows of the copy.
            ASSERT_EQ(words[width] & 0x7FF, 4u) << "rows of four texels";
            // Joins the address word's low 24 bits with the top bits from the width word. The mask
            // drops the view bits, so an uncached list pointer and the texture address compare
            // alike.
            uint32_t texture = ((words[address] & 0xFFFFFF) | (words[width] >> 16 & 0xF) << 24) & ADDRESS_MASK;
            uint32_t start = static_cast<uint32_t>(word(immediate().listStart)) & ADDRESS_MASK;
            ASSERT_EQ(texture % 16, 0u);
            ASSERT_GE(texture, start);
            // The whole copy lies in the open list, ahead of the texture words that read it.
            ASSERT_LE(texture + 32 * 16, start + 4 * address) << "the copy lies before its texture words";
            const Color *copy = reinterpret_cast<const Color *>(immediate().listStart + (texture - start) / 4);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 2; ++x) ASSERT_EQ(copy[4 * y + x], narrow->pixels[2 * y + x]) << x << "," << y;
            gfxEndFrame();
        }
    imageFree(narrow);
}

}  // namespace
