#include "pad/pad.h"

#include <mirl/services.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace mirl::emu {
namespace {

// Keeps seconds * 1e6 (at most 1e15) well inside what llround and uint64_t hold.
constexpr double MAX_HOLD_SECONDS = 1e9;

bool parseSeconds(const std::string &text, uint64_t &microseconds) {
    double seconds;
    if (!parsePlainDecimal(text, seconds) || seconds > MAX_HOLD_SECONDS) return false;
    // Rounded to the nearest microsecond: 10.5 gives 10500000.
    microseconds = static_cast<uint64_t>(std::llround(seconds * 1e6));
    return true;
}

constexpr const char *STICK = "STICK=";

bool parseAxis(const std::string &text, uint8_t &axis) {
    // Three digits at most, so atoi cannot overflow; 256 to 999 are refused below.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    int value = std::atoi(text.c_str());
    if (value > 255) return false;
    axis = static_cast<uint8_t>(value);
    return true;
}

// "X,Y" of STICK=X,Y.
bool parseStick(const std::string &text, PadHold &hold) {
    size_t comma = text.find(',');
    // A second STICK= in one hold is refused.
    if (hold.stick || comma == std::string::npos) return false;
    hold.stick = true;
    // "255,128" gives x 255 and y 128; "1,2,3" fails because "2,3" is not a number.
    return parseAxis(text.substr(0, comma), hold.x) && parseAxis(text.substr(comma + 1), hold.y);
}

// All whitespace gives an empty string.
std::string trim(const std::string &text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Accepts digits with at most one point and nothing else: no sign or exponent, so ".5" and "5."
// pass but "." and "-1" do not; very long digit strings that reach infinity are refused.
bool parsePlainDecimal(const std::string &text, double &value) {
    size_t digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.') ++points;
        else return false;
    }
    if (digits == 0 || points > 1) return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

const std::vector<PadButtonName> &Pad::buttonNames() {
    static const std::vector<PadButtonName> names = {
        {"SELECT", SCE_CTRL_SELECT}, {"START", SCE_CTRL_START},       {"UP", SCE_CTRL_UP},
        {"RIGHT", SCE_CTRL_RIGHT},   {"DOWN", SCE_CTRL_DOWN},         {"LEFT", SCE_CTRL_LEFT},
        {"L", SCE_CTRL_LTRIGGER},    {"R", SCE_CTRL_RTRIGGER},        {"TRIANGLE", SCE_CTRL_TRIANGLE},
        {"CIRCLE", SCE_CTRL_CIRCLE}, {"CROSS", SCE_CTRL_CROSS},       {"SQUARE", SCE_CTRL_SQUARE},
    };
    return names;
}

bool Pad::parseScript(const std::string &text, std::vector<PadHold> &holds, std::string &error) {
    holds.clear();
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        // The comma of STICK=X,Y belongs to the hold.
        std::string rest;
        // getline split STICK=X,Y at its comma: "STICK=1" has no '@', so the next piece "2@3-4" is
        // joined to give "STICK=1,2@3-4".
        while (item.find(STICK) != std::string::npos && item.find('@') == std::string::npos &&
               std::getline(items, rest, ','))
            item += "," + rest;
        item = trim(item);
        if (item.empty()) continue;
        size_t at = item.find('@');
        // The dash is looked for only after the '@'.
        size_t dash = at == std::string::npos ? std::string::npos : item.find('-', at);
        if (at == std::string::npos || dash == std::string::npos) {
            error = "pad hold \"" + item + "\" is not BUTTON@START-END (for example L@10.5-10.6)";
            return false;
        }
        PadHold hold{0, 0, 0};
        // The trailing '+' lets the loop end every name at a '+': "L+R" becomes "L+R+", giving L
        // then R.
        std::string names = item.substr(0, at) + "+";
        for (size_t begin = 0, plus; (plus = names.find('+', begin)) != std::string::npos; begin = plus + 1) {
            std::string name = trim(names.substr(begin, plus - begin));
            if (name.rfind(STICK, 0) == 0) {
                if (!parseStick(name.substr(std::strlen(STICK)), hold)) {
                    error = "pad hold \"" + item + "\" wants the stick as STICK=X,Y with X and Y from 0 to 255 "
                            "(128 is the centre), e.g. STICK=255,128@2-3";
                    return false;
                }
                continue;
            }
            uint32_t bit = 0;
            for (const auto &known : buttonNames())
                if (name == known.name) bit = known.bit;
            // An empty name, as in "L++R", is unknown too.
            if (bit == 0) {
                error = "unknown pad button \"" + name + "\" in \"" + item + "\"";
                return false;
            }
            hold.buttons |= bit;
        }
        if (!parseSeconds(trim(item.substr(at + 1, dash - at - 1)), hold.start) ||
            !parseSeconds(trim(item.substr(dash + 1)), hold.end)) {
            error = "pad hold \"" + item + "\" needs START-END as plain seconds from 0, e.g. L@10.5-10.6";
            return false;
        }
        // Holds cover [start, end), so an empty or reversed range would never fire.
        if (hold.end <= hold.start) {
            error = "pad hold \"" + item + "\" ends before it starts: START must be less than END";
            return false;
        }
        holds.push_back(hold);
    }
    return true;
}

void Pad::setScript(std::vector<PadHold> holds, uint64_t origin) {
    std::lock_guard lock(mutex_);
    holds_ = std::move(holds);
    origin_ = origin;
}

uint32_t Pad::buttonsAt(uint64_t consoleTime) {
    uint32_t buttons = keyboard_.load();
    std::lock_guard lock(mutex_);
    // Times before the origin count as time 0.
    uint64_t t = consoleTime >= origin_ ? consoleTime - origin_ : 0;
    for (const auto &hold : holds_)
        if (t >= hold.start && t < hold.end) buttons |= hold.buttons;
    return buttons;
}

PadSample Pad::sampleAt(uint64_t consoleTime) {
    PadSample sample{buttonsAt(consoleTime), ANALOG_CENTRE, ANALOG_CENTRE};
    // Outside analog mode both axes stay centred.
    if (mode_.load() != SCE_CTRL_MODE_ANALOG) return sample;
    // The window stick packs x in the high byte and y in the low one: 0xFF80 gives x 255, y 128.
    const uint16_t window = windowStick_.load();
    sample.x = static_cast<uint8_t>(window >> 8);
    sample.y = static_cast<uint8_t>(window);
    std::lock_guard lock(mutex_);
    uint64_t t = consoleTime >= origin_ ? consoleTime - origin_ : 0;
    // Among overlapping stick holds the later one in the script wins.
    for (const auto &hold : holds_)
        if (hold.stick && t >= hold.start && t < hold.end) {
            sample.x = hold.x;
            sample.y = hold.y;
        }
    return sample;
}

}  // namespace mirl::emu
