// Pictures whose pixel blocks exceed the default 256 KiB run-time heap:
// this binary gives the heap 6 MiB before its first allocation.
#include <gtest/gtest.h>
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <png.h>

#include <cstring>

#include "../imagefiles/codec_fixtures.h"

extern "C" {
#include <jpeglib.h>
}

namespace mirl::test {
namespace {

// 6u << 20 is 6 × 1,048,576 = 6,291,456 bytes, and SetUp checks that the heap's capacity equals it
// exactly.
constexpr size_t BIG_HEAP_BYTES = 6u << 20;

// The word that paintFreeHeap(0xA5) leaves in free memory, four bytes of 0xA5; texture pixels
// outside the picture must still read as this, which shows the loader wrote nothing past the
// picture's width and height.
constexpr Color MARGIN = 0xA5A5A5A5;

class BigPictures : public ImageFileTest {
protected:
    void SetUp() override {
        // Once, before the heap's first allocation: the console answers how
        // much it can give only once it runs, as for a module's main.
        static const int heapSizeResult = rtHeapSetSize(BIG_HEAP_BYTES);
        // Being a static local, the result is computed on the first test's SetUp only; later tests
        // re-check that cached result.
        ASSERT_EQ(heapSizeResult, 0);
        // One allocation, freed at once, brings the heap into use before its stats are read, and
        // nothing stays allocated.
        rtFree(rtMalloc(16));
        RtHeapStats stats;
        rtHeapGetStats(&stats);
        // Equality, not at-least: the capacity must be exactly what was asked for.
        ASSERT_EQ(stats.capacity, BIG_HEAP_BYTES);
    }
};

// Splits each Color low byte first into R, G, B, A, so red is the lowest byte; for example
// 0xFF0000FF becomes the bytes FF 00 00 FF, opaque red. Pixels are read row-major with a stride
// equal to the width.
PngPicture rgbaPicture(int width, int height, const std::vector<Color> &pixels) {
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = PNG_COLOR_TYPE_RGBA;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            // The index is formed in size_t, so y × width is not computed in int.
            Color c = pixels[static_cast<size_t>(y) * width + x];
            for (int shift : {0, 8, 16, 24}) row.push_back((c >> shift) & 0xFF);
        }
        picture.rows.push_back(row);
    }
    return picture;
}

// Checks the picture's size and its texture sizes, then every texture pixel: inside the picture it
// must match the expected row-major pixel, outside it must still be MARGIN.
void expectPictureAndMargin(const Image *image, int width, int height, const std::vector<Color> &expected) {
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(image->textureWidth, imageNextPow2(width));
    EXPECT_EQ(image->textureHeight, imageNextPow2(height));
    // The whole texture is walked, not just the picture. Each ASSERT stops the helper at the first
    // wrong pixel, and the streamed x,y names that pixel.
    for (int y = 0; y < image->textureHeight; ++y)
        for (int x = 0; x < image->textureWidth; ++x) {
            Color got = pixelAt(image, x, y);
            if (x < width && y < height) ASSERT_EQ(got, expected[static_cast<size_t>(y) * width + x]) << x << "," << y;
            else ASSERT_EQ(got, MARGIN) << x << "," << y;
        }
}

// Sides up to 960 load; a side of 961 is refused. A 960×960 RGBA picture alone is 960 × 960 × 4 =
// 3,686,400 bytes, far past the default 256 KiB heap.
TEST_F(BigPictures, PngsUpToTheSideLimit) {
    struct Size {
        int width, height;
    };
    for (Size size : {Size{960, 960}, Size{300, 200}, Size{SCREEN_WIDTH, SCREEN_HEIGHT}, Size{960, 1}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        std::vector<Color> pixels = patternPixels(size.width, size.height, size.width, 0, 5);
        writeCardFile("ms0:/PICTURE/big.png", encodePng(rgbaPicture(size.width, size.height, pixels)));
        // Painting before each load lets the margin check tell untouched memory from memory the
        // loader wrote.
        paintFreeHeap(0xA5);
        HeapMark before = heapMark();
        Image *image = imageLoadPng("ms0:/PICTURE/big.png");
        expectPictureAndMargin(image, size.width, size.height, pixels);
        imageFree(image);
        // An equal mark after imageFree means the load and free together leave the heap as it was.
        EXPECT_EQ(heapMark(), before);
    }
    // One past the limit on either side, or both: the load must return nullptr and leave the heap
    // mark unchanged, so a refused load gives back whatever it took.
    for (Size size : {Size{961, 1}, Size{1, 961}, Size{961, 961}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        std::vector<Color> pixels = patternPixels(size.width, size.height, size.width, 0, 5);
        writeCardFile("ms0:/PICTURE/big.png", encodePng(rgbaPicture(size.width, size.height, pixels)));
        HeapMark before = heapMark();
        EXPECT_EQ(imageLoadPng("ms0:/PICTURE/big.png"), nullptr);
        EXPECT_EQ(heapMark(), before);
    }
}

TEST_F(BigPictures, JpegsOfScreenSizeAndMore) {
    struct Size {
        int width, height;
    };
    for (Size size : {Size{300, 200}, Size{SCREEN_WIDTH, SCREEN_HEIGHT}, Size{1000, 700}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        std::vector<Color> source = patternPixels(size.width, size.height, size.width, 0, 9);
        Bytes file = encodeJpeg(size.width, size.height, 3, JCS_RGB, JCS_YCbCr,
                                rgbSamples(source.data(), size.width, size.height, size.width), 90, JDCT_ISLOW);
        // JPEG is lossy, so the expected pixels come from decoding the same file here with the
        // float DCT rather than from the source pattern; the loader's output must match that
        // decode exactly.
        std::optional<JpegPicture> decoded = decodeJpeg(file, JDCT_FLOAT);
        ASSERT_TRUE(decoded);
        std::vector<Color> expected;
        // Samples come in R, G, B triples; each becomes an opaque Color with red lowest, e.g. 10,
        // 20, 30 gives 0xFF1E140A.
        for (size_t i = 0; i < decoded->samples.size(); i += 3)
            expected.push_back(0xFF000000u | decoded->samples[i + 2] << 16 | decoded->samples[i + 1] << 8 |
                               decoded->samples[i]);
        writeCardFile("ms0:/PICTURE/big.jpg", file);
        paintFreeHeap(0xA5);
        HeapMark before = heapMark();
        Image *image = imageLoad("ms0:/PICTURE/big.jpg");
        expectPictureAndMargin(image, size.width, size.height, expected);
        imageFree(image);
        EXPECT_EQ(heapMark(), before);
    }
}

TEST_F(BigPictures, FullScreenRoundTrip) {
    // Save the frame buffer, load it back: the PNG is exact.
    std::vector<Color> pixels = patternPixels(SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE, 0x12345678, 11);
    // The pattern is laid out with FRAME_STRIDE as its row pitch, the same layout the display
    // buffer and imageSave are given.
    std::memcpy(screenDisplayBuffer(), pixels.data(), pixels.size() * sizeof(Color));
    imageSave("ms0:/PICTURE/screen.png", screenDisplayBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE, 1);
    Image *image = imageLoad("ms0:/PICTURE/screen.png");
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            ASSERT_EQ(pixelAt(image, x, y), pixels[static_cast<size_t>(y) * FRAME_STRIDE + x]) << x << "," << y;
    imageFree(image);
}

}  // namespace
}  // namespace mirl::test
