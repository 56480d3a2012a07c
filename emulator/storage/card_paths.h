// The console's rules for card paths: the device "ms0:", the current folder
// for relative paths, '/' or '\\' between names, "." and "..", which may not
// climb above "ms0:/".
#pragma once

#include <string>
#include <vector>

namespace mirl::emu {

// A console path as the names under the card's root, from `current` (the
// current folder's names) for a relative path: 0, or the console's error
// code (another device, a path above the root, a control byte, too long).
int resolveCardPath(const char *path, const std::vector<std::string> &current, std::vector<std::string> &names);
// The names under the root as a console path, "ms0:/A/B".
std::string cardPath(const std::vector<std::string> &names);

}  // namespace mirl::emu
