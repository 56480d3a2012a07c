#include "engine/swizzled_images.h"

#include <algorithm>

namespace mirl::emu::engine {

void SwizzledImages::sampled(const SampledTexture &texture) {
    if (texture.bytes == 0) return;
    const uint64_t start = texture.address, end = start + texture.bytes;
    // The memory holds this image now, in the layout the draw read it in.
    std::erase_if(images_, [&](const Image &image) { return image.start < end && start < image.end; });
    if (!texture.swizzled) return;
    if (images_.size() == MAX_IMAGES) images_.erase(images_.begin());
    images_.push_back({start, end});
}

bool SwizzledImages::overlaps(uint64_t start, uint64_t end) const {
    return std::any_of(images_.begin(), images_.end(),
                       [&](const Image &image) { return image.start < end && start < image.end; });
}

}  // namespace mirl::emu::engine
