// Level 0 of the texture a draw samples, as a picture for frame capture:
// every texel decoded by the engine's own sampler, so any format, palette
// and layout the engine can draw with comes out as the engine sees it.
#pragma once

#include <string>

#include "engine/registers.h"
#include "engine/texture_formats.h"
#include "lcd_png.h"

namespace mirl::app {

// False, with why, when the engine could not sample it either (memory that
// is not there, a format it does not know).
bool texturePicture(const emu::engine::RegisterFile &registers, const emu::engine::PaletteMemory &palette,
                    Picture &picture, std::string &why);

}  // namespace mirl::app
