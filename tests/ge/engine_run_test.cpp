// The display-list layer with the emulated engine running its lists: the
// start-up list resets every register, an immediate list runs only as far
// as it has been released, syncs wait for the end, and signals and
// finishes reach the hooks.
#include <gtest/gtest.h>
#include <mirl/ge.h>

#include <cstdint>
#include <vector>

#include "console.h"
#include "engine/engine.h"
#include "ge_fixture.h"

namespace {

using mirl::emu::console;
using mirl::emu::Engine;

// Every test writes its lists from the start of this buffer, so the engine must be finished with
// one list before the next test overwrites it; freshGeLayer syncs first for that reason.
alignas(16) uint32_t listBuffer[1024];

class GeEngine : public ::testing::Test {
protected:
    void SetUp() override { mirl::test::freshGeLayer(); }
};

TEST_F(GeEngine, StartupListLeavesEveryRegisterAtItsResetValue) {
    // Dirty a few registers first, so the check is not of an untouched engine.
    geListBegin(GE_LIST_IMMEDIATE, listBuffer);
    geEmit(GE_CMD_TEXTURE_BUFFER_WIDTH0, 0x123);
    geEmit(GE_CMD_BLEND_FIXED_A, 0xABCDEF);
    geEmitFloat(GE_CMD_VIEWPORT_X_SCALE, 3.0f);
    geListEnd();
    geSync(GE_SYNC_DRAW, 0);
    // Confirms the dirtying list really ran before geInit, so the checks below show the start-up
    // list reset it.
    ASSERT_EQ(console().engine().registers()[GE_CMD_BLEND_FIXED_A], 0xABCDEFu);

    geInit();
    auto registers = console().engine().registers();
    // The last two start-up words are the closing words, not registers. Each other word has the
    // opcode in its top byte and the register's reset value in its low 24 bits.
    for (int i = 0; i < GE_STARTUP_LIST_WORDS - 2; ++i) {
        uint32_t opcode = geStartupList[i] >> 24;
        EXPECT_EQ(registers[opcode], geStartupList[i] & 0xFFFFFF) << std::hex << opcode;
    }
    // These two registers carry the only non-zero reset arguments in the start-up list.
    EXPECT_EQ(registers[GE_CMD_TEXTURE_BUFFER_WIDTH0], 0x040004u);
    EXPECT_EQ(registers[GE_CMD_TEXTURE_SIZE0], 0x000101u);
}

TEST_F(GeEngine, ImmediateListRunsOnlyAsFarAsReleased) {
    // The values change on each run of the test, so a register left over from an earlier
    // repetition cannot make the checks below pass by chance.
    static uint32_t round = 0;
    ++round;
    const uint32_t first = 0x100000 + round, second = 0x200000 + round, third = 0x300000 + round;
    Engine &engine = console().engine();

    geListBegin(GE_LIST_IMMEDIATE, listBuffer);
    geEmit(GE_CMD_BLEND_FIXED_A, static_cast<int32_t>(first));
    // waitIdle lets the engine run up to its current stall address, which plain geEmit does not
    // move.
    engine.waitIdle();
    EXPECT_NE(engine.registers()[GE_CMD_BLEND_FIXED_A], first) << "written but not yet released";

    geEmitStall(GE_CMD_BLEND_FIXED_B, static_cast<int32_t>(second));
    engine.waitIdle();
    EXPECT_EQ(engine.registers()[GE_CMD_BLEND_FIXED_A], first);
    EXPECT_EQ(engine.registers()[GE_CMD_BLEND_FIXED_B], second);

    // A reservation releases up to its end: the engine jumps over the block.
    geEmit(GE_CMD_BLEND_FIXED_A, static_cast<int32_t>(third));
    // The reservation is released as soon as it is made, before the block is filled, so the engine
    // must skip the block rather than run its words.
    auto *block = static_cast<uint32_t *>(geListReserve(8));
    block[0] = 0xFFFFFFFF;  // never executed
    block[1] = 0xFFFFFFFF;
    engine.waitIdle();
    EXPECT_EQ(engine.registers()[GE_CMD_BLEND_FIXED_A], third);
    // Register 0xFF would have picked up the filler words' value if the engine had executed them.
    EXPECT_EQ(engine.registers()[0xFF], 0u) << "the reserved block is jumped over";

    uint64_t listsBefore = engine.counters().lists;
    geListEnd();
    EXPECT_EQ(geSync(GE_SYNC_DRAW, 0), 0);
    // The lists counter only advances once a list has run to its end words.
    EXPECT_EQ(engine.counters().lists, listsBefore + 1) << "ran to its end";
}

TEST_F(GeEngine, ListSyncWaitsForTheLastList) {
    geListBegin(GE_LIST_IMMEDIATE, listBuffer);
    geEmit(GE_CMD_BLEND_FIXED_B, 0x5A5A5A);
    geListEnd();
    EXPECT_EQ(geSync(GE_SYNC_LIST, 0), 0);
    EXPECT_EQ(console().engine().registers()[GE_CMD_BLEND_FIXED_B], 0x5A5A5Au);
}

// The hooks are set with capture-free lambdas, so the values they receive go into these globals,
// which are cleared at the start of the test.
std::vector<int> signals;
std::vector<int> finishes;

TEST_F(GeEngine, SignalsAndFinishesReachTheHooks) {
    signals.clear();
    finishes.clear();
    geSetSignalHook([](int value) { signals.push_back(value); });
    geSetFinishHook([](int value) { finishes.push_back(value); });
    // Setting 40 first shows that opening the immediate list resets the count to zero.
    geCallbacks.signalCount = 40;

    geListBegin(GE_LIST_IMMEDIATE, listBuffer);
    EXPECT_EQ(geCallbacks.signalCount, 0);
    geEmit(GE_CMD_SIGNAL, 0x1234);
    geEmit(GE_CMD_SIGNAL, 0xFEDC);
    geListEndWithValue(0xBEEF);
    geSync(GE_SYNC_DRAW, 0);

    EXPECT_EQ(signals, (std::vector<int>{0x1234, 0xFEDC}));
    EXPECT_EQ(finishes, (std::vector<int>{0xBEEF}));
    EXPECT_EQ(geCallbacks.signalCount, 2);
    EXPECT_EQ(geCallbacks.signalHistory[0], 0x1234);
    EXPECT_EQ(geCallbacks.signalHistory[1], 0xFEDC);
    // The hooks are removed so later tests do not push into these vectors.
    geSetSignalHook(nullptr);
    geSetFinishHook(nullptr);
}

TEST_F(GeEngine, DeferredAndCallListsAreNotSubmitted) {
    uint64_t listsBefore = console().engine().counters().lists;
    geListBegin(GE_LIST_DEFERRED, listBuffer);
    geEmit(GE_CMD_BLEND_FIXED_A, 0x777777);
    geListEnd();
    // The call list is built at listBuffer + 512, away from the deferred list's words.
    geListBegin(GE_LIST_CALL, listBuffer + 512);
    geListEnd();
    geSync(GE_SYNC_DRAW, 0);
    EXPECT_EQ(console().engine().counters().lists, listsBefore);
    // Neither list was handed to the engine, so the value never reached the register.
    EXPECT_NE(console().engine().registers()[GE_CMD_BLEND_FIXED_A], 0x777777u);
}

}  // namespace
