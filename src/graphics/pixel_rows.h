// The per-row loops of the software blend and of the coverage-mask blend, in
// one portable form that is the formula itself and in vector forms for the
// processors that have them (SSE2 on every x86-64, AVX2 where the processor
// has it). The form is chosen once, on first use, for the processor the
// module runs on; every form gives exactly the portable form's pixels.
#pragma once

#include <mirl/graphics.h>

namespace mirl::graphics {

// Blends `width` source pixels over the destination row; the two rows must
// not overlap (the order of reads and writes is not kept).
using BlendRow = void (*)(const Color *source, Color *destination, int width);

// Blends `color` into `width` target pixels, weighted by one coverage byte
// per pixel; the target keeps its alpha.
using MaskRow = void (*)(const unsigned char *coverage, Color color, Color *target, int width);

struct PixelRows {
    const char *name;
    BlendRow blend;
    MaskRow mask;
};

// The portable form: plain integer code, what the console runs.
void blendRowPortable(const Color *source, Color *destination, int width);
void maskRowPortable(const unsigned char *coverage, Color color, Color *target, int width);

// A blend row that may overlap its own source: strictly one pixel after
// another, each source pixel read just before its destination pixel is
// written.
void blendRowInOrder(const Color *source, Color *destination, int width);

// The forms this processor can run, the portable one first and the chosen
// one last; `count` receives their number.
const PixelRows *pixelRowsAvailable(int *count);

// The fastest form this processor can run.
const PixelRows &pixelRows();

}  // namespace mirl::graphics
