// The `mirl` command under hostile input and host faults: pad files that
// are not small regular text files, FIFOs where a file goes, folders that
// are not folders, LCD targets that cannot be written, a display that is not
// there.
#include <gtest/gtest.h>
#include <mirl/graphics.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"
#include "scratch_folder.h"
#include "lcd_png.h"
#include "options.h"

namespace {

namespace fs = std::filesystem;
using mirl::test::runMirl;

class CommandFaults : public mirl::test::ScratchFolder {
protected:
    std::string parseError(const std::vector<std::string> &arguments) const {
        mirl::app::Options options;
        std::string error;
        EXPECT_FALSE(mirl::app::parseOptions(arguments, options, error)) << "accepted";
        return error;
    }
};

TEST_F(CommandFaults, PadFilesMustBeSmallRegularTextFiles) {
    fs::create_directories(base_ / "folder");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::ofstream(path("big")).close();
    fs::resize_file(path("big"), 16 * 1024 * 1024 + 1);  // sparse: costs no disk
    std::ofstream(path("nul"), std::ios::binary) << "L@1-2\nL@3-4" << '\0' << "junk\n";
    struct Case {
        std::string file;
        const char *message;
    } cases[] = {
        {path("folder"), "not a regular file"},
        {path("fifo"), "not a regular file"},  // refused at once, not blocked on
        {"/dev/zero", "not a regular file"},
        {"/dev/urandom", "not a regular file"},
        {path("big"), "larger than 16 MiB"},
        {path("nul"), "line 2: a NUL byte"},
        {path("missing"), "No such file"},
    };
    for (const auto &c : cases) {
        std::string error = parseError({"run", "--pad", "@" + c.file});
        EXPECT_NE(error.find(c.message), std::string::npos) << c.file << ": " << error;
    }
}

TEST_F(CommandFaults, TimesAndHoldsAreReadStrictly) {
    struct Case {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"run", "--seconds", "0x10"}, "--seconds"},
        {{"run", "--seconds", " 5"}, "--seconds"},
        {{"run", "--seconds", "1e3"}, "--seconds"},
        {{"run", "--seconds", "+5"}, "--seconds"},
        {{"run", "--pad", "@1-2"}, "no button before @"},
        {{"run", "--pad", "L@-1-2"}, "plain seconds from 0"},
        {{"run", "--pad", "L@0x1-2"}, "plain seconds from 0"},
        {{"run", "--pad", "L@2-1"}, "START must be less than END"},
    };
    for (const auto &c : cases) {
        std::string error = parseError(c.arguments);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.arguments.back() << ": " << error;
    }
    mirl::app::Options options;
    std::string error;
    EXPECT_TRUE(mirl::app::parseOptions({"run", "--seconds", "5.", "--pad", "L@.5-1"}, options, error)) << error;
}

TEST_F(CommandFaults, MessagesShowControlBytesEscaped) {
    auto result = runMirl({"run", "--pad", "L\x1b[31m@1-2"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("L\\x1B[31m"), std::string::npos) << result.output;
}

// The card's folder, the files the module wrote there and the pictures
// written are listed on standard output as escaped as any message.
TEST_F(CommandFaults, StandardOutputShowsControlBytesEscaped) {
    auto result = runDemo({"--seconds", "0.5", "--ms0", path("card\x1b[31m"), "--lcd", path("lcd\x1b[31m.png")});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("The module wrote on the memory card (" + path("card\\x1B[31m") + "):"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("-> " + path("card\\x1B[31m") + "/"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("The LCD picture at the end of the run: " + path("lcd\\x1B[31m.png")),
              std::string::npos)
        << result.output;
}

// Each is refused before the run, at once: a hang would end in the shell's
// timeout (status 124), not in a stuck suite.
TEST_F(CommandFaults, AFifoGivenOrFoundWhereAFileGoesIsRefusedAtOnce) {
    fs::create_directories(base_ / "frames");
    fs::create_directories(base_ / "capture");
    for (const char *fifo : {"fifo", "frames/frame-000060.png", "capture/lists.txt"})
        ASSERT_EQ(::mkfifo(path(fifo).c_str(), 0600), 0) << fifo;
    const std::string isAFifo = ": it is a FIFO, not a regular file";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--lcd", path("fifo")}, "mirl: --lcd: cannot write " + path("fifo") + isAFifo + " or a device"},
        {{"--lcd-at", "0.5", path("fifo")}, "mirl: --lcd-at: cannot write " + path("fifo") + isAFifo + " or a device"},
        {{"--expect-lcd", path("fifo")}, "mirl: --expect-lcd: cannot read the picture " + path("fifo") + isAFifo + "\n"},
        {{"--lcd-every", "60", path("frames")},
         "mirl: --lcd-every: cannot write " + path("frames/frame-000060.png") + isAFifo + " or a device"},
        {{"--capture-frame", "1", path("capture")},
         "mirl: --capture-frame: cannot write " + path("capture/lists.txt") + isAFifo + " or a device"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments{"run", "--seconds", "1", "--ms0", path("ms0")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto result = runMirl(arguments, "timeout 60 ");
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Ran the module"), std::string::npos) << "refused before the run";
    }
    auto lists = runMirl({"lists", path("fifo")}, "timeout 60 ");
    EXPECT_EQ(lists.status, 2) << lists.output;
    EXPECT_NE(lists.output.find("mirl: cannot read the list " + path("fifo") + isAFifo + " or a device"),
              std::string::npos)
        << lists.output;
}

// Folders are made with every missing folder above them, a symbolic link
// to a folder is followed (the card's folder too: it is opened once, at
// start-up), and what stands in the way of a folder is named for what it is.
TEST_F(CommandFaults, FoldersAreMadeWithTheirParentsOrSayWhatStandsInTheWay) {
    std::ofstream(path("file")) << "x";
    fs::create_directories(base_ / "real");
    fs::create_symlink("real", base_ / "link-to-folder");
    fs::create_symlink("file", base_ / "link-to-file");
    fs::create_symlink("missing", base_ / "dangling");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string said;
    } cases[] = {
        {{"--ms0", path("link-to-folder")}, 0, "memory card (" + path("link-to-folder") + ")"},
        {{"--lcd-every", "30", path("link-to-folder")}, 0, "A picture of the LCD: " + path("link-to-folder/frame-000030.png")},
        {{"--lcd-every", "30", path("a/b")}, 0, "A picture of the LCD: " + path("a/b/frame-000030.png")},
        {{"--capture-frame", "1", path("c/d")}, 0, "Frame 1: " + path("c/d/lists.txt")},
        {{"--ms0", path("new/card")}, 0, "memory card (" + path("new/card") + ")"},
        {{"--ms0", path("link-to-file")},
         2,
         "mirl: --ms0: " + path("link-to-file") + " is a symbolic link to file, which is a regular file, not a folder"},
        {{"--lcd-every", "30", path("dangling")},
         2,
         "mirl: --lcd-every: " + path("dangling") + " is a symbolic link to missing, which does not exist, not a folder"},
        {{"--capture-frame", "1", path("file/frame")},
         2,
         "mirl: --capture-frame: the folder " + path("file/frame") + " cannot be made: " + path("file") +
             " is a regular file, not a folder"},
        {{"--lcd", "/dev/full/x.png"},
         2,
         "mirl: --lcd: cannot write /dev/full/x.png: /dev/full is a character device, not a folder"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments{"run", "--seconds", "0.6", "--ms0", path("ms0")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto result = runMirl(arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
    }
    EXPECT_TRUE(fs::is_symlink(base_ / "link-to-folder")) << "followed, not replaced";
    EXPECT_TRUE(fs::is_directory(base_ / "new/card/PSP/GAME")) << "a new card is laid out as formatted";
}

TEST_F(CommandFaults, AnLcdTargetThatCannotBeWrittenIsRefusedBeforeTheRun) {
    fs::create_directories(base_ / "folder");
    for (const std::string &target : {path("missing/lcd.png"), path("folder")}) {
        auto result = runMirl({"run", "--seconds", "1", "--ms0", path("ms0"), "--lcd", target});
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_NE(result.output.find("mirl: --lcd: "), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Ran the module"), std::string::npos) << "refused before the run";
    }
}

TEST_F(CommandFaults, AFailedPictureWriteLeavesTheEarlierPictureAndNoDebris) {
    mirl::app::Picture picture{480, 272, std::vector<uint8_t>(480 * 272 * 4, 0x80)};
    std::string error;
    ASSERT_TRUE(mirl::app::writePng(path("lcd.png"), picture, error)) << error;
    std::string earlier = mirl::test::fileBytes(base_ / "lcd.png");
    EXPECT_EQ(fs::status(base_ / "lcd.png").permissions() & fs::perms::others_read, fs::perms::others_read)
        << "an ordinary file, not the temporary file's private mode";

    // A disk that fills after 100 bytes: the write fails part-way.
    picture.rgba.assign(picture.rgba.size(), 0x20);
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool wrote = mirl::app::writePng(path("lcd.png"), picture, error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(wrote);
    EXPECT_NE(error.find("cannot write " + path("lcd.png") + ": File too large; nothing was left behind"),
              std::string::npos)
        << error;
    EXPECT_EQ(mirl::test::fileBytes(base_ / "lcd.png"), earlier) << "the earlier picture survives";
    for (const auto &entry : fs::directory_iterator(base_))
        EXPECT_EQ(entry.path().filename(), "lcd.png") << "no temporary file is left";
}

TEST_F(CommandFaults, AnLcdWriteThatFailsEndsTheRunWithAnError) {
    auto result = runMirl({"run", "--seconds", "1", "--ms0", path("ms0"), "--lcd", "/dev/full"});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("mirl: cannot write /dev/full: No space left on device"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("The LCD picture at the end"), std::string::npos) << result.output;
}

// A module whose list never ends: the run goes on, and the end-of-run
// report says what went wrong, not that memory outside the console was met.
// The list's words cost console time: in a short run the end of the run
// stops it, in a longer one its word budget does.
TEST_F(CommandFaults, ListsThatNeverEndAreReportedForWhatTheyAre) {
    struct Case {
        const char *argument;
        const char *seconds;
        const char *line;
    } cases[] = {
        {"jump", "1", "mirl: the graphics engine abandoned 1 list that ran for 67108864 words without an end (a list "
                      "that never ends)\n"},
        {"jump", "0.1", "mirl: the run ended while the graphics engine was at work: 1 list cut short or left unrun\n"},
        {"call", "0.1", "mirl: the graphics engine skipped 1 call nested deeper than 32 lists\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.argument) + " for " + c.seconds + " s");
#ifdef MIRL_CROSSCOMPILING
        // Millions of words under an emulated processor take too long; run in the host build.
        if (std::string(c.argument) == "jump") continue;
#endif
        auto result = runMirl({"run", "--seconds", c.seconds, "--ms0", path("ms0"), "--arg", c.argument}, "",
                              MIRL_ENDLESS_LISTS_COMMAND);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find(c.line), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("outside console memory"), std::string::npos) << result.output;
    }
}

// A thread that polls the pad in a loop lets console time move through
// the cost of its calls: the press comes, the run ends on time, and it is
// the same run every time.
TEST_F(CommandFaults, ALoopThatPollsThePadSeesThePressAndTheRunEndsOnTime) {
    auto result = runMirl({"run", "--seconds", "2", "--ms0", path("ms0"), "--arg", "poll", "--pad", "CROSS@1-1.5"}, "",
                          MIRL_BUSY_LOOPS_COMMAND);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("CROSS seen"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("for 2.000 console seconds"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("stood still"), std::string::npos) << result.output;
}

// A thread that never calls the console keeps console time still: the
// watchdog names it and its last call, time follows the host clock, and
// the run ends.
TEST_F(CommandFaults, AThreadThatNeverWaitsIsNamedAndTheRunStillEnds) {
    auto result = runMirl({"run", "--seconds", "1", "--ms0", path("ms0"), "--arg", "spin"}, "", MIRL_BUSY_LOOPS_COMMAND);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("console time has stood still"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("thread \"user_main\" (its last call to the console: sceIoWrite)"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("for 1.000 console seconds"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("console time stood still 1 time"), std::string::npos) << result.output;
}

// A heap asked for more than it has: each refusal says why as it happens,
// and the run ends with the heap's account, its refusals in the report.
TEST_F(CommandFaults, HeapRefusalsAreSaidAtOnceAndCountedAtTheEnd) {
    auto result = runMirl({"run", "--seconds", "1", "--ms0", path("ms0")}, "", MIRL_HEAP_TROUBLE_COMMAND);
    EXPECT_EQ(result.status, 0) << result.output;
    // The peak: the 64 KiB block and the image record, which the heap rounds
    // to 16 bytes (its size differs between 32- and 64-bit processors).
    const std::string peak = std::to_string(65536 + (sizeof(Image) + 15) / 16 * 16);
    const std::vector<std::string> lines = {
             "rtHeapSetSize(12582912): refused: the console's user memory has at most 8388608 bytes free in one "
             "piece; the heap stays at 262144 bytes\n",
             "imageCreate(480, 272): refused: no room for its pixel block of 1048576 bytes (512 x 512 pixels): the "
             "heap of 262144 bytes has at most 262112 free in one piece\n",
             "The module's heap: 262144 bytes, at most " + peak +
                 " in use at once; 1 allocation failed, the largest asking for 1048576 bytes.\n",
             "mirl: the module's heap of 262144 bytes refused 1 allocation, the largest of 1048576 bytes (at most " +
                 peak + " bytes were in use at once)\n",
    };
    for (const std::string &line : lines)
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\nnot in:\n" << result.output;

    // A module whose heap never refused has its account all the same.
    auto good = runMirl({"run", "--seconds", "11", "--ms0", path("ms0"), "--pad", "L@10.5-10.52"});
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("The module's heap: 262144 bytes, at most "), std::string::npos) << good.output;
    EXPECT_NE(good.output.find(" in use at once; no allocation failed.\n"), std::string::npos) << good.output;
    EXPECT_EQ(good.output.find("the module's heap of"), std::string::npos) << good.output;
}

TEST_F(CommandFaults, AWindowOnADisplayThatIsNotThereIsRefused) {
    if (runMirl({"--help"}).output.find("keys in the window") == std::string::npos)
        GTEST_SKIP() << "built without window support";
    // A display named in the environment with no server behind it.
    auto result = runMirl({"run", "--window", "--ms0", path("ms0")}, "DISPLAY=:97 WAYLAND_DISPLAY= ");
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("no display"), std::string::npos) << result.output;
}

// The window is the one part of the command that needs a library at build
// time; a command built without it says what to do.
TEST_F(CommandFaults, AWindowFromAMirlBuiltWithoutSdl2SaysItNeedsSdl2) {
    if (runMirl({"--help"}).output.find("keys in the window") != std::string::npos)
        GTEST_SKIP() << "built with window support (SDL2)";
    auto result = runMirl({"run", "--window", "--ms0", path("ms0")});
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("mirl: --window needs SDL2 when mirl is built"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("libsdl2-dev"), std::string::npos) << result.output;
}

}  // namespace
