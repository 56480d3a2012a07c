#include "engine/rasteriser.h"

#include <algorithm>

#include "engine/console_access.h"
#include "engine/fragment.h"
#include "engine/pixel_format.h"
#include "engine/vertex_reader.h"

namespace mirl::emu::engine {
namespace {

constexpr int MAX_TEXTURE_LOG2 = 9;  // textures of up to 512 x 512 texels
constexpr uint32_t DEPTH_BYTES = 2;
constexpr uint32_t CLEAR_COLOUR = 1, CLEAR_STENCIL = 2, CLEAR_DEPTH = 4;  // DrawState::clearFlags

int64_t floorDiv(int64_t numerator, int64_t denominator) {  // denominator > 0
    int64_t quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) --quotient;
    return quotient;
}

// Texture coordinate at pixel centres along one axis: from (xa, ua) to
// (xb, ub), value at x = ua + floor((x + 0.5 - xa) * (ub - ua) / (xb - xa)),
// stepped without a division per pixel.
class Stepper {
public:
    Stepper(int xa, int xb, int ua, int ub, int start) : base_(ua) {
        int64_t numerator = (2 * (int64_t{start} - xa) + 1) * (int64_t{ub} - ua);
        int64_t denominator = 2 * (int64_t{xb} - xa);
        int64_t step = 2 * (int64_t{ub} - ua);
        if (denominator < 0) {
            denominator = -denominator;
            numerator = -numerator;
            step = -step;
        }
        denominator_ = denominator;
        quotient_ = floorDiv(numerator, denominator);
        remainder_ = numerator - quotient_ * denominator;
        stepQuotient_ = floorDiv(step, denominator);
        stepRemainder_ = step - stepQuotient_ * denominator;
    }
    int value() const { return static_cast<int>(base_ + quotient_); }
    void next() {
        quotient_ += stepQuotient_;
        remainder_ += stepRemainder_;
        if (remainder_ >= denominator_) {
            remainder_ -= denominator_;
            ++quotient_;
        }
    }

private:
    int64_t base_;
    int64_t denominator_ = 1, quotient_ = 0, remainder_ = 0, stepQuotient_ = 0, stepRemainder_ = 0;
};

// Columns [begin, end) of one buffer row; host points at column `begin`.
struct Span {
    uint8_t *host = nullptr;
    int begin = 0, end = 0;
};

// A draw or depth buffer: an offset into video memory, pixels per row.
struct BufferView {
    uint32_t offset = 0;
    uint32_t width = 0;
    uint32_t bytes = 4;

    // Row y (>= 0), columns [x0, x1) (x0 >= 0), clipped to the row's width
    // and to the end of video memory.
    Span row(int y, int x0, int x1) const {
        Span span;
        x1 = static_cast<int>(std::min<int64_t>(x1, width));
        if (x0 >= x1) return span;
        uint64_t rowStart = offset + uint64_t(y) * width * bytes;
        if (rowStart >= VRAM_BYTES) return span;
        uint64_t fits = (VRAM_BYTES - rowStart) / bytes;
        if (uint64_t(x1) > fits) x1 = static_cast<int>(fits);
        if (x0 >= x1) return span;
        void *host = consoleBytes(VRAM_ADDRESS + rowStart + uint64_t(x0) * bytes, uint64_t(x1 - x0) * bytes,
                                  Access::Write);
        if (!host) return span;
        return {static_cast<uint8_t *>(host), x0, x1};
    }
};

struct Texture {
    const uint8_t *host = nullptr;
    int width = 1, height = 1;
    uint32_t stride = 0;
    int format = FORMAT_8888;
    int bytes = 4;
    bool clampU = false, clampV = false;

    int wrapU(int u) const { return clampU ? std::clamp(u, 0, width - 1) : (u & (width - 1)); }
    int wrapV(int v) const { return clampV ? std::clamp(v, 0, height - 1) : (v & (height - 1)); }
    const uint8_t *rowAt(int v) const { return host + size_t(wrapV(v)) * stride * bytes; }
    uint32_t texel(const uint8_t *row, int u) const {
        return decodePixel(loadPixel(row + size_t(wrapU(u)) * bytes, bytes), format, 255);
    }
};

struct DrawState {
    bool clear = false;
    uint32_t clearFlags = 0;
    int format = FORMAT_8888;
    BufferView colour, depth;
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // ends exclusive
    uint32_t material = 0;
    bool needsDepth = false;

    bool textured = false;
    Texture texture;
    uint32_t function = TEXTURE_MODULATE;
    bool functionAlpha = false;
    bool doubling = false;

    bool alphaTest = false;
    uint32_t alphaFunction = 0, alphaReference = 0, alphaMask = 0;
    bool depthTest = false, depthWrite = false;
    uint32_t depthFunction = 0;
    bool blending = false;
    bool sourceAlphaOver = false;  // add, source alpha, one minus source alpha
    uint32_t equation = 0, sourceFactor = 0, destinationFactor = 0, fixedA = 0, fixedB = 0;
};

constexpr int formatNumber(auto format) { return static_cast<int>(format); }

// Reads the registers a draw depends on; false when nothing can be drawn.
bool prepare(const RegisterFile &r, DrawState &s, DrawOutcome &outcome) {
    const ClearModeWord clear = r.clearMode();
    s.clear = clear.enable();
    s.clearFlags = (clear.colour() ? CLEAR_COLOUR : 0) | (clear.stencil() ? CLEAR_STENCIL : 0) |
                   (clear.depth() ? CLEAR_DEPTH : 0);
    s.format = formatNumber(r.drawBufferFormat().format());
    // Draw and depth buffers are offsets into video memory.
    s.colour = {bufferAddress(r.drawBuffer(), r.drawBufferWidth()) & (VRAM_BYTES - 1), r.drawBufferWidth().width(),
                static_cast<uint32_t>(bytesPerPixel(s.format))};
    s.depth = {bufferAddress(r.depthBuffer(), r.depthBufferWidth()) & (VRAM_BYTES - 1), r.depthBufferWidth().width(),
               DEPTH_BYTES};
    const CoordinatesWord scissorStart = r.scissorStart(), scissorEnd = r.scissorEnd();
    const CoordinatesWord regionStart = r.regionStart(), regionEnd = r.regionEnd();
    s.clipX0 = static_cast<int>(std::max(scissorStart.x(), regionStart.x()));
    s.clipY0 = static_cast<int>(std::max(scissorStart.y(), regionStart.y()));
    s.clipX1 = static_cast<int>(std::min(scissorEnd.x(), regionEnd.x())) + 1;
    s.clipY1 = static_cast<int>(std::min(scissorEnd.y(), regionEnd.y())) + 1;
    s.material = r.materialAmbient().colour() | r.materialAlpha().alpha() << 24;
    if (s.clear) {
        s.needsDepth = s.clearFlags & CLEAR_DEPTH;
        return true;
    }

    s.textured = r.textureMapping().enable();
    if (s.textured) {
        const TexelFormat format = r.textureFormat().format();
        const TextureFunctionWord function = r.textureFunction();
        const TextureSizeWord size = r.textureSize();
        s.function = static_cast<uint32_t>(function.function());
        const int widthLog2 = static_cast<int>(size.widthLog2()), heightLog2 = static_cast<int>(size.heightLog2());
        if (formatNumber(format) > FORMAT_8888 || r.textureMode().swizzled() || widthLog2 > MAX_TEXTURE_LOG2 ||
            heightLog2 > MAX_TEXTURE_LOG2 || (s.function != TEXTURE_MODULATE && s.function != TEXTURE_REPLACE)) {
            outcome.skip(SkipReason::TextureFormat);
            return false;
        }
        Texture &t = s.texture;
        t.format = formatNumber(format);
        t.bytes = bytesPerPixel(t.format);
        t.width = 1 << widthLog2;
        t.height = 1 << heightLog2;
        t.stride = r.textureBufferWidth().width();
        t.clampU = r.textureWrap().clampU();
        t.clampV = r.textureWrap().clampV();
        uint32_t address = textureAddress(r.textureAddress(), r.textureBufferWidth());
        uint64_t length = (uint64_t(t.height - 1) * t.stride + uint64_t(t.width)) * uint64_t(t.bytes);
        t.host = static_cast<const uint8_t *>(consoleBytes(address, length, Access::Read));
        if (!t.host) {
            outcome.fault = true;
            return false;
        }
        s.functionAlpha = function.alpha();
        s.doubling = function.doubling();
    }

    const AlphaTestWord alphaTest = r.alphaTest();
    s.alphaTest = r.alphaTestEnable().enable();
    s.alphaFunction = static_cast<uint32_t>(alphaTest.function());
    s.alphaMask = alphaTest.mask();
    s.alphaReference = alphaTest.reference() & s.alphaMask;
    s.depthTest = r.depthTestEnable().enable();
    s.depthFunction = static_cast<uint32_t>(r.depthTest().function());
    s.depthWrite = s.depthTest && !r.depthWriteMask().masked();
    s.needsDepth = s.depthTest;
    s.blending = r.blending().enable();
    if (s.blending) {
        const BlendWord blend = r.blend();
        s.sourceFactor = static_cast<uint32_t>(blend.source());
        s.destinationFactor = static_cast<uint32_t>(blend.destination());
        s.equation = static_cast<uint32_t>(blend.equation());
        s.fixedA = r.blendFixedA().colour();
        s.fixedB = r.blendFixedB().colour();
        s.sourceAlphaOver = blend.equation() == BlendEquation::Add && blend.source() == BlendFactor::SourceAlpha &&
                            blend.destination() == BlendFactor::OneMinusSourceAlpha;
        if (s.sourceFactor > blend::LAST_FACTOR || s.destinationFactor > blend::LAST_FACTOR ||
            s.equation > blend::LAST_EQUATION) {
            outcome.skip(SkipReason::FragmentStage);
            return false;
        }
    }
    // Drawn without these; the command counts as unsupported.
    if (r.stencilTestEnable().enable() || r.colourTestEnable().enable() || r.logicOperationEnable().enable())
        outcome.skip(SkipReason::FragmentStage);
    return true;
}

void clearRow(const DrawState &s, const Span &colour, const Span &depth, uint32_t fill, uint32_t z,
              DrawOutcome &outcome) {
    if (depth.host && (s.clearFlags & CLEAR_DEPTH)) {
        for (int x = depth.begin; x < depth.end; ++x)
            storeHalf(depth.host + size_t(x - depth.begin) * DEPTH_BYTES, static_cast<uint16_t>(z));
    }
    uint32_t stencil = stencilBits(s.format);
    uint32_t mask = ((s.clearFlags & CLEAR_COLOUR) ? pixelBits(s.format) & ~stencil : 0) |
                    ((s.clearFlags & CLEAR_STENCIL) ? stencil : 0);
    if (colour.host && mask) {
        const int count = colour.end - colour.begin;
        uint8_t *p = colour.host;
        if (s.colour.bytes == 4) {
            if (mask == 0xFFFFFFFFu)
                for (int i = 0; i < count; ++i) storeWord(p + size_t(i) * 4, fill);
            else
                for (int i = 0; i < count; ++i)
                    storeWord(p + size_t(i) * 4, (loadWord(p + size_t(i) * 4) & ~mask) | (fill & mask));
        } else {
            if (mask == 0xFFFFu)
                for (int i = 0; i < count; ++i) storeHalf(p + size_t(i) * 2, static_cast<uint16_t>(fill));
            else
                for (int i = 0; i < count; ++i)
                    storeHalf(p + size_t(i) * 2,
                              static_cast<uint16_t>((loadHalf(p + size_t(i) * 2) & ~mask) | (fill & mask)));
        }
        outcome.pixels += uint64_t(count);
    } else if (depth.host && (s.clearFlags & CLEAR_DEPTH)) {
        outcome.pixels += uint64_t(depth.end - depth.begin);
    }
}

// Specialised on the cases that matter for speed; the rest is decided per pixel.
template <int Bytes, bool Textured, bool Blending>
void shadeRow(const DrawState &s, const Span &colour, const Span &depth, int end, uint32_t vertexColour, uint32_t z,
              const uint8_t *texelRow, Stepper u, DrawOutcome &outcome) {
    constexpr int bytes = Bytes;
    const uint32_t stencil = stencilBits(s.format);
    uint8_t *p = colour.host;
    uint8_t *d = depth.host;
    for (int x = colour.begin; x < end; ++x, p += bytes, d += (d ? DEPTH_BYTES : 0), u.next()) {
        uint32_t fragment = vertexColour;
        if (Textured) {
            fragment = textureFunction(s.function, s.functionAlpha, vertexColour, s.texture.texel(texelRow, u.value()));
            if (s.doubling) fragment = doubled(fragment);
        }
        if (s.alphaTest && !compare(s.alphaFunction, alpha(fragment) & s.alphaMask, s.alphaReference)) continue;
        if (s.depthTest && !compare(s.depthFunction, z, loadHalf(d))) continue;
        uint32_t old = loadPixel(p, bytes);
        if (Blending) {
            uint32_t destination = decodePixel(old, s.format, 0);
            fragment = s.sourceAlphaOver ? blend::sourceAlphaOver(fragment, destination)
                                         : blend::apply(s.equation, s.sourceFactor, s.destinationFactor, s.fixedA,
                                                        s.fixedB, fragment, destination);
        }
        // The alpha bits are the stencil: kept while drawing.
        storePixel(p, bytes, (encodePixel(fragment, s.format) & ~stencil) | (old & stencil));
        if (s.depthWrite) storeHalf(d, static_cast<uint16_t>(z));
        ++outcome.pixels;
    }
}

void shade(const DrawState &s, const Span &colour, const Span &depth, int end, uint32_t vertexColour, uint32_t z,
           const uint8_t *texelRow, const Stepper &u, DrawOutcome &outcome) {
    using Row = void (*)(const DrawState &, const Span &, const Span &, int, uint32_t, uint32_t, const uint8_t *,
                         Stepper, DrawOutcome &);
    static constexpr Row rows[2][2][2] = {
        {{shadeRow<2, false, false>, shadeRow<2, false, true>}, {shadeRow<2, true, false>, shadeRow<2, true, true>}},
        {{shadeRow<4, false, false>, shadeRow<4, false, true>}, {shadeRow<4, true, false>, shadeRow<4, true, true>}},
    };
    rows[s.colour.bytes == 4][s.textured][s.blending](s, colour, depth, end, vertexColour, z, texelRow, u, outcome);
}

void drawSprite(const DrawState &s, const Vertex &a, const Vertex &b, DrawOutcome &outcome) {
    ++outcome.primitives;
    // Pixels whose centres lie inside: [left, right) x [top, bottom).
    int left = std::max(std::min(a.x, b.x), s.clipX0), right = std::min(std::max(a.x, b.x), s.clipX1);
    int top = std::max(std::min(a.y, b.y), s.clipY0), bottom = std::min(std::max(a.y, b.y), s.clipY1);
    if (left >= right || top >= bottom) return;
    uint32_t colour = b.hasColour ? b.colour : s.material;
    uint32_t z = b.z;
    if (s.clear) {
        uint32_t fill = encodePixel(colour, s.format);
        for (int y = top; y < bottom; ++y)
            clearRow(s, s.colour.row(y, left, right), s.needsDepth ? s.depth.row(y, left, right) : Span{}, fill, z,
                     outcome);
        return;
    }
    Stepper v(a.y, b.y, a.v, b.v, top);
    Stepper u(a.x, b.x, a.u, b.u, left);
    for (int y = top; y < bottom; ++y, v.next()) {
        Span colourSpan = s.colour.row(y, left, right);
        if (!colourSpan.host) continue;
        int end = colourSpan.end;
        Span depthSpan;
        if (s.needsDepth) {
            depthSpan = s.depth.row(y, left, right);
            if (!depthSpan.host) continue;
            end = std::min(end, depthSpan.end);
        }
        const uint8_t *texelRow = s.textured ? s.texture.rowAt(v.value()) : nullptr;
        shade(s, colourSpan, depthSpan, end, colour, z, texelRow, u, outcome);
    }
}

}  // namespace

DrawOutcome Rasteriser::drawPrimitive(const RegisterFile &registers, uint32_t vertices, PrimitiveWord primitive) {
    DrawOutcome outcome;
    // Type 7 goes on with the type of the draw before.
    if (primitive.type() != PrimitiveType::Continue) previousType_ = primitive.type();
    outcome.type = previousType_;
    const uint32_t count = primitive.count();
    const VertexTypeWord type = registers.vertexType();
    VertexLayout layout = vertexLayout(type);
    if (!layout.indexed) outcome.vertexBytes = count * layout.size;
    if (!type.through()) {
        outcome.skip(SkipReason::TransformMode);
        return outcome;
    }
    if (outcome.type != PrimitiveType::Sprites) {
        outcome.skip(SkipReason::NotImplemented);
        return outcome;
    }
    if (!layout.supported) {
        outcome.skip(SkipReason::VertexFormat);
        return outcome;
    }
    if (count < 2) return outcome;
    const auto *data = static_cast<const uint8_t *>(consoleBytes(vertices, outcome.vertexBytes, Access::Read));
    if (!data) {
        outcome.fault = true;
        return outcome;
    }
    DrawState state;
    if (!prepare(registers, state, outcome)) return outcome;
    for (uint32_t i = 0; i + 1 < count; i += 2)
        drawSprite(state, readVertex(layout, data + size_t(i) * layout.size),
                   readVertex(layout, data + size_t(i + 1) * layout.size), outcome);
    return outcome;
}

}  // namespace mirl::emu::engine
