// Lists built by the module's display-list layer, executed by the engine:
// the pixels its clears and copies leave in video memory.
#include <gtest/gtest.h>
#include <mirl/ge.h>

#include <cstdint>

#include "engine/engine.h"
#include "../ge/ge_fixture.h"
#include "list_builder.h"

namespace {

using mirl::enginetest::vram;

constexpr uint32_t FRAME = 0x100000;  // video-memory offsets of the test frame and depth buffers
constexpr uint32_t DEPTH = 0x190000;
constexpr int FRAME_WIDTH = 512;
constexpr int SCREEN_WIDTH = 480, SCREEN_HEIGHT = 272;

alignas(16) uint32_t moduleList[4096];

class EngineModuleLists : public ::testing::Test {
protected:
    void SetUp() override {
        mirl::test::freshGeLayer();
    }
};

// geClear in each pixel format, with and without the 64-pixel strips: every
// visible pixel gets the fill value, the columns past the display width and
// the rows below it keep theirs, the depth buffer gets the clear depth.
TEST_F(EngineModuleLists, ClearFillsTheDisplayInEveryFormat) {
    struct Case {
        int format;
        uint32_t background, expected;
    };
    // Clear colour 0x80C0E0F0 (its alpha byte is never used), stencil 1.
    const Case cases[] = {{0, 0xA5A5, 0xC71E}, {1, 0x25A5, 0xE39E}, {2, 0xA5A5, 0x1CEF}, {3, 0xA5A5A5A5, 0x01C0E0F0}};
    for (const Case &c : cases)
        for (int fast : {0, static_cast<int>(GE_FAST_CLEAR)}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << (fast ? " in strips" : ""));
            int bytes = c.format == 3 ? 4 : 2;
            constexpr int rows = SCREEN_HEIGHT + 1;
            for (int i = 0; i < FRAME_WIDTH * rows; ++i) {
                if (bytes == 4)
                    vram<uint32_t>(FRAME)[i] = c.background;
                else
                    vram<uint16_t>(FRAME)[i] = static_cast<uint16_t>(c.background);
            }
            geResetState();
            geListBegin(GE_LIST_IMMEDIATE, moduleList);
            geSetDrawBuffer(c.format, FRAME, FRAME_WIDTH);
            geSetDepthBuffer(DEPTH, FRAME_WIDTH);
            geSetDisplayBuffer(SCREEN_WIDTH, SCREEN_HEIGHT, FRAME, FRAME_WIDTH);
            geSetScissor(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
            geEnableState(2);
            geSetClearColor(0x80C0E0F0);
            geContexts[GE_LIST_IMMEDIATE].clearStencil = 1;
            geSetClearDepth(0x1234);
            geClear(GE_CLEAR_COLOR | GE_CLEAR_STENCIL | GE_CLEAR_DEPTH | fast);
            geListEnd();
            ASSERT_EQ(geSync(GE_SYNC_DRAW, 0), 0);
            int wrong = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < FRAME_WIDTH; ++x) {
                    size_t i = static_cast<size_t>(y) * FRAME_WIDTH + x;
                    uint32_t value = bytes == 4 ? vram<uint32_t>(FRAME)[i] : vram<uint16_t>(FRAME)[i];
                    bool visible = x < SCREEN_WIDTH && y < SCREEN_HEIGHT;
                    if (value != (visible ? c.expected : c.background)) ++wrong;
                    if (visible && vram<uint16_t>(DEPTH)[i] != 0x1234) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST_F(EngineModuleLists, CopyRectMoves16BitPixelsInVideoMemory) {
    constexpr uint32_t source = 0x1D0000, destination = 0x1E0000;
    constexpr int sourceWidth = 64, destinationWidth = 32, rows = 24;
    auto *in = vram<uint16_t>(source);
    auto *out = vram<uint16_t>(destination);
    for (int i = 0; i < sourceWidth * rows; ++i) in[i] = static_cast<uint16_t>(i * 7 + 1);
    for (int i = 0; i < destinationWidth * rows; ++i) out[i] = 0xEEEE;
    geListBegin(GE_LIST_IMMEDIATE, moduleList);
    geCopyRect(1, 5, 7, 20, 9, sourceWidth, in, 3, 2, destinationWidth, out);
    geListEnd();
    ASSERT_EQ(geSync(GE_SYNC_DRAW, 0), 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < destinationWidth; ++x) {
            bool inside = x >= 3 && x < 23 && y >= 2 && y < 11;
            uint16_t expected = inside ? in[(y - 2 + 7) * sourceWidth + (x - 3 + 5)] : 0xEEEE;
            ASSERT_EQ(out[y * destinationWidth + x], expected) << x << "," << y;
        }
}

}  // namespace
