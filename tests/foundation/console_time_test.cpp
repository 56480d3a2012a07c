// Console time follows the graphics engine's work: a module's draws see its
// memory in an order fixed by its calls, work that never ends stops at the
// end of the run, and a frame with more work than a frame's time misses its
// blank and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using mirl::test::fileBytes;
using mirl::test::runMirl;

class ConsoleTime : public mirl::test::ScratchFolder {
protected:
    mirl::test::CommandResult run(const std::string &mode, const std::string &seconds,
                                  std::vector<std::string> more = {}) const {
        std::vector<std::string> arguments{"run", "--seconds", seconds, "--ms0", path("ms0"), "--arg", mode};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runMirl(arguments, "", MIRL_ENGINE_WORK_COMMAND);
    }
};

// Every frame of a run, in order, as one string of PNG bytes.
std::string framesOf(const fs::path &folder) {
    std::set<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder)) files.insert(entry.path());
    std::string all;
    for (const fs::path &file : files) all += file.filename().string() + fileBytes(file);
    return all;
}

// The module changes an image's pixels between two draws of one frame, with
// work of its own in between: whatever the host's threads do meanwhile, the
// first draw shows the old pixels and the second the new ones, on every run.
TEST_F(ConsoleTime, PixelsChangedBetweenTwoDrawsGiveOnePictureOnEveryRun) {
#ifdef MIRL_CROSSCOMPILING
    constexpr int RUNS = 5;  // an emulated processor is slow
#else
    constexpr int RUNS = 50;
#endif
    std::set<std::string> seen;
    for (int i = 0; i < RUNS; ++i) {
        const fs::path frames = base_ / ("frames" + std::to_string(i));
        auto result = run("race", "0.5", {"--lcd-every", "1", frames.string()});
        ASSERT_EQ(result.status, 0) << result.output;
        seen.insert(framesOf(frames));
        fs::remove_all(frames);
    }
    EXPECT_EQ(seen.size(), 1u);
}

// A list that loops over a full-screen draw for ever: its work costs console
// time, so the end of the run stops it inside the loop, the run ends on
// time, and the report says the engine was cut short.
TEST_F(ConsoleTime, WorkThatNeverEndsStopsAtTheEndOfTheRun) {
    auto result = run("endless", "0.05", {"--stats"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("for 0.050 console seconds"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("mirl: the run ended while the graphics engine was at work: 1 list cut short"),
              std::string::npos)
        << result.output;
    // The engine drew for the run's time at its own rate, and no more.
    EXPECT_NE(result.output.find("lists cut short by the end of the run 1\n"), std::string::npos) << result.output;
}

// Frames with about 29.5 ms of engine work miss every other blank: --stats
// and the report say which frames and by how much.
TEST_F(ConsoleTime, AFrameOverItsBudgetMissesItsBlankAndIsReported) {
    auto result = run("heavy", "0.1", {"--stats"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("the graphics engine needed up to 29.5 ms of 16.7 ms; "), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("most 16.68 ms (100.0 %)"), std::string::npos) << result.output;  // a whole frame
    EXPECT_EQ(result.output.find("blanks missed 0\n"), std::string::npos) << result.output;
    // A light frame misses nothing.
    auto light = run("race", "0.5", {"--stats"});
    EXPECT_NE(light.output.find("blanks missed 0\n"), std::string::npos) << light.output;
    EXPECT_EQ(light.output.find("blank missed"), std::string::npos) << light.output;
    EXPECT_EQ(light.output.find("blanks missed;"), std::string::npos) << light.output;
}

}  // namespace
