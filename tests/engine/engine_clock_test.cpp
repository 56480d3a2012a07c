// The engine against a clock of the test's own: what it asks of the
// console's clock and kernel (engine/engine_clock.h), without them. A list
// runs with the clock held, once, and lets go; a sync sleeps until the
// engine's work is done, rounded up to the next microsecond; a list queued
// when the run has ended is left unrun.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "console.h"
#include "engine/engine.h"
#include "engine/engine_clock.h"
#include "engine/work_cost.h"
#include "list_builder.h"

namespace {

using mirl::emu::console;
using mirl::emu::Engine;
using namespace mirl::enginetest;

constexpr uint64_t PS = mirl::emu::engine::PICOSECONDS_PER_MICROSECOND;
constexpr uint32_t DRAW_OFFSET = 0x100000;
constexpr int WIDTH = 64;

// A clock that stands where the test puts it and records what the engine asks.
class RecordingClock final : public mirl::emu::engine::Clock {
public:
    uint64_t at = 0;
    uint64_t runEnd = UINT64_MAX;
    int holds = 0;
    int releases = 0;
    int outsideWaits = 0;
    std::vector<uint64_t> sleeps;

    Reading read() override { return {at, runEnd}; }
    uint64_t now() override { return at; }
    void hold() override {
        ++holds;
        EXPECT_EQ(holds - releases, 1) << "a hold while the clock is held";
    }
    void release() override { ++releases; }
    void waitOutside(const std::function<void()> &wait) override {
        ++outsideWaits;
        wait();
    }
    void sleepUntil(uint64_t time) override { sleeps.push_back(time); }
};

alignas(16) uint32_t listMemory[256];

uint32_t clearList() {
    ListBuilder list(listMemory, 256);
    list.drawBuffer(3, DRAW_OFFSET, WIDTH).clip(0, 0, WIDTH - 1, 31).clear(1, 0xFF336699, 0, 0, 0, WIDTH, 32);
    list.finishAndEnd();
    return consoleAddress(list.begin());
}

TEST(EngineClock, AListRunsWithTheClockHeldAndASyncSleepsUntilItsWorkIsDone) {
    RecordingClock clock;
    clock.at = 5;
    Engine engine(console().memory(), clock);
    ASSERT_GT(engine.enqueue(clearList(), 0, -1), 0);
    EXPECT_EQ(clock.holds, 1);
    EXPECT_EQ(clock.releases, 1);
    const uint64_t work = engine.counters().work;
    ASSERT_GT(work, 0u);
    ASSERT_GT(work % PS, 0u) << "pick a draw whose work is not whole microseconds";

    EXPECT_EQ(engine.drawSync(mirl::emu::SYNC_WAIT), 0);
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(clock.sleeps[0], 5 + work / PS + 1);  // the engine started at 5 µs
    EXPECT_EQ(clock.outsideWaits, 0) << "no list was running: nothing to wait for outside console time";

    // Once the clock has reached the end, a sync returns at once.
    clock.at = clock.sleeps[0];
    EXPECT_EQ(engine.drawSync(mirl::emu::SYNC_WAIT), 0);
    EXPECT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(engine.drawSync(mirl::emu::SYNC_PEEK), static_cast<int>(mirl::emu::ListState::Done));
}

TEST(EngineClock, AListQueuedWhenTheRunHasEndedIsLeftUnrun) {
    RecordingClock clock;
    clock.at = clock.runEnd = 1000;
    Engine engine(console().memory(), clock);
    uint32_t *pixels = vram<uint32_t>(DRAW_OFFSET);
    for (int i = 0; i < WIDTH * 32; ++i) pixels[i] = 0x12345678;
    ASSERT_GT(engine.enqueue(clearList(), 0, -1), 0);
    int drawn = 0;
    for (int i = 0; i < WIDTH * 32; ++i) drawn += pixels[i] != 0x12345678;
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(engine.counters().listsCutShort, 1u) << "counted as soon as it is left, for --stats";
    EXPECT_EQ(clock.holds, clock.releases);
    EXPECT_EQ(engine.drawSync(mirl::emu::SYNC_WAIT), 0);
    EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
