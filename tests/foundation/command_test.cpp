// The `mirl` command line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "command.h"
#include "options.h"
#include "temporary_folder.h"

namespace {

using mirl::app::Options;
using mirl::app::parseOptions;

TEST(CommandLine, ParsesRunOptions) {
    Options options;
    std::string error;
    // Each --arg is appended in order, and a --pad value without @ is one hold.
    ASSERT_TRUE(parseOptions({"run", "--seconds", "12.5", "--ms0", "card", "--pad", "L@10.5-10.6", "--realtime",
                              "--lcd", "lcd.png", "--arg", "a", "--arg", "b", "--stats"},
                             options, error))
        << error;
    EXPECT_EQ(options.command, "run");
    EXPECT_DOUBLE_EQ(options.seconds, 12.5);
    EXPECT_EQ(options.ms0, "card");
    ASSERT_EQ(options.holds.size(), 1u);
    EXPECT_TRUE(options.realtime);
    EXPECT_EQ(options.lcdPath, "lcd.png");
    EXPECT_EQ(options.arguments, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(options.stats);
}

TEST(CommandLine, ReadsPadScriptFiles) {
    mirl::test::TemporaryFolder folder("mirl-pad-script-");
    std::string path = (folder / "pad.txt").string();
    // Lines that start with # and blank lines are skipped, so this script gives two holds.
    std::ofstream(path) << "# held while the shot is taken\nL@10.5-10.6\n\nCROSS@11-12\n";
    Options options;
    std::string error;
    ASSERT_TRUE(parseOptions({"run", "--pad", "@" + path}, options, error)) << error;
    EXPECT_EQ(options.holds.size(), 2u);
    // An @ file that cannot be opened makes the whole parse fail.
    EXPECT_FALSE(parseOptions({"run", "--pad", "@/nonexistent/pad.txt"}, options, error));
}

TEST(CommandLine, WrongInputGivesAClearMessage) {
    struct Case {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{}, "no command"},
        {{"fly"}, "unknown command"},
        {{"run", "--bogus"}, "unknown option"},
        {{"run", "--seconds"}, "needs a value"},
        {{"run", "--seconds", "ten"}, "--seconds"},
        {{"run", "--seconds", "-1"}, "--seconds"},
        {{"run", "--seconds", "nan"}, "--seconds"},
        {{"run", "--pad", "Z@1-2"}, "unknown pad button"},
        {{"run", "--pad", "L@2"}, "BUTTON@START-END"},
        {{"run", "--ms0", ""}, "--ms0"},
    };
    for (const auto &c : cases) {
        // Each case gets fresh Options, so nothing left by an earlier case can hide a failure.
        Options options;
        std::string error;
        EXPECT_FALSE(parseOptions(c.arguments, options, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(CommandLine, EveryPathOptionRefusesAnEmptyPath) {
    struct Case {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"run", "--lcd", ""}, "--lcd wants a picture file"},
        {{"run", "--lcd-at", "1", ""}, "--lcd-at wants a picture file"},
        {{"run", "--expect-lcd", ""}, "--expect-lcd wants a picture file"},
        {{"run", "--lcd-every", "2", ""}, "--lcd-every wants a folder"},
        {{"run", "--capture-frame", "5", ""}, "--capture-frame wants a folder"},
        {{"run", "--ms0", ""}, "--ms0 wants a folder"},
        {{"run", "--pad", "@"}, "--pad @FILE wants a file name after @"},
        {{"lists", ""}, "mirl lists wants a list file, not an empty name"},
    };
    for (const auto &c : cases) {
        Options options;
        std::string error;
        // arguments[1] names the option that failed; for the lists case it is the empty name.
        EXPECT_FALSE(parseOptions(c.arguments, options, error)) << c.arguments[1];
        // rfind with position 0 holds only when the error begins with the message, which is
        // stricter than finding it anywhere.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

// The module's argument vector holds its own path and 18 more strings.
TEST(CommandLine, ArgumentsBeyondWhatTheModuleHoldsAreRefused) {
    std::vector<std::string> arguments{"run"};
    // 18 --arg pairs fill the module's argument vector with its own path first; the 19th is
    // refused with this exact message.
    for (int i = 0; i < 18; ++i) arguments.insert(arguments.end(), {"--arg", "a" + std::to_string(i)});
    Options options;
    std::string error;
    ASSERT_TRUE(parseOptions(arguments, options, error)) << error;
    EXPECT_EQ(options.arguments.size(), 18u);
    arguments.insert(arguments.end(), {"--arg", "a18"});
    EXPECT_FALSE(parseOptions(arguments, options, error));
    EXPECT_EQ(error, "at most 18 --arg strings: the module's argument vector holds 19 strings, its own path first");
}

TEST(CommandLine, WrongOptionExitsWithStatusTwo) {
    // A bad value exits with status 2 and a message prefixed "mirl: ". --help exits with 0 and
    // describes --pad SCRIPT.
    auto result = mirl::test::runMirl({"run", "--seconds", "soon"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("mirl: --seconds"), std::string::npos) << result.output;
    result = mirl::test::runMirl({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("--pad SCRIPT"), std::string::npos);
}

TEST(CommandLine, RealTimeRunsTakeTheirTimeOnTheHostClock) {
    mirl::test::TemporaryFolder folder("mirl-realtime-");
    auto start = std::chrono::steady_clock::now();
    auto result = mirl::test::runMirl({"run", "--realtime", "--seconds", "0.5", "--ms0", (folder / "ms0").string()});
    // The elapsed time covers the whole child process, start-up included, so only a lower bound of
    // 0.5 host seconds is checked.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_GE(elapsed, 0.5) << "half a console second is half a host second";
    // Even when it runs at host speed, the report still counts console seconds, 0.500 here.
    EXPECT_NE(result.output.find("for 0.500 console seconds"), std::string::npos) << result.output;
}

}  // namespace
