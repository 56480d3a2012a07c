// The same runs on the PC's processor and on the console's processor family
// (the mipsel cross build under qemu-mipsel) give the same pictures.
// Runs only when MIRL_MIPSEL_BUILD names the cross build's folder
// (scripts/mipsel.sh sets it).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "card.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// Decoded image as packed 8-bit RGB rows, width*3 bytes each.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Returns false only when the file cannot be opened. Decoding errors go to libjpeg's standard
// error manager, which ends the process instead of returning.
bool decodeJpeg(const fs::path &path, Picture &picture) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_stdio_src(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    // The floating-point DCT, whose rounding can differ between the two processors; the demo test
    // allows for that.
    decoder.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&decoder);
    picture.width = int(decoder.output_width);
    picture.height = int(decoder.output_height);
    picture.rgb.resize(size_t(picture.width) * picture.height * 3);
    while (decoder.output_scanline < decoder.output_height) {
        // Decodes each scanline straight into its row of picture.rgb.
        JSAMPROW row = &picture.rgb[size_t(decoder.output_scanline) * picture.width * 3];
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    std::fclose(file);
    return true;
}

// Returns false when the file cannot be read as PNG or decoding fails.
bool decodePng(const fs::path &path, Picture &picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set after the header is read, so that finish_read converts any PNG to 3 bytes a pixel. A row
    // stride of 0 means rows are packed.
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

std::vector<unsigned char> bytes(const fs::path &path) { return mirl::test::readHostFile(path.string()); }

struct Difference {
    int largest = 0;
    size_t differing = 0;
};

// Compares only the shared length, so pictures of different sizes are not caught here. `largest`
// is the biggest sample difference and `differing` the number of samples that differ.
Difference compare(const Picture &a, const Picture &b) {
    Difference d;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) {
        int delta = std::abs(int(a.rgb[i]) - int(b.rgb[i]));
        d.largest = std::max(d.largest, delta);
        d.differing += delta != 0;
    }
    return d;
}

class CrossArchitecture : public testing::Test {
protected:
    // Skips the whole suite when the cross build folder is not given, and fails when no temporary
    // folder can be made.
    void SetUp() override {
        const char *cross = std::getenv("MIRL_MIPSEL_BUILD");
        if (!cross) GTEST_SKIP() << "set MIRL_MIPSEL_BUILD to the mipsel build folder (scripts/mipsel.sh does)";
        cross_ = fs::absolute(cross);
        work_ = mirl::test::makeTemporaryFolder("mirl-crossarch-");
        ASSERT_FALSE(work_.empty()) << "cannot make a temporary folder";
    }
    void TearDown() override {
        if (!work_.empty()) fs::remove_all(work_);
    }
    // Runs one executable of both builds with the same arguments.
    void runBoth(const std::string &relative, const std::string &arguments) {
        // MIRL_BUILD_DIR holds the host build; the same relative path is taken inside the cross
        // build folder.
        fs::path host = fs::path(MIRL_BUILD_DIR) / relative, target = cross_ / relative;
        for (const auto &[name, command] : {std::pair<std::string, std::string>{"x86_64", "'" + host.string() + "'"},
                                            {"mipsel", "qemu-mipsel '" + target.string() + "'"}}) {
            // Each run gets its own memory stick folder and LCD dump under work_/<name>. Paths are
            // single-quoted for the shell, and the output is discarded, so a failure shows only as
            // a nonzero exit.
            std::string line = command + " " + arguments + " --ms0 '" + (work_ / name / "ms0").string() + "' --lcd '" +
                               (work_ / name / "lcd.png").string() + "' >/dev/null 2>&1";
            fs::create_directories(work_ / name);
            ASSERT_EQ(std::system(line.c_str()), 0) << line;
        }
    }
    fs::path cross_, work_;
};

TEST_F(CrossArchitecture, MainJobScreenshotHasTheSameBytes) {
    // Runs 11.2 seconds and holds L from 11 to 11.05 seconds. The saved JPEG and the LCD dump must
    // then match byte for byte.
    runBoth("app/mirl", "run --seconds 11.2 --pad L@11-11.05");
    auto x86 = bytes(work_ / "x86_64/ms0/PICTURE/screenshot_mirl.jpeg");
    auto mips = bytes(work_ / "mipsel/ms0/PICTURE/screenshot_mirl.jpeg");
    ASSERT_FALSE(x86.empty());
    EXPECT_EQ(x86, mips);
    EXPECT_EQ(bytes(work_ / "x86_64/lcd.png"), bytes(work_ / "mipsel/lcd.png"));
}

// The demo exercises the engine, the software drawing, PNG saving and
// loading and the JPEG writer. Its float maths (sinf, cosf, sqrtf) and the
// codec's floating-point DCT may round differently on the two processors.
TEST_F(CrossArchitecture, DemoPicturesAgreeWithinRounding) {
    runBoth("examples/demo/mirl_demo", "run --seconds 1 --pad L@0.5-0.52");
    Picture lcdX86, lcdMips, shotX86, shotMips;
    ASSERT_TRUE(decodePng(work_ / "x86_64/lcd.png", lcdX86));
    ASSERT_TRUE(decodePng(work_ / "mipsel/lcd.png", lcdMips));
    Difference lcd = compare(lcdX86, lcdMips);
    std::printf("LCD: %zu of %zu samples differ, by at most %d\n", lcd.differing, lcdX86.rgb.size(), lcd.largest);
    // Passes when fewer than 1% of the RGB samples differ, however large the differences are.
    EXPECT_LT(lcd.differing, lcdX86.rgb.size() / 100) << "fewer than 1 % of the samples";
    ASSERT_TRUE(decodeJpeg(work_ / "x86_64/ms0/PICTURE/screenshot_mirl_demo.jpeg", shotX86));
    ASSERT_TRUE(decodeJpeg(work_ / "mipsel/ms0/PICTURE/screenshot_mirl_demo.jpeg", shotMips));
    Difference shot = compare(shotX86, shotMips);
    std::printf("screenshot: %zu of %zu samples differ, by at most %d\n", shot.differing, shotX86.rgb.size(),
                shot.largest);
    // The screenshot allows every sample to differ, but by at most 8.
    EXPECT_LE(shot.largest, 8);
}

}  // namespace
