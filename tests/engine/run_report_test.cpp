// The end-of-run report of the `mirl` command names what the engine skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "display/vertical_blank.h"
#include "engine/engine.h"
#include "engine/frame_budget.h"
#include "list_builder.h"
#include "run_report.h"

namespace {

using namespace mirl::enginetest;

alignas(16) uint32_t reportList[64];

bool mentions(const std::vector<std::string> &lines, const std::string &text) {
    for (const auto &line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST(RunReport, NamesCommandsTheEngineCouldNotReadOrReach) {
    mirl::emu::LoadedModule module;  // links everything it imports
    ListBuilder list(reportList, 16);
    list.raw(commandWord(0xFA, 0x123456));           // an opcode with no register
    list.go(Command::JUMP, reinterpret_cast<const void *>(uintptr_t{0x100}));  // below console memory
    runList(list.finishAndEnd());
    auto lines = mirl::app::runReport(module);
    EXPECT_TRUE(mentions(lines, "the graphics engine skipped ")) << testing::PrintToString(lines);
    EXPECT_TRUE(mentions(lines, " with an opcode it does not know")) << testing::PrintToString(lines);
    EXPECT_TRUE(mentions(lines, " that reached outside console memory")) << testing::PrintToString(lines);
    for (const auto &line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << "one line each";
}

// The line of the report that contains `text`; empty when none does.
std::string lineWith(const std::vector<std::string> &lines, const std::string &text) {
    for (const auto &line : lines)
        if (line.find(text) != std::string::npos) return line;
    return "";
}

// Lists that go wrong without leaving console memory are not said to have
// left it: each fault has its own line (the command's tests read the
// whole lines; counts here add up over the binary's tests).
TEST(RunReport, GivesEachListFaultItsOwnReason) {
    const mirl::emu::LoadedModule module;
    const std::string outside = " that reached outside console memory";
    struct Case {
        const char *name;
        void (*build)(ListBuilder &list);
        const char *reason;
    } cases[] = {
        {"a list that jumps to itself", [](ListBuilder &list) { list.go(Command::JUMP, list.begin()); },
         " that ran for 3000 words without an end (a list that never ends)"},
        {"a list that calls itself", [](ListBuilder &list) { list.go(Command::CALL, list.begin()); },
         " nested deeper than 32 lists"},
        {"a return without a call", [](ListBuilder &list) { list.command(Command::RETURN, 0); },
         " without a call to return from"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListBuilder list(reportList, 16);
        c.build(list);
        const auto before = mirl::app::runReport(module);
        mirl::emu::console().engine().setWordBudget(3000);
        runList(list.finishAndEnd());
        const auto after = mirl::app::runReport(module);
        mirl::emu::console().engine().setWordBudget(mirl::emu::DEFAULT_WORD_BUDGET);
        EXPECT_EQ(lineWith(after, outside), lineWith(before, outside)) << testing::PrintToString(after);
        EXPECT_NE(lineWith(after, c.reason), lineWith(before, c.reason)) << "counted";
        EXPECT_EQ(lineWith(after, c.reason).rfind("the graphics engine ", 0), 0u) << testing::PrintToString(after);
    }
}

// Work that misses a blank: longer than a frame it needed more than the
// frame had; shorter, it started too late, and the report says which.
TEST(FrameBudget, SaysWhyWorkMissedItsBlank) {
    using mirl::emu::VerticalBlank;
    constexpr uint64_t PS = 1000000;  // picoseconds in a microsecond
    struct Case {
        const char *name;
        uint64_t startMicroseconds, lengthMicroseconds;
        const char *line;  // empty: no blank missed
    } cases[] = {
        {"a short burst inside frame 3", VerticalBlank::time(3) + 100, 8000, ""},
        {"29.5 ms from the start of frame 3", VerticalBlank::time(3) + 1, 29500,
         "frames 3\u20134: the graphics engine needed up to 29.5 ms of 16.7 ms; 1 blank missed"},
        {"8.1 ms from 4 ms before blank 4", VerticalBlank::time(4) - 4000, 8100,
         "frames 3\u20134: the graphics engine's work, up to 8.1 ms of a frame's 16.7 ms, started too late to end "
         "before the blank; 1 blank missed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mirl::emu::engine::FrameBudget budget;
        budget.add(c.startMicroseconds * PS, (c.startMicroseconds + c.lengthMicroseconds) * PS);
        const auto lines = budget.missedBlanks();
        if (*c.line == 0) {
            EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
}

}  // namespace
