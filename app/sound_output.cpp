#include "sound_output.h"

#include <SDL.h>

#include <vector>

#include "audio/audio.h"
#include "console.h"
#include "kernel/scheduler.h"

namespace mirl::emu {
namespace {

// Silence queued in front of the mix whenever the device has run dry: about
// three window polls and a frame of the host's scheduling.
constexpr size_t CUSHION_FRAMES = AUDIO_FRAMES_PER_SECOND / 20;  // 50 ms
constexpr int DEVICE_BLOCK_FRAMES = 1024;
constexpr int BYTES_PER_FRAME = 4;

}  // namespace

SoundOutput::~SoundOutput() {
    if (listener_) console().audio().removeListener(listener_);
    if (device_) SDL_CloseAudioDevice(device_);
    if (device_ || listener_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundOutput::open(std::string &problem) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        problem = SDL_GetError();
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(AUDIO_FRAMES_PER_SECOND);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = DEVICE_BLOCK_FRAMES;
    SDL_AudioSpec given{};
    // SDL converts to whatever the device takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &given, 0);
    if (!device_) {
        problem = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    const SDL_AudioDeviceID device = device_;
    listener_ = console().audio().addListener([device](const int16_t *samples, size_t frames) {
        if (SDL_GetQueuedAudioSize(device) == 0) {
            std::vector<int16_t> cushion(2 * CUSHION_FRAMES, 0);
            SDL_QueueAudio(device, cushion.data(), static_cast<Uint32>(CUSHION_FRAMES * BYTES_PER_FRAME));
        }
        SDL_QueueAudio(device, samples, static_cast<Uint32>(frames * BYTES_PER_FRAME));
    });
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SoundOutput::pump() {
    if (device_) console().audio().flush(console().scheduler().now());
}

}  // namespace mirl::emu
