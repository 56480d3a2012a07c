// Where the engine last saw swizzled images: the level-0 bytes of the
// textures that draws sampled as swizzled (blocks of 16 bytes x 8 rows).
// A block transfer copies rows, so one that reads or writes such an image
// scrambles it; the interpreter counts those. Memory that a later draw
// samples as rows is forgotten, so a block that held a swizzled image and
// now holds one in rows is not counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/draw_outcome.h"

namespace mirl::emu::engine {

class SwizzledImages {
public:
    // The images kept; past it the one seen longest ago is forgotten.
    static constexpr size_t MAX_IMAGES = 64;

    // A draw sampled this texture (nothing when it sampled none).
    void sampled(const SampledTexture &texture);
    // Whether [start, end) (physical) overlaps a swizzled image.
    bool overlaps(uint64_t start, uint64_t end) const;
    void clear() { images_.clear(); }

private:
    struct Image {
        uint64_t start, end;
    };
    std::vector<Image> images_;  // the most recently sampled last
};

}  // namespace mirl::emu::engine
