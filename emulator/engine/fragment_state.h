// Everything a draw's fragments depend on, decoded once per draw from the
// registers: the draw and depth buffers, clear mode, the texture function,
// every test, blending, dithering, the logic operation and the write masks.
// The pixel pipeline picks its span routine from it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/pixel_format.h"
#include "engine/registers.h"
#include "engine/span.h"

namespace mirl::emu::engine {

class TextureSampler;

// Where the fragments of a draw land: a buffer of 2- or 4-byte pixels at an
// offset into video memory.
struct BufferView {
    uint32_t offset = 0;
    uint32_t width = 0;  // pixels per row
    uint32_t bytes = 4;
    uint8_t *video = nullptr;  // host address of video memory, looked up once per draw

    // Host pointer to row y at column x0 and the end column: [x0, x1)
    // clipped to the row's width and to the end of video memory; nullptr
    // when nothing is left.
    uint8_t *row(int y, int x0, int &x1) const;
};

// Everything a draw's fragments depend on, decoded once from the registers.
struct FragmentState {
    int format = FORMAT_8888;
    BufferView colour, depth;
    bool transform = false;  // vertex type without the through bit

    bool clear = false;
    bool clearColour = false, clearStencil = false, clearDepth = false;

    bool depthRange = false;  // transform mode: z outside [minimumZ, maximumZ] is dropped
    uint32_t minimumZ = 0, maximumZ = 0xFFFF;

    const TextureSampler *sampler = nullptr;  // texturing on
    TextureFunction function = TextureFunction::Modulate;
    bool functionAlpha = false, doubling = false;
    uint32_t environment = 0;

    bool alphaTest = false;
    TestFunction alphaFunction = TestFunction::Never;
    uint32_t alphaReference = 0, alphaMask = 0;  // the reference already masked
    bool fog = false;
    uint32_t fogColour = 0;
    bool colourTest = false;
    TestFunction colourFunction = TestFunction::Never;
    uint32_t colourReference = 0, colourMask = 0;
    bool stencilTest = false;
    TestFunction stencilFunction = TestFunction::Never;
    uint32_t stencilReference = 0, stencilMask = 0;
    StencilOperation stencilFail = StencilOperation::Keep, depthFail = StencilOperation::Keep,
                     depthPass = StencilOperation::Keep;
    bool depthTest = false, depthWrite = false;
    TestFunction depthFunction = TestFunction::Never;
    bool blending = false;
    BlendEquation equation = BlendEquation::Add;
    BlendFactor sourceFactor = BlendFactor::OtherColour, destinationFactor = BlendFactor::OtherColour;
    uint32_t fixedA = 0, fixedB = 0;
    bool dither = false;
    int8_t ditherMatrix[4][4] = {};  // [y & 3][x & 3]
    bool logic = false;
    LogicOperation logicOperation = LogicOperation::Clear;
    uint32_t keepBits = 0;  // bits of a stored pixel the write masks protect

    static FragmentState decode(const RegisterFile &registers);
};

// The draw-buffer row of a span and, with the depth test on, its depth row;
// x1 becomes the end both reach. False when nothing is left.
inline bool spanRows(const FragmentState &s, const SpanInput &in, int &x1, uint8_t *&colour, uint8_t *&depth) {
    colour = s.colour.row(in.y, in.x0, x1);
    if (!colour) return false;
    if (!s.depthTest) return true;
    int depthEnd = x1;
    depth = s.depth.row(in.y, in.x0, depthEnd);
    x1 = std::min(x1, depthEnd);
    return depth != nullptr;
}

}  // namespace mirl::emu::engine
