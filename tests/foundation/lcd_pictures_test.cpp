// Pictures of the LCD from the `mirl` command: at moments of console time,
// every few frames, and compared with a golden picture.
#include <gtest/gtest.h>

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
    Picture read(const std::string &name) const {
        Picture picture;
        std::string error;
        EXPECT_TRUE(mirl::app::readPng(path(name), picture, error)) << error;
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
    for (const auto &entry : fs::directory_iterator(base_ / "frames")) frames.push_back(entry.path().filename());
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames, (std::vector<std::string>{"frame-000015.png", "frame-000030.png", "frame-000045.png"}));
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
    ASSERT_EQ(runDemo({"--seconds", "0.5", "--lcd", "golden.png"}).status, 0);
    auto same = runDemo({"--seconds", "0.5", "--expect-lcd", "golden.png"});
    EXPECT_EQ(same.status, 0) << same.output;
    EXPECT_NE(same.output.find("The LCD matches golden.png"), std::string::npos) << same.output;

    // Five pixels off by 10 in one channel, one off by 40.
    Picture golden = read("golden.png");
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
        fs::remove(base_ / "golden.difference.png");
        auto run = runDemo({"--seconds", "0.5", "--expect-lcd", "golden.png", "--tolerance", c.tolerance});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(fs::exists(base_ / "golden.difference.png"), c.status == 3);
    }
    // The difference picture marks exactly the pixels beyond the tolerance.
    runDemo({"--seconds", "0.5", "--expect-lcd", "golden.png", "--tolerance", "10"});
    Picture difference = read("golden.difference.png");
    Picture actual = read("golden.actual.png");
    EXPECT_EQ(mirl::app::comparePictures(actual, golden, 10).pixels, 1u);
    size_t red = 0;
    for (size_t i = 0; i < difference.rgba.size(); i += 4)
        red += difference.rgba[i] == 255 && difference.rgba[i + 1] == 0 && difference.rgba[i + 2] == 0;
    EXPECT_EQ(red, 1u);
    EXPECT_EQ(difference.rgba[size_t(272 * 480 - 1) * 4], 255);
}

TEST_F(LcdPictures, BadPictureOptionsAreRefusedBeforeTheRun) {
    std::ofstream(path("text.png")) << "not a picture";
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
        {{"--tolerance", "3"}, "only means something with --expect-lcd"},
        {{"--expect-lcd", "small.png", "--tolerance", "256"}, "--tolerance wants"},
        {{"--expect-lcd", "small.png", "--tolerance", "-1"}, "--tolerance wants"},
        {{"--lcd-every", "0", "frames"}, "--lcd-every wants"},
        {{"--lcd-every", "1.5", "frames"}, "--lcd-every wants"},
        {{"--lcd-every", "2", ""}, "--lcd-every wants a folder"},
        {{"--lcd-every", "2", "text.png"}, "--lcd-every: cannot make or write the folder"},
        {{"--lcd-every", "2", "missing/frames"}, "--lcd-every: cannot make or write the folder"},
    };
    for (const auto &c : cases) {
        auto run = runDemo(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments[0] << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Ran the module"), std::string::npos) << run.output;
    }
}

TEST(RunReport, NamesTheServicesTheConsoleDoesNotImplementAndIsOtherwiseSilent) {
    mirl::emu::LoadedModule module;
    module.imports.push_back({"ThreadManForUser", 0x4001, 5, {0x446D8DE6, 0x12345678}, {true, false}});
    auto lines = mirl::app::runReport(module);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "the module imports 1 console service this console does not implement (a call returns 0 and does "
              "nothing): ThreadManForUser 0x12345678");
    module.imports[0].linked[1] = true;
    EXPECT_TRUE(mirl::app::runReport(module).empty());
}

}  // namespace
