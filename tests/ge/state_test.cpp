// Engine state operations: the words each appends, what it remembers, and
// the display calls of the buffer operations and the swap.
#include <gtest/gtest.h>
#include <mirl/ge.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ge_fixture.h"
#include "ge_spy.h"

namespace {

using mirl::test::ServiceCall;
using mirl::test::ServiceSpy;
using mirl::test::word;
using Words = std::vector<uint32_t>;

// Every list these tests begin uses this one buffer.
alignas(16) uint32_t listBuffer[4096];

class GeState : public ::testing::Test {
protected:
    void SetUp() override {
        mirl::test::freshGeLayer();
        geCallbacks.firstOpenDone = 1;
    }
    // The words an operation appends to a deferred list.
    template <class Operation>
    Words wordsOf(Operation operation) {
        // The cursor is read after geListBegin, so only the operation's own words are returned.
        geListBegin(GE_LIST_DEFERRED, listBuffer);
        uint32_t *from = geCurrentList->listCursor;
        operation();
        Words words(from, geCurrentList->listCursor);
        geListEnd();
        return words;
    }
};

struct WordCase {
    const char *what;
    void (*operation)();
    Words words;
};

// Each row packs into one word as four 4-bit two's-complement fields, lowest first: -4, 0, -3, 1
// give the fields C, 0, D, 1 and the word 0xE2001D0C.
const int32_t DITHER[16] = {-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2};

// The viewport sends scales and centres as floats cut to 24 bits, x scale width / 2 and y scale
// -height / 2 rounded down, so 3 and 271 give 1 and -136; the depth range sends (far - near) / 2
// and (near + far) / 2 with integer halving, 65535 giving 32767, then the minimum and maximum in
// order even when near is beyond far.
TEST_F(GeState, WordsOfEachOperation) {
    // The draw buffer sends the low 24 address bits, then the high byte beside the width; with no
    // depth buffer set the expected words put one right after 272 rows of 4-byte pixels: 0x88000 +
    // 512 × 272 × 4 = 0x110000, 0x12345678 + 480 × 272 × 4 = 0x123C4E78. Region and scissor ends
    // are inclusive corners packed y << 10 | x, so (10, 20, 100, 50) ends at (109, 69); offsets go
    // in sixteenths, 1808 × 16 = 0x7100.
    const WordCase cases[] = {
        {"draw buffer right after a reset", [] { geSetDrawBuffer(3, 0x88000, 512); },
         {0xD2000003, 0x9C088000, 0x9D000200, 0x9E110000, 0x9F000200}},
        {"draw buffer, high address byte", [] { geSetDrawBuffer(0, 0x12345678, 480); },
         {0xD2000000, 0x9C345678, 0x9D1201E0, 0x9E3C4E78, 0x9F1201E0}},
        {"display buffer", [] { geSetDisplayBuffer(480, 272, 0, 512); }, {0x15000000, 0x16043DDF}},
        {"depth buffer", [] { geSetDepthBuffer(0x23110000, 256); }, {0x9E110000, 0x9F230100}},
        {"region", [] { geSetRegion(10, 20, 100, 50); }, {0x1500500A, 0x1601146D}},
        {"offset", [] { geSetOffset(1808, 1912); }, {0x4C007100, 0x4D007780}},
        {"viewport", [] { geSetViewport(2048, 2048, 480, 272); }, {0x42437000, 0x43C30800, 0x45450000, 0x46450000}},
        {"viewport, odd height rounds down", [] { geSetViewport(0, 0, 3, 271); },
         {0x423F8000, 0x43C30800, 0x45000000, 0x46000000}},
        {"depth range, near beyond far", [] { geSetDepthRange(50000, 10000); },
         {0x44C69C40, 0x4746EA60, 0xD6002710, 0xD700C350}},
        {"depth range, odd sum truncates", [] { geSetDepthRange(0, 65535); },
         {0x4446FFFE, 0x4746FFFE, 0xD6000000, 0xD700FFFF}},
        {"scissor while the test is off", [] { geSetScissor(0, 0, 480, 272); }, {}},
        {"scissor, then the test on", [] { geSetScissor(0, 0, 480, 272), geEnableState(2); }, {0xD4000000, 0xD5043DDF}},
        {"scissor while the test is on", [] { geEnableState(2), geSetScissor(8, 4, 16, 12); },
         {0xD4000000, 0xD5000000, 0xD4001008, 0xD5002C0F}},
        {"state out of range", [] { geEnableState(22), geEnableState(-1); }, {}},
        {"texture mapping", [] { geEnableState(9); }, {0x1E000001}},
        {"alpha test", [] { geSetAlphaTest(6, 0, 255); }, {0xDBFF0006}},
        {"alpha test, masked reference and mask", [] { geSetAlphaTest(7, 0x1FF, 0x180); }, {0xDB80FF07}},
        {"depth test", [] { geSetDepthTest(7); }, {0xDE000007}},
        {"blend", [] { geSetBlend(0, 2, 3, 0, 0); }, {0xDF000032, 0xE0000000, 0xE1000000}},
        {"blend, fixed colours lose alpha", [] { geSetBlend(1, 10, 10, 0xFF102030, 0x80405060); },
         {0xDF0001AA, 0xE0102030, 0xE1405060}},
        {"material colour", [] { geSetMaterialColor(0x80112233); }, {0x55112233, 0x58000080}},
        {"material update", [] { geSetMaterialUpdate(7); }, {0x53000007}},
        {"specular power", [] { geSetSpecularPower(1.0f); }, {0x5B3F8000}},
        {"patch division", [] { geSetPatchDivision(16, 16); }, {0x36001010}},
        {"front face", [] { geSetFrontFace(0), geSetFrontFace(1), geSetFrontFace(5); },
         {0x9B000001, 0x9B000000, 0x9B000000}},
        {"shading", [] { geSetShading(1), geSetShading(0), geSetShading(2); }, {0x50000001, 0x50000000, 0x50000000}},
        {"dither", [] { geSetDither(DITHER); }, {0xE2001D0C, 0xE300F3E2, 0xE4000C1D, 0xE500E2F3}},
        {"texture level 0", [] { geSetTexture(0, 512, 256, 512, reinterpret_cast<void *>(0x08A00000)); },
         {0xA0A00000, 0xA8080200, 0xB8000809, 0xCB000000}},
        {"texture level 7", [] { geSetTexture(7, 1, 2, 16, reinterpret_cast<void *>(0x09123450)); },
         {0xA7123450, 0xAF090010, 0xBF000100, 0xCB000000}},
        {"texture level out of range", [] { geSetTexture(8, 1, 1, 1, nullptr), geSetTexture(-1, 1, 1, 1, nullptr); }, {}},
        {"texture format", [] { geSetTextureFormat(3, 2, 1, 1); }, {0xC2020101, 0xC3000003, 0xCB000000}},
        {"texture scale", [] { geSetTextureScale(1.0f / 256, 0.5f); }, {0x483B8000, 0x493F0000}},
        {"texture filter", [] { geSetTextureFilter(1, 0); }, {0xC6000001}},
        {"texture function", [] { geSetTextureFunction(3, 1); }, {0xC9000103}},
        {"doubling, then a texture function", [] { geSetTextureFunction(0, 1), geEnableState(21), geSetTextureFunction(3, 1); },
         {0xC9000100, 0xC9010100, 0xC9010103}},
        {"texture flush", [] { geFlushTexture(); }, {0xCB000000}},
        {"draw, keeping the vertex type", [] { geDrawVertices(6, 0, 2, nullptr, nullptr); }, {0x04060002}},
        {"draw with indices and vertices",
         [] { geDrawVertices(4, 0x800102, 3, reinterpret_cast<void *>(0x09ABCDE0), reinterpret_cast<void *>(0x48A00010)); },
         {0x12800102, 0x10090000, 0x02ABCDE0, 0x10080000, 0x01A00010, 0x04040003}},
        {"copy, 16-bit pixels",
         [] { geCopyRect(2, 1, 2, 3, 4, 256, reinterpret_cast<void *>(0x08A01000), 5, 6, 512, reinterpret_cast<void *>(0x44088000)); },
         {0xB2A01000, 0xB3080100, 0xEB000801, 0xB4088000, 0xB5440200, 0xEC001805, 0xEE000C02, 0xEA000000}},
        {"copy, 32-bit pixels",
         [] { geCopyRect(3, 0, 0, 480, 272, 512, reinterpret_cast<void *>(0x08A01000), 0, 0, 512, reinterpret_cast<void *>(0x44000000)); },
         {0xB2A01000, 0xB3080200, 0xEB000000, 0xB4000000, 0xB5440200, 0xEC000000, 0xEE043DDF, 0xEA000001}},
    };
    // Draw addresses put only bits 24-27 into the base word, so 0x48A00010 gives 0x10080000, while
    // the copy's destination word keeps the whole high byte 0x44 beside its width; the alpha test
    // packs mask << 16 | reference << 8 | function with reference and mask cut to 8 bits, and the
    // blend puts its second argument in the low four bits, the third above it and the first above
    // that.
    for (const WordCase &c : cases) {
        // Reset before each case because scissor and texture-function words depend on what an
        // earlier case enabled; firstOpenDone is set again after it, as SetUp does.
        geResetState();
        geCallbacks.firstOpenDone = 1;
        // Copies send positions as y << 10 | x and the size as (width - 1) | (height - 1) << 10,
        // so a 3 × 4 copy gives 0xEE000C02; the last word is 1 for pixel format 3 and 0 for format
        // 2.
        EXPECT_EQ(wordsOf(c.operation), c.words) << c.what;
    }
}

TEST_F(GeState, DrawBufferPlacesTheDepthBufferOnlyWhenUnset) {
    wordsOf([] { geSetDrawBuffer(3, 0x88000, 512); });
    EXPECT_EQ(geFrame.pixelFormat, 3);
    EXPECT_EQ(geFrame.frameWidth, 512);
    EXPECT_EQ(geFrame.drawBuffer, 0x88000u);
    // Right after a reset the depth buffer is placed behind the draw buffer.
    EXPECT_EQ(geFrame.depthBuffer, 0x110000u);
    EXPECT_EQ(geFrame.depthWidth, 512);
    // Set once, kept.
    wordsOf([] { geSetDrawBuffer(3, 0, 256); });
    EXPECT_EQ(geFrame.depthBuffer, 0x110000u);
    EXPECT_EQ(geFrame.depthWidth, 512);
    // With no display height there is nothing to place it behind.
    geResetState();
    geFrame.displayHeight = 0;
    // Word 3 is the depth address word; with no display height the address comes out 0.
    EXPECT_EQ(wordsOf([] { geSetDrawBuffer(3, 0x88000, 512); })[3], 0x9E000000u);
}

TEST_F(GeState, DisplayCallsFollowTheDisplayEnabledFlag) {
    ServiceSpy spy;
    geListBegin(GE_LIST_DEFERRED, listBuffer);
    geSetDrawBuffer(3, 0x88000, 512);
    geSetDisplayBuffer(480, 272, 0, 512);
    // With the display disabled only the mode reaches the driver, no frame buffer.
    EXPECT_EQ(spy.calls(), (std::vector<ServiceCall>{{"sceDisplaySetMode", {0, 480, 272}}}));
    EXPECT_EQ(geFrame.displayWidth, 480);
    EXPECT_EQ(geFrame.displayHeight, 272);

    spy.clear();
    // Returns the value just set, 1 here and 0 below, not the previous one.
    EXPECT_EQ(geSetDisplayEnabled(1), 1);
    geSetDisplayBuffer(480, 272, 0x88000, 512);
    EXPECT_EQ(geSetDisplayEnabled(0), 0);
    EXPECT_EQ(geDisplayEnabled, 0);
    // Offsets reach the driver with 0x04000000 added; enabling sends the current display buffer,
    // and disabling sends a zero frame buffer.
    EXPECT_EQ(spy.calls(), (std::vector<ServiceCall>{
                               {"sceDisplaySetFrameBuf", {0x04000000, 512, 3, 1}},
                               {"sceDisplaySetMode", {0, 480, 272}},
                               {"sceDisplaySetFrameBuf", {0x04088000, 512, 3, 1}},
                               {"sceDisplaySetFrameBuf", {0, 0, 0, 1}},
                           }));
    geListEnd();
}

TEST_F(GeState, SwapWithoutAHookExchangesTheOffsets) {
    geFrame.pixelFormat = 3;
    geFrame.frameWidth = 512;
    geFrame.drawBuffer = 0x88000;
    geFrame.displayBuffer = 0;
    {
        ServiceSpy spy;
        // The draw and display offsets are exchanged and the new draw offset, 0, is returned; the
        // parity flips to 1 even with no driver call.
        EXPECT_EQ(geSwapBuffers(), 0u);
        EXPECT_EQ(geFrame.displayBuffer, 0x88000u);
        EXPECT_EQ(geFrameParity, 1);
        EXPECT_TRUE(spy.calls().empty()) << "display disabled: no driver call";
    }
    geDisplayEnabled = 1;
    ServiceSpy spy;
    // Once enabled, each swap sends the new display offset, its last argument being the swap sync
    // mode, 0 until geSetSwapSyncMode(1) makes it 1.
    EXPECT_EQ(geSwapBuffers(), 0x88000u);
    geSetSwapSyncMode(1);
    EXPECT_EQ(geSwapBuffers(), 0u);
    // The three swaps in this test flip the parity to 1, 0 and back to 1.
    EXPECT_EQ(geFrameParity, 1);
    EXPECT_EQ(spy.calls(), (std::vector<ServiceCall>{{"sceDisplaySetFrameBuf", {0x04000000, 512, 3, 0}},
                                                     {"sceDisplaySetFrameBuf", {0x04088000, 512, 3, 1}}}));
}

uint32_t *hookDisplay = nullptr;
uint32_t *hookDraw = nullptr;

TEST_F(GeState, SwapHookDoesTheExchangeInstead) {
    geFrame.drawBuffer = 0x88000;
    geFrame.displayBuffer = 0;
    // Captureless, so the lambda keeps its arguments in the globals above.
    geSetSwapHook([](uint32_t *display, uint32_t *draw) {
        hookDisplay = display;
        hookDraw = draw;
        *display = 0x44000;
        *draw = 0x22000;
    });
    // The hook's writes replace the exchange, and the value returned is the draw offset it left.
    EXPECT_EQ(geSwapBuffers(), 0x22000u);
    EXPECT_EQ(hookDisplay, &geFrame.displayBuffer);
    EXPECT_EQ(hookDraw, &geFrame.drawBuffer);
    EXPECT_EQ(geFrame.displayBuffer, 0x44000u);
    EXPECT_EQ(geFrameParity, 1);
    // Later swaps go back to the plain exchange.
    geSetSwapHook(nullptr);
}

TEST_F(GeState, SwapEmitsNothingAndTheNextImmediateListDrawsIntoTheNewBuffer) {
    geListBegin(GE_LIST_IMMEDIATE, listBuffer);
    geSetDrawBuffer(3, 0x88000, 512);
    uint32_t *before = geCurrentList->listCursor;
    geSwapBuffers();
    // A swap appends nothing to the open list.
    EXPECT_EQ(geCurrentList->listCursor, before);
    geListEnd();
    // Both lists use listBuffer, so the first is synced before the second begins.
    geSync(GE_SYNC_DRAW, 0);
    geListBegin(GE_LIST_IMMEDIATE, listBuffer);
    // The new immediate list opens with the draw-buffer words for the swapped address 0 and width
    // 512, though no call in it set them.
    EXPECT_EQ(Words(geCurrentList->listStart, geCurrentList->listCursor), (Words{0x9C000000, 0x9D000200}));
    geListEnd();
    geSync(GE_SYNC_DRAW, 0);
}

TEST_F(GeState, EnableStateSetsItsBit) {
    for (int state = 0; state < GE_STATE_COUNT; ++state) {
        geResetState();
        geCallbacks.firstOpenDone = 1;
        Words words = wordsOf([state] { geEnableState(state); });
        // Reset at each step, so the mask holds only this state's bit.
        EXPECT_EQ(geEnabledStates, 1u << state) << state;
        // State 2 sends its scissor start and end pair, and state 21 re-sends the texture function
        // with bit 16 set; every other state sends one word whose low 24 bits are 1.
        if (state == 2) {
            EXPECT_EQ(words.size(), 2u);
        } else if (state == 21) {
            EXPECT_EQ(words, Words{0xC9010000});
        } else {
            EXPECT_TRUE(words.size() == 1 && (words[0] & 0xFFFFFF) == 1) << state;
        }
    }
    // Opcode of each state's enable word; 0 marks states 2 and 21, which send other words and are
    // skipped below.
    const uint32_t opcodes[] = {0x22, 0x23, 0, 0x24, 0x21, 0x1D, 0x20, 0x1F, 0x1C, 0x1E, 0x17,
                                0x18, 0x19, 0x1A, 0x1B, 0x25, 0x26, 0x27, 0x28, 0x51, 0x38, 0};
    // No reset here, so bits pile up; bit 21 remains from the first loop's last step, while bit 2
    // is never set again after its reset, which gives the expected mask.
    for (int state = 0; state < GE_STATE_COUNT; ++state) {
        if (!opcodes[state]) continue;
        EXPECT_EQ(wordsOf([state] { geEnableState(state); }), Words{opcodes[state] << 24 | 1}) << state;
    }
    // The states accumulate until a reset.
    EXPECT_EQ(geEnabledStates, 0x3FFFFFu & ~(1u << 2));
}

TEST_F(GeState, ScissorAndDepthRangeAreRememberedPerContext) {
    wordsOf([] { geSetScissor(1, 2, 3, 4), geSetDepthRange(5, 6); });
    const GeContext &deferred = geContexts[GE_LIST_DEFERRED];
    EXPECT_EQ(deferred.scissorX1, 1);
    EXPECT_EQ(deferred.scissorY1, 2);
    // geSetScissor takes exclusive ends and stores them less one: 3 and 4 become 2 and 3.
    EXPECT_EQ(deferred.scissorX2, 2);
    EXPECT_EQ(deferred.scissorY2, 3);
    EXPECT_EQ(deferred.depthNear, 5);
    EXPECT_EQ(deferred.depthFar, 6);
    // Only the deferred context, the one the list used, changes.
    EXPECT_EQ(geContexts[GE_LIST_IMMEDIATE].scissorX2, 0);
}

TEST(GeLog2, FloorOfLog2OfTheLow10Bits) {
    struct Case {
        int value, log;
    };
    const Case cases[] = {{1, 0},  {2, 1},  {3, 1},     {64, 6},   {256, 8}, {511, 8},
                          {512, 9}, {0, -1}, {1024, -1}, {1025, 0}, {-1, 9}};
    // Only the low 10 bits count: 1025 reads as 1, 1024 as 0 giving -1, and -1 as 1023 giving 9.
    for (const Case &c : cases) EXPECT_EQ(geLog2(c.value), c.log) << c.value;
}

// ---- clears ----

struct ClearList {
    Words words;
    std::vector<GeClearVertex> vertices;
    const uint32_t *reservation = nullptr;
};

ClearList clearList(int flags) {
    ClearList list;
    geListBegin(GE_LIST_DEFERRED, listBuffer);
    uint32_t *from = geCurrentList->listCursor;
    geClear(flags);
    list.words.assign(from, geCurrentList->listCursor);
    geListEnd();
    // The clear opens with a base and jump word pair over an inline vertex block, which starts two
    // words in.
    list.reservation = from + 2;
    // The jump target's low 24 bits less the block's give the block size in bytes, 24 for the two
    // vertices of a plain clear.
    uint32_t blockBytes = (list.words[1] & 0xFFFFFF) - (static_cast<uint32_t>(word(list.reservation)) & 0xFFFFFF);
    list.vertices.resize(blockBytes / sizeof(GeClearVertex));
    // Nothing to copy when no vertices were written.
    if (blockBytes) std::memcpy(list.vertices.data(), list.reservation, blockBytes);
    return list;
}

TEST_F(GeState, ClearFillValueByPixelFormat) {
    struct Case {
        int format;
        uint32_t fill;
    };
    // Colour 0xFF123456 with stencil 1: the stencil takes the alpha's place.
    const Case cases[] = {{0, 0x00123456}, {1, 0x80123456}, {2, 0x10123456}, {3, 0x01123456}, {7, 0}};
    // Stencil 1 becomes the alpha bits of each format, 0x80 for format 1, 0x10 for 2 and 0x01 for
    // 3; format 0 keeps no alpha, and format 7 gives a zero fill.
    for (const Case &c : cases) {
        geFrame.pixelFormat = c.format;
        geContexts[GE_LIST_DEFERRED].clearColor = 0xFF123456;
        geContexts[GE_LIST_DEFERRED].clearStencil = 1;
        ClearList list = clearList(GE_CLEAR_COLOR);
        ASSERT_EQ(list.vertices.size(), 2u);
        // The sprite's first vertex carries colour 0; only the second carries the fill.
        EXPECT_EQ(list.vertices[0].color, 0u) << c.format;
        EXPECT_EQ(list.vertices[1].color, c.fill) << c.format;
    }
}

TEST_F(GeState, SetClearStencilGivesTheAlphaAClearWrites) {
    geFrame.pixelFormat = 3;
    EXPECT_TRUE(wordsOf([] {
                    geSetClearColor(0xFF123456);
                    geSetClearStencil(0x7F);
                }).empty())
        << "kept in the context, no words";
    EXPECT_EQ(geContexts[GE_LIST_DEFERRED].clearStencil, 0x7F);
    // Format 3 keeps the whole stencil byte as alpha: 0x7F over 0x123456.
    EXPECT_EQ(clearList(GE_CLEAR_COLOR | GE_CLEAR_STENCIL).vertices[1].color, 0x7F123456u);
}

TEST_F(GeState, ClearDrawsOneScreenSprite) {
    geFrame.pixelFormat = 3;
    geContexts[GE_LIST_DEFERRED].clearColor = 0xFF0000FF;
    geContexts[GE_LIST_DEFERRED].clearDepth = 0x12345;
    ClearList list = clearList(5);
    // Fourteen words: the jump pair, six words of vertex block and six drawing words.
    ASSERT_EQ(list.words.size(), 14u);
    auto block = static_cast<uint32_t>(word(list.reservation));
    // Two vertices of 12 bytes put the jump target 24 bytes past the block.
    uint32_t next = block + 24;
    EXPECT_EQ(list.words[0], 0x10000000u | ((next >> 8) & 0xF0000));
    EXPECT_EQ(list.words[1], 0x08000000u | (next & 0xFFFFFF));
    // Clear mode on with flags 5 at bit 8, the vertex type, the block's address pair, a two-vertex
    // sprite (primitive 6), then clear mode off.
    EXPECT_EQ(Words(list.words.begin() + 8, list.words.end()),
              (Words{0xD3000501, 0x1280011C, 0x10000000 | ((block >> 8) & 0xF0000), 0x01000000 | (block & 0xFFFFFF),
                     0x04060002, 0xD3000000}));
    ASSERT_EQ(list.vertices.size(), 2u);
    const GeClearVertex &first = list.vertices[0], &second = list.vertices[1];
    EXPECT_EQ(first.color, 0u);
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    EXPECT_EQ(second.color, 0x000000FFu);
    EXPECT_EQ(second.x, 480);
    EXPECT_EQ(second.y, 272);
    // Only the low 16 bits of the clear depth reach z: 0x12345 gives 0x2345.
    EXPECT_EQ(first.z, 0x2345);
    EXPECT_EQ(second.z, 0x2345);
}

TEST_F(GeState, ClearFlagsSelectTheBuffersInClearMode) {
    // The flags sit from bit 8 of the clear-mode word: stencil alone gives 2, all three 7.
    EXPECT_EQ(clearList(GE_CLEAR_STENCIL).words[8], 0xD3000201u);
    EXPECT_EQ(clearList(7).words[8], 0xD3000701u);
    EXPECT_EQ(clearList(0x08 | GE_CLEAR_COLOR).words[8], 0xD3000101u) << "flag bits above 2 stay out";
}

TEST_F(GeState, FastClearDrawsScreenHighStrips) {
    geFrame.pixelFormat = 3;
    geContexts[GE_LIST_DEFERRED].clearColor = 0x00ABCDEF;
    ClearList list = clearList(GE_FAST_CLEAR | GE_CLEAR_COLOR | GE_CLEAR_DEPTH);
    // Eight strips 64 pixels wide, each a pair of vertices at y 0 and 272.
    ASSERT_EQ(list.vertices.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(list.vertices[i].color, 0x00ABCDEFu) << i;
        // Vertex 2k sits at x = 64k and vertex 2k + 1 at 64(k + 1).
        EXPECT_EQ(list.vertices[i].x, ((i & 1) + (i >> 1)) * 64) << i;
        EXPECT_EQ(list.vertices[i].y, (i & 1) * 272) << i;
        EXPECT_EQ(list.vertices[i].z, -1) << i;  // 0xFFFF
    }
    EXPECT_EQ(list.vertices[14].x, 448);
    EXPECT_EQ(list.vertices[15].x, 512) << "the last strip reaches the next multiple of 64";
    // Sixteen vertices of three words each end the block 48 words past the jump pair, where the
    // clear-mode word follows.
    EXPECT_EQ(list.words[2 + 16 * 3], 0xD3000501u);
    // Four words on comes one sprite draw for all sixteen vertices.
    EXPECT_EQ(list.words[2 + 16 * 3 + 4], 0x04060010u);

    geFrame.displayWidth = 64;
    // A 64-pixel display needs one strip; a zero width writes no vertices at all.
    EXPECT_EQ(clearList(GE_FAST_CLEAR).vertices.size(), 2u);
    geFrame.displayWidth = 0;
    EXPECT_EQ(clearList(GE_FAST_CLEAR).vertices.size(), 0u);
}

}  // namespace
