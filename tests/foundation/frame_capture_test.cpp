// Frame capture and list decoding by the `mirl` command.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "engine/registers.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace mirl::emu::engine;
using mirl::test::fileBytes;
using mirl::test::runMirl;

using FrameCapture = mirl::test::ScratchFolder;

TEST_F(FrameCapture, WritesTheFramesListsTexturesAndTheLcdAroundIt) {
    // Frame 60 runs from blank 59 (0.9843 s) to blank 60 (1.0010 s).
    auto run = runDemo({"--seconds", "2", "--capture-frame", "60", "frame", "--lcd-at", "0.99", "at-0.99.png",
                     "--lcd-at", "1.002", "at-1.002.png"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(fileBytes(base_ / "frame/lcd-before.png"), fileBytes(base_ / "at-0.99.png"));
    EXPECT_EQ(fileBytes(base_ / "frame/lcd-after.png"), fileBytes(base_ / "at-1.002.png"));
    EXPECT_NE(fileBytes(base_ / "frame/lcd-before.png"), fileBytes(base_ / "frame/lcd-after.png"));

    std::string lists = fileBytes(base_ / "frame/lists.txt");
    // The frame's clear: its words decoded field by field, then its two vertices.
    EXPECT_NE(lists.find("  d3000501  CLEAR_MODE  enable=1 colour=1 stencil=0 depth=1\n"), std::string::npos) << lists;
    EXPECT_NE(lists.find("  04060002  DRAW_PRIMITIVES  count=2 type=6\n    vertex 0 at "), std::string::npos);
    EXPECT_NE(lists.find(": x=480 y=272 z=0 colour="), std::string::npos) << "the clear's second corner";
    // The textures its draws sampled (the ball sprite's among them), each saved once.
    std::set<std::string> names;
    const std::string saved = "    texture saved as ";
    for (size_t at = lists.find(saved); at != std::string::npos; at = lists.find(saved, at + 1)) {
        std::string name = lists.substr(at + saved.size(), lists.find('\n', at) - at - saved.size());
        EXPECT_TRUE(names.insert(name).second) << name << " saved twice";
        EXPECT_TRUE(fs::exists(base_ / "frame" / name)) << name;
    }
    EXPECT_FALSE(names.empty()) << lists;
}

TEST_F(FrameCapture, ListsDecodesARawDump) {
    const uint32_t words[] = {
        commandWord(Command::CLEAR_MODE, ClearModeWord{}.enable(true).colour(true)),
        commandWord(Command::DRAW_PRIMITIVES, PrimitiveWord{}.count(2).type(PrimitiveType::Sprites)),
        commandWord(0xFA, 0x123456),
        commandWord(Command::END, 0),
    };
    std::ofstream(path("list.bin"), std::ios::binary).write(reinterpret_cast<const char *>(words), sizeof words);
    auto run = runMirl({"lists", path("list.bin"), "--base", "0880a000"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output,
              "0880a000  d3000101  CLEAR_MODE  enable=1 colour=1 stencil=0 depth=0\n"
              "0880a004  04060002  DRAW_PRIMITIVES  count=2 type=6\n"
              "0880a008  fa123456  UNKNOWN_FA  argument=0x123456\n"
              "0880a00c  0c000000  END\n");
}

TEST_F(FrameCapture, BadInputIsRefusedWithStatusTwo) {
    std::ofstream(path("odd.bin"), std::ios::binary) << "abcde";
    std::ofstream(path("file")) << "x";
    struct Case {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"run", "--capture-frame", "0", "frame"}, "--capture-frame wants a frame number"},
        {{"run", "--capture-frame", "x", "frame"}, "--capture-frame wants a frame number"},
        {{"run", "--capture-frame", "5", ""}, "--capture-frame wants a folder"},
        {{"run", "--seconds", "1", "--capture-frame", "61", "frame"}, "ends after the end of the run"},
        {{"run", "--capture-frame", "5", path("file")}, "--capture-frame: cannot make or write the folder"},
        {{"lists"}, "mirl lists wants a list file"},
        {{"lists", path("missing.bin")}, "cannot read the list"},
        {{"lists", path("odd.bin")}, "is not a list dump"},
        {{"lists", path("odd.bin"), "--base", "zz"}, "--base wants a hexadecimal address"},
        {{"lists", path("odd.bin"), path("odd.bin")}, "one list file"},
    };
    for (const auto &c : cases) {
        auto run = runMirl(c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

}  // namespace
