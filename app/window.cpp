#include "window.h"

#include <SDL.h>
#include <mirl/services.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "display/display.h"
#include "pad/pad.h"

namespace mirl::emu {
namespace {

struct KeyBinding {
    SDL_Keycode key;
    uint32_t button;
    const char *keyName;
    const char *buttonName;
};

constexpr KeyBinding KEYS[] = {
    {SDLK_q, SCE_CTRL_LTRIGGER, "Q", "L"},
    {SDLK_LSHIFT, SCE_CTRL_LTRIGGER, "Left Shift", "L"},
    {SDLK_e, SCE_CTRL_RTRIGGER, "E", "R"},
    {SDLK_RSHIFT, SCE_CTRL_RTRIGGER, "Right Shift", "R"},
    {SDLK_UP, SCE_CTRL_UP, "Up", "UP"},
    {SDLK_DOWN, SCE_CTRL_DOWN, "Down", "DOWN"},
    {SDLK_LEFT, SCE_CTRL_LEFT, "Left", "LEFT"},
    {SDLK_RIGHT, SCE_CTRL_RIGHT, "Right", "RIGHT"},
    {SDLK_s, SCE_CTRL_TRIANGLE, "S", "TRIANGLE"},
    {SDLK_a, SCE_CTRL_SQUARE, "A", "SQUARE"},
    {SDLK_d, SCE_CTRL_CIRCLE, "D", "CIRCLE"},
    {SDLK_x, SCE_CTRL_CROSS, "X", "CROSS"},
    {SDLK_RETURN, SCE_CTRL_START, "Enter", "START"},
    {SDLK_BACKSPACE, SCE_CTRL_SELECT, "Backspace", "SELECT"},
};

constexpr int FRAME_POLL_MILLISECONDS = 4;

}  // namespace

struct Window::State {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    std::mutex mutex;
    std::vector<uint8_t> frame;
    bool fresh = false;
    uint32_t buttons = 0;
};

Window::~Window() {
    if (!state_) return;
    Display::instance().setFrameListener(nullptr);
    Pad::instance().setKeyboardButtons(0);
    if (state_->texture) SDL_DestroyTexture(state_->texture);
    if (state_->renderer) SDL_DestroyRenderer(state_->renderer);
    if (state_->window) SDL_DestroyWindow(state_->window);
    SDL_Quit();
    delete state_;
}

bool Window::open(int scale, std::string &error) {
    const char *noDisplay = "cannot open a window: no display; run without --window, or under a display such as xvfb-run";
    // SDL would otherwise settle for a driver that shows nothing.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) {
        error = noDisplay;
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string(noDisplay) + " (" + SDL_GetError() + ")";
        return false;
    }
    // When the display named in the environment is not there, SDL falls back
    // to a driver that shows nothing: that is no window either.
    const char *driver = SDL_GetCurrentVideoDriver();
    std::string name = driver ? driver : "";
    if (!std::getenv("SDL_VIDEODRIVER") && name != "x11" && name != "wayland") {
        error = std::string(noDisplay) + " (no X or Wayland server answered" +
                (name.empty() ? std::string(")") : "; only the \"" + name + "\" video driver started)");
        SDL_Quit();
        return false;
    }
    state_ = new State();
    state_->window = SDL_CreateWindow("mirl", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, LCD_WIDTH * scale,
                                      LCD_HEIGHT * scale, 0);
    if (state_->window) state_->renderer = SDL_CreateRenderer(state_->window, -1, 0);
    if (!state_->renderer) state_->renderer = SDL_CreateRenderer(state_->window, -1, SDL_RENDERER_SOFTWARE);
    if (state_->renderer) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        state_->texture = SDL_CreateTexture(state_->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                            LCD_WIDTH, LCD_HEIGHT);
    }
    if (!state_->texture) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    state_->frame = Display::instance().lcd();
    state_->fresh = true;
    State *state = state_;
    Display::instance().setFrameListener([state](const std::vector<uint8_t> &frame) {
        std::lock_guard lock(state->mutex);
        state->frame = frame;
        state->fresh = true;
    });
    return true;
}

bool Window::run(const std::function<bool()> &finished) {
    while (!finished()) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) return true;
            if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && !event.key.repeat) {
                for (const auto &binding : KEYS) {
                    if (binding.key != event.key.keysym.sym) continue;
                    if (event.type == SDL_KEYDOWN) state_->buttons |= binding.button;
                    else state_->buttons &= ~binding.button;
                }
                Pad::instance().setKeyboardButtons(state_->buttons);
            }
        }
        bool draw = false;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->fresh) {
                SDL_UpdateTexture(state_->texture, nullptr, state_->frame.data(), LCD_WIDTH * 4);
                state_->fresh = false;
                draw = true;
            }
        }
        if (draw) {
            SDL_RenderClear(state_->renderer);
            SDL_RenderCopy(state_->renderer, state_->texture, nullptr, nullptr);
            SDL_RenderPresent(state_->renderer);
        }
        SDL_Delay(FRAME_POLL_MILLISECONDS);
    }
    return false;
}

std::string Window::keyHelp() {
    std::string text;
    for (const auto &binding : KEYS) text += std::string("  ") + binding.keyName + " = " + binding.buttonName + "\n";
    return text;
}

}  // namespace mirl::emu
