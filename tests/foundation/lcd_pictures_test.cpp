// Pictures of the LCD from the `mirl` command: at moments of console time,
// every few frames, and compared with a golden picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"
#include "scratch_folder.h"
#include "lcd_compare.h"
#include "lcd_png.h"
#include "options.h"
#include "run_report.h"

namespace {

namespace fs = std::filesystem;
using mirl::app::Picture;
using mirl::test::runMirl;

class LcdPictures : public mirl::test::ScratchFolder {
protected:
    // Uses EXPECT because gtest's fatal ASSERT macros work only in void functions. On failure it
    // returns an empty Picture.
    Picture read(const std::string &name) const {
        Picture picture;
        std::string error;
        EXPECT_TRUE(mirl::app::readLcdPng(path(name), picture, error)) << error;
        return picture;
    }
};

TEST_F(LcdPictures, PicturesAtMomentsAndEveryFewFramesComeFromTheSameClock) {
    // Blank 30 starts at 0.5005 s and blank 31 at 0.5172 s: a picture at
    // 0.51 s shows blank 30. The run ends at 1 s, after blank 59.
    auto run = runDemo({"--seconds", "1", "--lcd-at", "0.51", "at-0.51.png", "--lcd-at", "1", "at-1.png",
                     "--lcd-every", "15", "frames", "--lcd", "end.png"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> frames;
    // directory_iterator gives no fixed order, hence the sort.
    for (const auto &entry : fs::directory_iterator(base_ / "frames")) frames.push_back(entry.path().filename());
    std::sort(frames.begin(), frames.end());
    // Every 15 frames gives frames 15, 30 and 45. Blank 60 comes at about 1.0010 s, after the
    // 1-second run ends, so there is no frame 60.
    EXPECT_EQ(frames, (std::vector<std::string>{"frame-000015.png", "frame-000030.png", "frame-000045.png"}));
    // 0.51 s lies between blank 30 (0.5005 s) and blank 31 (0.5172 s), so it shows what frame 30's
    // picture shows.
    EXPECT_EQ(mirl::test::fileBytes(base_ / "at-0.51.png"), mirl::test::fileBytes(base_ / "frames/frame-000030.png"));
    EXPECT_EQ(mirl::test::fileBytes(base_ / "at-1.png"), mirl::test::fileBytes(base_ / "end.png"));
    EXPECT_NE(mirl::test::fileBytes(base_ / "frames/frame-000015.png"), mirl::test::fileBytes(base_ / "frames/frame-000030.png"))
        << "the demo moves from frame to frame";

    // Taking pictures of every frame changes nothing in what the run does.
    auto again = runDemo({"--seconds", "1", "--lcd", "plain.png"});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(mirl::test::fileBytes(base_ / "plain.png"), mirl::test::fileBytes(base_ / "end.png"));
}

TEST_F(LcdPictures, AGoldenPictureMatchesWithinTheToleranceOrExitsWithThree) {
    // The first run writes the golden picture; the second compares against it, so the two must
    // match.
    ASSERT_EQ(runDemo({"--seconds", "0.5", "--lcd", "golden.png"}).status, 0);
    auto same = runDemo({"--seconds", "0.5", "--expect-lcd", "golden.png"});
    EXPECT_EQ(same.status, 0) << same.output;
    EXPECT_NE(same.output.find("The LCD matches golden.png"), std::string::npos) << same.output;

    // Five pixels off by 10 in one channel, one off by 40.
    Picture golden = read("golden.png");
    // XOR with a nonzero value always changes the byte, here the green channel (offset 1) of
    // pixels 100 to 104. The line after flips the red channel of the last pixel, 272 * 480 - 1.
    for (int i = 0; i < 5; ++i) golden.rgba[size_t(100 + i) * 4 + 1] ^= 10;
    golden.rgba[size_t(272 * 480 - 1) * 4] ^= 40;
    std::string error;
    ASSERT_TRUE(mirl::app::writePng(path("golden.png"), golden, error)) << error;
    struct Case {
        const char *tolerance;
        int status;
        const char *said;
    } cases[] = {
        {"0", 3, "6 pixels differ by more than 0, by up to 40 in a channel"},
        {"10", 3, "1 pixel differs by more than 10, by up to 40 in a channel"},
        {"40", 0, "The LCD matches golden.png"},
    };
    for (const auto &c : cases) {
        // The old difference picture is removed, so the exists check below sees only what this run
        // wrote.
        fs::remove(base_ / "golden.difference.png");
        auto run = runDemo({"--seconds", "0.5", "--expect-lcd", "golden.png", "--tolerance", c.tolerance});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        // A difference picture exists exactly when the run exits with status 3.
        EXPECT_EQ(fs::exists(base_ / "golden.difference.png"), c.status == 3);
    }
    // The difference picture marks exactly the pixels beyond the tolerance.
    runDemo({"--seconds", "0.5", "--expect-lcd", "golden.png", "--tolerance", "10"});
    Picture difference = read("golden.difference.png");
    Picture actual = read("golden.actual.png");
    // At tolerance 10 only the last pixel counts as different.
    EXPECT_EQ(mirl::app::comparePictures(actual, golden, 10).pixels, 1u);
    size_t red = 0;
    for (size_t i = 0; i < difference.rgba.size(); i += 4)
        red += difference.rgba[i] == 255 && difference.rgba[i + 1] == 0 && difference.rgba[i + 2] == 0;
    EXPECT_EQ(red, 1u);
    // The marked pixel is the last one, which the edit moved by 40.
    EXPECT_EQ(difference.rgba[size_t(272 * 480 - 1) * 4], 255);
}

// The cube draws its 3D scene through ge.h and then, in the same frame, a 2D
// overlay through the accelerated layer: every overlay part shows over the
// scene, and the scene is still there around it.
TEST_F(LcdPictures, TheCubesOverlayIsDrawnOverItsScene) {
    // Three seconds of the cube module, with the last picture saved as cube.png.
    auto run = runMirl({"run", "--seconds", "3", "--ms0", path("ms0"), "--lcd", path("cube.png")}, "",
                       MIRL_CUBE_COMMAND);
    ASSERT_EQ(run.status, 0) << run.output;
    Picture lcd = read("cube.png");
    struct Rgb {
        int r, g, b;
    };
    auto at = [&lcd](int x, int y) {
        // Rows are 480 pixels of 4 bytes each.
        const uint8_t *p = &lcd.rgba[(size_t(y) * 480 + size_t(x)) * 4];
        return Rgb{p[0], p[1], p[2]};
    };
    // Counts pixels in the half-open rectangle [x0, x1) x [y0, y1) that pass the test.
    auto count = [&](int x0, int y0, int x1, int y1, auto &&test) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(at(x, y));
        return n;
    };
    const Rgb sky = at(240, 4);
    // Packs r, g and b into one 0xRRGGBB value so the sky colour can be compared in one check.
    EXPECT_EQ(sky.r * 65536 + sky.g * 256 + sky.b, 0x406080) << "the sky, outside the overlay";
    const Rgb panel = at(180, 10);
    EXPECT_LT(panel.b, sky.b / 2) << "the translucent panel darkens the sky";
    EXPECT_GT(panel.b, 0) << "the translucent panel lets the sky through";
    EXPECT_GT(count(16, 16, 176, 25, [](Rgb c) { return c.r == 255 && c.g == 255 && c.b == 255; }), 40)
        << "the text";
    EXPECT_GT(count(16, 32, 96, 42, [](Rgb c) { return c.r > 100 && c.b < 80; }), 700) << "the bar";
    EXPECT_GT(count(424, 216, 464, 256, [](Rgb c) { return c.r > 150 && c.g < 100; }), 10) << "the needle";
    EXPECT_GT(count(200, 100, 280, 160, [&sky](Rgb c) { return c.b != sky.b; }), 4000) << "the cube";
}

// A PNG of no pixels whose header claims `width` x `height` (RGBA).
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
    // The eight-byte PNG signature. The length is passed explicitly so the string constructor
    // takes exactly these bytes.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    auto number = [](uint32_t value) {
        // PNG stores numbers as 4 bytes, most significant first.
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    auto chunk = [&](const std::string &type, const std::string &data) {
        const std::string body = type + data;
        // Each chunk is its data length, then type and data, then the CRC-32 of type and data, as
        // PNG requires.
        png += number(uint32_t(data.size())) + body +
               number(uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
    };
    // IHDR: bit depth 8 and colour type 6 (RGBA), with compression, filter and interlace all 0.
    chunk("IHDR", number(width) + number(height) + std::string{8, 6, 0, 0, 0});
    // An empty IDAT holds no pixels, so any size check must come from the header alone.
    chunk("IDAT", "");
    chunk("IEND", "");
    return png;
}

TEST_F(LcdPictures, BadPictureOptionsAreRefusedBeforeTheRun) {
    std::ofstream(path("text.png")) << "not a picture";
    // Sizes that would take gigabytes, refused from the header alone.
    std::ofstream(path("huge.png"), std::ios::binary) << pngHeaderOnly(32767, 32767);
    std::ofstream(path("widest.png"), std::ios::binary) << pngHeaderOnly(65535, 65535);
    // One column wider than the LCD.
    std::ofstream(path("wider.png"), std::ios::binary) << pngHeaderOnly(481, 272);
    // 4 x 4 pixels of 4 bytes each = 64 bytes.
    Picture small{4, 4, std::vector<uint8_t>(64, 0)};
    std::string error;
    ASSERT_TRUE(mirl::app::writePng(path("small.png"), small, error));
    struct Case {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"--lcd-at", "1"}, "needs a value"},
        {{"--lcd-at", "soon", "x.png"}, "--lcd-at wants a console second"},
        {{"--lcd-at", "-1", "x.png"}, "--lcd-at wants a console second"},
        {{"--lcd-at", "1", ""}, "--lcd-at wants a picture file"},
        {{"--seconds", "2", "--lcd-at", "3", "x.png"}, "lies after the end of the run"},
        {{"--lcd-at", "1", "missing/x.png"}, "--lcd-at: cannot write"},
        {{"--expect-lcd", "missing.png"}, "--expect-lcd: cannot read the picture"},
        {{"--expect-lcd", "text.png"}, "--expect-lcd: cannot read the picture"},
        {{"--expect-lcd", "small.png"}, "is 4x4 pixels; the LCD is 480x272"},
        {{"--expect-lcd", "huge.png"}, "--expect-lcd: huge.png is 32767x32767 pixels; the LCD is 480x272"},
        {{"--expect-lcd", "widest.png"}, "--expect-lcd: widest.png is 65535x65535 pixels; the LCD is 480x272"},
        {{"--expect-lcd", "wider.png"}, "--expect-lcd: wider.png is 481x272 pixels; the LCD is 480x272"},
        {{"--seconds", "1", "--lcd-at", "1.0000001", "x.png"},
         "--lcd-at 1.0000001 lies after the end of the run (1 console seconds)"},
        {{"--seconds", "1.50", "--lcd-at", "2", "x.png"}, "--lcd-at 2 lies after the end of the run (1.50 console seconds)"},
        {{"--tolerance", "3"}, "only means something with --expect-lcd"},
        {{"--expect-lcd", "small.png", "--tolerance", "256"}, "--tolerance wants"},
        {{"--expect-lcd", "small.png", "--tolerance", "-1"}, "--tolerance wants"},
        {{"--lcd-every", "0", "frames"}, "--lcd-every wants"},
        {{"--lcd-every", "1.5", "frames"}, "--lcd-every wants"},
        {{"--lcd-every", "2", ""}, "--lcd-every wants a folder"},
        {{"--lcd-every", "2", "text.png"}, "--lcd-every: text.png is a regular file, not a folder"},
        {{"--lcd-every", "2", "text.png/frames"},
         "--lcd-every: the folder text.png/frames cannot be made: text.png is a regular file, not a folder"},
    };
    for (const auto &c : cases) {
        auto run = runDemo(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments[0] << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // Each refusal comes before the module runs, so the run's summary line must be absent.
        EXPECT_EQ(run.output.find("Ran the module"), std::string::npos) << run.output;
    }
}

TEST(RunReport, NamesTheServicesTheConsoleDoesNotImplementAndIsOtherwiseSilent) {
    mirl::emu::LoadedModule module;
    // One import of two functions; the second is not linked, so it is the one the report names.
    module.imports.push_back({"ThreadManForUser", 0x4001, 5, {0x446D8DE6, 0x12345678}, {true, false}});
    // The heap's line tells what this process's earlier tests asked of it.
    auto report = [&module] {
        auto lines = mirl::app::runReport(module);
        // The heap's line depends on what earlier tests in this process asked of the heap, so it
        // is dropped before counting lines.
        std::erase_if(lines, [](const std::string &line) { return line.rfind("the module's heap", 0) == 0; });
        return lines;
    };
    auto lines = report();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "the module imports 1 console service this console does not implement (a call returns 0 and does "
              "nothing): ThreadManForUser 0x12345678");
    // With every function linked, the report has nothing left to say.
    module.imports[0].linked[1] = true;
    EXPECT_TRUE(report().empty());
}

}  // namespace
