// Test-side PNG and JPEG coding with libpng and libjpeg directly, to make
// fixture files and to decode what the module wrote; plus the card, heap
// and standard-error helpers the image-file tests share.
#pragma once

#include <gtest/gtest.h>
#include <mirl/graphics.h>
#include <mirl/runtime.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirl::test {

using Bytes = std::vector<unsigned char>;

// ---- PNG ----
struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 8;
    int colorType = 2;
    bool interlaced = false;
    std::vector<Bytes> rows;               // packed as in the file (16-bit samples big-endian)
    std::vector<uint32_t> palette;         // 0x00BBGGRR entries, colour type 3
    std::vector<unsigned char> paletteAlpha;  // tRNS of a palette file
    std::optional<uint16_t> transparentGrey;  // tRNS of a grey file
    std::optional<uint32_t> transparentRgb;   // tRNS of an RGB file, 0x00BBGGRR at the file's depth (8-bit only)
};

// Encodes with libpng (host memory); empty when libpng refuses.
Bytes encodePng(const PngPicture &picture);
// Decodes without any transformation: rows as in the file (8-bit depth
// expected), header fields filled. Nothing when libpng refuses the file.
std::optional<PngPicture> decodePng(const Bytes &file);
// Decodes as libpng alone gives a picture with its transparency: every
// colour type expanded to 8-bit red, green, blue and alpha (palette and grey
// expanded, transparency chunk to alpha, 16-bit samples cut to their high
// byte), as 0xAABBGGRR pixels. Nothing when libpng refuses the file.
std::optional<std::vector<Color>> decodePngPixels(const Bytes &file);
// The chunk types of a PNG file in order ("IHDR", "IDAT", ...).
std::vector<std::string> pngChunks(const Bytes &file);

// ---- JPEG ----
struct JpegPicture {
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes samples;  // width * components bytes per row
    bool progressive = false;
    int jpegColorSpace = 0;  // J_COLOR_SPACE of the file
};

// Encodes `samples` (inComponents per pixel in inColorSpace) into the file
// colour space fileColorSpace, with the given DCT method, baseline or
// progressive. Empty on error.
Bytes encodeJpeg(int width, int height, int inComponents, int inColorSpace, int fileColorSpace,
                 const Bytes &samples, int quality, int dctMethod, bool progressive = false);
// Decodes with libjpeg's default output colour space and the given DCT
// method; nothing on error.
std::optional<JpegPicture> decodeJpeg(const Bytes &file, int dctMethod);

// ---- card, heap, standard error ----
// Host path of a console path "ms0:/...".
std::string cardHostPath(const std::string &consolePath);
void writeCardFile(const std::string &consolePath, const Bytes &bytes);
Bytes readCardFile(const std::string &consolePath);
bool cardFileExists(const std::string &consolePath);
void removeCardFile(const std::string &consolePath);
// The names in a card folder ("ms0:/PICTURE"), sorted.
std::vector<std::string> cardFolderNames(const std::string &consoleFolder);

struct HeapMark {
    size_t bytesInUse;
    size_t liveBlocks;
    bool operator==(const HeapMark &) const = default;
};
HeapMark heapMark();

// Runs `operation` once to count the heap allocations it makes (then calls
// `outcome` with n = 0), and once more with each of those allocations
// failing in turn, calling `outcome` with n and what went to standard error;
// `outcome` returns whether the operation failed. Every run must leave the
// heap as it was. Returns how many runs failed.
struct AllocationFailures {
    size_t allocations = 0;
    size_t failures = 0;
};
AllocationFailures failEachAllocation(const std::function<void()> &operation,
                                      const std::function<bool(size_t n, const std::string &message)> &outcome);
// Fills the whole free part of the heap with `byte`, so that what an
// operation leaves unwritten in a new block can be seen.
void paintFreeHeap(unsigned char byte);

// A picture of width x height pixels in rows of `stride` pixels: varied
// colours with varied alpha, and `poison` in the columns beyond the width.
std::vector<Color> patternPixels(int width, int height, int stride, Color poison, uint32_t seed = 1);
// Red, green, blue bytes of the picture (alpha dropped).
Bytes rgbSamples(const Color *pixels, int width, int height, int stride);

// Resets the card's faults and the heap's failure switch after each test.
class ImageFileTest : public ::testing::Test {
protected:
    void TearDown() override;
};

// Pixel of an image at (x, y).
inline Color pixelAt(const Image *image, int x, int y) { return image->pixels[y * image->textureWidth + x]; }

// Checks every picture pixel of a loaded image against the expectation.
inline void expectPixels(const Image *image, const std::vector<Color> &expected, int width, int height) {
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(image->textureWidth, imageNextPow2(width));
    EXPECT_EQ(image->textureHeight, imageNextPow2(height));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image->pixels) % 16, 0u);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixelAt(image, x, y) != expected[static_cast<size_t>(y) * width + x] && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixelAt(image, x, y)
                              << ", expected " << expected[static_cast<size_t>(y) * width + x];
}

}  // namespace mirl::test
