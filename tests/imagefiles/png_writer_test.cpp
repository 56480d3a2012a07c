// The PNG writer and saving by name: exact pixels, the chunk list, the name
// rule, and every failure (full card, no memory, bad size) ending in a
// returned call with everything released and the card's earlier file as it
// was; and the same for the JPEG writer, through the same temporary file.
#include <gtest/gtest.h>
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <png.h>

#include <cstring>
#include <string>

#include "codec_fixtures.h"
#include "console.h"
#include "storage/storage.h"

namespace mirl::test {
namespace {

// The target of most tests: each save writes here and the test reads the bytes back with
// readCardFile.
constexpr const char *FILE_PATH = "ms0:/PICTURE/writer.png";
// Handed to patternPixels with every pattern; expectedRows reads only columns below the width, so
// a writer that reads into the gap between width and stride would fail to match.
constexpr Color POISON = 0x13579BDF;

// Adds nothing to ImageFileTest; it only groups these tests under one name.
class PngWriter : public ImageFileTest {};

// The rows a correct writer produces: RGB or RGBA bytes of the visible pixels.
std::vector<Bytes> expectedRows(const std::vector<Color> &pixels, int width, int height, int stride, bool alpha) {
    std::vector<Bytes> rows;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            // The stride counts pixels, not bytes: with width 23 and stride 30, row 1 starts at
            // element 30, and elements 23 to 29 of row 0 are skipped.
            Color c = pixels[static_cast<size_t>(y) * stride + x];
            // The low byte is red, then green, then blue, with alpha on top: 0xFF0000FF gives 255,
            // 0, 0 and alpha 255.
            row.push_back(c & 0xFF);
            row.push_back((c >> 8) & 0xFF);
            row.push_back((c >> 16) & 0xFF);
            // Alpha is added only when asked for, so a row holds 3 or 4 bytes per pixel.
            if (alpha) row.push_back(c >> 24);
        }
        rows.push_back(row);
    }
    return rows;
}

// Per these cases, only "jpg" or "jpeg" in any letter case after the last dot gives 1. A dot in a
// folder name, a trailing space or a trailing dot gives 0.
TEST(ImageIsJpegName, FoldsOnlyLettersAfterTheLastDot) {
    struct Case {
        const char *name;
        int expected;
    };
    for (Case c : {Case{"a.jpg", 1}, Case{"a.JPG", 1}, Case{"a.Jpeg", 1}, Case{".jpg", 1}, Case{"ms0:/x.y/a.jPeG", 1},
                   Case{"a.jpe", 0}, Case{"a.jpg.png", 0}, Case{"a.jpg ", 0}, Case{"ajpg", 0}, Case{"", 0},
                   Case{"pictures.jpg/a", 0}, Case{"a.jpgg", 0}, Case{"a.jp", 0}, Case{"a.", 0}, Case{"a.jPg", 1},
                   Case{"a.JPEG.jpG", 1}, Case{"a.jpg.", 0}}) {
        // The name is printed in quotes so an empty name or a trailing space shows in a failure.
        EXPECT_EQ(imageIsJpegName(c.name), c.expected) << '"' << c.name << '"';
    }
}

TEST_F(PngWriter, DecodesToExactlyTheSourcePixels) {
    struct Case {
        int width, height, stride, hasAlpha;
    };
    // The cases cover stride equal to the width and wider than it. hasAlpha 2 and -1 check that
    // any nonzero value selects RGBA.
    for (Case c : {Case{1, 1, 1, 0}, Case{1, 1, 1, 1}, Case{23, 11, 23, 0}, Case{23, 11, 30, 1}, Case{23, 11, 30, 2},
                   Case{23, 11, 30, -1}, Case{64, 3, 512, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " stride " << c.stride << " alpha "
                                        << c.hasAlpha);
        std::vector<Color> pixels = patternPixels(c.width, c.height, c.stride, POISON);
        // With alpha this pixel must decode as 0x99, 0x66, 0x33, 0. Without alpha it must decode
        // as 0x99, 0x66, 0x33.
        pixels[0] = 0x00336699;  // alpha 0: colour kept as it is, no premultiplication
        // An equal heap mark after the save means it released everything it allocated.
        HeapMark before = heapMark();
        imageSavePng(FILE_PATH, pixels.data(), c.width, c.height, c.stride, c.hasAlpha);
        EXPECT_EQ(heapMark(), before);
        Bytes file = readCardFile(FILE_PATH);
        std::optional<PngPicture> decoded = decodePng(file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(decoded->height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(decoded->bitDepth, 8);
        EXPECT_EQ(decoded->colorType, c.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
        EXPECT_FALSE(decoded->interlaced);
        // The decoded rows must equal the visible pixels only, compared byte for byte.
        EXPECT_EQ(decoded->rows, expectedRows(pixels, c.width, c.height, c.stride, c.hasAlpha != 0));
        // Signature, header, data and end: nothing else.
        std::vector<std::string> chunks = pngChunks(file);
        // At least IHDR, one IDAT and IEND. The loop below then rejects any ancillary chunk
        // between them.
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front(), "IHDR");
        EXPECT_EQ(chunks.back(), "IEND");
        for (size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");
    }
}

// The top byte is 0xFF, but hasAlpha is 0, so the file holds three bytes: 255, 0, 0.
TEST_F(PngWriter, OneOpaqueRedPixel) {
    Color red = 0xFF0000FF;
    imageSavePng(FILE_PATH, &red, 1, 1, 1, 0);
    std::optional<PngPicture> decoded = decodePng(readCardFile(FILE_PATH));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rows, std::vector<Bytes>{Bytes({255, 0, 0})});
}

TEST_F(PngWriter, FullScreenFitsTheRunTimeHeap) {
    // A whole frame buffer, with and without alpha, on the 256 KiB heap.
    std::vector<Color> pixels = patternPixels(SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE, POISON, 3);
    // The save reads the display buffer, not the vector, so comparing against the vector also
    // checks the copy.
    std::memcpy(screenDisplayBuffer(), pixels.data(), pixels.size() * sizeof(Color));
    for (int hasAlpha : {0, 1}) {
        SCOPED_TRACE(hasAlpha);
        HeapMark before = heapMark();
        // libpng reports problems on stderr. An empty capture means no warning or error.
        testing::internal::CaptureStderr();
        imageSavePng(FILE_PATH, screenDisplayBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE, hasAlpha);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(heapMark(), before);
        std::optional<PngPicture> decoded = decodePng(readCardFile(FILE_PATH));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->rows, expectedRows(pixels, SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE, hasAlpha));
    }
}

TEST_F(PngWriter, HeapImagesSaveOnTheDefaultHeapAndLoadBack) {
    // An image on the 256 KiB heap leaves the save the rest of it: the
    // stream buffer, libpng and zlib must fit beside a 128 KiB block.
    struct Size {
        int width, height;
    };
    for (Size size : {Size{128, 128}, Size{200, 120}, Size{256, 128}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        Image *image = imageCreate(size.width, size.height);
        ASSERT_NE(image, nullptr);
        // The pattern uses the image's textureWidth as its stride, so the vector matches
        // image->pixels row for row.
        const std::vector<Color> pixels = patternPixels(size.width, size.height, image->textureWidth, POISON, 9);
        std::memcpy(image->pixels, pixels.data(), pixels.size() * sizeof(Color));
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        // The image block is still allocated during the save, so every buffer the save needs must
        // fit beside it.
        imageSavePng(FILE_PATH, image->pixels, size.width, size.height, image->textureWidth, 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(heapMark(), before);
        // The stride is read before imageFree, because the image must not be touched afterwards.
        const int stride = image->textureWidth;
        imageFree(image);
        std::optional<PngPicture> decoded = decodePng(readCardFile(FILE_PATH));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->rows, expectedRows(pixels, size.width, size.height, stride, true));
        // A round trip through the library's own loader. pixelAt is compared as a whole Color,
        // alpha included.
        Image *loaded = imageLoadPng(FILE_PATH);
        ASSERT_NE(loaded, nullptr);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                ASSERT_EQ(pixelAt(loaded, x, y), pixels[static_cast<size_t>(y) * stride + x]) << x << ", " << y;
        imageFree(loaded);
    }
}

// imageSave picks JPEG only for a JPEG name. ".bmp" and a name with no extension both produce PNG.
TEST_F(PngWriter, SaveChoosesTheFormatByName) {
    std::vector<Color> pixels = patternPixels(20, 10, 20, POISON);
    imageSave("ms0:/PICTURE/shot.bmp", pixels.data(), 20, 10, 20, 1);
    std::optional<PngPicture> png = decodePng(readCardFile("ms0:/PICTURE/shot.bmp"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->colorType, PNG_COLOR_TYPE_RGB_ALPHA);

    imageSave("ms0:/PICTURE/noextension", pixels.data(), 20, 10, 20, 0);
    ASSERT_TRUE(decodePng(readCardFile("ms0:/PICTURE/noextension")));

    // hasAlpha has no effect on JPEG: three components.
    imageSave("ms0:/PICTURE/shot.JPEG", pixels.data(), 20, 10, 20, 1);
    Bytes jpeg = readCardFile("ms0:/PICTURE/shot.JPEG");
    std::optional<JpegPicture> decoded = decodeJpeg(jpeg, 0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->components, 3);
    imageSaveJpeg("ms0:/PICTURE/direct.jpg", pixels.data(), 20, 10, 20);
    // Saving through imageSave with a ".JPEG" name and hasAlpha 1 must give the same bytes as
    // imageSaveJpeg called directly.
    EXPECT_EQ(jpeg, readCardFile("ms0:/PICTURE/direct.jpg"));
}

TEST_F(PngWriter, UnopenableFileIsSilentlySkipped) {
    // A write-protected card makes the open fail.
    emu::StorageFaults locked;
    locked.writeProtected = true;
    emu::console().storage().setFaults(locked);
    // The file is removed first, so the existence checks at the end prove the save created
    // nothing.
    removeCardFile(FILE_PATH);
    Color pixel = 0xFFFFFFFF;
    HeapMark before = heapMark();
    testing::internal::CaptureStderr();
    imageSavePng(FILE_PATH, &pixel, 1, 1, 1, 1);
    // A folder that does not exist is a second kind of open failure.
    imageSave("ms0:/NOFOLDER/a.png", &pixel, 1, 1, 1, 1);
    // Open failures print nothing, unlike the libpng errors in the tests below.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(heapMark(), before);
    // Faults are cleared before checking, so the checks read the card normally.
    emu::console().storage().setFaults({});
    EXPECT_FALSE(cardFileExists(FILE_PATH));
    EXPECT_FALSE(cardFileExists("ms0:/NOFOLDER/a.png"));
}

TEST_F(PngWriter, FullCardAtEveryLengthKeepsTheEarlierFile) {
    std::vector<Color> pixels = patternPixels(12, 9, 16, POISON);
    imageSavePng(FILE_PATH, pixels.data(), 12, 9, 16, 1);
    const Bytes complete = readCardFile(FILE_PATH);
    // A file over 100 bytes gives the loop many different cut points.
    ASSERT_GT(complete.size(), 100u);
    // These bytes are not a PNG, so any partial overwrite would show.
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    writeCardFile(FILE_PATH, earlier);
    // A snapshot of the folder catches a temporary file left behind.
    const std::vector<std::string> folder = cardFolderNames("ms0:/PICTURE");
    // Capacities from 0 up to one byte short of the full file: the writes are cut off at every
    // possible length, and none can finish.
    for (size_t capacity = 0; capacity < complete.size(); ++capacity) {
        SCOPED_TRACE(capacity);
        emu::StorageFaults full;
        full.capacity = static_cast<int64_t>(capacity);
        emu::console().storage().setFaults(full);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        imageSavePng(FILE_PATH, pixels.data(), 12, 9, 16, 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "libpng error: Write Error\n");
        EXPECT_EQ(heapMark(), before);
        emu::console().storage().setFaults({});
        // ASSERT ends the loop at the first capacity that damages the file, rather than repeating
        // the same report.
        ASSERT_EQ(readCardFile(FILE_PATH), earlier);
        ASSERT_EQ(cardFolderNames("ms0:/PICTURE"), folder) << "the temporary file is gone";
    }
    // With faults gone, the same save must give exactly the first file's bytes, so the output is
    // deterministic.
    imageSavePng(FILE_PATH, pixels.data(), 12, 9, 16, 1);
    EXPECT_EQ(readCardFile(FILE_PATH), complete);
}

TEST_F(PngWriter, BadSizeIsAnErrorThatReturns) {
    Color pixel = 0xFFFFFFFF;
    struct Case {
        int width, height;
    };
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    // Zero, negative and huge sizes; libpng rejects each in the header.
    for (Case c : {Case{0, 1}, Case{1, 0}, Case{-1, 1}, Case{1, -5}, Case{2000000, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // Each bad size is tried both over an existing file and with no file.
        for (bool fileThere : {true, false}) {
            if (fileThere) writeCardFile(FILE_PATH, earlier);
            else removeCardFile(FILE_PATH);
            HeapMark before = heapMark();
            testing::internal::CaptureStderr();
            imageSavePng(FILE_PATH, &pixel, c.width, c.height, 1, 0);
            std::string message = testing::internal::GetCapturedStderr();
            // find, not equality: the error line only has to appear among whatever is printed.
            EXPECT_NE(message.find("libpng error: Invalid IHDR data\n"), std::string::npos) << message;
            EXPECT_EQ(heapMark(), before);
            // Existence must not change: no file is created, and an existing one is kept.
            EXPECT_EQ(cardFileExists(FILE_PATH), fileThere);
            if (fileThere) {
                EXPECT_EQ(readCardFile(FILE_PATH), earlier);
            }
            // The temporary ".part" file must not remain after a failed save.
            EXPECT_FALSE(cardFileExists(std::string(FILE_PATH) + ".part"));
        }
    }
}

TEST_F(PngWriter, OutOfMemoryAtEveryAllocation) {
    std::vector<Color> pixels = patternPixels(30, 20, 32, POISON);
    // A whole save first, to have the complete bytes to compare each run against.
    imageSavePng(FILE_PATH, pixels.data(), 30, 20, 32, 1);
    const Bytes complete = readCardFile(FILE_PATH);
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    // The first lambda is the save under test. The second checks each outcome with the captured
    // message and returns true for an abandoned save, false for a whole one.
    auto result = failEachAllocation(
        [&] {
            // The earlier bytes are restored before every run, because a run that succeeds
            // replaces them.
            writeCardFile(FILE_PATH, earlier);
            imageSavePng(FILE_PATH, pixels.data(), 30, 20, 32, 1);
        },
        [&](size_t, const std::string &message) {
            // Whole, or abandoned with a word and the earlier file kept.
            EXPECT_FALSE(cardFileExists(std::string(FILE_PATH) + ".part"));
            Bytes file = readCardFile(FILE_PATH);
            // A failed allocation the writer recovers from still yields the complete file.
            if (file == complete) return false;
            EXPECT_EQ(file, earlier);
            EXPECT_NE(message, "");
            return true;
        });
    // The save must allocate more than four times, and failures must reach at least half the
    // allocations, for example 3 of 6.
    ASSERT_GT(result.allocations, 4u);
    EXPECT_GE(result.failures, result.allocations / 2);
}

// A save that fails half-way, for any reason, leaves the card's earlier
// file byte for byte and nothing of its own: PNG and JPEG alike.
TEST_F(PngWriter, AFailedSaveLeavesTheEarlierFileAndNothingElse) {
    constexpr int W = 40, H = 30;
    const std::vector<Color> pixels = patternPixels(W, H, W, POISON, 4);
    struct Case {
        const char *name;
        const char *path;
        emu::StorageFaults faults;
        bool lastAllocationFails;
        int width;  // 0: a codec error
    };
    emu::StorageFaults halfFull;
    // 300 bytes lets part of the new file be written before the card fills.
    halfFull.capacity = 300;
    emu::StorageFaults full;
    // A capacity of 0 fails the very first write.
    full.capacity = 0;
    // Four failure kinds for each format; imageSave picks the format from the path's extension.
    const Case cases[] = {
        {"PNG, the card full after 300 bytes", "ms0:/PICTURE/kept.png", halfFull, false, W},
        {"PNG, the card full", "ms0:/PICTURE/kept.png", full, false, W},
        {"PNG, no memory", "ms0:/PICTURE/kept.png", {}, true, W},
        {"PNG, a size libpng refuses", "ms0:/PICTURE/kept.png", {}, false, 0},
        {"JPEG, the card full after 300 bytes", "ms0:/PICTURE/kept.jpg", halfFull, false, W},
        {"JPEG, the card full", "ms0:/PICTURE/kept.jpg", full, false, W},
        {"JPEG, no memory", "ms0:/PICTURE/kept.jpg", {}, true, W},
        {"JPEG, a size libjpeg refuses", "ms0:/PICTURE/kept.jpg", {}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier file: a good picture of its own.
        const std::vector<Color> earlierPixels = patternPixels(W, H, W, POISON, 5);
        imageSave(c.path, earlierPixels.data(), W, H, W, 1);
        const Bytes earlier = readCardFile(c.path);
        ASSERT_FALSE(earlier.empty());
        const std::vector<std::string> folder = cardFolderNames("ms0:/PICTURE");
        RtHeapStats stats;
        rtHeapGetStats(&stats);
        // Allocations are counted around a whole save of the same size. For example, 10 before and
        // 17 after aims the failure at the 7th allocation, the save's last.
        const size_t allocationsBefore = stats.allocations;
        // Saving the same pixels again must leave the bytes unchanged; this save serves only to
        // count allocations.
        imageSave(c.path, earlierPixels.data(), W, H, W, 1);
        rtHeapGetStats(&stats);
        ASSERT_EQ(readCardFile(c.path), earlier);
        emu::console().storage().setFaults(c.faults);
        // A value of 0 is also used after the save to turn forced failures off.
        rtHeapFailAllocation(c.lastAllocationFails ? stats.allocations - allocationsBefore : 0);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        // Width 0 is the codec-error case; the stride stays W.
        imageSave(c.path, pixels.data(), c.width, H, W, 1);
        // Every kind of failure must print something.
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");
        // Faults and failing allocations are reset before the checks, so the checks themselves
        // cannot fail.
        rtHeapFailAllocation(0);
        emu::console().storage().setFaults({});
        EXPECT_EQ(heapMark(), before);
        EXPECT_EQ(readCardFile(c.path), earlier);
        // An equal folder listing means no temporary file and no other new file remains.
        EXPECT_EQ(cardFolderNames("ms0:/PICTURE"), folder);
        // And the next save replaces it.
        imageSave(c.path, pixels.data(), W, H, W, 1);
        EXPECT_NE(readCardFile(c.path), earlier);
        EXPECT_EQ(cardFolderNames("ms0:/PICTURE"), folder);
    }
}

}  // namespace
}  // namespace mirl::test
