// The sound services called from the test's own thread: the console's error
// codes, the pacing of blocking outputs in console time, and the mix.
#include <gtest/gtest.h>
#include <mirl/services.h>

#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "console.h"
#include "errors.h"
#include "kernel/scheduler.h"

namespace {

using mirl::emu::console;
using mirl::emu::Audio;
using mirl::emu::audioFrameAt;
using mirl::emu::audioFrameTime;
using mirl::emu::Scheduler;

// Blocks must lie in console memory: a block of the user partition.
struct ConsoleBuffer {
    explicit ConsoleBuffer(unsigned bytes) {
        block = sceKernelAllocPartitionMemory(SCE_PARTITION_USER, "sound", SCE_SMEM_LOW, bytes, nullptr);
        samples = static_cast<int16_t *>(sceKernelGetBlockHeadAddr(block));
        std::memset(samples, 0, bytes);
    }
    ~ConsoleBuffer() { sceKernelFreePartitionMemory(block); }
    SceUID block;
    int16_t *samples;
};

// Lets the channel play out, then gives it back.
void releaseWhenPlayed(int channel) {
    int rest = sceAudioGetChannelRestLen(channel);
    ASSERT_GE(rest, 0);
    sceKernelDelayThread(static_cast<unsigned>(audioFrameTime(static_cast<uint64_t>(rest)) + 1));
    ASSERT_EQ(sceAudioChRelease(channel), 0);
}

TEST(SoundServices, RefusalsGiveTheConsolesErrorCodes) {
    ConsoleBuffer buffer(4 * 64);
    ASSERT_EQ(sceAudioChReserve(2, 64, SCE_AUDIO_FORMAT_STEREO), 2);
    struct Case {
        const char *call;
        int result;
        int expected;
    };
    const Case cases[] = {
        {"reserve channel 8", sceAudioChReserve(8, 64, SCE_AUDIO_FORMAT_MONO), SCE_AUDIO_ERROR_INVALID_CHANNEL},
        {"reserve channel -2", sceAudioChReserve(-2, 64, SCE_AUDIO_FORMAT_MONO), SCE_AUDIO_ERROR_INVALID_CHANNEL},
        {"reserve a reserved channel", sceAudioChReserve(2, 64, SCE_AUDIO_FORMAT_MONO),
         SCE_AUDIO_ERROR_CHANNEL_ALREADY_RESERVED},
        {"reserve 0 samples", sceAudioChReserve(3, 0, SCE_AUDIO_FORMAT_MONO), SCE_AUDIO_ERROR_INVALID_SIZE},
        {"reserve 100 samples", sceAudioChReserve(3, 100, SCE_AUDIO_FORMAT_MONO), SCE_AUDIO_ERROR_INVALID_SIZE},
        {"reserve 65536 samples", sceAudioChReserve(3, 65536, SCE_AUDIO_FORMAT_MONO), SCE_AUDIO_ERROR_INVALID_SIZE},
        {"reserve format 1", sceAudioChReserve(3, 64, 1), SCE_AUDIO_ERROR_INVALID_FORMAT},
        {"output on an unreserved channel", sceAudioOutputBlocking(3, SCE_AUDIO_VOLUME_MAX, buffer.samples),
         SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED},
        {"output on channel 9", sceAudioOutput(9, SCE_AUDIO_VOLUME_MAX, buffer.samples),
         SCE_AUDIO_ERROR_INVALID_CHANNEL},
        {"output at volume 0x10000", sceAudioOutput(2, 0x10000, buffer.samples), SCE_AUDIO_ERROR_INVALID_VOLUME},
        {"output at volume -1 on the right", sceAudioOutputPannedBlocking(2, 0, -1, buffer.samples),
         SCE_AUDIO_ERROR_INVALID_VOLUME},
        {"output from host memory", sceAudioOutput(2, SCE_AUDIO_VOLUME_MAX, &buffer),
         mirl::emu::ERROR_ILLEGAL_ADDRESS},
        {"block of 65 samples", sceAudioSetChannelDataLen(2, 65), SCE_AUDIO_ERROR_INVALID_SIZE},
        {"block size of an unreserved channel", sceAudioSetChannelDataLen(3, 64),
         SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED},
        {"rest of an unreserved channel", sceAudioGetChannelRestLen(3), SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED},
        {"release an unreserved channel", sceAudioChRelease(3), SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED},
        {"release channel 8", sceAudioChRelease(8), SCE_AUDIO_ERROR_INVALID_CHANNEL},
    };
    for (const auto &c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
    // A refused output queued nothing.
    EXPECT_EQ(sceAudioGetChannelRestLen(2), 0);
    // A block still playing keeps its channel.
    ASSERT_EQ(sceAudioOutput(2, SCE_AUDIO_VOLUME_MAX, buffer.samples), 64);
    EXPECT_EQ(sceAudioChRelease(2), SCE_AUDIO_ERROR_CHANNEL_BUSY);
    releaseWhenPlayed(2);
}

TEST(SoundServices, NextChannelTakesTheFirstFreeOneUntilAllEightAreTaken) {
    std::vector<int> taken;
    for (int i = 0; i < SCE_AUDIO_CHANNEL_COUNT; ++i)
        taken.push_back(sceAudioChReserve(SCE_AUDIO_NEXT_CHANNEL, 64, SCE_AUDIO_FORMAT_MONO));
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(sceAudioChReserve(SCE_AUDIO_NEXT_CHANNEL, 64, SCE_AUDIO_FORMAT_MONO),
              SCE_AUDIO_ERROR_NO_CHANNELS_AVAILABLE);
    ASSERT_EQ(sceAudioChRelease(5), 0);
    EXPECT_EQ(sceAudioChReserve(SCE_AUDIO_NEXT_CHANNEL, 128, SCE_AUDIO_FORMAT_STEREO), 5);
    for (int channel : taken) EXPECT_EQ(sceAudioChRelease(channel), 0);
}

// A blocking output returns when its block starts: the channel then holds
// the playing block and takes the next, so a thread stays one block ahead.
TEST(SoundServices, BlockingOutputsReturnAsTheirBlockStarts) {
    constexpr int BLOCK = 4416;  // 100.1 ms
    ConsoleBuffer buffer(2 * BLOCK);
    const int channel = sceAudioChReserve(SCE_AUDIO_NEXT_CHANNEL, BLOCK, SCE_AUDIO_FORMAT_MONO);
    ASSERT_GE(channel, 0);
    Scheduler &clock = console().scheduler();
    const uint64_t first = audioFrameAt(clock.now());
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(sceAudioOutputBlocking(channel, SCE_AUDIO_VOLUME_MAX, buffer.samples), BLOCK);
        EXPECT_EQ(audioFrameAt(clock.now()), first + static_cast<uint64_t>(block) * BLOCK) << block;
        EXPECT_EQ(sceAudioGetChannelRestLen(channel), BLOCK) << block;
    }
    // Half a block later, half of it is left.
    sceKernelDelayThread(static_cast<unsigned>(audioFrameTime(BLOCK / 2)));
    EXPECT_EQ(sceAudioGetChannelRestLen(channel), BLOCK / 2);
    // A block queued without waiting fills the channel; one more is refused.
    ASSERT_EQ(sceAudioOutput(channel, SCE_AUDIO_VOLUME_MAX, buffer.samples), BLOCK);
    EXPECT_EQ(sceAudioGetChannelRestLen(channel), BLOCK / 2 + BLOCK);
    EXPECT_EQ(sceAudioOutput(channel, SCE_AUDIO_VOLUME_MAX, buffer.samples), SCE_AUDIO_ERROR_CHANNEL_BUSY);
    // A blocking output waits for room behind it, then for its own start.
    // A new block size counts from the next block.
    ASSERT_EQ(sceAudioSetChannelDataLen(channel, 64), 0);
    ASSERT_EQ(sceAudioOutputBlocking(channel, SCE_AUDIO_VOLUME_MAX, buffer.samples), 64);
    EXPECT_EQ(audioFrameAt(clock.now()), first + 4 * BLOCK);
    EXPECT_EQ(sceAudioGetChannelRestLen(channel), 64);
    releaseWhenPlayed(channel);
}

// The mix: each channel at its volumes (0x8000 keeps a sample), summed,
// clipped to 16 bits; a mono block goes to both sides.
TEST(SoundServices, ChannelsAreMixedAtTheirVolumesAndClipped) {
    struct Case {
        int16_t left, right;        // the stereo channel's samples
        int16_t mono;               // the mono channel's sample
        int monoLeft, monoRight;    // the mono channel's volumes
        int16_t mixedLeft, mixedRight;
        int clippedSides;
    };
    const Case cases[] = {
        {1000, -2000, 30000, 0x4000, 0, 16000, -2000, 0},
        {1000, -2000, 30000, 0x4000, 0xFFFF, 16000, 32767, 1},  // 57999 clipped
        {-20000, 0, -20000, 0x8000, 0x8000, -32768, -20000, 1},  // -40000 clipped
        {-1, 7, -1, 0x8000 / 3, 0x0001, -2, 6, 0},               // the shift rounds down
        {100, 100, 100, 0, 0, 100, 100, 0},
    };
    constexpr int BLOCK = 64;
    ConsoleBuffer stereo(4 * BLOCK), mono(2 * BLOCK);
    const int stereoChannel = sceAudioChReserve(SCE_AUDIO_NEXT_CHANNEL, BLOCK, SCE_AUDIO_FORMAT_STEREO);
    const int monoChannel = sceAudioChReserve(SCE_AUDIO_NEXT_CHANNEL, BLOCK, SCE_AUDIO_FORMAT_MONO);
    ASSERT_GE(stereoChannel, 0);
    ASSERT_GE(monoChannel, 0);
    Audio &audio = console().audio();
    std::vector<int16_t> heard;
    const int listener = audio.addListener(
        [&](const int16_t *samples, size_t frames) { heard.insert(heard.end(), samples, samples + 2 * frames); });
    const uint64_t clippedBefore = audio.samplesClipped();
    int clipped = 0;
    for (const auto &c : cases) {
        for (int i = 0; i < BLOCK; ++i) {
            stereo.samples[2 * i] = c.left;
            stereo.samples[2 * i + 1] = c.right;
            mono.samples[i] = c.mono;
        }
        audio.flush(console().scheduler().now());
        heard.clear();
        ASSERT_EQ(sceAudioOutput(stereoChannel, SCE_AUDIO_VOLUME_MAX, stereo.samples), BLOCK);
        ASSERT_EQ(sceAudioOutputPannedBlocking(monoChannel, c.monoLeft, c.monoRight, mono.samples), BLOCK);
        releaseWhenPlayed(stereoChannel);
        ASSERT_EQ(sceAudioChReserve(stereoChannel, BLOCK, SCE_AUDIO_FORMAT_STEREO), stereoChannel);
        audio.flush(console().scheduler().now());
        ASSERT_GE(heard.size(), 2u * BLOCK);
        SCOPED_TRACE(testing::Message() << c.left << "," << c.right << " + " << c.mono);
        EXPECT_EQ(heard[0], c.mixedLeft);
        EXPECT_EQ(heard[1], c.mixedRight);
        EXPECT_EQ(heard[2 * BLOCK - 2], c.mixedLeft);
        // After the block, silence.
        if (heard.size() > 2u * BLOCK) {
            EXPECT_EQ(heard[2 * BLOCK], 0);
        }
        clipped += c.clippedSides;
    }
    audio.removeListener(listener);
    EXPECT_EQ(audio.samplesClipped() - clippedBefore, static_cast<uint64_t>(clipped) * BLOCK);
    releaseWhenPlayed(monoChannel);
    releaseWhenPlayed(stereoChannel);
}

TEST(SoundServices, ConsoleTimeAndMixFramesMatch) {
    // 44100 frames a second; a frame begins on the microsecond it falls in, rounded up.
    EXPECT_EQ(audioFrameAt(1000000), 44100u);
    EXPECT_EQ(audioFrameAt(22), 0u);
    EXPECT_EQ(audioFrameAt(23), 1u);
    EXPECT_EQ(audioFrameTime(1), 23u);
    EXPECT_EQ(audioFrameTime(44100), 1000000u);
    for (uint64_t frame : {uint64_t{0}, uint64_t{1}, uint64_t{4415}, uint64_t{44099}, uint64_t{1} << 40})
        EXPECT_EQ(audioFrameAt(audioFrameTime(frame)), frame) << frame;
    // No overflow a year of console time on.
    EXPECT_EQ(audioFrameAt(uint64_t{365} * 86400 * 1000000), uint64_t{365} * 86400 * 44100);
}

}  // namespace
