// Frame capture and list decoding by the `mirl` command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

// Frame 60 runs from 0.9843 s to 1.0010 s. A picture at 0.99 s falls inside it, so it must match
// lcd-before.png. A picture at 1.002 s falls after blank 60 but before blank 61, which is about
// 1.0177 s, one 0.0167 s frame later. So it must match lcd-after.png.
TEST_F(FrameCapture, WritesTheFramesListsTexturesAndTheLcdAroundIt) {
    // Frame 60 runs from blank 59 (0.9843 s) to blank 60 (1.0010 s).
    auto run = runDemo({"--seconds", "2", "--capture-frame", "60", "frame", "--lcd-at", "0.99", "at-0.99.png",
                     "--lcd-at", "1.002", "at-1.002.png"});
    // Every later check reads files the run writes, so a failed run stops the test here and prints
    // the command's output.
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(fileBytes(base_ / "frame/lcd-before.png"), fileBytes(base_ / "at-0.99.png"));
    EXPECT_EQ(fileBytes(base_ / "frame/lcd-after.png"), fileBytes(base_ / "at-1.002.png"));
    // The frame must change the LCD; otherwise the two equalities above would hold even if every
    // picture were the same.
    EXPECT_NE(fileBytes(base_ / "frame/lcd-before.png"), fileBytes(base_ / "frame/lcd-after.png"));

    // lists.txt holds the captured frame as text: the starting state first, then one line per
    // command word with indented detail lines below it.
    std::string lists = fileBytes(base_ / "frame/lists.txt");
    // At the top, the state the frame starts with: its key registers, decoded.
    const std::string state = "(the state frame 60 starts with, before its first word)\n    CLEAR_MODE  enable=";
    // rfind with a start position of 0 can only match at position 0, so this is a "starts with"
    // check.
    EXPECT_EQ(lists.rfind(state, 0), 0u) << lists.substr(0, 200);
    // Listed words begin with their address (here starting with 0, as 0880a000 does in the raw
    // dump test), while state lines begin with '(' or spaces. So the first "\n0" marks where the
    // state ends.
    const size_t firstWord = lists.find("\n0");
    ASSERT_NE(firstWord, std::string::npos);
    // A missing name makes find return npos, which is larger than any position, so EXPECT_LT fails
    // both for an absent register and for one listed after the first word.
    for (const char *name : {"TEXTURE_MAPPING", "TEXTURE_FORMAT", "BLEND", "ALPHA_TEST", "DEPTH_TEST", "STENCIL_TEST",
                             "SCISSOR_START", "SCISSOR_END", "SHADING"})
        EXPECT_LT(lists.find("\n    " + std::string(name) + "  "), firstWord) << name;
    // The frame's clear: its words decoded field by field, then its two vertices.
    EXPECT_NE(lists.find("  d3000701  CLEAR_MODE  enable=1 colour=1 stencil=1 depth=1\n"), std::string::npos) << lists;
    // The draw's decoded word is followed directly by its first vertex line, with no other line
    // between them.
    EXPECT_NE(lists.find("  04060002  DRAW_PRIMITIVES  count=2 type=6\n    vertex 0 at "), std::string::npos);
    // 480 x 272 is the full LCD, so this corner shows the clear covers the whole screen.
    EXPECT_NE(lists.find(": x=480 y=272 z=0 colour="), std::string::npos) << "the clear's second corner";
    // What the clear cost the engine: 480 x 272 pixels, two vertices and its word.
    EXPECT_NE(lists.find(" colour=00402010\n    the draw took 196.690 microseconds of console time\n"),
              std::string::npos) << lists.substr(0, 3000);
    // The textures its draws sampled (the ball sprite's among them), each saved once.
    std::set<std::string> names;
    // Every saved texture gets a line with this prefix followed by its file name, relative to the
    // capture folder.
    const std::string saved = "    texture saved as ";
    // Searching again from at + 1 moves past the current match, so each texture line is visited
    // once.
    for (size_t at = lists.find(saved); at != std::string::npos; at = lists.find(saved, at + 1)) {
        // The name runs from the end of the prefix to the end of its line: newline position minus
        // at minus the prefix length.
        std::string name = lists.substr(at + saved.size(), lists.find('\n', at) - at - saved.size());
        // set::insert returns false in .second when the name is already present, which catches a
        // texture saved twice.
        EXPECT_TRUE(names.insert(name).second) << name << " saved twice";
        EXPECT_TRUE(fs::exists(base_ / "frame" / name)) << name;
    }
    // An empty set would let the loop pass without checking anything, so at least one saved
    // texture is required.
    EXPECT_FALSE(names.empty()) << lists;
}

// The cube draws in transform mode: each vertex of its draws is listed in
// model space and at the screen position the engine's transform path gives
// it with the matrices of the moment (the camera turns, so they change).
TEST_F(FrameCapture, TransformDrawsListScreenPositions) {
    // The run lasts 1.1 console seconds, so frame 60 (ending near 1.001 s) is complete before the
    // run stops.
    auto run = runMirl({"run", "--seconds", "1.1", "--ms0", path("ms0"), "--capture-frame", "60", path("frame")}, "",
                       MIRL_CUBE_COMMAND);
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream lists(fileBytes(base_ / "frame/lists.txt"));
    size_t model = 0, onScreen = 0;
    for (std::string line; std::getline(lists, line);) {
        // Only vertex lines given in model space count; transform draws are the only ones listed
        // this way.
        if (line.find(": model x=") == std::string::npos) continue;
        ++model;
        const size_t screen = line.find(" screen x=");
        // Every model vertex must mention a screen position. Only lines with the " screen x=" form
        // carry coordinates to check; the others count toward model alone.
        ASSERT_NE(line.find(" screen"), std::string::npos) << line;
        if (screen == std::string::npos) continue;
        ++onScreen;
        float x = -1, y = -1;
        // sscanf returns 2 only if both coordinates parse, so malformed text fails here rather
        // than leaving -1 in x and y.
        ASSERT_EQ(std::sscanf(line.c_str() + screen, " screen x=%f y=%f", &x, &y), 2) << line;
        // The floor and the cube lie around the middle of the screen, not
        // at the identity matrices' screen corner.
        EXPECT_GT(x, -480) << line;
        EXPECT_LT(x, 960) << line;
    }
    EXPECT_GT(model, 0u);
    // More than half the model vertices must get screen coordinates, so a transform path that
    // dropped most of them would fail.
    EXPECT_GT(onScreen, model / 2);
}

// A list that jumps to itself runs until the engine's budget of 2^26 words
// ends it: lists.txt stops at 64 MiB and says how many words it leaves out.
TEST_F(FrameCapture, AnEndlessListIsListedUpToTheLimit) {
#ifdef MIRL_CROSSCOMPILING
    // The skip sits before the run, so a cross-compiled build spends no time on the 2^26-word
    // list.
    GTEST_SKIP() << "2^26 words under an emulated processor take too long; run in the host build";
#endif
    // The endless-lists module, given "jump", builds a list that jumps to itself. Frame 1 is
    // captured.
    auto run = runMirl({"run", "--seconds", "1", "--ms0", path("ms0"), "--arg", "jump", "--capture-frame", "1",
                        path("frame")},
                       "", MIRL_ENDLESS_LISTS_COMMAND);
    ASSERT_EQ(run.status, 0) << run.output;
    std::string lists = fileBytes(base_ / "frame/lists.txt");
    // 64 MiB, the size cap for lists.txt named in the closing line.
    const size_t limit = 64 * 1024 * 1024;
    EXPECT_GE(lists.size(), limit);
    // The file may pass the cap only by the line that crossed it plus the closing note, which is
    // far less than 1024 bytes.
    EXPECT_LT(lists.size(), limit + 1024) << "stopped right after the limit";
    // Searching back from size - 2 skips the file's final newline, so this finds the newline
    // before the last line; + 1 moves to that line's first character.
    const size_t last = lists.rfind('\n', lists.size() - 2) + 1;
    const std::string cut = lists.substr(last);
    const std::string stops = "lists.txt stops at its limit of 64 MiB: ";
    ASSERT_EQ(cut.rfind("(" + stops, 0), 0u) << cut;
    EXPECT_NE(run.output.find("mirl: --capture-frame: " + stops), std::string::npos) << run.output;
    // Every word the engine executed is either listed or counted (after the
    // state the frame starts with: a heading and indented lines).
    size_t words = 0;
    while (lists[words] == '(' || lists[words] == ' ') words = lists.find('\n', words) + 1;
    // A zero here would mean the file starts with a word rather than with the state.
    ASSERT_GT(words, 0u) << "the state comes first";
    // In this list each executed word takes one line. Counting the newlines after the state and
    // taking away one for the closing note gives the number of words listed.
    const uint64_t listed = uint64_t(std::count(lists.begin() + std::ptrdiff_t(words), lists.end(), '\n')) - 1;
    // The text after "(" plus the prefix starts with the count; stoull reads its digits and stops
    // at the following space.
    const uint64_t unlisted = std::stoull(cut.substr(stops.size() + 1));
    // 1 << 26 = 67108864, the engine's word budget. Listed plus unlisted must account for every
    // word it executed.
    EXPECT_EQ(listed + unlisted, uint64_t{1} << 26);
    EXPECT_EQ(cut, "(" + stops + std::to_string(unlisted) +
                       " more command words of frame 1 are not listed, nor the textures they sampled)\n");
    // The engine reports the abandoned list with the same 2^26 count, written out as 67108864.
    EXPECT_NE(run.output.find("mirl: the graphics engine abandoned 1 list that ran for 67108864 words without an end"),
              std::string::npos)
        << run.output;
    // The jumping list stays inside console memory, so no access outside it may be reported.
    EXPECT_EQ(run.output.find("outside console memory"), std::string::npos) << run.output;
}

// The words are written to a file and decoded alone by "mirl lists", with no run and no engine.
TEST_F(FrameCapture, ListsDecodesARawDump) {
    // 0xFA has no Command name. The listing shows it as UNKNOWN_FA, with its low 24 bits as the
    // argument (fa123456 gives 0x123456).
    const uint32_t words[] = {
        commandWord(Command::CLEAR_MODE, ClearModeWord{}.enable(true).colour(true)),
        commandWord(Command::DRAW_PRIMITIVES, PrimitiveWord{}.count(2).type(PrimitiveType::Sprites)),
        commandWord(0xFA, 0x123456),
        commandWord(Command::END, 0),
    };
    // The bytes are written in the host's own order; the expected hex shows them read back as the
    // same words.
    std::ofstream(path("list.bin"), std::ios::binary).write(reinterpret_cast<const char *>(words), sizeof words);
    // --base gives the address of the first word, and each following word is 4 higher: 0880a000,
    // 0880a004, and so on.
    auto run = runMirl({"lists", path("list.bin"), "--base", "0880a000"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output,
              "0880a000  d3000101  CLEAR_MODE  enable=1 colour=1 stencil=0 depth=0\n"
              "0880a004  04060002  DRAW_PRIMITIVES  count=2 type=6\n"
              "0880a008  fa123456  UNKNOWN_FA  argument=0x123456\n"
              "0880a00c  0c000000  END\n");
}

// Lists are decoded in the order the engine meets their words: jumps and
// calls followed, inline data a jump skips left undecoded (even a word that
// reads as an end), a sublist listed once, a loop cut where it comes back.
TEST_F(FrameCapture, ListsFollowJumpsAndCalls) {
    // at() holds only the low address bits. With the ADDRESS_BASE word's high bits of 0x08,
    // at(0x18) becomes 0880a018 in the listings.
    auto at = [](uint32_t offset) { return AddressWord{}.address(0x80a000 + offset); };
    const uint32_t base = commandWord(Command::ADDRESS_BASE, AddressBaseWord{}.highBits(0x08));
    const uint32_t end = commandWord(Command::END, 0);
    // First case: the JUMP to 0x18 skips 12 bytes at 0x0c to 0x17, which is 3 words and includes
    // an END word that is never decoded. The second CALL to 0x30 is noted, not relisted. Last
    // case: 0x100 lies past the 3-word dump, which ends at 0880a00b.
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        std::string listing;
    } cases[] = {
        {"a jump over inline vertices, a sublist called twice",
         {commandWord(Command::VERTEX_TYPE, VertexTypeWord{}.colour(ColourFormat::Rgba8888).position(NumberFormat::Int16).through(true)),
          base, commandWord(Command::JUMP, at(0x18)),
          0x0000ffffu, end, 0x00050005u,  // a vertex of 12 bytes, its middle word an end word
          commandWord(Command::VERTEX_ADDRESS, at(0x0c)),
          commandWord(Command::DRAW_PRIMITIVES, PrimitiveWord{}.count(1).type(PrimitiveType::Points)),
          commandWord(Command::CALL, at(0x30)), commandWord(Command::CALL, at(0x30)),
          commandWord(Command::FINISH, 0), end,
          commandWord(Command::BLENDING, EnableWord{}.enable(true)), commandWord(Command::RETURN, 0)},
         "0880a000  1280011c  VERTEX_TYPE  texcoord=0 colour=7 normal=0 position=2 weight=0 index=0 weightCount=1 "
         "morphCount=1 through=1\n"
         "0880a004  10080000  ADDRESS_BASE  highBits=0x8\n"
         "0880a008  0880a018  JUMP  address=0x80A018\n"
         "0880a018  0180a00c  VERTEX_ADDRESS  address=0x80A00C\n"
         "0880a01c  04000001  DRAW_PRIMITIVES  count=1 type=0\n"
         "0880a020  0a80a030  CALL  address=0x80A030\n"
         "0880a030  21000001  BLENDING  enable=1\n"
         "0880a034  0b000000  RETURN\n"
         "0880a024  0a80a030  CALL  address=0x80A030\n"
         "    (call to 0880a030, listed above: not listed again)\n"
         "0880a028  0f000000  FINISH  value=0x0000 behaviour=0\n"
         "0880a02c  0c000000  END\n"
         "(3 words at 0880a00c-0880a017 not reached: not decoded)\n"},
        {"a list that jumps back to its start",
         {commandWord(Command::NOP, 0), base, commandWord(Command::JUMP, at(0))},
         "0880a000  00000000  NOP\n"
         "0880a004  10080000  ADDRESS_BASE  highBits=0x8\n"
         "0880a008  0880a000  JUMP  address=0x80A000\n"
         "    (jump to 0880a000, listed above: this path ends here)\n"},
        {"a sublist that jumps back into its caller",
         {base, commandWord(Command::CALL, at(0x10)), commandWord(Command::NOP, 0), end,
          commandWord(Command::JUMP, at(0))},
         "0880a000  10080000  ADDRESS_BASE  highBits=0x8\n"
         "0880a004  0a80a010  CALL  address=0x80A010\n"
         "0880a010  0880a000  JUMP  address=0x80A000\n"
         "    (jump to 0880a000, listed above: this path ends here)\n"
         "    (back to 0880a008, after the call)\n"
         "0880a008  00000000  NOP\n"
         "0880a00c  0c000000  END\n"},
        {"a jump out of the dump, a return without a call",
         {commandWord(Command::RETURN, 0), base, commandWord(Command::JUMP, at(0x100))},
         "0880a000  0b000000  RETURN\n"
         "    (a return without a call: the engine skips it)\n"
         "0880a004  10080000  ADDRESS_BASE  highBits=0x8\n"
         "0880a008  0880a100  JUMP  address=0x80A100\n"
         "    (jump to 0880a100, outside the list: this path ends here)\n"},
    };
    // SCOPED_TRACE puts the case's name on every failure inside this iteration.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // trunc empties the file first, so a short case does not keep the tail of a longer one
        // written before it.
        std::ofstream(path("walk.bin"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(c.words.data()), std::streamsize(c.words.size() * 4));
        auto run = runMirl({"lists", path("walk.bin"), "--base", "0880a000"});
        ASSERT_EQ(run.status, 0) << run.output;
        // The whole output is compared, so listing order, notes and trailing newlines all count.
        EXPECT_EQ(run.output, c.listing);
    }
}

// The last word may start at fffffffc; addresses never wrap to 0.
TEST_F(FrameCapture, ListsStopAtTheEndOfTheAddressSpace) {
    // 8 zero bytes are two zero words, each listed as NOP.
    std::ofstream(path("two.bin"), std::ios::binary) << std::string(8, '\0');
    // fffffff8 plus two words ends exactly at ffffffff, the last address, so the list fits.
    auto fits = runMirl({"lists", path("two.bin"), "--base", "fffffff8"});
    EXPECT_EQ(fits.status, 0) << fits.output;
    EXPECT_EQ(fits.output, "fffffff8  00000000  NOP\nfffffffc  00000000  NOP\n");
    // From fffffffc the second word would start at 100000000, which does not fit in 32 bits. The
    // dump is refused with status 2 and the largest base that fits, fffffff8 = 2^32 - 2 * 4.
    auto wraps = runMirl({"lists", path("two.bin"), "--base", "fffffffc"});
    EXPECT_EQ(wraps.status, 2) << wraps.output;
    EXPECT_EQ(wraps.output,
              "mirl: --base fffffffc: the list's 2 words would run past ffffffff, the end of the 32-bit address "
              "space (with this list, --base can be at most fffffff8)\n");
}

TEST_F(FrameCapture, BadInputIsRefusedWithStatusTwo) {
    // 5 bytes make no whole number of 4-byte words.
    std::ofstream(path("odd.bin"), std::ios::binary) << "abcde";
    // A regular file stands where a folder is wanted.
    std::ofstream(path("file")) << "x";
    // Frame 61 ends at about 1.0177 s, after a 1-second run, so capturing it is refused before the
    // run.
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"run", "--capture-frame", "0", "frame"}, "--capture-frame wants a frame number"},
        {{"run", "--capture-frame", "x", "frame"}, "--capture-frame wants a frame number"},
        {{"run", "--capture-frame", "5", ""}, "--capture-frame wants a folder"},
        {{"run", "--seconds", "1", "--capture-frame", "61", "frame"}, "ends after the end of the run"},
        {{"run", "--capture-frame", "5", path("file")}, "--capture-frame: " + path("file") + " is a regular file, not a folder"},
        {{"lists"}, "mirl lists wants a list file"},
        {{"lists", path("missing.bin")}, "cannot read the list"},
        {{"lists", path("odd.bin")}, "is not a list dump"},
        {{"lists", path("odd.bin"), "--base", "zz"}, "--base wants a hexadecimal address"},
        {{"lists", path("odd.bin"), path("odd.bin")}, "one list file"},
        {{"lists", "/dev/zero"}, "cannot read the list /dev/zero: it gives more than 64 MiB"},
        {{"lists", base_.string()}, "it is a folder, not a regular file or a device"},
    };
    // Each case must exit with status 2 and name its problem; the message is searched for, not
    // matched whole.
    for (const auto &c : cases) {
        auto run = runMirl(c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

}  // namespace
