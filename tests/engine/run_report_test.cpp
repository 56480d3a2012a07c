// The end-of-run report of the `mirl` command names what the engine skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
