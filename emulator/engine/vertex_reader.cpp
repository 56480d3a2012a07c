#include "engine/vertex_reader.h"

#include "engine/console_access.h"

namespace mirl::emu::engine {
namespace {

constexpr uint32_t alignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Sizes of each field's encodings (index = field value), for skipping
// records of formats that are not drawn.
constexpr uint32_t TEXTURE_SIZES[4] = {0, 2, 4, 8};
constexpr uint32_t COLOUR_SIZES[8] = {0, 0, 0, 0, 2, 2, 2, 4};
constexpr uint32_t NORMAL_SIZES[4] = {0, 3, 6, 12};
constexpr uint32_t POSITION_SIZES[4] = {0, 3, 6, 12};
constexpr uint32_t WEIGHT_SIZES[4] = {0, 1, 2, 4};
constexpr uint32_t index(auto format) { return static_cast<uint32_t>(format); }

}  // namespace

VertexLayout vertexLayout(VertexTypeWord type) {
    uint32_t texture = index(type.texcoord()), colour = index(type.colour()), normal = index(type.normal()),
             position = index(type.position()), weight = index(type.weight());
    uint32_t weights = type.weightCount(), morphs = type.morphCount();
    VertexLayout layout;
    // Record size for every format, so that the vertex address still moves
    // past a draw the engine does not support.
    uint32_t offset = 0, largest = 1;
    auto field = [&](uint32_t bytes, uint32_t alignment) {
        if (bytes == 0) return -1;
        offset = alignUp(offset, alignment);
        int at = static_cast<int>(offset);
        offset += bytes;
        if (alignment > largest) largest = alignment;
        return at;
    };
    if (weight) field(WEIGHT_SIZES[weight] * weights, WEIGHT_SIZES[weight]);
    int textureAt = texture ? field(TEXTURE_SIZES[texture], TEXTURE_SIZES[texture] / 2) : -1;
    int colourAt = colour >= 4 ? field(COLOUR_SIZES[colour], COLOUR_SIZES[colour]) : -1;
    if (normal) field(NORMAL_SIZES[normal], NORMAL_SIZES[normal] / 3);
    int positionAt = position ? field(POSITION_SIZES[position], POSITION_SIZES[position] / 3) : -1;
    layout.size = alignUp(offset, largest) * morphs;
    layout.indexed = type.index() != IndexFormat::None;
    layout.supported = type.through() &&
                       (type.texcoord() == NumberFormat::None || type.texcoord() == NumberFormat::Int16) &&
                       (type.colour() == ColourFormat::None || type.colour() == ColourFormat::Rgba8888) &&
                       type.normal() == NumberFormat::None && type.position() == NumberFormat::Int16 &&
                       type.weight() == NumberFormat::None && !layout.indexed && morphs == 1;
    layout.textureOffset = textureAt;
    layout.colourOffset = colourAt;
    layout.positionOffset = positionAt < 0 ? 0 : positionAt;
    return layout;
}

Vertex readVertex(const VertexLayout &layout, const uint8_t *record) {
    Vertex vertex;
    if (layout.textureOffset >= 0) {
        vertex.u = loadHalf(record + layout.textureOffset);
        vertex.v = loadHalf(record + layout.textureOffset + 2);
    }
    if (layout.colourOffset >= 0) {
        vertex.hasColour = true;
        vertex.colour = loadWord(record + layout.colourOffset);
    }
    const uint8_t *position = record + layout.positionOffset;
    vertex.x = static_cast<int16_t>(loadHalf(position));
    vertex.y = static_cast<int16_t>(loadHalf(position + 2));
    vertex.z = loadHalf(position + 4);
    return vertex;
}

}  // namespace mirl::emu::engine
