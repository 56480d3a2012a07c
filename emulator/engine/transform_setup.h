// Reads the transform-mode state out of the engine registers once per draw:
// the transform and lighting setup for the vertices, the clip setup for the
// primitives.
#pragma once

#include "engine/clipping.h"
#include "engine/commands.h"
#include "engine/transform.h"

namespace mirl::emu::engine {

TransformSetup transformSetup(const Registers &registers, const Matrices &matrices);
ClipSetup clipSetup(const Registers &registers);

}  // namespace mirl::emu::engine
