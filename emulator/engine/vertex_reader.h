// Vertex records of the formats the engine draws: through mode, 16-bit
// signed positions, optional 16-bit texture coordinates and optional 32-bit
// colour (no normals, weights, indices or morphing).
#pragma once

#include <cstdint>

#include "engine/registers.h"

namespace mirl::emu::engine {

struct VertexLayout {
    bool supported = false;
    bool indexed = false;
    uint32_t size = 0;  // bytes per record, 0 when the type cannot be read at all
    int textureOffset = -1;
    int colourOffset = -1;
    int positionOffset = 0;
};

// Layout of a vertex-type word: fields aligned to their own size, the record
// to its largest field (0x80011C: 12 bytes; 0x800102: 10 bytes).
VertexLayout vertexLayout(VertexTypeWord type);

struct Vertex {
    int x = 0, y = 0;
    uint32_t z = 0;  // the 16-bit field as an unsigned depth
    int u = 0, v = 0;
    bool hasColour = false;
    uint32_t colour = 0;
};

// Reads one record at a host pointer into console memory.
Vertex readVertex(const VertexLayout &layout, const uint8_t *record);

}  // namespace mirl::emu::engine
