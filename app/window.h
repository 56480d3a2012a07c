// The LCD in a real window (SDL2), with the keyboard or a game controller
// as the pad, and the console's sound on the host's sound device.
//
// The picture is scaled by a whole factor with nearest-neighbour sampling
// and refreshed at every vertical blank; pressed keys set pad buttons. The
// window's own keys pause console time (P), go on by one frame while paused
// (N), save the LCD (F12) and close the window (Esc); the title shows
// console time and the frames shown per second.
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
    // F12 saves pictures into `pictureFolder`.
    bool open(int scale, const std::string &pictureFolder, std::string &error);
    // Shows frames and reads the keyboard on the calling thread until
    // `finished` returns true (false is returned) or the user closes the
    // window (true is returned).
    bool run(const std::function<bool()> &finished);

    // The keys and the buttons they hold, for the help text.
    static std::string keyHelp();

private:
    struct State;
    void control(int key);
    // A game controller came or went, moved its stick or pressed a button
    // (an SDL_Event).
    void controllerEvent(const void *event);
    void savePicture();
    void updateTitle(bool now);
    State *state_ = nullptr;
};

}  // namespace mirl::emu
