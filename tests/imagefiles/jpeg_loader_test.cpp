// The JPEG loader: colour and grey files decoded exactly as libjpeg decodes
// them, other component layouts refused, bad and oversized files ending in
// null with the heap as it was.
#include <gtest/gtest.h>
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec_fixtures.h"
#include "console.h"
#include "storage/storage.h"

extern "C" {
#include <jpeglib.h>
}

namespace mirl::test {
namespace {

// Every test writes to and loads from this single card path, which the expected messages quote.
constexpr const char *FILE_PATH = "ms0:/PICTURE/loader.jpg";

class JpegLoader : public ImageFileTest {};

// The pattern has no padding (stride = width) and its alpha is dropped. It is encoded from RGB at
// quality 95 with the integer DCT; fileSpace JCS_RGB stores it without YCbCr conversion.
Bytes colourJpeg(int width, int height, uint32_t seed = 1, bool progressive = false, int fileSpace = JCS_YCbCr) {
    std::vector<Color> pixels = patternPixels(width, height, width, 0, seed);
    return encodeJpeg(width, height, 3, JCS_RGB, fileSpace, rgbSamples(pixels.data(), width, height, width), 95,
                      JDCT_ISLOW, progressive);
}

Bytes greyJpeg(int width, int height) {
    Bytes samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples.push_back(static_cast<unsigned char>(x * 5 + y * 3));
    return encodeJpeg(width, height, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, samples, 90, JDCT_ISLOW);
}

// What the loader must give: libjpeg's own float-DCT decoding of the file,
// opaque, red in the low byte.
std::vector<Color> expectedPixels(const Bytes &file) {
    std::optional<JpegPicture> decoded = decodeJpeg(file, JDCT_FLOAT);
    // A failed reference decode is reported here and yields no pixels.
    EXPECT_TRUE(decoded);
    std::vector<Color> pixels;
    if (!decoded) return pixels;
    for (size_t i = 0; i < decoded->samples.size(); i += decoded->components) {
        const unsigned char *s = &decoded->samples[i];
        // Grey g becomes 0xFF000000 | g * 0x010101, e.g. 0x80 gives 0xFF808080. Colour R 0x12, G
        // 0x34, B 0x56 packs as 0xFF563412.
        pixels.push_back(decoded->components == 1 ? 0xFF000000u | s[0] * 0x010101u
                                                  : 0xFF000000u | s[2] << 16 | s[1] << 8 | s[0]);
    }
    return pixels;
}

// The file with its frame header saying width x height.
Bytes withFrameSize(Bytes file, int width, int height) {
    // Finds the baseline frame marker FF C0. After the marker come length (2), precision (1),
    // height (2) and width (2), big-endian, so height is at i+5..i+6 and width at i+7..i+8. The
    // bound keeps those bytes inside the file.
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = static_cast<unsigned char>(height >> 8);
            file[i + 6] = static_cast<unsigned char>(height);
            file[i + 7] = static_cast<unsigned char>(width >> 8);
            file[i + 8] = static_cast<unsigned char>(width);
            return file;
        }
    ADD_FAILURE() << "no frame header";
    return file;
}

TEST_F(JpegLoader, ColourAndGreyAsLibjpegDecodesThem) {
    struct Case {
        const char *name;
        Bytes file;
        int width, height;
    };
    // Sizes such as 33x17 and 7x3 are not whole blocks, and 1x1 is a single partial block, so edge
    // rows and columns are exercised.
    const Case cases[] = {{"colour 100x60", colourJpeg(100, 60), 100, 60},
                          {"colour 1x1", colourJpeg(1, 1), 1, 1},
                          {"colour 33x17", colourJpeg(33, 17), 33, 17},
                          {"progressive 100x60", colourJpeg(100, 60, 3, true), 100, 60},
                          {"grey 100x60", greyJpeg(100, 60), 100, 60},
                          {"grey 7x3", greyJpeg(7, 3), 7, 3},
                          // Stored as RGB rather than YCbCr.
                          {"RGB 40x20", colourJpeg(40, 20, 5, false, JCS_RGB), 40, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeCardFile(FILE_PATH, c.file);
        // The reference decode runs before the heap mark, so only the loader's own allocations are
        // compared.
        std::vector<Color> expected = expectedPixels(c.file);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        Image *image = imageLoadJpeg(FILE_PATH);
        // A valid file must load with no output at all.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        expectPixels(image, expected, c.width, c.height);
        imageFree(image);
        // imageFree must give back every byte and block that the load took.
        EXPECT_EQ(heapMark(), before);
    }
}

TEST_F(JpegLoader, ProgressiveFilesLoadOnTheDefaultHeap) {
    // A progressive file keeps every coefficient of the picture until its
    // last scan: beside a 128 KiB block that leaves little of the 256 KiB
    // heap for the stream's buffer. libjpeg's simple progression is the
    // scan script of its own encoder's -progressive, as other suites use.
    struct Size {
        int width, height;
    };
    // Each size pads to a 256 x 128 texture, 32768 pixels x 4 = 131072 bytes, the 128 KiB block.
    for (Size size : {Size{160, 120}, Size{200, 128}, Size{256, 96}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const Bytes file = colourJpeg(size.width, size.height, 11, true);
        // Confirms that the fixture really is progressive before its load is tested.
        ASSERT_TRUE(decodeJpeg(file, JDCT_FLOAT)->progressive);
        writeCardFile(FILE_PATH, file);
        const std::vector<Color> expected = expectedPixels(file);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        Image *image = imageLoadJpeg(FILE_PATH);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        expectPixels(image, expected, size.width, size.height);
        imageFree(image);
        EXPECT_EQ(heapMark(), before);
    }
}

TEST_F(JpegLoader, UniformColours) {
    // Grey 0x80 stays 0x80 in all three channels; a colour lands red-low.
    Bytes grey = encodeJpeg(16, 16, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, Bytes(256, 0x80), 100, JDCT_FLOAT);
    writeCardFile(FILE_PATH, grey);
    Image *image = imageLoadJpeg(FILE_PATH);
    ASSERT_NE(image, nullptr);
    // Quality 100 on a uniform grey keeps the value exact in all three channels.
    EXPECT_EQ(pixelAt(image, 5, 9), 0xFF808080u);
    imageFree(image);

    Bytes samples;
    // Every pixel is R 0x12, G 0x34, B 0x56. The round trip through YCbCr may move a channel by
    // one, hence the tolerance of 1.
    for (int i = 0; i < 256; ++i) samples.insert(samples.end(), {0x12, 0x34, 0x56});
    writeCardFile(FILE_PATH, encodeJpeg(16, 16, 3, JCS_RGB, JCS_YCbCr, samples, 100, JDCT_FLOAT));
    image = imageLoadJpeg(FILE_PATH);
    ASSERT_NE(image, nullptr);
    Color c = pixelAt(image, 3, 3);
    EXPECT_EQ(c >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>(c & 0xFF), 0x12, 1);
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 0x34, 1);
    EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), 0x56, 1);
    imageFree(image);
}

TEST_F(JpegLoader, RowsNotOfThreeSamplesAreRefusedWithAWord) {
    struct Case {
        const char *name;
        int components, inSpace, fileSpace;
        const char *kind;
    };
    // CMYK and YCCK decode to 4 samples per row pixel, two components to 2. JCS_UNKNOWN on both
    // sides makes libjpeg store the samples without conversion.
    for (Case c : {Case{"CMYK", 4, JCS_CMYK, JCS_CMYK, "a CMYK file"}, Case{"YCCK", 4, JCS_CMYK, JCS_YCCK, "a YCCK file"},
                   Case{"two components", 2, JCS_UNKNOWN, JCS_UNKNOWN, "a file of 2 components"}}) {
        SCOPED_TRACE(c.name);
        Bytes file = encodeJpeg(12, 10, c.components, c.inSpace, c.fileSpace,
                                Bytes(static_cast<size_t>(12 * 10 * c.components), 0x40), 90, JDCT_ISLOW);
        // Encoding must succeed, or the refusal would only be tested against an empty file.
        ASSERT_FALSE(file.empty());
        writeCardFile(FILE_PATH, file);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        EXPECT_EQ(imageLoadJpeg(FILE_PATH), nullptr);
        // The whole message is compared, including the kind and the trailing newline.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("imageLoadJpeg(ms0:/PICTURE/loader.jpg): refused: ") + c.kind +
                      "; the JPEG loader takes colour (YCbCr or RGB) and grey files\n");
        EXPECT_EQ(heapMark(), before);
    }
}

TEST_F(JpegLoader, OversizedPicturesAreRefusedBeforeDecodingWithAWord) {
    // Blocks that cannot be addressed, or that the heap cannot hold: null
    // at once, before libjpeg takes memory for them, and the reason.
    struct Case {
        int width, height;
        const char *reason;
    };
    // Block sizes are the padded picture times 4 bytes: 300x200 pads to 512x256 = 524288 bytes,
    // and 1000x1000 pads to 1024x1024 = 4194304. 65500x1 pads to 65536x1 = 262144, the size of the
    // whole heap.
    const Case cases[] = {
        {65000, 65000, "the picture is 65000 x 65000 pixels: its pixel block cannot be addressed\n"},
        {65500, 1, "no room for its pixel block of 262144 bytes (65536 x 1 pixels): the heap of 262144 bytes has at most "},
        {1000, 1000, "no room for its pixel block of 4194304 bytes (1024 x 1024 pixels): the heap of 262144 bytes has at most "},
        {300, 200, "no room for its pixel block of 524288 bytes (512 x 256 pixels): the heap of 262144 bytes has at most "},
        {480, 272, "no room for its pixel block of 1048576 bytes (512 x 512 pixels): the heap of 262144 bytes has at most "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // A valid 16x16 file with only its frame header rewritten, so the refusal must come from
        // the header alone.
        writeCardFile(FILE_PATH, withFrameSize(colourJpeg(16, 16), c.width, c.height));
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        EXPECT_EQ(imageLoadJpeg(FILE_PATH), nullptr);
        const std::string message = testing::internal::GetCapturedStderr();
        // rfind(prefix, 0) == 0 checks that the message starts with the prefix. The text after "at
        // most " depends on the heap's free space, so only the final newline is checked as well.
        EXPECT_EQ(message.rfind(std::string("imageLoadJpeg(ms0:/PICTURE/loader.jpg): refused: ") + c.reason, 0), 0u)
            << message;
        EXPECT_EQ(message.back(), '\n');
        EXPECT_EQ(heapMark(), before);
    }
}

TEST_F(JpegLoader, BadFilesGiveNullWithLibjpegsMessage) {
    const Bytes good = colourJpeg(40, 24);
    struct Case {
        const char *name;
        Bytes file;
        const char *message;
    };
    // Copies the good file and damages only the first Huffman table segment found after the start
    // marker.
    Bytes corruptTables = good;
    for (size_t i = 2; i + 1 < corruptTables.size(); ++i)
        if (corruptTables[i] == 0xFF && corruptTables[i + 1] == 0xC4) {  // Huffman table: bad class/length
            // i+4 is the first byte after the two-byte segment length, the table's class and id.
            corruptTables[i + 4] = 0x7F;
            break;
        }
    // For the cut header and the corrupt tables the wording is left to libjpeg, so any non-empty
    // output is accepted.
    const Case cases[] = {
        {"empty", Bytes(), "Empty input file\n"},
        {"not a JPEG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "Not a JPEG file: starts with 0x47 0x49\n"},
        {"header cut", Bytes(good.begin(), good.begin() + 30), nullptr},
        {"corrupt tables", corruptTables, nullptr},
        {"zero width", withFrameSize(good, 0, 24), "Empty JPEG image (DNL not supported)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeCardFile(FILE_PATH, c.file);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        EXPECT_EQ(imageLoadJpeg(FILE_PATH), nullptr);
        std::string message = testing::internal::GetCapturedStderr();
        // The heap is checked before the message, so a leak is reported even when the text
        // differs.
        EXPECT_EQ(heapMark(), before);
        if (c.message) EXPECT_EQ(message, c.message);
        else EXPECT_FALSE(message.empty());
    }
}

TEST_F(JpegLoader, TruncatedDataIsCompletedByLibjpeg) {
    // Cut inside the entropy-coded data: libjpeg warns once and fills the
    // missing rows, so a full record comes back.
    const Bytes good = colourJpeg(64, 48);
    // One cut halfway through, and one that drops only the last two bytes, the end-of-image
    // marker.
    for (size_t cut : {good.size() / 2, good.size() - 2}) {
        SCOPED_TRACE(cut);
        writeCardFile(FILE_PATH, Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)));
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        Image *image = imageLoadJpeg(FILE_PATH);
        // libjpeg's warning must appear exactly once per load.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Premature end of JPEG file\n");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 64);
        EXPECT_EQ(image->height, 48);
        imageFree(image);
        EXPECT_EQ(heapMark(), before);
    }
}

TEST_F(JpegLoader, EveryTruncationReturnsWithTheHeapAsItWas) {
    const Bytes good = colourJpeg(24, 16);
    // Every prefix, from 0 bytes to one byte short. Each one gives some message and either null or
    // a picture of the full size. ASSERT stops at the first bad length, so the trace names it.
    for (size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        writeCardFile(FILE_PATH, Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(length)));
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        Image *image = imageLoadJpeg(FILE_PATH);
        std::string message = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(message.empty());
        if (image) {
            EXPECT_EQ(image->width, 24);
            EXPECT_EQ(image->height, 16);
        }
        imageFree(image);
        ASSERT_EQ(heapMark(), before);
    }
}

TEST_F(JpegLoader, MissingOrUnreadableFile) {
    removeCardFile(FILE_PATH);
    HeapMark before = heapMark();
    testing::internal::CaptureStderr();
    EXPECT_EQ(imageLoadJpeg(FILE_PATH), nullptr);
    // A missing file and a missing folder are both silent: null, with nothing on standard error.
    EXPECT_EQ(imageLoad("ms0:/NOFOLDER/a.jpg"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(heapMark(), before);

    writeCardFile(FILE_PATH, colourJpeg(8, 8));
    emu::StorageFaults unreadable;
    unreadable.readError = true;
    // readError makes storage reads fail. The message is captured only to keep it out of the test
    // output, and is not checked.
    emu::console().storage().setFaults(unreadable);
    testing::internal::CaptureStderr();
    EXPECT_EQ(imageLoadJpeg(FILE_PATH), nullptr);
    // Whatever the read error prints is discarded; only the null result and the heap are checked.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(heapMark(), before);
}

TEST_F(JpegLoader, OutOfMemoryAtEveryAllocation) {
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        const Bytes file = grey ? greyJpeg(40, 30) : colourJpeg(40, 30);
        writeCardFile(FILE_PATH, file);
        const std::vector<Color> expected = expectedPixels(file);
        Image *image = nullptr;
        // image is set by the operation and read by outcome, so both lambdas share it by
        // reference. outcome checks any result, frees it, and reports a null result as a failure.
        auto result = failEachAllocation([&] { image = imageLoadJpeg(FILE_PATH); },
                                         [&](size_t, const std::string &message) {
                                             bool failed = image == nullptr;
                                             if (image) {
                                                 expectPixels(image, expected, 40, 30);
                                             } else {
                                                 // libjpeg's own failures say so, and so do the loader's.
                                                 EXPECT_TRUE(message.rfind("Insufficient memory (case ", 0) == 0 ||
                                                             message.rfind("imageLoadJpeg(ms0:/PICTURE/loader.jpg): "
                                                                           "refused: no room for ",
                                                                           0) == 0)
                                                     << message;
                                             }
                                             imageFree(image);
                                             return failed;
                                         });
        // At least five allocations must be swept. At least half of the runs must end in null; a
        // run that still loads must match the expected pixels exactly.
        ASSERT_GT(result.allocations, 4u);
        EXPECT_GE(result.failures, result.allocations / 2);
    }
}

TEST_F(JpegLoader, LoadChoosesTheLoaderByNameAndRoundTrips) {
    // A 50x30 picture in rows of 64, with poison in columns 50..63 that must not leak into the
    // file.
    std::vector<Color> pixels = patternPixels(50, 30, 64, 0xFF00FF00);
    for (const char *name : {"ms0:/PICTURE/photo.JPG", "ms0:/PICTURE/photo.jpeg"}) {
        SCOPED_TRACE(name);
        // Saved under each name and loaded back through imageLoad, which must choose the JPEG
        // loader from the extension whatever its case.
        imageSave(name, pixels.data(), 50, 30, 64, 1);
        const Bytes file = readCardFile(name);
        HeapMark before = heapMark();
        Image *image = imageLoad(name);
        // The expectation comes from the bytes actually written to the card.
        expectPixels(image, expectedPixels(file), 50, 30);
        // Quality 100 (with the chroma halved): close to the source, and
        // opaque whatever the source's alpha.
        if (image) {
            long difference = 0;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 50; ++x) {
                    Color got = pixelAt(image, x, y);
                    Color want = pixels[static_cast<size_t>(y) * 64 + x];
                    ASSERT_EQ(got >> 24, 0xFFu);
                    for (int shift : {0, 8, 16})
                        difference += std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF));
                }
            // The bound is an average error below 4 per channel: 50 * 30 * 3 * 4 = 18000 summed.
            EXPECT_LT(difference, 50 * 30 * 3 * 4);
        }
        imageFree(image);
        EXPECT_EQ(heapMark(), before);
    }
    // A JPEG under a PNG name goes to the PNG loader, which refuses it.
    writeCardFile("ms0:/PICTURE/photo.png", readCardFile("ms0:/PICTURE/photo.JPG"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(imageLoad("ms0:/PICTURE/photo.png"), nullptr);
    // The refusal message comes from libpng through the PNG loader.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "libpng error: Not a PNG file\n");
}

// Not a check: writes fixture files as seeds for the fuzz targets when
// MIRL_FUZZ_SEEDS names a folder.
TEST(FuzzSeeds, JpegFixtures) {
    // Without the variable the test is skipped, so ordinary runs write nothing.
    const char *folder = std::getenv("MIRL_FUZZ_SEEDS");
    if (!folder) GTEST_SKIP() << "MIRL_FUZZ_SEEDS is not set";
    std::filesystem::path seeds = std::filesystem::path(folder) / "jpeg_load_fuzz";
    std::filesystem::create_directories(seeds);
    // One seed per kind: small colour, odd-sized colour, grey, progressive, and a 4-component YCCK
    // file that the loader refuses.
    const Bytes files[] = {colourJpeg(24, 16), colourJpeg(9, 5), greyJpeg(17, 9), colourJpeg(20, 12, 2, true),
                           encodeJpeg(12, 10, 4, JCS_CMYK, JCS_YCCK, Bytes(480, 0x40), 90, JDCT_ISLOW)};
    int index = 0;
    // The files are named seed0.jpg onward, in array order.
    for (const Bytes &file : files)
        std::ofstream(seeds / ("seed" + std::to_string(index++) + ".jpg"), std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace
}  // namespace mirl::test
