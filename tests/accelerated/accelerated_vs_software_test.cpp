// The engine's drawing against the library's software drawing of the same
// image onto the same frame buffer: where they must agree, and by how much
// they differ where their arithmetic does.
//
// - A block copy equals imageCopyRect bit for bit.
// - An opaque sprite equals imageBlendRect in red, green and blue; the
//   alpha byte differs: the engine keeps the frame buffer's (its stencil),
//   the software blend writes the source's.
// - A translucent sprite comes out 0 to 2 above the software blend in each
//   channel: the engine weighs (2c + 1)(2f + 1) >> 10 per term, the
//   software c * f >> 8.
// - A source of alpha 0 leaves the engine's pixel as it was (alpha test);
//   the software blend still weighs the destination by 255/256.
#include <gtest/gtest.h>
#include <mirl/graphics.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr Color RGB = 0x00FFFFFF;
constexpr int WIDTH = 150, HEIGHT = 20, DX = 33, DY = 71;

class EngineAgainstSoftware : public ::testing::Test {
protected:
    void SetUp() override {
        gfxStartup();
        screenClear(0);  // depth 0, so sprites pass the depth test
        image_ = imageCreate(WIDTH, HEIGHT);
        ASSERT_NE(image_, nullptr);
        std::mt19937 random(99);
        for (int i = 0; i < image_->textureWidth * image_->textureHeight; ++i) image_->pixels[i] = random();
        background_.resize(FRAME_STRIDE * SCREEN_HEIGHT);
        for (Color &p : background_) p = random();
    }
    void TearDown() override {
        imageFree(image_);
        gfxShutdown();
    }
    // The drawn frame buffer as an image record, for the software operations.
    Image screenImage() { return Image{FRAME_STRIDE, SCREEN_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT, screenDrawBuffer(), IMAGE_FORMAT_8888, nullptr}; }
    void restoreBackground() {
        std::copy(background_.begin(), background_.end(), screenDrawBuffer());
    }
    std::vector<Color> frame() { return std::vector<Color>(screenDrawBuffer(), screenDrawBuffer() + background_.size()); }
    void setAlpha(unsigned alpha) {
        for (int i = 0; i < image_->textureWidth * image_->textureHeight; ++i)
            image_->pixels[i] = (image_->pixels[i] & RGB) | alpha << 24;
    }

    Image *image_ = nullptr;
    std::vector<Color> background_;
};

TEST_F(EngineAgainstSoftware, BlockCopyEqualsImageCopyRect) {
    Image screen = screenImage();
    restoreBackground();
    imageCopyRect(3, 2, WIDTH - 3, HEIGHT - 2, image_, DX, DY, &screen);
    std::vector<Color> software = frame();
    restoreBackground();
    gfxCopyImage(3, 2, WIDTH - 3, HEIGHT - 2, image_, DX, DY);
    EXPECT_EQ(frame(), software);
}

TEST_F(EngineAgainstSoftware, OpaqueSpriteEqualsImageBlendRectInColour) {
    setAlpha(255);
    Image screen = screenImage();
    restoreBackground();
    imageBlendRect(0, 0, WIDTH, HEIGHT, image_, DX, DY, &screen);
    std::vector<Color> software = frame();
    restoreBackground();
    gfxDrawImage(0, 0, WIDTH, HEIGHT, image_, DX, DY);
    std::vector<Color> engine = frame();
    for (size_t i = 0; i < engine.size(); ++i) {
        ASSERT_EQ(engine[i] & RGB, software[i] & RGB) << i;
        ASSERT_EQ(engine[i] & ~RGB, background_[i] & ~RGB) << i << ": the engine keeps the stencil byte";
    }
}

TEST_F(EngineAgainstSoftware, TranslucentSpriteRoundsUpToTwoAbove) {
    Image screen = screenImage();
    for (unsigned alpha : {1u, 64u, 128u, 200u, 254u}) {
        setAlpha(alpha);
        restoreBackground();
        imageBlendRect(0, 0, WIDTH, HEIGHT, image_, DX, DY, &screen);
        std::vector<Color> software = frame();
        restoreBackground();
        gfxDrawImage(0, 0, WIDTH, HEIGHT, image_, DX, DY);
        std::vector<Color> engine = frame();
        int largest = 0;
        for (size_t i = 0; i < engine.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8) {
                int difference = static_cast<int>((engine[i] >> shift) & 0xFF) - static_cast<int>((software[i] >> shift) & 0xFF);
                ASSERT_GE(difference, 0) << i << " alpha " << alpha;
                ASSERT_LE(difference, 2) << i << " alpha " << alpha;
                largest = std::max(largest, difference);
            }
        EXPECT_GT(largest, 0) << "alpha " << alpha << ": the two roundings do differ";
    }
}

TEST_F(EngineAgainstSoftware, TransparentSourceLeavesTheEnginePixel) {
    setAlpha(0);
    restoreBackground();
    gfxDrawImage(0, 0, WIDTH, HEIGHT, image_, DX, DY);
    EXPECT_EQ(frame(), background_);
}

}  // namespace
