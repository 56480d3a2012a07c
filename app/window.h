// The LCD in a real window (SDL2), with the keyboard as the pad.
//
// The picture is scaled by a whole factor with nearest-neighbour sampling
// and refreshed at every vertical blank; pressed keys set pad buttons.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace mirl::emu {

class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // False with a message when there is no display to open a window on.
    bool open(int scale, std::string &error);
    // Shows frames and reads the keyboard on the calling thread until
    // `finished` returns true (false is returned) or the user closes the
    // window (true is returned).
    bool run(const std::function<bool()> &finished);

    // The keys and the buttons they hold, for the help text.
    static std::string keyHelp();

private:
    struct State;
    State *state_ = nullptr;
};

}  // namespace mirl::emu
