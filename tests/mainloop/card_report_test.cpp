// The end-of-run report of `mirl` when the card fails the module: per file,
// what failed, and a file that did not reach the card whole is never listed
// as written. The screenshot is written as SHOT.part and renamed over SHOT
// once whole, so the file that failed may be either.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "command.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *SHOT = "ms0:/PICTURE/screenshot_mirl.jpeg";
constexpr const char *SHOT_PART = "ms0:/PICTURE/screenshot_mirl.jpeg.part";

class CardReport : public testing::Test {
protected:
    void SetUp() override {
        // One folder per process: other checkouts may run the same test at once.
        card_ = fs::temp_directory_path() /
                ("mirl-report-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                 std::to_string(getpid()));
        fs::remove_all(card_);
        for (const char *folder : {"PICTURE", "PSP/GAME"}) fs::create_directories(card_ / folder);
    }
    void TearDown() override { fs::remove_all(card_); }

    // L held over one pass after the start-up delay: one screenshot.
    mirl::test::CommandResult runWithL() {
        return mirl::test::runMirl({"run", "--seconds", "10.6", "--ms0", card_.string(), "--pad", "L@10.5-10.52"});
    }
    static bool listedAsWritten(const std::string &output) {
        return output.find(std::string(SHOT) + "  written") != std::string::npos;
    }
    fs::path card_;
};

TEST_F(CardReport, AMissingFolderIsReportedAndNothingCalledWritten) {
    fs::remove_all(card_ / "PICTURE");
    auto result = runWithL();
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(listedAsWritten(result.output)) << result.output;
    EXPECT_NE(result.output.find("wrote nothing"), std::string::npos) << result.output;
    EXPECT_NE(
        result.output.find(std::string(SHOT_PART) + ": 1 open refused (no such file or directory); nothing was written"),
        std::string::npos)
        << result.output;
}

TEST_F(CardReport, AFifoInPlaceOfTheShotIsRefusedAndReported) {
    fs::path fifo = card_ / "PICTURE/screenshot_mirl.jpeg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both ends held here: a card that wrongly opened the FIFO would write
    // into it instead of waiting for ever.
    int bothEnds = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(bothEnds, 0);
    auto result = runWithL();
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(listedAsWritten(result.output)) << result.output;
    // The picture is whole in SHOT.part, but a FIFO is never replaced: the
    // rename is refused and the picture removed.
    EXPECT_NE(
        result.output.find(std::string(SHOT) + ": 1 rename refused (not a regular file or folder); nothing was written"),
        std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find(SHOT_PART), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(card_ / "PICTURE/screenshot_mirl.jpeg.part"));
    char byte;
    EXPECT_LT(::read(bothEnds, &byte, 1), 0) << "nothing went into the FIFO";
    ::close(bothEnds);
}

TEST_F(CardReport, AGoodRunListsTheShotAsWrittenAndNoFailures) {
    auto result = runWithL();
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(listedAsWritten(result.output)) << result.output;
    EXPECT_EQ(result.output.find("The memory card failed the module"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(SHOT_PART), std::string::npos) << "renamed, never listed: " << result.output;
}

}  // namespace
