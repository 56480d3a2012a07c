// The console services a game calls beyond drawing, tried from a module of
// their own through the `mirl` command: how a run ends (main's status, the
// game's exit, the exit callback), the clocks, the stick, and imports of
// services by identifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"
#include "scratch_folder.h"

namespace {

using mirl::test::CommandResult;
using mirl::test::runMirl;

class ConsoleServices : public mirl::test::ScratchFolder {
protected:
    // Runs the module through the command for `seconds` of console time on a card in the scratch
    // folder. Each module word goes in as its own --arg, and `more` is appended as the command's
    // own options.
    CommandResult run(const std::vector<std::string> &module, const std::string &seconds,
                      std::vector<std::string> more = {}) const {
        std::vector<std::string> arguments{"run", "--seconds", seconds, "--ms0", path("ms0")};
        // For example {"status", "7"} becomes --arg status --arg 7.
        for (const auto &argument : module) arguments.insert(arguments.end(), {"--arg", argument});
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runMirl(arguments, "", MIRL_CONSOLE_SERVICES_COMMAND);
    }
};

TEST_F(ConsoleServices, TheRunEndsWithTheStatusMainReturns) {
    // Each status must come back as the command's exit status and appear in its report.
    for (const char *status : {"0", "7", "200"}) {
        CommandResult result = run({"status", status}, "5");
        EXPECT_EQ(result.status, std::stoi(status)) << result.output;
        EXPECT_NE(result.output.find("it stopped and unloaded itself with status " + std::string(status)),
                  std::string::npos)
            << result.output;
    }
}

TEST_F(ConsoleServices, ExitGameEndsTheRunWithStatusZero) {
    CommandResult result = run({"exit-game"}, "5");
    EXPECT_EQ(result.status, 0) << result.output;
    // The report gives how long the run lasted in console seconds and how it ended.
    EXPECT_NE(result.output.find("for 1.000 console seconds; it ended the game (sceKernelExitGame)"),
              std::string::npos)
        << result.output;
}

TEST_F(ConsoleServices, ExitAtCallsTheExitCallbackOnItsSleepingThread) {
    // Asked to quit 1.5 console seconds in, which the report gives as 1500000 us, with the
    // callback called once.
    CommandResult result = run({"exit-callback"}, "5", {"--exit-at", "1.5"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("exit callback (count 1) at 1500000 us"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("for 1.500 console seconds; asked to quit at 1.500 s, it ended the game"),
              std::string::npos)
        << result.output;
}

TEST_F(ConsoleServices, AModuleThatDoesNotQuitWhenAskedIsEndedAndReported) {
    // Without an exit callback the run ends where it was asked to.
    CommandResult plain = run({"stick"}, "5", {"--exit-at", "0.5"});
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_NE(plain.output.find("for 0.500 console seconds; asked to quit at 0.500 s, it had no exit callback, so "
                                "the run ended there"),
              std::string::npos)
        << plain.output;

    // Asked to quit at 1 s, this module keeps running. It is ended 2 console seconds later, at
    // 3.000, and the run's status is 1.
    CommandResult deaf = run({"deaf"}, "10", {"--exit-at", "1"});
    EXPECT_EQ(deaf.status, 1) << deaf.output;
    EXPECT_NE(deaf.output.find("for 3.000 console seconds; asked to quit at 1.000 s, its exit callback was called, "
                               "but it had not ended the run 2 console seconds later"),
              std::string::npos)
        << deaf.output;
    EXPECT_NE(deaf.output.find("mirl: the module was asked to quit at 1000 ms"), std::string::npos) << deaf.output;

    // A quit time after the run's 2 seconds is refused before running, with status 2, the same
    // status as a refused --date or --pad.
    CommandResult late = run({"exit-callback"}, "2", {"--exit-at", "3"});
    EXPECT_EQ(late.status, 2) << late.output;
    EXPECT_NE(late.output.find("--exit-at 3 lies after the end of the run"), std::string::npos) << late.output;
}

// Delays against system time, the real-time clock and the count of blanks:
// one clock, read four ways.
TEST_F(ConsoleServices, DelaysSystemTimeAndTheRealTimeClockAgree) {
    struct Case {
        std::vector<std::string> date;
        uint64_t rtcAtZero;  // microseconds since 0001-01-01
    } cases[] = {
        {{}, 63713433600000000},                                 // 2020-01-01, the default
        {{"--date", "2024-02-29T12:30:05"}, 63844806605000000},  // a leap day, past noon
        {{"--date", "0001-01-01"}, 0},                           // the clock's first day
    };
    struct Step {
        uint64_t delay, system, vcount;
    } steps[] = {{0, 0, 0}, {1000, 1000, 0}, {250000, 251000, 15}, {1000000, 1251000, 74}};
    for (const auto &c : cases) {
        CommandResult result = run({"clocks"}, "3", c.date);
        ASSERT_EQ(result.status, 0) << result.output;
        for (const auto &step : steps) {
            // The real-time clock is the date's tick at zero plus system time; for the default,
            // 63713433600000000 + 251000 after the third step.
            std::string line = "delay " + std::to_string(step.delay) + ": system " + std::to_string(step.system) +
                               " low " + std::to_string(step.system) + " rtc " +
                               std::to_string(c.rtcAtZero + step.system) + " vcount " + std::to_string(step.vcount);
            EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
        }
    }
}

TEST_F(ConsoleServices, DatesThatAreNotOnTheCalendarAreRefused) {
    // In order: 29 February in a year that is not a leap year, a thirteenth month, a one-digit
    // month, a space where the time should follow, year zero, and no date at all.
    for (const char *date : {"2023-02-29", "2024-13-01", "2024-1-01", "2024-01-01 10:00:00", "0000-01-01", "soon"}) {
        CommandResult result = run({"clocks"}, "1", {"--date", date});
        EXPECT_EQ(result.status, 2) << date << ": " << result.output;
        EXPECT_NE(result.output.find("--date: the date \"" + std::string(date) + "\""), std::string::npos)
            << result.output;
    }
}

TEST_F(ConsoleServices, APadScriptMovesTheStickReadAtTheBlank) {
    // The stick is pushed right from 1 s to 2 s, and the stick at 0,0 with a button from 2.5 s to
    // 2.6 s.
    CommandResult result = run({"stick"}, "3", {"--pad", "STICK=255,128@1-2, CROSS+STICK=0,0@2.5-2.6"});
    EXPECT_EQ(result.status, 0) << result.output;
    // Each change at the first blank at or after its moment.
    EXPECT_NE(result.output.find("stick 128,128 buttons 0 at vcount 1\n"
                                 "stick 255,128 buttons 0 at vcount 60\n"
                                 "stick 128,128 buttons 0 at vcount 120\n"
                                 "stick 0,0 buttons 4000 at vcount 150\n"
                                 "stick 128,128 buttons 0 at vcount 156\n"),
              std::string::npos)
        << result.output;

    // Refused: a coordinate of 256, one coordinate, three coordinates, and the stick set twice in
    // one change.
    for (const char *script : {"STICK=256,0@1-2", "STICK=1@1-2", "STICK=1,2,3@1-2", "STICK=1,2+STICK=3,4@1-2"}) {
        CommandResult refused = run({"stick"}, "1", {"--pad", script});
        EXPECT_EQ(refused.status, 2) << script << ": " << refused.output;
        EXPECT_NE(refused.output.find("wants the stick as STICK=X,Y"), std::string::npos) << refused.output;
    }
}

TEST_F(ConsoleServices, AServiceImportedByIdentifierIsLinkedOrReported) {
    CommandResult result = run({"imports"}, "1");
    EXPECT_EQ(result.status, 0) << result.output;
    // The service linked by identifier returns the module's reading of the system time.
    EXPECT_NE(result.output.find("imported system time: 2500"), std::string::npos) << "linked: " << result.output;
    EXPECT_NE(result.output.find("unknown import returned 0"), std::string::npos) << result.output;
    // The service with no implementation is linked anyway, returns 0, and is reported once.
    EXPECT_NE(result.output.find("mirl: the module imports 1 console service this console does not implement (a "
                                 "call returns 0 and does nothing): sceImpose 0x8C943191"),
              std::string::npos)
        << result.output;
}

}  // namespace
