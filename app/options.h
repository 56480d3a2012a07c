// The `mirl` command line.
#pragma once

#include <string>
#include <vector>

#include "pad/pad.h"

namespace mirl::app {

// A picture of the LCD taken at a moment of console time.
struct LcdAt {
    double seconds = 0;
    std::string secondsText;  // as given, for messages
    std::string path;
};

struct Options {
    std::string command;  // "run", "lists" or "help"
    double seconds = 12.0;
    std::string secondsText = "12";  // as given, for messages
    std::string ms0 = "ms0";
    std::string padScript;
    std::vector<emu::PadHold> holds;
    bool realtime = false;
    double exitAt = -1;  // console seconds; negative: not asked
    std::string exitAtText;
    bool dateGiven = false;
    uint64_t dateTicks = 0;  // the real-time clock at console time zero, when given
    std::string lcdPath;
    std::string audioPath;  // the sound mix as a WAV file
    std::vector<std::string> arguments;
    bool stats = false;
    bool window = false;
    int scale = 2;
    bool secondsGiven = false;
    std::vector<LcdAt> lcdAt;
    std::string expectLcd;  // golden picture the LCD at the end must match
    int tolerance = 0;      // largest channel difference that still matches
    bool toleranceGiven = false;
    int lcdEvery = 0;  // frames between pictures of the sequence; 0: none
    std::string lcdEveryFolder;
    uint64_t captureFrame = 0;  // 0: none
    std::string captureFolder;
    // `mirl lists FILE [--base ADDRESS]`
    std::string listFile;
    uint32_t listBase = 0;
};

// Parses the arguments after the program name. On a wrong option or value
// returns false with a message meant for the user.
bool parseOptions(const std::vector<std::string> &arguments, Options &options, std::string &error);
// `keys` lists the window's key bindings (empty without window support).
std::string usage(const std::string &keys);

}  // namespace mirl::app
