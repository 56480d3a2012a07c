// The texture function and the blend of a draw as functions chosen once
// per draw, with what the state fixes compiled in: the function, texel
// alpha and doubling; the blend equation, and for the common blends their
// factors. The general routine calls them per pixel.
#pragma once

#include <cstdint>

#include "engine/fragment_state.h"

namespace mirl::emu::engine {

// The texture function: primary, texel, environment and secondary colours
// to the fragment's colour.
using ShadeFunction = uint32_t (*)(uint32_t primary, uint32_t texel, uint32_t environment, uint32_t secondary);
// The blend: fragment and destination colours and the dither value to the
// blended colour.
using BlendFunction = uint32_t (*)(const FragmentState &state, uint32_t colour, uint32_t destination, int dither);

ShadeFunction shadeFor(const FragmentState &state);
// Without blending, the dither alone.
BlendFunction blendFor(const FragmentState &state);

// Whether the draw blends source alpha over the destination (equation add,
// source alpha and one minus source alpha).
bool isSourceAlphaOver(const FragmentState &state);

}  // namespace mirl::emu::engine
