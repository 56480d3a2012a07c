// The `mirl` command under hostile input and host faults: pad files that
// are not small regular text files, LCD targets that cannot be written, a
// display that is not there.
#include <gtest/gtest.h>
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

TEST_F(CommandFaults, AWindowOnADisplayThatIsNotThereIsRefused) {
    if (runMirl({"--help"}).output.find("keys in the window") == std::string::npos)
        GTEST_SKIP() << "built without window support";
    // A display named in the environment with no server behind it.
    auto result = runMirl({"run", "--window", "--ms0", path("ms0")}, "DISPLAY=:97 WAYLAND_DISPLAY= ");
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("no display"), std::string::npos) << result.output;
}

}  // namespace
