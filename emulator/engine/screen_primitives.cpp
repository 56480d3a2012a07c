/*
 * Implements PipelineSink, which passes each screen primitive to `rasterise` along with the draw's
 * setup and outcome. The constructor reads level 0's size from the texture-size register once.
 * Every vertex's u and v are then multiplied by that size, and for sprites they are also divided
 * by q. Triangles dropped by clipping are counted in the outcome by reason.
 */
#include "engine/screen_primitives.h"

#include "engine/texture_sampler.h"

namespace mirl::emu::engine {

PipelineSink::PipelineSink(const RegisterFile &registers, const RasterSetup &setup, DrawOutcome &outcome)
    : setup_(setup), outcome_(outcome) {
    // Level 0's size as sampling reads it.
    textureWidth_ = static_cast<float>(1u << textureSizeLog2(registers.textureSize(0).widthLog2()));
    textureHeight_ = static_cast<float>(1u << textureSizeLog2(registers.textureSize(0).heightLog2()));
}

ScreenVertex PipelineSink::inTexels(ScreenVertex v) const {
    v.u *= textureWidth_;
    v.v *= textureHeight_;
    return v;
}

void PipelineSink::point(const ScreenVertex &a) {
    const ScreenVertex v[1] = {inTexels(a)};
    rasterise(PrimitiveType::Points, v, setup_, outcome_);
}

void PipelineSink::line(const ScreenVertex &a, const ScreenVertex &b) {
    const ScreenVertex v[2] = {inTexels(a), inTexels(b)};
    rasterise(PrimitiveType::Lines, v, setup_, outcome_);
}

void PipelineSink::triangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) {
    const ScreenVertex v[3] = {inTexels(a), inTexels(b), inTexels(c)};
    rasterise(PrimitiveType::Triangles, v, setup_, outcome_);
}

// Sprites are rasterised with q fixed at 1, so each corner's u and v are divided by its q first.
// In through mode q is already 1 and they stay as they are.
void PipelineSink::sprite(const ScreenVertex &a, const ScreenVertex &b) {
    ScreenVertex v[2] = {inTexels(a), inTexels(b)};
    for (ScreenVertex &corner : v) {
        corner.u /= corner.q;
        corner.v /= corner.q;
        corner.q = 1;
    }
    rasterise(PrimitiveType::Sprites, v, setup_, outcome_);
}

// Reasons other than these two add to neither count.
void PipelineSink::droppedTriangle(ClipDrop why) {
    if (why == ClipDrop::GuardBand) ++outcome_.guardBandDrops;
    if (why == ClipDrop::DepthRange) ++outcome_.depthRangeDrops;
}

}  // namespace mirl::emu::engine
