// The accelerated layer started for each test, with an image of the given
// picture size, and the words of the last immediate list.
#pragma once

#include <gtest/gtest.h>
#include <mirl/ge.h>
#include <mirl/graphics.h>

#include <cstdint>
#include <vector>

namespace mirl::test {

inline std::vector<uint32_t> listWords() {
    const GeContext &list = geContexts[GE_LIST_IMMEDIATE];
    return std::vector<uint32_t>(list.listStart, list.listCursor);
}

template <int Width, int Height>
class StartedLayer : public ::testing::Test {
protected:
    void SetUp() override {
        gfxStartup();
        image_ = imageCreate(Width, Height);
        ASSERT_NE(image_, nullptr);
    }
    void TearDown() override {
        gfxEndFrame();
        imageFree(image_);
        gfxShutdown();
    }
    Image *image_ = nullptr;
};

}  // namespace mirl::test
