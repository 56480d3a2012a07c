// Compact images: the copies imageConvert makes (16-bit texels rounded to
// the nearest colour, palettes exact for images of few colours), their
// texels after a trip through video memory as the engine decodes them, and
// the video memory budget with its refusals in words.
#include <gtest/gtest.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/pixel_format.h"
#include "layer_fixture.h"

namespace {

namespace engine = mirl::emu::engine;

struct Format {
    int format;
    const char *name;
};
constexpr Format COMPACT_FORMATS[] = {{IMAGE_FORMAT_5650, "5-6-5"},
                                      {IMAGE_FORMAT_5551, "5-5-5-1"},
                                      {IMAGE_FORMAT_4444, "4-4-4-4"},
                                      {IMAGE_FORMAT_PALETTE4, "4-bit palette"},
                                      {IMAGE_FORMAT_PALETTE8, "8-bit palette"}};

struct ImageDeleter {
    void operator()(Image *image) const { imageFree(image); }
};
using ImagePointer = std::unique_ptr<Image, ImageDeleter>;

ImagePointer randomImage(int width, int height, uint32_t seed) {
    ImagePointer image(imageCreate(width, height));
    std::mt19937 random(seed);
    for (int i = 0; i < image->textureWidth * image->textureHeight; ++i) image->pixels[i] = random();
    return image;
}

// An image whose picture holds exactly `colours` distinct colours, scattered.
ImagePointer imageOfColours(int width, int height, int colours, uint32_t seed) {
    ImagePointer image(imageCreate(width, height));
    std::mt19937 random(seed);
    std::vector<Color> palette;
    std::set<Color> seen;
    while (static_cast<int>(palette.size()) < colours) {
        Color c = random();
        if (seen.insert(c).second) palette.push_back(c);
    }
    for (int i = 0; i < width * height; ++i) {
        // Each colour at least once, then at random.
        Color c = i < colours ? palette[i] : palette[random() % palette.size()];
        image->pixels[(i / width) * image->textureWidth + i % width] = c;
    }
    return image;
}

std::vector<uint8_t> blockBytes(const Image *image) {
    const size_t bits = static_cast<size_t>(image->textureWidth) * image->textureHeight *
                        (image->format == IMAGE_FORMAT_PALETTE4 ? 4 : image->format == IMAGE_FORMAT_PALETTE8 ? 8 : 16);
    const auto *bytes = reinterpret_cast<const uint8_t *>(image->pixels);
    return std::vector<uint8_t>(bytes, bytes + bits / 8);
}

// Texel (x, y) of a compact block in rows, decoded as the engine decodes its
// formats: 16-bit texels by its pixel formats, palette indices (the left
// texel of a byte in its low half) through the 32-bit palette.
Color engineTexel(const Image *image, const std::vector<uint8_t> &bytes, int x, int y) {
    switch (image->format) {
    case IMAGE_FORMAT_PALETTE4: {
        const uint8_t pair = bytes[(static_cast<size_t>(y) * image->textureWidth + x) / 2];
        return image->palette[(pair >> ((x & 1) * 4)) & 15];
    }
    case IMAGE_FORMAT_PALETTE8: return image->palette[bytes[static_cast<size_t>(y) * image->textureWidth + x]];
    default: {
        const size_t at = 2 * (static_cast<size_t>(y) * image->textureWidth + x);
        const uint32_t raw = bytes[at] | bytes[at + 1] << 8;
        // IMAGE_FORMAT_5650 .. 4444 are the engine's pixel formats 0 .. 2.
        return engine::decodePixel(raw, image->format - IMAGE_FORMAT_5650, 255);
    }
    }
}

// The engine's blend of a source over black by its alpha: ((2c + 1)(2a + 1)) >> 10.
Color overBlack(Color c) {
    const uint32_t a = c >> 24;
    Color out = 0;
    for (int k = 0; k < 3; ++k) out |= std::min(255u, ((2 * ((c >> (8 * k)) & 0xFF) + 1) * (2 * a + 1)) >> 10) << (8 * k);
    return out;
}

class CompactImages : public mirl::test::StartedLayer<64, 32> {
protected:
    // Draws the image at (0, 0) of the target image, cleared to transparent black.
    void drawOnTarget(const Image *image, int blendMode) {
        gfxSetTarget(image_);
        screenClear(0);
        gfxSetBlendMode(blendMode);
        gfxDrawImage(0, 0, image->width, image->height, image, 0, 0);
        gfxResetDrawMode();
        gfxSetTarget(nullptr);
    }
    Color targetPixel(int x, int y) const { return image_->pixels[y * image_->textureWidth + x]; }
};

TEST_F(CompactImages, TexelsAfterATripThroughVideoMemoryAreTheEnginesDecoding) {
    ASSERT_EQ(gfxImageToVideoMemory(image_, GFX_LAYOUT_LINEAR), 1);
    for (const Format &f : COMPACT_FORMATS)
        for (int layout : {GFX_LAYOUT_LINEAR, GFX_LAYOUT_SWIZZLED}) {
            SCOPED_TRACE(std::string(f.name) + (layout == GFX_LAYOUT_SWIZZLED ? ", swizzled" : ", in rows"));
            ImagePointer source = randomImage(20, 10, 77 + f.format);
            ImagePointer compact(imageConvert(source.get(), f.format, nullptr, 0));
            ASSERT_NE(compact, nullptr);
            EXPECT_EQ(compact->format, f.format);
            const std::vector<uint8_t> rows = blockBytes(compact.get());
            // Software reads the texels as the engine decodes them.
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 20; ++x)
                    ASSERT_EQ(imageGetPixel(x, y, compact.get()), engineTexel(compact.get(), rows, x, y)) << x << "," << y;

            ASSERT_EQ(gfxImageToVideoMemory(compact.get(), layout), 1);
            EXPECT_EQ(gfxImageMemory(compact.get()),
                      layout == GFX_LAYOUT_SWIZZLED ? GFX_IN_VIDEO_MEMORY_SWIZZLED : GFX_IN_VIDEO_MEMORY);
            // Opaque: every texel's colour; blended over black: its alpha too.
            drawOnTarget(compact.get(), GFX_BLEND_OPAQUE);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 20; ++x)
                    ASSERT_EQ(targetPixel(x, y) & 0xFFFFFF, engineTexel(compact.get(), rows, x, y) & 0xFFFFFF)
                        << x << "," << y;
            drawOnTarget(compact.get(), GFX_BLEND_ALPHA);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 20; ++x)
                    ASSERT_EQ(targetPixel(x, y) & 0xFFFFFF, overBlack(engineTexel(compact.get(), rows, x, y)))
                        << x << "," << y;

            ASSERT_EQ(gfxImageToMainMemory(compact.get()), 1);
            EXPECT_EQ(blockBytes(compact.get()), rows);
        }
}

// Each channel comes back as the nearest value the format holds.
TEST_F(CompactImages, SixteenBitCopiesRoundEachChannelToTheNearest) {
    ImagePointer ramp(imageCreate(256, 1));
    for (int v = 0; v < 256; ++v) ramp->pixels[v] = static_cast<Color>(v) * 0x01010101u;
    for (const Format &f : COMPACT_FORMATS) {
        if (f.format > IMAGE_FORMAT_4444) continue;
        SCOPED_TRACE(f.name);
        const int engineFormat = f.format - IMAGE_FORMAT_5650;
        // What each channel of the format can come back as, from every stored value.
        std::set<uint32_t> held[4];
        for (uint32_t raw = 0; raw < 0x10000; ++raw) {
            const Color c = engine::decodePixel(raw, engineFormat, 255);
            for (int k = 0; k < 4; ++k) held[k].insert((c >> (8 * k)) & 0xFF);
        }
        ImagePointer compact(imageConvert(ramp.get(), f.format, nullptr, 0));
        ASSERT_NE(compact, nullptr);
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 4; ++k) {
                const int got = static_cast<int>((imageGetPixel(v, 0, compact.get()) >> (8 * k)) & 0xFF);
                int best = 256;
                for (uint32_t h : held[k]) best = std::min(best, std::abs(static_cast<int>(h) - v));
                ASSERT_EQ(std::abs(got - v), best) << "channel " << k << " of " << v;
            }
    }
}

TEST_F(CompactImages, ComputedPalettesAreExactForImagesOfFewColours) {
    struct Case {
        int format, colours;
    };
    const Case cases[] = {{IMAGE_FORMAT_PALETTE4, 1},  {IMAGE_FORMAT_PALETTE4, 16}, {IMAGE_FORMAT_PALETTE8, 17},
                          {IMAGE_FORMAT_PALETTE8, 256}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours into " + std::to_string(c.format == IMAGE_FORMAT_PALETTE4 ? 4 : 8) + " bits");
        ImagePointer source = imageOfColours(48, 30, c.colours, 5 + c.colours);
        ImagePointer compact(imageConvert(source.get(), c.format, nullptr, 0));
        ASSERT_NE(compact, nullptr);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 48; ++x)
                ASSERT_EQ(imageGetPixel(x, y, compact.get()), imageGetPixel(x, y, source.get())) << x << "," << y;
        // The margin of the copy is index 0.
        EXPECT_EQ(imageGetPixel(63, 31, compact.get()), compact->palette[0]);
    }
}

TEST_F(CompactImages, ManyColoursAreCutToThePaletteAndGivenPalettesTakeTheNearest) {
    // 2048 colours of a smooth two-way ramp into 256: each texel stays close.
    ImagePointer ramp(imageCreate(64, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) ramp->pixels[y * 64 + x] = 0xFF000000 | (y * 8) << 8 | x * 4;
    ImagePointer cut(imageConvert(ramp.get(), IMAGE_FORMAT_PALETTE8, nullptr, 0));
    ASSERT_NE(cut, nullptr);
    int worst = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 4; ++k)
                worst = std::max(worst, std::abs(static_cast<int>((imageGetPixel(x, y, cut.get()) >> (8 * k)) & 0xFF) -
                                                 static_cast<int>((ramp->pixels[y * 64 + x] >> (8 * k)) & 0xFF)));
    EXPECT_LE(worst, 12);

    const Color given[3] = {0xFF000000, 0xFFFFFFFF, 0xFF0000FF};
    ImagePointer greys(imageCreate(4, 1));
    const Color shades[4] = {0xFF101010, 0xFF707070, 0xFF909090, 0xFF2020E0};
    std::copy(shades, shades + 4, greys->pixels);
    ImagePointer mapped(imageConvert(greys.get(), IMAGE_FORMAT_PALETTE4, given, 3));
    ASSERT_NE(mapped, nullptr);
    const Color expected[4] = {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFF0000FF};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(imageGetPixel(x, 0, mapped.get()), expected[x]) << x;
}

// The budget: video memory behind the frame buffers and the depth buffer,
// and what a refusal for want of room says.
TEST_F(CompactImages, TheBudgetIsVisibleAndARefusalForRoomSaysWhatIsLeft) {
    int largest = 0;
    const int atStart = gfxVideoMemoryFree(&largest);
    EXPECT_EQ(atStart, 704512);  // 2 MiB less two 32-bit frame buffers and a 16-bit depth buffer
    EXPECT_EQ(largest, atStart);
    std::vector<ImagePointer> moved;
    for (;;) {
        ImagePointer image(imageCreate(128, 128));
        ASSERT_NE(image, nullptr);
        const int before = gfxVideoMemoryFree(&largest);
        testing::internal::CaptureStderr();
        const int result = gfxImageToVideoMemory(image.get(), GFX_LAYOUT_LINEAR);
        const std::string said = testing::internal::GetCapturedStderr();
        if (result) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(gfxVideoMemoryFree(nullptr), before - 65536);
            moved.push_back(std::move(image));
            continue;
        }
        EXPECT_EQ(gfxImageMemory(image.get()), GFX_IN_MAIN_MEMORY);
        EXPECT_EQ(said, "gfxImageToVideoMemory: refused: no room for the texel block of 65536 bytes (128 x 128 texels, "
                        "8-8-8-8): video memory has " +
                            std::to_string(before) + " bytes free, at most " + std::to_string(largest) +
                            " in one piece\n");
        break;
    }
    EXPECT_EQ(moved.size(), 10u);
    // A hole in the middle: free bytes grow, the largest piece with them.
    moved[4].reset();
    EXPECT_EQ(gfxVideoMemoryFree(&largest), 704512 - 9 * 65536);
    EXPECT_EQ(largest, 65536);
    moved.clear();
    EXPECT_EQ(gfxVideoMemoryFree(&largest), atStart);
}

// What cannot be done with a compact image is refused in words, and leaves
// everything as it was.
TEST_F(CompactImages, WhatCannotBeDoneWithACompactImageIsRefusedInWords) {
    ImagePointer source = randomImage(16, 8, 3);
    ImagePointer compact(imageConvert(source.get(), IMAGE_FORMAT_PALETTE8, nullptr, 0));
    ASSERT_NE(compact, nullptr);
    const std::vector<uint8_t> before = blockBytes(compact.get());
    struct Case {
        const char *expected;
        std::function<void()> call;
    };
    Image *c = compact.get();
    const Case cases[] = {
        {"imageFillRect refused: the image's texels are 8-bit palette; software drawing draws into 32-bit images "
         "(imageCopyRect from it into an imageCreate image gives one)\n",
         [&] { imageFillRect(0xFFFFFFFF, 0, 0, 4, 4, c); }},
        {"imageCopyRect refused: the image's texels are 8-bit palette; software drawing draws into 32-bit images "
         "(imageCopyRect from it into an imageCreate image gives one)\n",
         [&] { imageCopyRect(0, 0, 4, 4, source.get(), 0, 0, c); }},
        {"imagePutPixel refused: the image's texels are 8-bit palette; software drawing draws into 32-bit images "
         "(imageCopyRect from it into an imageCreate image gives one)\n",
         [&] { imagePutPixel(0xFFFFFFFF, 1, 1, c); }},
        {"gfxCopyImage refused: the image's texels are 8-bit palette and a copy moves 32-bit pixels bit for bit; "
         "gfxDrawImage draws it\n",
         [&] { gfxCopyImage(0, 0, 4, 4, c, 0, 0); }},
        {"gfxSetTarget refused: the image's texels are 8-bit palette; the engine draws into 32-bit images\n",
         [&] { EXPECT_EQ(gfxSetTarget(c), 0); }},
        {"gfxSetTarget refused: the image is not in video memory (gfxImageToVideoMemory puts it there; its 16 x 8 "
         "block takes 512 bytes, and video memory has 704512 bytes free, at most 704512 in one piece)\n",
         [&] { EXPECT_EQ(gfxSetTarget(source.get()), 0); }},
        {"imageConvert: refused: 9 is not an image format (IMAGE_FORMAT_8888 to IMAGE_FORMAT_PALETTE8)\n",
         [&] { EXPECT_EQ(imageConvert(source.get(), 9, nullptr, 0), nullptr); }},
        {"imageConvert(4-bit palette): refused: a palette of 17 colours; this format holds 1 to 16\n",
         [&] { EXPECT_EQ(imageConvert(source.get(), IMAGE_FORMAT_PALETTE4, source->pixels, 17), nullptr); }},
    };
    for (const Case &k : cases) {
        testing::internal::CaptureStderr();
        k.call();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.expected);
    }
    EXPECT_EQ(blockBytes(compact.get()), before);

    // Reading is allowed: a copy into a 32-bit image gives the decoded texels.
    ImagePointer wide(imageCreate(16, 8));
    imageCopyRect(0, 0, 16, 8, c, 0, 0, wide.get());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(wide->pixels[y * 16 + x], imageGetPixel(x, y, c));
}

}  // namespace
