// The `mirl` command line.
#pragma once

#include <string>
#include <vector>

#include "pad/pad.h"

namespace mirl::app {

struct Options {
    std::string command;  // "run" or "help"
    double seconds = 12.0;
    std::string ms0 = "ms0";
    std::string padScript;
    std::vector<emu::PadHold> holds;
    bool realtime = false;
    std::string lcdPath;
    std::vector<std::string> arguments;
    bool stats = false;
};

// Parses the arguments after the program name. On a wrong option or value
// returns false with a message meant for the user.
bool parseOptions(const std::vector<std::string> &arguments, Options &options, std::string &error);
std::string usage();

}  // namespace mirl::app
