/*
 * Implements the sound model: reserved channels get blocks placed on a 44.1 kHz frame timeline,
 * and each block's volume-scaled samples are added into pending_, a queue of unclipped 32-bit sums
 * that starts at frame mixedUpTo_. Both output and flush advance mixedUpTo_ through flushLocked,
 * which clips each finished frame to 16 bits. It then hands the frame to every listener, or drops
 * it when there are none. audioFrameAt and audioFrameTime convert between console microseconds and
 * frames. Every member function except checkChannel holds mutex_, and listeners are called while
 * it is held.
 */
#include "audio/audio.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace mirl::emu {
namespace {

constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;

// Saturates a 32-bit sum to the int16 range and counts each saturation in clipped. For example,
// 40000 gives 32767 and adds one to the count.
int16_t clip(int32_t sum, uint64_t &clipped) {
    if (sum > INT16_MAX) {
        ++clipped;
        return INT16_MAX;
    }
    if (sum < INT16_MIN) {
        ++clipped;
        return INT16_MIN;
    }
    return static_cast<int16_t>(sum);
}

// A sample at a volume; AUDIO_VOLUME_UNITY keeps it as it is. The shift
// rounds towards minus infinity, as an arithmetic shift does.
constexpr int VOLUME_SHIFT = 15;
static_assert(AUDIO_VOLUME_UNITY == 1 << VOLUME_SHIFT);
// For example, sample 1000 at unity (32768) gives 1000, and at 0xFFFF gives (1000 * 65535) >> 15 =
// 1999. The widest product, 32767 * 65535, still fits in int32.
int32_t scaled(int16_t sample, int volume) { return (int32_t{sample} * volume) >> VOLUME_SHIFT; }

// For example, 100 fails because it is not a multiple of 64, even though it lies inside the range.
bool validBlockSize(int samples) {
    return samples >= AUDIO_BLOCK_MIN && samples <= AUDIO_BLOCK_MAX && samples % AUDIO_BLOCK_ALIGNMENT == 0;
}

}  // namespace

// Split at whole seconds so that no product overflows, whatever the time.
uint64_t audioFrameAt(uint64_t microseconds) {
    // For example, 1500000 µs gives 1 * 44100 + 500000 * 44100 / 1000000 = 66150. The remainder
    // term stays below 1e6 * 44100, so it cannot overflow.
    return microseconds / MICROSECONDS_PER_SECOND * AUDIO_FRAMES_PER_SECOND +
           microseconds % MICROSECONDS_PER_SECOND * AUDIO_FRAMES_PER_SECOND / MICROSECONDS_PER_SECOND;
}

uint64_t audioFrameTime(uint64_t frame) {
    // The remainder is rounded up, so the result is the first whole microsecond inside the frame.
    // For example, frame 1 gives ceil(1000000 / 44100) = 23, and audioFrameAt(23) is 1 while
    // audioFrameAt(22) is 0.
    uint64_t part = frame % AUDIO_FRAMES_PER_SECOND * MICROSECONDS_PER_SECOND;
    return frame / AUDIO_FRAMES_PER_SECOND * MICROSECONDS_PER_SECOND +
           (part + AUDIO_FRAMES_PER_SECOND - 1) / AUDIO_FRAMES_PER_SECOND;
}

// Returns 0 for a valid channel, so callers can write if (int error = checkChannel(...)).
int Audio::checkChannel(int channel) {
    return channel >= 0 && channel < AUDIO_CHANNEL_COUNT ? 0 : SCE_AUDIO_ERROR_INVALID_CHANNEL;
}

// The arguments are checked before the lock is taken. SCE_AUDIO_NEXT_CHANNEL picks the
// lowest-numbered free channel. lastStart and end are left as they are, and release has already
// zeroed them.
int Audio::reserve(int channel, int blockSamples, int formatCode) {
    if (channel != SCE_AUDIO_NEXT_CHANNEL && checkChannel(channel) < 0) return SCE_AUDIO_ERROR_INVALID_CHANNEL;
    if (!validBlockSize(blockSamples)) return SCE_AUDIO_ERROR_INVALID_SIZE;
    if (formatCode != SCE_AUDIO_FORMAT_STEREO && formatCode != SCE_AUDIO_FORMAT_MONO)
        return SCE_AUDIO_ERROR_INVALID_FORMAT;
    std::lock_guard lock(mutex_);
    if (channel == SCE_AUDIO_NEXT_CHANNEL) {
        auto free = std::find_if(channels_.begin(), channels_.end(), [](const Channel &c) { return !c.reserved; });
        if (free == channels_.end()) return SCE_AUDIO_ERROR_NO_CHANNELS_AVAILABLE;
        channel = static_cast<int>(free - channels_.begin());
    } else if (channels_[channel].reserved) {
        return SCE_AUDIO_ERROR_CHANNEL_ALREADY_RESERVED;
    }
    Channel &reserved = channels_[channel];
    reserved.reserved = true;
    reserved.blockSamples = blockSamples;
    reserved.format = formatCode == SCE_AUDIO_FORMAT_MONO ? Format::Mono : Format::Stereo;
    return channel;
}

int Audio::release(int channel, uint64_t now) {
    if (int error = checkChannel(channel)) return error;
    std::lock_guard lock(mutex_);
    Channel &released = channels_[channel];
    if (!released.reserved) return SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED;
    // Samples still to play would be cut off: the module waits for them.
    if (released.end > audioFrameAt(now)) return SCE_AUDIO_ERROR_CHANNEL_BUSY;
    // Resetting to Channel{} clears lastStart and end, so the next reservation of this channel
    // starts with an empty timeline.
    released = Channel{};
    return 0;
}

int Audio::setBlockSamples(int channel, int blockSamples) {
    if (int error = checkChannel(channel)) return error;
    std::lock_guard lock(mutex_);
    if (!channels_[channel].reserved) return SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED;
    if (!validBlockSize(blockSamples)) return SCE_AUDIO_ERROR_INVALID_SIZE;
    channels_[channel].blockSamples = blockSamples;
    return 0;
}

int Audio::restSamples(int channel, uint64_t now) {
    if (int error = checkChannel(channel)) return error;
    std::lock_guard lock(mutex_);
    const Channel &queried = channels_[channel];
    if (!queried.reserved) return SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED;
    uint64_t frame = audioFrameAt(now);
    // The frames of queued samples not yet reached. For example, end 1000 with now in frame 600
    // gives 400; once the queue has run out, the result is 0.
    return queried.end > frame ? static_cast<int>(queried.end - frame) : 0;
}

int Audio::blockBytes(int channel) {
    if (int error = checkChannel(channel)) return error;
    std::lock_guard lock(mutex_);
    const Channel &queried = channels_[channel];
    if (!queried.reserved) return SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED;
    // Two bytes for each mono frame and four for each stereo frame. For example, 1024 stereo
    // samples take 4096 bytes.
    return queried.blockSamples * (queried.format == Format::Mono ? 2 : 4);
}

int Audio::output(int channel, int leftVolume, int rightVolume, const void *samples, size_t bytes, uint64_t now,
                  uint64_t &startsAt) {
    if (int error = checkChannel(channel)) return error;
    if (leftVolume < 0 || leftVolume > AUDIO_VOLUME_MAX || rightVolume < 0 || rightVolume > AUDIO_VOLUME_MAX)
        return SCE_AUDIO_ERROR_INVALID_VOLUME;
    std::lock_guard lock(mutex_);
    Channel &playing = channels_[channel];
    if (!playing.reserved) return SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED;
    const bool mono = playing.format == Format::Mono;
    const size_t count = static_cast<size_t>(playing.blockSamples);
    // The block size changed since the caller measured the block.
    if (samples && bytes != count * (mono ? 2 : 4)) return SCE_AUDIO_ERROR_INVALID_SIZE;
    // In real time the host may already have taken the present frame.
    uint64_t frame = std::max(audioFrameAt(now), mixedUpTo_);
    // This keeps the channel at most one block ahead: a block whose start still lies after frame
    // has not begun, so the new one is refused.
    if (playing.lastStart > frame) {
        startsAt = audioFrameTime(playing.lastStart);
        return SCE_AUDIO_ERROR_CHANNEL_BUSY;
    }
    // Because frame is at least mixedUpTo_, this flush leaves mixedUpTo_ equal to frame. That
    // makes the offset start - mixedUpTo_ below never negative.
    flushLocked(frame);
    // The block follows the channel's queued samples, or starts at the present frame if the
    // channel has run dry. For example, end 5000 at frame 4800 gives start 5000.
    uint64_t start = std::max(frame, playing.end);
    playing.lastStart = start;
    playing.end = start + count;
    startsAt = audioFrameTime(start);
    // Zero sums are appended so that every frame up to the block's end has a slot. A silent block
    // (null samples) still extends pending_ and moves end.
    if (pending_.size() < playing.end - mixedUpTo_) pending_.resize(playing.end - mixedUpTo_, {0, 0});
    if (!samples) return static_cast<int>(count);
    // The block's bytes may lie anywhere in console memory: copied, not cast.
    std::vector<int16_t> block(mono ? count : 2 * count);
    std::memcpy(block.data(), samples, block.size() * sizeof(int16_t));
    auto mix = pending_.begin() + static_cast<std::ptrdiff_t>(start - mixedUpTo_);
    // A mono sample goes to both sides, while stereo samples are interleaved left then right. Sums
    // from overlapping channels add up here and are clipped only when flushed.
    for (size_t i = 0; i < count; ++i, ++mix) {
        int16_t left = mono ? block[i] : block[2 * i];
        int16_t right = mono ? block[i] : block[2 * i + 1];
        (*mix)[0] += scaled(left, leftVolume);
        (*mix)[1] += scaled(right, rightVolume);
    }
    return static_cast<int>(count);
}

// Listener numbers start at 1 and only grow, so a removed number is never handed out again.
int Audio::addListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_[nextListener_] = std::move(listener);
    return nextListener_++;
}

void Audio::removeListener(int number) {
    std::lock_guard lock(mutex_);
    listeners_.erase(number);
}

void Audio::flush(uint64_t time) {
    std::lock_guard lock(mutex_);
    flushLocked(audioFrameAt(time));
}

// Frames before frame are final. pending_ may be shorter than the gap, and frames it does not
// cover count as silence.
void Audio::flushLocked(uint64_t frame) {
    if (frame <= mixedUpTo_) return;
    if (listeners_.empty()) {
        // With no listener the frames are dropped, but they are still clipped so that
        // samplesClipped counts them.
        size_t dropped = static_cast<size_t>(std::min<uint64_t>(frame - mixedUpTo_, pending_.size()));
        for (size_t i = 0; i < dropped; ++i) {
            clip(pending_.front()[0], clipped_);
            clip(pending_.front()[1], clipped_);
            pending_.pop_front();
        }
        mixedUpTo_ = frame;
        return;
    }
    // Handed out in pieces, so that a long silence costs little memory.
    constexpr size_t PIECE_FRAMES = 4096;
    std::vector<int16_t> piece;
    while (mixedUpTo_ < frame) {
        // For example, a gap of 10000 frames goes out as pieces of 4096, 4096 and 1808. assign
        // zero-fills each piece, so frames beyond pending_ are silent.
        size_t frames = static_cast<size_t>(std::min<uint64_t>(frame - mixedUpTo_, PIECE_FRAMES));
        piece.assign(2 * frames, 0);
        size_t fromPending = std::min(frames, pending_.size());
        for (size_t i = 0; i < fromPending; ++i) {
            piece[2 * i] = clip(pending_.front()[0], clipped_);
            piece[2 * i + 1] = clip(pending_.front()[1], clipped_);
            pending_.pop_front();
        }
        // Every listener gets the same piece, in ascending listener number because listeners_ is a
        // std::map.
        for (const auto &[number, listener] : listeners_) listener(piece.data(), frames);
        mixedUpTo_ += frames;
    }
}

uint64_t Audio::framesMixed() {
    std::lock_guard lock(mutex_);
    return mixedUpTo_;
}

uint64_t Audio::samplesClipped() {
    std::lock_guard lock(mutex_);
    return clipped_;
}

}  // namespace mirl::emu
