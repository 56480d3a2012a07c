/*
 * Decodes the registers into a FragmentState and clips a row of a buffer to video memory. decode
 * fills the buffers, depth range, dither matrix and write mask first. In clear mode it returns
 * early, so every test, blend and texture field keeps its default. BufferView::row gives the host
 * pointer that spanRows and the pixel pipeline write through.
 */
#include "engine/fragment_state.h"

#include <algorithm>

#include "engine/console_access.h"
#include "engine/fragment.h"
#include "engine/pixel_format.h"

namespace mirl::emu::engine {
namespace {

constexpr uint32_t DEPTH_BYTES = 2;
constexpr uint32_t MAXIMUM_DEPTH = 0xFFFF;

}  // namespace

uint8_t *BufferView::row(int y, int x0, int &x1) const {
    // The end is clipped to the row width first; the start is never moved, so a negative or
    // past-the-end x0 gives nullptr.
    x1 = static_cast<int>(std::min<int64_t>(x1, width));
    if (x0 < 0 || y < 0 || x0 >= x1) return nullptr;
    // Byte offset of the row in video memory; with width 512, 4 bytes and y = 2 this is offset +
    // 4096.
    const uint64_t rowStart = offset + uint64_t(y) * width * bytes;
    if (rowStart >= VRAM_BYTES) return nullptr;
    // Whole pixels left before the end of video memory; a row running past the end is cut short.
    const uint64_t fits = (VRAM_BYTES - rowStart) / bytes;
    if (uint64_t(x1) > fits) x1 = static_cast<int>(fits);
    if (x0 >= x1) return nullptr;
    // Uses the pointer cached for the draw when set; otherwise the range is looked up from the
    // console for writing.
    if (video) return video + rowStart + uint64_t(x0) * bytes;
    return static_cast<uint8_t *>(
        consoleBytes(VRAM_ADDRESS + rowStart + uint64_t(x0) * bytes, uint64_t(x1 - x0) * bytes, Access::Write));
}

FragmentState FragmentState::decode(const RegisterFile &r) {
    FragmentState s;
    s.format = static_cast<int>(r.drawBufferFormat().format());
    // Draw and depth buffers are offsets into video memory.
    s.colour = {bufferAddress(r.drawBuffer(), r.drawBufferWidth()) & (VRAM_BYTES - 1), r.drawBufferWidth().width(),
                static_cast<uint32_t>(bytesPerPixel(s.format))};
    s.depth = {bufferAddress(r.depthBuffer(), r.depthBufferWidth()) & (VRAM_BYTES - 1), r.depthBufferWidth().width(),
               DEPTH_BYTES};
    s.transform = !r.vertexType().through();

    s.minimumZ = r.depthMinimum().depth();
    s.maximumZ = r.depthMaximum().depth();
    // Only worth testing when the range is narrower than the full 0..0xFFFF; with 0 and 0xFFFF no
    // fragment can fall outside.
    s.depthRange = s.transform && (s.minimumZ > 0 || s.maximumZ < MAXIMUM_DEPTH);
    s.dither = r.dithering().enable();
    for (uint32_t y = 0; y < 4; ++y) {
        const DitherRowWord row = r.ditherRow(y);
        const int32_t columns[4] = {row.column0(), row.column1(), row.column2(), row.column3()};
        // Each matrix entry is kept as a signed byte, so it can lower a channel as well as raise
        // it.
        for (int x = 0; x < 4; ++x) s.ditherMatrix[y][x] = static_cast<int8_t>(columns[x]);
    }
    // A 1 bit in the write masks keeps that bit of the stored pixel.
    s.keepBits = encodePixel(r.colourWriteMask().colour() | r.alphaWriteMask().alpha() << 24, s.format);

    const ClearModeWord clear = r.clearMode();
    s.clear = clear.enable();
    if (s.clear) {
        s.clearColour = clear.colour();
        s.clearStencil = clear.stencil();
        s.clearDepth = clear.depth();
        return s;
    }

    const TextureFunctionWord function = r.textureFunction();
    s.function = textureFunctionOf(function.function());
    s.functionAlpha = function.alpha();
    s.doubling = function.doubling();
    s.environment = r.textureEnvColour().colour();

    const AlphaTestWord alphaTest = r.alphaTest();
    s.alphaTest = r.alphaTestEnable().enable();
    s.alphaFunction = alphaTest.function();
    s.alphaMask = alphaTest.mask();
    // The reference is masked once here, so the alpha test compares it with masked alpha without
    // masking it again.
    s.alphaReference = alphaTest.reference() & s.alphaMask;
    s.fog = s.transform && r.fog().enable();
    s.fogColour = r.fogColour().colour();
    s.colourTest = r.colourTestEnable().enable();
    s.colourFunction = r.colourTest().function();
    s.colourMask = r.colourTestMask().colour();
    s.colourReference = r.colourTestReference().colour() & s.colourMask;
    const StencilTestWord stencilTest = r.stencilTest();
    const StencilOperationWord stencilOperation = r.stencilOperation();
    s.stencilTest = r.stencilTestEnable().enable();
    s.stencilFunction = stencilTest.function();
    s.stencilReference = stencilTest.reference();
    s.stencilMask = stencilTest.mask();
    s.stencilFail = stencilOperation.fail();
    s.depthFail = stencilOperation.depthFail();
    s.depthPass = stencilOperation.depthPass();
    s.depthTest = r.depthTestEnable().enable();
    s.depthFunction = r.depthTest().function();
    // Depth is written only when the depth test is on and the mask does not block it.
    s.depthWrite = s.depthTest && !r.depthWriteMask().masked();
    const BlendWord blend = r.blend();
    s.equation = blend.equation();
    // Reserved equation codes turn blending off even when the enable bit is set.
    s.blending = r.blending().enable() && blend::blendsWith(s.equation);
    s.sourceFactor = blend::factorOf(blend.source());
    s.destinationFactor = blend::factorOf(blend.destination());
    s.fixedA = r.blendFixedA().colour();
    s.fixedB = r.blendFixedB().colour();
    s.logic = r.logicOperationEnable().enable();
    s.logicOperation = r.logicOperation().operation();
    return s;
}

}  // namespace mirl::emu::engine
