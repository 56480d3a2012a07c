// sceAudio: the sound services. Each refusal returns the console's error
// code and says why on the standard error stream, once per service and
// code, so a sound thread that retries every block does not flood it.
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "audio/audio.h"
#include "console.h"
#include "errors.h"
#include "kernel/handler_context.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "memory/memory.h"
#include "services.h"

namespace mirl::emu::svc {
namespace {

const char *reason(int code) {
    switch (code) {
    case SCE_AUDIO_ERROR_INVALID_CHANNEL: return "there is no such channel (0 to 7)";
    case SCE_AUDIO_ERROR_INVALID_SIZE: return "a block is a multiple of 64 samples, 64 to 65472";
    case SCE_AUDIO_ERROR_INVALID_FORMAT: return "the format is neither stereo (0x00) nor mono (0x10)";
    case SCE_AUDIO_ERROR_NO_CHANNELS_AVAILABLE: return "all eight channels are reserved";
    case SCE_AUDIO_ERROR_CHANNEL_ALREADY_RESERVED: return "the channel is already reserved";
    case SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED: return "the channel is not reserved";
    case SCE_AUDIO_ERROR_CHANNEL_BUSY: return "the channel still has a block waiting or samples to play";
    case SCE_AUDIO_ERROR_INVALID_VOLUME: return "a volume is outside 0 to 0xFFFF";
    case ERROR_ILLEGAL_ADDRESS: return "the block is not in console memory";
    default: return "refused";
    }
}

// Passes a result through; an error is told once per service and code.
int told(const char *service, int channel, int result) {
    if (result >= 0 || result == ERROR_ILLEGAL_CONTEXT) return result;
    static std::mutex mutex;
    static std::set<std::pair<std::string, int>> said;
    {
        std::lock_guard lock(mutex);
        if (!said.insert({service, result}).second) return result;
    }
    std::fprintf(stderr, "mirl: %s(%d): refused with 0x%08X: %s (said once per service and code)\n", service, channel,
                 static_cast<unsigned>(result), reason(result));
    return result;
}

uint64_t now() { return console().scheduler().now(); }

// Hands one block over; a blocking output then waits in console time
// until the block starts, when the channel can take the next one.
int output(const char *service, int channel, int leftVolume, int rightVolume, const void *buffer, bool blocking) {
    if (blocking && inHandler()) return refuseWaitInHandler(service);
    Audio &audio = console().audio();
    int bytes = audio.blockBytes(channel);
    if (bytes < 0) return told(service, channel, bytes);
    const void *samples = nullptr;
    if (buffer) {
        // A module reaches console memory only; null is a block of silence.
        auto address = reinterpret_cast<uintptr_t>(buffer);
        if (address <= UINT32_MAX)
            samples = console().memory().translate(static_cast<uint32_t>(address), static_cast<size_t>(bytes),
                                                   Access::Read);
        if (!samples) return told(service, channel, ERROR_ILLEGAL_ADDRESS);
    }
    uint64_t time = now(), startsAt = 0;
    int result = audio.output(channel, leftVolume, rightVolume, samples, static_cast<size_t>(bytes), time, startsAt);
    // A blocking output waits for room behind a block that has not started
    // (another thread's, or one queued without waiting).
    while (blocking && result == SCE_AUDIO_ERROR_CHANNEL_BUSY && startsAt > time) {
        console().kernel().delay(startsAt - time);
        time = now();
        result = audio.output(channel, leftVolume, rightVolume, samples, static_cast<size_t>(bytes), time, startsAt);
    }
    if (result < 0) return told(service, channel, result);
    if (blocking && startsAt > time) console().kernel().delay(startsAt - time);
    return result;
}

}  // namespace

int sceAudioChReserve(int channel, int sampleCount, int format) {
    return told("sceAudioChReserve", channel, console().audio().reserve(channel, sampleCount, format));
}

int sceAudioChRelease(int channel) {
    return told("sceAudioChRelease", channel, console().audio().release(channel, now()));
}

int sceAudioOutput(int channel, int volume, const void *buffer) {
    return output("sceAudioOutput", channel, volume, volume, buffer, false);
}

int sceAudioOutputBlocking(int channel, int volume, const void *buffer) {
    return output("sceAudioOutputBlocking", channel, volume, volume, buffer, true);
}

int sceAudioOutputPannedBlocking(int channel, int leftVolume, int rightVolume, const void *buffer) {
    return output("sceAudioOutputPannedBlocking", channel, leftVolume, rightVolume, buffer, true);
}

int sceAudioSetChannelDataLen(int channel, int sampleCount) {
    return told("sceAudioSetChannelDataLen", channel, console().audio().setBlockSamples(channel, sampleCount));
}

int sceAudioGetChannelRestLen(int channel) {
    return told("sceAudioGetChannelRestLen", channel, console().audio().restSamples(channel, now()));
}

}  // namespace mirl::emu::svc
