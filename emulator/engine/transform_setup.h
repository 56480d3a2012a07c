// Reads the transform-mode state out of the engine registers once per draw:
// the transform and lighting setup for the vertices, the clip setup for the
// primitives.
#pragma once

#include "engine/clipping.h"
#include "engine/registers.h"
#include "engine/transform.h"

namespace mirl::emu::engine {

TransformSetup transformSetup(const RegisterFile &registers, const Matrices &matrices);
ClipSetup clipSetup(const RegisterFile &registers);

}  // namespace mirl::emu::engine
