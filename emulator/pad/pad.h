// The control pad: buttons and the analog stick from a script over console
// time, and from the keyboard or a game controller when a window is open.
//
// A script is a comma-separated list of holds, BUTTON[+BUTTON...]@START-END
// in console seconds since the start of the run: "L@10.5-10.6" holds L from
// 10.5 s up to (not including) 10.6 s. STICK=X,Y (0 to 255 each, 128 the
// centre) holds the stick there: "STICK=255,128@2-3" pushes it right for a
// second, "CROSS+STICK=0,0@1-2" with CROSS held.
//
// The stick reads only in the analog sampling mode; in the digital mode (the
// console's default) it reads as centred.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mirl::emu {

constexpr uint8_t ANALOG_CENTRE = 128;

struct PadHold {
    uint32_t buttons;
    uint64_t start;  // microseconds, inclusive
    uint64_t end;    // microseconds, exclusive
    bool stick = false;  // the hold moves the stick to x, y
    uint8_t x = ANALOG_CENTRE;
    uint8_t y = ANALOG_CENTRE;
};

struct PadSample {
    uint32_t buttons;
    uint8_t x, y;
};

struct PadButtonName {
    const char *name;
    uint32_t bit;
};

// A plain decimal number: digits with at most one point (no sign, exponent,
// hexadecimal or spaces), as times are written on the command line.
bool parsePlainDecimal(const std::string &text, double &value);

class Pad {
public:
    Pad() = default;
    Pad(const Pad &) = delete;
    Pad &operator=(const Pad &) = delete;

    // Parses a script; on error returns false and says why.
    static bool parseScript(const std::string &text, std::vector<PadHold> &holds, std::string &error);
    // The button names a script may use, with their bits.
    static const std::vector<PadButtonName> &buttonNames();

    void setScript(std::vector<PadHold> holds, uint64_t origin);
    void setKeyboardButtons(uint32_t buttons) { keyboard_.store(buttons); }
    // The stick as the window's keys or game controller hold it.
    void setWindowStick(uint8_t x, uint8_t y) { windowStick_.store(static_cast<uint16_t>(x << 8 | y)); }
    uint32_t buttonsAt(uint64_t consoleTime);
    // Buttons and stick at `consoleTime`, in the sampling mode: a script's
    // stick hold goes before the window's stick.
    PadSample sampleAt(uint64_t consoleTime);

    // The sampling mode (SCE_CTRL_MODE_DIGITAL or _ANALOG) and cycle
    // (microseconds; 0: at the vertical blank); each returns the old one.
    int setMode(int mode) { return mode_.exchange(mode); }
    int setCycle(int cycle) { return cycle_.exchange(cycle); }
    int cycle() const { return cycle_.load(); }
    uint64_t samples() const { return samples_.load(); }
    void countSample() { samples_.fetch_add(1); }

private:
    std::mutex mutex_;
    std::vector<PadHold> holds_;
    uint64_t origin_ = 0;
    std::atomic<uint32_t> keyboard_{0};
    std::atomic<uint16_t> windowStick_{ANALOG_CENTRE << 8 | ANALOG_CENTRE};
    std::atomic<int> mode_{0};
    std::atomic<int> cycle_{0};
    std::atomic<uint64_t> samples_{0};
};

}  // namespace mirl::emu
