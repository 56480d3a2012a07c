// The vector row forms of x86-64 (see pixel_rows.h), one entry per
// instruction set, each built in its own file with that set enabled.
#pragma once

#include <mirl/graphics.h>

namespace mirl::graphics {

#if defined(__x86_64__)
void blendRowSse2(const Color *source, Color *destination, int width);
void maskRowSse2(const unsigned char *coverage, Color color, Color *target, int width);
void blendRowAvx2(const Color *source, Color *destination, int width);
void maskRowAvx2(const unsigned char *coverage, Color color, Color *target, int width);
#endif

}  // namespace mirl::graphics
