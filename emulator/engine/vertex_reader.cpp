/*
 * Computes vertex record layouts from a vertex-type word and reads through-mode records into
 * screen vertices. vertexLayout places each attribute in a fixed order with its alignment.
 * readRecord decodes one morph target with vertexNumber and vertexColour.
 * ThroughVertexReader::read sums the targets using the morph weights captured in prepare, turns
 * position into 12.4 subpixels and depth, and shares the last texture coordinates with the engine
 * through LastAttributes. prepare must run before read, and the LastAttributes it is given must
 * outlive the reads.
 */
#include "engine/vertex_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/console_access.h"
#include "engine/pixel_format.h"

namespace mirl::emu::engine {
namespace {

// Rounds up to a multiple: alignUp(5, 4) = 8 and alignUp(8, 4) = 8; alignment must not be 0.
constexpr uint32_t alignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Bytes of one element of each number format (none, 8-bit, 16-bit, float).
constexpr uint32_t ELEMENT_BYTES[4] = {0, 1, 2, 4};
// Indexes the table by the format's enum value, which must lie in 0..3.
constexpr uint32_t elementBytes(NumberFormat format) { return ELEMENT_BYTES[static_cast<uint32_t>(format)]; }
constexpr uint32_t colourBytes(ColourFormat format) {
    switch (format) {
    case ColourFormat::Rgb565:
    case ColourFormat::Rgba5551:
    case ColourFormat::Rgba4444: return 2;
    case ColourFormat::Rgba8888: return 4;
    default: return 0;
    }
}
// None is valid and takes no bytes; any other format without a size here leaves the layout
// unreadable.
constexpr bool validColour(ColourFormat format) { return format == ColourFormat::None || colourBytes(format) != 0; }
// Index sizes by index-format value, where 0 means the vertex type is not indexed.
constexpr uint32_t INDEX_BYTES[4] = {0, 1, 2, 4};

constexpr float THROUGH_TEXCOORD_8BIT_SCALE = 1.0f / 128;  // 128 is one texel
constexpr float MAX_DEPTH = 65535;

// The attributes of one record, before morphing and conversion.
struct Record {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
    uint32_t colour = 0;
};

Record readRecord(const VertexLayout &layout, const uint8_t *record) {
    Record out;
    const VertexTypeWord type = layout.type;
    if (layout.textureOffset >= 0) {
        const NumberFormat format = type.texcoord();
        const uint32_t bytes = elementBytes(format);
        // Texture coordinates are read unsigned.
        out.u = vertexNumber(format, record + layout.textureOffset, false);
        out.v = vertexNumber(format, record + layout.textureOffset + bytes, false);
        // Only 8-bit coordinates are scaled, so a stored 64 becomes 0.5 texel; 16-bit and float
        // values pass through as read.
        if (format == NumberFormat::Int8) {
            out.u *= THROUGH_TEXCOORD_8BIT_SCALE;
            out.v *= THROUGH_TEXCOORD_8BIT_SCALE;
        }
    }
    if (layout.colourOffset >= 0) out.colour = vertexColour(type.colour(), record + layout.colourOffset);
    const NumberFormat position = type.position();
    if (position != NumberFormat::Int8) {  // 8-bit through-mode positions read as 0
        const uint32_t bytes = elementBytes(position);
        const uint8_t *at = record + layout.positionOffset;
        out.x = vertexNumber(position, at, true);
        out.y = vertexNumber(position, at + bytes, true);
        // z is signed only for float, so a 16-bit z of 0xFFFF reads as 65535, not -1.
        out.z = vertexNumber(position, at + 2 * bytes, position == NumberFormat::Float);
    }
    return out;
}

// 12.4 from pixels, truncated toward zero; far off-screen values are held
// where they cannot overflow.
int32_t subpixels(float pixels) {
    // Pixels become sixteenths, so 10.3 pixels gives 164.8, which the cast truncates to 164.
    const float value = pixels * SUBPIXELS;
    if (std::isnan(value)) return 0;
    // Holding the value to plus or minus 1e9 keeps the cast inside int32 for infinities and huge
    // values.
    return static_cast<int32_t>(std::clamp(value, -1.0e9f, 1.0e9f));
}

}  // namespace

float vertexNumber(NumberFormat format, const uint8_t *at, bool isSigned) {
    switch (format) {
    case NumberFormat::Int8: {
        const uint8_t raw = loadByte(at);
        return isSigned ? float(static_cast<int8_t>(raw)) : float(raw);
    }
    case NumberFormat::Int16: {
        const uint16_t raw = loadHalf(at);
        return isSigned ? float(static_cast<int16_t>(raw)) : float(raw);
    }
    // A float is the word's bits reinterpreted, not converted.
    case NumberFormat::Float: return std::bit_cast<float>(loadWord(at));
    // None, or any other format value, reads as 0.
    default: return 0;
    }
}

uint32_t vertexColour(ColourFormat format, const uint8_t *at) {
    switch (format) {
    case ColourFormat::Rgb565: return decodePixel(loadHalf(at), FORMAT_5650, 255);
    case ColourFormat::Rgba5551: return decodePixel(loadHalf(at), FORMAT_5551, 255);
    case ColourFormat::Rgba4444: return decodePixel(loadHalf(at), FORMAT_4444, 255);
    // Rgba8888, and any other format, returns the raw word.
    default: return loadWord(at);
    }
}

uint32_t morphedColour(const float channels[4]) {
    uint32_t colour = 0;
    for (int c = 0; c < 4; ++c) {
        // Floored, then held: 255.7 gives 255, 12.9 gives 12 and -3 gives 0.
        const float value = std::floor(channels[c]);
        const float held = value > 0 ? std::min(value, 255.0f) : 0.0f;  // NaN fails the test too
        colour |= static_cast<uint32_t>(held) << (8 * c);
    }
    return colour;
}

VertexLayout vertexLayout(VertexTypeWord type) {
    VertexLayout layout;
    layout.type = type;
    // largest starts at 1, so a layout with no attributes still has a valid alignment.
    uint32_t offset = 0, largest = 1;
    // Returns -1 for an absent attribute without moving offset or largest.
    auto field = [&](uint32_t bytes, uint32_t alignment) {
        if (bytes == 0) return -1;
        offset = alignUp(offset, alignment);
        int at = static_cast<int>(offset);
        offset += bytes;
        largest = std::max(largest, alignment);
        return at;
    };
    const uint32_t weight = elementBytes(type.weight()), texture = elementBytes(type.texcoord()),
                   colour = colourBytes(type.colour()), normal = elementBytes(type.normal()),
                   position = elementBytes(type.position());
    // For example, 16-bit texture coordinates plus a float position put texture at 0 (4 bytes) and
    // position at 4 (12 bytes), giving a 16-byte record aligned to 4.
    layout.weightOffset = field(weight * type.weightCount(), weight);
    layout.textureOffset = field(2 * texture, texture);
    layout.colourOffset = field(colour, colour);
    layout.normalOffset = field(3 * normal, normal);
    layout.positionOffset = field(3 * position, position);
    layout.recordSize = alignUp(offset, largest);
    layout.morphs = type.morphCount();
    // size covers all morph targets placed back to back.
    layout.size = layout.recordSize * layout.morphs;
    layout.indexBytes = INDEX_BYTES[static_cast<uint32_t>(type.index())];
    layout.indexed = layout.indexBytes != 0;
    layout.readable = layout.positionOffset >= 0 && validColour(type.colour());
    return layout;
}

void ThroughVertexReader::prepare(const VertexLayout &layout, const RegisterFile &registers, LastAttributes &last) {
    layout_ = layout;
    last_ = &last;
    // The same ambient RGB plus alpha word as the transform setup's material colour.
    material_ = registers.materialAmbient().colour() | registers.materialAlpha().alpha() << 24;
    // All 8 weights are read whatever the morph count, and read uses only the first morphs of
    // them.
    for (uint32_t k = 0; k < 8; ++k) weights_[k] = registers.morphWeight(k).value();
}

ScreenVertex ThroughVertexReader::read(const uint8_t *vertex) {
    Record sum;
    if (layout_.morphs == 1) {
        // A single target is taken as is, unweighted.
        sum = readRecord(layout_, vertex);
    } else {
        // Every attribute is the weighted sum of the targets'; colours per
        // channel, floored.
        float channels[4] = {};
        for (uint32_t k = 0; k < layout_.morphs; ++k) {
            const Record r = readRecord(layout_, vertex + size_t(k) * layout_.recordSize);
            const float w = weights_[k];
            sum.x += w * r.x;
            sum.y += w * r.y;
            sum.z += w * r.z;
            sum.u += w * r.u;
            sum.v += w * r.v;
            // Each colour byte is weighted separately, so channel sums can pass 255 until
            // morphedColour holds them.
            for (int c = 0; c < 4; ++c) channels[c] += w * float((r.colour >> (8 * c)) & 0xFF);
        }
        sum.colour = morphedColour(channels);
    }
    ScreenVertex out;
    // Whole pixels (16-bit) or pixels truncated to 1/16 (float).
    out.x = subpixels(sum.x);
    out.y = subpixels(sum.y);
    // A NaN depth gives 0; anything else is held to 0..65535 and truncated, so 70000.5 gives 65535
    // and 12.7 gives 12.
    out.z = std::isnan(sum.z) ? 0 : std::trunc(std::clamp(sum.z, 0.0f, MAX_DEPTH));
    // A record with texture coordinates updates the shared pair; one without reuses it, even when
    // an earlier draw set it.
    if (layout_.textureOffset >= 0) {
        last_->u = sum.u;
        last_->v = sum.v;
    }
    out.u = last_->u;
    out.v = last_->v;
    // Without a colour attribute, every vertex takes the material colour captured in prepare.
    out.primary = layout_.colourOffset >= 0 ? sum.colour : material_;
    return out;
}

}  // namespace mirl::emu::engine
