// Shared helpers of the drawing tests: owned images, frame-buffer snapshots,
// a fixture that puts the graphics state back after each test, and the
// blend and mask formulas written out per channel.
#pragma once

#include <gtest/gtest.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace mirl::test {

constexpr int FRAME_PIXELS = FRAME_BYTES / 4;  // 512 x 272
constexpr uintptr_t FRAME_BUFFER_0 = 0x44000000;
constexpr uintptr_t FRAME_BUFFER_1 = 0x44000000 + 0x88000;

inline Color *frameBuffer(int number) {
    return reinterpret_cast<Color *>(number ? FRAME_BUFFER_1 : FRAME_BUFFER_0);
}

struct ImageDeleter {
    void operator()(Image *image) const { imageFree(image); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

inline ImagePtr makeImage(int width, int height) { return ImagePtr(imageCreate(width, height)); }

// Every pixel of an image's block, margin included.
inline std::vector<Color> blockOf(const Image *image) {
    return std::vector<Color>(image->pixels, image->pixels + image->textureWidth * image->textureHeight);
}

inline void fillBlock(Image *image, Color color) {
    for (int i = 0; i < image->textureWidth * image->textureHeight; ++i) image->pixels[i] = color;
}

// Both frame buffers, 2 x 512 x 272 pixels.
inline std::vector<Color> snapshotFrameBuffers() {
    return std::vector<Color>(frameBuffer(0), frameBuffer(0) + 2 * FRAME_PIXELS);
}

// Saves graphicsReady and displayBufferIndex, starts every test with the
// accelerated layer marked ready, buffer 0 on display (so buffer 1 drawn) and
// both frame buffers filled with a poison colour.
class DrawingTest : public testing::Test {
protected:
    static constexpr Color POISON = 0x5A3C1E0F;

    void SetUp() override {
        savedReady_ = graphicsReady;
        savedIndex_ = displayBufferIndex;
        graphicsReady = 1;
        displayBufferIndex = 0;
        std::fill_n(frameBuffer(0), 2 * FRAME_PIXELS, POISON);
    }
    void TearDown() override {
        graphicsReady = savedReady_;
        displayBufferIndex = savedIndex_;
    }

private:
    int savedReady_ = 0;
    int savedIndex_ = 0;
};

// ---- the formulas, one channel at a time ----

inline unsigned channel(Color c, int shift) { return (c >> shift) & 0xFF; }

// Source over destination: each colour channel (s a) >> 8 plus
// ((255 - a) d) >> 8, alphas added and held to 255; opaque sources as they are.
inline Color referenceBlend(Color s, Color d) {
    unsigned sa = s >> 24;
    if (sa == 255) return s;
    Color out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= (((channel(s, shift) * sa) >> 8) + (((255 - sa) * channel(d, shift)) >> 8)) << shift;
    return out | std::min((d >> 24) + sa, 255u) << 24;
}

// Colour `k` over `d` with coverage m (0-255), the destination's alpha kept.
inline Color referenceMask(Color d, Color k, unsigned m) {
    Color out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((channel(d, shift) * (255 - m)) / 255 + (channel(k, shift) * m) / 255) << shift;
    return out | (d & 0xFF000000u);
}

}  // namespace mirl::test
