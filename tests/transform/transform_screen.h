// A transform-mode screen for tests that draw through the display-list
// layer: the accelerated layer's 480 x 272 around (2048, 2048), clip space
// -1..1 filling it, identity matrices, a list open on the engine's start-up
// state; pixels are read back from video memory.
#pragma once

#include <gtest/gtest.h>
#include <mirl/ge.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../engine/list_builder.h"
#include "../ge/ge_fixture.h"

namespace mirl::transformtest {

constexpr uint32_t FRAME = 0x100000;
constexpr uint32_t DEPTH = 0x190000;
constexpr int FRAME_WIDTH = 512;  // the screen is graphics.h's SCREEN_WIDTH x SCREEN_HEIGHT
constexpr float SCREEN_ASPECT = static_cast<float>(SCREEN_WIDTH) / static_cast<float>(SCREEN_HEIGHT);
// Clip space's -1..1 spans these many pixels either side of the centre.
constexpr float HALF_WIDTH = SCREEN_WIDTH / 2, HALF_HEIGHT = SCREEN_HEIGHT / 2;

struct ColourVertex {
    uint32_t colour;
    float x, y, z;
};
struct NormalVertex {
    float nx, ny, nz;
    float x, y, z;
};

inline uint32_t pixel(int x, int y) { return mirl::enginetest::vram<uint32_t>(FRAME)[y * FRAME_WIDTH + x]; }

class TransformScreen : public ::testing::Test {
protected:
    // The frame starts as `background`; the list is written into `list`
    // (console memory of the test's own).
    TransformScreen(uint32_t background, uint32_t *list) : background_(background), list_(list) {}

    void SetUp() override {
        mirl::test::freshGeLayer();
        for (int i = 0; i < FRAME_WIDTH * SCREEN_HEIGHT; ++i) mirl::enginetest::vram<uint32_t>(FRAME)[i] = background_;
        mirl::enginetest::beginStartupList(list_);
        geSetDrawBuffer(GE_PIXEL_8888, FRAME, FRAME_WIDTH);
        geSetDepthBuffer(DEPTH, FRAME_WIDTH);
        geSetOffset(2048 - SCREEN_WIDTH / 2, 2048 - SCREEN_HEIGHT / 2);
        geSetViewport(2048, 2048, SCREEN_WIDTH, SCREEN_HEIGHT);
        geSetDepthRange(50000, 10000);
        geSetRegion(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
        geSetScissor(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
        geEnableState(GE_STATE_SCISSOR_TEST);
        geSetShading(GE_SHADING_SMOOTH);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        geLoadWorldMatrix(identity);
        geLoadViewMatrix(identity);
        geLoadProjectionMatrix(identity);
    }

    void run() {
        geListEnd();
        ASSERT_EQ(geSync(GE_SYNC_DRAW, 0), 0);
    }

    template <class Vertex>
    void draw(int primitive, int type, const std::vector<Vertex> &vertices) {
        auto *data = static_cast<Vertex *>(geListReserve(static_cast<int>(vertices.size() * sizeof(Vertex))));
        std::copy(vertices.begin(), vertices.end(), data);
        geDrawVertices(primitive, type, static_cast<int>(vertices.size()), nullptr, data);
    }

    int drawnPixels() const {
        int drawn = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) drawn += pixel(x, y) != background_;
        return drawn;
    }

    uint32_t background_;
    uint32_t *list_;
};

}  // namespace mirl::transformtest
