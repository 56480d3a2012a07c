// Fonts: measuring and laying out text (kerning, lines, wrapping,
// alignment, the baseline, bad UTF-8), drawing it in software to the pixel
// with a font of rectangles, drawing it by the engine from the glyph atlas
// (a full atlas included) against the software drawing, and bad input:
// missing, cut, damaged and web font files, sizes out of range, a heap that
// runs out anywhere in a load.
#include <gtest/gtest.h>
#include <mirl/fonts.h>
#include <mirl/graphics.h>
#include <mirl/runtime.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "services.h"
#include "storage/storage.h"
#include "tiny_font.h"

namespace {

constexpr const char *DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> hostFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeCardFile(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream file(mirl::emu::console().storage().root() + "/" + name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct FontDeleter {
    void operator()(Font *font) const { fontFree(font); }
};
using FontPointer = std::unique_ptr<Font, FontDeleter>;
struct ImageDeleter {
    void operator()(Image *image) const { imageFree(image); }
};
using ImagePointer = std::unique_ptr<Image, ImageDeleter>;

class Fonts : public ::testing::Test {
protected:
    void SetUp() override {
        tiny_ = mirl::test::TinyFont::bytes();
        font_.reset(fontLoadMemory(tiny_.data(), tiny_.size()));
        ASSERT_NE(font_, nullptr);
    }
    std::vector<uint8_t> tiny_;
    FontPointer font_;
};

TEST_F(Fonts, MeasuresWithKerningLinesWrappingAndBadUtf8) {
    struct Case {
        const char *text;
        int wrapWidth;
        int width, height;
    };
    const Case cases[] = {
        {"A", 0, 16, 16},
        {"AB", 0, 29, 16},        // kerned by -3: FreeType eases kerning below 25 pixels
        {"BA", 0, 32, 16},        // no pair
        {"A B", 0, 40, 16},       // a space of 8
        {"A\nAB", 0, 29, 32},     // the widest line, two lines
        {"", 0, 0, 16},           // one empty line
        {"A A A", 40, 40, 32},    // "A A" fits 40 exactly
        {"A A A", 39, 16, 48},    // each word alone
        {"AAAA A", 20, 64, 32},   // a word longer than the box stands alone
        {"A   A", 20, 16, 32},    // the spaces at a break go
        {"\xFF", 0, 16, 16},      // a byte that starts nothing: the missing-glyph box
        {"A\xE2\x82", 0, 32, 16}, // a sequence cut short: one replacement
        {"\xC0\xAF", 0, 32, 16},  // an overlong form: two
        {"\xED\xA0\x80", 0, 48, 16},  // a surrogate: three bytes that continue nothing
        {"A\tA\r", 0, 32, 16},    // control characters take no room
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " wrapped at " + std::to_string(c.wrapWidth));
        ASSERT_EQ(fontSetLayout(font_.get(), FONT_ALIGN_LEFT, c.wrapWidth, FONT_ORIGIN_TOP), 1);
        int width = -1, height = -1;
        EXPECT_EQ(fontMeasure(font_.get(), c.text, &width, &height), 1);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    int width = -1, height = -1;
    EXPECT_EQ(fontMeasure(nullptr, "A", &width, &height), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(fontMeasure(font_.get(), nullptr, &width, &height), 0);
    // Unknown settings leave the layout as it was.
    EXPECT_EQ(fontSetLayout(font_.get(), 3, 0, FONT_ORIGIN_TOP), 0);
    EXPECT_EQ(fontSetLayout(font_.get(), FONT_ALIGN_LEFT, -1, FONT_ORIGIN_TOP), 0);
    EXPECT_EQ(fontSetLayout(font_.get(), FONT_ALIGN_LEFT, 0, 2), 0);
}

// The rectangles of a drawing: where each lies in a picture of `width` x
// `height`, all else background.
std::vector<Color> expectedPicture(int width, int height, Color background, Color ink,
                                   const std::vector<std::array<int, 4>> &boxes) {
    std::vector<Color> picture(static_cast<size_t>(width) * height, background);
    for (const auto &b : boxes)
        for (int y = std::max(b[1], 0); y < std::min(b[1] + b[3], height); ++y)
            for (int x = std::max(b[0], 0); x < std::min(b[0] + b[2], width); ++x) picture[y * width + x] = ink;
    return picture;
}

std::vector<Color> pictureOf(const Image *image) {
    std::vector<Color> picture;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) picture.push_back(image->pixels[y * image->textureWidth + x]);
    return picture;
}

TEST_F(Fonts, DrawsInSoftwareToThePixelWithTheLayout) {
    constexpr Color BLACK = 0xFF000000, WHITE = 0xFFFFFFFF;
    struct Case {
        const char *name;
        int align, wrapWidth, origin, x, y;
        const char *text;
        std::vector<std::array<int, 4>> boxes;  // x, y, width, height
    };
    const Case cases[] = {
        {"left, top", FONT_ALIGN_LEFT, 0, FONT_ORIGIN_TOP, 2, 3, "AB", {{2, 3, 16, 16}, {15, 3, 8, 16}}},
        {"baseline", FONT_ALIGN_LEFT, 0, FONT_ORIGIN_BASELINE, 2, 20, "A", {{2, 4, 16, 16}}},
        {"two lines", FONT_ALIGN_LEFT, 0, FONT_ORIGIN_TOP, 0, 0, "B\nA", {{0, 0, 8, 16}, {0, 16, 16, 16}}},
        {"centred on x", FONT_ALIGN_CENTER, 0, FONT_ORIGIN_TOP, 40, 0, "A\nAB",
         {{32, 0, 16, 16}, {26, 16, 16, 16}, {39, 16, 8, 16}}},
        {"right in a box", FONT_ALIGN_RIGHT, 60, FONT_ORIGIN_TOP, 0, 0, "A A A",
         {{20, 0, 16, 16}, {44, 0, 16, 16}, {44, 16, 16, 16}}},
        {"clipped at the edges", FONT_ALIGN_LEFT, 0, FONT_ORIGIN_TOP, -8, 20, "AA", {{-8, 20, 16, 16}, {8, 20, 16, 16}}},
        {"bad UTF-8", FONT_ALIGN_LEFT, 0, FONT_ORIGIN_TOP, 0, 0, "\xFF" "A", {{0, 0, 12, 16}, {16, 0, 16, 16}}},
    };
    ImagePointer image(imageCreate(64, 32));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(fontSetLayout(font_.get(), c.align, c.wrapWidth, c.origin), 1);
        imageFill(BLACK, image.get());
        fontDrawText(font_.get(), c.x, c.y, c.text, WHITE, image.get());
        EXPECT_EQ(pictureOf(image.get()), expectedPicture(64, 32, BLACK, WHITE, c.boxes));
    }

    // A translucent colour blends as a mask of its alpha does.
    fontSetLayout(font_.get(), FONT_ALIGN_LEFT, 0, FONT_ORIGIN_TOP);
    ImagePointer masked(imageCreate(64, 32));
    for (Image *target : {image.get(), masked.get()})
        for (int i = 0; i < 64 * 32; ++i) target->pixels[i] = 0xFF000000u | static_cast<Color>(i * 2654435761u) >> 8;
    fontDrawText(font_.get(), 5, 6, "A", 0x80336699, image.get());
    std::vector<unsigned char> full(16 * 16, 0x80);
    const CoverageMask mask{16, 16, 16, full.data()};
    imageDrawMask(&mask, 5, 6, 0x80336699, masked.get());
    EXPECT_EQ(pictureOf(image.get()), pictureOf(masked.get()));

    // On the drawn frame buffer too, with the accelerated layer not started.
    Color *screen = screenDrawBuffer();
    for (int y = 0; y < 16; ++y) std::fill(screen + y * FRAME_STRIDE + 460, screen + y * FRAME_STRIDE + 480, BLACK);
    fontDrawTextScreen(font_.get(), 470, 0, "A", WHITE);
    EXPECT_EQ(screen[5 * FRAME_STRIDE + 469], BLACK);
    EXPECT_EQ(screen[5 * FRAME_STRIDE + 470], WHITE);
    EXPECT_EQ(screen[5 * FRAME_STRIDE + 479], WHITE);
    EXPECT_EQ(screen[5 * FRAME_STRIDE + 480], 0u) << "clipped to the 480 visible columns";
}

// The engine draws text from its atlas as software draws it: exactly with
// whole coverage, within the atlas's 16 levels with DejaVu.
class EngineText : public Fonts {
protected:
    void SetUp() override {
        Fonts::SetUp();
        gfxStartup();
        target_.reset(imageCreate(128, 64));
        ASSERT_NE(target_, nullptr);
        ASSERT_EQ(gfxImageToVideoMemory(target_.get(), GFX_LAYOUT_LINEAR), 1);
        software_.reset(imageCreate(128, 64));
    }
    void TearDown() override {
        gfxSetTarget(nullptr);
        target_.reset();
        software_.reset();
        font_.reset();
        gfxShutdown();
    }
    // The largest difference of any channel between the engine's and the software's picture.
    int largestDifference() const {
        int largest = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 128; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int a = (target_->pixels[y * 128 + x] >> (8 * k)) & 0xFF;
                    const int b = (software_->pixels[y * 128 + x] >> (8 * k)) & 0xFF;
                    largest = std::max(largest, std::abs(a - b));
                }
        return largest;
    }
    void clearBoth(Color color) {
        gfxSetTarget(target_.get());
        screenClear(color);
        imageFill(color, software_.get());
    }
    ImagePointer target_, software_;
};

TEST_F(EngineText, DrawsWhatSoftwareDrawsInBothForms) {
    fontSetLayout(font_.get(), FONT_ALIGN_CENTER, 100, FONT_ORIGIN_TOP);
    clearBoth(0xFF000000);
    gfxDrawText(font_.get(), 10, 5, "AB A\nBA", 0xFF40C0FF);
    fontDrawText(font_.get(), 10, 5, "AB A\nBA", 0xFF40C0FF, software_.get());
    EXPECT_EQ(largestDifference(), 0);

    // In a frame, with a tint that halves the colour and a clip.
    clearBoth(0xFF000000);
    gfxSetTint(0xFF7F7F7F);
    gfxSetClip(0, 0, 40, 64);
    gfxBeginFrame();
    gfxFrameDrawText(font_.get(), 10, 5, "AB A\nBA", 0xFFFFFFFF);
    gfxEndFrame();
    gfxResetClip();
    gfxResetDrawMode();
    fontDrawText(font_.get(), 10, 5, "AB A\nBA", 0xFF7F7F7F, software_.get());
    for (int y = 0; y < 64; ++y) std::fill(software_->pixels + y * 128 + 40, software_->pixels + y * 128 + 128, 0xFF000000);
    EXPECT_EQ(largestDifference(), 0);
}

TEST_F(EngineText, AFullAtlasIsStartedAgainWithoutLosingWhatTheFrameHolds) {
    writeCardFile("DejaVuSans.ttf", hostFile(DEJAVU));
    FontPointer dejavu(fontLoad("ms0:/DejaVuSans.ttf"));
    ASSERT_NE(dejavu, nullptr);
    ASSERT_EQ(fontSetSize(dejavu.get(), 120), 1);
    // Some 40 glyphs of about 80 x 90 texels: two atlases' worth, in one frame.
    const char *lines[] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZabcd", "efghijklmn"};
    const int rows = 4, columns = 10;
    clearBoth(0xFF000000);
    gfxBeginFrame();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const char glyph[2] = {lines[i][j], 0};
            // Each glyph over the same corner, so that each lands on the picture.
            gfxFrameDrawText(dejavu.get(), 4 + 2 * j, -20 + 3 * i, glyph, 0x20FFFFFF);
        }
    gfxEndFrame();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const char glyph[2] = {lines[i][j], 0};
            fontDrawText(dejavu.get(), 4 + 2 * j, -20 + 3 * i, glyph, 0x20FFFFFF, software_.get());
        }
    // 16 levels of coverage, blended 40 times over at an eighth of the colour.
    EXPECT_LE(largestDifference(), 24);
    int lit = 0;
    for (int i = 0; i < 128 * 64; ++i) lit += (target_->pixels[i] & 0xFF) > 0x40;
    EXPECT_GT(lit, 1000);
}

TEST_F(Fonts, BadFilesAreRefusedWithTheirReasonAndNothingHeld) {
    std::vector<uint8_t> cut(tiny_.begin(), tiny_.begin() + static_cast<long>(tiny_.size() / 2));
    std::vector<uint8_t> garbage(400, 0x5A);
    std::vector<uint8_t> web = tiny_;
    web[0] = 'w', web[1] = 'O', web[2] = 'F', web[3] = '2';
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        std::string said;  // after "fontLoad(ms0:/bad.ttf): " or "fontLoadMemory: "
    };
    const Case cases[] = {
        {"cut in half", cut, "refused: the file is cut short: its table 'glyf' runs to byte 310 of a file of 252 bytes\n"},
        {"not a font", garbage, "FreeType: unknown file format (error 0x02)\n"},
        {"a web font", web, "refused: a web font (WOFF); fonts are TrueType or OpenType files\n"},
        {"too short", std::vector<uint8_t>(5, 0), "refused: the file has 5 bytes, too few for a font\n"},
    };
    RtHeapStats before, after;
    rtHeapGetStats(&before);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeCardFile("bad.ttf", c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(fontLoad("ms0:/bad.ttf"), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "fontLoad(ms0:/bad.ttf): " + c.said);
        testing::internal::CaptureStderr();
        EXPECT_EQ(fontLoadMemory(c.bytes.data(), c.bytes.size()), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "fontLoadMemory: " + c.said);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(fontLoad("ms0:/missing.ttf"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fontLoad(ms0:/missing.ttf): refused: the file cannot be opened (the card's report at the end of the "
              "run says why)\n");
    rtHeapGetStats(&after);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);

    for (int size : {0, 257, -3}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(fontSetSize(font_.get(), size), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "fontSetSize(" + std::to_string(size) + "): refused: a size is 1 to 256 pixels\n");
    }
    int width = 0;
    fontMeasure(font_.get(), "A", &width, nullptr);
    EXPECT_EQ(width, 16) << "the size stays as it was";
    EXPECT_EQ(fontSetSize(font_.get(), 256), 1);
    fontMeasure(font_.get(), "A", &width, nullptr);
    EXPECT_EQ(width, 256);
}

// The tiny font with its 'B' damaged: its one contour claims 256 points
// where the glyph holds 4.
std::vector<uint8_t> withDamagedB(std::vector<uint8_t> font) {
    auto read32 = [&](size_t at) {
        return uint32_t{font[at]} << 24 | uint32_t{font[at + 1]} << 16 | uint32_t{font[at + 2]} << 8 | font[at + 3];
    };
    const size_t tables = size_t{font[4]} << 8 | font[5];
    for (size_t entry = 12; entry < 12 + 16 * tables; entry += 16) {
        if (std::string(font.begin() + static_cast<long>(entry), font.begin() + static_cast<long>(entry) + 4) != "glyf")
            continue;
        // Glyphs of one contour and four points take 34 bytes: 'B' is the third.
        const size_t lastPoint = read32(entry + 8) + 2 * 34 + 10;
        font[lastPoint] = 0x00, font[lastPoint + 1] = 0xFF;
    }
    return font;
}

// A glyph that cannot be drawn is said at its 1st, 2nd, 4th, 8th... failure,
// not at every draw of a frame loop; the glyphs around it are drawn.
TEST_F(Fonts, ADamagedGlyphIsSaidAtPowersOfTwo) {
    const std::vector<uint8_t> damaged = withDamagedB(tiny_);
    FontPointer font(fontLoadMemory(damaged.data(), damaged.size()));
    ASSERT_NE(font, nullptr);
    ImagePointer image(imageCreate(64, 16));
    ASSERT_NE(image, nullptr);
    imageFill(0xFF000000, image.get());
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 10; ++frame) fontDrawText(font.get(), 0, 0, "AB", 0xFFFFFFFF, image.get());
    const std::string said = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = said.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(said.substr(start, end - start));
    ASSERT_EQ(lines.size(), 4u) << said;  // failures 1, 2, 4 and 8 of 10
    EXPECT_EQ(lines[0].rfind("glyph 2 of a font: FreeType: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[3].find("(glyph failure 8 of this font; the next line at 16)"), std::string::npos) << lines[3];
    EXPECT_EQ(imageGetPixel(8, 8, image.get()), 0xFFFFFFFFu) << "the 'A' is drawn";
}

// Every allocation of a load and a draw may fail: the load gives null (or
// the glyph is not drawn), FreeType says so, and the heap is as it was.
TEST_F(Fonts, AHeapThatRunsOutAnywhereGivesNullNotACrash) {
    writeCardFile("DejaVuSans.ttf", hostFile(DEJAVU));
    font_.reset();
    RtHeapStats before, after;
    rtHeapGetStats(&before);
    int loaded = 0;
    for (unsigned long n = 1; n < 400 && loaded < 3; ++n) {
        testing::internal::CaptureStderr();
        rtHeapFailAllocation(n);
        Font *font = fontLoad("ms0:/DejaVuSans.ttf");
        if (font) {
            ImagePointer image(imageCreate(64, 32));
            if (image) fontDrawText(font, 0, 0, "Heap", 0xFFFFFFFF, image.get());
            image.reset();
            fontFree(font);
        }
        rtHeapFailAllocation(0);
        const std::string said = testing::internal::GetCapturedStderr();
        if (font) {
            ++loaded;
        } else {
            EXPECT_NE(said.find("fontLoad(ms0:/DejaVuSans.ttf): "), std::string::npos) << said;
        }
        rtHeapGetStats(&after);
        ASSERT_EQ(after.bytesInUse, before.bytesInUse) << "failing allocation " << n;
    }
    EXPECT_EQ(loaded, 3);
}

// What a loaded font costs on the heap, as the header states it.
TEST_F(Fonts, ALoadedDejaVuCostsAbout78KiB) {
    writeCardFile("DejaVuSans.ttf", hostFile(DEJAVU));
    font_.reset();
    RtHeapStats before, after;
    rtHeapGetStats(&before);
    FontPointer dejavu(fontLoad("ms0:/DejaVuSans.ttf"));
    ASSERT_NE(dejavu, nullptr);
    ImagePointer image(imageCreate(64, 32));
    fontDrawText(dejavu.get(), 0, 0, "Hello, world", 0xFFFFFFFF, image.get());
    image.reset();
    rtHeapGetStats(&after);
    const size_t cost = after.bytesInUse - before.bytesInUse;
    std::printf("a loaded DejaVu Sans at 16 pixels holds %zu bytes of the heap\n", cost);
    EXPECT_LT(cost, 82u * 1024);
}

// A text drawn again by the engine (a frame loop's score line) reads
// nothing more from the card: its glyphs' advances and coverage are kept.
TEST_F(EngineText, TextDrawnAgainReadsNothingFromTheCard) {
    writeCardFile("DejaVuSans.ttf", hostFile(DEJAVU));
    FontPointer dejavu(fontLoad("ms0:/DejaVuSans.ttf"));
    ASSERT_NE(dejavu, nullptr);
    gfxSetTarget(target_.get());
    gfxDrawText(dejavu.get(), 0, 0, "Score 1024", 0xFFFFFFFF);
    const uint64_t reads = mirl::emu::serviceCalls("sceIoRead");
    int width = 0;
    for (int frame = 0; frame < 10; ++frame) {
        fontMeasure(dejavu.get(), "Score 1024", &width, nullptr);
        gfxBeginFrame();
        gfxFrameDrawText(dejavu.get(), 0, 0, "Score 1024", 0xFFFFFFFF);
        gfxEndFrame();
    }
    EXPECT_EQ(mirl::emu::serviceCalls("sceIoRead"), reads);
}

}  // namespace
