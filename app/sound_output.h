// The console's sound mix played on the host's sound device (SDL2), for
// the window: console time there follows the host clock, so the mix is
// handed over as console time passes, with a short cushion of silence in
// front so that the host's scheduling does not break the sound up.
#pragma once

#include <string>

namespace mirl::emu {

class SoundOutput {
public:
    SoundOutput() = default;
    ~SoundOutput();
    SoundOutput(const SoundOutput &) = delete;
    SoundOutput &operator=(const SoundOutput &) = delete;

    // Opens the default sound device; false with the reason when there is
    // none (the run then goes on without sound).
    bool open(std::string &problem);
    // Hands the mix up to the present console time to the device.
    void pump();

private:
    unsigned device_ = 0;  // SDL_AudioDeviceID
    int listener_ = 0;
};

}  // namespace mirl::emu
