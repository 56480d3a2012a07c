// The pad script and the display's scan-out.
#include <gtest/gtest.h>
#include <mirl/services.h>

#include <cstring>

#include "console.h"
#include "display/display.h"
#include "display/vertical_blank.h"
#include "kernel/scheduler.h"
#include "pad/pad.h"

namespace {

using mirl::emu::console;
using mirl::emu::Display;
using mirl::emu::Pad;
using mirl::emu::PadHold;

// Each hold is buttons@start-end in seconds, stored in microseconds: 10.5 becomes 10500000.
TEST(PadScript, ParsesHoldsAndRefusesNonsense) {
    std::vector<PadHold> holds;
    std::string error;
    ASSERT_TRUE(Pad::parseScript("L@10.5-10.6, L+CROSS@11-12", holds, error)) << error;
    ASSERT_EQ(holds.size(), 2u);
    EXPECT_EQ(holds[0].buttons, uint32_t{SCE_CTRL_LTRIGGER});
    EXPECT_EQ(holds[0].start, 10500000u);
    EXPECT_EQ(holds[0].end, 10600000u);
    EXPECT_EQ(holds[1].buttons, uint32_t{SCE_CTRL_LTRIGGER | SCE_CTRL_CROSS});
    // Refused scripts: no time, a start with no end, an unknown button, a reversed or empty span,
    // a non-number, a negative start, no buttons, and a dangling plus.
    const char *wrong[] = {"L", "L@1", "Q@1-2", "L@2-1", "L@1-1", "L@x-2", "L@-1-2", "@1-2", "L+@1-2"};
    for (const char *script : wrong) {
        SCOPED_TRACE(script);
        error.clear();
        EXPECT_FALSE(Pad::parseScript(script, holds, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PadScript, SamplesFollowConsoleTime) {
    std::vector<PadHold> holds;
    std::string error;
    // The two holds overlap from 0.015 to 0.02 seconds.
    ASSERT_TRUE(Pad::parseScript("L@0.01-0.02,CROSS@0.015-0.03", holds, error));
    mirl::emu::Scheduler &clock = mirl::emu::console().scheduler();
    // Hold times count from the clock's present time.
    console().pad().setScript(holds, clock.now());
    struct Step {
        unsigned delay;
        uint32_t buttons;
    } steps[] = {{0, 0}, {10000, SCE_CTRL_LTRIGGER}, {5000, SCE_CTRL_LTRIGGER | SCE_CTRL_CROSS},
                 {5000, SCE_CTRL_CROSS}, {10000, 0}};
    for (const auto &step : steps) {
        sceKernelDelayThread(step.delay);
        SceCtrlData samples[2];
        // The 0xEE sentinel shows which bytes the call wrote.
        std::memset(samples, 0xEE, sizeof samples);
        ASSERT_EQ(sceCtrlPeekBufferPositive(samples, 1), 1);
        EXPECT_EQ(samples[0].buttons, step.buttons);
        EXPECT_EQ(samples[0].analogX, 128);
        EXPECT_EQ(samples[0].analogY, 128);
        // The timestamp is the low 32 bits of console time.
        EXPECT_EQ(samples[0].timeStamp, static_cast<uint32_t>(clock.now()));
        EXPECT_EQ(samples[1].buttons, 0xEEEEEEEEu) << "only the requested sample is written";
    }
    EXPECT_LT(sceCtrlPeekBufferPositive(nullptr, 1), 0);
    // Clears the script so later tests see no buttons held.
    console().pad().setScript({}, 0);
}

TEST(PadScript, TheStickMovesInTheAnalogModeAndIsReadAtTheBlank) {
    std::vector<PadHold> holds;
    std::string error;
    // STICK=x,y sets both stick axes for the hold, alone or joined to buttons with a plus.
    ASSERT_TRUE(Pad::parseScript("STICK=255,0@0.01-0.02, CROSS+STICK=10,200@0.03-0.04", holds, error)) << error;
    ASSERT_EQ(holds.size(), 2u);
    EXPECT_TRUE(holds[0].stick);
    EXPECT_EQ(holds[0].buttons, 0u);
    EXPECT_EQ(holds[1].buttons, uint32_t{SCE_CTRL_CROSS});
    EXPECT_EQ(holds[1].x, 10);
    EXPECT_EQ(holds[1].y, 200);
    // Refused: a value above 255, one coordinate, a negative, three coordinates, two sticks in one
    // hold, and an empty x.
    for (const char *script : {"STICK=256,0@1-2", "STICK=1@1-2", "STICK=-1,0@1-2", "STICK=1,2,3@1-2",
                               "STICK=1,2+STICK=3,4@1-2", "STICK=,1@1-2"}) {
        SCOPED_TRACE(script);
        EXPECT_FALSE(Pad::parseScript(script, holds, error));
    }

    ASSERT_TRUE(Pad::parseScript("STICK=255,0@0.01-0.02", holds, error));
    mirl::emu::Scheduler &clock = mirl::emu::console().scheduler();
    console().pad().setScript(holds, clock.now());
    // Taken right after setScript, so the hold starts at origin + 10000.
    const uint64_t origin = clock.now();
    sceKernelDelayThread(10000);
    SceCtrlData sample;
    ASSERT_EQ(sceCtrlPeekBufferPositive(&sample, 1), 1);
    EXPECT_EQ(sample.analogX, 128) << "the digital mode, the console's default: centred";
    // Setting the mode returns the previous one.
    EXPECT_EQ(sceCtrlSetSamplingMode(SCE_CTRL_MODE_ANALOG), SCE_CTRL_MODE_DIGITAL);
    ASSERT_EQ(sceCtrlPeekBufferPositive(&sample, 1), 1);
    EXPECT_EQ(sample.analogX, 255);
    EXPECT_EQ(sample.analogY, 0);
    // A read waits for the next vertical blank.
    ASSERT_EQ(sceCtrlReadBufferPositive(&sample, 1), 1);
    // The blank after origin + 10000: countUpTo gives the count of blanks by then, +1 selects the
    // next one, and time turns that back into microseconds.
    uint64_t blank = mirl::emu::VerticalBlank::time(mirl::emu::VerticalBlank::countUpTo(origin + 10000) + 1);
    EXPECT_EQ(clock.now(), blank);
    EXPECT_EQ(sample.timeStamp, static_cast<uint32_t>(blank));
    // On a cycle of its own, at the next multiple of it.
    EXPECT_EQ(sceCtrlSetSamplingCycle(10000), 0);
    ASSERT_EQ(sceCtrlReadBufferPositive(&sample, 1), 1);
    EXPECT_EQ(clock.now() % 10000, 0u);
    EXPECT_LT(sceCtrlSetSamplingCycle(100), 0) << "below the console's 5555 microseconds";
    EXPECT_LT(sceCtrlSetSamplingMode(2), 0);
    // Passing 0 returns the previous cycle, 10000.
    EXPECT_EQ(sceCtrlSetSamplingCycle(0), 10000);
    // Restores the digital mode so later tests start from the default.
    EXPECT_EQ(sceCtrlSetSamplingMode(SCE_CTRL_MODE_DIGITAL), SCE_CTRL_MODE_ANALOG);
    console().pad().setScript({}, 0);
}

// One pixel in a given format and the 32-bit value the scanned-out screen must hold for it.
struct FormatCase {
    int format;
    uint32_t pixel;
    uint32_t rgba;
};

TEST(Display, ScansOutEveryPixelFormat) {
    // In each case the expected output has 0xFF in its top byte, even for the format-3 input whose
    // top byte is 0x80.
    const FormatCase cases[] = {
        {0, 0x001F, 0xFF0000FF}, {0, 0x07E0, 0xFF00FF00}, {0, 0xF800, 0xFFFF0000},
        {1, 0x801F, 0xFF0000FF}, {1, 0x7C00, 0xFFFF0000}, {2, 0xF00F, 0xFF0000FF},
        {2, 0x0F00, 0xFFFF0000}, {3, 0x80563412, 0xFF563412},
    };
    auto *vram = reinterpret_cast<uint8_t *>(0x44000000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // Format 3 uses 4 bytes per pixel; the others use 2.
        int bytes = c.format == 3 ? 4 : 2;
        // Clears a full 512×272 buffer at 4 bytes per pixel, enough for every format.
        std::memset(vram, 0, 512 * 272 * 4);
        // Pixel (7, 3) of a 512-wide buffer.
        std::memcpy(vram + (3 * 512 + 7) * bytes, &c.pixel, bytes);
        ASSERT_EQ(sceDisplaySetFrameBuf(vram, 512, c.format, SCE_DISPLAY_SETBUF_IMMEDIATE), 0);
        console().display().scanOutNow();
        auto lcd = console().display().lcd();
        uint32_t got;
        // The screen image is 480 pixels wide at 4 bytes each, so (7, 3) is at byte (3·480+7)·4 =
        // 5788.
        std::memcpy(&got, &lcd[(3 * 480 + 7) * 4], 4);
        EXPECT_EQ(got, c.rgba);
        std::memcpy(&got, &lcd[(3 * 480 + 8) * 4], 4);
        // The neighbouring pixel, cleared to zero in the buffer, comes out opaque black.
        EXPECT_EQ(got, 0xFF000000u);
    }
}

TEST(Display, NextFrameSettingsWaitForTheBlankAndZeroBlanks) {
    auto *vram = reinterpret_cast<uint32_t *>(0x44000000);
    // An all-ones pixel, so a display that kept this buffer would not show black.
    vram[0] = 0xFFFFFFFF;
    ASSERT_EQ(sceDisplaySetFrameBuf(vram, 512, 3, SCE_DISPLAY_SETBUF_IMMEDIATE), 0);
    ASSERT_EQ(sceDisplaySetFrameBuf(nullptr, 0, 0, SCE_DISPLAY_SETBUF_NEXTFRAME), 0);
    // A next-frame change takes effect only at the vertical blank.
    EXPECT_EQ(console().display().current().address, 0x44000000u) << "not before the blank";
    sceDisplayWaitVblankStart();
    EXPECT_EQ(console().display().current().address, 0u);
    auto lcd = console().display().lcd();
    // With no frame buffer, the first screen byte is 0.
    EXPECT_EQ(lcd[0], 0) << "a blank display is black";
    // Refused: format 4, a width of 100 where the tests use 512, an address outside console
    // memory, and a mode wider than 480.
    EXPECT_LT(sceDisplaySetFrameBuf(vram, 512, 4, 0), 0);
    EXPECT_LT(sceDisplaySetFrameBuf(vram, 100, 3, 0), 0);
    EXPECT_LT(sceDisplaySetFrameBuf(reinterpret_cast<void *>(0x00100000), 512, 3, 0), 0) << "not console memory";
    EXPECT_LT(sceDisplaySetMode(0, 481, 272), 0);
    EXPECT_EQ(sceDisplaySetMode(0, 480, 272), 0);
}

}  // namespace
