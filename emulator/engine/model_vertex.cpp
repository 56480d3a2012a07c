/*
 * Decodes transform-mode vertex records into model-space vertices. The constructor captures the
 * vertex type, the record layout and the morph weights once. read then either decodes a single
 * record directly or sums every morph target's attributes, each scaled by its weight. Texture
 * coordinates and normals are written back to the shared last-attributes state, so a later vertex
 * lacking them repeats these values.
 */
#include "engine/model_vertex.h"

#include <algorithm>
#include <cmath>


namespace mirl::emu::engine {
namespace {

// A signed (positions, normals) or unsigned (coordinates, weights) number
// at `at`, the n-th of its field, as the engine scales it: 8-bit values by
// 1/128, 16-bit ones by 1/32768.
float scaledNumber(NumberFormat format, const uint8_t *at, int n, bool isSigned) {
    // `n` is scaled by the element size (1, 2 or 4 bytes). An 8-bit value v becomes v/128 and a
    // 16-bit one v/32768; other formats are returned unscaled.
    switch (format) {
    case NumberFormat::Int8: return vertexNumber(format, at + n, isSigned) / 128;
    case NumberFormat::Int16: return vertexNumber(format, at + 2 * n, isSigned) / 32768;
    default: return vertexNumber(format, at + 4 * n, isSigned);
    }
}
float signedNumber(NumberFormat format, const uint8_t *at, int n) { return scaledNumber(format, at, n, true); }
float unsignedNumber(NumberFormat format, const uint8_t *at, int n) { return scaledNumber(format, at, n, false); }

}  // namespace

ModelVertexReader::ModelVertexReader(const RegisterFile &registers, const VertexLayout &layout, LastAttributes &last)
    : type_(registers.vertexType()), layout_(layout), last_(last) {
    morphs_ = static_cast<int>(type_.morphCount());
    targetSize_ = layout.recordSize;
    // With one target, the morph weight registers are not read, and read() takes the readOne path.
    if (morphs_ == 1) {
        morphWeights_[0] = 1;
    } else {
        // Weights are taken from the registers as they stand at construction; later register
        // writes do not reach this reader.
        for (int k = 0; k < morphs_; ++k) morphWeights_[static_cast<size_t>(k)] = registers.morphWeight(static_cast<uint32_t>(k)).value();
    }
}

ModelVertex ModelVertexReader::read(const uint8_t *vertex) {
    if (morphs_ == 1) return readOne(vertex);
    ModelVertex out;
    out.u = last_.u;
    out.v = last_.v;
    out.normal = last_.normal;
    // A missing attribute keeps the last value. A present one starts at zero so the weighted
    // targets can accumulate into it.
    if (hasTexture()) out.u = out.v = 0;
    if (hasNormal()) out.normal = {};
    std::array<float, 4> colour{};
    for (int k = 0; k < morphs_; ++k) {
        // Morph targets lie back to back, `targetSize_` (the layout's record size) bytes apart.
        const uint8_t *record = vertex + static_cast<size_t>(k) * targetSize_;
        const float w = morphWeights_[static_cast<size_t>(k)];
        for (int i = 0; i < weights(); ++i)
            out.weights[static_cast<size_t>(i)] += w * unsignedNumber(type_.weight(), record + layout_.weightOffset, i);
        if (hasTexture()) {
            out.u += w * unsignedNumber(type_.texcoord(), record + layout_.textureOffset, 0);
            out.v += w * unsignedNumber(type_.texcoord(), record + layout_.textureOffset, 1);
        }
        if (hasColour()) {
            uint32_t c = vertexColour(type_.colour(), record + layout_.colourOffset);
            for (int channel = 0; channel < 4; ++channel)
                colour[static_cast<size_t>(channel)] += w * static_cast<float>((c >> (8 * channel)) & 0xFF);
        }
        if (hasNormal()) {
            const uint8_t *at = record + layout_.normalOffset;
            out.normal = out.normal + Vec3{signedNumber(type_.normal(), at, 0), signedNumber(type_.normal(), at, 1),
                                           signedNumber(type_.normal(), at, 2)} * w;
        }
        const uint8_t *at = record + layout_.positionOffset;
        out.position = out.position + Vec3{signedNumber(type_.position(), at, 0), signedNumber(type_.position(), at, 1),
                                           signedNumber(type_.position(), at, 2)} * w;
    }
    if (hasColour()) {
        out.hasColour = true;
        out.colour = morphedColour(colour.data());
    }
    // These are written back even when absent, which stores the same last values again.
    last_.u = out.u;
    last_.v = out.v;
    last_.normal = out.normal;
    return out;
}

// One record, weight 1: each attribute 0 + 1 * value, as the weighted sum
// gives it (0 + -0 is +0).
ModelVertex ModelVertexReader::readOne(const uint8_t *record) {
    ModelVertex out;
    for (int i = 0; i < weights(); ++i)
        out.weights[static_cast<size_t>(i)] = 0.0f + unsignedNumber(type_.weight(), record + layout_.weightOffset, i);
    if (hasTexture()) {
        // last_ is updated first, so the copy below yields the new value when present and the
        // previous one when absent.
        last_.u = 0.0f + unsignedNumber(type_.texcoord(), record + layout_.textureOffset, 0);
        last_.v = 0.0f + unsignedNumber(type_.texcoord(), record + layout_.textureOffset, 1);
    }
    out.u = last_.u;
    out.v = last_.v;
    if (hasColour()) {
        // Each channel is a whole number 0-255: floored and held, it stays.
        out.hasColour = true;
        // With weight 1 the packed colour needs no float round trip, so it is copied as read.
        out.colour = vertexColour(type_.colour(), record + layout_.colourOffset);
    }
    if (hasNormal()) {
        const uint8_t *at = record + layout_.normalOffset;
        last_.normal = {0.0f + signedNumber(type_.normal(), at, 0), 0.0f + signedNumber(type_.normal(), at, 1),
                        0.0f + signedNumber(type_.normal(), at, 2)};
    }
    out.normal = last_.normal;
    const uint8_t *at = record + layout_.positionOffset;
    out.position = {0.0f + signedNumber(type_.position(), at, 0), 0.0f + signedNumber(type_.position(), at, 1),
                    0.0f + signedNumber(type_.position(), at, 2)};
    return out;
}

}  // namespace mirl::emu::engine
