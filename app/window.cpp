/*
 * Runs the LCD in an SDL window on the calling thread. open first checks that a real display
 * answers. It then creates the window, a renderer and a streaming texture, opens sound, and
 * registers a frame listener that copies each new frame into State under its mutex. run polls
 * events and turns keys and controller input into pad buttons and a stick position. On each pass
 * it also uploads a fresh frame, feeds the sound device and refreshes the title, sleeping a few
 * milliseconds between passes. The destructor removes the listener and resets the pad before it
 * frees SDL's objects.
 */
#include "window.h"

#include <SDL.h>
#include <mirl/services.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <cstring>
#include <mutex>
#include <vector>

#include "console.h"
#include "display/display.h"
#include "display/vertical_blank.h"
#include "engine/engine.h"
#include "engine/work_cost.h"
#include "escaped_text.h"
#include "kernel/scheduler.h"
#include "lcd_png.h"
#include "pad/pad.h"
#include "sound_output.h"

namespace mirl::emu {
namespace {

// Maps one key to one pad button. Several keys may hold the same button, as Q and Left Shift both
// hold L.
struct KeyBinding {
    SDL_Keycode key;
    uint32_t button;
    const char *keyName;
    const char *buttonName;
};

// The names serve keyHelp only. run matches on the key alone and sets or clears every binding that
// matches.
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

// Keys that push the analog stick to its edge, while held.
struct StickKey {
    SDL_Keycode key;
    int dx, dy;
    const char *keyName;
    const char *direction;
};

// dx and dy are unit steps. Opposite keys held together sum to zero and leave that axis centred.
constexpr StickKey STICK_KEYS[] = {
    {SDLK_i, 0, -1, "I", "stick up"},
    {SDLK_k, 0, 1, "K", "stick down"},
    {SDLK_j, -1, 0, "J", "stick left"},
    {SDLK_l, 1, 0, "L", "stick right"},
};

// A game controller's buttons, through SDL's game-controller mapping.
struct ControllerBinding {
    SDL_GameControllerButton button;
    uint32_t padButton;
};

// Only the buttons listed here reach the pad; any other controller button is ignored by
// controllerEvent.
constexpr ControllerBinding CONTROLLER_BUTTONS[] = {
    {SDL_CONTROLLER_BUTTON_A, SCE_CTRL_CROSS},
    {SDL_CONTROLLER_BUTTON_B, SCE_CTRL_CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, SCE_CTRL_SQUARE},
    {SDL_CONTROLLER_BUTTON_Y, SCE_CTRL_TRIANGLE},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SCE_CTRL_LTRIGGER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SCE_CTRL_RTRIGGER},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, SCE_CTRL_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SCE_CTRL_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SCE_CTRL_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SCE_CTRL_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, SCE_CTRL_START},
    {SDL_CONTROLLER_BUTTON_BACK, SCE_CTRL_SELECT},
};

// A controller's axis (-32768 to 32767) as the console's stick reads it
// (0 to 255, 128 the centre), with a small dead zone around the centre.
constexpr int STICK_DEAD_ZONE = 4000;
// Values from -3999 to 3999 give the centre. Outside that range the axis is shifted down to 8
// bits: -32768 gives 0, 32767 gives 255, and 4000 gives 36768 >> 8 = 143.
uint8_t stickAxis(int value) {
    if (value > -STICK_DEAD_ZONE && value < STICK_DEAD_ZONE) return ANALOG_CENTRE;
    return static_cast<uint8_t>((value + 32768) >> 8);
}

// A key-held stick: an edge, or the centre.
uint8_t keyAxis(int sum) { return sum < 0 ? 0 : sum > 0 ? 255 : ANALOG_CENTRE; }

// The loop sleeps this long after each pass, so events, frames and sound are handled roughly every
// 4 ms plus the pass's own work.
constexpr int FRAME_POLL_MILLISECONDS = 4;
// The title is rebuilt at most four times a second, unless a key press forces it.
constexpr uint64_t TITLE_EVERY_MILLISECONDS = 250;

// The window's own keys, beside the pad's.
struct ControlKey {
    SDL_Keycode key;
    const char *keyName;
    const char *meaning;
};

// These entries are listed for keyHelp. Their actions are in control, and Esc is handled directly
// in run.
constexpr ControlKey CONTROLS[] = {
    {SDLK_F12, "F12", "save the LCD as a PNG beside the memory card"},
    {SDLK_p, "P", "pause or resume console time"},
    {SDLK_n, "N", "while paused: on by one frame"},
    {SDLK_ESCAPE, "Esc", "close the window (asks the module to quit; the run ends)"},
};

}  // namespace

// The frame listener touches only frame and fresh, always under mutex, and the loop reads them
// under the same lock. Every other field belongs to the loop's thread.
struct Window::State {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    std::mutex mutex;
    std::vector<uint8_t> frame;
    bool fresh = false;
    uint32_t buttons = 0;
    uint32_t controllerButtons = 0;
    unsigned stickKeysHeld = 0;        // bits of STICK_KEYS
    int stickKeyX = 0, stickKeyY = 0;  // sums of the held stick keys
    uint8_t controllerX = ANALOG_CENTRE, controllerY = ANALOG_CENTRE;
    SDL_GameController *controller = nullptr;
    std::string pictureFolder;
    bool paused = false;
    uint64_t framesShown = 0;  // since the title was last set
    uint64_t titleSetAt = 0;   // SDL ticks
    std::string lastTitle;
    uint64_t engineWorkAtTitle = 0;   // the engine's work (picoseconds) when the title was last set
    uint64_t consoleTimeAtTitle = 0;  // console time (microseconds) then
    SoundOutput sound;
};

// The frame listener is cleared first, so the display stops calling into State before it is
// deleted. The pad is then put back to no buttons and a centred stick, so nothing stays held after
// the window goes.
Window::~Window() {
    // There is nothing to undo if open never created State. If open fails after creating it, State
    // is left for this destructor to free.
    if (!state_) return;
    console().display().setFrameListener(nullptr);
    console().pad().setKeyboardButtons(0);
    console().pad().setWindowStick(ANALOG_CENTRE, ANALOG_CENTRE);
    if (state_->controller) SDL_GameControllerClose(state_->controller);
    if (state_->texture) SDL_DestroyTexture(state_->texture);
    if (state_->renderer) SDL_DestroyRenderer(state_->renderer);
    if (state_->window) SDL_DestroyWindow(state_->window);
    delete state_;
    SDL_Quit();
}

bool Window::open(int scale, const std::string &pictureFolder, std::string &error) {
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
    // Only x11 and wayland count as a real display. When SDL_VIDEODRIVER is set, the user's choice
    // of driver is accepted as it is.
    if (!std::getenv("SDL_VIDEODRIVER") && name != "x11" && name != "wayland") {
        error = std::string(noDisplay) + " (no X or Wayland server answered" +
                (name.empty() ? std::string(")") : "; only the \"" + name + "\" video driver started)");
        SDL_Quit();
        return false;
    }
    state_ = new State();
    state_->window = SDL_CreateWindow("mirl", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, LCD_WIDTH * scale,
                                      LCD_HEIGHT * scale, 0);
    // The default renderer is tried first, then a software one. With no window, both attempts give
    // nothing and the texture check below reports the error.
    if (state_->window) state_->renderer = SDL_CreateRenderer(state_->window, -1, 0);
    if (!state_->renderer) state_->renderer = SDL_CreateRenderer(state_->window, -1, SDL_RENDERER_SOFTWARE);
    if (state_->renderer) {
        // The hint is set before the texture is created, because SDL reads it at creation. Nearest
        // sampling keeps the whole-factor scaling sharp.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        // On a little-endian host, ABGR8888 lays out its bytes as red, green, blue, alpha, which
        // is the order of the LCD bytes that savePicture hands over as RGBA.
        state_->texture = SDL_CreateTexture(state_->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                            LCD_WIDTH, LCD_HEIGHT);
    }
    if (!state_->texture) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    // A game controller is welcome, not needed.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    state_->pictureFolder = pictureFolder;
    std::string problem;
    // A sound failure only prints a warning; the window still opens and runs.
    if (!state_->sound.open(problem))
        std::fprintf(stderr, "mirl: no sound: the host has no sound device SDL can open (%s); the window goes on "
                             "without sound\n", app::escapeControlBytes(problem).c_str());
    // The current LCD is shown at once, before the listener delivers its first frame.
    state_->frame = console().display().lcd();
    state_->fresh = true;
    // The listener captures the State pointer rather than this. The pointer stays valid until the
    // destructor clears the listener and then deletes State.
    State *state = state_;
    console().display().setFrameListener([state](const std::vector<uint8_t> &frame) {
        std::lock_guard lock(state->mutex);
        state->frame = frame;
        state->fresh = true;
    });
    return true;
}

namespace {

// Formats console time in seconds with three decimals: 12345678 µs gives "12.346".
std::string consoleSeconds(uint64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", microseconds / 1e6);
    return text;
}

}  // namespace

// Every key press that is not a repeat comes here, whether or not it is a control key, and each
// one forces a title refresh, so "paused" shows at once.
void Window::control(int key) {
    Scheduler &clock = console().scheduler();
    switch (key) {
    case SDLK_p:
        state_->paused = !state_->paused;
        // Holding at now stops console time where it is; letGo releases the hold.
        if (state_->paused) clock.holdAt(clock.now());
        else clock.letGo();
        break;
    case SDLK_n:
        // N works only while paused. With countUpTo(now) at 100, the hold moves forward to
        // VerticalBlank::time(101), so console time runs on to that blank and stops there.
        if (state_->paused) clock.holdAt(VerticalBlank::time(VerticalBlank::countUpTo(clock.now()) + 1));
        break;
    case SDLK_F12: savePicture(); break;
    default: break;
    }
    updateTitle(true);
}

void Window::savePicture() {
    std::string seconds = consoleSeconds(console().scheduler().now());
    // The file is named by console time, for example lcd-12.346s.png. Two saves at the same
    // console time, such as while paused, use the same name.
    std::string path = (std::filesystem::path(state_->pictureFolder) / ("lcd-" + seconds + "s.png")).string();
    app::Picture lcd{LCD_WIDTH, LCD_HEIGHT, console().display().lcd()};
    std::string error;
    if (app::writePng(path, lcd, error)) std::printf("Saved the LCD: %s\n", app::escapeControlBytes(path).c_str());
    else std::fprintf(stderr, "mirl: %s\n", app::escapeControlBytes(error).c_str());
    // Standard output is flushed so the message appears at once, even when it goes to a pipe.
    std::fflush(stdout);
}

// "mirl  12.345 s  60 fps  engine 38 %" (the engine's share of console
// time since the title was last set), and "paused" while it is.
void Window::updateTitle(bool now) {
    uint64_t ticks = SDL_GetTicks64();
    uint64_t elapsed = ticks - state_->titleSetAt;
    if (!now && elapsed < TITLE_EVERY_MILLISECONDS) return;
    const uint64_t consoleTime = console().scheduler().now();
    const uint64_t work = console().engine().counters().work;
    std::string title = "mirl  " + consoleSeconds(consoleTime) + " s  ";
    if (state_->paused) {
        title += "paused";
    } else {
        // Frames per second are rounded to the nearest whole number: 16 frames in 250 ms give
        // (16000 + 125) / 250 = 64.
        uint64_t fps = elapsed ? (state_->framesShown * 1000 + elapsed / 2) / elapsed : 0;
        title += std::to_string(fps) + " fps";
        // The engine's work in picoseconds is turned into microseconds and set against the console
        // microseconds that passed. For example, 190000000000 ps is 190000 µs, and over 500000 µs
        // that gives 190000 * 100 / 500000 = 38. If no console time passed, the share is left out
        // rather than dividing by zero.
        const uint64_t passed = consoleTime - state_->consoleTimeAtTitle;
        if (passed > 0)
            title += "  engine " +
                     std::to_string((work - state_->engineWorkAtTitle) / engine::PICOSECONDS_PER_MICROSECOND * 100 / passed) +
                     " %";
    }
    // The baselines are reset on every refresh, paused or not, so the next rates cover only the
    // time since this one.
    state_->engineWorkAtTitle = work;
    state_->consoleTimeAtTitle = consoleTime;
    state_->framesShown = 0;
    state_->titleSetAt = ticks;
    // SDL is called only when the text has changed.
    if (title != state_->lastTitle) SDL_SetWindowTitle(state_->window, title.c_str());
    state_->lastTitle = title;
}

bool Window::run(const std::function<bool()> &finished) {
    // The first title interval starts when the loop starts, not when SDL was initialised.
    state_->titleSetAt = SDL_GetTicks64();
    while (!finished()) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            // Closing the window or pressing Esc returns true at once; the key is never handed to
            // the pad.
            if (event.type == SDL_QUIT) return true;
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) return true;
            // Repeats are skipped, so holding P does not toggle pause over and over. Buttons
            // likewise change only on real presses and releases.
            if (event.type == SDL_KEYDOWN && !event.key.repeat) control(event.key.keysym.sym);
            if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && !event.key.repeat) {
                for (const auto &binding : KEYS) {
                    if (binding.key != event.key.keysym.sym) continue;
                    if (event.type == SDL_KEYDOWN) state_->buttons |= binding.button;
                    else state_->buttons &= ~binding.button;
                }
                // The stick sums are rebuilt from every held key after each key event, so
                // releasing one of two opposite keys leaves the other key's edge.
                state_->stickKeyX = state_->stickKeyY = 0;
                for (size_t i = 0; i < std::size(STICK_KEYS); ++i) {
                    const auto &stick = STICK_KEYS[i];
                    if (stick.key == event.key.keysym.sym) {
                        if (event.type == SDL_KEYDOWN) state_->stickKeysHeld |= 1u << i;
                        else state_->stickKeysHeld &= ~(1u << i);
                    }
                    if (state_->stickKeysHeld & 1u << i) {
                        state_->stickKeyX += stick.dx;
                        state_->stickKeyY += stick.dy;
                    }
                }
            }
            // Events that are not for a controller fall to its default case. After every event,
            // the pad gets the keyboard and controller buttons combined, plus the chosen stick.
            controllerEvent(&event);
            console().pad().setKeyboardButtons(state_->buttons | state_->controllerButtons);
            // The controller's stick when it is off its centre, else the keys'.
            const bool controllerMoved = state_->controllerX != ANALOG_CENTRE || state_->controllerY != ANALOG_CENTRE;
            console().pad().setWindowStick(controllerMoved ? state_->controllerX : keyAxis(state_->stickKeyX),
                                           controllerMoved ? state_->controllerY : keyAxis(state_->stickKeyY));
        }
        bool draw = false;
        {
            // The frame is copied into the texture under the lock, so the listener cannot replace
            // it halfway through. Drawing happens after the lock is released.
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
            ++state_->framesShown;
        }
        // The sound feed is pumped on every pass; pump hands over only the mix up to the present
        // console time.
        state_->sound.pump();
        updateTitle(false);
        SDL_Delay(FRAME_POLL_MILLISECONDS);
    }
    // Returning false means the run ended by itself rather than because the user closed the
    // window.
    return false;
}

void Window::controllerEvent(const void *data) {
    const SDL_Event &event = *static_cast<const SDL_Event *>(data);
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        // Only the first controller is opened; any that arrive while one is open are ignored.
        // Here, which is a device index, while on removal it is a joystick instance id, hence the
        // comparison through SDL_JoystickInstanceID below.
        if (!state_->controller) state_->controller = SDL_GameControllerOpen(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (state_->controller &&
            SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(state_->controller)) == event.cdevice.which) {
            SDL_GameControllerClose(state_->controller);
            state_->controller = nullptr;
            // Its buttons and stick are cleared, so a removed controller leaves nothing held.
            state_->controllerButtons = 0;
            state_->controllerX = state_->controllerY = ANALOG_CENTRE;
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        // Only the left stick is read. SDL gives down as positive, which matches the stick-down
        // key's dy of 1.
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) state_->controllerX = stickAxis(event.caxis.value);
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) state_->controllerY = stickAxis(event.caxis.value);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        for (const auto &binding : CONTROLLER_BUTTONS) {
            if (binding.button != event.cbutton.button) continue;
            if (event.type == SDL_CONTROLLERBUTTONDOWN) state_->controllerButtons |= binding.padButton;
            else state_->controllerButtons &= ~binding.padButton;
        }
        break;
    default: break;
    }
}

// The text is built from the same tables that run reads, so it follows the bindings. The
// controller line is written out by hand and does not follow CONTROLLER_BUTTONS.
std::string Window::keyHelp() {
    std::string text;
    for (const auto &binding : KEYS) text += std::string("  ") + binding.keyName + " = " + binding.buttonName + "\n";
    for (const auto &stick : STICK_KEYS) text += std::string("  ") + stick.keyName + " = " + stick.direction + "\n";
    text += "  a game controller: its buttons and left stick (A = CROSS, B = CIRCLE, X = SQUARE, Y = TRIANGLE,\n"
            "    shoulders = L and R, Back = SELECT)\n";
    for (const auto &control : CONTROLS) text += std::string("  ") + control.keyName + ": " + control.meaning + "\n";
    return text;
}

}  // namespace mirl::emu
