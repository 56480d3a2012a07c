// Text the command prints that quotes what the user, the module or the
// host gave (paths, card names, module names): control bytes are shown
// escaped (\x1B), never sent to the terminal, on standard output and
// standard error alike.
#pragma once

#include <string>

namespace mirl::app {

std::string escapeControlBytes(const std::string &text);

}  // namespace mirl::app
