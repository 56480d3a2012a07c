// Palettes for the palette formats: the colours of an image fitted into 16
// or 256 entries (exact when it has no more colours than that, otherwise a
// median cut), and the nearest entry for each colour.
#pragma once

#include <mirl/graphics.h>

#include <cstddef>
#include <cstdint>

namespace mirl::palettes {

// Fills palette[0..entries) with colours for the picture of `image` (its top
// left width x height texels); entries left over are 0. Returns the number of
// colours used, or 0 when the heap has no room for the working table (whose
// size *needed then holds).
int fit(const Image *image, int entries, Color *palette, size_t *needed);

// The index of the palette's nearest colour (squared distance over the four
// channels; the first of equals), remembering recent answers.
class Nearest {
public:
    Nearest(const Color *palette, int entries) : palette_(palette), entries_(entries) {}
    uint8_t operator()(Color color);

private:
    static constexpr int CACHE_SLOTS = 256;
    const Color *palette_;
    int entries_;
    Color cachedColor_[CACHE_SLOTS] = {};
    uint8_t cachedIndex_[CACHE_SLOTS] = {};
    bool cached_[CACHE_SLOTS] = {};
};

}  // namespace mirl::palettes
