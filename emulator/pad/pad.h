// The control pad: buttons from a script over console time, and from the
// keyboard when a window is open.
//
// A script is a comma-separated list of holds, BUTTON[+BUTTON...]@START-END
// in console seconds since the start of the run: "L@10.5-10.6" holds L from
// 10.5 s up to (not including) 10.6 s.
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
    static Pad &instance();

    // Parses a script; on error returns false and says why.
    static bool parseScript(const std::string &text, std::vector<PadHold> &holds, std::string &error);
    // The button names a script may use, with their bits.
    static const std::vector<PadButtonName> &buttonNames();

    void setScript(std::vector<PadHold> holds, uint64_t origin);
    void setKeyboardButtons(uint32_t buttons) { keyboard_.store(buttons); }
    uint32_t buttonsAt(uint64_t consoleTime);
    uint64_t samples() const { return samples_.load(); }
    void countSample() { samples_.fetch_add(1); }

private:
    Pad() = default;
    std::mutex mutex_;
    std::vector<PadHold> holds_;
    uint64_t origin_ = 0;
    std::atomic<uint32_t> keyboard_{0};
    std::atomic<uint64_t> samples_{0};
};

}  // namespace mirl::emu
