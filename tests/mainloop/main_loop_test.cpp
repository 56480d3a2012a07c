// The frame loop, driven through the `mirl` command with scripted pads on
// the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "card.h"
#include "command.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using mirl::test::runMirl;

// The path inside the card folder; the report names the same file with an ms0:/ prefix.
constexpr const char *SHOT = "PICTURE/screenshot_mirl.jpeg";

// One run of the mirl command: its exit status, everything it printed, the per-service call counts
// parsed from the --stats section, and the folder used as the card.
struct LoopRun {
    int status;
    std::string output;
    std::map<std::string, uint64_t> calls;  // from --stats
    fs::path card;

    bool wroteShot() const { return fs::exists(card / SHOT); }
    // Returns the number that follows "written " in the report, or 0 when the shot is not listed;
    // stoull reads the leading digits and stops at the space, so "written 5 times" gives 5.
    uint64_t shotWrites() const {
        // "  ms0:/PICTURE/screenshot_mirl.jpeg  written N times, ..."
        size_t at = output.find("ms0:/PICTURE/screenshot_mirl.jpeg  written ");
        if (at == std::string::npos) return 0;
        return std::stoull(output.substr(at + std::string("ms0:/PICTURE/screenshot_mirl.jpeg  written ").size()));
    }
};

class MainLoop : public testing::Test {
protected:
    void SetUp() override {
        // A folder of this process's own: other checkouts may run the same test at once.
        base_ = mirl::test::makeTemporaryFolder(
            "mirl-loop-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-");
        // An empty path means no folder was made; TearDown then removes nothing.
        ASSERT_FALSE(base_.empty()) << "cannot make a temporary folder";
    }
    void TearDown() override {
        if (!base_.empty()) fs::remove_all(base_);
    }

    // The card folder is base_/cardName. With an empty pad no --pad option is passed at all.
    LoopRun run(const std::string &pad, double seconds = 12, const std::string &cardName = "ms0") {
        LoopRun result;
        result.card = base_ / cardName;
        std::vector<std::string> arguments = {"run", "--seconds", std::to_string(seconds), "--ms0",
                                              result.card.string(), "--stats"};
        if (!pad.empty()) arguments.insert(arguments.end(), {"--pad", pad});
        auto command = runMirl(arguments);
        result.status = command.status;
        result.output = command.output;
        std::istringstream lines(command.output);
        std::string line;
        bool inStats = false;
        while (std::getline(lines, line)) {
            // rfind at position 0 is a prefix test; only lines after this header are read as
            // counts.
            if (line.rfind("Console services called:", 0) == 0) {
                inStats = true;
                continue;
            }
            std::istringstream fields(line);
            std::string name;
            uint64_t count;
            // Any later line that starts with a word and a number is taken as a service and its
            // count; lines that do not parse are skipped, and a repeated name keeps its last
            // count.
            if (inStats && (fields >> name >> count)) result.calls[name] = count;
        }
        return result;
    }
    fs::path base_;
};

TEST_F(MainLoop, LDuringTheStartUpDelayWritesNothing) {
    // L is released before the 10 s start-up delay ends, so no pass ever sees it.
    LoopRun r = run("L@0-9.99");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(r.wroteShot()) << r.output;
    EXPECT_NE(r.output.find("wrote nothing"), std::string::npos) << r.output;
}

// Passes begin at 10 s, then at every vertical blank: 10.010, 10.027,
// 10.043, 10.060, 10.077, 10.093 s. L from 10.005 to 10.08 s covers five.
TEST_F(MainLoop, LHeldForFivePassesWritesFiveTimes) {
    LoopRun r = run("L@10.005-10.08");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.shotWrites(), 5u) << r.output;
}

// Every button and combination without L must leave no picture; the one case with L must write it.
TEST_F(MainLoop, OnlyTheLButtonTakesTheScreenshot) {
    struct Case {
        const char *pad;
        bool shot;
    } cases[] = {
        {"CROSS+CIRCLE+SQUARE+TRIANGLE@10.5-11", false},
        {"R+START+SELECT@10.5-11", false},
        {"UP+DOWN+LEFT+RIGHT@10.5-11", false},
        {"L+CROSS+R@10.5-10.52", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pad);
        // The card is wiped before each case, so a picture from an earlier case cannot count for
        // this one.
        fs::remove_all(base_ / "ms0");
        // 11.2 s leaves room after the pads' windows, which end by 11 s.
        LoopRun r = run(c.pad, 11.2);
        EXPECT_EQ(r.wroteShot(), c.shot) << r.output;
    }
}

TEST_F(MainLoop, WithoutAPictureFolderNothingIsWrittenAndTheLoopGoesOn) {
    fs::create_directories(base_ / "bare");  // an existing card without PICTURE/
    // L is held from 10.5 s to the end of the run, so every pass from then on tries to take a
    // shot.
    LoopRun r = run("L@10.5-12", 12, "bare");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(r.wroteShot());
    EXPECT_FALSE(fs::exists(base_ / "bare/PICTURE")) << "the folder is never created";
    // The loop kept running to the end: about 60 passes per console second.
    EXPECT_GT(r.calls["sceDisplayWaitVblankStart"], 110u);
}

TEST_F(MainLoop, EveryPassWaitsForTheVerticalBlank) {
    LoopRun r = run("", 11);
    ASSERT_EQ(r.status, 0) << r.output;
    uint64_t passes = r.calls["sceDisplayWaitVblankStart"];
    // One second after the start-up delay gives about 60 passes; more than 55 leaves a little
    // slack.
    EXPECT_GT(passes, 55u);
    // One pad sample before the loop, one per pass; delays: the start-up one,
    // then one per pass.
    EXPECT_EQ(r.calls["sceCtrlPeekBufferPositive"], passes + 1);
    EXPECT_EQ(r.calls["sceKernelDelayThread"], passes + 1);
}

TEST_F(MainLoop, ScreenshotOfAFreshSystemIsUniformBackground) {
    // L for 20 ms at 10.5 s falls in a single pass, so one picture is taken.
    LoopRun r = run("L@10.5-10.52", 11);
    ASSERT_TRUE(r.wroteShot()) << r.output;
    FILE *file = std::fopen((r.card / SHOT).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_stdio_src(&decoder, file);
    // TRUE makes libjpeg require an image, not just tables.
    ASSERT_EQ(jpeg_read_header(&decoder, TRUE), JPEG_HEADER_OK);
    jpeg_start_decompress(&decoder);
    // The picture must be the full 480 × 272 screen in three components.
    EXPECT_EQ(decoder.output_width, 480u);
    EXPECT_EQ(decoder.output_height, 272u);
    EXPECT_EQ(decoder.output_components, 3);
    std::vector<JSAMPLE> row(decoder.output_width * 3);
    int maximum = 0;
    // One scanline at a time; the largest sample over all rows stays 0 only if every sample of
    // every row is 0.
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&decoder, rows, 1);
        for (JSAMPLE sample : row) maximum = std::max(maximum, int(sample));
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    std::fclose(file);
    EXPECT_EQ(maximum, 0) << "the console's background colour is black";
}

}  // namespace
