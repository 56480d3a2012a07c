// The JPEG writer: exactly libjpeg's baseline quality-100 float-DCT stream
// of the visible RGB pixels, and every failure ends in a returned call with
// everything released and the card's earlier file as it was.
#include <gtest/gtest.h>
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <cstring>
#include <string>

#include "codec_fixtures.h"
#include "console.h"
#include "storage/storage.h"

extern "C" {
#include <jpeglib.h>
}

namespace mirl::test {
namespace {

// Destination on the emulated memory card for most saves here; tests that care what was there
// before write or remove it first.
constexpr const char *SHOT = "ms0:/PICTURE/writer.jpeg";
constexpr Color POISON = 0xFF00FF00;  // bright green: never in a source picture's visible part

// Expected output: libjpeg fed the RGB samples of the visible width x height pixels only, as 3
// components of RGB input stored as YCbCr at quality 100 with the given DCT. A save is compared
// with it byte for byte.
Bytes referenceJpeg(const Color *pixels, int width, int height, int stride, int dct = JDCT_FLOAT) {
    return encodeJpeg(width, height, 3, JCS_RGB, JCS_YCbCr, rgbSamples(pixels, width, height, stride), 100, dct);
}

// All setup comes from ImageFileTest; this fixture only names the suite.
class JpegWriter : public ImageFileTest {};

// Stride counts pixels from one row's start to the next. Where it exceeds the width, as in 33 x 9
// with stride 40, seven pixels per row lie outside the picture and must not affect the file.
struct Shape {
    int width, height, stride;
};

TEST_F(JpegWriter, WritesLibjpegsStreamOfTheVisibleColours) {
    // The same pixels through libjpeg directly at the same settings give the
    // same bytes: alpha and the pixels past the width never reach the file.
    for (Shape shape : {Shape{1, 1, 1}, Shape{17, 5, 17}, Shape{64, 48, 80}, Shape{33, 9, 40}}) {
        SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " stride " << shape.stride);
        std::vector<Color> pixels = patternPixels(shape.width, shape.height, shape.stride, POISON);
        // The same heap mark after the save means the writer released everything it took from the
        // run-time heap.
        HeapMark before = heapMark();
        imageSaveJpeg(SHOT, pixels.data(), shape.width, shape.height, shape.stride);
        EXPECT_EQ(heapMark(), before);
        Bytes file = readCardFile(SHOT);
        EXPECT_EQ(file, referenceJpeg(pixels.data(), shape.width, shape.height, shape.stride));

        // Decoding the file back also confirms its header: the right size, three components and a
        // sequential, not progressive, frame.
        std::optional<JpegPicture> decoded = decodeJpeg(file, JDCT_FLOAT);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, shape.width);
        EXPECT_EQ(decoded->height, shape.height);
        EXPECT_EQ(decoded->components, 3);
        EXPECT_FALSE(decoded->progressive);
    }
}

// Comparing the save with libjpeg's stream for both DCT methods pins the float method down.
TEST_F(JpegWriter, UsesTheFloatingPointDct) {
    std::vector<Color> pixels = patternPixels(64, 48, 64, POISON);
    imageSaveJpeg(SHOT, pixels.data(), 64, 48, 64);
    Bytes file = readCardFile(SHOT);
    Bytes integerDct = referenceJpeg(pixels.data(), 64, 48, 64, JDCT_ISLOW);
    // If both DCTs gave equal bytes for this picture, the checks below could not tell them apart,
    // so the test stops here.
    ASSERT_NE(integerDct, referenceJpeg(pixels.data(), 64, 48, 64, JDCT_FLOAT));
    EXPECT_NE(file, integerDct);
    EXPECT_EQ(file, referenceJpeg(pixels.data(), 64, 48, 64, JDCT_FLOAT));
    // Baseline: a SOF0 marker, no progressive or extended frame.
    bool baseline = false;
    // A 0xFF 0xC0 pair anywhere in the file counts. The bound keeps the second byte in range, and
    // an empty file finds none.
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) baseline = true;
    EXPECT_TRUE(baseline);
}

TEST_F(JpegWriter, AlphaNeverReachesTheFile) {
    std::vector<Color> pixels = patternPixels(40, 30, 40, POISON);
    imageSaveJpeg(SHOT, pixels.data(), 40, 30, 40);
    Bytes first = readCardFile(SHOT);
    // Keeps the colour bits and inverts the top byte, so 0x12345678 becomes 0xED345678: each
    // pixel's alpha changes while its colour stays.
    for (Color &c : pixels) c = (c & 0x00FFFFFF) | (~c & 0xFF000000);
    imageSaveJpeg(SHOT, pixels.data(), 40, 30, 40);
    EXPECT_EQ(readCardFile(SHOT), first);
}

TEST_F(JpegWriter, PrimaryColoursWhateverTheAlpha) {
    struct Case {
        Color pixel;
        int red, green, blue;
    };
    // Colours hold red in the low byte, then green, then blue, with alpha on top. So 0x000000FF
    // and 0x7F0000FF are both red with different alpha, and 0x00FF0000 and 0xFFFF0000 are both
    // blue.
    for (Case c : {Case{0x000000FF, 255, 0, 0}, Case{0x7F0000FF, 255, 0, 0}, Case{0x00FF0000, 0, 0, 255},
                   Case{0xFFFF0000, 0, 0, 255}, Case{0x0000FF00, 0, 255, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
        std::vector<Color> pixels(16 * 16, c.pixel);
        imageSaveJpeg(SHOT, pixels.data(), 16, 16, 16);
        std::optional<JpegPicture> decoded = decodeJpeg(readCardFile(SHOT), JDCT_FLOAT);
        ASSERT_TRUE(decoded);
        for (size_t i = 0; i < decoded->samples.size(); i += 3) {
            // A tolerance of 2 leaves room for the round trip through YCbCr and quantisation at
            // quality 100; every sample of the flat 16 x 16 block must be near the primary.
            ASSERT_NEAR(decoded->samples[i], c.red, 2);
            ASSERT_NEAR(decoded->samples[i + 1], c.green, 2);
            ASSERT_NEAR(decoded->samples[i + 2], c.blue, 2);
        }
    }
}

TEST_F(JpegWriter, ScreenshotOfTheDisplayedFrameBuffer) {
    // The screenshot call: 480 x 272 of the displayed buffer, stride 512, on
    // the run-time heap as it is.
    Color *frame = screenDisplayBuffer();
    // The whole buffer is filled, stride columns included, and then copied into the displayed
    // frame buffer.
    std::vector<Color> pixels = patternPixels(SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE, POISON, 7);
    std::memcpy(frame, pixels.data(), pixels.size() * sizeof(Color));
    HeapMark before = heapMark();
    // The writer reads the pixels straight from the displayed buffer rather than from the copy,
    // and the heap mark around it shows it keeps no block of its own.
    imageSaveJpeg("ms0:/PICTURE/screenshot_mirl.jpeg", screenDisplayBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT,
                  FRAME_STRIDE);
    EXPECT_EQ(heapMark(), before);
    EXPECT_EQ(readCardFile("ms0:/PICTURE/screenshot_mirl.jpeg"),
              referenceJpeg(pixels.data(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE));

    // A second shot replaces the file with the later frame.
    std::vector<Color> later = patternPixels(SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE, POISON, 8);
    std::memcpy(frame, later.data(), later.size() * sizeof(Color));
    imageSaveJpeg("ms0:/PICTURE/screenshot_mirl.jpeg", screenDisplayBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT,
                  FRAME_STRIDE);
    // The same path written again must hold only the later frame's stream.
    EXPECT_EQ(readCardFile("ms0:/PICTURE/screenshot_mirl.jpeg"),
              referenceJpeg(later.data(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE));
}

TEST_F(JpegWriter, UnopenableFileIsSilentlySkipped) {
    struct Case {
        const char *name;
        const char *path;
        emu::StorageFaults faults;
    };
    emu::StorageFaults absent;
    absent.cardAbsent = true;
    emu::StorageFaults locked;
    locked.writeProtected = true;
    // The missing-folder case needs no fault; in the other two the card itself refuses the file.
    for (const Case &c : {Case{"missing folder", "ms0:/NOFOLDER/a.jpg", {}}, Case{"card absent", SHOT, absent},
                          Case{"write-protected", SHOT, locked}}) {
        SCOPED_TRACE(c.name);
        // Removing the file first lets the final existence check show that no file was created,
        // whatever the fault.
        removeCardFile(SHOT);
        emu::console().storage().setFaults(c.faults);
        std::vector<Color> pixels = patternPixels(8, 8, 8, POISON);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        imageSaveJpeg(c.path, pixels.data(), 8, 8, 8);
        // Nothing on stderr: an unopenable file is skipped without a message.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(heapMark(), before);
        // Faults are cleared before the existence check so that the check itself reads a working
        // card.
        emu::console().storage().setFaults({});
        EXPECT_FALSE(cardFileExists(c.path));
    }
}

TEST_F(JpegWriter, FullCardKeepsTheEarlierFileAndGoesOn) {
    std::vector<Color> pixels = patternPixels(64, 48, 64, POISON);
    const Bytes complete = referenceJpeg(pixels.data(), 64, 48, 64);
    const int64_t size = static_cast<int64_t>(complete.size());
    // A stream of over 2048 bytes puts every capacity below, including those around 1024, short of
    // the whole file.
    ASSERT_GT(size, 2048);
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    writeCardFile(SHOT, earlier);
    // The listing is taken once, with the earlier file in place; each failed save must leave the
    // folder exactly as it was.
    const std::vector<std::string> folder = cardFolderNames("ms0:/PICTURE");
    // Capacities run from an empty card to one byte short of the stream, with 1023 to 1025 around
    // a 1024-byte boundary.
    for (int64_t capacity : {int64_t{0}, int64_t{1}, int64_t{1023}, int64_t{1024}, int64_t{1025}, size / 2, size - 1}) {
        SCOPED_TRACE(capacity);
        emu::StorageFaults full;
        full.capacity = capacity;
        emu::console().storage().setFaults(full);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        imageSaveJpeg(SHOT, pixels.data(), 64, 48, 64);
        // libjpeg's write-error message, printed once for each failed save.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Output file write error --- out of disk space?\n");
        EXPECT_EQ(heapMark(), before);
        emu::console().storage().setFaults({});
        // The seven earlier bytes survive the failed save untouched.
        EXPECT_EQ(readCardFile(SHOT), earlier);
        EXPECT_EQ(cardFolderNames("ms0:/PICTURE"), folder) << "the temporary file is gone";
    }
    // The program goes on, and the next save is whole.
    imageSaveJpeg(SHOT, pixels.data(), 64, 48, 64);
    EXPECT_EQ(readCardFile(SHOT), complete);
}

TEST_F(JpegWriter, EmptyPictureIsAnErrorThatReturns) {
    // Sixteen pixels cover any 4-wide or 4-high picture, and with one side zero there are no rows
    // to read.
    std::vector<Color> pixels(16, 0xFFFFFFFF);
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (Shape shape : {Shape{0, 4, 4}, Shape{4, 0, 4}}) {
        // Runs once over an earlier file and once with none, so the refusal must neither remove
        // nor create the file.
        for (bool fileThere : {true, false}) {
            if (fileThere) writeCardFile(SHOT, earlier);
            else removeCardFile(SHOT);
            HeapMark before = heapMark();
            testing::internal::CaptureStderr();
            imageSaveJpeg(SHOT, pixels.data(), shape.width, shape.height, shape.stride);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Empty JPEG image (DNL not supported)\n");
            EXPECT_EQ(heapMark(), before);
            EXPECT_EQ(cardFileExists(SHOT), fileThere);
            if (fileThere) {
                EXPECT_EQ(readCardFile(SHOT), earlier);
            }
            // No SHOT.part file is left behind in either case.
            EXPECT_FALSE(cardFileExists(std::string(SHOT) + ".part"));
        }
    }
    // Beyond libjpeg's largest side: refused the same way, nothing read.
    HeapMark before = heapMark();
    testing::internal::CaptureStderr();
    // The buffer holds 16 pixels against a stated width of 70000, so the refusal must come before
    // any row is read.
    imageSaveJpeg(SHOT, pixels.data(), 70000, 1, 70000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Maximum supported image dimension is 65500 pixels\n");
    EXPECT_EQ(heapMark(), before);
}

TEST_F(JpegWriter, OutOfMemoryAtEveryAllocation) {
    std::vector<Color> pixels = patternPixels(48, 32, 50, POISON);
    const Bytes complete = referenceJpeg(pixels.data(), 48, 32, 50);
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    size_t last = 0;
    // The save runs once for each allocation to be failed. The judge returns true when a run kept
    // the earlier file, and false for a whole picture or when n is 0.
    auto result = failEachAllocation([&] {
                                         // Each run starts from the same earlier file.
                                         writeCardFile(SHOT, earlier);
                                         imageSaveJpeg(SHOT, pixels.data(), 48, 32, 50);
                                     },
                                     [&](size_t n, const std::string &message) {
                                         // The temporary SHOT.part never outlives a run, including
                                         // the one with n equal to 0.
                                         EXPECT_FALSE(cardFileExists(std::string(SHOT) + ".part"));
                                         if (n == 0) return false;
                                         // Either the whole picture (the stream can go unbuffered,
                                         // libjpeg retries a pool with less slack), or the earlier
                                         // file kept.
                                         Bytes file = readCardFile(SHOT);
                                         // last ends as the largest n that got past the n == 0
                                         // return; it is replayed after the loop.
                                         last = n;
                                         if (file == earlier) {
                                             // libjpeg's own failures say so.
                                             if (!message.empty()) {
                                                 // rfind from position 0 finds the text only at the
                                                 // start, so this is a prefix test.
                                                 EXPECT_EQ(message.rfind("Insufficient memory (case ", 0), 0u)
                                                     << message;
                                             }
                                             return true;
                                         }
                                         EXPECT_EQ(file, complete);
                                         EXPECT_EQ(message, "");
                                         return false;
                                     });
    // More than three allocations were tried, and at least half of them ended with the earlier
    // file kept.
    ASSERT_GT(result.allocations, 3u);
    EXPECT_GE(result.failures, result.allocations / 2);
    // The last allocation is libjpeg's: its message, and the earlier file
    // kept. (The rows are read where they are: the writer allocates nothing
    // of its own.)
    writeCardFile(SHOT, earlier);
    testing::internal::CaptureStderr();
    // Fails that allocation once more with stderr captured so its message can be checked; the call
    // with 0 follows the save.
    rtHeapFailAllocation(last);
    imageSaveJpeg(SHOT, pixels.data(), 48, 32, 50);
    rtHeapFailAllocation(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Insufficient memory (case ", 0), 0u);
    EXPECT_EQ(readCardFile(SHOT), earlier);
}

}  // namespace
}  // namespace mirl::test
