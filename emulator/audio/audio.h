// The sound hardware: eight output channels of 16-bit samples at 44.1 kHz,
// mixed into one stereo stream, all on the timeline of console time.
//
// Each channel plays the blocks the module hands it one after another. A
// block is placed on the timeline when it is handed over: right after the
// channel's last block, or now when the channel has run dry. A channel
// holds at most one block that has not started yet, so a thread that hands
// over a block and waits until it starts (a blocking output) keeps the
// channel fed one block ahead, paced by console time as on the console.
//
// The mix of frames before the present can no longer change: those frames
// go, clipped to 16 bits, to the listeners the host side sets (a WAV file,
// the host's sound device), or nowhere. The model knows nothing of files
// or sound devices.
#pragma once

#include <mirl/services.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace mirl::emu {

constexpr uint32_t AUDIO_FRAMES_PER_SECOND = 44100;
// The console's own figures, as the module's header gives them.
constexpr int AUDIO_CHANNEL_COUNT = SCE_AUDIO_CHANNEL_COUNT;
// Block sizes in samples per channel: multiples of 64 from 64 to 65472.
constexpr int AUDIO_BLOCK_MIN = SCE_AUDIO_SAMPLE_MIN;
constexpr int AUDIO_BLOCK_MAX = SCE_AUDIO_SAMPLE_MAX;
constexpr int AUDIO_BLOCK_ALIGNMENT = 64;
// Full volume: a sample at this volume is mixed unchanged. The volume
// field takes up to 0xFFFF, which amplifies.
constexpr int AUDIO_VOLUME_UNITY = SCE_AUDIO_VOLUME_MAX;
constexpr int AUDIO_VOLUME_MAX = 0xFFFF;

// The frame of the mix that console time `microseconds` falls in, and the
// console time at which `frame` begins (rounded up to a microsecond).
uint64_t audioFrameAt(uint64_t microseconds);
uint64_t audioFrameTime(uint64_t frame);

class Audio {
public:
    enum class Format { Stereo, Mono };
    // Mixed frames: interleaved left and right samples, `frames` of them.
    using Listener = std::function<void(const int16_t *samples, size_t frames)>;

    Audio() = default;
    Audio(const Audio &) = delete;
    Audio &operator=(const Audio &) = delete;

    // The console's error codes (negative) or the reserved channel.
    int reserve(int channel, int blockSamples, int formatCode);
    int release(int channel, uint64_t now);
    int setBlockSamples(int channel, int blockSamples);
    int restSamples(int channel, uint64_t now);
    // The bytes a block of the channel takes, or the error for a channel
    // that cannot take one (no such channel, not reserved).
    int blockBytes(int channel);
    // Places one block on the channel at console time `now`: `samples`
    // holds its `bytes` (one or two samples per frame, as the channel's
    // format says), or is null for a block of silence. Refused while the
    // channel has a block that has not started; `startsAt` then says when
    // it starts and the channel can take one. Otherwise `startsAt` is the
    // console time the block starts: a blocking output waits until then,
    // when the channel can take the next block. Gives the block's sample
    // count.
    int output(int channel, int leftVolume, int rightVolume, const void *samples, size_t bytes, uint64_t now,
               uint64_t &startsAt);

    // ---- the host side ----
    // Mixed frames go to `listener` from now on, beside any other, until
    // it is removed by the number this gives.
    int addListener(Listener listener);
    void removeListener(int number);
    // Hands every frame before console time `time` to the listener.
    void flush(uint64_t time);
    // Frames handed out so far, and samples that had to be clipped.
    uint64_t framesMixed();
    uint64_t samplesClipped();

private:
    struct Channel {
        bool reserved = false;
        int blockSamples = 0;
        Format format = Format::Stereo;
        uint64_t lastStart = 0;  // frame where the last block handed over starts
        uint64_t end = 0;        // frame where the channel's queued samples end
    };
    static int checkChannel(int channel);
    void flushLocked(uint64_t frame);

    std::mutex mutex_;
    std::array<Channel, AUDIO_CHANNEL_COUNT> channels_;
    // The mix from frame `mixedUpTo_` on: sums of the channels, not yet clipped.
    std::deque<std::array<int32_t, 2>> pending_;
    uint64_t mixedUpTo_ = 0;
    uint64_t clipped_ = 0;
    std::map<int, Listener> listeners_;
    int nextListener_ = 1;
};

}  // namespace mirl::emu
